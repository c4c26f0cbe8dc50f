#include "settings/SetupGUIUnit.h"

#include <shellapi.h>
#include <shlobj.h>

#include <iterator>
#include <thread>

#include "platform/Error.h"
#include "platform/Grown.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "settings/AccountDialog.h"
#include "settings/AdvancedSettingsForm.h"
#include "settings/InstanceForm.h"
#include "shared/LogFolderRecord.h"
#include "shared/LogonDialog.h"
#include "settings/ServiceControl.h"
#include "shared/ServiceOptions.h"
#include "shared/SettingsFile.h"

namespace {

using plat::ControlKind;

constexpr COLORREF clSkyBlue = RGB(166, 202, 240);
constexpr wchar_t kStatePrefix[] = L"  Состояние сервиса: ";
constexpr wchar_t kBasePathCaption[] = L"Путь к базе 1С:";
constexpr wchar_t kSharedFolderCaption[] = L"Общая с 1С папка для записи файла:";
// What the two "..." buttons choose, for their tooltips and screen readers.
constexpr wchar_t kChooseClient[] = L"Выбрать 1cv8.exe";
constexpr wchar_t kChooseInfobase[] = L"Выбрать папку базы";

// ERROR_SUCCESS when the file can be read or is not there at all; else why
// it cannot be opened for reading (held by another program, access denied).
DWORD UnreadableFile(const std::wstring& path) {
    const plat::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : error;
}

// The start's or stop's wait as the window makes it: a query at least every
// refresh, not only after each wait hint (a service's hint can be long, and
// the other buttons stay greyed until the wait ends).
class RefreshingWait final : public ServiceWait {
public:
    explicit RefreshingWait(ServiceWait& inner) : inner_(inner) {}
    bool ProcessMessages() override { return inner_.ProcessMessages(); }
    bool Sleep(DWORD ms) override {
        return inner_.Sleep(ms < TForm1::kTimer1IntervalMs ? ms : TForm1::kTimer1IntervalMs);
    }
    bool WaitFor(HANDLE done) override { return inner_.WaitFor(done); }
    ULONGLONG NowMs() override { return inner_.NowMs(); }

private:
    ServiceWait& inner_;
};

// The small pictures of the three flat buttons.
void FillPolygon(HDC dc, const POINT* points, int count, COLORREF color) {
    const plat::UniqueGdiObject brush(::CreateSolidBrush(color));
    const plat::UniqueGdiObject pen(::CreatePen(PS_SOLID, 1, color));
    const HGDIOBJ oldBrush = ::SelectObject(dc, brush.get());
    const HGDIOBJ oldPen = ::SelectObject(dc, pen.get());
    ::Polygon(dc, points, count);
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
}

COLORREF Shade(COLORREF color, bool enabled) { return enabled ? color : RGB(128, 128, 128); }

void InstallPicture(HDC dc, const RECT& r, bool enabled) {  // an arrow into a tray
    const int w = r.right - r.left, x = r.left, y = r.top;
    const POINT arrow[] = {{x + w * 3 / 8, y},           {x + w * 5 / 8, y},
                           {x + w * 5 / 8, y + w / 2},   {x + w * 7 / 8, y + w / 2},
                           {x + w / 2, y + w * 13 / 16}, {x + w / 8, y + w / 2},
                           {x + w * 3 / 8, y + w / 2}};
    FillPolygon(dc, arrow, static_cast<int>(std::size(arrow)), Shade(RGB(0, 70, 160), enabled));
    const POINT tray[] = {
        {x, y + w * 7 / 8}, {x + w - 1, y + w * 7 / 8}, {x + w - 1, y + w - 1}, {x, y + w - 1}};
    FillPolygon(dc, tray, 4, Shade(RGB(60, 60, 60), enabled));
}

void StartPicture(HDC dc, const RECT& r, bool enabled) {  // a play triangle
    const int w = r.right - r.left;
    const POINT p[] = {
        {r.left + w / 4, r.top + 1}, {r.left + w - 2, r.top + w / 2}, {r.left + w / 4, r.top + w - 2}};
    FillPolygon(dc, p, 3, Shade(RGB(0, 140, 0), enabled));
}

void StopPicture(HDC dc, const RECT& r, bool enabled) {  // a stop square
    const int w = r.right - r.left;
    const POINT p[] = {{r.left + 2, r.top + 2},
                       {r.left + w - 3, r.top + 2},
                       {r.left + w - 3, r.top + w - 3},
                       {r.left + 2, r.top + w - 3}};
    FillPolygon(dc, p, 4, Shade(RGB(200, 0, 0), enabled));
}

// The window's controls, in tab order; positions inside their parent at 96
// DPI. A control in the group box has it as its container once it exists.
struct ControlRow {
    plat::ControlLayout layout;
    bool inGroupBox;
};

const ControlRow* ControlTable(size_t& count) {
    using F = TForm1;
    // clang-format off
    static const ControlRow rows[] = {
        {{ControlKind::SpeedButton, F::kSpeedButton1, 0, 0, 277, 25, L"Установить", L"Установить сервис", true, false, false, false, nullptr, L"", InstallPicture, L"", true}, false},
        {{ControlKind::SpeedButton, F::kStartButton, 0, -1, 138, 25, L"Старт", L"Запустить сервис", true, false, false, false, nullptr, L"", StartPicture, L"", true}, false},
        {{ControlKind::SpeedButton, F::kStopButton, 138, -1, 138, 25, L"Стоп", L"Остановить сервис", true, false, false, false, nullptr, L"", StopPicture, L"", true}, false},
        {{ControlKind::Label, F::kLabel2, 8, 36, 100, 13, L"Путь к 1cv8.exe:", L"", true, true, false, false, nullptr, L"", {}, L""}, false},
        {{ControlKind::PathLabel, F::kLabel4, 8, 52, 235, 13, L"", L"", false, true, false, false, nullptr, L"", {}, L""}, false},
        {{ControlKind::SmallButton, F::kButton6, 245, 52, 19, 15, L"...", kChooseClient, false, true, false, false, nullptr, L"", {}, kChooseClient}, false},
        {{ControlKind::GroupBox, F::kGroupBox1, 8, 73, 260, 202, L"Тип БД", L"", false, true, false, false, nullptr, L"", {}, L""}, false},
        {{ControlKind::RadioButton, F::kRadioButton1, 11, 14, 113, 17, L"Файловая", L"", false, true, true, true, nullptr, L"", {}, L""}, true},
        {{ControlKind::RadioButton, F::kRadioButton2, 11, 32, 113, 17, L"SQL Server", L"", false, true, false, false, nullptr, L"", {}, L""}, true},
        {{ControlKind::Label, F::kLabel1, 11, 55, 95, 13, kBasePathCaption, L"", true, true, false, false, nullptr, L"", {}, L""}, true},
        {{ControlKind::PathLabel, F::kLabel3, 11, 69, 224, 13, L"", L"", false, true, false, false, nullptr, L"", {}, L""}, true},
        {{ControlKind::Edit, F::kLabeledEdit1, 11, 125, 121, 21, L"", L"", false, false, false, false, nullptr, L"Кластер серверов 1С Предприятия:", {}, L""}, true},
        {{ControlKind::Edit, F::kLabeledEdit2, 11, 172, 121, 21, L"", L"", false, false, false, false, nullptr, L"Имя информационной базы в кластере:", {}, L""}, true},
        {{ControlKind::SmallButton, F::kButton5, 237, 69, 19, 15, L"...", kChooseInfobase, false, true, false, false, nullptr, L"", {}, kChooseInfobase}, true},
        {{ControlKind::CheckBox, F::kwmclosecb, 11, 88, 246, 17, L"Останавливать 1С посылкой wm_close", L"", false, true, false, false, nullptr, L"", {}, L""}, true},
        {{ControlKind::Button, F::kButton4, 89, 281, 75, 25, L"Отменить", L"", false, true, false, false, nullptr, L"", {}, L""}, false},
        {{ControlKind::Button, F::kButton1, 8, 281, 75, 25, L"Сохранить", L"", false, true, false, false, nullptr, L"", {}, L""}, false},
        {{ControlKind::Panel, F::kPanel1, 0, 312, 277, 23, L"  Состояние сервиса:", L"", true, true, false, false, nullptr, L"", {}, L""}, false},
        {{ControlKind::Button, F::kButton2, 195, 281, 73, 25, L"Log Folder...", L"", false, true, false, false, nullptr, L"", {}, L""}, false},
    };
    // clang-format on
    count = std::size(rows);
    return rows;
}

}  // namespace

