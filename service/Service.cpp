// Program entry of the service program: the logon switch, or the service
// application with its one module. A program of the Windows subsystem, as a
// service is: started from a window (the settings window's "Установить") it
// opens no console window. The logon switch finds its console itself.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/ServiceApp.h"
#include "service/LogonSwitch.h"
#include "service/main.h"

int wmain(int argc, wchar_t** argv) {
    try {
        const std::vector<std::wstring> args(argv + 1, argv + argc);
        if (HasLogonSwitch(args))
            return RunLogonSwitch(args, ProcessLogonIo());
        plat::ServiceApplication application;
        TService1C Service1C;
        application.CreateForm(Service1C);
        return application.Run(args);
    } catch (...) {
        return 1;  // nothing the framework did not report already
    }
}
