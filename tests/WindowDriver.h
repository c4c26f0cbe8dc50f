#pragma once
// Driving a window from outside, the way a user or a screen reader would:
// find it by caption, read its controls, click, type.

#include <windows.h>
#include <oleacc.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// Sends the messages itself because GetWindowText does not fetch a control's text from another
// process. Each message may take 5 s; without a length the marker is returned, and without the
// text an empty string, as got stays 0.
inline std::wstring TextOf(HWND hwnd) {
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 5000, &length))
        return L"<no answer>";
    // WM_GETTEXT counts the closing null in the buffer size but not in its result, hence the extra
    // character here and the resize below.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR got = 0;
    ::SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                          SMTO_NORMAL, 5000, &got);
    text.resize(static_cast<size_t>(got));
    return text;
}

// Sets a dialog item's text as a program would (no keys typed).
inline void SetItemText(HWND dialog, int id, const std::wstring& text) {
    ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Tests the window's own style bit. IsWindowVisible would also need visible parents, so a control
// on a hidden form can still count as shown here.
inline bool IsShown(HWND hwnd) { return (::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

inline bool IsChecked(HWND hwnd) { return ::SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The control's rectangle in its top-level window's client coordinates.
inline RECT ClientRectIn(HWND form, HWND control) {
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The condition is tried before the deadline is looked at, so it runs at least once even with a
// timeout of 0.
inline bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        if (::GetTickCount64() >= end) return false;
        ::Sleep(20);
    }
}

// The class of message boxes and of the system's dialogs.
inline constexpr wchar_t kDialogClass[] = L"#32770";

inline std::wstring ClassOf(HWND hwnd) {
    wchar_t cls[64] = {};
    ::GetClassNameW(hwnd, cls, 64);
    return cls;
}

// The first shown top-level window of the process (0: any) that `accepts`.
inline HWND FindTopWindowWhere(DWORD processId, const std::function<bool(HWND)>& accepts) {
    struct Search {
        DWORD pid;
        const std::function<bool(HWND)>* accepts;
        HWND found;
    } search{processId, &accepts, nullptr};
    ::EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hwnd, &pid);
            if ((s->pid && pid != s->pid) || !IsShown(hwnd) || !(*s->accepts)(hwnd)) return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A top-level window of the process (0: any) with this caption; `windowClass`
// given, only one of that class.
inline HWND FindTopWindow(DWORD processId, const std::wstring& caption,
                          const std::wstring& windowClass = {}) {
    return FindTopWindowWhere(processId, [&](HWND hwnd) {
        if (!windowClass.empty() && ClassOf(hwnd) != windowClass) return false;
        wchar_t text[256] = {};
        ::GetWindowTextW(hwnd, text, 256);
        return caption == text;
    });
}

// EnumChildWindows also visits children of children, so nested controls are included. One that
// does not answer adds the marker of TextOf.
inline std::vector<std::wstring> ChildTexts(HWND parent) {
    std::vector<std::wstring> texts;
    ::EnumChildWindows(
        parent,
        [](HWND hwnd, LPARAM lp) -> BOOL {
            reinterpret_cast<std::vector<std::wstring>*>(lp)->push_back(TextOf(hwnd));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

inline bool Contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
    for (const auto& t : texts)
        if (t.find(text) != std::wstring::npos) return true;
    return false;
}

// The texts a line each, for a failure's message.
inline std::wstring Lines(const std::vector<std::wstring>& texts) {
    std::wstring lines;
    for (const auto& t : texts) lines += t + L"\n";
    return lines;
}

// From a thread of its own, answers the first window of this process with the
// caption that appears (within 10 s), after reading its texts: by `act`, or
// else by Enter. `windowClass` given, only a window of that class counts (a
// message box whose caption its dialog shares).
class BoxCloser {
public:
    explicit BoxCloser(std::wstring caption, std::function<void(HWND)> act = {},
                       std::wstring windowClass = {})
        : thread_([this, caption, act, windowClass] {
              HWND box = nullptr;
              WaitUntil(
                  [&] {
                      return (box = FindTopWindow(::GetCurrentProcessId(), caption, windowClass)) !=
                             nullptr;
                  },
                  10000);
              if (!box) return;
              texts = ChildTexts(box);
              if (act)
                  act(box);
              else
                  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
              found = true;
          }) {}
    ~BoxCloser() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::wstring> texts;
    std::atomic<bool> found{false};

private:
    std::thread thread_;
};

// What a screen reader hears of a control: the name and role its accessible
// object gives (the control window's own, or the system's standard object).
// COM initialised by the caller.
enum class AccessibleSource { Window, Standard };
struct Heard {
    HRESULT object = E_FAIL;  // getting the object
    HRESULT named = E_FAIL;
    std::wstring name;
    HRESULT roled = E_FAIL;
    VARTYPE roleType = VT_EMPTY;
    LONG role = 0;  // when roleType is VT_I4
};

inline Heard HeardOf(HWND control, AccessibleSource source = AccessibleSource::Window) {
    Heard heard;
    IAccessible* acc = nullptr;
    heard.object = source == AccessibleSource::Window
                       ? ::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                                      __uuidof(IAccessible),
                                                      reinterpret_cast<void**>(&acc))
                       : ::CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                                     reinterpret_cast<void**>(&acc));
    if (heard.object != S_OK || !acc) return heard;
    VARIANT self;
    ::VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    heard.named = acc->get_accName(self, &name);
    heard.name = name ? name : L"";
    ::SysFreeString(name);
    VARIANT role;
    ::VariantInit(&role);
    heard.roled = acc->get_accRole(self, &role);
    heard.roleType = role.vt;
    if (role.vt == VT_I4) heard.role = role.lVal;
    ::VariantClear(&role);
    acc->Release();
    return heard;
}

// Types into an edit box as a keyboard would, replacing what it holds.
inline void TypeInto(HWND edit, const std::wstring& text) {
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    ::SendMessageW(edit, WM_CHAR, VK_BACK, 0);
    // Characters go through the edit's own key handling, one by one, unlike a text set as a whole.
    for (wchar_t ch : text) ::SendMessageW(edit, WM_CHAR, ch, 0);
}

// The pixels of an icon drawn at its own size on black.
inline std::vector<COLORREF> IconPixels(HICON icon, int size) {
    std::vector<COLORREF> pixels;
    const HDC screen = ::GetDC(nullptr);
    const HDC dc = ::CreateCompatibleDC(screen);
    // Made from the screen's context: a new memory context holds a monochrome bitmap, and one
    // compatible with it would lose the colours.
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, size, size);
    const HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT all{0, 0, size, size};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    // Row by row, so pixel (x, y) is entry y * size + x; at size 16, (3, 2) is entry 35.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) pixels.push_back(::GetPixel(dc, x, y));
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

// The program file's first icon at this size, read from its resources.
inline HICON IconOfFile(const std::wstring& exe, int size) {
    const HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return nullptr;
    HICON icon = nullptr;
    if (const HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON)) {
        auto* dir = static_cast<BYTE*>(::LockResource(::LoadResource(module, group)));
        // Picks the image of the group that fits the size best and gives its resource id, or 0.
        const int id = ::LookupIconIdFromDirectoryEx(dir, TRUE, size, size, LR_DEFAULTCOLOR);
        if (const HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_ICON)) {
            auto* bits = static_cast<BYTE*>(::LockResource(::LoadResource(module, image)));
            icon = ::CreateIconFromResourceEx(bits, ::SizeofResource(module, image), TRUE, 0x00030000,
                                              size, size, LR_DEFAULTCOLOR);
        }
    }
    ::FreeLibrary(module);
    // The icon does not depend on the freed module. The caller owns it; null means that some step
    // found nothing.
    return icon;
}

}  // namespace testing_support