TForm1Environment TForm1Environment::System() {
    TForm1Environment e;
    e.Instance = ThisInstance();
    e.SettingsPath = SettingsFilePath();
    e.ProgramFolder = plat::ExeFolder();
    // The system's manager lives as long as the program.
    e.Manager = std::shared_ptr<ServiceManagerApi>(&SystemServiceManager(), [](ServiceManagerApi*) {});
    e.RunCommand = [](const std::wstring& command) { return StartCapturedCommand(command); };
    e.ExecuteDialog = [](plat::OpenFileDialog& dialog, HWND owner) { return dialog.Execute(owner); };
    e.OpenFolder = [](HWND owner, const std::wstring& folder) {
        ::ShellExecuteW(owner, L"explore", folder.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL);
    };
    e.LoadLogon = [](const ServiceIdentity& instance) { return ::LoadLogon(instance.LogonKeyPath()); };
    e.SaveLogon = [](const InfobaseLogon& logon, const ServiceIdentity& instance) {
        // Readable by the instance's service's account too, when it is not LocalSystem.
        ::SaveLogon(logon, instance.LogonKeyPath(), kCryptLibrary,
                    InstalledAccountSid(instance.ServiceName()));
    };
    e.ListInstances = [folder = e.ProgramFolder] { return FolderInstances(folder + L"Service.exe"); };
    e.ChooseAccount = [](HWND owner, const ServiceIdentity& instance) {
        RunAccountDialog(owner, AccountDialogEnvironment::System(instance.ServiceName()));
    };
    return e;
}

