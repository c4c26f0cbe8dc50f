#pragma once
// Every key of "Service.ini", each spelled here once: its section and key,
// its kind, default and bounds, the installer package's property (also the
// name the /settings switch takes) and its meaning in one line. LoadSettings,
// SaveSettings, LoadServiceOptions, the settings window, /settings, the
// sample file, the package's property list and the check of the guide's key
// table all take them from here.
//
// Adding a key: one entry below and its place in kAllSettings, then its use
// (CONTRIBUTING.md has the checklist). Plain standard C++, no Windows
// header: tools/settings-schema.cpp, a program of the build machine, reads
// it too.

#include <climits>

enum class SettingKind {
    Text,       // a path or a name; no double quote or control character
    Flag,       // read as a whole number, 0 no, any other yes; written 0 or 1
    Seconds,    // a whole number of seconds from Least to Most (0 allowed where Least is 0)
    Number,     // a whole number of other units (minutes, days) from Least to Most
    Arguments,  // switches appended to a command line as written: quotes in pairs, no control character
    Times,      // local times of day "HH:MM", a comma between (TimesOfDay.h); empty for none
};

struct Setting {
    const wchar_t* Section;
    const wchar_t* Key;
    SettingKind Kind;
    int Default;  // Flag and Seconds; a Text key defaults to empty
    int Least;    // Seconds: a smaller value in the file is read as Least
    int Most;
    const wchar_t* Property;  // the package's public property and the /settings name
    const wchar_t* Sample;    // the value the sample file shows
    const wchar_t* Meaning;   // in Russian, for the sample file
};

// A section whose keys are the administrator's own (not names of ours): its
// name, its meaning and the commented example lines the sample file shows.
struct SettingsSection {
    const wchar_t* Name;
    const wchar_t* Meaning;  // in Russian, for the sample file
    const wchar_t* Sample;   // lines of the sample, each already commented out
};

