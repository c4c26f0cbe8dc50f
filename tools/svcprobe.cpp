// svcprobe: the measuring hand of scripts/soak.sh and scripts/bench.sh. It
// talks to the service control manager and to the service's process from
// inside Windows (or Wine), so that timings do not include the start-up of a
// separate program per poll. Every command prints one line of "key=value"
// pairs on stdout and exits 0 on success, 1 on a failure it reports, 2 on a
// usage error. A failure line says what failed, the call and its error (code
// and text) and the service's state at that moment:
//   error=WHAT call=NAME code=N state=S state_name=NAME text=...
// (the text last: it has blanks).
//
//   svcprobe start [timeout-ms]         start Service1C, wait until RUNNING
//   svcprobe stop [timeout-ms]          stop it, wait until STOPPED
//   svcprobe state                      its current state code (0: none)
//   svcprobe stat                       pid, handle count, memory and CPU time of its process
//   svcprobe procs <exe-name>           how many processes run that executable
//   svcprobe kill <exe-name>            end every process that runs that executable
//   svcprobe hidden [timeout-ms]        start it and time until the client's main window is hidden
//   svcprobe hold <path> <ms>           keep a file open without sharing for a while
//   svcprobe up <timeout-ms> hidden|any start it, time until RUNNING, then until the
//                                       client's main window is there (hidden, or in any state)
//   svcprobe run <command line>         run a program, its output into NUL as a monitoring
//                                       agent's pipe would take it: ms from CreateProcess to
//                                       its end, and its exit code
//   svcprobe save-ping <Configurator.exe> <service>
//                                       the settings window's "Дополнительно..." saved with
//                                       StopTimeout changed and DependOnService naming the
//                                       service; the window pinged (WM_NULL) all the while:
//                                       the slowest answer and how many pings
//
// A leading "--service NAME" works on that service instead of Service1C (the
// benchmark's floor).

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Grown.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceIdentity.h"

namespace {

const wchar_t* g_serviceName = kServiceBaseName;
constexpr DWORD kPollMs = 2;

ULONGLONG NowMs() { return ::GetTickCount64(); }

DWORD ArgMs(int argc, wchar_t** argv, int index, DWORD fallback) {
    return argc > index ? static_cast<DWORD>(std::wcstoul(argv[index], nullptr, 10)) : fallback;
}

// The call that failed last, for the failure line: OpenService1C fails in
// one of two calls.
const char* g_failedCall = "";

plat::UniqueServiceHandle OpenService1C(DWORD access) {
    plat::UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        g_failedCall = "OpenSCManagerW";
        return {};
    }
    g_failedCall = "OpenServiceW";
    return plat::UniqueServiceHandle(::OpenServiceW(manager.get(), g_serviceName, access));
}

bool Query(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    g_failedCall = "QueryServiceStatusEx";
    return ::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                  sizeof status, &needed) != FALSE;
}

const char* StateName(DWORD state) {
    switch (state) {
        case 0: return "none";  // not registered, or its state could not be read
        case SERVICE_STOPPED: return "STOPPED";
        case SERVICE_START_PENDING: return "START_PENDING";
        case SERVICE_STOP_PENDING: return "STOP_PENDING";
        case SERVICE_RUNNING: return "RUNNING";
        case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
        case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
        case SERVICE_PAUSED: return "PAUSED";
        default: return "unknown";
    }
}

// The system's text of an error code, as UTF-8 on one line.
std::string ErrorText(DWORD code) {
    std::wstring text = plat::SystemErrorText(code);
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n') c = L' ';
    return text.empty() ? "(no text for this code)" : plat::ToUtf8(text);
}

