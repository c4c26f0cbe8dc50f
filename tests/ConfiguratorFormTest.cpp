// The settings window in this process, its surroundings replaced: the state
// texts for each state code, the choosers without their dialog, the error
// box, the log folder, the logon dialog.

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "WindowDriver.h"
#include "support/WindowProber.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "settings/ServiceControl.h"
#include "settings/SetupGUIUnit.h"
#include "settings/InstanceForm.h"
#include "settings/resource.h"
#include "shared/ServiceOptions.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// The tests set the answers here, and the lambdas in FormTest::Open and the FakeManager record
// what the form asked for. Most members are looked up at the moment of the call, so a test may
// change them after Open and the next call sees the change. Three things are settled when Open
// runs: the chooseAccount callback is copied, and the presence of an instance list and of the
// logon callbacks is decided.
struct Fakes {
    // "Учётная запись службы..."; empty: the window offers none.
    std::function<void(HWND, const ServiceIdentity&)> chooseAccount;
    // Read and written by the window's call thread too.
    std::atomic<DWORD> state{0};
    // Zero means no sleep at all. Any other value is slept through in Call(), so a state read
    // costs it twice: once for opening the service and once for the query.
    std::atomic<DWORD> blockMs{0};  // how long every service call blocks
    // The calls counter also includes the closing of a service, so it runs higher than the number
    // of opens, queries and controls added together.
    std::atomic<int> starts{0}, stops{0}, continues{0}, calls{0};
    // Starts as true so that a test expecting false also fails when Start() was never reached.
    std::atomic<bool> startButtonEnabledAtStart{true};
    // Latched: once a call arrives on the window's thread it stays true, so one check at the end
    // of a test covers everything that happened before.
    std::atomic<bool> callOnWindowThread{false};
    std::function<void()> duringStart;  // on the call thread, inside the start
    // Taken while the fixture is constructed, on the thread that later creates the form, so
    // comparing against it tells window-thread calls from call-thread ones.
    DWORD windowThread = ::GetCurrentThreadId();
    HWND startButton = nullptr;

    // False plays the user's Cancel: the dialog callback then returns false and leaves the file
    // name as it was.
    bool dialogConfirms = true;
    std::wstring dialogChooses;
    std::wstring dialogFilter;
    std::wstring dialogFolder, dialogName;  // what the dialog opened with
    // Runs while the pretended dialog is up, after its opening values were recorded and before it
    // answers, so a test can disturb the focus at that point.
    std::function<void()> duringDialog;
    // An install runs until this event is set; none: it ends at once.
    plat::UniqueHandle install;
    std::string installSays;  // the bytes its standard error carries
    std::vector<std::wstring> commands;
    std::vector<std::wstring> openedFolders;
    std::wstring serviceName = kServiceBaseName;  // the one service the manager knows
    InfobaseLogon logon;
    std::vector<InfobaseLogon> saved;
    std::vector<std::wstring> logonInstances;  // whose logon was read
    std::vector<FolderInstance> instances;     // the folder's, for the instance dialog
    // Holds the thread of the latest listing, not a latch; a second listing overwrites the first
    // one's answer.
    std::atomic<bool> listedOnWindowThread{false};

    // Common entry of the faked service calls that may block. The call is counted and its thread
    // noted before the sleep, so a test watching the counters sees a call that is still in
    // progress.
    void Call() {
        ++calls;
        if (::GetCurrentThreadId() == windowThread) callOnWindowThread = true;
        if (blockMs) ::Sleep(blockMs);
    }
};

// A service manager that answers from the fakes: not installed in state 0;
// started, it runs; stopped, it stops.
class FakeManager : public ServiceManagerApi {
public:
    // Keeps a reference, so the Fakes must outlive the manager and each service object it hands
    // out. The fixture provides for that by declaring its fakes before the form, which is
    // therefore destroyed first.
    explicit FakeManager(Fakes& f) : f_(f) {}
    // Gives no service both in state 0 and for a name other than the expected one, so a form that
    // asks for the wrong instance reads "not installed" rather than the state the test has set.
    // The call is counted, and blocks, even when nothing is opened.
    std::unique_ptr<Service> Open(const std::wstring&, const std::wstring& name, DWORD) override {
        f_.Call();
        if (f_.state == 0 || name != f_.serviceName) return nullptr;
        return std::make_unique<Opened>(f_);
    }

private:
    struct Opened : Service {
        explicit Opened(Fakes& f) : f(f) {}
        // Counts itself by hand instead of going through Call(), which would sleep. With blockMs
        // at 1000, opening, querying and closing therefore takes two seconds, not three, and the
        // timing test depends on that sum.
        ~Opened() override {
            ++f.calls;  // closing never blocks for long
            if (::GetCurrentThreadId() == f.windowThread) f.callOnWindowThread = true;
        }
        // Passes the code on unchecked, so a test can also feed a number that is no real service
        // state, such as 8. The other status fields are zero.
        bool QueryStatus(SERVICE_STATUS& status) override {
            f.Call();
            status = SERVICE_STATUS{};
            status.dwCurrentState = f.state;
            return true;
        }
        // The order matters: the button is sampled as the call arrives, then duringStart runs
        // while the old state still stands, and only afterwards does the service count as running.
        // A hook that looks at the state therefore sees the one from before the start.
        bool Start() override {
            f.Call();
            ++f.starts;
            f.startButtonEnabledAtStart = ::IsWindowEnabled(f.startButton) != FALSE;
            if (f.duringStart) f.duringStart();
            f.state = SERVICE_RUNNING;
            return true;
        }
        // Goes straight to stopped, with no pending state in between; a test that wants a pending
        // state sets the code itself.
        bool Stop(SERVICE_STATUS& status) override {
            f.Call();
            ++f.stops;
            f.state = SERVICE_STOPPED;
            status = SERVICE_STATUS{};
            status.dwCurrentState = SERVICE_STOPPED;
            return true;
        }
        // Counted apart from Start(), which is how a test tells a resumed service from one that
        // was started anew.
        bool Continue(SERVICE_STATUS& status) override {
            f.Call();
            ++f.continues;
            f.state = SERVICE_RUNNING;
            status = SERVICE_STATUS{};
            status.dwCurrentState = SERVICE_RUNNING;
            return true;
        }
        Fakes& f;
    };
    Fakes& f_;
};

// Runs a real TForm1 on the test's thread with its environment replaced. A test sets the fakes,
// calls Open, then drives the window by messages; Tick brings the form's picture of the service up
// to date. The members are destroyed in reverse order: the form goes first, while the fakes and
// the folder that its callbacks use still exist.
class FormTest : public ::testing::Test {
protected:
    // May be called again in one test after form.reset(), which is how a changed DPI or a newly
    // set chooseAccount takes effect. A dpi of 0 gives the system's DPI. Settings are read from
    // the temporary folder, so a test that wants a prepared Service.ini writes it before this
    // call.
    void Open(bool withLogon = false, int dpi = 0, const ServiceIdentity& instance = {}) {
        TForm1Environment env;
        env.Instance = instance;
        env.Dpi = dpi;
        env.SettingsPath = dir / L"Service.ini";
        env.ProgramFolder = dir.Path();
        env.Manager = std::make_shared<FakeManager>(fakes);
        // Starts no process: the command line is recorded, and what comes back is a handle to wait
        // on plus, where the test asked for it, a pipe with error text.
        env.RunCommand = [this](const std::wstring& c) {
            fakes.commands.push_back(c);
            // The install "runs" until the test lets it end.
            HANDLE copy = nullptr;
            // The returned command owns and closes its handle, so it gets a duplicate. Both
            // handles name the same event, so a SetEvent on the fixture's one ends the pretended
            // install. Without an event the handle stays null, which stands for a command that has
            // already ended.
            if (fakes.install)
                ::DuplicateHandle(::GetCurrentProcess(), fakes.install.get(), ::GetCurrentProcess(),
                                  &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
            RunningCommand run{plat::UniqueHandle(copy), {}};
            // What it says on its standard error, already in the pipe.
            HANDLE read = nullptr, write = nullptr;
            // The text is written before anyone reads, so it has to fit into the pipe's buffer.
            // Closing the write end straight away matters as much: the reader then meets the end
            // of the data after the last byte instead of waiting for more.
            if (!fakes.installSays.empty() && ::CreatePipe(&read, &write, nullptr, 0)) {
                DWORD written = 0;
                ::WriteFile(write, fakes.installSays.data(),
                            static_cast<DWORD>(fakes.installSays.size()), &written, nullptr);
                ::CloseHandle(write);
                run.Output.reset(read);
            }
            return run;
        };
        // Records how the dialog was opened before anything else, so the folder and name can be
        // checked even when it is cancelled. The name is replaced only on confirmation.
        env.ExecuteDialog = [this](plat::OpenFileDialog& d, HWND) {
            fakes.dialogFilter = d.Filter;
            fakes.dialogFolder = d.InitialDir;
            fakes.dialogName = d.FileName;
            if (fakes.duringDialog) fakes.duringDialog();
            if (!fakes.dialogConfirms) return false;
            d.FileName = fakes.dialogChooses;
            return true;
        };
        env.OpenFolder = [this](HWND, const std::wstring& f) { fakes.openedFolders.push_back(f); };
        // Decided once, when the form is built: with an empty list the callback stays unset, and
        // filling the list later does not add it. When it is set, it returns the list as it stands
        // at the time of the call.
        if (!fakes.instances.empty()) {
            env.ListInstances = [this] {
                fakes.listedOnWindowThread = ::GetCurrentThreadId() == fakes.windowThread;
                return fakes.instances;
            };
        }
        // Without this flag both logon callbacks stay empty. A test of the logon dialog needs
        // Open(true).
        if (withLogon) {
            env.LoadLogon = [this](const ServiceIdentity& i) {
                fakes.logonInstances.push_back(i.Instance());
                return fakes.logon;
            };
            // Collects the saved logons but does not feed them back into fakes.logon, so the next
            // dialog starts from the same stored logon again.
            env.SaveLogon = [this](const InfobaseLogon& l, const ServiceIdentity&) {
                fakes.saved.push_back(l);
            };
        }
        env.ChooseAccount = fakes.chooseAccount;
        // Create, then Show, then the lookup of the start button, which exists only after Create.
        // Showing without activation leaves the focus alone, so tests about keys or focus bring
        // the window to the foreground themselves.
        form = std::make_unique<TForm1>(env);
        form->Create();
        form->Show(SW_SHOWNOACTIVATE);
        // Looked up anew with each Open, since a window handle from a destroyed form means nothing
        // to Start().
        fakes.startButton = Item(TForm1::kStartButton);
    }

    HWND Item(int id) const { return ::GetDlgItem(form->Handle(), id); }
    std::wstring Text(int id) const { return TextOf(Item(id)); }
    // Sent, not posted: the handler has finished when this returns. If the handler shows a modal
    // box, the call does not come back until something closes it, so the BoxCloser must exist
    // before the click.
    void Click(int id) { ::SendMessageW(Item(id), BM_CLICK, 0, 0); }
    // One tick of the timer and the state it asks for, read after the fakes
    // were set (a read already on its way is let in first).
    void Tick() {
        // A read begun before the fakes were changed may carry the old state. Were it still on its
        // way, its arrival would raise the counter and end the wait below with stale data on the
        // window. As in any void helper, a failed ASSERT here leaves Tick, not the calling test.
        ASSERT_TRUE(Pump([&] { return !form->ReadingServiceState(); }));
        // Must be taken after the earlier read is in and before the timer message. If it says 4,
        // the wait below ends as soon as the form counts another finished read.
        const unsigned reads = form->ServiceStateReads();
        ::SendMessageW(form->Handle(), WM_TIMER, TForm1::kTimer1, 0);
        ASSERT_TRUE(Pump([&] { return form->ServiceStateReads() != reads; }));
    }
    // Processes this thread's messages until the condition holds (at most 10 s).
    static bool Pump(const std::function<bool()>& condition) {
        // Each round handles messages first and then asks the condition, so the form's own work
        // can make it true. A false result from the message loop ends the waiting early, and the
        // second look at the condition keeps that from passing as success. The condition is thus
        // evaluated once more after it held, so it must not change anything or depend on being
        // asked once.
        return WaitUntil([&] { return !plat::SleepProcessingMessages(5, 5) || condition(); }, 10000) &&
               condition();
    }

    // The blanks are deliberate test data: the install command has to put the program path in
    // quotes to survive them.
    TempDir dir{L"form with blanks"};
    Fakes fakes;
    // Last member, so it is destroyed before the fakes and the folder. Tests may also reset it
    // earlier to open a second window.
    std::unique_ptr<TForm1> form;
};

}  // namespace

