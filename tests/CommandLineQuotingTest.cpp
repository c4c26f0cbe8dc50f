// The client's command line read back by the standard Windows argument rules:
// every value comes back exactly as it was meant, also one that ends in a
// backslash, or it is refused.

#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "platform/Paths.h"
#include "platform/UniqueHandle.h"
#include "service/MainClass.h"
#include "shared/CommandLineValue.h"

namespace {

using Args = std::vector<std::wstring>;

// Cuts a line into arguments with the system's own parser. The array and its strings share one
// allocation owned by argv, so they are copied out before it is released. On failure the pointer
// is null and the range is empty, which gives no arguments. An empty line must not be passed: the
// system answers it with the path of the running program.
Args Split(const std::wstring& line) {
    int count = 0;
    const plat::UniqueLocal<wchar_t*> argv(::CommandLineToArgvW(line.c_str(), &count));
    return Args(argv.get(), argv.get() + (argv ? count : 0));
}

// The nine arguments in the order the client gets them. Quotes vanish in parsing, so
// /N"ServiceAdmin" is one argument, /NServiceAdmin, and an empty password leaves a bare /P. The
// mode and the infobase are two separate arguments.
Args Expected(const std::wstring& bin, const std::wstring& mode, const std::wstring& infobase,
              const InfobaseLogon& logon) {
    return {bin,
            L"ENTERPRISE",
            mode,
            infobase,
            L"/N" + logon.User,
            L"/P" + logon.Password,
            L"/WA-",
            L"/AU-",
            L"/DisableStartupMessages"};
}

// Checks each line twice: Split must return the values as they were meant, and where the exact
// text is known, the text itself must match.
TEST(Quoting, EveryArgumentComesBackAsMeant) {
    struct Case {
        const char* name;
        std::wstring bin;
        bool server;        // the server infobase srv1c\trade
        std::wstring base;  // the file infobase, or the server mode's flag folder (not on the line)
        InfobaseLogon logon;
        // The whole line; empty: the plain concatenation, where nothing is mended.
        std::wstring expected;
    };
    const Case cases[] = {
        {"plain values",
         L"C:\\Program Files\\1cv8\\bin\\1cv8.exe",
         false,
         L"D:\\Базы\\Торговля 1",
         {L"ServiceAdmin", L"secret"},
         L""},
        {"drive root, as the settings window stores it",
         L"C:\\1cv8.exe",
         false,
         L"C:\\",
         {L"ServiceAdmin", L"a b"},
         L""},
        {"folder with a final backslash",
         L"C:\\1cv8.exe",
         false,
         L"D:\\Bases\\",
         {L"ServiceAdmin", L"x"},
         L""},
        {"folder with two final backslashes",
         L"C:\\1cv8.exe",
         false,
         L"\\\\srv\\flags\\\\",
         {L"u", L"p"},
         L""},
        {"share root", L"C:\\1cv8.exe", false, L"\\\\srv\\flags\\", {L"u", L"p"}, L""},
        {"client path with a final backslash", L"C:\\1cv8\\", false, L"D:\\Bases", {L"u", L"p"}, L""},
        {"backslashes inside user and password",
         L"C:\\1cv8.exe",
         false,
         L"D:\\Bases",
         {L"DOMAIN\\user", L"a \\ b\\\\c"},
         L""},
        {"empty password", L"C:\\1cv8.exe", false, L"D:\\Bases", {L"ServiceAdmin", L""}, L""},
        {"server infobase", L"C:\\1cv8.exe", true, L"", {L"Главный бухгалтер", L"p w"}, L""},
        {"file infobase, piece by piece",
         L"C:\\Program Files\\1cv8\\bin\\1cv8.exe",
         false,
         L"D:\\Базы\\Торговля",
         {L"ServiceAdmin", L"secret"},
         L"\"C:\\Program Files\\1cv8\\bin\\1cv8.exe\" ENTERPRISE /F \"D:\\Базы\\Торговля\" "
         L"/N\"ServiceAdmin\" /P\"secret\" /WA- /AU- /DisableStartupMessages"},
        {"server infobase, piece by piece, its flag folder left out",
         L"C:\\1cv8.exe",
         true,
         L"\\\\share\\flags",
         {L"ServiceAdmin", L"secret"},
         L"\"C:\\1cv8.exe\" ENTERPRISE /S \"srv1c\\trade\" /N\"ServiceAdmin\" /P\"secret\" "
         L"/WA- /AU- /DisableStartupMessages"},
        {"empty password, piece by piece",
         L"C:\\Program Files\\1cv8\\bin\\1cv8.exe",
         false,
         L"D:\\Базы\\Торговля",
         {L"ServiceAdmin", L""},
         L"\"C:\\Program Files\\1cv8\\bin\\1cv8.exe\" ENTERPRISE /F \"D:\\Базы\\Торговля\" "
         L"/N\"ServiceAdmin\" /P\"\" /WA- /AU- /DisableStartupMessages"},
        {"blanks in user and password, piece by piece",
         L"C:\\1cv8.exe",
         true,
         L"\\\\share\\flags",
         {L"Главный бухгалтер", L"a b  c"},
         L"\"C:\\1cv8.exe\" ENTERPRISE /S \"srv1c\\trade\" /N\"Главный бухгалтер\" /P\"a b  c\" "
         L"/WA- /AU- /DisableStartupMessages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceSettings s;
        s.BinPath = c.bin;
        s.BasePath = c.base;
        s.SQL = c.server;
        // The cluster address goes unused by a file infobase.
        s.SQLServ = c.server ? L"srv1c" : L"ignored";
        s.DBServ = L"trade";
        // An empty answer means that no value is refused. The line is built only after this check,
        // the order in which the two functions belong.
        ASSERT_EQ(RefusedCommandLineValue(s, c.logon), L"");
        const std::wstring line = Build1CCommandLine(s, c.logon);
        // In server mode the base path is not expected anywhere, even where the case gives one.
        EXPECT_EQ(Split(line), s.SQL ? Expected(c.bin, L"/S", L"srv1c\\trade", c.logon)
                                     : Expected(c.bin, L"/F", c.base, c.logon));
        if (!c.expected.empty()) {
            EXPECT_EQ(line, c.expected);
        } else if (!EndsInBackslash(c.base)) {
            // Nothing to mend: the line is the plain concatenation.
            EXPECT_EQ(line, L"\"" + c.bin + L"\" ENTERPRISE " +
                                (s.SQL ? L"/S \"srv1c\\trade" : L"/F \"" + c.base) + L"\" /N\"" +
                                c.logon.User + L"\" /P\"" + c.logon.Password +
                                L"\" /WA- /AU- /DisableStartupMessages");
        }
    }
}

TEST(Quoting, ValuesThatWouldEndTheirArgumentAreRefused) {
    // The length is passed for the value with a zero inside; without it the string would end at
    // that character and hold only "a".
    const std::wstring bad[] = {
        L"a\"b", L"\" /C \"x", L"a\nb", L"a\rb", L"a\tb", std::wstring(L"a\0b", 3), L"a\x7f"};
    struct Field {
        const wchar_t* name;
        bool server;
        // Each row sets exactly one of the two member pointers and leaves the other null, so one
        // table covers both structures.
        std::wstring ServiceSettings::*setting;
        std::wstring InfobaseLogon::*logon;
    };
    const Field fields[] = {
        {L"параметр BinPath в Service.ini", false, &ServiceSettings::BinPath, nullptr},
        {L"параметр BasePath в Service.ini", false, &ServiceSettings::BasePath, nullptr},
        {L"параметр SQLServ в Service.ini", true, &ServiceSettings::SQLServ, nullptr},
        {L"параметр DBServ в Service.ini", true, &ServiceSettings::DBServ, nullptr},
        {L"имя пользователя информационной базы", false, nullptr, &InfobaseLogon::User},
        {L"пароль пользователя информационной базы", true, nullptr, &InfobaseLogon::Password},
    };
    // Six fields by seven values, each pair with fresh settings, so no bad value carries over to
    // the next.
    for (const Field& f : fields) {
        for (const std::wstring& value : bad) {
            ServiceSettings s;
            // The mode is the one that puts the field on the line. The values set below are good,
            // so a refusal can only name the field under test.
            s.SQL = f.server;
            s.BinPath = L"C:\\1cv8.exe";
            s.BasePath = L"C:\\base";
            s.SQLServ = L"srv";
            s.DBServ = L"db";
            InfobaseLogon logon;
            // Overwrites the good value through the member pointer.
            if (f.setting) s.*f.setting = value;
            if (f.logon) logon.*f.logon = value;
            EXPECT_EQ(RefusedCommandLineValue(s, logon), f.name);
        }
    }
    // A value the mode does not use cannot harm the command line.
    ServiceSettings server;
    server.SQL = true;
    server.BasePath = L"C:\\\"flags";
    EXPECT_EQ(RefusedCommandLineValue(server, {}), L"");
    ServiceSettings file;
    file.SQLServ = L"\"";
    file.DBServ = L"\"";
    EXPECT_EQ(RefusedCommandLineValue(file, {}), L"");
}

// Only the base path gets its final backslashes doubled; in the user, the password and the
// infobase name they are refused. Written as /P"secret\" the quote would become part of the
// password and the next arguments would join it. An even number does not help: two backslashes
// before the quote would be read as one, a different password.
TEST(Quoting, ValuesThatWouldEscapeTheirClosingQuoteAreRefused) {
    struct Case {
        const char* name;
        bool server;
        std::wstring user;
        std::wstring password;
        std::wstring dbServ;
        // The name of the value as the log gives it, not the value itself.
        std::wstring refused;  // empty: carried
    };
    const Case cases[] = {
        {"user DOMAIN\\", false, L"DOMAIN\\", L"a b", L"trade", L"имя пользователя информационной базы"},
        {"password ending in a backslash", false, L"u", L"secret\\", L"trade",
         L"пароль пользователя информационной базы"},
        {"password of backslashes", true, L"u", L"\\\\", L"trade",
         L"пароль пользователя информационной базы"},
        {"infobase name ending in a backslash", true, L"u", L"p", L"trade\\",
         L"параметр DBServ в Service.ini"},
        {"infobase name unused by a file infobase", false, L"u", L"p", L"trade\\", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceSettings s;
        s.SQL = c.server;
        s.BinPath = L"C:\\1cv8.exe";
        // Ends in a backslash in every case and still must not be refused, since that one is
        // mended.
        s.BasePath = L"C:\\";
        s.SQLServ = L"srv1c";
        s.DBServ = c.dbServ;
        std::wstring reason;
        EXPECT_EQ(RefusedCommandLineValue(s, {c.user, c.password}, &reason), c.refused);
        // The reason is compared only for refused values; the test expects nothing of it
        // otherwise.
        if (!c.refused.empty()) {
            EXPECT_EQ(reason, L"оканчивается обратной косой чертой");
        }
    }
}

// Before a closing quote the parser reads 2n backslashes as n, so doubling the final run restores
// it: two become four. A backslash further inside, as in C:\a, is read literally and must stay
// single.
TEST(Quoting, TrailingBackslashesAreDoubledAndNothingElse) {
    const std::pair<std::wstring, std::wstring> cases[] = {{L"", L""},
                                                           {L"C:\\", L"C:\\\\"},
                                                           {L"C:\\a", L"C:\\a"},
                                                           {L"a\\\\", L"a\\\\\\\\"},
                                                           {L"\\", L"\\\\"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(WithTrailingBackslashesDoubled(in), out);
    EXPECT_TRUE(EndsInBackslash(L"DOMAIN\\"));
    EXPECT_FALSE(EndsInBackslash(L"DOMAIN\\user"));
    EXPECT_FALSE(EndsInBackslash(L""));
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
struct QuotingController : testing_support::ControllerFixture {};

TEST_F(QuotingController, UserEndingInABackslashLaunchesNothingAndTheLogNamesTheValue) {
    WriteSettings(FileInfobase(true));
    logon = {L"DOMAIN\\", L"secret with blanks"};
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    EXPECT_EQ(c.dw1CProccessID, 0u);
    EXPECT_FALSE(plat::FileExists(standIn.RecordPath()));
    const std::vector<std::wstring> lines = LogLines();
    // The whole log is compared, so an extra line would fail the test too.
    EXPECT_EQ(lines,
              (std::vector<std::wstring>{L"Старт 1c...",
                                         L"Запуск 1с отменён: имя пользователя информационной базы "
                                         L"оканчивается обратной косой чертой"}));
    // The password has its own recognisable word, so a leak of any part with that word would show
    // in any line.
    for (const std::wstring& line : lines) EXPECT_EQ(line.find(L"secret"), std::wstring::npos);
}

}  // namespace

namespace {

// The client's own arguments come after ours, one blank between, as written;
// none leave the line exactly as it always was.
TEST(ClientArguments, FollowTheLineAsWrittenAndReadBackAsTheirOwnArguments) {
    ServiceSettings s;
    s.BinPath = L"C:\\1cv8.exe";
    s.BasePath = L"D:\\Bases\\Trade";
    const InfobaseLogon logon{L"ServiceAdmin", L"secret"};
    // The line without extra arguments is the base that every case below is compared with.
    const std::wstring plain = Build1CCommandLine(s, logon);
    // Empty arguments must not even leave a blank at the end.
    EXPECT_EQ(Build1CCommandLine(s, logon, L""), plain);
    struct Case {
        std::wstring arguments;
        Args extra;
    };
    // Quotes in the middle of an argument hold its blanks together and then vanish: /C"a b" is the
    // single argument /Ca b. An escaped quote stays in the result as a plain one.
    const Case cases[] = {
        {L"/UC1234", {L"/UC1234"}},
        {L"/C\"обмен с сайтом\" /UC\"код блокировки\"", {L"/Cобмен с сайтом", L"/UCкод блокировки"}},
        {L"/Execute \"D:\\Обработки\\Обмен.epf\"", {L"/Execute", L"D:\\Обработки\\Обмен.epf"}},
        {L"/C\"a \\\"quoted\\\" word\"", {L"/Ca \"quoted\" word"}},
    };
    for (const Case& c : cases) {
        const std::wstring line = Build1CCommandLine(s, logon, c.arguments);
        EXPECT_EQ(line, plain + L" " + c.arguments);
        Args expected = Expected(s.BinPath, L"/F", s.BasePath, logon);
        // The client's arguments follow the nine fixed ones, which must themselves come back
        // unchanged.
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(Split(line), expected) << plat::ToUtf8(c.arguments);
        // The same texts must pass the check made before a launch, so that what is proved to parse
        // is also allowed.
        EXPECT_EQ(AppendedArgumentsRefusal(c.arguments), L"") << plat::ToUtf8(c.arguments);
    }
}

// Whether a quote closes depends on the backslashes before it: after an odd number it is a literal
// character, after an even number it counts. In /C"a \" b the argument is therefore still open at
// the end.
TEST(ClientArguments, AnOpenQuoteOrAControlCharacterIsRefused) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"/C\"open", L"содержит незакрытую кавычку"},
        {L"/C\"a\" /UC\"b", L"содержит незакрытую кавычку"},
        {L"/C\"a \\\" b", L"содержит незакрытую кавычку"},  // the escaped quote closes nothing
        {L"/C\"a\\\\\" b", L""},                            // two backslashes: the quote closes
        {L"/UC1\r\n/C2", L"содержит управляющий символ"},
        {L"/C\ta", L"содержит управляющий символ"},
        {L"", L""},
    };
    for (const auto& [arguments, refusal] : cases)
        EXPECT_EQ(AppendedArgumentsRefusal(arguments), refusal) << plat::ToUtf8(arguments);
}

TEST_F(QuotingController, ClientArgumentsReachTheClientAndAreNeverLogged) {
    WriteSettings(FileInfobase(true));
    ::WritePrivateProfileStringW(L"Service", L"ClientArguments", L"/C\"обмен 1\" /UC7319",
                                 IniPath().c_str());
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    ASSERT_NE(c.dw1CProccessID, 0u) << LogText();
    // The record is read only after the client has reported itself ready; before that it may not
    // hold the command line yet.
    ASSERT_TRUE(standIn.WaitFor(L"ready", 20000));
    const Args got = Split(standIn.CommandLine());
    // Guards the step back by two from the end.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(Args(got.end() - 2, got.end()), (Args{L"/Cобмен 1", L"/UC7319"}));
    // Stopped before the log is read, so that the lines written on stopping are searched as well.
    c.Stop1C();
    // The digits of /UC7319 serve as the mark: they would turn up however the argument was quoted
    // in a log line.
    for (const std::wstring& line : LogLines()) EXPECT_EQ(line.find(L"7319"), std::wstring::npos);
}

// One open quote rejects the whole value, including the well-formed /UC7319 before it; the client
// is not started with the good part. The exact log shows that only the parameter is named.
TEST_F(QuotingController, ClientArgumentsThatBreakTheLineLaunchNothing) {
    WriteSettings(FileInfobase(true));
    ::WritePrivateProfileStringW(L"Service", L"ClientArguments", L"/UC7319 /C\"open", IniPath().c_str());
    TMainTaskProcessor c(Settings(), Env());
    c.Start1C();
    EXPECT_EQ(c.dw1CProccessID, 0u);
    EXPECT_FALSE(plat::FileExists(standIn.RecordPath()));
    EXPECT_EQ(LogLines(), (std::vector<std::wstring>{L"Старт 1c...",
                                                     L"Запуск 1с отменён: параметр ClientArguments в "
                                                     L"Service.ini содержит незакрытую кавычку"}));
}

}  // namespace
