// The account the service runs as: the names an administrator types and the
// SIDs they resolve to; what a change of account asks of the system (the
// right to log on as a service, the DACLs, the registration); Service.exe
// /install /account and /account with the registration read back; and
// /check, line by line.
//
// Accounts, rights and DACLs only Windows enforces: Wine stores an
// ObjectName as given, runs every service as its one Unix user, answers the
// LSA without storing anything and has no GetEffectiveRightsFromAclW. What
// the code asks for is recorded here through the seams.

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/AccountRights.h"
#include "platform/AdminOwned.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/ServiceManager.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "ScopedService.h"
#include "service/CheckSwitch.h"
#include "service/main.h"
#include "support/DayLog.h"
#include "shared/LogFolderRecord.h"
#include "shared/LogonStore.h"
#include "shared/ServiceAccount.h"
#include "shared/ServiceAccountChange.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceSettings.h"
#include "support/ServiceRecorders.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// The one account sure to exist on whatever machine runs the tests, used as ".\name" wherever a
// name has to resolve for real. GetUserNameW takes the buffer size in characters, not bytes.
std::wstring UserName() {
    wchar_t name[256];
    DWORD size = 256;
    ::GetUserNameW(name, &size);
    return name;
}

// Grant only records and Holds answers only from held, so a right granted here is not seen as held
// afterwards. CheckFixture leaves held empty, which makes every account there one without the
// right to log on as a service.
struct RecordingRights : plat::AccountRights {
    std::vector<std::wstring> granted;  // "sid|right"
    std::vector<std::wstring> held;     // what Holds answers true for
    void Grant(const std::wstring& sid, const wchar_t* right) override {
        granted.push_back(sid + L"|" + right);
    }
    bool Holds(const std::wstring& sid, const wchar_t* right) override {
        for (const std::wstring& h : held)
            if (h == sid + L"|" + right) return true;
        return false;
    }
};

}  // namespace

// ------------------------------------------------ names and SIDs

TEST(AccountName, EachKindIsTakenAsTheServiceManagerStoresItAndTheRestAreRefused) {
    struct Case {
        const wchar_t* typed;
        bool taken;
        AccountKind kind;
        const wchar_t* stored;
    } cases[] = {
        {L"LocalSystem", true, AccountKind::LocalSystem, L"LocalSystem"},
        {L"localsystem", true, AccountKind::LocalSystem, L"LocalSystem"},
        {L"NT AUTHORITY\\SYSTEM", true, AccountKind::LocalSystem, L"LocalSystem"},
        {L"virtual", true, AccountKind::Virtual, L"NT SERVICE\\Service1C_Trade"},
        {L"NT SERVICE\\Service1C_Trade", true, AccountKind::Virtual, L"NT SERVICE\\Service1C_Trade"},
        {L"CORP\\svc1c$", true, AccountKind::Managed, L"CORP\\svc1c$"},
        {L"CORP\\ivanov", true, AccountKind::User, L"CORP\\ivanov"},
        {L".\\ivanov", true, AccountKind::User, L".\\ivanov"},
        // Another service's virtual account, a bare name, half a name, a
        // character no account name holds.
        {L"NT SERVICE\\TrustedInstaller", false, AccountKind::LocalSystem, L""},
        {L"ivanov", false, AccountKind::LocalSystem, L""},
        {L"\\ivanov", false, AccountKind::LocalSystem, L""},
        {L"CORP\\", false, AccountKind::LocalSystem, L""},
        {L"CORP\\iva:nov", false, AccountKind::LocalSystem, L""},
        {L"CORP\\a\\b", false, AccountKind::LocalSystem, L""},
        {L"NT AUTHORITY\\NetworkService", false, AccountKind::LocalSystem, L""},
        {L"", false, AccountKind::LocalSystem, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.typed));
        ServiceAccount account;
        // An empty answer means the name was taken and account filled in; otherwise the answer is
        // the text for the administrator. The service's name is needed to turn "virtual" into "NT
        // SERVICE\Service1C_Trade" and to tell that account from another service's.
        const std::wstring refusal = ParseServiceAccount(c.typed, L"Service1C_Trade", account);
        EXPECT_EQ(refusal.empty(), c.taken) << plat::ToUtf8(refusal);
        // The kind and stored name in the refused rows only fill the table; nothing compares them.
        if (!c.taken) continue;
        EXPECT_EQ(account.Kind, c.kind);
        EXPECT_EQ(account.Name, c.stored);
        // Read back from the registration, it is the same account.
        EXPECT_EQ(AccountFromObjectName(account.Name).Kind, c.kind);
    }
    // A registration without an ObjectName counts as LocalSystem, not as an unknown account.
    EXPECT_TRUE(AccountFromObjectName(L"").IsLocalSystem());
}