TForm1::TForm1(TForm1Environment env)
    : env_(std::move(env)), manager_(env_.Manager, serviceCalls_, PumpingServiceWait()) {
    OpenDialog1.Filter = L"1Cv8.1CD|1Cv8.1CD|1cv8.exe|1cv8.exe";
    // The read-only box hidden, the path must exist, resizable; the file need not exist.
    OpenDialog1.Options = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING;
}

void TForm1::Create() {
    plat::FormLayout layout;
    layout.caption = Caption();
    layout.left = 511;
    layout.top = 117;
    layout.clientWidth = 277;
    layout.clientHeight = 335;
    layout.color = clSkyBlue;
    layout.fontFace = L"MS Sans Serif";
    layout.fontPoints = 8;
    layout.dpi = env_.Dpi;
    layout.firstFocus = kButton6;  // where the tab order begins
    Form::Create(layout);
}

std::wstring TForm1::Caption() const { return L"Настройка сервиса" + env_.Instance.CaptionSuffix(); }

std::wstring TForm1::StateText(DWORD state) {
    static const wchar_t* const texts[] = {
        L"Не установлен!", L"Остановлен", L"Запускается",        L"Останавливается",
        L"Запущен",        L"Стартует",   L"Приостанавливается", L"Приостановлен",
    };
    return state < std::size(texts) ? texts[state] : L"";
}

std::wstring TForm1::LogFolder(const ServiceIdentity& instance) { return ServiceLogFolder(instance); }

std::wstring TForm1::InstallCommand(const std::wstring& programFolder, const ServiceIdentity& instance) {
    std::wstring folder = programFolder;
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return L"\"" + folder + L"Service.exe\" /install /silent" + instance.CommandLineSwitch();
}

std::wstring TForm1::FileFolder(const std::wstring& fileName) {
    size_t end = fileName.find_last_of(L"\\:");
    if (end == std::wstring::npos) return {};
    // The backslash goes unless a drive or another separator stands before it.
    if (end > 0 && fileName[end] == L'\\' && fileName[end - 1] != L':' && fileName[end - 1] != L'\\')
        return fileName.substr(0, end);
    return fileName.substr(0, end + 1);
}

