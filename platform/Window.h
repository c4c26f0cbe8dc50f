#pragma once
// A small layer of forms and controls over plain Win32 windows, enough for
// the settings window. Every control is a real child window whose text
// WM_GETTEXT reads, so screen readers and UI automation see the window.
// Positions are designed at 96 DPI and scaled to the screen's DPI.

#include <windows.h>
#include <commdlg.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessagePump.h"
#include "platform/UniqueHandle.h"

namespace plat {

struct GdiObjectTraits {
    using Type = HGDIOBJ;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::DeleteObject(h); }
};
using UniqueGdiObject = UniqueAny<GdiObjectTraits>;

// The application's standard error box for an error that left a handler.
void ShowErrorBox(HWND owner, const std::wstring& text);

// The screen's DPI (the programs declare themselves system-DPI aware).
int SystemDpi();

enum class ControlKind {
    Label,      // static text sized to its text
    PathLabel,  // fixed size; long paths drawn shortened with an ellipsis inside
    Button,
    CheckBox,
    RadioButton,  // a radio button with first set starts a group
    GroupBox,
    Edit,
    Panel,        // a status panel: raised outer and lowered inner bevel, text on the left
    SpeedButton,  // a flat button with a small picture
    SmallButton,  // a push button too small for the system's focus rectangle over its text
};

// What a speed button draws left of its text.
using PictureFn = std::function<void(HDC, const RECT&, bool enabled)>;

class Form;

class Control {
public:
    HWND Handle() const noexcept { return hwnd_; }
    int Id() const noexcept { return id_; }
    ControlKind Kind() const noexcept { return kind_; }

    std::wstring Text() const;
    // Changes the text only when it differs (no flicker, no needless change notification).
    void SetText(const std::wstring& text);
    bool Visible() const;
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Checked() const;
    void SetChecked(bool checked);
    // The tooltip; empty removes it.
    void SetHint(const std::wstring& hint);
    const std::wstring& Hint() const noexcept { return hint_; }

private:
    friend class Form;
    // Moves the keyboard focus, if this control has it, to the next tab stop.
    void PassFocusOn();
    bool IsButton() const noexcept;

    Form* form_ = nullptr;
    HWND hwnd_ = nullptr;
    int id_ = 0;
    int left_ = 0, top_ = 0;  // designed position inside the form, at 96 DPI
    ControlKind kind_ = ControlKind::Label;
    bool bold_ = false;
    std::wstring hint_;
    PictureFn picture_;
    Control* companion_ = nullptr;  // an edit box's label, shown and hidden with it
    bool acts_ = false;
    ULONGLONG shownAt_ = 0;  // when an acting button last appeared
    bool clicking_ = false;  // inside BM_CLICK
};

struct ControlLayout {
    ControlKind kind = ControlKind::Label;
    int id = 0;
    int left = 0, top = 0, width = 0, height = 0;  // at 96 DPI, inside the container
    std::wstring text;
    std::wstring hint;
    bool bold = false;
    bool visible = true;
    bool checked = false;
    bool groupStart = false;             // radio buttons: first of a group
    const Control* container = nullptr;  // positions are relative to it
    std::wstring editLabel;              // Edit: a label above it, shown and hidden with it
    PictureFn picture;                   // SpeedButton
    // What screen readers call the control, where its text does not say it
    // (a "..." button); empty: its text.
    std::wstring accessibleName;
    // A button that acts at once (start, stop, install): the focus reaches it
    // only from the user (Tab, a click), never by falling back to it, and a
    // click that came as the second half of a double-click begun before it
    // appeared is ignored.
    bool acts = false;
    // Label: "&" underlines the next letter, Alt with it goes to the next
    // control in the tab order.
    bool mnemonic = false;
};

struct FormLayout {
    std::wstring caption;
    int left = CW_USEDEFAULT, top = CW_USEDEFAULT;  // screen position (not scaled)
    int clientWidth = 0, clientHeight = 0;          // at 96 DPI
    COLORREF color = RGB(240, 240, 240);
    std::wstring fontFace = L"MS Sans Serif";
    int fontPoints = 8;
    int dpi = 0;  // 0: the screen's
    bool quitOnClose = true;
    // The control the first activation gives the focus to; 0: the first tab stop.
    int firstFocus = 0;
    HWND owner = nullptr;  // a dialog's owner window
    // Escape closes the window, as it cancels a dialog; the main window keeps it
    // off, as closing would drop unsaved changes unasked.
    bool escapeCloses = false;
    // The button Enter presses when the focus is on no button (a dialog's
    // "Сохранить"); 0: none, Enter then presses only a focused button.
    int defaultButton = 0;
};

