/*
 * Checks a service instance's settings, account, logon key, dependencies and log folder, and turns
 * each result into a line marked as passed or failed. Checker does the work in one pass: the
 * account is settled first, and the later access checks use the SID found there. Those checks go
 * through Lacks, which compares the rights wanted with the rights granted, taken from the
 * environment's function or from the object's DACL. RunCheckSwitch joins the lines into one text
 * and derives the exit code, while ReportFailedChecks sends just the failures to the event log.
 */
#include "service/CheckSwitch.h"

#include <sddl.h>

#include "platform/AdminOwned.h"
#include "platform/Error.h"
#include "platform/Grown.h"
#include "platform/Paths.h"
#include "platform/ServiceManager.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "service/CommandLine.h"
#include "shared/CommandLineValue.h"
#include "shared/LogFolderRecord.h"
#include "shared/LogonStore.h"
#include "shared/ServiceIdentity.h"
#include "shared/ServiceOptions.h"
#include "shared/ServiceSettings.h"

namespace {

constexpr wchar_t kInfobaseFile[] = L"1Cv8.1CD";

CheckLine Ok(const std::wstring& setting, const std::wstring& detail) {
    return {true, setting + L": ок: " + detail};
}

CheckLine Wrong(const std::wstring& setting, const std::wstring& detail) {
    return {false, setting + L": ОШИБКА: " + detail};
}

// Gives the result as a Win32 code, with the rights in `granted`. A caller may read `granted` only
// after ERROR_SUCCESS, since the early returns leave it untouched.
DWORD SystemEffectiveAccess(const std::wstring& object, SE_OBJECT_TYPE type, const std::wstring& sid,
                            ACCESS_MASK& granted) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD read = ::GetNamedSecurityInfoW(object.c_str(), type, DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, &dacl, nullptr, &sd);
    if (read != ERROR_SUCCESS) return read;
    // `dacl` points into the block that `sd` owns, so this holder has to live until the rights are
    // computed. LocalFree releases the block on every return below.
    const plat::UniqueLocal<void> owned(sd);
    plat::UniqueLocal<void> account;
    // GetLastError is evaluated before the two holders free their memory on the way out, so their
    // LocalFree calls cannot replace the code.
    if (!::ConvertStringSidToSidW(sid.c_str(), account.put())) return ::GetLastError();
    // The trustee keeps just a pointer to the SID, which is why `account` must outlive the call
    // that reads it.
    TRUSTEE_W trustee{};
    ::BuildTrusteeWithSidW(&trustee, account.get());
    // No DACL at all lets everyone do everything.
    if (!dacl) {
        // Callers test specific bits, and GENERIC_ALL alone would not contain them.
        // FILE_ALL_ACCESS is 0x1F01FF, which covers the file masks asked for here and also
        // KEY_QUERY_VALUE (0x0001), so a registry key without a DACL passes too.
        granted = GENERIC_ALL | FILE_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    return ::GetEffectiveRightsFromAclW(dacl, &trustee, &granted);
}

bool SystemServiceExists(const std::wstring& name) {
    try {
        return static_cast<bool>(
            plat::ServiceManager::Connect().OpenIfExists(name, SERVICE_QUERY_STATUS));
    } catch (const plat::Error&) {
        return true;  // there, but not ours to open: it exists
    }
}

// The version resource's file version, "8.3.24.1467"; empty when it has none.
// Its library is loaded from the system folder for this one use: the
// service, which checks at every start, does not carry it for its whole run.
std::wstring FileVersion(const std::wstring& path) {
    // A full path makes the loader take the system folder's copy, not a version.dll that lies
    // beside the program.
    const std::wstring library = plat::GrownText([](wchar_t* buffer, DWORD size) {
                                     return ::GetSystemDirectoryW(buffer, size);
                                 }) +
                                 L"\\version.dll";
    const plat::UniqueModule module(
        ::LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module) return {};
    // The three functions are found at run time, and decltype borrows their signatures from the
    // SDK header, so no import of version.dll is needed. The pointers are valid only while
    // `module` is held.
    const auto size = reinterpret_cast<decltype(&::GetFileVersionInfoSizeW)>(
        reinterpret_cast<void*>(::GetProcAddress(module.get(), "GetFileVersionInfoSizeW")));
    const auto read = reinterpret_cast<decltype(&::GetFileVersionInfoW)>(
        reinterpret_cast<void*>(::GetProcAddress(module.get(), "GetFileVersionInfoW")));
    const auto query = reinterpret_cast<decltype(&::VerQueryValueW)>(
        reinterpret_cast<void*>(::GetProcAddress(module.get(), "VerQueryValueW")));
    if (!size || !read || !query) return {};
    DWORD ignored = 0;
    // Zero means there is no version resource or the file could not be read. Both end as an empty
    // string, which BinPath shows as "без версии" and does not count as a failure.
    const DWORD bytes = size(path.c_str(), &ignored);
    if (!bytes) return {};
    std::vector<BYTE> data(bytes);
    if (!read(path.c_str(), 0, bytes, data.data())) return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // VerQueryValueW hands back a pointer into `data`, not a copy, so the buffer must stay alive
    // until the string below is built. The length test rejects a block too short to hold the
    // structure.
    if (!query(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof *info)
        return {};
    // Each DWORD packs two numbers, the high word first: MS 0x00080003 gives 8 and 3, LS
    // 0x001805BB gives 24 and 1467, together "8.3.24.1467".
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionLS));
}