void TForm1::OnCreate() {
    size_t count = 0;
    const ControlRow* rows = ControlTable(count);
    const plat::Control* groupBox = nullptr;
    for (size_t i = 0; i < count; ++i) {
        const ControlRow& row = rows[i];
        plat::ControlLayout layout = row.layout;
        if (row.inGroupBox) layout.container = groupBox;
        plat::Control& control = Add(layout);
        if (row.layout.id == kGroupBox1) groupBox = &control;
    }
    SpeedButton1 = Find(kSpeedButton1);
    StartButton = Find(kStartButton);
    StopButton = Find(kStopButton);
    Label1 = Find(kLabel1);
    Label3 = Find(kLabel3);
    Label4 = Find(kLabel4);
    RadioButton1 = Find(kRadioButton1);
    RadioButton2 = Find(kRadioButton2);
    wmclosecb = Find(kwmclosecb);
    LabeledEdit1 = Find(kLabeledEdit1);
    LabeledEdit2 = Find(kLabeledEdit2);
    Panel1 = Find(kPanel1);

    if (env_.LoadLogon && env_.SaveLogon)
        AddSystemMenuItem(kLogonMenuItem, L"Вход в &информационную базу...");
    AddSystemMenuItem(kAdvancedMenuItem, L"&Дополнительно...");
    if (env_.ListInstances) AddSystemMenuItem(kInstanceMenuItem, L"&Экземпляр службы...");
    if (env_.ChooseAccount) AddSystemMenuItem(kAccountMenuItem, L"&Учётная запись службы...");
    StartTimer(kTimer1, kTimer1IntervalMs);
    FormCreate();
}

void TForm1::OnCommand(int id, int code) {
    if (code == EN_CHANGE) {
        if (id == kLabeledEdit1) LabeledEdit1Change();
        if (id == kLabeledEdit2) LabeledEdit2Change();
        return;
    }
    if (code != BN_CLICKED) return;
    switch (id) {
        case kButton1: Button1Click(); break;
        case kButton4: Button4Click(); break;
        case kButton6: Button6Click(); break;
        case kButton5: Button5Click(); break;
        case kRadioButton1:
        case kRadioButton2: RadioButton2Click(); break;
        case kwmclosecb: wmclosecbClick(); break;
        case kSpeedButton1: SpeedButton1Click(); break;
        case kStartButton: StartButtonClick(); break;
        case kStopButton: StopButtonClick(); break;
        case kButton2: Button2Click(); break;
        default: break;
    }
}

void TForm1::OnTimer(UINT_PTR id) {
    if (id == kTimer1) Timer1Timer();
}

void TForm1::OnSystemMenu(UINT id) {
    if (id == kLogonMenuItem) LogonClick();
    if (id == kAdvancedMenuItem) AdvancedClick();
    if (id == kInstanceMenuItem) InstanceClick();
    if (id == kAccountMenuItem) env_.ChooseAccount(Handle(), env_.Instance);
}

void TForm1::OnAppMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kServiceStateRead) ServiceStateRead(static_cast<DWORD>(wp), static_cast<unsigned>(lp));
}

void TForm1::FormCreate() { LoadSettings(); }

void TForm1::SetRadio(plat::Control& button, plat::Control& sibling, bool checked) {
    if (button.Checked() == checked) return;
    button.SetChecked(checked);
    if (!checked) return;
    sibling.SetChecked(false);
    RadioButton2Click();
}