// The service's state now, 0 when it cannot be read.
DWORD StateNow() {
    const plat::UniqueServiceHandle service = OpenService1C(SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status{};
    return service && Query(service.get(), status) ? status.dwCurrentState : 0;
}

// The failure line of `what`; `code` is read at the call, before anything
// else can change the thread's last error.
int Fail(const char* what, const char* call, DWORD code = ::GetLastError()) {
    const DWORD state = StateNow();
    std::printf("error=%s call=%s code=%lu state=%lu state_name=%s text=%s\n", what, call, code, state,
                StateName(state), ErrorText(code).c_str());
    return 1;
}
// The same after OpenService1C or Query, which name the call themselves.
int FailOpen(const char* what, DWORD code = ::GetLastError()) { return Fail(what, g_failedCall, code); }

// A state the wait did not reach: the service's own exit codes say why it ended.
int FailState(const char* what, const SERVICE_STATUS_PROCESS& status, ULONGLONG waitedMs) {
    std::printf(
        "error=%s state=%lu state_name=%s waited_ms=%llu checkpoint=%lu exit_code=%lu "
        "service_exit_code=%lu text=%s\n",
        what, status.dwCurrentState, StateName(status.dwCurrentState), waitedMs, status.dwCheckPoint,
        status.dwWin32ExitCode, status.dwServiceSpecificExitCode,
        ErrorText(status.dwWin32ExitCode).c_str());
    return 1;
}

enum class Waited { Reached, TimedOut, QueryFailed };

// Polls until the state is `target` (or, when given, `alsoEnd`), or the time
// is up. A failed query leaves its error in GetLastError.
Waited WaitForState(SC_HANDLE service, DWORD target, DWORD alsoEnd, DWORD timeoutMs, ULONGLONG started,
                    SERVICE_STATUS_PROCESS& status) {
    for (;;) {
        if (!Query(service, status)) return Waited::QueryFailed;
        if (status.dwCurrentState == target || status.dwCurrentState == alsoEnd) return Waited::Reached;
        if (NowMs() - started > timeoutMs) return Waited::TimedOut;
        ::Sleep(kPollMs);
    }
}

// Starts the service and waits for RUNNING: 0, or the failure line and 1.
int StartAndWait(SC_HANDLE service, DWORD timeoutMs, ULONGLONG started, SERVICE_STATUS_PROCESS& status) {
    if (!::StartServiceW(service, 0, nullptr)) return Fail("start", "StartServiceW");
    switch (WaitForState(service, SERVICE_RUNNING, SERVICE_STOPPED, timeoutMs, started, status)) {
        case Waited::QueryFailed: return FailOpen("start");
        case Waited::TimedOut: return FailState("start-timeout", status, NowMs() - started);
        case Waited::Reached: break;
    }
    if (status.dwCurrentState != SERVICE_RUNNING)
        return FailState("stopped-while-starting", status, NowMs() - started);
    return 0;
}

int Start(DWORD timeoutMs) {
    const plat::UniqueServiceHandle service = OpenService1C(SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service) return FailOpen("open");
    const ULONGLONG started = NowMs();
    SERVICE_STATUS_PROCESS status{};
    if (StartAndWait(service.get(), timeoutMs, started, status)) return 1;
    std::printf("state=%lu ms=%llu pid=%lu\n", status.dwCurrentState, NowMs() - started,
                status.dwProcessId);
    return 0;
}

int Stop(DWORD timeoutMs) {
    const plat::UniqueServiceHandle service = OpenService1C(SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service) return FailOpen("open");
    SERVICE_STATUS plain{};
    const ULONGLONG started = NowMs();
    if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &plain))
        return Fail("stop", "ControlService");
    SERVICE_STATUS_PROCESS status{};
    switch (WaitForState(service.get(), SERVICE_STOPPED, SERVICE_STOPPED, timeoutMs, started, status)) {
        case Waited::QueryFailed: return FailOpen("stop");
        case Waited::TimedOut: return FailState("stop-timeout", status, NowMs() - started);
        case Waited::Reached: break;
    }
    std::printf("state=%lu ms=%llu checkpoint=%lu\n", status.dwCurrentState, NowMs() - started,
                status.dwCheckPoint);
    return 0;
}

