#include "service/LogonSwitch.h"

#include <optional>

#include "platform/Error.h"
#include "platform/Text.h"
#include "shared/LogonStore.h"

namespace {

bool IsSwitch(const std::wstring& arg, const wchar_t* name) {
    return arg.size() > 1 && (arg[0] == L'/' || arg[0] == L'-') &&
           plat::EqualsNoCase(std::wstring_view(arg).substr(1), name);
}

void Print(HANDLE to, const std::wstring& text) {
    DWORD mode = 0, written = 0;
    if (::GetConsoleMode(to, &mode)) {
        ::WriteConsoleW(to, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = plat::ToUtf8(text);
    ::WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// A value the client's command line could not carry: the client would refuse it.
bool Unfit(const std::wstring& value) {
    for (wchar_t c : value)
        if (c == L'"' || c < 32 || c == 127) return true;
    return false;
}

// Restores the console's echo however the prompt ends.
class EchoOff {
public:
    EchoOff(HANDLE console, DWORD mode) : console_(console), mode_(mode) {
        ::SetConsoleMode(console_, (mode_ & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
    }
    ~EchoOff() { ::SetConsoleMode(console_, mode_); }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE console_;
    DWORD mode_;
};

std::optional<std::wstring> ReadConsolePassword(HANDLE input, DWORD mode, HANDLE prompt) {
    Print(prompt, L"Пароль: ");
    std::wstring password;
    {
        EchoOff echoOff(input, mode);
        wchar_t c = 0;
        DWORD read = 0;
        while (::ReadConsoleW(input, &c, 1, &read, nullptr) && read == 1) {
            if (c == L'\r' || c == L'\n') break;
            password += c;
        }
        c = 0;
    }
    Print(prompt, L"\r\n");
    return password;
}

// The first line of piped input, UTF-8 (a byte-order mark is skipped).
// Empty when the input ended before any byte: "no password given" is not an
// empty password, which is a line of its own.
std::optional<std::wstring> ReadPipedPassword(HANDLE input) {
    std::string bytes;
    bool sawAny = false;
    char c = 0;
    DWORD read = 0;
    while (::ReadFile(input, &c, 1, &read, nullptr) && read == 1) {
        sawAny = true;
        if (c == '\n') break;
        bytes += c;
    }
    c = 0;
    if (!sawAny) return std::nullopt;
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    std::wstring password = plat::FromUtf8(bytes);
    ::SecureZeroMemory(bytes.data(), bytes.size());
    return password;
}

}  // namespace

bool HasLogonSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (IsSwitch(arg, L"logon")) return true;
    return false;
}

int RunLogonSwitch(const std::vector<std::wstring>& args, HANDLE input, HANDLE output,
                   HANDLE errors) {
    const std::wstring usage =
        L"Использование: Service.exe /logon <пользователь>\r\n"
        L"Пароль вводится по запросу или подаётся первой строкой стандартного ввода.\r\n";
    size_t at = 0;
    while (at < args.size() && !IsSwitch(args[at], L"logon")) ++at;
    if (at + 1 >= args.size() || args[at + 1].empty()) {
        Print(errors, L"Не указано имя пользователя информационной базы.\r\n" + usage);
        return 2;
    }
    if (args.size() != 2) {
        Print(errors,
              L"Лишние аргументы: пароль в командной строке не принимается.\r\n" + usage);
        return 2;
    }
    InfobaseLogon logon;
    logon.User = args[at + 1];
    if (Unfit(logon.User)) {
        Print(errors, L"Имя пользователя не может содержать кавычки и управляющие символы.\r\n");
        return 2;
    }

    DWORD mode = 0;
    std::optional<std::wstring> password;
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        password = std::nullopt;
    } else if (::GetConsoleMode(input, &mode)) {
        password = ReadConsolePassword(input, mode, errors);
    } else {
        password = ReadPipedPassword(input);
    }
    if (!password) {
        Print(errors, L"Пароль не получен: стандартный ввод пуст. Для пустого пароля подайте "
                      L"пустую строку.\r\n");
        return 1;
    }
    logon.Password = std::move(*password);
    WipeSecret(*password);
    if (Unfit(logon.Password)) {
        WipeSecret(logon.Password);
        Print(errors, L"Пароль не может содержать кавычки и управляющие символы.\r\n");
        return 2;
    }

    int result = 0;
    try {
        SaveLogon(logon);
        Print(output, L"Вход в информационную базу сохранён для пользователя " + logon.User +
                          L".\r\n");
    } catch (const std::exception& e) {
        Print(errors, L"Не удалось сохранить вход в информационную базу: " + plat::ErrorText(e) +
                          L"\r\n");
        result = 1;
    }
    WipeSecret(logon.Password);
    return result;
}