// A fixed-size top-level window with a single border and only the system
// menu. Handlers run inside a guard: an error leaving one is shown in the
// standard error box and the window works on.
class Form {
    friend class Control;

public:
    Form();
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Creates the window hidden; OnCreate runs inside the guard.
    void Create(const FormLayout& layout);
    void Show(int command = SW_SHOWNORMAL);
    HWND Handle() const noexcept { return hwnd_; }

    int Scale(int px) const { return ::MulDiv(px, dpi_, 96); }
    int Dpi() const noexcept { return dpi_; }
    COLORREF Color() const noexcept { return color_; }

    // Controls are created in tab order.
    Control& Add(const ControlLayout& layout);
    Control* Find(int id);

    void StartTimer(UINT_PTR id, UINT intervalMs);
    // A command of our own in the window's system menu (the id a multiple of 16, below 0xF000).
    void AddSystemMenuItem(UINT id, const std::wstring& text);

    // Runs fn in the guard (the error box for an escaping error). While the
    // window is not shown yet, the box waits for Show: a box before its
    // window leaves the focus to chance once it is closed.
    void Guarded(const std::function<void()>& fn);

protected:
    virtual void OnCreate() {}
    virtual void OnCommand(int /*id*/, int /*code*/) {}
    virtual void OnTimer(UINT_PTR /*id*/) {}
    virtual void OnSystemMenu(UINT /*id*/) {}
    // Messages of the application's own range (WM_APP to 0xBFFF).
    virtual void OnAppMessage(UINT /*msg*/, WPARAM /*wp*/, LPARAM /*lp*/) {}
    // Escape in a form that closes by it; the default closes the window.
    virtual void OnEscape();

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
    static LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    void Draw(const DRAWITEMSTRUCT& item);
    void PressFocusedButton();
    // The focus back where the user left it, as dialogs do.
    void RestoreFocus();
    // The default-button frame on the focused push button, or on none:
    // Enter presses the focused button, whatever it is.
    void FrameDefaultButton(HWND focus);
    void FitToText(Control& control, const std::wstring& text);
    HFONT FontFor(const Control& control) const;
    // The next tab stop after `from` (null: the first) that the focus may fall
    // back to: visible, enabled, not an acting button. Null when there is none.
    HWND NextFallbackFocus(HWND from) const;
    const Control* ControlOf(HWND hwnd) const;
    // A mouse press on an acting button; false when it is to be ignored.
    bool PressAccepted(Control& control);
    static LRESULT CALLBACK ActingButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                             DWORD_PTR data) noexcept;

    HWND hwnd_ = nullptr;
    HWND tooltip_ = nullptr;
    int dpi_ = 96;
    COLORREF color_ = 0;
    bool quitOnClose_ = true;
    int firstFocus_ = 0;
    bool activated_ = false;
    HWND savedFocus_ = nullptr;  // the focused control when the window was last deactivated
    HWND owner_ = nullptr;
    bool escapeCloses_ = false;
    int defaultButton_ = 0;
    ULONGLONG lastPressAt_ = 0;                // the last mouse press on an acting button
    std::vector<std::wstring> pendingErrors_;  // raised before the window was shown
    UniqueGdiObject brush_;
    UniqueGdiObject font_;
    UniqueGdiObject boldFont_;
    std::vector<std::unique_ptr<Control>> controls_;
    std::vector<UINT> menuItems_;
    std::function<void()> onCreate_;
};

// The system's open-file dialog.
class OpenFileDialog {
public:
    std::wstring Filter;    // "name|pattern|name|pattern"
    std::wstring FileName;  // in: the initial name; out: the chosen full path
    // The folder it opens in; empty: where the system's dialog last was.
    std::wstring InitialDir;
    DWORD Options = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING;
    // True when the user confirmed a file.
    bool Execute(HWND owner);
};

}  // namespace plat
