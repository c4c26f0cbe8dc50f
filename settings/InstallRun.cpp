#include "settings/InstallRun.h"

#include <vector>

namespace {

std::wstring Decode(const std::string& bytes, UINT codePage, DWORD flags) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, flags, bytes.data(), size, text.data(), length);
    return text;
}

}  // namespace

RunningCommand StartCapturedCommand(const std::wstring& commandLine) {
    RunningCommand run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    // Large enough for every word the program says: it never waits for the
    // window's next look at the pipe.
    if (!::CreatePipe(&read, &write, &inherit, 64 * 1024)) read = write = nullptr;
    run.Output.reset(read);
    const plat::UniqueHandle writeEnd(write);
    if (read) ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);

    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    const bool listed = write && ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                        ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &write,
                                                    sizeof write, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    if (listed) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = nullptr;
        startup.StartupInfo.hStdOutput = write;
        startup.StartupInfo.hStdError = write;
        startup.lpAttributeList = list;
    }
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    PROCESS_INFORMATION process{};
    const DWORD flags = NORMAL_PRIORITY_CLASS | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL started = ::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr,
                                          listed ? TRUE : FALSE, flags, nullptr, nullptr,
                                          &startup.StartupInfo, &process);
    if (listed) ::DeleteProcThreadAttributeList(list);
    if (!started) return {};
    const plat::UniqueHandle thread(process.hThread);
    run.Process.reset(process.hProcess);
    if (!listed) run.Output.reset();
    return run;
}

bool ReadAvailable(HANDLE pipe, std::string& into) {
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) return true;
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (!::ReadFile(pipe, chunk.data(), available, &got, nullptr)) return false;
        into.append(chunk.data(), got);
    }
}

std::wstring DecodeCommandOutput(const std::string& bytes) {
    std::wstring text = Decode(bytes, CP_UTF8, MB_ERR_INVALID_CHARS);
    return text.empty() ? Decode(bytes, CP_OEMCP, 0) : text;
}

std::wstring InstallFailureText(DWORD exitCode, const std::wstring& output) {
    std::wstring said;
    for (wchar_t ch : output) {
        const bool space = ch == L'\r' || ch == L'\n' || ch == L'\t' || ch == L' ';
        if (space && (said.empty() || said.back() == L' ')) continue;
        said += space ? L' ' : ch;
    }
    while (!said.empty() && said.back() == L' ') said.pop_back();
    if (!said.empty()) return L"Установка не удалась: " + said;
    if (exitCode == STILL_ACTIVE) return L"Установка не удалась: служба не зарегистрирована.";
    return L"Установка не удалась: Service.exe завершился с кодом " + std::to_wstring(exitCode) +
           L", служба не зарегистрирована.";
}
