#pragma once
// The client controller: the only code that deals with the 1C:Enterprise
// client. It launches 1cv8.exe with the infobase of the settings file, finds
// and hides its main window, and at stop asks it to close (WM_CLOSE or the
// flag file "wm_close") and waits for it, at most the stop time limit.

#include <windows.h>

#include <functional>
#include <string>

#include "platform/UniqueHandle.h"
#include "shared/LogonStore.h"
#include "shared/ServiceSettings.h"

// How often a stop that waits logs what keeps the client from closing. The
// first report comes after one interval, so a stop that ends within a few
// seconds logs none.
constexpr DWORD kDiagnoseEveryMs = 15000;

// Where the controller gets what lies outside it. The defaults are the real
// ones; tests replace them.
struct ControllerEnvironment {
    std::wstring settingsPath;                 // empty: Service.ini beside the executable
    std::function<InfobaseLogon()> loadLogon;  // empty: the protected logon store
    DWORD stopLimitMs = 0;                     // 0: [Service] StopTimeout of the settings file
    DWORD diagnoseEveryMs = kDiagnoseEveryMs;
    // Signalled when a stop begins (the exchange thread's terminate event):
    // lets the wait for a client that is not ready yet count against the limit.
    HANDLE stopRequested = nullptr;
    // Called about twice a second while a stop waits for the client.
    std::function<void()> stopProgress;
};

class TMainTaskProcessor {
public:
    // Create: every field empty, then the settings are read.
    explicit TMainTaskProcessor(ControllerEnvironment env = {});
    ~TMainTaskProcessor();
    TMainTaskProcessor(const TMainTaskProcessor&) = delete;
    TMainTaskProcessor& operator=(const TMainTaskProcessor&) = delete;

    void Start1C();  // logs "Старт 1c...", builds the command line, launches
    void Sleepy();   // one watch step of about 500 ms
    void Stop1C();   // closes a running client and waits for its end

    DWORD dw1CProccessID = 0;
    plat::UniqueHandle h1CProccess;
    HWND hMain1CWindow = nullptr;
    std::wstring BasePath;
    std::wstring BinPath;
    std::wstring SQLServ;
    std::wstring DBServ;
    bool SQL = false;
    bool WMClose = false;

    ULONGLONG StopLimitMs() const noexcept { return stopLimitMs_; }

private:
    void LaunchProcess(std::wstring& commandLine);
    bool IsAlive() const;
    void LoadSettings();

    void WaitUntilReady();
    void SendClose();
    void CreateFlagFile();
    bool WaitForEnd();  // false: the client could not be ended
    void Diagnose(ULONGLONG elapsedMs);
    bool EndByForce();

    void NoteStopStart();
    bool StopRequested() const;
    ULONGLONG StopElapsedMs() const;
    void ReportProgress() const;

    ControllerEnvironment env_;
    ULONGLONG stopLimitMs_ = 0;
    ULONGLONG stopStartedAt_ = 0;  // tick count when the stop began, 0 before
};

// EnumWindows callback; the extra value is the controller. Takes the first
// unowned window of class "V8TopLevelFrame" (case-sensitive) of the client's
// process, hides it and ends the enumeration.
BOOL CALLBACK FindMainWindowProc(HWND window, LPARAM controller);

// The client's command line, piece by piece, values inserted as they are,
// except that trailing backslashes of the infobase folder are doubled (they
// would escape its closing quote). It holds the password: never log it, wipe
// it after use.
std::wstring Build1CCommandLine(const ServiceSettings& settings, const InfobaseLogon& logon);

// A value the command line cannot carry (a double quote or a control
// character would end its quoted argument and add switches of its own; a
// trailing backslash in the user, the password or the cluster's infobase name
// would escape the closing quote): the Russian name of the first such value,
// or empty when all are fine. `reason`, when given, gets why, for the log.
std::wstring RefusedCommandLineValue(const ServiceSettings& settings, const InfobaseLogon& logon,
                                     std::wstring* reason = nullptr);