// A program: a file that begins with "MZ".
bool IsProgram(const std::wstring& path) {
    // Full sharing lets the open succeed while the program is running or another process holds the
    // file open for writing or deletion.
    plat::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    char head[2] = {};
    DWORD read = 0;
    // The handle is tested first, so ReadFile never gets an invalid one. A file of zero or one
    // byte reads without error but leaves `read` below 2 and is not a program.
    return file && ::ReadFile(file.get(), head, 2, &read, nullptr) && read == 2 && head[0] == 'M' &&
           head[1] == 'Z';
}

// One run of the checks: the constructor settles where to look, Run fills `lines_`. Meant for a
// single Run, which moves the lines out.
class Checker {
public:
    // Keeps a reference to `env`, so the environment must outlive the Checker. The identity is
    // taken first because the service name and the logon key path fall back to it when the
    // environment leaves them empty.
    explicit Checker(const CheckEnvironment& env) : env_(env) {
        identity_ = ThisInstance();
        serviceName_ = env.serviceName.empty() ? identity_.ServiceName() : env.serviceName;
        settingsPath_ = SettingsFilePathOr(env.settingsPath);
        logonKey_ = env.logonKeyPath.empty() ? identity_.LogonKeyPath() : env.logonKeyPath;
        effective_ = env.effectiveAccess ? env.effectiveAccess : SystemEffectiveAccess;
    }

