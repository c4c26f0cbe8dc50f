// Program entry of the service program: the instance it acts on, then the
// logon or settings switch, the removal of every instance, or the service
// application with its one module. A program of the Windows subsystem,
// as a service is: started from a window (the settings window's "Установить")
// it opens no console window. The logon switch finds its console itself.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/ServiceApp.h"
#include "platform/ServiceInstall.h"
#include "platform/Unattended.h"
#include "service/AccountSwitch.h"
#include "service/CheckSwitch.h"
#include "service/CommandLine.h"
#include "service/InstanceSwitch.h"
#include "service/LogSwitch.h"
#include "service/LogUnit.h"
#include "service/LogonSwitch.h"
#include "service/SettingsSwitch.h"
#include "service/StatusSwitch.h"
#include "service/WindowsSwitch.h"
#include "service/main.h"
#include "shared/LogFolderRecord.h"
#include "shared/ServiceAccount.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceOptions.h"
#include "shared/ServiceSettings.h"
#include "shared/StartOrderCheck.h"

namespace {

void Say(const std::wstring& text, plat::NoticeKind kind) {
    Tell(text, kind, ProcessStandardOutput(), plat::SystemNoticeOutlets());
}

// With /install, a start order the file gives that could never be kept is
// refused before anything is registered.
std::wstring StartOrderRefusal() {
    const ServiceIdentity& identity = ThisInstance();
    const std::wstring why = FolderCircularDependencyRefusal(plat::ExeFolder(), identity.ServiceName(),
                                                             LoadServiceOptions().DependOnService);
    if (why.empty()) return {};
    return plat::InstallErrorText(
        identity.DisplayName(), L"install",
        L"[Service] DependOnService в " + identity.SettingsFileName() + L": " + why);
}

int RunLog(const std::vector<std::wstring>& args) {
    const DWORD days = LogDaysArgument(args);
    if (days == 0) {
        Say(L"Ключ /days: число дней от 1 до " + std::to_wstring(kMaxLogDays) + L"\r\n" + UsageText(),
            plat::NoticeKind::Error);
        return 2;
    }
    SYSTEMTIME today{};
    ::GetLocalTime(&today);
    const std::wstring folder = ServiceLogFolder(ThisInstance());
    size_t found = 0;
    const std::wstring text = ReadLogDays(folder, today, days, found);
    if (found == 0) {
        Say(L"Журнала за эти дни нет в папке " + folder, plat::NoticeKind::Error);
        return kLogNone;
    }
    plat::WriteText(ProcessStandardOutput(), text);
    return kLogPrinted;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        std::vector<std::wstring> args(argv + 1, argv + argc);
        if (AsksForHelp(args)) {
            Say(UsageText(), plat::NoticeKind::Information);
            return 0;
        }
        // Before the check of the whole line, which says an unknown argument
        // back: what follows /account may be a password typed where it does
        // not go. Its own unit refuses whatever does not go with it.
        std::optional<AccountChoice> account;
        if (HasAccountSwitch(args)) {
            const LogonIo io = ProcessLogonIo();
            std::vector<std::wstring> own = args;  // the instance is taken out of a copy
            if (const std::wstring refusal = SelectInstance(own, false); !refusal.empty()) {
                SayLogonError(io, refusal);
                return 2;
            }
            if (!plat::ParseSwitches(own).Install)
                return RunAccountSwitch(own, io, ThisInstance().ServiceName());
            account.emplace();
            if (const int refused = PrepareInstallAccount(own, io, ThisInstance().ServiceName(),
                                                          *account))
                return refused;
        }
        // Before anything is changed: a switch dropped could do what no one asked.
        if (const std::wstring wrong = CommandLineRefusal(args); !wrong.empty()) {
            Say(wrong + L"\r\n" + UsageText(), plat::NoticeKind::Error);
            return 2;
        }
        if (HasSwitch(args, L"version")) {
            Say(VersionText(), plat::NoticeKind::Information);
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
        if (HasSwitch(args, L"windows")) {
            std::wstring text;
            const int code = DescribeWindows(ThisInstance().ServiceName(), SystemWindowsSources(), text);
            Tell(text, plat::NoticeKind::Information, ProcessStandardOutput(), outlets);
            return code;
        }
        if (HasStatusSwitch(args)) {
            std::wstring text;
            StatusSources sources = SystemStatusSources();
            const std::vector<ServiceIdentity> instances = HasAllSwitch(args)
                                                               ? InstancesOfThisFolder(&sources)
                                                               : std::vector<ServiceIdentity>{};
            const int code = RunStatusSwitch(args, instances, sources, text);
            // Under an account of its own the log is not where the guide
            // says: its folder on a line of its own, the first as it was.
            if (const auto installed = InstalledAccount(ThisInstance().ServiceName());
                instances.empty() && !HasSwitch(args, L"json") && installed &&
                !installed->IsLocalSystem())
                text += L"\r\nЖурнал: " + ServiceLogFolder(ThisInstance());
            Tell(text, plat::NoticeKind::Information, ProcessStandardOutput(), outlets);
            return code;
        }
        if (HasCheckSwitch(args)) return RunCheckSwitch(args, ProcessStandardOutput(), outlets);
        if (HasSwitch(args, L"log")) return RunLog(args);
        if (plat::ParseSwitches(args).Install) {
            if (const std::wstring why = StartOrderRefusal(); !why.empty()) {
                plat::SystemMessageBoxes().Error(why);
                return 2;
            }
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
