// Configurator.exe run as a user runs it, from a folder of its own with its
// own Service.ini, and driven from here: found by its caption, its controls
// read, clicked and typed into.

#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "ConfiguratorApp.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "settings/ServiceControl.h"
#include "settings/SetupGUIUnit.h"
#include "settings/resource.h"
#include "shared/LogonStore.h"
#include "support/TestSupport.h"
#include "version.h"

using namespace testing_support;

// Every value checked comes from the program's defaults, since the new folder has no Service.ini.
// The panel text and the visible install button also require that no service is registered under
// the base name on the machine running the test.
TEST(ConfiguratorWindow, InitialStateWithoutSettingsFile) {
    TempDir dir(L"папка с пробелами");
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started()) << "CreateProcess error " << app.StartError();
    using F = TForm1;

    EXPECT_EQ(app.Text(F::kLabel4), L"");
    EXPECT_EQ(app.Text(F::kLabel3), L"");
    EXPECT_TRUE(IsChecked(app.Item(F::kRadioButton1)));
    EXPECT_FALSE(IsChecked(app.Item(F::kRadioButton2)));
    EXPECT_FALSE(IsChecked(app.Item(F::kwmclosecb)));
    EXPECT_FALSE(IsShown(app.Item(F::kLabeledEdit1)));
    EXPECT_FALSE(IsShown(app.Item(F::kLabeledEdit2)));
    EXPECT_TRUE(app.Shows(F::kPanel1, kStatePrefix + L"Не установлен!"));
    EXPECT_TRUE(IsShown(app.Item(F::kSpeedButton1)));
    EXPECT_FALSE(IsShown(app.Item(F::kStartButton)));
    EXPECT_FALSE(IsShown(app.Item(F::kStopButton)));
    EXPECT_FALSE(plat::FileExists(dir / L"Service.ini")) << "opening writes nothing";

    // Every control a real window with its text, where the table puts it (at 96 DPI).
    struct Row {
        // Positions are in the form's client coordinates, also for controls drawn inside the group
        // box, because ClientRectIn measures each control against the form.
        int id;
        const wchar_t* text;
        int left, top, width, height;  // width 0: sized to its text
    };
    // Entries inside the group box are written as the box's corner plus an offset: kRadioButton1
    // at 8 + 11, 73 + 14 is expected at left 19, top 87. Moving the box means changing the 8 and
    // the 73 in each of those rows.
    const Row rows[] = {
        {F::kSpeedButton1, L"Установить", 0, 0, 277, 25},
        {F::kStartButton, L"Старт", 0, -1, 138, 25},
        {F::kStopButton, L"Стоп", 138, -1, 138, 25},
        {F::kLabel2, L"Путь к 1cv8.exe:", 8, 36, 0, 13},
        {F::kLabel4, L"", 8, 52, 235, 13},
        {F::kButton6, L"...", 245, 52, 19, 15},
        {F::kGroupBox1, L"Тип БД", 8, 73, 260, 202},
        {F::kRadioButton1, L"Файловая", 8 + 11, 73 + 14, 113, 17},
        {F::kRadioButton2, L"SQL Server", 8 + 11, 73 + 32, 113, 17},
        {F::kLabel1, L"Путь к базе 1С:", 8 + 11, 73 + 55, 0, 13},
        {F::kLabel3, L"", 8 + 11, 73 + 69, 224, 13},
        {F::kButton5, L"...", 8 + 237, 73 + 69, 19, 15},
        {F::kwmclosecb, L"Останавливать 1С посылкой wm_close", 8 + 11, 73 + 88, 246, 17},
        {F::kLabeledEdit1, L"", 8 + 11, 73 + 125, 121, 21},
        {F::kLabeledEdit2, L"", 8 + 11, 73 + 172, 121, 21},
        {F::kButton1, L"Сохранить", 8, 281, 75, 25},
        {F::kButton4, L"Отменить", 89, 281, 75, 25},
        {F::kButton2, L"Log Folder...", 195, 281, 73, 25},
        {F::kPanel1, L"  Состояние сервиса: Не установлен!", 0, 312, 277, 23},
    };
    RECT client;
    ::GetClientRect(app.Form(), &client);
    // The client area ends where the outermost rows end: the panel starts at 0 and is 277 wide,
    // and its top 312 plus height 23 gives 335.
    EXPECT_EQ(client.right, 277);
    EXPECT_EQ(client.bottom, 335);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const HWND item = app.Item(r.id);
        // A missing control ends the test here, since the reads below need a real window; a wrong
        // text or position only records a failure and the remaining rows are still compared.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(TextOf(item), r.text);
        const RECT at = ClientRectIn(app.Form(), item);
        EXPECT_EQ(at.left, r.left);
        EXPECT_EQ(at.top, r.top);
        // kLabel1 and kLabel2 have width 0 in the table, as their width follows the font; their
        // left, top and height are still compared.
        if (r.width) {
            EXPECT_EQ(at.right - at.left, r.width);
        }
        EXPECT_EQ(at.bottom - at.top, r.height);
    }
    // The captions of the two server boxes have no row in the table, so they are looked up by text
    // among the child windows. This proves that they exist, not where they stand.
    const auto texts = ChildTexts(app.Form());
    for (const wchar_t* label :
         {L"Кластер серверов 1С Предприятия:", L"Имя информационной базы в кластере:"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << "edit label";

    // Tab order over the visible controls, the install button first.
    const int order[] = {F::kSpeedButton1, F::kButton6, F::kRadioButton1, F::kButton5,     F::kwmclosecb,
                         F::kButton4,      F::kButton1, F::kButton2,      F::kSpeedButton1};
    // The walk begins at the install button and ends there too: the array repeats it as its last
    // entry, so eight steps over nine entries also check that the order wraps round.
    HWND at = app.Item(order[0]);
    for (size_t i = 1; i < std::size(order); ++i) {
        // GetNextDlgTabItem passes over hidden and disabled controls, so the start and stop
        // buttons and the server boxes do not turn up in this state. From the checked
        // kRadioButton1 the expected next stop is kButton5, not the other radio button.
        at = ::GetNextDlgTabItem(app.Form(), at, FALSE);
        EXPECT_EQ(::GetDlgCtrlID(at), order[i]) << "tab stop " << i;
    }

    // The sky-blue background, from the screen, once the window has been
    // painted (on a busy machine the first paint can come late).
    COLORREF pixel = 0;
    // Up to 30 tries with 100 ms between them allow about three seconds. The last colour read
    // stays in pixel, so a failure reports what was really on the screen.
    for (int i = 0; i < 30; ++i) {
        ::RedrawWindow(app.Form(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        const HDC dc = ::GetDC(app.Form());
        // The point (4, 290) is bare form: left of the save button, which starts at 8, and below
        // the group box, which ends at 73 + 202 = 275. A control moved over it would make the
        // colour check fail.
        pixel = ::GetPixel(dc, 4, 290);
        ::ReleaseDC(app.Form(), dc);
        if (pixel == RGB(166, 202, 240)) break;
        ::Sleep(100);
    }
    EXPECT_EQ(pixel, RGB(166, 202, 240));
}

TEST(ConfiguratorWindow, SwitchingTheInfobaseKind) {
    TempDir dir(L"kind");
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started());
    using F = TForm1;
    app.Click(F::kRadioButton2);
    // kLabel1 serves both kinds of infobase: choosing SQL Server turns the path caption into the
    // one for the exchange folder, and choosing a file infobase below turns it back.
    EXPECT_TRUE(app.Shows(F::kLabel1, L"Общая с 1С папка для записи файла:"));
    EXPECT_TRUE(IsShown(app.Item(F::kLabeledEdit1)));
    EXPECT_TRUE(IsShown(app.Item(F::kLabeledEdit2)));
    // Blanks are typed round both values on purpose of the checks below: "  srv1c:1541  " has to
    // read back from the file as "srv1c:1541".
    TypeInto(app.Item(F::kLabeledEdit1), L"  srv1c:1541  ");
    TypeInto(app.Item(F::kLabeledEdit2), L" Торговля ");
    app.Click(F::kwmclosecb);
    app.Click(F::kButton1);
    EXPECT_EQ(Ini(dir.Path(), L"Info", L"SQL"), L"1");
    EXPECT_EQ(Ini(dir.Path(), L"Info", L"wm_close"), L"1");
    EXPECT_EQ(Ini(dir.Path(), L"SQL", L"SQLServ"), L"srv1c:1541");
    EXPECT_EQ(Ini(dir.Path(), L"SQL", L"DBServ"), L"Торговля");

    // Back to a file infobase: the boxes go, their values stay and are still written.
    app.Click(F::kRadioButton1);
    EXPECT_TRUE(app.Shows(F::kLabel1, L"Путь к базе 1С:"));
    EXPECT_FALSE(IsShown(app.Item(F::kLabeledEdit1)));
    EXPECT_FALSE(IsShown(app.Item(F::kLabeledEdit2)));
    app.Click(F::kButton1);
    EXPECT_EQ(Ini(dir.Path(), L"Info", L"SQL"), L"0");
    // Hiding the boxes must not empty their keys. Only the SQL flag changes to 0, so a user who
    // switches back finds the server and the base name again.
    EXPECT_EQ(Ini(dir.Path(), L"SQL", L"SQLServ"), L"srv1c:1541");
    EXPECT_EQ(Ini(dir.Path(), L"SQL", L"DBServ"), L"Торговля");
}

TEST(ConfiguratorWindow, SaveAndCancelKeepValuesAsRead) {
    TempDir dir(L"save cancel");
    // Quoted values keep their blanks when read.
    const std::string file =
        "[Paths]\r\nBasePath=D:\\Базы\\Торговля\r\nBinPath=C:\\Program Files\\1cv8\\bin\\1cv8.exe\r\n"
        "[SQL]\r\nSQLServ=\"  srv1c  \"\r\nDBServ=\" trade\"\r\n"
        "[Info]\r\nSQL=1\r\nwm_close=1\r\n[Service]\r\nStopTimeout=60\r\n";
    WriteIni(dir.Path(), file);
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started());
    using F = TForm1;
    EXPECT_TRUE(IsChecked(app.Item(F::kRadioButton2)));
    EXPECT_FALSE(IsChecked(app.Item(F::kRadioButton1)));
    EXPECT_TRUE(IsChecked(app.Item(F::kwmclosecb)));
    // The quotes belong to the file's syntax and are gone, while the two blanks on each side stay
    // part of the value.
    EXPECT_EQ(app.Text(F::kLabeledEdit1), L"  srv1c  ");
    EXPECT_TRUE(app.Shows(F::kLabel3, L"D:\\Базы\\Торговля"));
    EXPECT_EQ(app.Text(F::kLabel4), L"C:\\Program Files\\1cv8\\bin\\1cv8.exe");

    // Saving right away writes back what was read, the server values trimmed.
    app.Click(F::kButton1);
    // The raw file is searched here, not read key by key, because a profile read could itself drop
    // blanks. With "=" before the value and the line end after it, a match leaves no room for a
    // blank on either side.
    const std::wstring saved = ReadUtf16(dir / L"Service.ini");
    EXPECT_NE(saved.find(L"SQLServ=srv1c\r\n"), std::wstring::npos) << plat::ToUtf8(saved);
    EXPECT_NE(saved.find(L"DBServ=trade\r\n"), std::wstring::npos);
    EXPECT_NE(saved.find(L"BasePath=D:\\Базы\\Торговля\r\n"), std::wstring::npos);
    // StopTimeout has no control in this window, so the save must change single keys and not
    // rewrite the file from what the window knows.
    EXPECT_NE(saved.find(L"StopTimeout=60"), std::wstring::npos) << "other keys stay";
    EXPECT_EQ(Ini(dir.Path(), L"Info", L"SQL"), L"1");
    EXPECT_EQ(Ini(dir.Path(), L"Info", L"wm_close"), L"1");

    // Unsaved changes go with "Отменить"; untouched boxes keep the values exactly as read.
    WriteIni(dir.Path(), file);
    // The file has just been put back with its quoted values while the program runs, so the edits
    // from here on start from the same contents as at the opening.
    TypeInto(app.Item(F::kLabeledEdit2), L"other");
    // The box is ticked at this point, so this click clears it; the tick found after the cancel is
    // therefore a restored one.
    app.Click(F::kwmclosecb);
    app.Click(F::kButton4);
    EXPECT_EQ(app.Text(F::kLabeledEdit2), L" trade");
    EXPECT_TRUE(IsChecked(app.Item(F::kwmclosecb)));
    // Saving after the cancel must write the restored values: neither "other" nor the cleared tick
    // may reach the file.
    app.Click(F::kButton1);
    // The untouched server value goes back to the profile writer as read,
    // blanks included; Wine's writer drops them, so only the changed box's
    // trimmed value is checked here (the in-memory values: ConfiguratorFormTest).
    const std::wstring again = ReadUtf16(dir / L"Service.ini");
    EXPECT_NE(again.find(L"DBServ=trade\r\n"), std::wstring::npos) << plat::ToUtf8(again);
    EXPECT_EQ(Ini(dir.Path(), L"Info", L"wm_close"), L"1");
}

TEST(ConfiguratorWindow, InstallRunsTheServiceProgramFromAFolderWithBlanks) {
    TempDir dir(L"Program Files с пробелами");
    // A program that records its command line takes the place of Service.exe, so the click
    // registers no service. It is copied into the test's own folder because the window starts the
    // Service.exe that lies there.
    ASSERT_TRUE(::CopyFileW((plat::ExeFolder() + L"RecordCommandLine.exe").c_str(),
                            (dir / L"Service.exe").c_str(), FALSE));
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started());
    // The install button is shown only while the service is not installed, so a registration left
    // on the machine stops the test here.
    ASSERT_TRUE(WaitUntil([&] { return IsShown(app.Item(TForm1::kSpeedButton1)); }, 3000));
    app.Click(TForm1::kSpeedButton1);
    ASSERT_TRUE(WaitUntil([&] { return plat::FileExists(dir / L"command-line.txt"); }, 10000));
    ::Sleep(200);
    // The file exists from the moment it is created, before its text is written; the pause above
    // lets the recorder finish. The path is expected in quotes, since without them the blanks in
    // the folder name would split it into several arguments.
    EXPECT_EQ(ReadUtf16(dir / L"command-line.txt"),
              L"\"" + dir.Path() + L"Service.exe\" /install /silent");
    // The folder had no Service.ini before the click, so its presence shows that the install wrote
    // one first.
    EXPECT_TRUE(plat::FileExists(dir / L"Service.ini")) << "saved before installing";
}

