#pragma once
// An accessible name for a control whose text does not say what it does (a
// "..." button): screen readers hear the name, WM_GETTEXT still reads the text.

#include <windows.h>

#include <string>

namespace plat {

// The control answers WM_GETOBJECT for its client object with the system's
// standard object for it, the name replaced; everything else (role, state,
// location, default action) stays the system's. Kept until the window is
// destroyed. False when the control could not be subclassed.
bool SetAccessibleName(HWND control, const std::wstring& name);

}  // namespace plat
