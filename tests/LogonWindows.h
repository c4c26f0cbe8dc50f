#pragma once
// Finding the message box a window raised over itself.

#include <windows.h>

#include <string>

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

inline std::wstring AllTexts(HWND window) {
    std::wstring texts;
    for (const std::wstring& t : ChildTexts(window)) texts += t;
    return texts;
}

}  // namespace testing_support