// 0 when the service is not registered; a query that fails otherwise says why.
int State() {
    const plat::UniqueServiceHandle service = OpenService1C(SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status{};
    if (!service && ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
        std::printf("state=0\n");
        return 0;
    }
    if (!service || !Query(service.get(), status)) return FailOpen("state");
    std::printf("state=%lu\n", status.dwCurrentState);
    return 0;
}

// The system's handle table, counted for one process. Wine's
// GetProcessHandleCount answers 0 for every process; its system handle list
// is real, and on Windows both agree.
struct HandleEntryEx {
    void* Object;
    ULONG_PTR UniqueProcessId;
    ULONG_PTR HandleValue;
    ULONG GrantedAccess;
    USHORT CreatorBackTraceIndex;
    USHORT ObjectTypeIndex;
    ULONG HandleAttributes;
    ULONG Reserved;
};
struct HandleListEx {
    ULONG_PTR NumberOfHandles;
    ULONG_PTR Reserved;
    HandleEntryEx Handles[1];
};
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);  // STATUS_INFO_LENGTH_MISMATCH
using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

long CountHandlesInSystemList(DWORD pid) {
    const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    std::vector<BYTE> buffer;
    const DWORD code = plat::GrownBytes(
        buffer,
        [&](BYTE* data, DWORD& size) -> DWORD {
            ULONG needed = 0;
            const LONG status = query(kSystemExtendedHandleInformation, data, size, &needed);
            if (status == 0) return ERROR_SUCCESS;
            if (status != kInfoLengthMismatch) return ERROR_GEN_FAILURE;
            size = needed;  // the list may grow before the next round: it is asked again
            return ERROR_MORE_DATA;
        },
        1 << 20);
    if (code != ERROR_SUCCESS) return -1;
    const auto* list = reinterpret_cast<const HandleListEx*>(buffer.data());
    long count = 0;
    for (ULONG_PTR i = 0; i < list->NumberOfHandles; ++i)
        if (list->Handles[i].UniqueProcessId == pid) ++count;
    return count;
}

ULONGLONG Ms(const FILETIME& t) {
    return ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
}

int Stat() {
    const plat::UniqueServiceHandle service = OpenService1C(SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status{};
    if (!service || !Query(service.get(), status)) return FailOpen("stat");
    if (status.dwProcessId == 0)
        return Fail("no-process", "QueryServiceStatusEx", ERROR_SERVICE_NOT_ACTIVE);
    const plat::UniqueHandle process(
        ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, status.dwProcessId));
    if (!process) return Fail("stat", "OpenProcess");
    DWORD handles = 0;
    if (!::GetProcessHandleCount(process.get(), &handles)) return Fail("stat", "GetProcessHandleCount");
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    ::GetProcessMemoryInfo(process.get(), &memory, sizeof memory);
    FILETIME created{}, exited{}, kernel{}, user{};
    ::GetProcessTimes(process.get(), &created, &exited, &kernel, &user);
    std::printf(
        "pid=%lu handles=%lu listed_handles=%ld peak_ws_kb=%llu ws_kb=%llu peak_private_kb=%llu "
        "cpu_ms=%llu\n",
        status.dwProcessId, handles, CountHandlesInSystemList(status.dwProcessId),
        static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024),
        static_cast<unsigned long long>(memory.WorkingSetSize / 1024),
        static_cast<unsigned long long>(memory.PeakPagefileUsage / 1024), Ms(kernel) + Ms(user));
    return 0;
}

// Calls `each` with the id of every process running the named executable.
template <typename Each>
bool ForEachProcess(const wchar_t* name, Each each) {
    // A failed snapshot is INVALID_HANDLE_VALUE, as with files.
    const plat::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry))
        if (::lstrcmpiW(entry.szExeFile, name) == 0) each(entry.th32ProcessID);
    return true;
}

int Procs(const wchar_t* name) {
    int count = 0;
    if (!ForEachProcess(name, [&](DWORD) { ++count; })) return Fail("procs", "CreateToolhelp32Snapshot");
    std::printf("count=%d\n", count);
    return 0;
}

