#pragma once
// The client controller: the only code that deals with the 1C:Enterprise
// client. It launches 1cv8.exe with the infobase of the settings file, finds
// and hides its main window, and at stop asks it to close (WM_CLOSE or the
// flag file "wm_close") and waits for it, at most the stop time limit. The
// client runs in a job object of ours that ends it when the service process
// goes, so no client outlives its service, not even after a crash.

#include <windows.h>

#include <functional>
#include <string>

#include "platform/UniqueHandle.h"
#include "shared/CommandLineValue.h"
#include "shared/LogonStore.h"
#include "shared/SettingsSchema.h"
#include "shared/ServiceSettings.h"

// How often a stop that waits logs what keeps the client from closing. The
// first report comes after one interval, so a stop that ends within a few
// seconds logs none.
constexpr DWORD kDiagnoseEveryMs = 15000;

// What the controller is told from the settings file (ExchangeSetup.h makes
// it from the options, read once).
struct ControllerSettings {
    ServiceSettings client;        // the infobase, the client's path, how it is asked to close
    std::wstring clientArguments;  // [Service] ClientArguments: may hold an unlock code, never logged
    // [Service] StopTimeout: how long a stop waits for the client before it is ended.
    ULONGLONG stopLimitMs = ULONGLONG{settings::StopTimeout.Default} * 1000;
    // [Service] RestartClient: the watch step also ends when the client's
    // process ends (the exchange thread launches it again).
    bool wakeOnClientEnd = false;
};

// The client the watch step waits on, as the controller knows it then.
struct WatchedClient {
    HANDLE process = nullptr;  // the controller's, open while it is watched; null: none
    DWORD pid = 0;
    HWND mainWindow = nullptr;  // null until found
    HANDLE job = nullptr;       // the job it runs in (with what it started); null: none
};

// Where the controller gets what lies outside it. The defaults are the real
// ones; tests replace them.
struct ControllerEnvironment {
    std::function<InfobaseLogon()> loadLogon;  // empty: the protected logon store
    DWORD diagnoseEveryMs = kDiagnoseEveryMs;
    // Signalled when a stop begins (the exchange thread's terminate event):
    // the watch step waits on it, and the wait for a client that is not ready
    // yet counts against the limit once it is set.
    HANDLE stopRequested = nullptr;
    // Called about twice a second while a stop waits for the client.
    std::function<void()> stopProgress;
    // Ends the client at the stop limit; empty: TerminateProcess. Tests make
    // it fail to show a client that cannot be ended.
    std::function<BOOL(HANDLE process, UINT exitCode)> endProcess;
    // Makes the job object the client is put in (null, with the last error
    // set, when it cannot); empty: a job that ends its processes when its
    // last handle closes.
    std::function<HANDLE()> makeJob;
    // How the watch step waits for any of its handles up to `ms` (true: one
    // was signalled, or the wait was cut short for the caller to look);
    // empty: WaitForMultipleObjects. The exchange thread watches the
    // client's health meanwhile.
    std::function<bool(const WatchedClient& client, const HANDLE* handles, DWORD count, DWORD ms)> wait;
    // Told the moment a launched client runs, before it is ready: what it
    // shows from then on is watched, and /status knows it runs.
    std::function<void(const WatchedClient& client)> launched;
};

class TMainTaskProcessor {
public:
    // No client yet: the fields hold the settings, the client's are empty.
    explicit TMainTaskProcessor(const ControllerSettings& settings, ControllerEnvironment env = {});
    ~TMainTaskProcessor();
    TMainTaskProcessor(const TMainTaskProcessor&) = delete;
    TMainTaskProcessor& operator=(const TMainTaskProcessor&) = delete;

    void Start1C();  // logs "Старт 1c...", builds the command line, launches
    // One watch step: while the main window is looked for, five searches
    // 100 ms apart; once it is found (or there is nothing to look for) it
    // waits, without any wake-up of its own, for the stop or the client's end.
    void Sleepy();
    // Closes a running client and waits for its end. Also closes a client
    // that is to be launched again; the controller is then ready for the
    // next Start1C.
    void Stop1C();
    // Before a relaunch: forgets the client that ended and ends what is left
    // of its session (the processes it started, with its job).
    void ForgetEndedClient();

    DWORD dw1CProccessID = 0;
    plat::UniqueHandle h1CProccess;
    HWND hMain1CWindow = nullptr;
    std::wstring BasePath;
    std::wstring BinPath;
    std::wstring SQLServ;
    std::wstring DBServ;
    bool SQL = false;
    bool WMClose = false;
    std::wstring ClientArguments;  // [Service] ClientArguments: may hold an unlock code, never logged

    ULONGLONG StopLimitMs() const noexcept { return stopLimitMs_; }
    // True once a stop gave up on a client that could not be ended.
    bool ClientLeftRunning() const noexcept { return leftRunning_; }
    // The job object the client runs in; empty when it could not be made.
    HANDLE Job() const noexcept { return job_.get(); }

private:
    void LaunchProcess(std::wstring& commandLine);
    bool IsAlive() const;

    void PutInJob(HANDLE process);
    bool Searching() const;
    // true: the stop began or the client ended; a failed wait throws.
    bool WaitForWake(DWORD ms) const;
    void WaitUntilReady();
    void SendClose();
    void CreateFlagFile();
    bool CreateFlagFileOrSayWhy();  // false: it could not be made, the log says why
    bool WaitForEnd();              // false: the client could not be ended
    void Diagnose(ULONGLONG elapsedMs);
    bool EndByForce();

    void NoteStopStart();
    bool StopRequested() const;
    ULONGLONG StopElapsedMs() const;
    void ReportProgress() const;

    ControllerEnvironment env_;
    ULONGLONG stopLimitMs_ = 0;
    bool wakeOnClientEnd_ = false;
    ULONGLONG stopStartedAt_ = 0;  // tick count when the stop began, 0 before
    bool leftRunning_ = false;
    bool closePending_ = false;  // WM_CLOSE waits for the main window to appear
    // Kill on close, one per launch: when the last handle goes (a relaunch,
    // this controller, or the whole service process, however it ends) the
    // client and every process it started go with it.
    plat::UniqueHandle job_;
    bool jobFailed_ = false;  // said once in the log, not at every relaunch
};

// EnumWindows callback; the extra value is the controller. Takes the first
// unowned window of class "V8TopLevelFrame" (case-sensitive) of the client's
// process, hides it and ends the enumeration.
BOOL CALLBACK FindMainWindowProc(HWND window, LPARAM controller) noexcept;

// The client's command line, piece by piece, values inserted as they are,
// except that trailing backslashes of the infobase folder are doubled (they
// would escape its closing quote). It holds the password: never log it, wipe
// it after use.
// The client's own arguments (ClientArguments), when there are any, follow
// after one blank as written.
std::wstring Build1CCommandLine(const ServiceSettings& settings, const InfobaseLogon& logon,
                                const std::wstring& clientArguments = {});