    std::vector<CheckLine> Run() {
        // Must come first: it sets `account_`, `sid_` and `resolved_`, on which Lacks and
        // LogFolder depend.
        Account();
        const ServiceSettings settings = LoadSettings(settingsPath_);
        BinPath(settings.BinPath);
        // A server infobase has no folder to look into, so BasePath is checked as a file infobase
        // only without SQL. It may be checked again below as the flag file's folder, under another
        // setting name, so one run can hold two lines about it.
        if (!settings.SQL) Infobase(settings.BasePath);
        if (!settings.WMClose) FlagFolder(settings.BasePath);
        Logon();
        const ServiceOptions options = LoadServiceOptions(settingsPath_);
        if (const std::wstring refusal = AppendedArgumentsRefusal(options.ClientArguments);
            !refusal.empty())
            lines_.push_back(Wrong(L"ClientArguments", refusal));
        else
            lines_.push_back(Ok(L"ClientArguments",
                                options.ClientArguments.empty() ? L"не заданы" : L"записаны верно"));
        Dependencies(options.DependOnService);
        LogFolder();
        // A member is not moved implicitly on return, so without std::move the whole vector would
        // be copied.
        return std::move(lines_);
    }

private:
    void Account() {
        const std::optional<ServiceAccount> installed = env_.installedAccount(serviceName_);
        // An instance that is not installed goes on with a default ServiceAccount, and `from`
        // tells the reader which of the two cases the line describes.
        account_ = installed.value_or(ServiceAccount{});
        const std::wstring from = installed ? L"служба " + serviceName_ + L" установлена с ней"
                                            : L"служба " + serviceName_ +
                                                  L" не установлена: её даст /install без /account";
        try {
            // S-1-5-18 is the well-known SID of LocalSystem, so no lookup is made for it. For
            // other accounts a thrown error and an empty answer end the same way, in the branch
            // for an empty `sid_`.
            sid_ = account_.IsLocalSystem() ? L"S-1-5-18" : env_.resolve(account_);
        } catch (const plat::Error&) {
            sid_.clear();
        }
        if (sid_.empty()) {
            // From here on Lacks answers with "not found" without asking for rights, so the
            // remaining checks still run and give their own lines.
            resolved_ = false;
            lines_.push_back(Wrong(L"Учётная запись службы",
                                   L"не найдена: " + DescribeAccount(account_) + L" (" + from + L")"));
            return;
        }
        const AccountKind kind = account_.Kind;
        // Only User and Managed accounts are asked about the logon right; the other kinds pass as
        // soon as they have a SID.
        if (kind != AccountKind::User && kind != AccountKind::Managed) {
            lines_.push_back(
                Ok(L"Учётная запись службы", DescribeAccount(account_) + L" (" + from + L")"));
            return;
        }
        plat::AccountRights& rights = env_.rights ? *env_.rights : plat::SystemAccountRights();
        bool holds = false;
        std::wstring why;
        try {
            holds = rights.Holds(sid_, plat::kServiceLogonRight);
        } catch (const plat::Error& e) {
            // The policy could not be read, so `holds` stays false: the check fails and the line
            // carries the reason, rather than passing on an unknown answer.
            why = L": " + e.Message();
        }
        if (holds)
            lines_.push_back(Ok(L"Учётная запись службы", DescribeAccount(account_) + L" (" + from +
                                                              L"), может входить как служба"));
        else
            lines_.push_back(
                Wrong(L"Учётная запись службы",
                      DescribeAccount(account_) + L" (" + from +
                          L") не имеет права входа в качестве службы (SeServiceLogonRight)" + why +
                          L"; его даёт Service.exe /account"));
    }

    // Empty when the account has every right of `wanted` on `object`; else why not.
    std::wstring Lacks(const std::wstring& object, SE_OBJECT_TYPE type, ACCESS_MASK wanted,
                       const wchar_t* what) {
        // Without a SID there is nothing to look up, so the answer is a reason and not an empty
        // string, which callers would take as access granted.
        if (!resolved_) return L"учётная запись службы не найдена";
        ACCESS_MASK granted = 0;
        if (const DWORD code = effective_(object, type, sid_, granted))
            return L"не удалось узнать права учётной записи службы на " + object + L": " +
                   plat::SystemErrorText(code);
        // Every wanted bit must be there, not just one. For BinPath the mask is 0x1200A9; an
        // account granted 0x120089 can read but lacks FILE_EXECUTE (0x20), so the masked value
        // differs and the right is reported missing.
        if ((granted & wanted) == wanted) return {};
        return std::wstring(L"у учётной записи службы нет права ") + what + L" " + object;
    }