TEST(AccountName, AVirtualAccountsSidIsTheSystemsWithoutTheServiceRegistered) {
    // The system's own: "sc showsid TrustedInstaller"; any case of the name.
    EXPECT_EQ(VirtualAccountSid(L"TrustedInstaller"),
              L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
    // A service's SID is S-1-5-80 followed by five numbers hashed from its upper-cased name, so
    // case makes no difference and no registration is needed. That lets rights be given to a
    // virtual account before its service exists.
    EXPECT_EQ(VirtualAccountSid(L"trustedinstaller"), VirtualAccountSid(L"TrustedInstaller"));
    ServiceAccount virtualAccount;
    ASSERT_TRUE(ParseServiceAccount(L"virtual", L"TrustedInstaller", virtualAccount).empty());
    // The parsed account holds "NT SERVICE\TrustedInstaller"; resolving it has to lead to the same
    // SID as computing it from the bare service name.
    EXPECT_EQ(ResolveAccountSid(virtualAccount), VirtualAccountSid(L"TrustedInstaller"));
}

TEST(AccountName, ALocalUserResolvesByDotAndOneThatDoesNotExistDoesNot) {
    ServiceAccount me{AccountKind::User, L".\\" + UserName()};
    const std::wstring sid = ResolveAccountSid(me);
    // Only the start is compared, as the rest differs from machine to machine. rfind with position
    // 0 looks nowhere but at the beginning, so 0 means "starts with".
    EXPECT_EQ(sid.rfind(L"S-1-5-", 0), 0u) << plat::ToUtf8(sid);
    EXPECT_EQ(ResolveAccountSid({AccountKind::LocalSystem, L"LocalSystem"}), L"S-1-5-18");
    // An unknown name gives an empty SID and no exception; callers turn that into a refusal.
    EXPECT_EQ(ResolveAccountSid({AccountKind::User, L".\\no-such-user-1c"}), L"");
    // A group is no account to run as.
    EXPECT_EQ(ResolveAccountSid({AccountKind::User, L"BUILTIN\\Administrators"}), L"");
}

// ------------------------------------------------ the change, through the seams

namespace {

constexpr wchar_t kTestService[] = L"Service1C_AccountTest";
// Both fixtures delete this whole tree under HKEY_LOCAL_MACHINE before and after each test, so it
// must stay a key that only tests use.
const std::wstring kLogonKey = L"SOFTWARE\\Service1C\\AccountTest";
// What the fake resolvers answer for every name but the one meant to fail. No account needs to
// stand behind it, because it is only written into DACLs and compared as text.
constexpr wchar_t kSid[] = L"S-1-5-21-1-2-3-1001";

// Resolving, granting and registering go to recorders, while the registry keys and the settings
// file are real. The tests can therefore read back DACLs that ApplyServiceAccount has written,
// without an actual service or domain account.
struct ChangeFixture : ::testing::Test {
    ChangeFixture() {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kLogonKey.c_str());
        // The registration's key, where the log folder's record goes.
        plat::UniqueRegKey key;
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, ServicesKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                          key.put(), nullptr);
        // Knows every name except CORP\nobody, which parses well but resolves to nothing. That
        // separates a refusal by the resolver from one by the parser.
        env.resolve = [this](const ServiceAccount& a) {
            resolved.push_back(a.Name);
            return a.Name == L"CORP\\nobody" ? std::wstring() : std::wstring(kSid);
        };
        env.rights = &rights;
        env.logonKeyPath = kLogonKey;
        env.settingsPath = settingsDir / L"Service.ini";
        env.setObjectName = [this](const std::wstring& name, const std::wstring& account,
                                   const wchar_t* password) {
            // Keeps a null password apart from an empty one: null is written as null, an empty
            // text as a pair of quotes. ChangeServiceConfigW treats the two differently, so the
            // tests must see which was passed. CORP\ivanov with p@ss gives
            // Service1C_AccountTest|CORP\ivanov|"p@ss".
            registered.push_back(name + L"|" + account + L"|" +
                                 (password ? L"\"" + std::wstring(password) + L"\"" : L"null"));
            // Thrown after the call is recorded, in the place where the service manager would
            // refuse. By then ApplyServiceAccount has touched the DACLs, which is what the
            // rollback test relies on.
            if (refuseRegistration)
                throw plat::Error::FromCode(L"ChangeServiceConfigW", ERROR_ACCESS_DENIED);
        };
    }
    ~ChangeFixture() override {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kLogonKey.c_str());
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ServicesKey().c_str());
    }
    // Just a registry key made by the constructor, with no service registered behind it. Its
    // presence is enough for the log folder's record to be kept, and the destructor has to remove
    // it so that no half service stays under Services.
    static std::wstring ServicesKey() {
        return std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\") + kTestService;
    }
    // Creates the logon key, with no account given, so that there is a DACL to change. Tests that
    // compare the key's security call this first.
    void StoreLogon() {
        InfobaseLogon logon;
        logon.Password = L"секрет";
        SaveLogon(logon, kLogonKey);
    }
    TempDir settingsDir{L"change"};
    AccountEnvironment env;
    // env.rights points at this member, and the lambdas in env capture the fixture, so env must
    // not be copied to anything that outlives the test.
    RecordingRights rights;
    std::vector<std::wstring> resolved, registered;
    bool refuseRegistration = false;
};

}  // namespace

