// Program entry of the settings program: the one window and its message loop.

#include <windows.h>
#include <objbase.h>

#include "platform/Error.h"
#include "platform/Window.h"
#include "settings/SetupGUIUnit.h"

namespace {

// The open-file dialog and the screen-reader names (handed out through COM) need it on this thread.
class ComApartment {
public:
    ComApartment()
        : ok_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComApartment() {
        if (ok_) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool ok_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    const ComApartment com;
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