TEST(ConfiguratorWindow, StartAndStopAnswerMessagesDuringTheWaits) {
    // A stand-in registered as "Service1C" whose start and stop each take
    // 2.5 s with a wait hint of 3 s.
    ScopedService service(kServiceBaseName, L"\"" + plat::ExeFolder() + L"ScriptedService.exe\" " +
                                                kServiceBaseName + L" 2500 3000 2500");
    ASSERT_TRUE(service.Created());
    TempDir dir(L"start stop");
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started());
    using F = TForm1;
    ASSERT_TRUE(app.Shows(F::kPanel1, kStatePrefix + L"Остановлен"));
    EXPECT_TRUE(IsShown(app.Item(F::kStartButton)));
    EXPECT_FALSE(IsShown(app.Item(F::kSpeedButton1)));
    EXPECT_TRUE(::IsWindowEnabled(app.Item(F::kStartButton)));
    // A stopped service can only be started, so the stop button must refuse clicks until the state
    // changes.
    EXPECT_FALSE(::IsWindowEnabled(app.Item(F::kStopButton)));

    // Each call names the text expected during the wait and the one it ends with. The stop relies
    // on the start having reached "Запущен", so the two cannot change places.
    ClickAndWatch(app, F::kStartButton, L"Запускается", L"Запущен");
    ClickAndWatch(app, F::kStopButton, L"Останавливается", L"Остановлен");
    // The wait ends with the service state reached; the window closes normally.
    ::Sleep(3500);
    ::PostMessageW(app.Form(), WM_CLOSE, 0, 0);
    // The 3.5 s pause above is longer than the 2.5 s stop and the 3 s hint, so the close arrives
    // when no wait is running. Closing in the middle of a wait has its own test below.
    EXPECT_TRUE(app.Exited(5000));
}