TEST_F(ChangeFixture, EachKindGetsTheRightItNeedsAndThePasswordOnlyAUserHas) {
    struct Case {
        const wchar_t* typed;
        const wchar_t* password;
        const wchar_t* registered;
        bool granted;
    } cases[] = {
        {L"CORP\\ivanov", L"p@ss", L"|CORP\\ivanov|\"p@ss\"", true},
        {L"CORP\\svc1c$", L"ignored", L"|CORP\\svc1c$|null", true},
        // The service manager gives a virtual account its logon itself.
        {L"virtual", L"ignored", L"|NT SERVICE\\Service1C_AccountTest|null", false},
        {L"LocalSystem", L"ignored", L"|LocalSystem|\"\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.typed));
        // One fixture serves all the rows, so both records are emptied each time. The comparisons
        // are of whole vectors: a second registration or an extra grant in a row would fail it.
        registered.clear();
        rights.granted.clear();
        EXPECT_EQ(ApplyServiceAccount(kTestService, c.typed, c.password, env), L"");
        EXPECT_EQ(registered, (std::vector<std::wstring>{kTestService + std::wstring(c.registered)}));
        // The right goes to the resolved SID, not to the typed name: for CORP\ivanov the single
        // entry is "S-1-5-21-1-2-3-1001|SeServiceLogonRight". For the virtual account and
        // LocalSystem the list must be empty.
        const std::vector<std::wstring> wanted = c.granted
                                                     ? std::vector<std::wstring>{std::wstring(kSid) +
                                                                                 L"|SeServiceLogonRight"}
                                                     : std::vector<std::wstring>{};
        EXPECT_EQ(rights.granted, wanted);
    }
}

TEST_F(ChangeFixture, ANameThatDoesNotResolveOrParseChangesNothing) {
    StoreLogon();
    // Taken after the logon is stored and compared at the end, once all three names have been
    // refused, so a DACL changed by any of them would show.
    const std::wstring before = LogonKeySecurityText(kLogonKey);
    // The first parses but does not resolve; the bare name and the other service's virtual account
    // already fail to parse. All three must be refused before anything is written.
    for (const wchar_t* typed : {L"CORP\\nobody", L"nobody", L"NT SERVICE\\Other"}) {
        SCOPED_TRACE(plat::ToUtf8(typed));
        const std::wstring refusal = ApplyServiceAccount(kTestService, typed, L"x", env);
        EXPECT_NE(refusal, L"");
        EXPECT_NE(refusal.find(L"Учётная запись"), std::wstring::npos) << plat::ToUtf8(refusal);
    }
    EXPECT_TRUE(registered.empty());
    EXPECT_TRUE(rights.granted.empty());
    EXPECT_EQ(LogonKeySecurityText(kLogonKey), before);
    // Empty means that no record was even created. The rollback test below expects a DACL here
    // instead, because there the change had already begun.
    EXPECT_EQ(LogFolderRecordSecurity(kTestService), L"");
}

TEST_F(ChangeFixture, TheStoredLogonAndTheLogRecordBecomeTheAccountsAndNoOneElses) {
    StoreLogon();
    // Wine keeps a key's security descriptor: it is read back here (only
    // Windows holds anyone to it).
    EXPECT_EQ(LogonKeySecurityText(kLogonKey), L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)");
    // In the DACLs below, P keeps the parent key's entries out. SYSTEM and Administrators keep
    // full control of the logon key and whatever is under it (OICI), while the account gets read
    // (KR) on the key alone.
    ASSERT_EQ(ApplyServiceAccount(kTestService, L"CORP\\ivanov", L"p", env), L"");
    EXPECT_EQ(LogonKeySecurityText(kLogonKey),
              L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;;KR;;;" + std::wstring(kSid) + L")");
    // The account has to write this record itself, so it gets more than read here. On a registry
    // key CC is the right to query values and DC the right to set them; with RC, reading the
    // security, that is all, and it can neither delete the key nor change its DACL.
    EXPECT_EQ(LogFolderRecordSecurity(kTestService),
              L"D:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;CCDCRC;;;" + std::wstring(kSid) + L")");
    // Back to LocalSystem: the account's read goes.
    ASSERT_EQ(ApplyServiceAccount(kTestService, L"LocalSystem", L"", env), L"");
    // Compared in full, not searched: an entry left over from the previous account would keep its
    // read of the stored password. LocalSystem needs no entry of its own, as SY covers it.
    EXPECT_EQ(LogonKeySecurityText(kLogonKey), L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)");
    EXPECT_EQ(LogFolderRecordSecurity(kTestService), L"D:P(A;;KA;;;SY)(A;;KA;;;BA)");
    // A logon saved later for an account keeps its read.
    InfobaseLogon logon;
    // Saving writes the key's DACL anew, so the account's SID has to be passed with it. Without
    // the last argument the result is the two-entry DACL that StoreLogon gives, and the service
    // could no longer read its logon.
    SaveLogon(logon, kLogonKey, kCryptLibrary, kSid);
    EXPECT_EQ(LogonKeySecurityText(kLogonKey),
              L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;;KR;;;" + std::wstring(kSid) + L")");
}

TEST_F(ChangeFixture, ARegistrationThatRefusesPutsTheDaclsBack) {
    StoreLogon();
    refuseRegistration = true;
    // The failure has to reach the caller as an exception, not as a refusal text, which is kept
    // for names that cannot be used.
    EXPECT_THROW(ApplyServiceAccount(kTestService, L"CORP\\ivanov", L"p", env), plat::Error);
    EXPECT_EQ(LogonKeySecurityText(kLogonKey), L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)");
    // The record now exists, though it did not before the call: proof that the DACLs are handled
    // ahead of the registration. What must not remain is the entry for the account that was never
    // registered.
    EXPECT_EQ(LogFolderRecordSecurity(kTestService), L"D:P(A;;KA;;;SY)(A;;KA;;;BA)");
}

TEST_F(ChangeFixture, TheSettingsFileIsWrittenForTheServicesAccountAlone) {
    // What only Windows enforces (Wine keeps no file DACL): the file comes
    // with its DACL, not its folder's readers, and the write goes through.
    EXPECT_EQ(SettingsFileSddl(L""), L"D:P(A;;FA;;;SY)(A;;FA;;;BA)");
    // The account only reads its settings (FR). Changing them is left to SYSTEM and
    // Administrators, so the service cannot rewrite which program it starts.
    EXPECT_EQ(SettingsFileSddl(kSid),
              L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + std::wstring(kSid) + L")");
    const plat::IniFile ini = SettingsIni(env.settingsPath);
    EXPECT_EQ(ini.Security(),
              SettingsFileSddl(L""));  // no service of the test's instance: LocalSystem's
    ini.WriteStrings({{L"Service", L"ClientArguments", L"/UC1234"}});
    // Read through a second IniFile made from the path alone, so the value comes from the file and
    // not from the object that wrote it.
    EXPECT_EQ(plat::IniFile(env.settingsPath).ReadString(L"Service", L"ClientArguments", L""),
              L"/UC1234");
}

TEST_F(ChangeFixture, TheLogFolderRecordedIsReadBackAndNoneIsEmpty) {
    EXPECT_EQ(RecordedLogFolder(kTestService), L"");
    // A service that is not registered gets no key made for it.
    RecordLogFolder(L"Service1C_NotRegistered", L"C:\\x\\");
    EXPECT_EQ(plat::RegistryKeyDaclText(L"SYSTEM\\CurrentControlSet\\Services\\Service1C_NotRegistered"),
              L"");
    const std::wstring folder =
        L"C:\\Windows\\ServiceProfiles\\x\\AppData\\Local\\Temp\\!1C Log Files\\";
    RecordLogFolder(kTestService, folder);
    EXPECT_EQ(RecordedLogFolder(kTestService), folder);
    // The instance AccountTest has the service name Service1C_AccountTest, the same as
    // kTestService. That is how ServiceLogFolder finds the record written above; change one name
    // and the other has to follow.
    ServiceIdentity instance(L"AccountTest");
    EXPECT_EQ(ServiceLogFolder(instance), folder);
    // The default instance under LocalSystem, never started: the folder it always had.
    EXPECT_TRUE(plat::EqualsNoCase(LocalSystemLogFolder(ServiceIdentity()),
                                   L"C:\\Windows\\Temp\\!1C Log Files\\"))
        << plat::ToUtf8(LocalSystemLogFolder(ServiceIdentity()));
}

// ------------------------------------------------ /check, line by line

namespace {

// Puts the bytes FF FE first, which mark the text as UTF-16 little-endian, and then the characters
// as they lie in memory: "[P" becomes FF FE 5B 00 50 00. This relies on the two-byte wchar_t of
// Windows and lets Cyrillic values pass through the settings file unchanged.
std::string Utf16File(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
}

std::wstring Exe() { return BuildPath(SERVICE_EXE); }

// A settings file, an infobase folder and a client the account may use;
// each case spoils one thing.
struct CheckFixture : ::testing::Test {
    CheckFixture() {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kLogonKey.c_str());
        WriteBytes(dir / L"1Cv8.1CD", "base");
        // The service's own program poses as the 1C client: the BinPath check wants a real
        // executable and reports its version, which a file of plain bytes such as notes.txt cannot
        // give.
        EXPECT_TRUE(::CopyFileW(Exe().c_str(), (dir / L"1cv8.exe").c_str(), FALSE));
        WriteBytes(dir / L"notes.txt", "not a program");
        settings.BinPath = dir / L"1cv8.exe";
        // Path() ends with a backslash, which is cut off here. The cases that deny access to
        // BasePath depend on this spelling, since effectiveAccess compares the names character by
        // character.
        settings.BasePath = dir.Path().substr(0, dir.Path().size() - 1);
        env.serviceName = L"Service1C_CheckTest";
        env.settingsPath = dir / L"Service.ini";
        env.logonKeyPath = kLogonKey;
        env.installedAccount = [this](const std::wstring&) { return installed; };
        env.resolve = [](const ServiceAccount& a) {
            return a.Name == L"CORP\\gone" ? std::wstring() : std::wstring(kSid);
        };
        env.rights = &rights;
        // Grants everything on every object but the one named in denied, where the mask is 0. The
        // call still returns ERROR_SUCCESS, so a missing right is read from the mask and not from
        // the return code. With denied empty no object matches. What was asked is kept as
        // "object|sid".
        env.effectiveAccess = [this](const std::wstring& object, SE_OBJECT_TYPE, const std::wstring& sid,
                                     ACCESS_MASK& granted) {
            asked.push_back(object + L"|" + sid);
            granted = object == denied ? 0 : GENERIC_ALL | FILE_ALL_ACCESS | KEY_ALL_ACCESS;
            return static_cast<DWORD>(ERROR_SUCCESS);
        };
        env.serviceExists = [](const std::wstring& name) { return name == L"Spooler"; };
        env.recordedLogFolder = [this](const std::wstring&) { return logFolder; };
    }
    ~CheckFixture() override { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kLogonKey.c_str()); }

    // RunChecks reads the file, not these members, so a change to them has no effect until this
    // has run again. Just the values written here reach the check; a case that needs another
    // setting has to add it to this text.
    void WriteSettings() {
        WriteBytes(
            env.settingsPath,
            Utf16File(L"[Paths]\r\nBasePath=" + settings.BasePath + L"\r\nBinPath=" + settings.BinPath +
                      L"\r\n[Info]\r\nSQL=" + (settings.SQL ? L"1" : L"0") + L"\r\nwm_close=" +
                      (settings.WMClose ? L"1" : L"0") + L"\r\n[Service]\r\nClientArguments=" +
                      clientArguments + L"\r\nDependOnService=" + dependOn + L"\r\n"));
    }
    // The lines that failed, each cut to its setting and the first words.
    std::vector<CheckLine> Run() {
        WriteSettings();
        return RunChecks(env);
    }

    TempDir dir{L"check"};
    ServiceSettings settings;
    std::wstring clientArguments, dependOn = L"Spooler", denied, logFolder;
    // A default ServiceAccount is LocalSystem, while an empty optional means that the service is
    // not installed. The check words its first line differently for the two.
    std::optional<ServiceAccount> installed = ServiceAccount{};
    RecordingRights rights;
    CheckEnvironment env;
    std::vector<std::wstring> asked;
};