int Kill(const wchar_t* name) {
    int ended = 0;
    const bool listed = ForEachProcess(name, [&](DWORD pid) {
        const plat::UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (process && ::TerminateProcess(process.get(), 1)) {
            ::WaitForSingleObject(process.get(), 5000);
            ++ended;
        }
    });
    if (!listed) return Fail("kill", "CreateToolhelp32Snapshot");
    std::printf("ended=%d\n", ended);
    return 0;
}

// The client's windows live on the service's window station, which a
// program started from a console does not see until it moves there. Windows
// names that station "Service-0x0-3e7$" for LocalSystem services; Wine gives
// all services one station of its own, "__wineservice_winstation".
bool EnterServiceDesktop() {
    for (const wchar_t* name : {L"__wineservice_winstation", L"Service-0x0-3e7$"}) {
        HWINSTA station = ::OpenWindowStationW(name, FALSE, MAXIMUM_ALLOWED);
        if (!station) continue;
        if (!::SetProcessWindowStation(station)) continue;
        HDESK desktop = ::OpenDesktopW(L"Default", 0, FALSE, MAXIMUM_ALLOWED);
        if (desktop && ::SetThreadDesktop(desktop)) return true;
    }
    return false;
}

struct MainWindowSearch {
    bool found = false;
    bool visible = false;
};

BOOL CALLBACK FindClientWindow(HWND window, LPARAM param) noexcept {
    return plat::GuardCallback<BOOL>(FALSE, [&]() -> BOOL {
        wchar_t cls[256] = {};
        ::GetClassNameW(window, cls, 256);
        if (std::wcscmp(cls, L"V8TopLevelFrame") != 0 || ::GetWindow(window, GW_OWNER)) return TRUE;
        auto* search = reinterpret_cast<MainWindowSearch*>(param);
        search->found = true;
        search->visible = ::IsWindowVisible(window) != FALSE;
        return FALSE;
    });
}

int Hidden(DWORD timeoutMs) {
    if (!EnterServiceDesktop()) return Fail("desktop", "OpenWindowStationW/OpenDesktopW");
    const plat::UniqueServiceHandle service = OpenService1C(SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service) return FailOpen("open");
    const ULONGLONG started = NowMs();
    if (!::StartServiceW(service.get(), 0, nullptr)) return Fail("start", "StartServiceW");
    // A window first seen already hidden counts too: the client may show it
    // and the service hide it between two polls.
    ULONGLONG shownMs = 0, hiddenMs = 0;
    while (NowMs() - started <= timeoutMs) {
        MainWindowSearch search;
        ::EnumWindows(FindClientWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found && search.visible && !shownMs) shownMs = NowMs() - started;
        if (search.found && !search.visible) {
            hiddenMs = NowMs() - started;
            break;
        }
        ::Sleep(kPollMs);
    }
    if (!hiddenMs) {
        const DWORD state = StateNow();
        std::printf("error=not-hidden shown_ms=%llu state=%lu state_name=%s\n", shownMs, state,
                    StateName(state));
        return 1;
    }
    std::printf("hidden_ms=%llu shown_ms=%llu\n", hiddenMs, shownMs);
    return 0;
}

// The main windows of the clients of one service process: unowned windows of
// the main class whose process the service started. (Several services may
// run clients of the same executable side by side.)
struct ClientWindows {
    DWORD servicePid = 0;
    bool found = false;
    bool visible = false;
};

DWORD ParentOf(DWORD pid) {
    const plat::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry))
        if (entry.th32ProcessID == pid) return entry.th32ParentProcessID;
    return 0;
}

BOOL CALLBACK FindServiceClientWindow(HWND window, LPARAM param) noexcept {
    return plat::GuardCallback<BOOL>(FALSE, [&]() -> BOOL {
        wchar_t cls[256] = {};
        ::GetClassNameW(window, cls, 256);
        if (std::wcscmp(cls, L"V8TopLevelFrame") != 0 || ::GetWindow(window, GW_OWNER)) return TRUE;
        auto* search = reinterpret_cast<ClientWindows*>(param);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        if (ParentOf(pid) != search->servicePid) return TRUE;
        search->found = true;
        search->visible = ::IsWindowVisible(window) != FALSE;
        return FALSE;
    });
}

