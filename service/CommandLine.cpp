#include "service/CommandLine.h"

#include <algorithm>

#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceIdentity.h"
#include "version.h"

namespace {

// A switch that takes every argument no other switch takes (/settings' pairs).
constexpr int kAnyValues = -1;

// Which switches go with a switch that says what to do: sets of names
// separated by "|", each set's names by a blank. A command is honoured when
// everything given beside its one such switch is in one of its sets.
constexpr wchar_t kWithInstance[] = L"instance";

struct SwitchInfo {
    const wchar_t* name;
    int values;  // 0, 1 or kAnyValues
    const wchar_t* usage;
    // The sets of switches that may go with it; nullptr for a switch that
    // only goes with another (/silent, /all, /instance...).
    const wchar_t* goesWith = kWithInstance;
};

// One row a switch: what the usage text lists, what a run accepts and with what.
const SwitchInfo kSwitches[] = {
    {L"install", 0, L"  /install [/silent]        зарегистрировать службу", L"silent instance account"},
    {L"uninstall", 0, L"  /uninstall [/silent]      удалить службу", L"silent instance|silent all"},
    {L"all", 0,
     L"  /uninstall /all           удалить все службы, зарегистрированные из этой папки\r\n"
     L"  /status /all              по строке о каждой службе этой папки; код выхода - худший из них",
     nullptr},
    {L"silent", 0, L"  /silent                   без сообщения об успехе (с /install и /uninstall)",
     nullptr},
    {L"logon", 1,
     L"  /logon <пользователь>     сохранить вход в информационную базу (пароль - со стандартного ввода "
     L"или по запросу)"},
    {L"settings", kAnyValues,
     L"  /settings ИМЯ=значение... записать параметры в Service.ini (имена - как у свойств пакета "
     L"установки: BINPATH, BASEPATH...)"},
    {L"status", 0,
     L"  /status                   одна строка о службе и 1с; код выхода 0 - работает, 1 - не "
     L"установлена или не работает, 2 - 1с не запущена, 3 - 1с показывает окно или не отвечает",
     L"instance json|all json"},
    {L"windows", 0,
     L"  /windows                  видимые окна 1с сейчас (класс, заголовок, текст) и снимок каждого в "
     L"папке журнала; код выхода 0 - список получен, 1 - служба не работает или не ответила"},
    {L"json", 0,
     L"  /status [/all] /json      то же для систем мониторинга: объект JSON о службе (с /all - массив)",
     nullptr},
    {L"log", 0,
     L"  /log [/days N]            журнал за сегодня (или за последние N дней) в кодировке консоли",
     L"instance days"},
    {L"days", 1, L"  /days N                   с /log: сколько последних дней показать (1-366)",
     nullptr},
    // Its own unit checks what goes with it (AccountSwitch.h), before this
    // table is read: what follows it may be a password, never said back.
    {L"account", 1,
     L"  /account <учётная запись> учётная запись службы: LocalSystem, virtual, ДОМЕН\\имя$ или "
     L"ДОМЕН\\пользователь (пароль - со стандартного ввода или по запросу); с /install - при установке",
     nullptr},
    {L"check", 0,
     L"  /check                    проверить настройки так, как их увидит служба под своей учётной "
     L"записью; код выхода 0 - всё в порядке, 1 - есть ошибка"},
    {L"version", 0, L"  /version                  версия программы", L""},
    {L"instance", 1,
     L"  /instance <имя>           экземпляр службы для любого ключа (служба Service1C_<имя>, файл "
     L"Service.<имя>.ini)",
     nullptr},
    {L"help", 0, L"  /? или /help              эта справка", L""},
};

// The switch's name without its "/" or "-"; empty for an argument that is no switch.
std::wstring_view SwitchName(const std::wstring& arg) {
    if (arg.size() < 2 || (arg[0] != L'/' && arg[0] != L'-')) return {};
    return std::wstring_view(arg).substr(1);
}

const SwitchInfo* Find(std::wstring_view name) {
    for (const SwitchInfo& s : kSwitches)
        if (plat::EqualsNoCase(name, s.name)) return &s;
    return nullptr;
}

std::vector<std::wstring_view> Split(std::wstring_view text, wchar_t by) {
    std::vector<std::wstring_view> parts;
    for (size_t begin = 0; begin <= text.size();) {
        const size_t end = std::min(text.find(by, begin), text.size());
        if (end > begin) parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// One of `sets` holds every name of `given`.
bool OneSetHoldsAll(std::wstring_view sets, const std::vector<const SwitchInfo*>& given) {
    for (const std::wstring_view set : Split(sets, L'|')) {
        const std::vector<std::wstring_view> names = Split(set, L' ');
        bool all = true;
        for (const SwitchInfo* g : given) {
            bool in = false;
            for (const std::wstring_view n : names) in = in || plat::EqualsNoCase(n, g->name);
            all = all && in;
        }
        if (all) return true;
    }
    return given.empty();
}

std::wstring Slash(const SwitchInfo* s) { return L"/" + std::wstring(s->name); }

// Why the companions cannot go with `verb` (nullptr: the run by the service
// manager); empty when they can.
std::wstring CombinationRefusal(const SwitchInfo* verb,
                                const std::vector<const SwitchInfo*>& companions) {
    const std::wstring_view sets = verb ? verb->goesWith : kWithInstance;
    if (OneSetHoldsAll(sets, companions)) return {};
    for (const SwitchInfo* c : companions) {
        if (OneSetHoldsAll(sets, {c})) continue;
        if (verb) return L"Ключ " + Slash(c) + L" не сочетается с " + Slash(verb);
        std::wstring with;
        for (const SwitchInfo& s : kSwitches)
            if (s.goesWith && OneSetHoldsAll(s.goesWith, {c}) && *s.goesWith)
                with += (with.empty() ? L"" : L" или ") + Slash(&s);
        return L"Ключ " + Slash(c) + L" используется только с " + with;
    }
    for (size_t i = 0; i < companions.size(); ++i)
        for (size_t j = i + 1; j < companions.size(); ++j)
            if (!OneSetHoldsAll(sets, {companions[i], companions[j]}))
                return L"Ключи " + Slash(companions[i]) + L" и " + Slash(companions[j]) +
                       L" не сочетаются";
    return L"Эти ключи не сочетаются";
}

// A handle a program inherited may be stale (a console handle of a console
// it is not attached to): only one the system can type is used.
bool Usable(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    ::SetLastError(ERROR_SUCCESS);
    return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == ERROR_SUCCESS;
}

}  // namespace

std::wstring UsageText() {
    std::wstring text =
        L"Использование: Service.exe [ключи]\r\n"
        L"  без ключей                запуск службой (её запускает диспетчер служб)\r\n";
    for (const SwitchInfo& s : kSwitches) text += std::wstring(s.usage) + L"\r\n";
    text += L"Ключи пишутся после / или -, в любом регистре.";
    return text;
}

bool AsksForHelp(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args) {
        const std::wstring_view name = SwitchName(arg);
        if (name == L"?" || plat::EqualsNoCase(name, L"help")) return true;
    }
    return false;
}

std::wstring UnknownArgument(const std::vector<std::wstring>& args) {
    // /settings takes every argument no other switch takes, wherever it
    // stands: the package writes "/settings /instance NAME PAIRS...".
    bool takesTheRest = false;
    for (const std::wstring& arg : args) {
        const SwitchInfo* known = Find(SwitchName(arg));
        takesTheRest = takesTheRest || (known && known->values == kAnyValues);
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const SwitchInfo* known = Find(SwitchName(args[i]));
        if (!known) {
            if (takesTheRest && SwitchName(args[i]).empty()) continue;
            return args[i];
        }
        if (known->values != 1) continue;
        if (i + 1 >= args.size() || !SwitchName(args[i + 1]).empty()) return args[i];
        ++i;
    }
    return {};
}

std::wstring CommandLineRefusal(const std::vector<std::wstring>& args) {
    if (const std::wstring unknown = UnknownArgument(args); !unknown.empty()) {
        // The instance's own words for its name missing.
        if (plat::IsSwitch(unknown, kInstanceSwitch)) {
            std::vector<std::wstring> rest = args;
            if (const std::wstring why = TakeInstanceSwitch(rest).Refusal; !why.empty())
                return L"Ключ /instance: " + why + L".";
        }
        return L"Неизвестный ключ или аргумент: " + unknown;
    }
    const SwitchInfo* verb = nullptr;
    std::vector<const SwitchInfo*> given, companions;
    for (const std::wstring& arg : args) {
        const SwitchInfo* s = Find(SwitchName(arg));
        if (!s) continue;  // a value: UnknownArgument placed it
        for (const SwitchInfo* seen : given)
            if (seen == s) return L"Ключ " + Slash(s) + L" указан дважды";
        given.push_back(s);
        if (!s->goesWith) {
            companions.push_back(s);
            continue;
        }
        if (verb) return L"Ключи " + Slash(verb) + L" и " + Slash(s) + L" не сочетаются";
        verb = s;
    }
    return CombinationRefusal(verb, companions);
}

bool HasSwitch(const std::vector<std::wstring>& args, const wchar_t* name) {
    for (const std::wstring& arg : args)
        if (plat::IsSwitch(arg, name)) return true;
    return false;
}

std::wstring SwitchValue(const std::vector<std::wstring>& args, const wchar_t* name) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (plat::IsSwitch(args[i], name)) return args[i + 1];
    return {};
}

std::wstring VersionText() { return std::wstring(kServiceBaseName) + L" " + SERVICE1C_VERSION_WTEXT; }

std::wstring InstanceArgument(const std::vector<std::wstring>& args) {
    return SwitchValue(args, kInstanceSwitch);
}

std::wstring ServiceNameFor(const std::vector<std::wstring>& args) {
    return ServiceIdentity(InstanceArgument(args)).ServiceName();
}

void Tell(const std::wstring& text, plat::NoticeKind kind, HANDLE output, plat::NoticeOutlets& outlets) {
    if (Usable(output)) {
        plat::WriteLine(output, text);
        return;
    }
    if (outlets.Interactive()) {
        outlets.Box(text, kind);
        return;
    }
    outlets.WriteEvent(text, kind);
}

HANDLE ProcessStandardOutput() {
    const HANDLE given = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (Usable(given)) return given;
    // Wine attaches such a program to its parent's console by itself; then
    // the call is refused and the console is there all the same.
    if (::GetConsoleCP() == 0 && !::AttachConsole(ATTACH_PARENT_PROCESS)) return nullptr;
    static plat::UniqueFile console;  // open until the process ends
    if (!console)
        console.reset(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    return console ? console.get() : nullptr;
}
