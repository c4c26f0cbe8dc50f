#include "service/MainClass.h"

#include <cstdint>
#include <vector>

#include "platform/Error.h"
#include "platform/PlainFile.h"
#include "service/ClientWindows.h"
#include "service/LogUnit.h"
#include "shared/CommandLineValue.h"
#include "shared/ServiceIdentity.h"

namespace {

constexpr wchar_t kMainWindowClass[] = L"V8TopLevelFrame";
constexpr DWORD kPassMs = 100;
constexpr int kPassesPerStep = 5;
constexpr DWORD kSliceMs = 500;
// How long the close message may keep us before the wait for the process
// takes over (the message stays queued and is handled all the same).
constexpr DWORD kCloseSendMs = 2000;
// A process ended by force goes at once; this only bounds the wait for it.
constexpr DWORD kKillWaitMs = 10000;

// Null, with the last error of the failed call, when it cannot be made.
HANDLE MakeKillOnCloseJob() {
    plat::UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job ||
        !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return nullptr;  // closing keeps the last error
    return job.release();
}

std::wstring LaunchFailedLine(DWORD code) {
    return L"Не удалось запустить 1с: " + plat::SystemErrorText(code) + L" (код " +
           std::to_wstring(code) + L")";
}

struct VisibleWindows {
    DWORD processId;
    HWND except;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectVisibleWindows(HWND window, LPARAM param) noexcept {
    return plat::GuardCallback<BOOL>(FALSE, [&] {
        auto* search = reinterpret_cast<VisibleWindows*>(param);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        if (pid == search->processId && window != search->except && ::IsWindowVisible(window))
            search->found.push_back(window);
        return TRUE;
    });
}

}  // namespace

std::wstring Build1CCommandLine(const ServiceSettings& s, const InfobaseLogon& logon,
                                const std::wstring& clientArguments) {
    // The client path is the program name: its quoted form ends at the next
    // quote whatever comes before it, so it goes in as it is. A folder is an
    // argument: "C:\" would escape its closing quote, so its trailing
    // backslashes are doubled (nothing else changes).
    std::wstring line = L"\"" + s.BinPath;
    if (s.SQL)
        line += L"\" ENTERPRISE /S \"" + s.SQLServ + L"\\" + s.DBServ;
    else
        line += L"\" ENTERPRISE /F \"" + WithTrailingBackslashesDoubled(s.BasePath);
    line += L"\" /N\"" + logon.User + L"\" /P\"" + logon.Password +
            L"\" /WA- /AU- /DisableStartupMessages";
    if (!clientArguments.empty()) line += L" " + clientArguments;
    return line;
}

TMainTaskProcessor::TMainTaskProcessor(const ControllerSettings& settings, ControllerEnvironment env)
    : BasePath(settings.client.BasePath),
      BinPath(settings.client.BinPath),
      SQLServ(settings.client.SQLServ),
      DBServ(settings.client.DBServ),
      SQL(settings.client.SQL),
      WMClose(settings.client.WMClose),
      ClientArguments(settings.clientArguments),
      env_(std::move(env)),
      stopLimitMs_(settings.stopLimitMs),
      wakeOnClientEnd_(settings.wakeOnClientEnd) {}

TMainTaskProcessor::~TMainTaskProcessor() = default;

void TMainTaskProcessor::Start1C() {
    WriteLog(L"Старт 1c...");
    ServiceSettings s;
    s.BasePath = BasePath;
    s.BinPath = BinPath;
    s.SQL = SQL;
    s.SQLServ = SQLServ;
    s.DBServ = DBServ;
    s.WMClose = WMClose;
    InfobaseLogon logon = env_.loadLogon ? env_.loadLogon() : LoadLogon();

    std::wstring reason;
    const std::wstring refused = RefusedCommandLineValue(s, logon, &reason);
    if (!refused.empty()) {
        WipeSecret(logon.Password);
        WriteLog(L"Запуск 1с отменён: " + refused + L" " + reason);
        return;
    }
    if (const std::wstring why = AppendedArgumentsRefusal(ClientArguments); !why.empty()) {
        WipeSecret(logon.Password);
        WriteLog(L"Запуск 1с отменён: параметр ClientArguments в " + ThisInstance().SettingsFileName() +
                 L" " + why);
        return;
    }
    std::wstring commandLine = Build1CCommandLine(s, logon, ClientArguments);
    WipeSecret(logon.Password);
    try {
        LaunchProcess(commandLine);
    } catch (...) {
        WipeSecret(commandLine);
        throw;
    }
    WipeSecret(commandLine);
}

void TMainTaskProcessor::LaunchProcess(std::wstring& commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Suspended until it is in our job: not one instruction of the client,
    // and no process it starts, runs outside it.
    // CreateProcessW may write into the command line: it must be our own buffer.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr,
                          nullptr, &startup, &info)) {
        WriteLog(LaunchFailedLine(::GetLastError()));
        return;
    }
    plat::UniqueHandle process(info.hProcess);
    const plat::UniqueHandle thread(info.hThread);
    // No way out of here leaves the client suspended: until it runs, any
    // error ends it.
    struct EndUnlessResumed {
        HANDLE process;
        bool resumed = false;
        ~EndUnlessResumed() {
            if (!resumed) ::TerminateProcess(process, 1);
        }
    } suspended{process.get()};
    PutInJob(process.get());
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD code = ::GetLastError();
        WriteLog(LaunchFailedLine(code));
        return;
    }
    suspended.resumed = true;
    dw1CProccessID = info.dwProcessId;
    h1CProccess = std::move(process);
    if (env_.launched) env_.launched({h1CProccess.get(), dw1CProccessID, nullptr, job_.get()});
    WaitUntilReady();
}