// Start to RUNNING, then to the client's main window (hidden, or at all).
int Up(DWORD timeoutMs, bool hidden) {
    if (!EnterServiceDesktop()) return Fail("desktop", "OpenWindowStationW/OpenDesktopW");
    const plat::UniqueServiceHandle service = OpenService1C(SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service) return FailOpen("open");
    const ULONGLONG started = NowMs();
    SERVICE_STATUS_PROCESS status{};
    if (StartAndWait(service.get(), timeoutMs, started, status)) return 1;
    const ULONGLONG runningMs = NowMs() - started;
    while (NowMs() - started <= timeoutMs) {
        ClientWindows search;
        search.servicePid = status.dwProcessId;
        ::EnumWindows(FindServiceClientWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found && (!hidden || !search.visible)) {
            std::printf("running_ms=%llu window_ms=%llu pid=%lu\n", runningMs, NowMs() - started,
                        status.dwProcessId);
            return 0;
        }
        ::Sleep(kPollMs);
    }
    const DWORD state = StateNow();
    std::printf("error=no-window running_ms=%llu state=%lu state_name=%s\n", runningMs, state,
                StateName(state));
    return 1;
}

int Hold(const wchar_t* path, DWORD ms) {
    const plat::UniqueFile file(::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Fail("hold", "CreateFileW");
    std::printf("held=1\n");
    std::fflush(stdout);
    ::Sleep(ms);
    return 0;
}

int Run(const std::wstring& commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const plat::UniqueFile nul(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             &inherit, OPEN_EXISTING, 0, nullptr));
    if (!nul) return Fail("run", "CreateFileW");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nul.get();
    startup.hStdError = nul.get();
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    PROCESS_INFORMATION process{};
    const ULONGLONG started = NowMs();
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process))
        return Fail("run", "CreateProcessW");
    const plat::UniqueHandle thread(process.hThread), child(process.hProcess);
    ::WaitForSingleObject(child.get(), INFINITE);
    const ULONGLONG ms = NowMs() - started;
    DWORD code = 0;
    ::GetExitCodeProcess(child.get(), &code);
    std::printf("ms=%llu exit_code=%lu\n", ms, code);
    return 0;
}

// A shown top-level window of the process with this caption.
HWND ShownWindow(DWORD pid, const std::wstring& caption) {
    struct Search {
        DWORD pid;
        const std::wstring* caption;
        HWND found;
    } search{pid, &caption, nullptr};
    ::EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            wchar_t text[128] = {};
            ::GetWindowTextW(hwnd, text, 128);
            if (owner != s->pid || !::IsWindowVisible(hwnd) || *s->caption != text) return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitShown(DWORD pid, const std::wstring& caption, DWORD timeoutMs) {
    for (const ULONGLONG end = NowMs() + timeoutMs; NowMs() < end; ::Sleep(20))
        if (const HWND w = ShownWindow(pid, caption)) return w;
    return nullptr;
}

// The child after the one whose text, without "&", begins with `text`: a
// caption's box, or the caption itself when it is a button.
HWND ChildByText(HWND parent, const std::wstring& text, bool next) {
    for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        wchar_t buffer[256] = {};
        ::GetWindowTextW(c, buffer, 256);
        std::wstring plain;
        for (const wchar_t* p = buffer; *p; ++p)
            if (*p != L'&') plain += *p;
        if (plain.rfind(text, 0) == 0) return next ? ::GetWindow(c, GW_HWNDNEXT) : c;
    }
    return nullptr;
}

