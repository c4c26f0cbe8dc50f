// Program entry of the settings program: the one window and its message loop.

#include <windows.h>

#include "platform/Error.h"
#include "platform/Window.h"
#include "settings/SetupGUIUnit.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    try {
        TForm1 Form1(TForm1Environment::System());
        Form1.Create();
        Form1.Show(show);
        return plat::RunMessageLoop();
    } catch (const std::exception& e) {
        plat::ShowErrorBox(nullptr, plat::ErrorText(e));
        return 1;
    }
}