TEST(ConfiguratorWindow, ResourcesCarryTheVersionAndTheManifest) {
    const std::wstring exe = BuildPath(CONFIGURATOR_EXE);
    DWORD ignored = 0;
    std::vector<char> info(::GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    // GetFileVersionInfoSizeW gives 0 for a program without a version resource, which shows up
    // here as an empty buffer.
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    // VerQueryValueW copies nothing: fixed, and text further down, point into info, which has to
    // outlive both.
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    // Each 32-bit half packs two numbers: version 2.5.1 would have 0x00020005 in dwFileVersionMS,
    // high word 2 and low word 5, and 1 in the high word of dwFileVersionLS.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), SERVICE1C_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), SERVICE1C_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), SERVICE1C_VERSION_PATCH);
    wchar_t* text = nullptr;
    // The block name joins language 0419, Russian, and code page 04B0, Unicode, in hexadecimal. A
    // resource compiled under another pair is not found by this path.
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\041904B0\\ProductVersion",
                                 reinterpret_cast<void**>(&text), &size));
    EXPECT_STREQ(text, SERVICE1C_VERSION_WTEXT);

    // Loaded as a data file, the program is only mapped for its resources and none of its code
    // runs, so no elevation is asked for.
    const HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // Resource type 24 is RT_MANIFEST, and id 1 is the one Windows reads when it creates a process
    // from the file.
    const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
    // The bytes lie inside the mapped module and have no terminating zero, so they are copied with
    // their size before FreeLibrary takes the mapping away.
    const std::string manifest(bytes, ::SizeofResource(module, found));
    ::FreeLibrary(module);
    EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("<dpiAware"), std::string::npos);
}