// Keeps the order of the lines, so the first entry is the first setting that failed; the table of
// cases compares just that one.
std::vector<std::wstring> Failed(const std::vector<CheckLine>& lines) {
    std::vector<std::wstring> failed;
    for (const CheckLine& line : lines)
        if (!line.Ok) failed.push_back(line.Text);
    return failed;
}

std::string Joined(const std::vector<CheckLine>& lines) {
    std::wstring text;
    for (const CheckLine& line : lines) text += (line.Ok ? L"+ " : L"- ") + line.Text + L"\n";
    return plat::ToUtf8(text);
}

}  // namespace

TEST_F(CheckFixture, EverySettingFitForTheAccountPassesWithOneLineEach) {
    // The account here is LocalSystem. The fixture's resolve would answer kSid for it, so the
    // S-1-5-18 expected at the end shows that the well-known SID is used in the access questions
    // and not the resolver's answer.
    const std::vector<CheckLine> lines = Run();
    EXPECT_TRUE(Failed(lines).empty()) << Joined(lines);
    std::vector<std::wstring> settingsNamed;
    for (const CheckLine& line : lines)
        settingsNamed.push_back(line.Text.substr(0, line.Text.find(L':')));
    EXPECT_EQ(settingsNamed,
              (std::vector<std::wstring>{L"Учётная запись службы", L"BinPath", L"BasePath",
                                         L"BasePath (файл-флаг wm_close)", L"Вход в информационную базу",
                                         L"ClientArguments", L"DependOnService", L"Папка журнала"}))
        << Joined(lines);
    // Said where the account comes from, the program's version, no logon stored.
    EXPECT_NE(lines[0].Text.find(L"LocalSystem (служба Service1C_CheckTest установлена с ней)"),
              std::wstring::npos);
    EXPECT_NE(lines[1].Text.find(L", версия "), std::wstring::npos) << plat::ToUtf8(lines[1].Text);
    EXPECT_NE(lines[4].Text.find(L"не сохранён: применяется пользователь по умолчанию ServiceAdmin"),
              std::wstring::npos);
    // The access asked about is the service's account's, not ours.
    for (const std::wstring& a : asked) EXPECT_EQ(a.substr(a.find(L'|') + 1), L"S-1-5-18");
}

