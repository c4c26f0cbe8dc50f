// Program entry of the service program: the logon or settings switch, or the
// service application with its one module. A program of the Windows subsystem,
// as a service is: started from a window (the settings window's "Установить")
// it opens no console window. The logon switch finds its console itself.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/ServiceApp.h"
#include "platform/Unattended.h"
#include "service/CommandLine.h"
#include "service/LogUnit.h"
#include "service/LogonSwitch.h"
#include "service/SettingsSwitch.h"
#include "service/StatusSwitch.h"
#include "service/main.h"
#include "shared/ServiceSettings.h"

int wmain(int argc, wchar_t** argv) {
    try {
        const std::vector<std::wstring> args(argv + 1, argv + argc);
        if (AsksForHelp(args)) {
            Tell(UsageText(), plat::NoticeKind::Information, ProcessStandardOutput(),
                 plat::SystemNoticeOutlets());
            return 0;
        }
        if (HasLogonSwitch(args)) return RunLogonSwitch(args, ProcessLogonIo());
        if (HasSettingsSwitch(args))
            return RunSettingsSwitch(args, SettingsFilePath(), plat::SystemNoticeOutlets());
        if (const std::wstring unknown = UnknownArgument(args); !unknown.empty()) {
            Tell(L"Неизвестный ключ или аргумент: " + unknown + L"\r\n" + UsageText(),
                 plat::NoticeKind::Error, ProcessStandardOutput(), plat::SystemNoticeOutlets());
            return 2;
        }
        if (HasStatusSwitch(args)) {
            std::wstring line;
            const int code = DescribeStatus(ServiceNameFor(args), SystemStatusSources(), line);
            Tell(line, plat::NoticeKind::Information, ProcessStandardOutput(),
                 plat::SystemNoticeOutlets());
            return code;
        }
        plat::ServiceApplication application;
        TService1C Service1C;
        application.CreateForm(Service1C);
        const int code = application.Run(args);
        // The service has stopped: log lines still kept go to the file or,
        // failing that, to the event log, before they die with the process.
        FlushLog();
        return code;
    } catch (...) {
        return 1;  // nothing the framework did not report already
    }
}