TEST(ConfiguratorWindow, ClosingDuringAWaitEndsTheProgram) {
    // The start takes 4 s, longer than the 3 s allowed for the exit below. A program that sat out
    // the start before closing would therefore fail.
    ScopedService service(kServiceBaseName, L"\"" + plat::ExeFolder() + L"ScriptedService.exe\" " +
                                                kServiceBaseName + L" 4000 5000 0");
    ASSERT_TRUE(service.Created());
    TempDir dir(L"close while waiting");
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.Shows(TForm1::kPanel1, kStatePrefix + L"Остановлен"));
    app.ClickAndGoOn(TForm1::kStartButton);
    // Seeing the pending state first makes sure that WM_CLOSE arrives during the wait and not
    // before it began.
    ASSERT_TRUE(app.Shows(TForm1::kPanel1, kStatePrefix + L"Запускается"));
    // The clock is read before the close is posted, so the measured time covers the whole way from
    // request to exit.
    const ULONGLONG begin = ::GetTickCount64();
    ::PostMessageW(app.Form(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(app.Exited(3000)) << "the wait ends with the program";
    EXPECT_LT(::GetTickCount64() - begin, 3000u);
}

namespace {

// The first dialog window of the process, other than the settings window.
HWND FindDialogOf(HWND form) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(form, &pid);
    // Matching by class works because the settings window has a class of its own. Any other
    // top-level dialog of the process would match too, so callers look when only the expected one
    // can be open.
    return FindTopWindowWhere(pid, [](HWND hwnd) { return ClassOf(hwnd) == kDialogClass; });
}

}  // namespace

