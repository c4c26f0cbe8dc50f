// Program entry of the service program: the instance it acts on, then the
// logon or settings switch, the removal of every instance, or the service
// application with its one module. A program of the Windows subsystem,
// as a service is: started from a window (the settings window's "Установить")
// it opens no console window. The logon switch finds its console itself.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ServiceApp.h"
#include "platform/Unattended.h"
#include "service/AccountSwitch.h"
#include "service/CheckSwitch.h"
#include "service/CommandLine.h"
#include "service/InstanceSwitch.h"
#include "service/LogUnit.h"
#include "service/LogonSwitch.h"
#include "service/SettingsSwitch.h"
#include "service/StatusSwitch.h"
#include "service/main.h"
#include "shared/LogFolderRecord.h"
#include "shared/ServiceAccount.h"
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
        std::optional<AccountChoice> account;
        // Before the check of unknown arguments, which says them back: what
        // follows the account may be a password typed where it does not go.
        if (HasAccountSwitch(args)) {
            const LogonIo io = ProcessLogonIo();
            if (!plat::ParseSwitches(args).Install)
                return RunAccountSwitch(args, io, ThisInstance().ServiceName());
            account.emplace();
            if (const int refused = PrepareInstallAccount(args, io, ThisInstance().ServiceName(),
                                                          *account))
                return refused;
        }
        if (const std::wstring unknown = UnknownArgument(args); !unknown.empty()) {
            Tell(L"Неизвестный ключ или аргумент: " + unknown + L"\r\n" + UsageText(),
                 plat::NoticeKind::Error, ProcessStandardOutput(), outlets);
            return 2;
        }
        if (HasCheckSwitch(args)) return RunCheckSwitch(args, ProcessStandardOutput(), outlets);
        if (HasStatusSwitch(args)) {
            std::wstring line;
            const int code = DescribeStatus(ThisInstance().ServiceName(), SystemStatusSources(), line);
            // Under an account of its own the log is not where the guide
            // says: its folder on a line of its own, the first as it was.
            if (const auto account = InstalledAccount(ThisInstance().ServiceName());
                account && !account->IsLocalSystem())
                line += L"\r\nЖурнал: " + ServiceLogFolder(ThisInstance());
            Tell(line, plat::NoticeKind::Information, ProcessStandardOutput(), outlets);
            return code;
        }
        if (plat::ParseSwitches(args).Uninstall && HasAllSwitch(args))
            return UninstallEveryInstance(plat::ParseSwitches(args).Silent, plat::SystemMessageBoxes());
        plat::ServiceApplication application;
        TService1C Service1C;
        Service1C.AccountToApply = std::move(account);
        application.CreateForm(Service1C);
        const int code = application.Run(args);
        if (Service1C.AccountToApply) WipeSecret(Service1C.AccountToApply->Password);
        // The service has stopped: log lines still kept go to the file or,
        // failing that, to the event log, before they die with the process.
        FlushLog();
        return code;
    } catch (...) {
        return 1;  // nothing the framework did not report already
    }
}
