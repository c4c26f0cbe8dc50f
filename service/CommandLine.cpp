#include "service/CommandLine.h"

#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "shared/ServiceIdentity.h"

namespace {

struct SwitchInfo {
    const wchar_t* name;
    bool takesValue;
    const wchar_t* usage;
};

// One row a switch: what the usage text lists and what a run accepts.
const SwitchInfo kSwitches[] = {
    {L"install", false, L"  /install [/silent]        зарегистрировать службу"},
    {L"uninstall", false, L"  /uninstall [/silent]      удалить службу"},
    {L"all", false, L"  /uninstall /all           удалить все службы, зарегистрированные из этой папки"},
    {L"silent", false, L"  /silent                   без сообщения об успехе (с /install и /uninstall)"},
    {L"logon", true,
     L"  /logon <пользователь>     сохранить вход в информационную базу (пароль - со стандартного ввода "
     L"или по запросу)"},
    {L"settings", true,
     L"  /settings ИМЯ=значение... записать параметры в Service.ini (имена - как у свойств пакета "
     L"установки: BINPATH, BASEPATH...)"},
    {L"status", false,
     L"  /status                   одна строка о службе и 1с; код выхода 0 - работает, 1 - не "
     L"установлена или не работает, 2 - 1с не запущена, 3 - 1с показывает окно или не отвечает"},
    {L"windows", false,
     L"  /windows                  видимые окна 1с сейчас (класс, заголовок, текст) и снимок каждого в "
     L"папке журнала; код выхода 0 - список получен, 1 - служба не работает или не ответила"},
    {L"instance", true,
     L"  /instance <имя>           экземпляр службы для любого ключа (служба Service1C_<имя>, файл "
     L"Service.<имя>.ini)"},
    {L"help", false, L"  /? или /help              эта справка"},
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
    for (size_t i = 0; i < args.size(); ++i) {
        const SwitchInfo* known = Find(SwitchName(args[i]));
        if (!known) return args[i];
        if (!known->takesValue) continue;
        if (i + 1 >= args.size() || !SwitchName(args[i + 1]).empty()) return args[i];
        ++i;
    }
    return {};
}

std::wstring InstanceArgument(const std::vector<std::wstring>& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (plat::EqualsNoCase(SwitchName(args[i]), L"instance")) return args[i + 1];
    return {};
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
