#include "service/SettingsSwitch.h"

#include <exception>

#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/ServiceRegistration.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "shared/CommandLineValue.h"
#include "shared/ServiceOptions.h"

namespace {

enum class Kind { Text, Flag, Seconds, Arguments, ServiceNames };

struct Setting {
    const wchar_t* Name;
    const wchar_t* Section;
    const wchar_t* Key;
    Kind Type;
};

// Sections and keys as LoadSettings and LoadServiceOptions read them.
const Setting kSettings[] = {
    {L"BINPATH", L"Paths", L"BinPath", Kind::Text},
    {L"BASEPATH", L"Paths", L"BasePath", Kind::Text},
    {L"SQL", L"Info", L"SQL", Kind::Flag},
    {L"SQLSERV", L"SQL", L"SQLServ", Kind::Text},
    {L"DBSERV", L"SQL", L"DBServ", Kind::Text},
    {L"WMCLOSE", L"Info", L"wm_close", Kind::Flag},
    {L"STOPTIMEOUT", L"Service", L"StopTimeout", Kind::Seconds},
    {L"RESTARTCLIENT", L"Service", L"RestartClient", Kind::Flag},
    {L"CLIENTARGUMENTS", L"Service", L"ClientArguments", Kind::Arguments},
    {L"DEPENDONSERVICE", L"Service", L"DependOnService", Kind::ServiceNames},
    {L"DELAYEDSTART", L"Service", L"DelayedStart", Kind::Flag},
};

// The keys that are the registration's, applied to an installed service too.
bool IsKey(const Setting& setting, std::wstring_view key) { return setting.Key == key; }

bool IsSwitch(const std::wstring& arg) { return plat::IsSwitch(arg, L"settings"); }

const Setting* Find(std::wstring_view name) {
    for (const Setting& s : kSettings)
        if (plat::EqualsNoCase(name, s.Name)) return &s;
    return nullptr;
}

// The reason a value cannot be stored as given, or empty when it can. A
// value that would read back otherwise than written is refused, never bent.
std::wstring Unfit(const Setting& setting, const std::wstring& value) {
    switch (setting.Type) {
        case Kind::Flag:
            if (value != L"0" && value != L"1") return L"ожидается 0 или 1";
            return {};
        case Kind::Seconds: {
            int seconds = 0;
            bool digits = !value.empty();
            for (wchar_t c : value) digits = digits && c >= L'0' && c <= L'9';
            if (!digits || !plat::ParseInt32(value, seconds) || seconds < 1)
                return L"ожидается целое число секунд от 1";
            return {};
        }
        case Kind::Arguments:
        case Kind::ServiceNames:
        case Kind::Text:
            // The profile functions drop blanks around a value and one pair
            // of quotes: the value would come back otherwise than given.
            if (value.find_first_not_of(L' ') == std::wstring::npos)
                return L"значение состоит только из пробелов";
            if (value.front() == L' ' || value.back() == L' ')
                return L"пробелы в начале или в конце значения не сохранятся";
            if (value.size() > 1 && value.front() == L'\'' && value.back() == L'\'')
                return L"кавычки вокруг значения не сохранятся";
            if (value.size() > plat::kMaxIniValue)
                return L"длиннее " + std::to_wstring(plat::kMaxIniValue) + L" символов";
            if (setting.Type != Kind::Arguments) {
                if (!CarriesSafely(value)) return L"кавычки и управляющие символы не допускаются";
                return {};
            }
            if (value.size() > 1 && value.front() == L'"' && value.back() == L'"')
                return L"кавычки вокруг значения не сохранятся";
            return AppendedArgumentsRefusal(value);
    }
    return {};
}

void Report(plat::NoticeOutlets& outlets, const std::wstring& text) {
    outlets.WriteStandardError(text);
    outlets.WriteEvent(text, plat::NoticeKind::Error);
}

// The start order given, onto the service's registration when it is
// installed; a service not installed gets it from the file at installation.
// Only what was given changes.
int ApplyToInstalledService(const std::wstring& serviceName, const std::wstring& iniPath,
                            bool dependencies, bool delayed, plat::NoticeOutlets& outlets) {
    try {
        plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        if (!scm) throw plat::Error::FromLastError(L"OpenSCManagerW");
        plat::UniqueServiceHandle service(
            ::OpenServiceW(scm.get(), serviceName.c_str(), SERVICE_CHANGE_CONFIG));
        if (!service) {
            if (::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return 0;
            throw plat::Error::FromLastError(L"OpenServiceW");
        }
        const ServiceOptions options = LoadServiceOptions(iniPath);
        if (dependencies)
            plat::SystemServiceConfig().SetDependencies(service.get(), options.DependOnService);
        if (delayed)
            plat::SetDelayedStart(service.get(), options.DelayedStart, plat::SystemServiceConfig());
    } catch (const std::exception& e) {
        Report(outlets, L"Настройки записаны, но порядок запуска службы " + serviceName +
                            L" не изменён: " + plat::ErrorText(e));
        return 1;
    }
    return 0;
}

struct Given {
    const Setting* setting;
    std::wstring value;
};

}  // namespace

bool HasSettingsSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (IsSwitch(arg)) return true;
    return false;
}