TEST(ConfiguratorWindow, ChoosersUseTheOpenFileDialog) {
    TempDir dir(L"choosers");
    TempDir base(L"база");
    // Both files really exist, with one byte each, so the typed paths name files that the dialog
    // can find.
    WriteBytes(base / L"1Cv8.1CD", "x");
    WriteBytes(base / L"1cv8.exe", "x");
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started());
    // One chooser: the button that opens it, the path typed into it, and the label that must then
    // show the result.
    struct Case {
        int button;
        std::wstring typed;
        int label;
        std::wstring shown;
    };
    // Path() ends with a backslash, which the window does not show for a folder. For the database
    // file the label gets the folder that holds it, while for 1cv8.exe it gets the whole path.
    const std::wstring folder = base.Path().substr(0, base.Path().size() - 1);
    for (const Case& c :
         {Case{TForm1::kButton6, base / L"1cv8.exe", TForm1::kLabel4, base / L"1cv8.exe"},
          Case{TForm1::kButton5, base / L"1Cv8.1CD", TForm1::kLabel3, folder}}) {
        app.ClickAndGoOn(c.button);
        HWND dialog = nullptr;
        // The assignment inside the condition keeps the handle of the successful try, so dialog is
        // set once the wait returns true.
        ASSERT_TRUE(WaitUntil([&] { return (dialog = FindDialogOf(app.Form())) != nullptr; }, 10000));
        // The file name box: a combo box's edit on newer systems, an edit on older ones.
        HWND name = ::GetDlgItem(dialog, 0x47C);
        if (!name) name = ::GetDlgItem(dialog, 0x480);
        ASSERT_NE(name, nullptr);
        ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed.c_str()));
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        // IDOK was posted, so the dialog closes some time later. The next round must not begin
        // while it is open, or FindDialogOf could return the old dialog.
        EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(dialog); }, 5000));
        EXPECT_TRUE(app.Shows(c.label, c.shown));
    }
}