TEST_F(CheckFixture, EachSettingThatFailsSaysSoOnItsOwnLine) {
    struct Case {
        const char* what;
        std::function<void(CheckFixture&)> spoil;
        const wchar_t* line;  // the start of the first failing line
        size_t failing = 1;   // how many fail
    } cases[] = {
        {"no client", [](CheckFixture& f) { f.settings.BinPath = f.dir / L"none.exe"; },
         L"BinPath: ОШИБКА: файл "},
        {"not a program", [](CheckFixture& f) { f.settings.BinPath = f.dir / L"notes.txt"; },
         L"BinPath: ОШИБКА: "},
        {"client not runnable", [](CheckFixture& f) { f.denied = f.settings.BinPath; },
         L"BinPath: ОШИБКА: у учётной записи службы нет права запускать"},
        {"no infobase file",
         [](CheckFixture& f) {
             f.settings.WMClose = true;
             ::DeleteFileW((f.dir / L"1Cv8.1CD").c_str());
         },
         L"BasePath: ОШИБКА: в каталоге "},
        {"infobase not writable",
         [](CheckFixture& f) {
             f.settings.WMClose = true;
             f.denied = f.dir / L"1Cv8.1CD";
         },
         L"BasePath: ОШИБКА: у учётной записи службы нет права читать и изменять"},
        {"flag folder not writable (server infobase)",
         [](CheckFixture& f) {
             // For a server infobase no 1Cv8.1CD is looked for, but the wm_close flag file is
             // still created in BasePath. Refusing access to the folder must therefore fail the
             // flag's line and leave the BasePath line passing.
             f.settings.SQL = true;
             f.denied = f.settings.BasePath;
         },
         L"BasePath (файл-флаг wm_close): ОШИБКА: у учётной записи службы нет права создавать файлы в"},
        {"flag folder missing (server infobase)",
         [](CheckFixture& f) {
             f.settings.SQL = true;
             f.settings.BasePath = f.dir / L"gone";
         },
         L"BasePath (файл-флаг wm_close): ОШИБКА: каталог "},
        {"logon not readable",
         [](CheckFixture& f) {
             // The key has to exist first: with no logon stored there is nothing to read, and the
             // line passes with the default user. denied uses MACHINE\, the way the Windows
             // security functions name a key under HKEY_LOCAL_MACHINE.
             SaveLogon(InfobaseLogon{}, kLogonKey);
             f.denied = L"MACHINE\\" + kLogonKey;
         },
         L"Вход в информационную базу: ОШИБКА: у учётной записи службы нет права читать ключ"},
        {"client arguments", [](CheckFixture& f) { f.clientArguments = L"/C\"open"; },
         L"ClientArguments: ОШИБКА: "},
        {"dependency", [](CheckFixture& f) { f.dependOn = L"Spooler;NoSuchService"; },
         L"DependOnService: ОШИБКА: службы NoSuchService нет"},
        {"account gone",
         [](CheckFixture& f) {
             // The fake resolver answers this name with an empty SID. Without a SID no access can
             // be asked about, so three more lines fail after the account's own, four in all.
             f.installed = ServiceAccount{AccountKind::User, L"CORP\\gone"};
         },
         // What the account may do cannot be checked either.
         L"Учётная запись службы: ОШИБКА: не найдена: пользователь CORP\\gone", 4},
        {"no right to log on as a service",
         [](CheckFixture& f) {
             // This account resolves, and every access question is answered with yes; it fails
             // only because held is empty and Holds says no.
             f.installed = ServiceAccount{AccountKind::User, L"CORP\\ivanov"};
         },
         L"Учётная запись службы: ОШИБКА: пользователь CORP\\ivanov (служба Service1C_CheckTest "
         L"установлена с ней) не имеет права входа в качестве службы"},
        {"log folder someone else's",
         [](CheckFixture& f) {
             // held is empty here too, yet one line alone fails: a virtual account is not asked
             // for the logon right. What fails is the recorded log folder, which exists already
             // but was made by the user running the test.
             f.installed = ServiceAccount{AccountKind::Virtual, L"NT SERVICE\\Service1C_CheckTest"};
             f.logFolder = f.dir.Path();
         },
         L"Папка журнала: ОШИБКА: "},
        {"log folder cannot be made",
         [](CheckFixture& f) {
             ::CreateDirectoryW((f.dir / L"temp").c_str(), nullptr);
             // temp exists and logs does not, so the question has to be put to the nearest folder
             // that is there. denied names temp without a trailing backslash, as the comparison is
             // exact.
             f.logFolder = f.dir / L"temp\\logs\\";
             f.denied = f.dir / L"temp";
         },
         L"Папка журнала: ОШИБКА: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CheckFixture& f = *this;
        // A copy of the settings alone. The spoilers change the fixture directly, and Run then
        // writes the file from whatever they left.
        const ServiceSettings kept = settings;
        c.spoil(f);
        const std::vector<CheckLine> lines = Run();
        const std::vector<std::wstring> failed = Failed(lines);
        // Stops the test when the count is wrong, since the next line reads failed[0]. The exact
        // count also shows that spoiling one setting does not make unrelated lines fail.
        ASSERT_EQ(failed.size(), c.failing) << Joined(lines);
        EXPECT_EQ(failed[0].rfind(c.line, 0), 0u) << plat::ToUtf8(failed[0]);
        // Back as it was for the next case.
        settings = kept;
        // kept covers only settings, so everything else that a case can touch is put back by hand,
        // including the infobase file that one case deletes and the logon key that another
        // creates. A new case that spoils another member needs its own line here.
        denied.clear();
        clientArguments.clear();
        dependOn = L"Spooler";
        installed = ServiceAccount{};
        logFolder.clear();
        WriteBytes(dir / L"1Cv8.1CD", "base");
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kLogonKey.c_str());
    }
}

