/*
 * Pumps window messages for the main loop and for waits inside handlers. The waits empty the queue
 * through ProcessMessages before they block, and a quit message ends them at once. Handlers run
 * during these waits, so a caller can be entered again.
 */
#include "platform/MessagePump.h"

namespace plat {

namespace {

void Dispatch(MSG& msg) {
    const HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    // A message IsDialogMessageW has handled must not be dispatched a second time.
    if (root && ::GetPropW(root, kDialogKeysProperty) && ::IsDialogMessageW(root, &msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

}  // namespace

bool ProcessMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));  // for the main loop
            return false;
        }
        Dispatch(msg);
    }
    return true;
}

bool SleepProcessingMessages(DWORD ms, DWORD sliceMs) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    for (;;) {
        if (!ProcessMessages()) return false;
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) return true;
        // Never 0 here, and sliceMs caps each single wait.
        const ULONGLONG left = end - now;
        // Wakes early for any new message, which the next pass processes.
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left < sliceMs ? left : sliceMs),
                                      QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

bool WaitProcessingMessages(HANDLE handle) {
    for (;;) {
        if (!ProcessMessages()) return false;
        // With one handle, WAIT_OBJECT_0 + 1 stands for new input.
        switch (::MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE)) {
            case WAIT_OBJECT_0: return true;
            case WAIT_OBJECT_0 + 1: break;  // a message: processed on the next pass
            default: return false;
        }
    }
}

int RunMessageLoop() {
    MSG msg{};
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) Dispatch(msg);
    // After WM_QUIT, wParam holds the code given to PostQuitMessage.
    return static_cast<int>(msg.wParam);
}

}  // namespace plat