TEST(ConfiguratorWindow, InfobaseLogonFromTheSystemMenu) {
    TempDir dir(L"logon");
    InfobaseLogon before;
    before.User = L"ServiceAdmin";
    before.Password = L"старый пароль";
    // The logon is stored before the program starts, so the dialog has a user name to show and an
    // old password to replace.
    SaveLogon(before);
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started());
    DWORD pid = 0;
    ::GetWindowThreadProcessId(app.Form(), &pid);
    // The menu command is posted, so the call returns at once and the dialog can be awaited by its
    // caption. If none appears within 10 s the lambda returns null, which both callers assert
    // against.
    const auto openDialog = [&] {
        ::PostMessageW(app.Form(), WM_SYSCOMMAND, TForm1::kLogonMenuItem, 0);
        HWND dialog = nullptr;
        WaitUntil(
            [&] { return (dialog = FindTopWindow(pid, L"Вход в информационную базу")) != nullptr; },
            10000);
        return dialog;
    };

    HWND dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(::GetDlgItem(dialog, IDC_LOGON_USER)), L"ServiceAdmin");
    EXPECT_EQ(TextOf(::GetDlgItem(dialog, IDC_LOGON_PASSWORD)), L"") << "never shown back";
    SetItemText(dialog, IDC_LOGON_USER, L"Регламент");
    TypeInto(::GetDlgItem(dialog, IDC_LOGON_PASSWORD), L"новый пароль");
    ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(dialog); }, 5000));
    // The program saves once its dialog has gone: give it the moment.
    InfobaseLogon after;
    // The dialog's window goes before the save, so a single read could still give the old logon.
    // Reading is repeated until both values are new, and after keeps the last result for the
    // checks.
    WaitUntil(
        [&] {
            after = LoadLogon();
            return after.User == L"Регламент" && after.Password == L"новый пароль";
        },
        5000);
    EXPECT_EQ(after.User, L"Регламент");
    EXPECT_EQ(after.Password, L"новый пароль");

    // An empty password box keeps the stored password.
    dialog = openDialog();
    // The password box opens empty again and nothing is typed this time, so OK must not store the
    // empty text over the password saved above.
    ASSERT_NE(dialog, nullptr);
    ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(dialog); }, 5000));
    after = LoadLogon();
    EXPECT_EQ(after.Password, L"новый пароль");
    WipeSecret(after.Password);
}

TEST(ConfiguratorWindow, BothProgramsCarryAnIconOfTheirOwn) {
    // Explorer shows the first icon group; the window's use of it: ConfiguratorFormTest.
    const int big = ::GetSystemMetrics(SM_CXICON);
    const HICON configurator = IconOfFile(BuildPath(CONFIGURATOR_EXE), big);
    const HICON service = IconOfFile(BuildPath(SERVICE_EXE), big);
    ASSERT_NE(configurator, nullptr) << "no icon in Configurator.exe";
    ASSERT_NE(service, nullptr) << "no icon in Service.exe";
    // Pixels are compared because two handles differ even when they hold the same image.
    const auto own = IconPixels(configurator, big);
    EXPECT_NE(own, IconPixels(service, big)) << "an icon each";
    // LoadIconW with a null module gives a shared system icon, which must not be destroyed; only
    // the two icons taken from the files are, below.
    const HICON generic = ::LoadIconW(nullptr, IDI_APPLICATION);
    EXPECT_NE(own, IconPixels(generic, big)) << "not the system's generic one";

    ::DestroyIcon(configurator);
    ::DestroyIcon(service);
}

TEST(ConfiguratorWindow, AScreenReaderHearsWhatTheDotButtonsChoose) {
    // From another process, as a screen reader asks.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        // The inner block ends the program and the objects of the loop before CoUninitialize
        // closes COM for this thread.
        TempDir dir(L"reader");
        Configurator app(dir.Path());
        ASSERT_TRUE(app.Started());
        struct Case {
            int id;
            const wchar_t* name;
        };
        for (const Case& c : {Case{TForm1::kButton6, L"Выбрать 1cv8.exe"},
                              Case{TForm1::kButton5, L"Выбрать папку базы"}}) {
            SCOPED_TRACE(plat::ToUtf8(c.name));
            const Heard heard = HeardOf(app.Item(c.id));
            // Without the accessible object the name and its result mean nothing, so this check
            // comes first and ends the test.
            ASSERT_EQ(heard.object, S_OK);
            EXPECT_EQ(heard.named, S_OK);
            EXPECT_EQ(heard.name, c.name);
            // The visible caption stays three dots, so the spoken name has to come from somewhere
            // other than the button's text.
            EXPECT_EQ(app.Text(c.id), L"...");
        }
    }
    ::CoUninitialize();
}