void TForm1::LoadSettings() {
    // The profile functions read a file they cannot open as an empty one:
    // a held Service.ini would come back as blanks, and the next save would
    // write them over the real values.
    const DWORD error = UnreadableFile(env_.SettingsPath);
    unread_ = error != ERROR_SUCCESS;
    if (unread_)
        throw plat::Error(
            L"Не удалось прочитать " + env_.SettingsPath + L": " + plat::SystemErrorText(error) +
                L" Файл не будет перезаписан, пока не прочитан: нажмите \"Отменить\", чтобы "
                L"прочитать его снова.",
            L"CreateFileW", error);
    settings_ = ::LoadSettings(env_.SettingsPath);
    // Each control changes, and its handler runs, only where the state or
    // text differs; a value its control already shows stays exactly as read.
    if (wmclosecb->Checked() != settings_.WMClose) {
        wmclosecb->SetChecked(settings_.WMClose);
        wmclosecbClick();
    }
    SetRadio(*RadioButton1, *RadioButton2, !settings_.SQL);
    SetRadio(*RadioButton2, *RadioButton1, settings_.SQL);
    if (LabeledEdit1->Text() != settings_.SQLServ) {
        LabeledEdit1->SetText(settings_.SQLServ);
        LabeledEdit1Change();
    }
    if (LabeledEdit2->Text() != settings_.DBServ) {
        LabeledEdit2->SetText(settings_.DBServ);
        LabeledEdit2Change();
    }
}

void TForm1::RefuseUnread() const {
    if (unread_)
        throw plat::Error(L"Файл " + env_.SettingsPath +
                          L" не был прочитан и не перезаписан: нажмите "
                          L"\"Отменить\", чтобы прочитать его.");
}

void TForm1::SaveSettings() {
    RefuseUnread();
    ::SaveSettings(settings_, env_.SettingsPath);
}

void TForm1::Timer1Timer() {
    Label3->SetText(settings_.BasePath);
    Label3->SetHint(settings_.BasePath);
    Label4->SetText(settings_.BinPath);
    Label4->SetHint(settings_.BinPath);
    LabeledEdit1->SetVisible(settings_.SQL);
    LabeledEdit2->SetVisible(settings_.SQL);
    Label1->SetText(settings_.SQL ? kSharedFolderCaption : kBasePathCaption);

    AskServiceState();
}

// The query can block for long on a busy machine: it runs on the call
// thread, and its answer comes back as a message. One at a time: a tick
// while one is on its way asks for nothing more.
void TForm1::AskServiceState() {
    if (stateAsked_) return;
    stateAsked_ = true;
    serviceCalls_.Post([manager = env_.Manager, window = Handle(), name = env_.Instance.ServiceName(),
                        ask = ++stateAsks_] {
        const DWORD state = QueryServiceState(*manager, L"", name);
        ::PostMessageW(window, kServiceStateRead, state, ask);
    });
}

void TForm1::ServiceStateRead(DWORD state, unsigned ask) {
    stateAsked_ = false;
    if (ask <= staleAsks_) return AskServiceState();  // the state of the instance shown before
    ++stateReads_;
    serviceState_ = state;
    if (!pendingNote_.empty() && ask > noteAfterAsk_) {
        if (state == 0) installNote_.swap(pendingNote_);
        pendingNote_.clear();
    }
    if (state != 0) installNote_.clear();
    ShowServiceState();
}

bool TForm1::Busy() {
    if (install_.Process) {
        // Read as it comes, so the pipe never fills.
        if (install_.Output) ReadAvailable(install_.Output.get(), installOutput_);
        if (::WaitForSingleObject(install_.Process.get(), 0) != WAIT_TIMEOUT) InstallEnded();
    }
    return operating_ || install_.Process;
}

void TForm1::InstallEnded() {
    DWORD code = STILL_ACTIVE;
    if (!::GetExitCodeProcess(install_.Process.get(), &code)) code = STILL_ACTIVE;
    // What it wrote just before it ended is still in the pipe.
    if (install_.Output) ReadAvailable(install_.Output.get(), installOutput_);
    pendingNote_ = InstallFailureText(code, DecodeCommandOutput(installOutput_));
    noteAfterAsk_ = stateAsks_;
    install_ = RunningCommand{};
    installOutput_.clear();
}