void TMainTaskProcessor::PutInJob(HANDLE process) {
    // Without the job the client still runs; it only loses the tie to the
    // service's life. So this never fails the launch: it says so, once.
    // A job of its own for each launch: a relaunched client never shares
    // one with what an ended client left behind.
    DWORD code = NO_ERROR;
    job_.reset(env_.makeJob ? env_.makeJob() : MakeKillOnCloseJob());
    if (!job_) code = ::GetLastError();
    if (job_ && !::AssignProcessToJobObject(job_.get(), process)) {
        code = ::GetLastError();
        job_.reset();  // a job that cannot take the client is of no use
    }
    if (job_ || jobFailed_) return;
    jobFailed_ = true;
    WriteLog(L"Не удалось поместить 1с в объект задания службы: " + plat::SystemErrorText(code) +
             L" (код " + std::to_wstring(code) +
             L"). 1с запускается без него: при аварийном завершении службы 1с останется работать");
}

void TMainTaskProcessor::WaitUntilReady() {
    // Without a stop this waits as long as the client needs. Once a stop has
    // begun, the time counts against the stop limit: a client that never
    // becomes ready must not hold the service in "stopping" forever.
    for (;;) {
        if (::WaitForInputIdle(h1CProccess.get(), kSliceMs) != WAIT_TIMEOUT) return;
        if (!StopRequested()) continue;
        NoteStopStart();
        ReportProgress();
        if (StopElapsedMs() >= stopLimitMs_) return;
    }
}

bool TMainTaskProcessor::IsAlive() const {
    // No pause: a running client answers at once, and the stop path has no
    // time to give away.
    return ::WaitForSingleObject(h1CProccess.get(), 0) == WAIT_TIMEOUT;
}

void TMainTaskProcessor::Sleepy() {
    for (int pass = 0; pass < kPassesPerStep; ++pass) {
        if (!Searching()) {
            WaitForWake(INFINITE);
            return;
        }
        ::EnumWindows(FindMainWindowProc, reinterpret_cast<LPARAM>(this));
        if (!hMain1CWindow && WaitForWake(kPassMs)) return;
    }
}

bool TMainTaskProcessor::Searching() const {
    // A client that is gone (or was never launched) has no window to find.
    return !hMain1CWindow && h1CProccess && ::WaitForSingleObject(h1CProccess.get(), 0) == WAIT_TIMEOUT;
}

bool TMainTaskProcessor::WaitForWake(DWORD ms) const {
    HANDLE handles[2];
    DWORD count = 0;
    if (env_.stopRequested) handles[count++] = env_.stopRequested;
    if (wakeOnClientEnd_ && h1CProccess) handles[count++] = h1CProccess.get();
    if (!count) {
        // Driven by hand, with nothing to wait for: a plain pause.
        ::Sleep(ms == INFINITE ? kPassMs * kPassesPerStep : ms);
        return false;
    }
    if (env_.wait)
        return env_.wait({h1CProccess.get(), dw1CProccessID, hMain1CWindow, job_.get()}, handles, count,
                         ms);
    const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, ms);
    // A failed wait returns at once, and would every time: the watch would spin.
    plat::Win32CheckIf(result == WAIT_FAILED, L"WaitForMultipleObjects");
    return result != WAIT_TIMEOUT;
}

