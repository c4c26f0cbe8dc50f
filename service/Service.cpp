// Program entry of the service program: the instance it acts on, then the
// logon or settings switch, the removal of every instance, or the service
// application with its one module. A program of the Windows subsystem,
// as a service is: started from a window (the settings window's "Установить")
// it opens no console window. The logon switch finds its console itself.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/ServiceApp.h"
#include "platform/Text.h"
#include "platform/Unattended.h"
#include "service/CommandLine.h"
#include "service/InstanceSwitch.h"
#include "service/LogUnit.h"
#include "service/LogonSwitch.h"
#include "service/SettingsSwitch.h"
#include "service/StatusSwitch.h"
#include "service/WindowsSwitch.h"
#include "service/main.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceSettings.h"

int wmain(int argc, wchar_t** argv) {
    try {
        std::vector<std::wstring> args(argv + 1, argv + argc);
        if (AsksForHelp(args)) {
            Tell(UsageText(), plat::NoticeKind::Information, ProcessStandardOutput(),
                 plat::SystemNoticeOutlets());
            return 0;
        }
        // The instance comes first: every name the switches use is its own.
        if (HasLogonSwitch(args)) {
            const LogonIo io = ProcessLogonIo();
            if (const std::wstring refusal = SelectInstance(args, true); !refusal.empty()) {
                SayLogonError(io, refusal);
                return 2;
            }
            return RunLogonSwitch(args, io);
        }
        plat::NoticeOutlets& outlets = plat::SystemNoticeOutlets();
        const std::wstring refusal = SelectInstance(args, false);
        if (HasSettingsSwitch(args)) {
            if (!refusal.empty()) {
                outlets.WriteStandardError(refusal);
                outlets.WriteEvent(refusal, plat::NoticeKind::Error);
                return 2;
            }
            return RunSettingsSwitch(args, SettingsFilePath(), outlets, ThisInstance().ServiceName());
        }
        if (!refusal.empty()) {
            Tell(refusal, plat::NoticeKind::Error, ProcessStandardOutput(), outlets);
            return 2;
        }
        if (const std::wstring unknown = UnknownArgument(args); !unknown.empty()) {
            Tell(L"Неизвестный ключ или аргумент: " + unknown + L"\r\n" + UsageText(),
                 plat::NoticeKind::Error, ProcessStandardOutput(), outlets);
            return 2;
        }
        if (HasWindowsSwitch(args)) {
            // Asked of the running service alone: no other switch goes with it.
            for (const std::wstring& arg : args)
                if (!plat::IsSwitch(arg, L"windows") && !plat::IsSwitch(arg, L"instance") &&
                    arg != InstanceArgument(args)) {
                    Tell(L"Ключ /windows не сочетается с " + arg + L"\r\n" + UsageText(),
                         plat::NoticeKind::Error, ProcessStandardOutput(), outlets);
                    return 2;
                }
            std::wstring text;
            const int code = DescribeWindows(ThisInstance().ServiceName(), SystemWindowsSources(), text);
            Tell(text, plat::NoticeKind::Information, ProcessStandardOutput(), outlets);
            return code;
        }
        if (HasStatusSwitch(args)) {
            std::wstring line;
            const int code = DescribeStatus(ThisInstance().ServiceName(), SystemStatusSources(), line);
            Tell(line, plat::NoticeKind::Information, ProcessStandardOutput(), outlets);
            return code;
        }
        if (plat::ParseSwitches(args).Uninstall && HasAllSwitch(args))
            return UninstallEveryInstance(plat::ParseSwitches(args).Silent, plat::SystemMessageBoxes());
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