void TForm1::ShowServiceState() {
    // Said in the panel, never in a box: nothing waits for an answer.
    const bool note = serviceState_ == 0 && !installNote_.empty();
    Panel1->SetText(kStatePrefix + StateText(serviceState_) + (note ? L" " + installNote_ : L""));
    Panel1->SetHint(note ? installNote_ : L"");
    // Greyed while an operation runs: that is how the buttons show it.
    const bool busy = Busy();
    SpeedButton1->SetEnabled(!busy);
    StartButton->SetEnabled(!busy && serviceState_ == SERVICE_STOPPED);
    StopButton->SetEnabled(!busy && serviceState_ == SERVICE_RUNNING);
    // What appears first, then what goes, so that a focused button that
    // goes hands the focus to one already there.
    if (serviceState_ == 0) SpeedButton1->SetVisible(true);
    StartButton->SetVisible(serviceState_ != 0);
    StopButton->SetVisible(serviceState_ != 0);
    SpeedButton1->SetVisible(serviceState_ == 0);
}

DWORD TForm1::ServiceWaitLimit() const {
    return ServiceWaitLimitMs(LoadServiceOptions(env_.SettingsPath).StopTimeoutSec);
}

void TForm1::Button1Click() { SaveSettings(); }

void TForm1::Button4Click() { LoadSettings(); }

void TForm1::Button6Click() {
    OpenDialog1.Filter = L"1cv8.exe|1cv8.exe";
    // In the client's folder with its name: nothing of the other chooser carries over.
    OpenDialog1.InitialDir = FileFolder(settings_.BinPath);
    OpenDialog1.FileName = settings_.BinPath.substr(settings_.BinPath.find_last_of(L"\\:") + 1);
    if (env_.ExecuteDialog(OpenDialog1, Handle())) settings_.BinPath = OpenDialog1.FileName;
}

void TForm1::Button5Click() {
    OpenDialog1.Filter = L"1Cv8.1CD|1Cv8.1CD";
    OpenDialog1.InitialDir = settings_.BasePath;
    OpenDialog1.FileName = L"1Cv8.1CD";
    if (!env_.ExecuteDialog(OpenDialog1, Handle())) return;
    settings_.BasePath = FileFolder(OpenDialog1.FileName);
    const std::wstring& folder = settings_.BasePath;
    const bool root = !folder.empty() && folder.back() == L'\\';
    if (!plat::FileExists(folder + (root ? L"" : L"\\") + L"1Cv8.1CD")) settings_.BasePath.clear();
}

void TForm1::RadioButton2Click() { settings_.SQL = RadioButton2->Checked(); }

void TForm1::wmclosecbClick() { settings_.WMClose = wmclosecb->Checked(); }

void TForm1::LabeledEdit1Change() { settings_.SQLServ = plat::Trim(LabeledEdit1->Text()); }

void TForm1::LabeledEdit2Change() { settings_.DBServ = plat::Trim(LabeledEdit2->Text()); }

void TForm1::SpeedButton1Click() {
    // A second press while the first install runs would fail with "already exists".
    if (Busy()) return;
    SaveSettings();
    installNote_.clear();
    pendingNote_.clear();
    // Quoted, so that a folder with blanks in its path installs from that folder.
    install_ = env_.RunCommand(InstallCommand(env_.ProgramFolder, env_.Instance));
    ShowServiceState();
}

void TForm1::RunServiceOperation(plat::Control& button, bool start) {
    // The wait answers messages, so a click can come inside it.
    if (Busy()) return;
    button.SetEnabled(false);
    operating_ = true;
    ShowServiceState();
    // Over: the buttons follow the state read next, not the one read before.
    struct Done {
        TForm1& form;
        ~Done() {
            form.operating_ = false;
            if (form.Handle()) form.AskServiceState();
        }
    } done{*this};
    RefreshingWait wait(PumpingServiceWait());
    if (start)
        StartServiceAndWait(manager_, wait, L"", env_.Instance.ServiceName(), ServiceWaitLimit());
    else
        StopServiceAndWait(manager_, wait, L"", env_.Instance.ServiceName(), ServiceWaitLimit());
}

void TForm1::StartButtonClick() { RunServiceOperation(*StartButton, true); }

void TForm1::StopButtonClick() { RunServiceOperation(*StopButton, false); }