// Walks one window through the codes in turn, so each row also checks that what the previous state
// showed or enabled is undone. Code 8 stands for an unknown state: the prefix stays, with nothing
// after it.
TEST_F(FormTest, StateTextsAndButtonsForEveryStateCode) {
    Open();
    struct Case {
        DWORD code;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, L"Не установлен!"},     {1, L"Остановлен"},    {2, L"Запускается"},
        {3, L"Останавливается"},    {4, L"Запущен"},       {5, L"Стартует"},
        {6, L"Приостанавливается"}, {7, L"Приостановлен"}, {8, L""},
    };
    // No state has been read yet, so the text ends at the colon, without the blank that the later
    // texts have after it.
    EXPECT_EQ(Text(TForm1::kPanel1), L"  Состояние сервиса:") << "before the first tick";
    EXPECT_FALSE(IsShown(Item(TForm1::kSpeedButton1)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        fakes.state = c.code;
        Tick();
        EXPECT_EQ(form->ServiceState(), c.code);
        EXPECT_EQ(Text(TForm1::kPanel1), std::wstring(L"  Состояние сервиса: ") + c.text);
        // Install and the start/stop pair exclude each other: in state 0 the first is shown and
        // the other two are hidden, in any other state the reverse.
        EXPECT_EQ(IsShown(Item(TForm1::kSpeedButton1)), c.code == 0);
        EXPECT_EQ(IsShown(Item(TForm1::kStartButton)), c.code != 0);
        EXPECT_EQ(IsShown(Item(TForm1::kStopButton)), c.code != 0);
        // Paused (7) is the one state with both buttons enabled, as it can be continued or
        // stopped. Stopped (1) allows a start, running (4) a stop, and the pending states 2, 3, 5
        // and 6 allow neither.
        EXPECT_EQ(::IsWindowEnabled(Item(TForm1::kStartButton)) != FALSE, c.code == 1 || c.code == 7);
        EXPECT_EQ(::IsWindowEnabled(Item(TForm1::kStopButton)) != FALSE, c.code == 4 || c.code == 7);
    }
}

// The start button has two meanings: on a paused service it must send Continue, since the service
// is already started. The separate counters show which call was made.
TEST_F(FormTest, PausedStartContinuesAndStopStops) {
    Open();
    fakes.state = SERVICE_PAUSED;
    Tick();
    Click(TForm1::kStartButton);
    EXPECT_EQ(fakes.continues, 1);
    EXPECT_EQ(fakes.starts, 0);
    EXPECT_EQ(fakes.state, DWORD(SERVICE_RUNNING));
    // The first click left the fake running, so the paused state has to be set again before the
    // stop is tried.
    fakes.state = SERVICE_PAUSED;
    Tick();
    Click(TForm1::kStopButton);
    EXPECT_EQ(fakes.stops, 1);
    // Still one: the paused service was stopped directly and not resumed first.
    EXPECT_EQ(fakes.continues, 1);
}

// The look at the button is taken inside the fake's Start(), the moment that matters for a second
// press; checking after the click would not show whether it was disabled beforehand.
TEST_F(FormTest, StartAndStopDisableTheirButtonFirst) {
    Open();
    fakes.state = 1;
    Tick();
    Click(TForm1::kStartButton);
    EXPECT_EQ(fakes.starts, 1);
    EXPECT_FALSE(fakes.startButtonEnabledAtStart);
    fakes.state = 4;
    Tick();
    EXPECT_TRUE(::IsWindowEnabled(Item(TForm1::kStopButton)));
    Click(TForm1::kStopButton);
    EXPECT_EQ(fakes.stops, 1);
    EXPECT_FALSE(::IsWindowEnabled(Item(TForm1::kStopButton)));
}

// A named instance's window reads, starts, stops and installs that
// instance's service, opens its log folder, and says which it is.
TEST_F(FormTest, ANamedInstanceIsControlledAsItsOwnAndItsCaptionNamesIt) {
    // From here the fake manager knows this name alone. If the form asked for the base name, it
    // would get no service, read state 0, and the state check below would fail.
    fakes.serviceName = L"Service1C_Trade";
    Open(false, 0, ServiceIdentity(L"Trade"));
    EXPECT_EQ(TextOf(form->Handle()), L"Настройка сервиса (Trade)");
    fakes.state = 1;
    Tick();
    EXPECT_EQ(form->ServiceState(), 1u) << "the instance's service answered";
    Click(TForm1::kStartButton);
    EXPECT_EQ(fakes.starts, 1);
    Tick();
    Click(TForm1::kStopButton);
    EXPECT_EQ(fakes.stops, 1);
    Click(TForm1::kButton2);
    ASSERT_EQ(fakes.openedFolders.size(), 1u);
    const std::wstring own = L"\\Temp\\!1C Log Files\\Trade\\";
    // Compares the tail, because the Windows folder in front of it differs between machines.
    EXPECT_EQ(fakes.openedFolders[0].substr(fakes.openedFolders[0].size() - own.size()), own);
    // Back to not installed, since the install button is hidden in the other states.
    fakes.state = 0;
    Tick();
    Click(TForm1::kSpeedButton1);
    ASSERT_EQ(fakes.commands.size(), 1u);
    EXPECT_EQ(fakes.commands[0], L"\"" + dir.Path() + L"Service.exe\" /install /silent /instance Trade");
}

// The setting changes with the click, while the label is compared after a tick. The control keeps
// the whole path as its text and hint; shortening is a matter of drawing.
TEST_F(FormTest, ClientChooserTakesTheChosenPath) {
    Open();
    const std::wstring chosen = L"C:\\Program Files\\1cv8\\8.3.24.1342\\bin\\1cv8.exe";
    fakes.dialogChooses = chosen;
    Click(TForm1::kButton6);
    EXPECT_EQ(fakes.dialogFilter, L"1cv8.exe|1cv8.exe");
    EXPECT_EQ(form->Settings().BinPath, chosen);
    Tick();
    EXPECT_EQ(Text(TForm1::kLabel4), chosen) << "the full path, drawn shortened";
    EXPECT_EQ(form->Find(TForm1::kLabel4)->Hint(), chosen);

    fakes.dialogConfirms = false;
    Click(TForm1::kButton6);
    EXPECT_EQ(form->Settings().BinPath, chosen) << "cancelled: unchanged";
}