int RunSettingsSwitch(const std::vector<std::wstring>& args, const std::wstring& iniPath,
                      plat::NoticeOutlets& outlets, const std::wstring& serviceName) {
    static const wchar_t usage[] =
        L"Использование: Service.exe /settings ИМЯ=значение ...; имена: BINPATH, BASEPATH, SQL, "
        L"SQLSERV, DBSERV, WMCLOSE, STOPTIMEOUT, RESTARTCLIENT, CLIENTARGUMENTS, DEPENDONSERVICE, "
        L"DELAYEDSTART.";
    std::vector<Given> given;
    std::vector<const Setting*> named;
    for (const std::wstring& arg : args) {
        if (IsSwitch(arg)) continue;
        const size_t eq = arg.find(L'=');
        const Setting* setting = eq == std::wstring::npos ? nullptr : Find(arg.substr(0, eq));
        if (!setting) {
            Report(outlets, L"Неизвестный параметр \"" + arg + L"\". " + usage);
            return 2;
        }
        // Twice, even once empty: which of the two was meant, no one can tell.
        for (const Setting* seen : named) {
            if (seen != setting) continue;
            Report(outlets, L"Параметр " + std::wstring(setting->Name) +
                                L" указан дважды. Service.ini не изменён.");
            return 2;
        }
        named.push_back(setting);
        std::wstring value = arg.substr(eq + 1);
        if (!value.empty() && value.back() == L'|') value.pop_back();
        if (value.empty()) continue;  // not given: the key stays as it is
        const std::wstring why = Unfit(*setting, value);
        if (!why.empty()) {
            Report(outlets, L"Параметр " + std::wstring(setting->Name) + L" не записан: " + why +
                                L". Service.ini не изменён.");
            return 2;
        }
        given.push_back({setting, std::move(value)});
    }
    if (given.empty()) return 0;  // nothing to write: no file is made either

    bool dependencies = false, delayed = false;
    plat::UniqueServiceHandle scm;
    for (const Given& g : given) {
        delayed = delayed || IsKey(*g.setting, L"DelayedStart");
        if (!IsKey(*g.setting, L"DependOnService")) continue;
        dependencies = true;
        if (!scm) scm.reset(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        if (!scm) continue;  // cannot tell here; installation checks again
        const std::wstring missing = plat::MissingService(scm.get(), SplitServiceNames(g.value));
        if (!missing.empty()) {
            Report(outlets, L"Параметр DEPENDONSERVICE не записан: служба \"" + missing +
                                L"\" не найдена. Service.ini не изменён.");
            return 2;
        }
    }

    try {
        // All at once, in the file's own encoding where it holds every character.
        std::vector<plat::IniEntry> entries;
        for (const Given& g : given) entries.push_back({g.setting->Section, g.setting->Key, g.value});
        plat::IniFile(iniPath).WriteStrings(entries);
    } catch (const std::exception& e) {
        Report(outlets, L"Не удалось записать настройки: " + plat::ErrorText(e));
        return 1;
    }
    if ((dependencies || delayed) && !serviceName.empty())
        return ApplyToInstalledService(serviceName, iniPath, dependencies, delayed, outlets);
    return 0;
}
