#pragma once
// Finding the message box a window raised over itself.

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "WindowDriver.h"

namespace testing_support {

// A shown window owned by `owner` (its message box), or null.
inline HWND OwnedPopup(HWND owner) {
    struct Search {
        HWND owner;
        HWND found;
    } search{owner, nullptr};
    ::EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            if (::GetWindow(hwnd, GW_OWNER) != s->owner || !IsShown(hwnd)) return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Runs `act` on the dialog with the caption once it shows, from a thread of
// its own, while the dialog runs on the test's thread.
class DialogDriver {
public:
    DialogDriver(std::wstring caption, std::function<void(HWND)> act)
        : thread_([this, caption, act] {
              HWND dialog = nullptr;
              WaitUntil(
                  [&] { return (dialog = FindTopWindow(::GetCurrentProcessId(), caption)) != nullptr; },
                  10000);
              if (!dialog) return;
              found = true;
              act(dialog);
              // A driver that lost its way must not leave the dialog waiting for ever.
              if (const HWND box = OwnedPopup(dialog)) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
              if (::IsWindow(dialog)) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
          }) {}
    ~DialogDriver() { thread_.join(); }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;
    bool found = false;

private:
    std::thread thread_;
};

inline std::wstring AllTexts(HWND window) {
    std::wstring texts;
    for (const std::wstring& t : ChildTexts(window)) texts += t;
    return texts;
}

}  // namespace testing_support