TEST_F(FormTest, InfobaseChooserNeedsThe1CdFile) {
    TempDir base(L"база 1С");
    WriteBytes(base / L"1Cv8.1CD", "x");
    TempDir empty(L"пусто");
    // TempDir's path ends with a backslash and the stored setting does not, so the last character
    // is cut off. The drive root is the exception the last case covers.
    const std::wstring withFile = base.Path().substr(0, base.Path().size() - 1);
    const std::wstring without = empty.Path().substr(0, empty.Path().size() - 1);
    WriteBytes(L"C:\\1Cv8.1CD", "x");
    struct Case {
        const wchar_t* name;
        std::wstring chosen;
        std::wstring expected;
    };
    // What counts is whether the chosen file's folder holds 1Cv8.1CD, not the name typed:
    // "other.1cd" in the right folder is accepted. The order has a purpose too: the folder without
    // the file comes after two accepted ones, so the empty result shows that the old value is
    // cleared and not just left unset.
    const Case cases[] = {
        {L"folder with the file", withFile + L"\\1Cv8.1CD", withFile},
        {L"another name typed in that folder", withFile + L"\\other.1cd", withFile},
        {L"folder without it", without + L"\\1Cv8.1CD", L""},
        {L"drive root keeps its backslash", L"C:\\1Cv8.1CD", L"C:\\"},
    };
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.dialogChooses = c.chosen;
        Click(TForm1::kButton5);
        EXPECT_EQ(fakes.dialogFilter, L"1Cv8.1CD|1Cv8.1CD");
        EXPECT_EQ(form->Settings().BasePath, c.expected);
        Tick();
        EXPECT_EQ(Text(TForm1::kLabel3), c.expected);
    }
    ::DeleteFileW(L"C:\\1Cv8.1CD");
    // The same in server mode, where it is the folder shared with 1C.
    Click(TForm1::kRadioButton2);
    // The setting already holds another folder here, C:\, left by the last case, so the check
    // below sees a real change.
    fakes.dialogChooses = withFile + L"\\1Cv8.1CD";
    Click(TForm1::kButton5);
    EXPECT_EQ(form->Settings().BasePath, withFile);
    Tick();
    EXPECT_EQ(Text(TForm1::kLabel1), L"Общая с 1С папка для записи файла:");
}

TEST_F(FormTest, InstallSavesThenRunsTheQuotedServiceProgram) {
    Open();
    Click(TForm1::kRadioButton2);
    Click(TForm1::kSpeedButton1);
    ASSERT_EQ(fakes.commands.size(), 1u);
    EXPECT_EQ(fakes.commands[0], L"\"" + dir.Path() + L"Service.exe\" /install /silent");
    // The radio button was changed in the window alone, so SQL can be true in the file only if the
    // install click wrote it.
    EXPECT_TRUE(LoadSettings(dir / L"Service.ini").SQL) << "saved first";
    // A drive root already ends in a backslash; the program name must follow it without a second
    // one.
    EXPECT_EQ(TForm1::InstallCommand(L"C:\\"), L"\"C:\\Service.exe\" /install /silent");
}

// RemoveDirectoryW removes only an empty folder. With logs in it the folder stays, and the last
// check then shows no more than that it exists; on a machine without logs it shows that the click
// created it.
TEST_F(FormTest, LogFolderIsUnderTheSystemWindowsFolder) {
    Open();
    std::wstring windows(MAX_PATH, L'\0');
    // On success the function returns the length without the terminating zero, so the resize cuts
    // the buffer to the path itself: 10 characters for C:\Windows.
    windows.resize(::GetSystemWindowsDirectoryW(windows.data(), MAX_PATH));
    const std::wstring expected = windows + L"\\Temp\\!1C Log Files\\";
    ::RemoveDirectoryW(expected.c_str());
    Click(TForm1::kButton2);
    ASSERT_EQ(fakes.openedFolders.size(), 1u);
    EXPECT_EQ(fakes.openedFolders[0], expected);
    EXPECT_TRUE(plat::DirectoryExists(expected)) << "created when missing";
}

TEST_F(FormTest, ErrorLeavingAHandlerIsShownAndTheWindowWorksOn) {
    Open();
    // A settings file that cannot be written: a folder stands in its place.
    ASSERT_TRUE(::CreateDirectoryW((dir / L"Service.ini").c_str(), nullptr));
    // The error box is captioned with the running program's file name without its extension. Here
    // that is the test program, so the title is worked out instead of written down.
    std::wstring title = plat::ExePath().substr(plat::ExeFolder().size());
    title = title.substr(0, title.find_last_of(L'.'));
    // Has to be in place before the click, which does not return while the box is open.
    BoxCloser box(title);
    Click(TForm1::kButton1);
    box.Join();
    ASSERT_TRUE(box.found);
    EXPECT_TRUE(Contains(box.texts, L"Unable to write to " + (dir / L"Service.ini")));
    fakes.state = 4;
    Tick();
    EXPECT_EQ(Text(TForm1::kPanel1), L"  Состояние сервиса: Запущен");
    EXPECT_TRUE(::IsWindow(form->Handle()));
}

TEST_F(FormTest, FontLayoutAndColours) {
    Open();
    LOGFONTW lf{};
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(Item(TForm1::kLabel2), WM_GETFONT, 0, 0));
    ASSERT_TRUE(::GetObjectW(font, sizeof lf, &lf));
    EXPECT_STREQ(lf.lfFaceName, L"MS Sans Serif");
    const int dpi = plat::SystemDpi();
    // Eight points turned into pixels: at 96 DPI 8 * 96 / 72 is 10.67, rounded to 11. The minus
    // sign asks for the character height without the internal leading.
    EXPECT_EQ(lf.lfHeight, -::MulDiv(8, dpi, 72));
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    const auto plain = reinterpret_cast<HFONT>(::SendMessageW(Item(TForm1::kButton1), WM_GETFONT, 0, 0));
    ASSERT_TRUE(::GetObjectW(plain, sizeof lf, &lf));
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_EQ(form->Color(), RGB(166, 202, 240));
    RECT client;
    ::GetClientRect(form->Handle(), &client);
    // The client area, not the outer window, has the designed size, so the width of borders and
    // the height of the caption do not enter into it.
    EXPECT_EQ(client.right, ::MulDiv(277, dpi, 96));
    EXPECT_EQ(client.bottom, ::MulDiv(335, dpi, 96));
    const LONG style = ::GetWindowLongW(form->Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
}

// The logon dialog from the system menu.

namespace {

// Plays the user inside the open logon dialog. The password box is read before anything is typed,
// or it would show the test's own text. An empty password leaves the box untouched, which is a
// different case from ticking the clear option, and OK comes last because it ends the dialog.
void FillLogonDialog(HWND dialog, const std::wstring& user, const std::wstring& password, bool clear,
                     std::wstring& shownPassword, LONG& passwordStyle) {
    shownPassword = TextOf(::GetDlgItem(dialog, IDC_LOGON_PASSWORD));
    passwordStyle = ::GetWindowLongW(::GetDlgItem(dialog, IDC_LOGON_PASSWORD), GWL_STYLE);
    SetItemText(dialog, IDC_LOGON_USER, user);
    if (!password.empty()) TypeInto(::GetDlgItem(dialog, IDC_LOGON_PASSWORD), password);
    if (clear) ::SendMessageW(::GetDlgItem(dialog, IDC_LOGON_CLEAR), BM_CLICK, 0, 0);
    ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
}

}  // namespace

// Opens the window twice: first with no account dialog, where the menu text has length 0 because
// there is no such item, then with one.
TEST_F(FormTest, TheAccountItemIsOfferedWhenThereIsADialogForItAndOpensIt) {
    Open();
    wchar_t item[64] = {};
    EXPECT_EQ(::GetMenuStringW(::GetSystemMenu(form->Handle(), FALSE), TForm1::kAccountMenuItem, item,
                               64, MF_BYCOMMAND),
              0);
    // The callback is copied into the form's environment by Open, so the old window has to go
    // before a new callback can count.
    form.reset();
    std::vector<HWND> owners;
    fakes.chooseAccount = [&](HWND owner, const ServiceIdentity&) { owners.push_back(owner); };
    Open();
    ::GetMenuStringW(::GetSystemMenu(form->Handle(), FALSE), TForm1::kAccountMenuItem, item, 64,
                     MF_BYCOMMAND);
    EXPECT_STREQ(item, L"&Учётная запись службы...");
    ::SendMessageW(form->Handle(), WM_SYSCOMMAND, TForm1::kAccountMenuItem, 0);
    // Comparing the whole list checks two things: the dialog was opened once, and the form itself
    // was given as its owner.
    EXPECT_EQ(owners, (std::vector<HWND>{form->Handle()}));
}

// The cases share one window and one stored logon; because saving does not alter fakes.logon, each
// dialog starts from "old secret". An empty box and an emptied password must end differently: the
// first saves "old secret", the third case saves an empty string.
TEST_F(FormTest, LogonDialogKeepsReplacesOrClearsThePassword) {
    struct Case {
        const char* name;
        std::wstring typed;
        bool clear;
        std::wstring expectedPassword;
    };
    const Case cases[] = {
        {"empty box keeps the stored one", L"", false, L"old secret"},
        {"typed replaces it", L"new secret", false, L"new secret"},
        {"cleared explicitly", L"", true, L""},
    };
    fakes.logon.User = L"ServiceAdmin";
    fakes.logon.Password = L"old secret";
    Open(true);
    wchar_t item[64] = {};
    ::GetMenuStringW(::GetSystemMenu(form->Handle(), FALSE), TForm1::kLogonMenuItem, item, 64,
                     MF_BYCOMMAND);
    // An underlined letter no item of the system's own menu uses.
    EXPECT_STREQ(item, L"Вход в &информационную базу...");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.saved.clear();
        // Any text other than the expected empty one, so the check below fails if the dialog was
        // never read.
        std::wstring shown = L"?";
        LONG style = 0;
        BoxCloser dialog(L"Вход в информационную базу", [&](HWND d) {
            FillLogonDialog(d, L"Регламент", c.typed, c.clear, shown, style);
        });
        ::SendMessageW(form->Handle(), WM_SYSCOMMAND, TForm1::kLogonMenuItem, 0);
        dialog.Join();
        ASSERT_TRUE(dialog.found);
        EXPECT_EQ(shown, L"") << "the stored password is never shown";
        EXPECT_TRUE(style & ES_PASSWORD);
        // The dialog must still say that a password is stored, as the empty box alone would look
        // as if there were none.
        EXPECT_TRUE(Contains(dialog.texts, L"Пароль сохранён"));
        ASSERT_EQ(fakes.saved.size(), 1u);
        EXPECT_EQ(fakes.saved[0].User, L"Регламент");
        EXPECT_EQ(fakes.saved[0].Password, c.expectedPassword);
    }
    // Cancel stores nothing.
    fakes.saved.clear();
    BoxCloser cancel(L"Вход в информационную базу",
                     [](HWND d) { ::SendMessageW(::GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0); });
    ::SendMessageW(form->Handle(), WM_SYSCOMMAND, TForm1::kLogonMenuItem, 0);
    cancel.Join();
    EXPECT_TRUE(fakes.saved.empty());
}