    // Goes from the plainest fault to the finest and stops at the first, so the setting yields one
    // line. The file must exist before its rights are asked for, or a missing file would be
    // reported as unreadable rights.
    void BinPath(const std::wstring& path) {
        const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES
                                              : ::GetFileAttributesW(path.c_str());
        if (path.empty()) return lines_.push_back(Wrong(L"BinPath", L"путь к 1cv8.exe не задан"));
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return lines_.push_back(Wrong(L"BinPath", L"файл " + path + L" не найден"));
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !IsProgram(path))
            return lines_.push_back(Wrong(L"BinPath", path + L" - не программа"));
        if (const std::wstring lacks = Lacks(path, SE_FILE_OBJECT, FILE_GENERIC_READ | FILE_EXECUTE,
                                             L"запускать");
            !lacks.empty())
            return lines_.push_back(Wrong(L"BinPath", lacks));
        const std::wstring version = FileVersion(path);
        lines_.push_back(
            Ok(L"BinPath", path + (version.empty() ? L", без версии" : L", версия " + version)));
    }

    void Infobase(const std::wstring& folder) {
        if (folder.empty()) return lines_.push_back(Wrong(L"BasePath", L"каталог базы не задан"));
        if (!plat::DirectoryExists(folder))
            return lines_.push_back(Wrong(L"BasePath", L"каталог " + folder + L" не найден"));
        const std::wstring file = folder + L"\\" + kInfobaseFile;
        if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
            return lines_.push_back(
                Wrong(L"BasePath", L"в каталоге " + folder + L" нет " + kInfobaseFile));
        // Both Lacks calls run while the list is built, before the loop starts; the loop then
        // reports the first one that failed. The file needs reading and writing, the folder needs
        // files to be added and deleted in it.
        for (const std::wstring& lacks :
             {Lacks(file, SE_FILE_OBJECT, FILE_GENERIC_READ | FILE_GENERIC_WRITE, L"читать и изменять"),
              Lacks(folder, SE_FILE_OBJECT, FILE_ADD_FILE | FILE_DELETE_CHILD, L"создавать файлы в")})
            if (!lacks.empty()) return lines_.push_back(Wrong(L"BasePath", lacks));
        lines_.push_back(Ok(L"BasePath", L"файловая база " + file + L" доступна для чтения и записи"));
    }

    // Applies when WMClose is off. Adding a file is the one right required of the folder; an
    // existing wm_close is not looked for.
    void FlagFolder(const std::wstring& folder) {
        const std::wstring setting = L"BasePath (файл-флаг wm_close)";
        if (folder.empty()) return lines_.push_back(Wrong(setting, L"каталог для файла-флага не задан"));
        if (!plat::DirectoryExists(folder))
            return lines_.push_back(Wrong(setting, L"каталог " + folder + L" не найден"));
        if (const std::wstring lacks = Lacks(folder, SE_FILE_OBJECT, FILE_ADD_FILE,
                                             L"создавать файлы в");
            !lacks.empty())
            return lines_.push_back(Wrong(setting, lacks));
        lines_.push_back(Ok(setting, L"служба может создать " + folder + L"\\wm_close"));
    }

    void Logon() {
        const std::wstring setting = L"Вход в информационную базу";
        plat::UniqueRegKey key;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, logonKey_.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                            key.put()) != ERROR_SUCCESS)
            return lines_.push_back(Ok(
                setting, L"не сохранён: применяется пользователь по умолчанию " + InfobaseLogon{}.User));
        // GetNamedSecurityInfoW does not take HKEY_LOCAL_MACHINE by that name: it spells the hive
        // "MACHINE". Opening the key above shows what the caller of the check may do, this line
        // what the service account may do.
        if (const std::wstring lacks = Lacks(L"MACHINE\\" + logonKey_, SE_REGISTRY_KEY, KEY_QUERY_VALUE,
                                             L"читать ключ");
            !lacks.empty())
            return lines_.push_back(Wrong(setting, lacks + L"; сохраните вход снова или выполните "
                                                           L"Service.exe /account"));
        lines_.push_back(Ok(setting, L"сохранён, учётная запись службы может его прочесть"));
    }

    // Gives one line per listed name, in the order of the setting, so a name listed twice is
    // reported twice; an empty list gives a single passing line.
    void Dependencies(const std::vector<std::wstring>& names) {
        const auto exists = env_.serviceExists ? env_.serviceExists : SystemServiceExists;
        if (names.empty()) return lines_.push_back(Ok(L"DependOnService", L"не задано"));
        for (const std::wstring& name : names)
            lines_.push_back(exists(name) ? Ok(L"DependOnService", L"служба " + name + L" есть")
                                          : Wrong(L"DependOnService", L"службы " + name + L" нет"));
    }

    void LogFolder() {
        const std::wstring setting = L"Папка журнала";
        const std::wstring recorded = env_.recordedLogFolder ? env_.recordedLogFolder(serviceName_)
                                                             : RecordedLogFolder(serviceName_);
        std::wstring folder = recorded;
        if (folder.empty()) {
            // Before the first start only LocalSystem's folder is known.
            if (!account_.IsLocalSystem())
                return lines_.push_back(
                    Ok(setting, L"ещё не записана: служба запишет её при первом запуске"));
            folder = LocalSystemLogFolder(identity_);
        }
        // Trailing backslashes go before the folder is tested and its parent taken: "D:\Logs\\"
        // becomes "D:\Logs". The size test keeps the loop from emptying the string.
        std::wstring bare = folder;
        while (bare.size() > 1 && bare.back() == L'\\') bare.pop_back();
        if (!plat::DirectoryExists(bare)) {
            std::wstring parent = plat::FolderOf(bare);
            // A parent such as "D:\" has three characters and keeps its backslash, since "D:"
            // alone means the current folder of that drive. A longer one, "D:\Data\", loses it.
            if (parent.size() > 3 && parent.back() == L'\\') parent.pop_back();
            if (const std::wstring lacks = Lacks(parent, SE_FILE_OBJECT, FILE_ADD_SUBDIRECTORY,
                                                 L"создавать папки в");
                !lacks.empty())
                return lines_.push_back(Wrong(setting, bare + L" нет, и создать её нельзя: " + lacks));
            return lines_.push_back(Ok(setting, bare + L" будет создана службой при первой строке"));
        }
        // READ_CONTROL is enough to read the owner and the DACL. A folder can be opened only with
        // FILE_FLAG_BACKUP_SEMANTICS, and FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so the
        // answer is about this folder and not the link's target. A failed open falls through to
        // the branches for a folder that is not the service's own.
        plat::UniqueFile handle(::CreateFileW(
            bare.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        const std::wstring sid = account_.IsLocalSystem() ? std::wstring() : sid_;
        if (handle && plat::OnlyAdminsControl(handle.get(), sid))
            return lines_.push_back(Ok(setting, bare + L" принадлежит службе"));
        // LocalSystem takes back what someone else made; another account cannot.
        if (account_.IsLocalSystem())
            return lines_.push_back(Ok(setting, bare + L" служба заберёт себе при первой строке"));
        lines_.push_back(Wrong(setting, bare +
                                            L" доступна не только службе и администраторам, а учётная "
                                            L"запись службы не может её забрать: удалите папку"));
    }

    const CheckEnvironment& env_;
    ServiceIdentity identity_;
    std::wstring serviceName_, settingsPath_, logonKey_;
    // The environment's function or SystemEffectiveAccess, chosen once in the constructor, so
    // Lacks always has something to call.
    std::function<DWORD(const std::wstring&, SE_OBJECT_TYPE, const std::wstring&, ACCESS_MASK&)>
        effective_;
    ServiceAccount account_;
    // Empty when the account could not be resolved; `resolved_` is then false.
    std::wstring sid_;
    bool resolved_ = true;
    std::vector<CheckLine> lines_;
};

}  // namespace