void TForm1::Button2Click() {
    // The folder the service writes its log to when it runs under the
    // system account: the system's Temp folder.
    const std::wstring folder = LogFolder(env_.Instance);
    if (!plat::DirectoryExists(folder)) ::SHCreateDirectoryExW(Handle(), folder.c_str(), nullptr);
    env_.OpenFolder(Handle(), folder);
}

void TForm1::LogonClick() {
    InfobaseLogon stored = env_.LoadLogon(env_.Instance);
    LogonChange change;
    const bool restart = LoadServiceOptions(env_.SettingsPath).RestartClient;
    const bool confirmed = RunLogonDialog(Handle(), stored.User, !stored.Password.empty(), change,
                                          restart);
    if (confirmed) {
        stored.User = change.User;
        if (change.Password == LogonChange::Kind::Replace) stored.Password.swap(change.NewPassword);
        if (change.Password == LogonChange::Kind::Clear) WipeSecret(stored.Password);
    }
    WipeSecret(change.NewPassword);
    if (confirmed) {
        try {
            env_.SaveLogon(stored, env_.Instance);
        } catch (...) {
            WipeSecret(stored.Password);
            throw;
        }
    }
    WipeSecret(stored.Password);
    // Written only when changed, so that a file without the key keeps the default;
    // in the file's own encoding, as every save (the write turns it UTF-16 only
    // when it must).
    if (confirmed && change.RestartClient != restart)
        WriteFlag(SettingsIni(env_.SettingsPath), settings::RestartClient, change.RestartClient);
}

void TForm1::AdvancedClick() {
    RefuseUnread();  // its values would be the defaults, not the file's
    AdvancedSettingsEnvironment advanced;
    advanced.SettingsPath = env_.SettingsPath;
    advanced.MissingService = env_.MissingService;
    advanced.ServiceName = env_.Instance.ServiceName();
    advanced.Dpi = Dpi();
    RunAdvancedSettings(Handle(), std::move(advanced));
}

void TForm1::InstanceClick() {
    if (Busy()) throw plat::Error(L"Дождитесь конца установки, запуска или остановки сервиса.");
    // The service manager may keep its answers waiting: read off this thread.
    std::vector<FolderInstance> instances;
    const plat::UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    plat::Win32Check(done.get(), L"CreateEventW");
    std::thread reader([&, event = done.get()] {
        try {
            instances = env_.ListInstances();
        } catch (const std::exception&) {
        }
        ::SetEvent(event);
    });
    plat::WaitProcessingMessages(done.get());
    reader.join();
    if (!Handle()) return;
    if (instances.empty()) instances.push_back({env_.Instance, serviceState_});
    const std::optional<ServiceIdentity> chosen = ChooseInstanceDialog(Handle(), std::move(instances),
                                                                       env_.Instance, Dpi());
    if (chosen && !(*chosen == env_.Instance)) SwitchInstance(*chosen);
}

void TForm1::SwitchInstance(const ServiceIdentity& identity) {
    if (Busy()) throw plat::Error(L"Дождитесь конца установки, запуска или остановки сервиса.");
    // Typed and not saved would go unasked.
    const ServiceSettings saved = ::LoadSettings(env_.SettingsPath);
    const bool same = saved.BasePath == settings_.BasePath && saved.BinPath == settings_.BinPath &&
                      saved.SQL == settings_.SQL && saved.SQLServ == settings_.SQLServ &&
                      saved.DBServ == settings_.DBServ && saved.WMClose == settings_.WMClose;
    if (!unread_ && !same)
        throw plat::Error(
            L"Изменения не сохранены: нажмите \"Сохранить\" или \"Отменить\", затем выберите "
            L"экземпляр снова.");
    env_.Instance = identity;
    env_.SettingsPath = env_.ProgramFolder + identity.SettingsFileName();
    ::SetWindowTextW(Handle(), Caption().c_str());
    installNote_.clear();
    pendingNote_.clear();
    staleAsks_ = stateAsks_;
    LoadSettings();
    AskServiceState();
}