// The steps build on one another through the same Service.ini: the third makes the file, and the
// fourth finds the box ticked because of it. Reordering them would change what each dialog shows
// at first.
TEST_F(FormTest, LogonDialogOffersTheClientRestartAndWritesItOnlyWhenChanged) {
    Open(true);
    const std::wstring ini = dir / L"Service.ini";
    // Each step: what the box shows on opening, whether it is clicked, and how the dialog closes.
    struct Step {
        const char* name;
        bool shownChecked;
        bool click;
        int button;
        bool fileAfter;
        bool restartAfter;
    };
    const Step steps[] = {
        {"unchanged: no file is made", false, false, IDOK, false, false},
        {"ticked and cancelled", false, true, IDCANCEL, false, false},
        {"ticked and saved", false, true, IDOK, true, true},
        {"shown ticked, unticked", true, true, IDOK, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Begins as the opposite of what is expected, so a dialog that was never read cannot pass.
        bool shown = !s.shownChecked;
        BoxCloser dialog(L"Вход в информационную базу", [&](HWND d) {
            shown = ::IsDlgButtonChecked(d, IDC_LOGON_RESTART) == BST_CHECKED;
            if (s.click) ::SendMessageW(::GetDlgItem(d, IDC_LOGON_RESTART), BM_CLICK, 0, 0);
            ::SendMessageW(::GetDlgItem(d, s.button), BM_CLICK, 0, 0);
        });
        ::SendMessageW(form->Handle(), WM_SYSCOMMAND, TForm1::kLogonMenuItem, 0);
        dialog.Join();
        ASSERT_TRUE(dialog.found);
        EXPECT_EQ(shown, s.shownChecked);
        // Checked after each step because OK without a change must not leave a file behind;
        // otherwise opening and confirming the dialog would create settings nobody chose.
        EXPECT_EQ(plat::FileExists(ini), s.fileAfter);
        EXPECT_EQ(LoadServiceOptions(ini).RestartClient, s.restartAfter);
    }
    // The key went into [Service]; the six settings were not written by it.
    EXPECT_EQ(LoadSettings(ini).BinPath, L"");
    // Unticking writes an explicit 0 and does not remove the key. The file is read as UTF-16 here,
    // the encoding a newly made file gets.
    EXPECT_NE(ReadUtf16(ini).find(L"RestartClient=0"), std::wstring::npos);
}

// Writing one key must not turn a file over to another encoding unasked. For ANSI input the
// expected result is the old bytes followed by a new section, so comments, order and the Cyrillic
// bytes are compared one by one.
TEST_F(FormTest, LogonDialogsRestartWriteKeepsTheFilesEncodingAsASaveDoes) {
    Open(true);
    const std::wstring ini = dir / L"Service.ini";
    // An ANSI file stays ANSI (batch tools read it as single-byte text), with
    // its Cyrillic in the code page (1251 under the tests' Russian locale);
    // a UTF-8 one becomes UTF-16LE, as a save makes it.
    const std::string ansiAscii = "; kept\r\n[Paths]\r\nBasePath=D:\\Bases\\Trade\r\n";
    const std::string ansiCyrillic = "[Paths]\r\nBasePath=D:\\\xC1\xE0\xE7\xFB\r\n";  // "Базы"
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // empty: UTF-16LE with a byte-order mark
    };
    const Case cases[] = {
        {"ANSI, ASCII only", ansiAscii, ansiAscii + "[Service]\r\nRestartClient=1\r\n"},
        {"ANSI, Cyrillic", ansiCyrillic, ansiCyrillic + "[Service]\r\nRestartClient=1\r\n"},
        {"UTF-8", "[Paths]\r\nBasePath=D:\\\xD0\x91\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the file before each case. None of the three texts has the RestartClient key,
        // so the box opens unticked and the one click ticks it.
        WriteBytes(ini, c.before);
        BoxCloser dialog(L"Вход в информационную базу", [](HWND d) {
            ::SendMessageW(::GetDlgItem(d, IDC_LOGON_RESTART), BM_CLICK, 0, 0);
            ::SendMessageW(::GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
        });
        ::SendMessageW(form->Handle(), WM_SYSCOMMAND, TForm1::kLogonMenuItem, 0);
        dialog.Join();
        ASSERT_TRUE(dialog.found);
        EXPECT_TRUE(LoadServiceOptions(ini).RestartClient);
        if (!c.after.empty()) {
            EXPECT_EQ(ReadBytes(ini), c.after);
        } else {
            // The UTF-8 case cannot be compared with its old bytes, as the encoding changes. The
            // mark at the start shows the new encoding, and reading the Cyrillic letter back shows
            // that the text came through.
            EXPECT_EQ(ReadBytes(ini).substr(0, 2), std::string("\xFF\xFE"));
            EXPECT_EQ(LoadSettings(ini).BasePath, L"D:\\Б");
        }
    }
}

// Filling a box that changes runs its change handler, which trims the value in the settings. On
// the first load the boxes go from empty to "  srv1c  ", so the setting becomes "srv1c". On the
// second load the box already holds that text, no handler runs, and the blanks from the file stay.
TEST_F(FormTest, LoadRunsHandlersOnlyForControlsThatChange) {
    // Quoted values keep their blanks when read.
    const std::string file =
        "[SQL]\r\nSQLServ=\"  srv1c  \"\r\nDBServ=\" trade\"\r\n[Info]\r\nSQL=1\r\n";
    WriteBytes(dir / L"Service.ini", file);
    Open();
    EXPECT_EQ(form->Settings().SQLServ, L"srv1c") << "the box changed: its handler trimmed it";
    EXPECT_EQ(form->Settings().DBServ, L"trade");
    EXPECT_TRUE(form->Settings().SQL);
    // Loads the file a second time in the same window, with nothing changed in between.
    Click(TForm1::kButton4);
    EXPECT_EQ(form->Settings().SQLServ, L"  srv1c  ") << "the box already showed it: kept as read";
    EXPECT_EQ(form->Settings().DBServ, L" trade");
    EXPECT_TRUE(form->Settings().SQL);
}

TEST_F(FormTest, LayoutScalesWithTheDpi) {
    Open(false, 144);  // 150 %
    RECT client;
    ::GetClientRect(form->Handle(), &client);
    // 277 * 1.5 is 415.5 and 335 * 1.5 is 502.5; MulDiv rounds halves up, which gives 416 and 503.
    // Cutting off instead would lose a pixel in each.
    EXPECT_EQ(client.right, 416);
    EXPECT_EQ(client.bottom, 503);
    RECT r;
    ::GetWindowRect(Item(TForm1::kRadioButton2), &r);
    ::MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 29);  // (8 + 11) * 1.5, inside the group box
    EXPECT_EQ(r.top, 158);  // (73 + 32) * 1.5
    EXPECT_EQ(r.right - r.left, 170);
    LOGFONTW lf{};
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(Item(TForm1::kButton1), WM_GETFONT, 0, 0));
    ASSERT_TRUE(::GetObjectW(font, sizeof lf, &lf));
    // 8 points at 144 DPI: 8 * 144 / 72 is exactly 16.
    EXPECT_EQ(lf.lfHeight, -16);
}

// Drawing after run-time changes: what the window shows once its pending
// paints are done must equal a full repaint of the same region.

namespace {

// The pixels of a rectangle of the form's client area, as its window shows them.
std::vector<COLORREF> Capture(HWND form, const RECT& r) {
    // Row by row from the top left. It stays empty if no device context is to be had, so callers
    // check for that before comparing. The pixels come from the screen, so a window lying over the
    // form would be captured with it.
    std::vector<COLORREF> pixels;
    const HDC dc = ::GetDC(form);
    if (!dc) return pixels;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) pixels.push_back(::GetPixel(dc, x, y));
    ::ReleaseDC(form, dc);
    return pixels;
}