// The temporary Checker lives to the end of this statement, which keeps its reference to `env`
// valid even for the default argument.
std::vector<CheckLine> RunChecks(const CheckEnvironment& env) { return Checker(env).Run(); }

bool HasCheckSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (plat::IsSwitch(arg, L"check")) return true;
    return false;
}

int RunCheckSwitch(const std::vector<std::wstring>& args, HANDLE output, plat::NoticeOutlets& outlets,
                   const CheckEnvironment& env) {
    // Any second element leads to the usage text and exit code 2 before a check has run, so
    // /instance and its name have to be taken out of `args` by then.
    if (args.size() != 1) {
        Tell(L"С ключом /check допускается только /instance.\r\n" + UsageText(), plat::NoticeKind::Error,
             output, outlets);
        return 2;
    }
    std::wstring text;
    bool failed = false;
    // The lines become one text with CRLF between them and none at the end, so Tell is called
    // once. A single failed line turns the whole notice into an error and the exit code into 1.
    for (const CheckLine& line : RunChecks(env)) {
        if (!text.empty()) text += L"\r\n";
        text += line.Text;
        failed = failed || !line.Ok;
    }
    Tell(text, failed ? plat::NoticeKind::Error : plat::NoticeKind::Information, output, outlets);
    return failed ? 1 : 0;
}

// Writes one entry per failed check, and nothing when all passed.
void ReportFailedChecks(const std::vector<CheckLine>& lines, plat::EventLog& events,
                        const std::wstring& source) {
    for (const CheckLine& line : lines)
        if (!line.Ok) events.Error(source, line.Text);
}
