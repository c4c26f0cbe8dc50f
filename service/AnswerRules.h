#pragma once
// The administrator's answers to the client's windows, section [Answers] of
// the settings file: each key a piece of text looked for, without case, in a
// window's caption and texts; each value what to do with such a window:
//
//   press:<button text>  press that button of the window ("&" ignored)
//   close                send the window WM_CLOSE
//   restart              close the client in order and launch it again
//   ignore               a window the infobase opens on purpose: not
//                        reported, not counted as blocking
//
// The first rule in the file's order that matches acts, once per window. A
// value not understood is no rule: it is said once (RefusedLines) and left
// as it is written.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/IniFile.h"

enum class AnswerAction { Press, Close, Restart, Ignore };

struct AnswerRule {
    std::wstring text;  // the key, as written
    AnswerAction action;
    std::wstring button;   // Press: the button's text without its "&"
    std::wstring written;  // "key=value" for the log
};

struct AnswerRules {
    std::vector<AnswerRule> rules;
    std::vector<std::wstring> refused;  // "key=value" of each value not understood

    // The rule for a window with this caption and text; null: none.
    const AnswerRule* Match(const std::wstring& caption, const std::wstring& text) const;
};

AnswerRules ParseAnswerRules(const std::vector<plat::IniPair>& entries);
AnswerRules LoadAnswerRules(const std::wstring& iniPath);

// The log line of a value not understood.
std::wstring RefusedAnswerLine(const std::wstring& written);

// "&Да" as "Да", "&&" as "&".
std::wstring WithoutAccelerator(const std::wstring& text);

// Case-insensitive: `text` holds `piece` (any script, not only ASCII).
bool ContainsNoCase(const std::wstring& text, const std::wstring& piece);

// Posts the press of the window's button of that text (to the window, as
// the button's own click does: a posted message never waits for the
// client). False when the window has no such button.
bool PressButton(HWND window, const std::wstring& buttonText);
