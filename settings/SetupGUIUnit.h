#pragma once
// The settings window: the client executable and the infobase, the close
// mode, saving, installing, starting and stopping the service, its state
// twice a second, and the log folder.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/Window.h"
#include "settings/InstallRun.h"
#include "settings/ServiceCallThread.h"
#include "shared/FolderInstances.h"
#include "shared/LogonStore.h"
#include "shared/SettingRefusal.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceSettings.h"

// Everything the window reaches outside itself; tests replace parts of it.
struct TForm1Environment {
    // The instance the window shows, saves and controls; its caption names it.
    ServiceIdentity Instance;
    std::wstring SettingsPath;   // Service.ini
    std::wstring ProgramFolder;  // the settings program's folder, with its final backslash
    // The service manager's blocking calls; the window makes them on a
    // thread of its own.
    std::shared_ptr<ServiceManagerApi> Manager;
    // Starts a command: the started process (empty when it could not start)
    // and the pipe its standard error goes to (may be empty).
    std::function<RunningCommand(const std::wstring&)> RunCommand;
    std::function<bool(plat::OpenFileDialog&, HWND owner)> ExecuteDialog;
    std::function<void(HWND owner, const std::wstring& folder)> OpenFolder;
    // The infobase logon of an instance; without them the system menu has no logon item.
    std::function<InfobaseLogon(const ServiceIdentity&)> LoadLogon;
    std::function<void(const InfobaseLogon&, const ServiceIdentity&)> SaveLogon;
    // The program folder's instances with their states (blocking: called off
    // the window's thread); without it the system menu has no instance item.
    std::function<std::vector<FolderInstance>()> ListInstances;
    // "Учётная запись службы..." for an instance (settings/AccountDialog.h);
    // without it the system menu has no such item.
    std::function<void(HWND owner, const ServiceIdentity&)> ChooseAccount;
    int Dpi = 0;  // the layout's DPI; 0: the screen's
    // DependOnService's check in "Дополнительно...".
    MissingServiceLookup MissingService = SystemMissingServiceLookup();

    // The real ones: the process's instance (its file beside the program, its
    // service on this machine, its logon).
    static TForm1Environment System();
};

class TForm1 : public plat::Form {
public:
    enum ControlId : int {
        kSpeedButton1 = 101,
        kStartButton,
        kStopButton,
        kLabel2,
        kLabel4,
        kButton6,
        kGroupBox1,
        kRadioButton1,
        kRadioButton2,
        kLabel1,
        kLabel3,
        kLabeledEdit1,
        kLabeledEdit2,
        kButton5,
        kwmclosecb,
        kButton4,
        kButton1,
        kPanel1,
        kButton2,
    };
    static constexpr UINT_PTR kTimer1 = 1;
    static constexpr UINT kTimer1IntervalMs = 500;
    static constexpr UINT kLogonMenuItem = 0x0110;
    static constexpr UINT kAdvancedMenuItem = 0x0120;
    static constexpr UINT kInstanceMenuItem = 0x0130;
    static constexpr UINT kAccountMenuItem = 0x0140;
    // Posted to the window with the state read off its thread (wParam) and
    // the number of the ask it answers (lParam).
    static constexpr UINT kServiceStateRead = WM_APP + 1;

    explicit TForm1(TForm1Environment env);
    // Creates the window hidden: controls, FormCreate, Timer1 running.
    void Create();

    const ServiceSettings& Settings() const noexcept { return settings_; }
    const ServiceIdentity& Instance() const noexcept { return env_.Instance; }
    // The state last read, shown until the next read arrives.
    DWORD ServiceState() const noexcept { return serviceState_; }
    // A state read asked for and not yet arrived; reads arrived so far.
    bool ReadingServiceState() const noexcept { return stateAsked_; }
    unsigned ServiceStateReads() const noexcept { return stateReads_; }
    // An install, start or stop still running: none other starts meanwhile.
    bool Busy();

    // "" for codes outside 0..7.
    static std::wstring StateText(DWORD state);
    // The system's Windows folder + "Temp\!1C Log Files\" (a named instance's folder below it).
    static std::wstring LogFolder(const ServiceIdentity& instance = {});
    static std::wstring InstallCommand(const std::wstring& programFolder,
                                       const ServiceIdentity& instance = {});
    // The folder of a file without a trailing backslash; a drive root keeps it ("C:\").
    static std::wstring FileFolder(const std::wstring& fileName);

private:
    void OnCreate() override;
    void OnCommand(int id, int code) override;
    void OnTimer(UINT_PTR id) override;
    void OnSystemMenu(UINT id) override;
    void OnAppMessage(UINT msg, WPARAM wp, LPARAM lp) override;

    void FormCreate();
    void LoadSettings();
    void SaveSettings();
    // Raises while Service.ini exists but has not been read.
    void RefuseUnread() const;
    void Timer1Timer();
    void AskServiceState();
    void ServiceStateRead(DWORD state, unsigned ask);
    // The install process has ended: what it said, for the state read next.
    void InstallEnded();
    void ShowServiceState();
    DWORD ServiceWaitLimit() const;
    // Starts, or stops, the service inside a wait that answers messages.
    void RunServiceOperation(plat::Control& button, bool start);
    void Button1Click();
    void Button4Click();
    void Button6Click();
    void Button5Click();
    void RadioButton2Click();
    void wmclosecbClick();
    void LabeledEdit1Change();
    void LabeledEdit2Change();
    void SpeedButton1Click();
    void StartButtonClick();
    void StopButtonClick();
    void Button2Click();
    void LogonClick();
    void AdvancedClick();
    void InstanceClick();
    // The window shows, saves and controls that instance from now on.
    void SwitchInstance(const ServiceIdentity& identity);
    std::wstring Caption() const;

    // Sets a radio button as a user's click would, its handler running only
    // when it becomes checked.
    void SetRadio(plat::Control& button, plat::Control& sibling, bool checked);

    TForm1Environment env_;
    ServiceSettings settings_;
    DWORD serviceState_ = 0;
    bool stateAsked_ = false;
    unsigned stateReads_ = 0;
    // Service.ini exists but could not be read: it is not written over until read.
    bool unread_ = false;
    bool operating_ = false;  // a start or stop waits
    RunningCommand install_;  // "Service.exe /install" while it runs
    std::string installOutput_;
    unsigned stateAsks_ = 0;
    // Why the last install registered nothing, shown beside "Не установлен!"
    // until the service is there or the next install; pending until a state
    // read asked after the install's end has come.
    std::wstring installNote_, pendingNote_;
    unsigned noteAfterAsk_ = 0;
    unsigned staleAsks_ = 0;  // asks up to this one were for the instance shown before
    // Declared after env_, whose manager they use, and freed before the window.
    ServiceCallThread serviceCalls_;
    OffThreadServiceManager manager_;
    plat::OpenFileDialog OpenDialog1;

    plat::Control* SpeedButton1 = nullptr;
    plat::Control* StartButton = nullptr;
    plat::Control* StopButton = nullptr;
    plat::Control* Label1 = nullptr;
    plat::Control* Label3 = nullptr;
    plat::Control* Label4 = nullptr;
    plat::Control* RadioButton1 = nullptr;
    plat::Control* RadioButton2 = nullptr;
    plat::Control* wmclosecb = nullptr;
    plat::Control* LabeledEdit1 = nullptr;
    plat::Control* LabeledEdit2 = nullptr;
    plat::Control* Panel1 = nullptr;
};