int SavePing(const std::wstring& configurator, const std::wstring& dependency) {
    std::wstring command = L"\"" + configurator + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(configurator.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &si, &pi))
        return Fail("save-ping", "CreateProcessW");
    const plat::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    const auto end = [&](int rc) {
        if (const HWND w = ShownWindow(pi.dwProcessId, L"Настройка сервиса"))
            ::PostMessageW(w, WM_CLOSE, 0, 0);
        if (::WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0)
            ::TerminateProcess(process.get(), 1);
        return rc;
    };
    const HWND form = WaitShown(pi.dwProcessId, L"Настройка сервиса", 30000);
    if (!form) return end(Fail("save-ping-no-window", "EnumWindows"));
    ::PostMessageW(form, WM_SYSCOMMAND, 0x0120, 0);  // "Дополнительно..."
    const HWND dialog = WaitShown(pi.dwProcessId, L"Дополнительные настройки", 30000);
    if (!dialog) return end(Fail("save-ping-no-dialog", "EnumWindows"));
    const HWND timeout = ChildByText(dialog, L"StopTimeout", true);
    const HWND depends = ChildByText(dialog, L"DependOnService", true);
    const HWND save = ChildByText(dialog, L"Сохранить", false);
    if (!timeout || !depends || !save) return end(Fail("save-ping-no-fields", "GetWindow"));
    wchar_t old[32] = {};
    ::SendMessageW(timeout, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(old));
    const std::wstring changed = std::wcstoul(old, nullptr, 10) == 61 ? L"62" : L"61";
    ::SendMessageW(timeout, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(changed.c_str()));
    ::SendMessageW(depends, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(dependency.c_str()));
    ::PostMessageW(save, BM_CLICK, 0, 0);
    ULONGLONG worst = 0;
    unsigned pings = 0, unanswered = 0;
    const ULONGLONG began = NowMs();
    while (::IsWindow(dialog) && NowMs() - began < 60000) {
        const ULONGLONG t = NowMs();
        DWORD_PTR result = 0;
        if (!::SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result)) ++unanswered;
        const ULONGLONG took = NowMs() - t;
        if (took > worst) worst = took;
        ++pings;
        ::Sleep(5);
    }
    if (::IsWindow(dialog)) return end(Fail("save-ping-dialog-stayed", "IsWindow"));
    std::printf("worst_ms=%llu pings=%u unanswered=%u save_ms=%llu\n", worst, pings, unanswered,
                NowMs() - began);
    return end(0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 2 && std::wstring(argv[1]) == L"--service") {
        g_serviceName = argv[2];
        argc -= 2;
        argv += 2;
    }
    const std::wstring command = argc > 1 ? argv[1] : L"";
    int rc = 2;
    if (command == L"start")
        rc = Start(ArgMs(argc, argv, 2, 60000));
    else if (command == L"stop")
        rc = Stop(ArgMs(argc, argv, 2, 600000));
    else if (command == L"state")
        rc = State();
    else if (command == L"stat")
        rc = Stat();
    else if (command == L"procs" && argc > 2)
        rc = Procs(argv[2]);
    else if (command == L"kill" && argc > 2)
        rc = Kill(argv[2]);
    else if (command == L"hidden")
        rc = Hidden(ArgMs(argc, argv, 2, 60000));
    else if (command == L"up" && argc > 3)
        rc = Up(ArgMs(argc, argv, 2, 60000), std::wstring(argv[3]) == L"hidden");
    else if (command == L"hold" && argc > 3)
        rc = Hold(argv[2], ArgMs(argc, argv, 3, 1000));
    else if (command == L"run" && argc > 2) {
        std::wstring line;
        for (int i = 2; i < argc; ++i) line += (i > 2 ? L" " : L"") + std::wstring(argv[i]);
        rc = Run(line);
    } else if (command == L"save-ping" && argc > 3)
        rc = SavePing(argv[2], argv[3]);
    else
        std::fprintf(stderr,
                     "usage: svcprobe [--service NAME] "
                     "start|stop|state|stat|procs|kill|hidden|up|hold|run|save-ping ...\n");
    std::fflush(stdout);
    return rc;
}