namespace {

// The control with the keyboard focus in the window's thread, or null.
HWND FocusOf(HWND form) {
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless cbSize holds the structure's size.
    info.cbSize = sizeof info;
    // The window belongs to another process, and GetFocus would see only the calling thread's
    // focus, hence the question by thread id.
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(form, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// With no focus at all GetDlgCtrlID gets null and gives 0, so the answer is then false.
bool OnActingButton(HWND form) {
    const int id = ::GetDlgCtrlID(FocusOf(form));
    return id == TForm1::kSpeedButton1 || id == TForm1::kStartButton || id == TForm1::kStopButton;
}

// A key pressed where the window's focus is, as the keyboard sends it.
void PressKey(HWND form, UINT vk) {
    // The focus is read once, so that key down and key up go to the same window even if the first
    // already moves the focus, as Tab does. Both are posted and so pass through the program's
    // message loop. The last argument of the key up sets the two top bits, "was down" and "is
    // released", with a repeat count of 1.
    const HWND focus = FocusOf(form);
    ::PostMessageW(focus ? focus : form, WM_KEYDOWN, vk, 1);
    ::PostMessageW(focus ? focus : form, WM_KEYUP, vk, 0xC0000001);
}

// Gives 0 when the service is not registered or cannot be asked. No real state has that value, as
// SERVICE_STOPPED is already 1, so callers can test for "nothing registered" with it.
DWORD StateOf(const wchar_t* name) {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    plat::UniqueServiceHandle service(::OpenServiceW(scm.get(), name, SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    return service && ::QueryServiceStatus(service.get(), &status) ? status.dwCurrentState : 0;
}

// Goes straight to the service manager, past the window under test. StartServiceW returns while
// the service may still be starting, so true is given only once it is seen running, within 15 s.
bool StartFromOutside(const wchar_t* name) {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    plat::UniqueServiceHandle service(::OpenServiceW(scm.get(), name, SERVICE_START));
    return service && ::StartServiceW(service.get(), 0, nullptr) &&
           WaitUntil([&] { return StateOf(name) == SERVICE_RUNNING; }, 15000);
}

}  // namespace

TEST(ConfiguratorWindow, ABoxAtOpeningComesOverTheShownWindowAndEnterThenStopsNothing) {
    ScopedService service(kServiceBaseName, L"\"" + plat::ExeFolder() + L"ScriptedService.exe\" " +
                                                kServiceBaseName + L" 200 1000 200");
    ASSERT_TRUE(service.Created());
    ASSERT_TRUE(StartFromOutside(kServiceBaseName));
    TempDir dir(L"held at opening");
    WriteBytes(dir / L"Service.ini", "");
    // Share mode 0 keeps every other open of the file out while held lives, so the program meets a
    // locked Service.ini at its opening. The empty file had to be written first, as OPEN_EXISTING
    // creates none.
    plat::UniqueFile held(::CreateFileW((dir / L"Service.ini").c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held) << "the fixture: Service.ini held";
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started()) << "the window is shown before its box is answered";
    DWORD pid = 0;
    ::GetWindowThreadProcessId(app.Form(), &pid);
    HWND box = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (box = FindTopWindow(pid, L"Configurator")) != nullptr; }, 10000));
    EXPECT_TRUE(IsShown(app.Form())) << "the box came before its window";
    // The file is let go before the box is answered, so that nothing later in the program meets
    // the lock again.
    held.reset();
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);  // Enter
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(box); }, 5000));
    ASSERT_TRUE(app.Shows(TForm1::kPanel1, kStatePrefix + L"Запущен"));
    ASSERT_TRUE(IsShown(app.Item(TForm1::kStopButton)));
    // The focus is awaited because it returns to the window only some time after the box has gone.
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(app.Form()) != nullptr; }, 5000));
    EXPECT_EQ(::GetDlgCtrlID(FocusOf(app.Form())), TForm1::kButton6) << "where the tab order begins";

    // The next Enter presses what has the focus: the client's chooser, not "Стоп".
    PressKey(app.Form(), VK_RETURN);
    HWND chooser = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (chooser = FindDialogOf(app.Form())) != nullptr; }, 10000));
    // An open chooser would still be waiting for an answer when the program is closed, so it is
    // cancelled.
    if (chooser) ::PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0);
    // The service manager is asked, not the panel, whose text could lag behind a stop.
    EXPECT_EQ(StateOf(kServiceBaseName), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST(ConfiguratorWindow, AStartFromOutsideLeavesTheFocusOffStop) {
    ScopedService service(kServiceBaseName, L"\"" + plat::ExeFolder() + L"ScriptedService.exe\" " +
                                                kServiceBaseName + L" 300 1000 200");
    ASSERT_TRUE(service.Created());
    TempDir dir(L"start from outside");
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.Shows(TForm1::kPanel1, kStatePrefix + L"Остановлен"));
    ASSERT_TRUE(IsShown(app.Item(TForm1::kStartButton)));
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(app.Form()) != nullptr; }, 5000));
    // The user tabs to "Старт" and leaves the focus there.
    for (int i = 0; i < 12 && ::GetDlgCtrlID(FocusOf(app.Form())) != TForm1::kStartButton; ++i) {
        // The next Tab is sent only after the focus has left this control; otherwise the loop
        // could test an old focus and tab past the start button. Twelve presses are the limit.
        const HWND before = FocusOf(app.Form());
        PressKey(app.Form(), VK_TAB);
        WaitUntil([&] { return FocusOf(app.Form()) != before; }, 2000);
    }
    ASSERT_EQ(::GetDlgCtrlID(FocusOf(app.Form())), TForm1::kStartButton)
        << "the fixture: tabbed to Старт";

    // In a console window of its own (here: one of this process).
    const HWND console = ::CreateWindowExW(0, L"STATIC", L"console", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                           nullptr, nullptr, nullptr, nullptr);
    // While this window is in the foreground the settings window is inactive, so the state changes
    // there without any action by the user.
    ASSERT_NE(console, nullptr);
    ::SetForegroundWindow(console);
    EXPECT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == console; }, 3000));
    ASSERT_TRUE(StartFromOutside(kServiceBaseName));  // net start, a script
    // The service now runs and the start button, which had the focus, gives way. If the focus
    // passed to the stop button, the user's next Enter would stop the service.
    ASSERT_TRUE(app.Shows(TForm1::kPanel1, kStatePrefix + L"Запущен"));
    ::SetForegroundWindow(app.Form());
    EXPECT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == app.Form(); }, 3000));
    ::DestroyWindow(console);
    ::Sleep(600);  // one more refresh
    EXPECT_FALSE(OnActingButton(app.Form()))
        << "focus on control " << ::GetDlgCtrlID(FocusOf(app.Form()));
}