TEST_F(CheckFixture, NotInstalledTheAccountInstallWouldGiveIsCheckedAndSaidSo) {
    // The remaining checks still need an account to ask about, so the one that a plain /install
    // would register, LocalSystem, takes its place.
    installed.reset();
    const std::vector<CheckLine> lines = Run();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].Text,
              L"Учётная запись службы: ок: LocalSystem (служба Service1C_CheckTest не "
              L"установлена: её даст /install без /account)");
}

TEST_F(CheckFixture, TheExitCodeIsZeroOneOrTwoAndAFailingStartIsReportedInTheSameWords) {
    // Not interactive, so the result goes to WriteEvent, the only outlet that keeps what it is
    // given. One entry is expected for each of the three runs.
    struct Outlets : plat::NoticeOutlets {
        bool Interactive() override { return false; }
        void Box(const std::wstring&, plat::NoticeKind) override {}
        void WriteStandardError(const std::wstring&) override {}
        void WriteEvent(const std::wstring& text, plat::NoticeKind) override { told.push_back(text); }
        std::vector<std::wstring> told;
    } outlets;
    WriteSettings();
    // 0 means that every line passed, 1 that at least one failed and 2 that the switches were not
    // accepted.
    EXPECT_EQ(RunCheckSwitch({L"/check"}, nullptr, outlets, env), 0);
    dependOn = L"NoSuchService";
    WriteSettings();
    EXPECT_EQ(RunCheckSwitch({L"/check"}, nullptr, outlets, env), 1);
    // The settings are still the failing ones, but the answer is 2 and not 1: the switches are
    // judged before any check is run.
    EXPECT_EQ(RunCheckSwitch({L"/check", L"/silent"}, nullptr, outlets, env), 2);
    ASSERT_EQ(outlets.told.size(), 3u);
    EXPECT_NE(outlets.told[1].find(L"DependOnService: ОШИБКА: службы NoSuchService нет"),
              std::wstring::npos);

    RecordingEventLog events;
    // dependOn still names the missing service, so exactly one line fails. ReportFailedChecks
    // leaves out the lines that passed and writes the failing one under the service's name, with
    // the text the administrator saw from /check.
    const std::vector<CheckLine> lines = RunChecks(env);
    ReportFailedChecks(lines, events, L"Service1C_CheckTest");
    EXPECT_EQ(events.entries,
              (std::vector<std::wstring>{
                  L"Service1C_CheckTest|DependOnService: ОШИБКА: службы NoSuchService нет"}));
}

// ------------------------------------------------ Service.exe /install /account, /account