// Runs the paints that are due, without asking for any new one.
void FinishPaints(HWND form) {
    // Handles the messages already queued, then paints at once whatever is marked as out of date.
    // Leaving out RDW_INVALIDATE is the point: a spot the form forgot to mark keeps its old
    // pixels, and the comparison finds it.
    plat::ProcessMessages();
    ::RedrawWindow(form, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    plat::ProcessMessages();
}

size_t Differences(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
    // Captures of different length count as wholly different: an empty one against 100 pixels
    // gives 100. Two empty ones give 0, which is why the caller rules those out first.
    size_t n = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace

TEST_F(FormTest, RunTimeChangesRepaintWhatTheyTouch) {
    TempDir base(L"база для рисунка");
    WriteBytes(base / L"1Cv8.1CD", "x");
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        fakes.state = 0;
        Open(false, dpi);
        ::SetWindowPos(form->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Tick();
        FinishPaints(form->Handle());
        // Turns design coordinates at 96 DPI into those of the tested DPI with the same rounding
        // as the form's size: 277 stays 277 at 96 and becomes 416 at 144.
        const auto scaled = [&](int l, int t, int r, int b) {
            return RECT{::MulDiv(l, dpi, 96), ::MulDiv(t, dpi, 96), ::MulDiv(r, dpi, 96),
                        ::MulDiv(b, dpi, 96)};
        };
        // Each step and the region it changes (designed at 96 DPI, in the form's client area).
        struct Step {
            const char* name;
            std::function<void()> act;
            RECT region;
        };
        // Each step starts from what the one before left on the window. Going from the long
        // caption back to the short one is the case that leaves remains if the freed part of the
        // label is not cleared.
        const Step steps[] = {
            {"to a server infobase: Label1 gets the long caption", [&] { Click(TForm1::kRadioButton2); },
             scaled(8, 73 + 55, 268, 73 + 68)},
            {"back to a file infobase: the short caption, the rest cleared",
             [&] { Click(TForm1::kRadioButton1); }, scaled(8, 73 + 55, 268, 73 + 68)},
            {"a chosen infobase folder in Label3",
             [&] {
                 fakes.dialogChooses = base / L"1Cv8.1CD";
                 Click(TForm1::kButton5);
             },
             scaled(8, 73 + 69, 268, 73 + 82)},
            {"installed: the start and stop buttons replace the install button",
             [&] { fakes.state = 1; }, scaled(0, 0, 277, 25)},
            {"the state text in the panel", [&] { fakes.state = 4; }, scaled(0, 312, 277, 335)},
            {"removed: the install button is back", [&] { fakes.state = 0; }, scaled(0, 0, 277, 25)},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            s.act();
            Tick();
            FinishPaints(form->Handle());
            // Must be taken before the forced repaint, which would cover up a missing one.
            const auto shown = Capture(form->Handle(), s.region);
            ::RedrawWindow(form->Handle(), nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            const auto repainted = Capture(form->Handle(), s.region);
            // Two empty captures would compare as equal, so a failed capture has to stop the test
            // here.
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(Differences(shown, repainted), 0u);
        }
        // The DPI is given when the window is built, so the next round needs a new one.
        form.reset();
    }
}

TEST_F(FormTest, AnswersWhileEveryServiceCallBlocks) {
    // Every call to the manager takes a second: the refresh, "Старт" and
    // "Стоп" wait for them without the window ever stopping to answer.
    fakes.state = SERVICE_STOPPED;
    // Set before Open, so even the very first state read blocks.
    fakes.blockMs = 1000;
    Open();
    // A service call on the window's thread would hold the window for the
    // whole of the call; a loaded machine only delays an answer now and then.
    // So an ask fails after half of a blocked call, and the answers slower
    // than the window's 100 ms are a figure, printed.
    WindowProber prober(form->Handle(), fakes.blockMs / 2);
    const std::wstring prefix = L"  Состояние сервиса: ";

    // Ticks come while the first read is on its way; the last state stays shown.
    ASSERT_TRUE(Pump([&] { return Text(TForm1::kPanel1) == prefix + L"Остановлен"; }));
    EXPECT_GE(fakes.calls.load(), 2) << "the open and the query, a second each";
    ASSERT_TRUE(Pump([&] { return ::IsWindowEnabled(Item(TForm1::kStartButton)) != FALSE; }));

    const ULONGLONG began = ::GetTickCount64();
    Click(TForm1::kStartButton);  // returns once the wait has ended
    // Three blocking calls of 1000 ms each. Closing the service adds nothing, because the fake
    // does not sleep there.
    EXPECT_GE(::GetTickCount64() - began, 3000u) << "open, start and query took their time";
    EXPECT_EQ(fakes.starts.load(), 1);
    ASSERT_TRUE(Pump([&] { return Text(TForm1::kPanel1) == prefix + L"Запущен"; }));
    ASSERT_TRUE(Pump([&] { return ::IsWindowEnabled(Item(TForm1::kStopButton)) != FALSE; }));

    Click(TForm1::kStopButton);
    EXPECT_EQ(fakes.stops.load(), 1);
    ASSERT_TRUE(Pump([&] { return Text(TForm1::kPanel1) == prefix + L"Остановлен"; }));
    // Asking ends before the counters are compared, so they no longer move while being read.
    prober.Stop();

    EXPECT_FALSE(fakes.callOnWindowThread) << "a service call on the window's thread";
    // Guards the next check: no unanswered asks would mean little if hardly any had been made.
    EXPECT_GT(prober.asked.load(), 100);
    EXPECT_EQ(prober.unanswered.load(), 0) << "the window stood still for a service call";
    std::printf("%d asks answered, %d of them after more than 100 ms, slowest %llu ms\n",
                prober.asked.load(), prober.slow.load(),
                static_cast<unsigned long long>(prober.slowest.load()));
}

// The keyboard, as the dialog keys deliver it to the focused control.

namespace {

// Posted, so the keys pass through the message loop, where dialog keys such as Tab are handled;
// sent straight to the control they would go round it. The focus is read once and both halves of
// the key press go to that control, even when the key moves the focus. The last value marks a
// release: repeat count 1, key previously down.
void Key(UINT vk) {
    const HWND focus = ::GetFocus();
    ::PostMessageW(focus, WM_KEYDOWN, vk, 1);
    ::PostMessageW(focus, WM_KEYUP, vk, 0xC0000001);
    plat::ProcessMessages();
}

}  // namespace

// The first part goes from the last tab stop with one Tab, so the focus wraps round to the first
// button that can take it, and that depends on the service's state. Then it checks that the key
// pressed there does that button's work and no other's.
TEST_F(FormTest, PictureButtonsLeadTheTabOrderAndKeysPressThem) {
    Open();
    ::SetForegroundWindow(form->Handle());
    ::SetFocus(Item(TForm1::kButton2));  // the last tab stop
    struct Case {
        const char* name;
        DWORD state;
        int first;  // where Tab from the last stop comes to
        UINT key;
    };
    const Case cases[] = {
        {"not installed: Enter installs", 0, TForm1::kSpeedButton1, VK_RETURN},
        {"not installed: Space installs", 0, TForm1::kSpeedButton1, VK_SPACE},
        {"stopped: Space starts", SERVICE_STOPPED, TForm1::kStartButton, VK_SPACE},
        {"running: Enter stops", SERVICE_RUNNING, TForm1::kStopButton, VK_RETURN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in each round, because the previous key press may have started the fake service.
        fakes.state = c.state;
        Tick();
        ::SetFocus(Item(TForm1::kButton2));
        Key(VK_TAB);
        ASSERT_EQ(::GetDlgCtrlID(::GetFocus()), c.first);
        // The counters run on through the whole test, so each round compares with what they were
        // just before its key.
        const size_t installs = fakes.commands.size();
        const int starts = fakes.starts, stops = fakes.stops;
        Key(c.key);
        // Waits until the three counters together have grown by one, whichever it was. The checks
        // below then say which, with the comparison adding 1 for the expected button and 0 for the
        // others.
        ASSERT_TRUE(Pump([&] {
            return fakes.commands.size() + fakes.starts + fakes.stops == installs + starts + stops + 1;
        }));
        EXPECT_EQ(fakes.commands.size(), installs + (c.first == TForm1::kSpeedButton1));
        EXPECT_EQ(fakes.starts, starts + (c.first == TForm1::kStartButton));
        EXPECT_EQ(fakes.stops, stops + (c.first == TForm1::kStopButton));
    }
    // With both shown and enabled (paused: "Старт" continues, "Стоп" stops),
    // the table's order: "Старт", "Стоп", then "...". The window's own timer
    // keeps what it set, where a button enabled here would be greyed again.
    fakes.state = SERVICE_PAUSED;
    Tick();
    ::SetFocus(Item(TForm1::kButton2));
    int order[3] = {};
    for (int& id : order) {
        Key(VK_TAB);
        id = ::GetDlgCtrlID(::GetFocus());
    }
    EXPECT_EQ(order[0], TForm1::kStartButton);
    EXPECT_EQ(order[1], TForm1::kStopButton);
    EXPECT_EQ(order[2], TForm1::kButton6);

    // Enter on "Сохранить" saves; Escape neither closes the window nor presses anything.
    ::SetFocus(Item(TForm1::kButton1));
    Key(VK_RETURN);
    EXPECT_TRUE(plat::FileExists(dir / L"Service.ini"));
    // Taken after the save so that only the effect of the Escape presses is measured.
    const size_t installs = fakes.commands.size();
    for (int id : {TForm1::kButton1, TForm1::kSpeedButton1, TForm1::kLabeledEdit1}) {
        ::SetFocus(Item(id));
        Key(VK_ESCAPE);
    }
    // Gives a late reaction to Escape a tenth of a second to show itself; checking at once could
    // miss it.
    plat::SleepProcessingMessages(100, 10);
    EXPECT_TRUE(::IsWindow(form->Handle()));
    EXPECT_TRUE(::IsWindowVisible(form->Handle()));
    EXPECT_EQ(fakes.commands.size(), installs);
}

// Compares two pictures of each button, without and with the focus. The start button only has to
// look different. On the two buttons with dots the cue must also keep clear of the dots, which is
// checked pixel by pixel.
TEST_F(FormTest, FocusedButtonsShowItAndTheDotsStayVisible) {
    fakes.state = SERVICE_STOPPED;
    Open();
    Tick();
    ::SetForegroundWindow(form->Handle());
    // As after a key: focus cues shown.
    ::SendMessageW(form->Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    const COLORREF textColour = ::GetSysColor(COLOR_BTNTEXT);
    for (int id : {TForm1::kStartButton, TForm1::kButton6, TForm1::kButton5}) {
        SCOPED_TRACE(id);
        const RECT r = ClientRectIn(form->Handle(), Item(id));
        ::SetFocus(Item(TForm1::kButton2));
        FinishPaints(form->Handle());
        const auto plain = Capture(form->Handle(), r);
        ::SetFocus(Item(id));
        FinishPaints(form->Handle());
        const auto focused = Capture(form->Handle(), r);
        ASSERT_EQ(::GetFocus(), Item(id));
        EXPECT_NE(Differences(plain, focused), 0u) << "no focus cue";
        // The start button carries a picture and no dots, so the rest of the loop has nothing to
        // look for there.
        if (id == TForm1::kStartButton) continue;
        // With the focus the dots keep standing out from the face, and on
        // their rows and the rows beside them nothing else of the face looks
        // like them: a focus line along, under or across them would.
        const int w = r.right - r.left, h = r.bottom - r.top;
        // The columns of the button's edge are left out on both sides, since their shading could
        // be taken for the text colour.
        const int edgeX = ::GetSystemMetrics(SM_CXEDGE);
        const auto at = [w](const std::vector<COLORREF>& image, int x, int y) {
            return image[static_cast<size_t>(y * w + x)];
        };
        // A rough brightness from 0 to 255, with green weighing most: RGB(166, 202, 240) gives
        // (498 + 1212 + 240) / 10 = 195.
        const auto luma = [](COLORREF c) {
            return (GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c)) / 10;
        };
        // Starting values that the first dot replaces: top from below the picture, bottom from
        // above it. If no dot is found, they leave the row loop nothing to examine on a button
        // more than one pixel high, and the check on dots fails afterwards.
        int top = h, bottom = -1, dotLuma = 0;
        size_t dots = 0, changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = edgeX; x < w - edgeX; ++x)
                if (at(plain, x, y) == textColour) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    // Taken from the focused picture, because the dots may be drawn in another
                    // colour there than in the plain one, where they were found.
                    dotLuma = luma(at(focused, x, y));
                    ++dots;
                }
        // One row more above and below the dots, kept within the picture, so that a line touching
        // them from either side is caught as well.
        for (int y = std::max(0, top - 1); y <= std::min(h - 1, bottom + 1); ++y) {
            // The face: the row's commonest colour with the focus.
            std::map<COLORREF, int> counts;
            for (int x = edgeX; x < w - edgeX; ++x) ++counts[at(focused, x, y)];
            COLORREF face = counts.begin()->first;
            for (const auto& [colour, n] : counts)
                if (n > counts[face]) face = colour;
            for (int x = edgeX; x < w - edgeX; ++x) {
                const COLORREF c = at(focused, x, y);
                // Sorts a pixel by whichever brightness is nearer. With dots at 0 and a face of
                // 240, a pixel of 100 is 100 away from the dots and 140 from the face, so it
                // counts as dot-like.
                const bool likeDot = std::abs(luma(c) - dotLuma) < std::abs(luma(c) - luma(face));
                // Counts both kinds of mistake: a dot that no longer stands out, and a pixel that
                // was no dot but now looks like one.
                changed += (at(plain, x, y) == textColour) != likeDot;
            }
        }
        ASSERT_GT(dots, 0u) << "no dots drawn";
        EXPECT_EQ(changed, 0u) << "the focus cue runs through the dots";
    }
}

TEST_F(FormTest, TheDotButtonsSayWhatTheyChoose) {
    // The accessibility objects are COM objects, so this thread needs COM while the form and the
    // questions to it exist. Success includes the case that COM was already initialised, and each
    // success needs its matching uninitialise at the end.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(SUCCEEDED(com));
    Open();
    struct Case {
        int id;
        const wchar_t* name;
    };
    for (const Case& c :
         {Case{TForm1::kButton6, L"Выбрать 1cv8.exe"}, Case{TForm1::kButton5, L"Выбрать папку базы"}}) {
        SCOPED_TRACE(plat::ToUtf8(c.name));
        EXPECT_EQ(Text(c.id), L"...") << "the text itself stays";
        EXPECT_EQ(form->Find(c.id)->Hint(), c.name);
        // The tooltip holds it too.
        wchar_t tip[128] = {};
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = form->Handle();
        // The tooltip control finds a tool by its owner window together with this id, which here
        // is the control's window handle.
        tool.uId = reinterpret_cast<UINT_PTR>(Item(c.id));
        tool.lpszText = tip;
        HWND tooltip = nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND w, LPARAM lp) -> BOOL {
                wchar_t cls[64] = {};
                ::GetClassNameW(w, cls, 64);
                // A tooltip is a top-level window, not a child of the form, so it is looked for
                // among the thread's windows by class. TRUE goes on to the next window, FALSE
                // stops at the first match.
                if (std::wstring(cls) != TOOLTIPS_CLASSW) return TRUE;
                *reinterpret_cast<HWND*>(lp) = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&tooltip));
        ASSERT_NE(tooltip, nullptr);
        // The message's return value alone does not decide: a filled buffer counts as an answer
        // too.
        ASSERT_TRUE(::SendMessageW(tooltip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool)) ||
                    tip[0]);
        EXPECT_STREQ(tip, c.name);

        const Heard heard = HeardOf(Item(c.id));
        ASSERT_EQ(heard.object, S_OK);
        EXPECT_EQ(heard.roled, S_OK);
        EXPECT_EQ(heard.named, S_OK);
        EXPECT_EQ(heard.name, c.name);
        // The rest stays the system's standard object's (a push button on
        // Windows; Wine's standard object calls every control a client).
        const Heard standard = HeardOf(Item(c.id), AccessibleSource::Standard);
        ASSERT_EQ(standard.object, S_OK);
        EXPECT_EQ(standard.roled, S_OK);
        EXPECT_EQ(heard.roleType, VT_I4);
        EXPECT_EQ(heard.role, standard.role);
    }
    // The form goes before COM is uninitialised, so whatever COM objects it holds are released
    // while COM still runs.
    form.reset();
    ::CoUninitialize();
}

