// Program entry of the settings program: the instance it shows
// ("/instance NAME", the default without it), the one window and its
// message loop.

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Window.h"
#include "platform/UniqueHandle.h"
#include "settings/SetupGUIUnit.h"
#include "shared/ServiceIdentity.h"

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

std::vector<std::wstring> Arguments() {
    int count = 0;
    const plat::UniqueLocal<wchar_t*> argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
    wchar_t* const* list = argv.get();
    if (!list) return {};
    return std::vector<std::wstring>(list + 1, list + count);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    const ComApartment com;
    try {
        std::vector<std::wstring> args = Arguments();
        const InstanceChoice instance = TakeInstanceSwitch(args);
        if (!instance.Refusal.empty()) {
            plat::ShowErrorBox(nullptr, L"Ключ /instance: " + instance.Refusal + L".");
            return 2;
        }
        ChooseInstance(instance.Identity);
        TForm1 Form1(TForm1Environment::System());
        Form1.Create();
        Form1.Show(show);
        return plat::RunMessageLoop();
    } catch (const std::exception& e) {
        plat::ShowErrorBox(nullptr, plat::ErrorText(e));
        return 1;
    }
}
