#pragma once
// Message pumping for a thread with windows: the main loop, and the waits
// inside a handler that must keep the windows answering. Needs no form and
// no window library beyond user32: the settings window's service calls wait
// through it.

#include <windows.h>

namespace plat {

// A top-level window with this property gets dialog keys (Tab, arrows)
// from the pump; forms set it.
constexpr wchar_t kDialogKeysProperty[] = L"plat.Form";

// Both return false once the program is quitting (the quit message is
// posted again for the main loop).
bool ProcessMessages();
bool SleepProcessingMessages(DWORD ms, DWORD sliceMs);
// Until the handle is signalled; false also when the wait itself fails.
bool WaitProcessingMessages(HANDLE handle);
// The main loop; returns the exit code.
int RunMessageLoop();

}  // namespace plat