TEST_F(FormTest, CaptionAndTaskbarShowTheProgramsIcon) {
    Open();
    const std::wstring exe = plat::ExePath();
    // Two sizes are set separately on the window class: the large icon and the small one used in
    // the caption.
    for (const auto& [which, size] : {std::pair{GCLP_HICON, ::GetSystemMetrics(SM_CXICON)},
                                      std::pair{GCLP_HICONSM, ::GetSystemMetrics(SM_CXSMICON)}}) {
        SCOPED_TRACE(size);
        const auto shown = reinterpret_cast<HICON>(::GetClassLongPtrW(form->Handle(), which));
        ASSERT_NE(shown, nullptr);
        const HICON own = IconOfFile(exe, size);
        ASSERT_NE(own, nullptr) << "the test program carries the icon";
        // Two loads of the same icon have different handles, so the pixels are compared. The icon
        // loaded for the comparison belongs to the test and is destroyed; the one from the window
        // class is left alone.
        EXPECT_EQ(IconPixels(shown, size), IconPixels(own, size));
        ::DestroyIcon(own);
    }
}

namespace {

// The caption of the application's error box: the program's name.
std::wstring BoxTitle() {
    // From C:\Build\FormTests.exe, for example, the folder part is cut off first and then
    // everything from the last dot, leaving FormTests.
    std::wstring title = plat::ExePath().substr(plat::ExeFolder().size());
    return title.substr(0, title.find_last_of(L'.'));
}

bool Framed(HWND button) {
    // The default push button is a value within the type bits, not a flag of its own, so the other
    // style bits have to be masked off before comparing.
    return (::GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

}  // namespace

TEST_F(FormTest, TheFocusComesBackWhereTheUserLeftIt) {
    fakes.state = SERVICE_RUNNING;
    Open();
    Tick();
    ::SetForegroundWindow(form->Handle());
    ASSERT_TRUE(Pump([&] { return ::GetFocus() != nullptr; }));
    EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), TForm1::kButton6)
        << "the first activation: where the tab order begins";

    // A save into a held Service.ini: the error box, Enter to close it, and
    // Enter again retries the save; it never stops the running service.
    WriteBytes(dir / L"Service.ini", "");
    // A share mode of 0 keeps anyone else from opening the file while this handle lives, which is
    // until the end of the test. It opens an existing file, hence the empty one written just
    // before.
    const plat::UniqueFile held(::CreateFileW((dir / L"Service.ini").c_str(), GENERIC_READ, 0, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held) << "the fixture: Service.ini held";
    ::SetFocus(Item(TForm1::kButton1));
    EXPECT_TRUE(Framed(Item(TForm1::kButton1)));
    // The second Enter is the real test: it reaches the save button again only if closing the
    // error box gave the focus back to it.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press == 0 ? "the first Enter" : "the second Enter");
        BoxCloser box(BoxTitle());
        Key(VK_RETURN);
        box.Join();
        ASSERT_TRUE(box.found);
        // Activation and focus return through messages after the box has closed, so they are
        // waited for rather than read at once.
        ASSERT_TRUE(
            Pump([&] { return ::GetActiveWindow() == form->Handle() && ::GetFocus() != nullptr; }));
        EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), TForm1::kButton1);
        EXPECT_TRUE(Framed(Item(TForm1::kButton1)));
    }
    EXPECT_EQ(fakes.stops, 0);

    // After a dialog the chooser opens (a box stands in for it here).
    fakes.duringDialog = [&] {
        // Made inside the hook, just before the message box, whose call blocks until the closer
        // has dismissed it.
        BoxCloser box(L"chooser");
        ::MessageBoxW(form->Handle(), L"", L"chooser", MB_OK);
    };
    fakes.dialogConfirms = false;
    ::SetFocus(Item(TForm1::kButton5));
    Key(VK_SPACE);
    ASSERT_TRUE(Pump([&] { return ::GetActiveWindow() == form->Handle() && ::GetFocus() != nullptr; }));
    EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), TForm1::kButton5);
    // The frame is on the button Enter presses, or on none.
    EXPECT_FALSE(Framed(Item(TForm1::kButton1)));
    ::SetFocus(Item(TForm1::kButton4));
    EXPECT_TRUE(Framed(Item(TForm1::kButton4)));
    EXPECT_FALSE(Framed(Item(TForm1::kButton1)));
}

TEST_F(FormTest, OneInstallPerPressWhileItRuns) {
    // A manual-reset event, not yet signalled. It stays signalled once set, so the second install
    // at the end of the test ends by itself and needs no new event.
    fakes.install.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Open();
    Tick();
    Click(TForm1::kSpeedButton1);
    Click(TForm1::kSpeedButton1);
    // The second press came while the first install was still running, and no second command was
    // recorded.
    EXPECT_EQ(fakes.commands.size(), 1u);
    EXPECT_FALSE(::IsWindowEnabled(Item(TForm1::kSpeedButton1))) << "the button shows the install runs";
    // A tick redraws the buttons from the service's state, still 0 here, which by itself would
    // enable the install button again.
    Tick();
    EXPECT_FALSE(::IsWindowEnabled(Item(TForm1::kSpeedButton1)));
    // Once it has ended, the next press installs again.
    ::SetEvent(fakes.install.get());
    Tick();
    EXPECT_TRUE(::IsWindowEnabled(Item(TForm1::kSpeedButton1)));
    Click(TForm1::kSpeedButton1);
    EXPECT_EQ(fakes.commands.size(), 2u);
}