BOOL CALLBACK FindMainWindowProc(HWND window, LPARAM param) noexcept {
    return plat::GuardCallback<BOOL>(FALSE, [&] {
        auto* controller = reinterpret_cast<TMainTaskProcessor*>(param);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        const std::wstring className = ClassOf(window);
        if (pid != controller->dw1CProccessID) return TRUE;
        if (::GetWindow(window, GW_OWNER)) return TRUE;
        if (className != kMainWindowClass) return TRUE;
        controller->hMain1CWindow = window;
        // Posted, not sent: ShowWindow on another thread's window waits for
        // that thread, and a client that stopped answering between its
        // window's creation and our look would hold the watch, and a stop,
        // for good.
        ::ShowWindowAsync(window, SW_HIDE);
        return FALSE;
    });
}

void TMainTaskProcessor::Stop1C() {
    if (!IsAlive()) return;
    NoteStopStart();
    WriteLog(std::to_wstring(reinterpret_cast<std::uintptr_t>(h1CProccess.get())));
    // A flag that cannot be made must not leave the client running: it is
    // then asked by WM_CLOSE, and the stop limit still applies.
    if (WMClose || !CreateFlagFileOrSayWhy()) SendClose();
    WriteLog(L"Остановка 1c...");
    const bool ended = WaitForEnd();
    dw1CProccessID = 0;
    h1CProccess.reset();
    // The next stop, of a client launched again, counts from its own start.
    stopStartedAt_ = 0;
    closePending_ = false;
    leftRunning_ = !ended;
    if (ended) WriteLog(L"1c остановлено...");
}

void TMainTaskProcessor::ForgetEndedClient() {
    h1CProccess.reset();
    dw1CProccessID = 0;
    hMain1CWindow = nullptr;
    closePending_ = false;
    job_.reset();  // kill on close: the ended client's processes go with it
}

void TMainTaskProcessor::SendClose() {
    // A handle kept from the search may have gone and been reused since:
    // only a window that is still the client's gets the request, else the
    // main window is looked up again.
    DWORD owner = 0;
    if (hMain1CWindow) ::GetWindowThreadProcessId(hMain1CWindow, &owner);
    if (owner != dw1CProccessID) hMain1CWindow = nullptr;
    // A stop that came while the client was starting finds no window yet:
    // look now, the client is ready by this time.
    if (!hMain1CWindow) ::EnumWindows(FindMainWindowProc, reinterpret_cast<LPARAM>(this));
    if (!hMain1CWindow) {
        // Ready for input is not always shown yet (a splash window first):
        // the wait for the end goes on looking, within the stop limit.
        closePending_ = true;
        WriteLog(L"Главное окно 1с пока не найдено: WM_CLOSE будет отправлено, когда оно появится");
        return;
    }
    // Like SendMessageW, but a client that does not answer cannot keep the
    // stop here past its limit.
    const ULONGLONG elapsed = StopElapsedMs();
    const ULONGLONG left = elapsed < stopLimitMs_ ? stopLimitMs_ - elapsed : 0;
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(hMain1CWindow, WM_CLOSE, 0, 0, SMTO_NORMAL,
                          static_cast<UINT>(left < kCloseSendMs ? left : kCloseSendMs), &result);
}

bool TMainTaskProcessor::CreateFlagFileOrSayWhy() {
    try {
        CreateFlagFile();
        return true;
    } catch (const plat::Error& e) {
        std::wstring why = e.Message();
        for (wchar_t& c : why)
            if (c < 0x20) c = L' ';  // one log line
        WriteLog(L"Флаг-файл не создан: " + why + L" 1с закрывается сообщением WM_CLOSE");
        return false;
    }
}

