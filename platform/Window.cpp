#include "platform/Window.h"

#include <commctrl.h>
#include <commdlg.h>

#include "platform/AccessibleName.h"
#include "platform/Error.h"
#include "platform/Grown.h"
#include "platform/MessagePump.h"
#include "platform/Paths.h"

namespace plat {

namespace {

constexpr wchar_t kFormClass[] = L"PlatForm";

std::wstring ApplicationTitle() { return ExeTitle(); }

// The kinds that Add creates with an owner-draw style, each of which has its case in Draw. SetText
// does not have their background erased, since Draw fills the whole rectangle first.
bool IsOwnerDrawn(ControlKind kind) {
    return kind == ControlKind::PathLabel || kind == ControlKind::Panel ||
           kind == ControlKind::SpeedButton || kind == ControlKind::SmallButton;
}

}  // namespace

void ShowErrorBox(HWND owner, const std::wstring& text) {
    ::MessageBoxW(owner, text.c_str(), ApplicationTitle().c_str(), MB_OK | MB_ICONERROR);
}

int SystemDpi() {
    const HDC screen = ::GetDC(nullptr);
    // 96 is the system's unscaled value and stands in when the screen cannot be asked.
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// Control

std::wstring Control::Text() const { return WindowText(hwnd_); }

void Control::SetText(const std::wstring& text) {
    // Unchanged text returns here and causes no repaint.
    if (Text() == text) return;
    // A label takes its new size before its new text: set the other way
    // round, it paints the text wrapped at the old width, and growing then
    // repaints only the new strip.
    if (kind_ == ControlKind::Label) form_->FitToText(*this, text);
    ::SetWindowTextW(hwnd_, text.c_str());
    // The whole control, whatever the class repaints by itself.
    ::InvalidateRect(hwnd_, nullptr, !IsOwnerDrawn(kind_));
}

// Reads the control's own style bit. IsWindowVisible would also say no while the form is hidden,
// and SetVisible would then misjudge controls before the form is shown.
bool Control::Visible() const { return (::GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0; }

void Control::SetVisible(bool visible) {
    if (Visible() != visible) {
        if (!visible) PassFocusOn();
        ::ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
        if (visible) shownAt_ = ::GetTickCount64();
    }
    if (companion_) companion_->SetVisible(visible);
}

void Control::PassFocusOn() {
    if (::GetFocus() != hwnd_) return;
    const HWND next = form_->NextFallbackFocus(hwnd_);
    ::SetFocus(next ? next : form_->hwnd_);
}

// Check boxes and radio buttons are left out, so PressFocusedButton ignores Enter on them.
bool Control::IsButton() const noexcept {
    return kind_ == ControlKind::Button || kind_ == ControlKind::SpeedButton ||
           kind_ == ControlKind::SmallButton;
}

bool Control::Enabled() const { return ::IsWindowEnabled(hwnd_) != FALSE; }

void Control::SetEnabled(bool enabled) {
    if (Enabled() == enabled) return;
    // A disabled or hidden window keeps the keyboard focus and swallows the keys.
    if (!enabled) PassFocusOn();
    ::EnableWindow(hwnd_, enabled);
}

bool Control::Checked() const { return ::SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// BM_SETCHECK sends no BN_CLICKED, so OnCommand is not called for a change made in code.
void Control::SetChecked(bool checked) {
    ::SendMessageW(hwnd_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Control::SetHint(const std::wstring& hint) {
    // Also stops an empty hint from replacing an empty one, which would otherwise reach the branch
    // that adds a tool.
    if (hint == hint_) return;
    // Without a tooltip window the hint is only remembered.
    if (!form_->tooltip_) {
        hint_ = hint;
        return;
    }
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // The tool is identified by the control's window handle, and TTF_SUBCLASS lets the tooltip
    // watch the mouse by itself, so the message loop need not relay anything.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = form_->hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
    tool.lpszText = const_cast<wchar_t*>(hint.c_str());
    // The old and new texts choose the message: empty to "a" adds the tool, "a" to "b" updates it,
    // "a" to empty deletes it.
    if (hint_.empty())
        ::SendMessageW(form_->tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    else if (hint.empty())
        ::SendMessageW(form_->tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    else
        ::SendMessageW(form_->tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    hint_ = hint;
}

// Form

Form::Form() = default;

// DestroyWindow sends WM_DESTROY before it returns, so the flag has to be cleared first or the
// message loop would be told to quit. The window goes before the members, while the fonts and
// brush its controls use still exist.
Form::~Form() {
    // Freeing the object is not the user closing the program.
    quitOnClose_ = false;
    // Null once WM_NCDESTROY has been handled, so a window already closed is not destroyed twice.
    if (hwnd_) ::DestroyWindow(hwnd_);
}

void Form::Create(const FormLayout& layout) {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&classes);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!::GetClassInfoExW(instance, kFormClass, &wc)) {
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Form::WindowProc;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // The program's first icon, at the sizes the caption and the taskbar use.
        wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
        if (!wc.hIcon) wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
        wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                     ::GetSystemMetrics(SM_CXSMICON),
                                                     ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
        wc.lpszClassName = kFormClass;
        Win32Check(::RegisterClassExW(&wc), L"RegisterClassExW");
    }

    dpi_ = layout.dpi ? layout.dpi : SystemDpi();
    color_ = layout.color;
    quitOnClose_ = layout.quitOnClose;
    firstFocus_ = layout.firstFocus;
    owner_ = layout.owner;
    escapeCloses_ = layout.escapeCloses;
    defaultButton_ = layout.defaultButton;
    brush_.reset(::CreateSolidBrush(color_));
    LOGFONTW lf{};
    lf.lfHeight = -::MulDiv(layout.fontPoints, dpi_, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    layout.fontFace.copy(lf.lfFaceName, LF_FACESIZE - 1);
    font_.reset(::CreateFontIndirectW(&lf));
    lf.lfWeight = FW_BOLD;
    boldFont_.reset(::CreateFontIndirectW(&lf));

    // No WS_CLIPCHILDREN: a group box leaves its inside to the form to paint.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    const DWORD exStyle = WS_EX_CONTROLPARENT;
    RECT frame{0, 0, Scale(layout.clientWidth), Scale(layout.clientHeight)};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    Win32Check(::CreateWindowExW(exStyle, kFormClass, layout.caption.c_str(), style, layout.left,
                                 layout.top, frame.right - frame.left, frame.bottom - frame.top, owner_,
                                 nullptr, instance, this),
               L"CreateWindowExW");
    ::SetPropW(hwnd_, kDialogKeysProperty, reinterpret_cast<HANDLE>(1));

    tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance, nullptr);
    if (tooltip_) ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scale(600));

    Guarded([this] { OnCreate(); });
}

void Form::Show(int command) {
    ::ShowWindow(hwnd_, command);
    ::UpdateWindow(hwnd_);
    std::vector<std::wstring> errors;
    errors.swap(pendingErrors_);
    for (const std::wstring& text : errors) ShowErrorBox(hwnd_, text);
}

Control& Form::Add(const ControlLayout& s) {
    int left = s.left, top = s.top;
    if (s.container) {
        left += s.container->left_;
        top += s.container->top_;
    }

    Control* label = nullptr;
    if (s.kind == ControlKind::Edit && !s.editLabel.empty()) {
        // Label above the box, three pixels apart, as a labelled edit lays it out.
        ControlLayout ls;
        ls.kind = ControlKind::Label;
        ls.id = 0;
        ls.left = left;
        ls.top = top - 16;
        ls.height = 13;
        ls.text = s.editLabel;
        ls.visible = s.visible;
        label = &Add(ls);
    }

    const wchar_t* windowClass = L"BUTTON";
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (s.visible ? WS_VISIBLE : 0);
    DWORD exStyle = 0;
    switch (s.kind) {
        case ControlKind::Label:
            windowClass = L"STATIC";
            style |= SS_LEFT | (s.mnemonic ? 0 : SS_NOPREFIX) | SS_NOTIFY | WS_GROUP;
            break;
        case ControlKind::PathLabel:
        case ControlKind::Panel:
            windowClass = L"STATIC";
            style |= SS_OWNERDRAW | SS_NOTIFY | WS_GROUP;
            break;
        // BS_NOTIFY: BN_SETFOCUS, so that the default frame follows the focus.
        case ControlKind::Button: style |= BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP | WS_GROUP; break;
        case ControlKind::CheckBox: style |= BS_AUTOCHECKBOX | BS_NOTIFY | WS_TABSTOP | WS_GROUP; break;
        case ControlKind::RadioButton:
            style |= BS_AUTORADIOBUTTON | BS_NOTIFY | (s.groupStart ? WS_GROUP | WS_TABSTOP : 0);
            break;
        case ControlKind::GroupBox: style |= BS_GROUPBOX | WS_GROUP; break;
        case ControlKind::Edit:
            windowClass = L"EDIT";
            style |= ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP;
            exStyle |= WS_EX_CLIENTEDGE;
            break;
        case ControlKind::SpeedButton:
        case ControlKind::SmallButton: style |= BS_OWNERDRAW | BS_NOTIFY | WS_TABSTOP | WS_GROUP; break;
    }

    auto control = std::make_unique<Control>();
    control->form_ = this;
    control->id_ = s.id;
    control->left_ = left;
    control->top_ = top;
    control->kind_ = s.kind;
    control->bold_ = s.bold;
    control->picture_ = s.picture;
    control->companion_ = label;
    control->acts_ = s.acts;
    control->hwnd_ = ::CreateWindowExW(exStyle, windowClass, s.text.c_str(), style, Scale(left),
                                       Scale(top), Scale(s.width), Scale(s.height), hwnd_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)),
                                       ::GetModuleHandleW(nullptr), nullptr);
    Win32Check(control->hwnd_, L"CreateWindowExW");
    ::SendMessageW(control->hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(*control)), FALSE);
    if (s.checked) control->SetChecked(true);
    // A new control goes beneath the others (the z-order is the tab order);
    // group boxes stay beneath all, so they never cover the controls they frame.
    // They take no part in the tab order.
    controls_.push_back(std::move(control));
    for (const auto& c : controls_)
        if (c->kind_ == ControlKind::GroupBox)
            ::SetWindowPos(c->hwnd_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Control& added = *controls_.back();
    if (s.kind == ControlKind::Label) FitToText(added, s.text);
    added.SetHint(s.hint);
    if (!s.accessibleName.empty()) SetAccessibleName(added.hwnd_, s.accessibleName);
    if (s.acts) {
        ::SetWindowSubclass(added.hwnd_, &Form::ActingButtonProc, 0,
                            reinterpret_cast<DWORD_PTR>(&added));
        if (s.visible) added.shownAt_ = ::GetTickCount64();
    }
    return added;
}

const Control* Form::ControlOf(HWND hwnd) const {
    for (const auto& c : controls_)
        if (c->hwnd_ == hwnd) return c.get();
    return nullptr;
}

HWND Form::NextFallbackFocus(HWND from) const {
    HWND at = from, first = nullptr;
    // Each control once at most: the tab order is a ring.
    for (size_t i = 0; i <= controls_.size(); ++i) {
        at = ::GetNextDlgTabItem(hwnd_, at, FALSE);
        if (!at || at == from || at == first) return nullptr;
        if (!first) first = at;
        const Control* c = ControlOf(at);
        if ((!c || !c->acts_) && ::IsWindowVisible(at) && ::IsWindowEnabled(at)) return at;
    }
    return nullptr;
}

// The second click of a double-click is delivered to whatever window is under
// the pointer by then: a button that appeared there after the first click
// (the start button where the install button was) would act on a click its
// user aimed at another.
bool Form::PressAccepted(Control& control) {
    const ULONGLONG now = ::GetTickCount64();
    const bool doubled = lastPressAt_ != 0 && now - lastPressAt_ < ::GetDoubleClickTime();
    if (doubled && control.shownAt_ > lastPressAt_) return false;
    lastPressAt_ = now;
    return true;
}

LRESULT CALLBACK Form::ActingButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                        DWORD_PTR data) noexcept {
    return GuardCallback<LRESULT>(0, [&]() -> LRESULT {
        auto* control = reinterpret_cast<Control*>(data);
        // BM_CLICK (a screen reader's default action, a script) presses the
        // button through a mouse press of its own: no double-click there.
        if (msg == BM_CLICK) {
            const bool outer = !control->clicking_;
            control->clicking_ = true;
            const LRESULT result = ::DefSubclassProc(hwnd, msg, wp, lp);
            if (outer) control->clicking_ = false;
            return result;
        }
        if ((msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) && !control->clicking_ &&
            !control->form_->PressAccepted(*control))
            return 0;
        if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, &Form::ActingButtonProc, 0);
        return ::DefSubclassProc(hwnd, msg, wp, lp);
    });
}

// Enter, which the dialog keys turn into IDOK: the focused button is pressed,
// as in a dialog whose default button follows the focus.
void Form::PressFocusedButton() {
    const HWND focus = ::GetFocus();
    const Control* focused = ControlOf(focus);
    const bool onButton = focused && focused->IsButton();
    for (const auto& c : controls_) {
        const bool pressed = onButton ? c->hwnd_ == focus : c->id_ == defaultButton_ && c->id_ != 0;
        if (!pressed || !c->IsButton() || !c->Enabled() || !c->Visible()) continue;
        ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(c->id_, BN_CLICKED),
                       reinterpret_cast<LPARAM>(c->hwnd_));
        return;
    }
}

void Form::RestoreFocus() {
    const HWND focus = ::GetFocus();
    if (focus && ::IsChild(hwnd_, focus)) return;
    auto usable = [this](HWND h) {
        return h && ::IsWindow(h) && ::IsChild(hwnd_, h) && ::IsWindowVisible(h) && ::IsWindowEnabled(h);
    };
    // Activated before it is shown (a box of its own closed), it cannot tell
    // yet which control can take the focus: the showing does it.
    if (!::IsWindowVisible(hwnd_)) return;
    HWND target = savedFocus_;
    if (!activated_ && firstFocus_) target = ::GetDlgItem(hwnd_, firstFocus_);
    // A control hidden or disabled since hands on to the next tab stop after
    // it, never to a button that acts: the user did not put the focus there.
    if (target && !usable(target) && ::IsWindow(target)) target = NextFallbackFocus(target);
    if (!usable(target)) target = NextFallbackFocus(nullptr);
    activated_ = true;
    if (target) ::SetFocus(target);
}

void Form::FrameDefaultButton(HWND focus) {
    const Control* focused = ControlOf(focus);
    const bool onButton = focused && focused->IsButton();
    for (const auto& c : controls_) {
        if (c->kind_ != ControlKind::Button) continue;
        const bool framed = (::GetWindowLongW(c->hwnd_, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        const bool wanted = onButton ? c->hwnd_ == focus : c->id_ == defaultButton_ && c->id_ != 0;
        if (framed != wanted)
            ::SendMessageW(c->hwnd_, BM_SETSTYLE, wanted ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

// Id 0 finds nothing, because the labels Add makes for edits share it. The form keeps ownership of
// the result.
Control* Form::Find(int id) {
    for (const auto& c : controls_)
        if (c->id_ == id && id != 0) return c.get();
    return nullptr;
}

void Form::StartTimer(UINT_PTR id, UINT intervalMs) {
    // No callback is given, so ticks arrive as WM_TIMER and reach OnTimer. Starting an id that is
    // already running replaces that timer.
    Win32Check(::SetTimer(hwnd_, id, intervalMs, nullptr), L"SetTimer");
}

// The id needs its low four bits clear, because WM_SYSCOMMAND is compared after masking them:
// 0x0101 would arrive as 0x0100 and match nothing. It must also stay below 0xF000, where the
// system's own commands begin.
void Form::AddSystemMenuItem(UINT id, const std::wstring& text) {
    const HMENU menu = ::GetSystemMenu(hwnd_, FALSE);
    if (!menu) return;
    // One separator, before the first added item only.
    if (menuItems_.empty()) ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, id, text.c_str());
    menuItems_.push_back(id);
}

void Form::Guarded(const std::function<void()>& fn) {
    std::wstring error;
    try {
        fn();
        return;
    } catch (const std::exception& e) {
        error = ErrorText(e);
    } catch (...) {
        error = L"Unknown error";
    }
    if (hwnd_ && !::IsWindowVisible(hwnd_))
        pendingErrors_.push_back(error);
    else
        ShowErrorBox(hwnd_, error);
}

void Form::OnEscape() { ::SendMessageW(hwnd_, WM_CLOSE, 0, 0); }

HFONT Form::FontFor(const Control& control) const {
    return static_cast<HFONT>(control.bold_ ? boldFont_.get() : font_.get());
}

// Measures the text passed in, not the control's current one, because SetText calls this before
// the change. Only the width changes; position and height stay.
void Form::FitToText(Control& control, const std::wstring& text) {
    const HDC dc = ::GetDC(control.hwnd_);
    if (!dc) return;
    // A fresh device context holds the system font, so the control's own must be selected for the
    // width to be right. The old font goes back before the context is released.
    const HGDIOBJ old = ::SelectObject(dc, FontFor(control));
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(control.hwnd_, dc);
    RECT r;
    ::GetClientRect(control.hwnd_, &r);
    ::SetWindowPos(control.hwnd_, nullptr, 0, 0, size.cx, r.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Draw(const DRAWITEMSTRUCT& item) {
    Control* control = nullptr;
    // An item that belongs to no control of this form is left unpainted.
    for (const auto& c : controls_)
        if (c->hwnd_ == item.hwndItem) control = c.get();
    if (!control) return;

    const HDC dc = item.hDC;
    // A copy that the cases may shrink; the focus rectangle below starts again from item.rcItem.
    RECT r = item.rcItem;
    ::FillRect(dc, &r, static_cast<HBRUSH>(brush_.get()));
    const HGDIOBJ oldFont = ::SelectObject(dc, FontFor(*control));
    ::SetBkMode(dc, TRANSPARENT);
    const bool enabled = !(item.itemState & ODS_DISABLED);
    ::SetTextColor(dc, ::GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    std::wstring text = control->Text();
    // Hidden until the keyboard is used, where the system's settings say so.
    const bool focused = (item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT);

    switch (control->kind_) {
        case ControlKind::PathLabel:
            ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                        DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS);
            break;
        case ControlKind::Panel:
            ::DrawEdge(dc, &r, BDR_RAISEDOUTER | BDR_SUNKENINNER, BF_RECT);
            ::InflateRect(&r, -Scale(2), -Scale(2));
            ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            break;
        case ControlKind::SmallButton: {
            // Focused, its face takes the selection colours: in a button this
            // small the system's dotted rectangle runs through the text.
            const bool pressed = (item.itemState & ODS_SELECTED) != 0;
            ::DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
            // The face is filled inside the button's edge and before the text, which would
            // otherwise be covered. A disabled button keeps its grey text.
            if (focused) {
                RECT face = r;
                ::InflateRect(&face, -::GetSystemMetrics(SM_CXEDGE), -::GetSystemMetrics(SM_CYEDGE));
                ::FillRect(dc, &face, ::GetSysColorBrush(COLOR_HIGHLIGHT));
                if (enabled) ::SetTextColor(dc, ::GetSysColor(COLOR_HIGHLIGHTTEXT));
            }
            RECT textRect = r;
            // The text moves with the face, so the button looks pushed in.
            if (pressed) ::OffsetRect(&textRect, 1, 1);
            ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
                        DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            break;
        }
        case ControlKind::SpeedButton: {
            const bool pressed = (item.itemState & ODS_SELECTED) != 0;
            if (pressed) ::DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
            SIZE size{};
            ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            const int glyph = Scale(16), gap = Scale(4);
            // Picture, gap and text are centred as one block. With 16, 4 and a text 60 wide the
            // block is 80, and in a button 100 wide it starts 10 from the left.
            const int width = glyph + gap + size.cx;
            const int shift = pressed ? 1 : 0;
            const int x = r.left + ((r.right - r.left) - width) / 2 + shift;
            const int y = r.top + ((r.bottom - r.top) - glyph) / 2 + shift;
            // The picture is optional; its square is reserved even when there is none.
            if (control->picture_) control->picture_(dc, RECT{x, y, x + glyph, y + glyph}, enabled);
            RECT textRect{x + glyph + gap, r.top + shift, r.right, r.bottom + shift};
            ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            if (focused) {
                RECT focus = item.rcItem;
                ::InflateRect(&focus, -Scale(2), -Scale(2));
                ::DrawFocusRect(dc, &focus);
            }
            break;
        }
        default: break;
    }
    ::SelectObject(dc, oldFont);
}

LRESULT CALLBACK Form::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return GuardCallback<LRESULT>(0, [&] { return Dispatch(hwnd, msg, wp, lp); });
}

LRESULT Form::Dispatch(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        // Set this early because more messages arrive before CreateWindowExW returns, and their
        // handlers use hwnd_.
        form->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Form*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE, when no form is attached yet.
    if (!form) return ::DefWindowProcW(hwnd, msg, wp, lp);
    // The last message a window gets. The link is cut in both directions, so the Form may live on
    // without its window and its destructor has nothing left to destroy.
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::RemovePropW(hwnd, kDialogKeysProperty);
        form->hwnd_ = nullptr;
        form->tooltip_ = nullptr;
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
    return form->HandleMessage(msg, wp, lp);
}

LRESULT Form::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_APP && msg <= 0xBFFF) {
        Guarded([&] { OnAppMessage(msg, wp, lp); });
        return 0;
    }
    switch (msg) {
        case WM_COMMAND:
            if (lp) {
                const int id = LOWORD(wp), code = HIWORD(wp);
                if (code == BN_SETFOCUS || code == EN_SETFOCUS)
                    FrameDefaultButton(reinterpret_cast<HWND>(lp));
                Guarded([&] { OnCommand(id, code); });
                return 0;
            }
            if (LOWORD(wp) == IDOK) {
                PressFocusedButton();
                return 0;
            }
            if (LOWORD(wp) == IDCANCEL && escapeCloses_) {
                Guarded([&] { OnEscape(); });
                return 0;
            }
            break;
        case WM_TIMER: {
            const UINT_PTR id = wp;
            Guarded([&] { OnTimer(id); });
            return 0;
        }
        case WM_SYSCOMMAND:
            for (UINT item : menuItems_) {
                if ((wp & 0xFFF0) == item) {
                    Guarded([&] { OnSystemMenu(item); });
                    return 0;
                }
            }
            break;
        case WM_ERASEBKGND: {
            RECT r;
            ::GetClientRect(hwnd_, &r);
            ::FillRect(reinterpret_cast<HDC>(wp), &r, static_cast<HBRUSH>(brush_.get()));
            return 1;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            for (const auto& c : controls_) {
                if (c->hwnd_ != reinterpret_cast<HWND>(lp)) continue;
                if (c->kind_ == ControlKind::Edit) break;  // a disabled edit keeps its own look
                const HDC dc = reinterpret_cast<HDC>(wp);
                ::SetBkColor(dc, color_);
                ::SetBkMode(dc, TRANSPARENT);
                return reinterpret_cast<LRESULT>(brush_.get());
            }
            break;
        }
        case WM_DRAWITEM:
            // A button's picture is the program's own code.
            Guarded([&] { Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp)); });
            return TRUE;
        case WM_ACTIVATE:
            // A plain window neither remembers nor gives back the keyboard
            // focus by itself. Put back where the user left it (an error box,
            // a file dialog, another program in between), Enter presses
            // what it pressed before, never the first tab stop by surprise.
            if (LOWORD(wp) == WA_INACTIVE) {
                const HWND focus = ::GetFocus();
                if (focus && ::IsChild(hwnd_, focus)) savedFocus_ = focus;
                break;
            }
            RestoreFocus();
            return 0;
        case WM_NEXTDLGCTL: {
            // What the dialog keys send for a label's underlined letter: the
            // focus to the control after it (a plain window does not move it).
            const HWND target = LOWORD(lp) ? reinterpret_cast<HWND>(wp)
                                           : ::GetNextDlgTabItem(hwnd_, ::GetFocus(), wp != 0);
            if (target) ::SetFocus(target);
            return 0;
        }
        case WM_CLOSE: ::DestroyWindow(hwnd_); return 0;
        case WM_DESTROY:
            if (quitOnClose_) ::PostQuitMessage(0);
            return 0;
        default: break;
    }
    return ::DefWindowProcW(hwnd_, msg, wp, lp);
}

// OpenFileDialog

bool OpenFileDialog::Execute(HWND owner) {
    std::wstring filter = Filter;
    for (auto& ch : filter)
        if (ch == L'|') ch = L'\0';
    // "Programs|*.exe" becomes two strings separated by a null. The two nulls added here end the
    // last string and the list, so Filter needs no bar at its end.
    filter.append(2, L'\0');
    std::wstring buffer = FileName;
    // The dialog writes the chosen path here. The old FileName stays in front as the name first
    // shown, with zeros behind it.
    buffer.resize(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
    ofn.Flags = Options | OFN_EXPLORER;
    // False when the user cancels and also when the dialog fails; FileName is then unchanged.
    if (!::GetOpenFileNameW(&ofn)) return false;
    // Copies up to the first null, which drops the rest of the buffer.
    FileName = buffer.c_str();
    return true;
}

}  // namespace plat