namespace {

constexpr wchar_t kRunInstance[] = L"AccountRun";
// Has to be the service name that /instance AccountRun leads to; the tests pass the instance to
// Service.exe and look the result up under this name.
constexpr wchar_t kRunService[] = L"Service1C_AccountRun";

// The exit code, and what was written to standard output and standard error together, as Start
// gives the child one handle for both.
struct Outcome {
    DWORD code = 0;
    std::wstring said;
};

// Service.exe from a folder of its own, removed with its registrations.
struct ServiceExeFixture : ::testing::Test {
    ServiceExeFixture() {
        EXPECT_TRUE(::CopyFileW(Exe().c_str(), exe.c_str(), FALSE)) << ::GetLastError();
        // These tests register with the real service manager. A run that was cut short may have
        // left its services behind, and an /install over them would not start from nothing, so
        // they are removed before each test as well as after it.
        ScopedService::Remove(kRunService);
        ScopedService::Remove(L"Service1C_AccountNew");
    }
    ~ServiceExeFixture() override {
        ScopedService::Remove(kRunService);
        ScopedService::Remove(L"Service1C_AccountNew");
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ServiceIdentity(kRunInstance).LogonKeyPath().c_str());
    }

    // `switches` with `input` as standard input; what it printed.
    Outcome Start(const std::wstring& switches, const std::string& input = "") {
        // With no input given the file is empty, so a program asking for a password meets the end
        // of the file at once and does not wait for a keyboard. The test of a user without a
        // password depends on this.
        WriteBytes(dir / L"in.txt", input);
        // The TRUE makes the two handles inheritable; without it the child could not use them as
        // its standard handles.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        plat::UniqueFile in(::CreateFileW((dir / L"in.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          &inherit, OPEN_EXISTING, 0, nullptr));
        plat::UniqueFile out(::CreateFileW((dir / L"out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                           &inherit, CREATE_ALWAYS, 0, nullptr));
        ChildStart how;
        how.standardHandles = true;
        how.input = in.get();
        how.output = out.get();
        how.error = out.get();
        const Child child = StartChild(L"\"" + exe + L"\" " + switches, how);
        Outcome run;
        run.code = WaitExit(child, 30000);
        // The child has exited, so its output is complete. Our own write handle is closed first,
        // because opening the file for reading can fail with a sharing violation while it is open
        // for writing.
        out.reset();
        run.said = Printed(ReadBytes(dir / L"out.txt"));
        return run;
    }

    static std::wstring ObjectName(const std::wstring& service) {
        const plat::OpenedService opened = plat::ServiceManager::Connect().TryOpen(service,
                                                                                   SERVICE_QUERY_CONFIG);
        return opened ? opened.Config().account : L"<none>";
    }
    // The command line stored in the registration, which other users of the machine can read; the
    // tests look here for a password that must not have got in.
    static std::wstring CommandLineOf(const std::wstring& service) {
        const plat::OpenedService opened = plat::ServiceManager::Connect().TryOpen(service,
                                                                                   SERVICE_QUERY_CONFIG);
        return opened ? opened.Config().binaryPath : L"<none>";
    }

    TempDir dir{L"account exe"};
    // Initialised from dir, so it has to be declared after it. The folder's name contains a space,
    // which is why Start puts the path in quotes.
    const std::wstring exe = dir / L"Service.exe";
};

}  // namespace

TEST_F(ServiceExeFixture, InstallWithAnAccountRegistersItAndAChangeIsReadBack) {
    const Outcome install = Start(L"/install /silent /instance AccountRun /account virtual");
    // An assertion, because everything that follows changes and reads this registration.
    ASSERT_EQ(install.code, 0u) << plat::ToUtf8(install.said);
    EXPECT_EQ(ObjectName(kRunService), L"NT SERVICE\\Service1C_AccountRun");
    // A user: its password from standard input, never from the command line.
    const std::wstring user = L".\\" + UserName();
    // The password is the first line of standard input, with its line end. The next checks make
    // sure that it is neither printed back nor stored in the command line.
    const Outcome change = Start(L"/account " + user + L" /instance AccountRun", "Secret-42\r\n");
    ASSERT_EQ(change.code, 0u) << plat::ToUtf8(change.said);
    EXPECT_EQ(ObjectName(kRunService), user);
    EXPECT_NE(change.said.find(L"вступит в силу при следующем запуске службы"), std::wstring::npos)
        << plat::ToUtf8(change.said);
    EXPECT_EQ(change.said.find(L"Secret-42"), std::wstring::npos);
    EXPECT_EQ(CommandLineOf(kRunService).find(L"Secret-42"), std::wstring::npos);
    // Its log is where the service recorded it, and /status says so.
    const std::wstring folder = L"C:\\Windows\\ServiceProfiles\\x\\Temp\\!1C Log Files\\AccountRun\\";
    // The service is never started in this test, so the record it would make at its start is
    // written here in its place.
    RecordLogFolder(kRunService, folder);
    EXPECT_EQ(Start(L"/status /instance AccountRun").said,
              L"Service1C_AccountRun: остановлена\r\nЖурнал: " + folder + L"\r\n");
    // An install with a user: the password read before the registration is made.
    const Outcome withUser = Start(L"/install /silent /instance AccountNew /account " + user,
                                   "Secret-42\r\n");
    ASSERT_EQ(withUser.code, 0u) << plat::ToUtf8(withUser.said);
    EXPECT_EQ(ObjectName(L"Service1C_AccountNew"), user);
    EXPECT_EQ(withUser.said.find(L"Secret-42"), std::wstring::npos);
    EXPECT_EQ(CommandLineOf(L"Service1C_AccountNew").find(L"Secret-42"), std::wstring::npos);
    // Back to LocalSystem: the status line as it always was.
    const Outcome back = Start(L"/account LocalSystem /instance AccountRun");
    ASSERT_EQ(back.code, 0u) << plat::ToUtf8(back.said);
    EXPECT_EQ(ObjectName(kRunService), L"LocalSystem");
    // The whole output is one line: under LocalSystem the log's folder is no longer printed,
    // though a folder was recorded a few steps earlier.
    EXPECT_EQ(Start(L"/status /instance AccountRun").said, L"Service1C_AccountRun: остановлена\r\n");
}

TEST_F(ServiceExeFixture, WhatCannotBeHonouredIsRefusedAndChangesNothing) {
    ASSERT_EQ(Start(L"/install /silent /instance AccountRun").code, 0u);
    // Compared after every row, so a refused switch that still changed the registration is found
    // in the row that did it.
    const std::wstring before = ObjectName(kRunService);
    struct Case {
        const wchar_t* switches;
        // 2 is for a request refused as written: an unknown or unresolvable account, or switches
        // that do not go together. 1 is for a well-formed request that could not be carried out,
        // such as a service that is not installed or a password that never came.
        DWORD code;
        const wchar_t* says;
    } cases[] = {
        {L"/account .\\no-such-user-1c /instance AccountRun", 2, L"не найдена"},
        {L"/account nobody /instance AccountRun", 2, L"не распознана"},
        {L"/account /instance AccountRun", 2, L"/account"},
        // A password on the command line is no password: the switch is refused.
        {L"/account .\\root Secret-42 /instance AccountRun", 2,
         L"пароль в командной строке не принимается"},
        {L"/account virtual /status /instance AccountRun", 2, L"допускаются только"},
        {L"/account virtual /account LocalSystem /instance AccountRun", 2, L"дважды"},
        {L"/account virtual /instance NotInstalled", 1, L"не установлена"},
        // A user with no password given: nothing to register.
        {L"/account .\\root /instance AccountRun", 1, L"Пароль не получен"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.switches));
        // No input is passed, so standard input is empty. Only the last row gets as far as reading
        // a password; the others must be refused earlier and with their own text.
        const Outcome run = Start(c.switches);
        EXPECT_EQ(run.code, c.code) << plat::ToUtf8(run.said);
        EXPECT_NE(run.said.find(c.says), std::wstring::npos) << plat::ToUtf8(run.said);
        EXPECT_EQ(run.said.find(L"Secret-42"), std::wstring::npos) << "never said back";
        EXPECT_EQ(ObjectName(kRunService), before);
    }
    // An install with an account that does not resolve registers nothing.
    const Outcome install = Start(L"/install /silent /instance AccountNew /account .\\no-such-user-1c");
    EXPECT_EQ(install.code, 2u) << plat::ToUtf8(install.said);
    // The account is checked before the service is created, so there is no registration to undo.
    EXPECT_EQ(ObjectName(L"Service1C_AccountNew"), L"<none>");
}

TEST_F(ServiceExeFixture, CheckRunsInstalledOrNotWithItsExitCode) {
    // Not installed, with no settings file: no client to run, said on its line.
    const Outcome run = Start(L"/check /instance AccountRun");
    EXPECT_EQ(run.code, 1u) << plat::ToUtf8(run.said);
    EXPECT_NE(run.said.find(L"не установлена: её даст /install без /account"), std::wstring::npos)
        << plat::ToUtf8(run.said);
    EXPECT_NE(run.said.find(L"BinPath: ОШИБКА: путь к 1cv8.exe не задан"), std::wstring::npos)
        << plat::ToUtf8(run.said);
    // The switch combination is refused before any setting is looked at; with the checks run, the
    // missing client would have given 1.
    EXPECT_EQ(Start(L"/check /silent").code, 2u);
}

TEST(CheckAtStart, AFailingCheckGoesToTheEventLogAndTheDaysLogKeepsItsLines) {
    TempDir temp{L"tmp"};
    // The log folder is made under TMP, so the variable has to point at the test's own folder
    // before the module starts; otherwise the lines would go to the machine's real log.
    ScopedEnv tmp{L"TMP", temp.Path()};
    TempDir config{L"cfg"};
    const std::wstring ini = config / L"Service.ini";
    // There is no BinPath at all, which is the failure looked for later. BasePath leads nowhere
    // too, so the start reports more than one line.
    WriteBytes(ini, Utf16File(L"[Paths]\r\nBasePath=C:\\nowhere\r\n[Info]\r\nwm_close=1\r\n"));
    RecordingEventLog events;
    std::vector<std::wstring> log;
    {
        TService1C module;
        module.ClientEnvironment.settingsPath = ini;
        module.ClientEnvironment.events = &events;
        // Keeps the test away from a logon that may be stored in the registry of the machine it
        // runs on.
        module.ClientEnvironment.controller.loadLogon = [] { return InfobaseLogon{}; };
        bool started = false;
        module.ServiceStart(started);
        module.ServiceStopShutdown();
        // Read after the stop, so the log is complete, and before the folder is removed below.
        log = LogMessagesIn(temp.Path() + L"!1C Log Files\\");
    }
    RemoveTree(temp.Path() + L"!1C Log Files");
    bool reported = false;
    // Looks for one entry among several instead of comparing the list, since the other failing
    // settings and the service's own events land there too.
    for (const std::wstring& e : events.entries)
        reported = reported || e == L"Service1C|BinPath: ОШИБКА: путь к 1cv8.exe не задан";
    EXPECT_TRUE(reported);
    for (const std::wstring& line : log)
        EXPECT_EQ(line.find(L"ОШИБКА"), std::wstring::npos) << plat::ToUtf8(line);
    // The loop above would also pass over an empty log, so this makes sure that there was
    // something to search, and that front() has a line to return.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), L"---------------------Service Start-----------------------");
}