void TMainTaskProcessor::CreateFlagFile() {
    const std::wstring path = BasePath + L"\\wm_close";
    // The folder is shared with the 1C side, and we run as LocalSystem: a
    // link planted under the flag's name must not make us cut or create the
    // file it leads to. So the file is opened (or created) and checked by its
    // handle, and only then cut to zero length.
    plat::OpenFailure failure = plat::OpenFailure::None;
    plat::UniqueFile file = plat::OpenOwnFile(
        path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, failure);
    if (failure == plat::OpenFailure::Link) {
        WriteLog(L"Флаг-файл " + path + L" не создан: это ссылка на другой файл");
        throw plat::Error::CannotCreateFile(path, plat::kRefusedLink);
    }
    if (!file) throw plat::Error::CannotCreateFile(path, ::GetLastError());
    plat::Win32Check(::SetEndOfFile(file.get()), L"SetEndOfFile");
}

bool TMainTaskProcessor::WaitForEnd() {
    ULONGLONG nextDiagnosis = env_.diagnoseEveryMs;
    ULONGLONG nextProgress = 0;
    // While a close request waits for the main window, the window is looked
    // for at the search's own cadence.
    while (::WaitForSingleObject(h1CProccess.get(), closePending_ ? kPassMs : kSliceMs) ==
           WAIT_TIMEOUT) {
        const ULONGLONG elapsed = StopElapsedMs();
        // About twice a second, also while the slices are short.
        if (!closePending_ || elapsed >= nextProgress) {
            ReportProgress();
            nextProgress = elapsed + kSliceMs;
        }
        if (elapsed >= stopLimitMs_) return EndByForce();
        if (closePending_) {
            ::EnumWindows(FindMainWindowProc, reinterpret_cast<LPARAM>(this));
            if (hMain1CWindow) {
                closePending_ = false;
                SendClose();
            }
        }
        if (env_.diagnoseEveryMs && elapsed >= nextDiagnosis) {
            Diagnose(elapsed);
            while (nextDiagnosis <= elapsed) nextDiagnosis += env_.diagnoseEveryMs;
        }
    }
    return true;
}

void TMainTaskProcessor::Diagnose(ULONGLONG elapsedMs) {
    VisibleWindows search{dw1CProccessID, hMain1CWindow, {}};
    ::EnumWindows(CollectVisibleWindows, reinterpret_cast<LPARAM>(&search));
    const std::wstring prefix = L"1с не закрылось за " + std::to_wstring(elapsedMs / 1000) + L" с";
    if (search.found.empty()) {
        WriteLog(prefix + L", видимых окон у 1с нет");
        return;
    }
    for (HWND window : search.found)
        WriteLog(prefix + L", открыто окно: класс \"" + OneLine(ClassOf(window)) + L"\", заголовок \"" +
                 OneLine(CaptionOf(window)) + L"\"");
}

bool TMainTaskProcessor::EndByForce() {
    WriteLog(L"1с не закрылось за " + std::to_wstring(stopLimitMs_ / 1000) +
             L" с (StopTimeout в разделе [Service] файла " + ThisInstance().SettingsFileName() +
             L"): процесс 1с завершается принудительно");
    // If it cannot be ended, the stop goes on without it: "1c остановлено..."
    // would then be untrue and is left out.
    const BOOL ended = env_.endProcess ? env_.endProcess(h1CProccess.get(), 1)
                                       : ::TerminateProcess(h1CProccess.get(), 1);
    if (!ended) {
        WriteLog(L"Не удалось завершить процесс 1с: " + plat::SystemErrorText(::GetLastError()));
        return false;
    }
    if (::WaitForSingleObject(h1CProccess.get(), kKillWaitMs) == WAIT_TIMEOUT) {
        WriteLog(L"Процесс 1с не завершился после принудительного завершения");
        return false;
    }
    return true;
}

void TMainTaskProcessor::NoteStopStart() {
    if (!stopStartedAt_) stopStartedAt_ = ::GetTickCount64();
}

bool TMainTaskProcessor::StopRequested() const {
    return env_.stopRequested && ::WaitForSingleObject(env_.stopRequested, 0) == WAIT_OBJECT_0;
}

ULONGLONG TMainTaskProcessor::StopElapsedMs() const {
    return stopStartedAt_ ? ::GetTickCount64() - stopStartedAt_ : 0;
}

void TMainTaskProcessor::ReportProgress() const {
    if (env_.stopProgress) env_.stopProgress();
}