namespace settings {

// clang-format off
//                                     section     key               kind                  default least most     property          sample
inline constexpr Setting     BasePath     {L"Paths",   L"BasePath",      SettingKind::Text,    0,   0, 0,       L"BASEPATH",      L"D:\\Bases\\Trade",
    L"Каталог файловой базы (в нём лежит 1Cv8.1CD), без \\ в конце; для серверной базы — общая с 1С папка, где служба создаёт файл-флаг wm_close."};
inline constexpr Setting     BinPath      {L"Paths",   L"BinPath",       SettingKind::Text,    0,   0, 0,       L"BINPATH",       L"C:\\Program Files\\1cv8\\8.3.24.1467\\bin\\1cv8.exe",
    L"Полный путь к клиенту 1С:Предприятия 1cv8.exe."};
inline constexpr Setting     SQLServ      {L"SQL",     L"SQLServ",       SettingKind::Text,    0,   0, 0,       L"SQLSERV",       L"",
    L"Только для серверной базы (SQL=1): адрес кластера серверов 1С."};
inline constexpr Setting     DBServ       {L"SQL",     L"DBServ",        SettingKind::Text,    0,   0, 0,       L"DBSERV",        L"",
    L"Только для серверной базы: имя базы в кластере."};
inline constexpr Setting     SQL          {L"Info",    L"SQL",           SettingKind::Flag,    0,   0, 1,       L"SQL",           L"0",
    L"0 — файловая база, 1 — база в кластере серверов 1С."};
inline constexpr Setting     WMClose      {L"Info",    L"wm_close",      SettingKind::Flag,    0,   0, 1,       L"WMCLOSE",       L"0",
    L"0 — закрывать клиента файлом-флагом wm_close, 1 — сообщением WM_CLOSE его главному окну."};
inline constexpr Setting     StopTimeout  {L"Service", L"StopTimeout",   SettingKind::Seconds, 180, 1, INT_MAX, L"STOPTIMEOUT",   L"180",
    L"Сколько секунд остановка службы ждёт закрытия клиента, затем клиент завершается принудительно. По умолчанию 180, не меньше 1."};
inline constexpr Setting     RestartClient{L"Service", L"RestartClient", SettingKind::Flag,    0,   0, 1,       L"RESTARTCLIENT", L"0",
    L"1 — запускать клиента заново, если он завершился сам; 0 — не запускать (по умолчанию)."};
inline constexpr Setting     HungAfter    {L"Service", L"HungAfter",     SettingKind::Seconds, 0,   0, INT_MAX, L"HUNGAFTER",     L"0",
    L"Через сколько секунд молчания главного окна клиент считается не отвечающим (строка в журнале, событие 1003); 0 — не проверять (по умолчанию): долгая операция кода базы не отвечает минутами."};
inline constexpr Setting     RestartBlockedAfter{L"Service", L"RestartBlockedAfter", SettingKind::Number, 0, 0, INT_MAX, L"RESTARTBLOCKEDAFTER", L"0",
    L"Через сколько минут показанного клиентом окна или молчания закрыть клиента и запустить снова; 0 — никогда (по умолчанию)."};
inline constexpr Setting     RestartAt    {L"Service", L"RestartAt",     SettingKind::Times,   0,   0, 0,       L"RESTARTAT",     L"",
    L"В какое время (местное, ЧЧ:ММ, несколько — через запятую) каждый день закрывать клиента и запускать снова, например 03:00. По умолчанию пусто — никогда."};
inline constexpr Setting     RestartAboveMB{L"Service", L"RestartAboveMB", SettingKind::Number, 0,  0, INT_MAX, L"RESTARTABOVEMB", L"0",
    L"Сколько мегабайт личной памяти клиента (с запущенными им процессами) терпеть; больше — клиент закрывается и запускается снова. 0 — не проверять (по умолчанию)."};
inline constexpr Setting     KeepDays     {L"Log",     L"KeepDays",      SettingKind::Number,  0,   0, INT_MAX, L"KEEPDAYS",      L"0",
    L"Сколько дней хранить файлы журнала; 0 — хранить все (по умолчанию)."};
inline constexpr Setting     ClientArguments{L"Service", L"ClientArguments", SettingKind::Arguments, 0, 0, 0, L"CLIENTARGUMENTS", L"",
    L"Собственные ключи клиента 1С, дописываются в конец его командной строки как есть: /C\"параметр\", /UC<код разблокировки>, /Execute \"обработка.epf\". По умолчанию пусто."};
inline constexpr Setting     DependOnService{L"Service", L"DependOnService", SettingKind::Text, 0, 0, 0, L"DEPENDONSERVICE", L"",
    L"Службы, после которых запускается эта (например агент сервера 1С), имена через «;»; применяется при установке и командой /settings. По умолчанию пусто."};
inline constexpr Setting     DelayedStart {L"Service", L"DelayedStart",  SettingKind::Flag,    0,   0, 1,       L"DELAYEDSTART",  L"0",
    L"1 — отложенный автоматический запуск службы; 0 — обычный (по умолчанию). Применяется при установке и командой /settings."};

// In the order of the file: by section, as the sample shows them.
inline constexpr const Setting* kAllSettings[] = {
    &BasePath, &BinPath, &SQLServ, &DBServ, &SQL, &WMClose, &StopTimeout, &RestartClient,
    &HungAfter, &RestartBlockedAfter, &RestartAt, &RestartAboveMB, &ClientArguments,
    &DependOnService, &DelayedStart, &KeepDays,
};

// Each key a piece of a window's caption or text, each value what to do with
// such a window of the client; read by service/AnswerRules.
inline constexpr SettingsSection Answers{L"Answers",
    L"Ответы на окна клиента: ключ — часть заголовка или текста окна (без учёта регистра), значение — "
    L"press:<текст кнопки>, close, restart или ignore. Действует первое подходящее правило. Примеры: "
    L"поправьте тексты под свою базу.",
    L";Нет связи с сервером=restart\n;Конфигурация базы данных изменена=restart\n"
    L";Предупреждение безопасности=press:Нет\n"};

// The sections of the administrator's own keys, after those above in the file.
inline constexpr const SettingsSection* kAllSections[] = {&Answers};
// clang-format on

// Values that may hold a secret (ClientArguments carries the /UC unlock
// code): the package hides their properties from its log and never passes
// them on a command line.
inline constexpr const Setting* kHiddenSettings[] = {&ClientArguments};

constexpr bool IsHidden(const Setting& setting) {
    for (const Setting* s : kHiddenSettings)
        if (s == &setting) return true;
    return false;
}

}  // namespace settings