TEST(ConfiguratorWindow, AnInstallRefusedForASettingOfTheFileSaysWhyInTheWindow) {
    TempDir dir(L"refused install");
    // This time the real Service.exe is copied, since the refusal and its reason have to come from
    // a true attempt to install.
    ASSERT_TRUE(::CopyFileW(BuildPath(SERVICE_EXE).c_str(), (dir / L"Service.exe").c_str(), FALSE));
    WriteIni(dir.Path(), "[Service]\r\nDependOnService=NoSuchService1C\r\n");
    // A registration left from elsewhere would replace "Не установлен!" and hide the install
    // button.
    ScopedService::Remove(kServiceBaseName);
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.Shows(TForm1::kPanel1, kStatePrefix + L"Не установлен!"));
    app.Click(TForm1::kSpeedButton1);
    std::wstring shown;
    EXPECT_TRUE(WaitUntil(
        [&] {
            // shown keeps the last text read, so a timeout reports what the panel said instead.
            shown = app.Text(TForm1::kPanel1);
            return shown.find(L"Установка не удалась: ") != std::wstring::npos;
        },
        20000))
        << plat::ToUtf8(shown);
    // rfind with position 0 matches only at the start, so this asks whether the text begins with
    // the state; the reason follows after it.
    EXPECT_EQ(shown.rfind(kStatePrefix + L"Не установлен! ", 0), 0u) << plat::ToUtf8(shown);
    EXPECT_NE(shown.find(L"NoSuchService1C"), std::wstring::npos) << plat::ToUtf8(shown);
    EXPECT_EQ(StateOf(kServiceBaseName), 0u) << "nothing registered";
    EXPECT_TRUE(::IsWindowEnabled(app.Item(TForm1::kSpeedButton1))) << "no box waits for an answer";
}
