#include "service/AnswerRules.h"

#include "platform/Error.h"
#include "platform/Text.h"
#include "service/ClientWindows.h"
#include "shared/SettingsSchema.h"

namespace {

std::wstring Lower(const std::wstring& text) {
    if (text.empty()) return text;
    const int size = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(),
                                     static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0) return text;
    std::wstring lower(static_cast<size_t>(size), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                    lower.data(), size, nullptr, nullptr, 0);
    return lower;
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) { return Lower(a) == Lower(b); }

struct ButtonSearch {
    HWND parent;
    std::wstring text;
    HWND found = nullptr;
};

BOOL CALLBACK FindButton(HWND child, LPARAM param) noexcept {
    return plat::GuardCallback<BOOL>(FALSE, [&] {
        auto* search = reinterpret_cast<ButtonSearch*>(param);
        // Only the window's own buttons, not those of a window inside it.
        if (::GetParent(child) != search->parent) return TRUE;
        if (!SameNoCase(ClassOf(child), L"Button")) return TRUE;
        if (!SameNoCase(WithoutAccelerator(CaptionOf(child)), search->text)) return TRUE;
        search->found = child;
        return FALSE;
    });
}

}  // namespace

std::wstring WithoutAccelerator(const std::wstring& text) {
    std::wstring bare;
    for (size_t i = 0; i < text.size(); ++i) {
        // "&x" is x underlined, "&&" one "&".
        if (text[i] == L'&' && ++i == text.size()) break;
        bare += text[i];
    }
    return bare;
}

bool ContainsNoCase(const std::wstring& text, const std::wstring& piece) {
    return Lower(text).find(Lower(piece)) != std::wstring::npos;
}

AnswerRules ParseAnswerRules(const std::vector<plat::IniPair>& entries) {
    AnswerRules parsed;
    for (const plat::IniPair& entry : entries) {
        const std::wstring written = entry.key + L"=" + entry.value;
        AnswerRule rule{entry.key, AnswerAction::Ignore, {}, written};
        const std::wstring value = Lower(entry.value);
        static constexpr wchar_t kPress[] = L"press:";
        bool understood = !entry.key.empty();
        if (value == L"close")
            rule.action = AnswerAction::Close;
        else if (value == L"restart")
            rule.action = AnswerAction::Restart;
        else if (value == L"ignore")
            rule.action = AnswerAction::Ignore;
        else if (value.rfind(kPress, 0) == 0 && !plat::Trim(value.substr(6)).empty()) {
            rule.action = AnswerAction::Press;
            rule.button = WithoutAccelerator(plat::Trim(entry.value.substr(6)));
        } else
            understood = false;
        if (understood)
            parsed.rules.push_back(std::move(rule));
        else
            parsed.refused.push_back(written);
    }
    return parsed;
}

AnswerRules LoadAnswerRules(const std::wstring& iniPath) {
    return ParseAnswerRules(plat::IniFile(iniPath).ReadSection(settings::Answers.Name));
}

const AnswerRule* AnswerRules::Match(const std::wstring& caption, const std::wstring& text) const {
    for (const AnswerRule& rule : rules)
        if (ContainsNoCase(caption, rule.text) || ContainsNoCase(text, rule.text)) return &rule;
    return nullptr;
}

std::wstring RefusedAnswerLine(const std::wstring& written) {
    return L"Правило раздела [Answers] не понято и не действует: " + OneLine(written) +
           L" (значение: press:<текст кнопки>, close, restart или ignore)";
}

bool PressButton(HWND window, const std::wstring& buttonText) {
    ButtonSearch search{window, WithoutAccelerator(buttonText)};
    ::EnumChildWindows(window, FindButton, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return false;
    // What a click on the button tells its window; a box ends with that button's id.
    const int id = ::GetDlgCtrlID(search.found);
    return ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                          reinterpret_cast<LPARAM>(search.found)) != FALSE;
}