// The commands are sent to the form directly and not to the buttons, so a greyed button does not
// stop them. What is tested is that the handlers themselves refuse while a start is under way.
TEST_F(FormTest, AStartWaitsAloneAndItsButtonsShowIt) {
    fakes.state = SERVICE_STOPPED;
    Open();
    Tick();
    // Inside the start's wait, which answers messages: both buttons greyed,
    // and presses of either do nothing.
    std::atomic<bool> stopEnabled{true}, installEnabled{true};
    // Runs on the call thread, in the middle of the start. Each SendMessage there waits until the
    // window's thread handles it, so it would hang if the form's wait did not take messages. The
    // results are atomic because they are written on one thread and read on the other.
    fakes.duringStart = [&] {
        stopEnabled = ::IsWindowEnabled(Item(TForm1::kStopButton)) != FALSE;
        installEnabled = ::IsWindowEnabled(Item(TForm1::kSpeedButton1)) != FALSE;
        // Sent from here, the call thread: the window handles them in its wait.
        for (int id : {TForm1::kStartButton, TForm1::kStopButton, TForm1::kSpeedButton1})
            ::SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(Item(id)));
    };
    fakes.state = SERVICE_STOPPED;
    Click(TForm1::kStartButton);
    EXPECT_FALSE(stopEnabled);
    EXPECT_FALSE(installEnabled);
    // The hook refers to this test's local variables and is done with its one start, so it is
    // taken out.
    fakes.duringStart = nullptr;
    EXPECT_EQ(fakes.starts, 1);
    EXPECT_EQ(fakes.stops, 0);
    EXPECT_TRUE(fakes.commands.empty());
    Tick();
    EXPECT_TRUE(::IsWindowEnabled(Item(TForm1::kStopButton)));
}

// Goes through three stages: the file is held and cannot be read when the window opens, it is free
// but still unread, and it has been read. Saving is refused until the last stage, because the
// window would otherwise write its empty fields over settings it has never seen.
TEST_F(FormTest, AServiceIniHeldAtStartUpIsNeverWrittenOverUntilRead) {
    std::string bytes = "\xFF\xFE";  // UTF-16LE, as the window writes it
    for (wchar_t ch : std::wstring(L"[Paths]\r\nBasePath=D:\\B\r\n")) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    WriteBytes(dir / L"Service.ini", bytes);
    {
        // Lives to the end of this block, so the file is held while the window opens and is free
        // for the presses that follow.
        const plat::UniqueFile held(::CreateFileW((dir / L"Service.ini").c_str(), GENERIC_READ, 0,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held) << "the fixture: Service.ini held";
        // Made before Open, because the box comes up while the window is being opened.
        BoxCloser box(BoxTitle());
        Open();
        box.Join();
        ASSERT_TRUE(box.found) << "the window says it could not read the file";
        EXPECT_TRUE(Contains(box.texts, L"Не удалось прочитать " + (dir / L"Service.ini")));
    }
    // Released now, but not read yet: "Сохранить" and "Установить" refuse.
    for (int button : {TForm1::kButton1, TForm1::kSpeedButton1}) {
        BoxCloser box(BoxTitle());
        Click(button);
        box.Join();
        EXPECT_TRUE(box.found);
        EXPECT_TRUE(Contains(box.texts, L"не был прочитан"));
    }
    EXPECT_TRUE(fakes.commands.empty());
    // The comparison is byte for byte: neither refused press may have touched the file.
    EXPECT_EQ(ReadBytes(dir / L"Service.ini"), bytes);
    // "Отменить" reads it; then it saves.
    Click(TForm1::kButton4);
    EXPECT_EQ(form->Settings().BasePath, L"D:\\B");
    Click(TForm1::kButton1);
    EXPECT_EQ(LoadSettings(dir / L"Service.ini").BasePath, L"D:\\B");
}

TEST_F(FormTest, TheChoosersOpenWhereTheirValueIs) {
    TempDir base(L"база");
    WriteBytes(base / L"1Cv8.1CD", "x");
    const std::wstring folder = base.Path().substr(0, base.Path().size() - 1);
    Open();
    fakes.dialogChooses = L"C:\\Program Files\\1cv8\\bin\\1cv8.exe";
    Click(TForm1::kButton6);
    fakes.dialogChooses = folder + L"\\1Cv8.1CD";
    Click(TForm1::kButton5);
    ASSERT_EQ(form->Settings().BasePath, folder);
    struct Case {
        const char* name;
        int button;
        std::wstring folder, fileName;
    };
    const Case cases[] = {
        {"the client's chooser", TForm1::kButton6, L"C:\\Program Files\\1cv8\\bin", L"1cv8.exe"},
        {"the infobase chooser", TForm1::kButton5, folder, L"1Cv8.1CD"},
    };
    // With Cancel the choosers can be opened just to see where they start, without changing the
    // settings the cases rely on.
    fakes.dialogConfirms = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Click(c.button);
        EXPECT_EQ(fakes.dialogFolder, c.folder);
        // For the infobase only the folder is stored, so the file name offered has to be added by
        // the form. That matters for confirming without a change, which the end of the test tries.
        EXPECT_EQ(fakes.dialogName, c.fileName);
    }
    // Confirmed as it opened, the infobase chooser keeps the path.
    fakes.dialogConfirms = true;
    fakes.dialogChooses = folder + L"\\1Cv8.1CD";
    Click(TForm1::kButton5);
    EXPECT_EQ(form->Settings().BasePath, folder);
}

TEST_F(FormTest, TheTopButtonsSayWhatTheyDo) {
    Open();
    struct Case {
        int id;
        const wchar_t* hint;
    };
    for (const Case& c : {Case{TForm1::kSpeedButton1, L"Установить сервис"},
                          Case{TForm1::kStartButton, L"Запустить сервис"},
                          Case{TForm1::kStopButton, L"Остановить сервис"}}) {
        SCOPED_TRACE(plat::ToUtf8(c.hint));
        EXPECT_EQ(form->Find(c.id)->Hint(), c.hint);
    }
}

namespace {

// A mouse click at a point of the form's client area, on whichever control is
// shown there now, as the system delivers it.
void ClickAt(HWND form, POINT at) {
    // Hidden controls are skipped, because the install and start buttons share the same place and
    // the hidden one must not take the click. The point is then turned into the target's own
    // coordinates, as mouse messages carry those.
    const HWND target = ::ChildWindowFromPointEx(form, at, CWP_SKIPINVISIBLE);
    ASSERT_NE(target, nullptr);
    POINT local = at;
    ::MapWindowPoints(form, target, &local, 1);
    ::SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(local.x, local.y));
    ::SendMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(local.x, local.y));
}

// A top-level window of the test's own, to be active instead of the form.
class OtherWindow {
public:
    // Belongs to the test's own thread. GetActiveWindow reports on the calling thread's windows
    // only, so a test can see for certain that this one has taken over from the form.
    OtherWindow()
        : hwnd_(::CreateWindowExW(0, L"STATIC", L"console", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                  nullptr, nullptr, nullptr)) {}
    ~OtherWindow() {
        if (hwnd_) ::DestroyWindow(hwnd_);
    }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_;
};

// A longer double-click time for the test's prefix, so that a loaded machine
// still makes the two clicks one double-click; the old one back at the end.
class DoubleClickTime {
public:
    // The old value is read before the new one is set. The setting applies to the whole system,
    // not just this process, so the destructor has to put it back, also when an ASSERT leaves the
    // test early.
    explicit DoubleClickTime(UINT ms) : old_(::GetDoubleClickTime()) { ::SetDoubleClickTime(ms); }
    ~DoubleClickTime() { ::SetDoubleClickTime(old_); }
    DoubleClickTime(const DoubleClickTime&) = delete;
    DoubleClickTime& operator=(const DoubleClickTime&) = delete;

private:
    UINT old_;
};

}  // namespace

TEST_F(FormTest, ADoubleClickOnInstallNeverPressesTheStartThatAppearsUnderIt) {
    const DoubleClickTime doubleClick(1500);
    Open();
    Tick();
    ::SetForegroundWindow(form->Handle());
    const POINT at{form->Scale(60), form->Scale(12)};  // where "Старт" takes the install button's place
    // Taken before the first click, so the time measured for the pair is, if anything, longer than
    // the real gap, and passing the check below means that the clicks fell inside the limit.
    const ULONGLONG first = ::GetTickCount64();
    ClickAt(form->Handle(), at);
    ASSERT_EQ(fakes.commands.size(), 1u) << "the first click installs";
    // The install ended at once and registered the service: "Старт" is there now.
    fakes.state = SERVICE_STOPPED;
    Tick();
    ASSERT_TRUE(IsShown(Item(TForm1::kStartButton)));
    ClickAt(form->Handle(), at);
    const ULONGLONG second = ::GetTickCount64() - first;
    // On a very slow machine the second click could fall outside the time and be a click in its
    // own right. The test then stops here instead of blaming the form.
    ASSERT_LT(second, 1500u) << "the fixture: both clicks inside the double-click time";
    EXPECT_EQ(fakes.starts, 0) << "the double-click's second half started the service";
    EXPECT_NE(::GetFocus(), Item(TForm1::kStartButton));

    // A click of its own, once the double-click time is over, starts it.
    ASSERT_TRUE(Pump([&] { return ::GetTickCount64() - first > 1600; }));
    ClickAt(form->Handle(), at);
    EXPECT_EQ(fakes.starts, 1);
}

TEST_F(FormTest, AStateChangedFromOutsideNeverPutsTheFocusOnAnActingButton) {
    fakes.state = SERVICE_STOPPED;
    Open();
    Tick();
    ::SetForegroundWindow(form->Handle());
    ASSERT_TRUE(Pump([&] { return ::GetFocus() != nullptr; }));
    // Another window (the console a script runs in) while the state changes.
    const OtherWindow console;
    ASSERT_TRUE(console.get());
    // Changes the state while the form is inactive, then brings it back. The tick in the middle
    // lets the form disable or hide the focused button while it does not have the activation,
    // which is when the choice of the next focus is easily lost.
    const auto changeFromOutside = [&](DWORD state) {
        ::SetForegroundWindow(console.get());
        ASSERT_TRUE(Pump([&] { return ::GetActiveWindow() == console.get(); }));
        fakes.state = state;
        Tick();
        ::SetForegroundWindow(form->Handle());
        ASSERT_TRUE(Pump([&] { return ::GetActiveWindow() == form->Handle() && ::GetFocus(); }));
    };
    // The user left the focus on one button; a script starts or stops the service.
    struct Case {
        DWORD from;
        int focused;
        DWORD to;
    };
    // In each row the focused button can no longer act in the new state, so the focus has to move.
    // The checks want it on none of the three acting buttons, where the user's next Enter or Space
    // would start, stop or install.
    for (const Case& c : {Case{SERVICE_STOPPED, TForm1::kStartButton, SERVICE_START_PENDING},
                          Case{SERVICE_STOPPED, TForm1::kStartButton, SERVICE_RUNNING},
                          Case{SERVICE_RUNNING, TForm1::kStopButton, SERVICE_STOPPED}}) {
        SCOPED_TRACE(c.to);
        fakes.state = c.from;
        Tick();
        ::SetFocus(Item(c.focused));
        ASSERT_EQ(::GetFocus(), Item(c.focused));
        changeFromOutside(c.to);
        const int focused = ::GetDlgCtrlID(::GetFocus());
        EXPECT_NE(focused, TForm1::kStartButton);
        EXPECT_NE(focused, TForm1::kStopButton);
        EXPECT_NE(focused, TForm1::kSpeedButton1);
    }
    // The same with the window active all along.
    fakes.state = SERVICE_STOPPED;
    Tick();
    ::SetFocus(Item(TForm1::kStartButton));
    fakes.state = SERVICE_RUNNING;
    Tick();
    EXPECT_NE(::GetDlgCtrlID(::GetFocus()), TForm1::kStopButton);
    // The user's view of the same rule: Enter was meant for a start, and the service is running by
    // now, so it must not turn into a stop.
    Key(VK_RETURN);
    Tick();
    EXPECT_EQ(fakes.stops, 0) << "Enter stopped the service";
}

namespace {

// Called twice: first without a buffer to learn the size, then to convert. The length is given
// explicitly, so no terminating zero is counted or written, and an empty text gives an empty
// result.
std::string InCodePage(const std::wstring& text, UINT codePage) {
    const int size = ::WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                          nullptr, nullptr);
    return bytes;
}

}  // namespace

TEST_F(FormTest, AnInstallThatRegisteredNothingSaysWhyInThePanel) {
    const std::wstring said = L"Служба \"НетТакой\" не найдена.";
    const std::wstring notInstalled = L"  Состояние сервиса: Не установлен!";
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring shown;
    };
    // The same sentence arrives in two encodings and must be shown alike, without the line breaks
    // round it. The OEM row needs a code page with Cyrillic letters. With nothing said, the form
    // puts in its own reason.
    const Case cases[] = {
        {"UTF-8, as the service program writes into a pipe", InCodePage(said + L"\r\n", CP_UTF8),
         notInstalled + L" Установка не удалась: " + said},
        {"the OEM code page, as a program without a console writes",
         InCodePage(L"\r\n" + said + L"\r\n\r\n", CP_OEMCP),
         notInstalled + L" Установка не удалась: " + said},
        {"nothing said: the registration missing", "",
         notInstalled + L" Установка не удалась: служба не зарегистрирована."},
    };
    // Created already signalled, so each pretended install has ended by the time the form first
    // looks at it.
    fakes.install.reset(::CreateEventW(nullptr, TRUE, TRUE, nullptr));  // ends at once
    Open();
    Tick();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.installSays = c.bytes;
        Click(TForm1::kSpeedButton1);
        Tick();  // the end noticed; the read asked before it does not count
        Tick();
        EXPECT_EQ(Text(TForm1::kPanel1), c.shown);
        // The hint is the note alone: the state text and the blank after it are cut off, hence the
        // added 1.
        EXPECT_EQ(form->Find(TForm1::kPanel1)->Hint(), c.shown.substr(notInstalled.size() + 1));
    }
    // Installed after all (by a second try, by a script): the note goes.
    fakes.state = SERVICE_STOPPED;
    Tick();
    EXPECT_EQ(Text(TForm1::kPanel1), L"  Состояние сервиса: Остановлен");
    // Going back to not installed shows that the note was dropped when the service appeared and
    // not merely hidden by the other state.
    fakes.state = 0;
    Tick();
    EXPECT_EQ(Text(TForm1::kPanel1), notInstalled);
}

TEST_F(FormTest, TheSystemMenuOpensTheAdvancedSettingsOverADisabledWindow) {
    WriteBytes(dir / L"Service.ini", "[Service]\r\nStopTimeout=60\r\n");
    Open();
    wchar_t item[64] = {};
    ::GetMenuStringW(::GetSystemMenu(form->Handle(), FALSE), TForm1::kAdvancedMenuItem, item, 64,
                     MF_BYCOMMAND);
    EXPECT_STREQ(item, L"&Дополнительно...");
    // Starts as true so that the check fails if the dialog's callback never ran.
    std::atomic<bool> ownerEnabled{true};
    BoxCloser dialog(L"Дополнительные настройки", [&](HWND d) {
        ownerEnabled = ::IsWindowEnabled(form->Handle()) != FALSE;
        ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);  // Escape
    });
    ::SendMessageW(form->Handle(), WM_SYSCOMMAND, TForm1::kAdvancedMenuItem, 0);
    dialog.Join();
    ASSERT_TRUE(dialog.found);
    EXPECT_TRUE(Contains(dialog.texts, L"60")) << "the file's value";
    EXPECT_FALSE(ownerEnabled) << "modal: the window waits behind it";
    EXPECT_TRUE(::IsWindowEnabled(form->Handle()));
}

TEST_F(FormTest, TheInstanceDialogListsTheFolderAndSwitchesTheWindow) {
    // Must be filled before Open, which offers the list callback only when there are instances. A
    // state of 0 is shown as not installed.
    fakes.instances = {{ServiceIdentity(), SERVICE_RUNNING},
                       {ServiceIdentity(L"Trade"), SERVICE_STOPPED},
                       {ServiceIdentity(L"Stock"), 0}};
    WriteBytes(dir / L"Service.Trade.ini", "[Paths]\r\nBasePath=D:\\Trade\r\n");
    fakes.state = SERVICE_RUNNING;
    Open(true);
    Tick();
    wchar_t item[64] = {};
    ::GetMenuStringW(::GetSystemMenu(form->Handle(), FALSE), TForm1::kInstanceMenuItem, item, 64,
                     MF_BYCOMMAND);
    EXPECT_STREQ(item, L"&Экземпляр службы...");
    bool defaultChecked = false;
    BoxCloser dialog(L"Экземпляр службы", [&](HWND d) {
        // Read before the other choice is clicked, as that click takes the mark away from the
        // first one.
        defaultChecked = IsChecked(::GetDlgItem(d, TInstanceForm::ChoiceId(0)));
        ::SendMessageW(::GetDlgItem(d, TInstanceForm::ChoiceId(1)), BM_CLICK, 0, 0);
        ::PostMessageW(d, WM_COMMAND, IDOK, 0);  // Enter: "Выбрать"
    });
    ::SendMessageW(form->Handle(), WM_SYSCOMMAND, TForm1::kInstanceMenuItem, 0);
    dialog.Join();
    ASSERT_TRUE(dialog.found);
    EXPECT_FALSE(fakes.listedOnWindowThread) << "the service manager asked on the window's thread";
    EXPECT_TRUE(defaultChecked) << "the instance shown is the one chosen at first";
    for (const wchar_t* text :
         {L"Service1C (по умолчанию) — Запущен", L"Trade — Остановлен", L"Stock — Не установлен!"})
        EXPECT_TRUE(Contains(dialog.texts, text)) << plat::ToUtf8(text);

    // The window is Trade's now: its caption, its file, its service, its logon.
    EXPECT_EQ(TextOf(form->Handle()), L"Настройка сервиса (Trade)");
    EXPECT_EQ(form->Instance(), ServiceIdentity(L"Trade"));
    EXPECT_EQ(form->Settings().BasePath, L"D:\\Trade");
    // The fake manager now answers to this name alone, so the state and the start below reach a
    // service only if the form really asks for Trade's.
    fakes.serviceName = L"Service1C_Trade";
    fakes.state = SERVICE_STOPPED;
    Tick();
    EXPECT_EQ(Text(TForm1::kPanel1), L"  Состояние сервиса: Остановлен");
    Click(TForm1::kStartButton);
    EXPECT_EQ(fakes.starts, 1);
    BoxCloser logon(L"Вход в информационную базу",
                    [](HWND d) { ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0); });
    ::SendMessageW(form->Handle(), WM_SYSCOMMAND, TForm1::kLogonMenuItem, 0);
    logon.Join();
    ASSERT_FALSE(fakes.logonInstances.empty());
    EXPECT_EQ(fakes.logonInstances.back(), L"Trade");

    // Unsaved changes are never dropped by a switch.
    Click(TForm1::kwmclosecb);
    // Two windows follow from the one command: the instance dialog and then the refusal. Both
    // closers must be ready beforehand, because the message does not return until both windows are
    // gone.
    BoxCloser choose(L"Экземпляр службы", [](HWND d) {
        ::SendMessageW(::GetDlgItem(d, TInstanceForm::ChoiceId(0)), BM_CLICK, 0, 0);
        ::PostMessageW(d, WM_COMMAND, IDOK, 0);
    });
    BoxCloser refused(BoxTitle());
    ::SendMessageW(form->Handle(), WM_SYSCOMMAND, TForm1::kInstanceMenuItem, 0);
    choose.Join();
    refused.Join();
    EXPECT_TRUE(Contains(refused.texts, L"Изменения не сохранены"));
    // The refusal has to leave the window where it was, on Trade, and not halfway into the chosen
    // instance.
    EXPECT_EQ(form->Instance(), ServiceIdentity(L"Trade"));
}
