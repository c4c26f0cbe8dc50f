#include "service/LogonSwitch.h"

#include <string_view>

#include "platform/Error.h"
#include "platform/ServiceApp.h"
#include "platform/Unattended.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "shared/LogonDialog.h"
#include "shared/LogonValueCheck.h"

namespace {

bool Valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Prints where the messages can be read: the output handles, or, with none,
// a box on the desktop.
void Say(const LogonIo& io, const std::wstring& text, bool error) {
    const HANDLE to = error ? io.Errors : io.Output;
    if (Valid(to)) {
        plat::WriteText(to, text);
    } else if (io.ShowMessage) {
        std::wstring shown = text;  // a box needs no final line break
        while (!shown.empty() && (shown.back() == L'\n' || shown.back() == L'\r')) shown.pop_back();
        io.ShowMessage(shown, error);
    }
}

// The password as read.
struct Read {
    enum class Kind { None, Undecodable, Ambiguous, Text };
    Kind kind = Kind::None;
    std::wstring text;
    std::wstring tried;  // Undecodable, Ambiguous: the encodings the bytes were read in
};

// Ctrl+C at the prompt must not end the process with the console's echo
// still off: it only ends the read, which then gives no password.
BOOL WINAPI IgnoreInterrupt(DWORD type) noexcept {
    return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
}

// Restores the console's echo however the prompt ends.
class EchoOff {
public:
    EchoOff(HANDLE console, DWORD mode) : console_(console), mode_(mode) {
        ::SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);
        ::SetConsoleMode(console_, (mode_ & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
    }
    ~EchoOff() {
        ::SetConsoleMode(console_, mode_);
        ::SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE console_;
    DWORD mode_;
};

// Only a line the user ended with Enter is a password: an interrupted or
// failed read gives none.
Read ReadConsolePassword(HANDLE input, DWORD mode, HANDLE prompt) {
    plat::WriteText(prompt, L"Пароль: ");
    Read result;
    {
        EchoOff echoOff(input, mode);
        wchar_t c = 0;
        DWORD read = 0;
        while (::ReadConsoleW(input, &c, 1, &read, nullptr) && read == 1) {
            if (c == L'\r' || c == L'\n') {
                result.kind = Read::Kind::Text;
                break;
            }
            result.text += c;
        }
        c = 0;
    }
    plat::WriteText(prompt, L"\r\n");
    if (result.kind != Read::Kind::Text) WipeSecret(result.text);
    return result;
}

bool ReadByte(HANDLE input, char& c) {
    DWORD read = 0;
    return ::ReadFile(input, &c, 1, &read, nullptr) && read == 1;
}

// Strict decoding: false when a byte is not part of a character of the code
// page. Code pages that refuse the strictness flag (ISO-2022 and the like)
// are read without it; what they could not map then shows as U+FFFD.
bool Decode(UINT codePage, const std::string& bytes, std::wstring& text) {
    text.clear();
    if (bytes.empty()) return true;
    const int size = static_cast<int>(bytes.size());
    DWORD flags = MB_ERR_INVALID_CHARS;
    int length = ::MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    if (length == 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        length = ::MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    }
    if (length <= 0) return false;
    text.resize(static_cast<size_t>(length));
    ::MultiByteToWideChar(codePage, flags, bytes.data(), size, text.data(), length);
    return true;
}

// Single-byte code pages pass a byte they do not define through as a C1
// control (1251's 0x98 becomes U+0098): no one types those, so the bytes were
// not text of that code page.
bool HasUndefined(const std::wstring& text) {
    for (wchar_t c : text)
        if ((c >= 0x80 && c <= 0x9F) || c == 0xFFFD) return true;
    return false;
}

bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

bool WellFormedUtf16(const std::wstring& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            ++i;
        else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
            return false;
    }
    return true;
}

// The rest of the first line after a UTF-16LE byte-order mark (PowerShell's
// "Unicode"). Read by code units: a byte 0x0A inside a character is no line end.
Read ReadUtf16Line(HANDLE input) {
    Read result;
    result.kind = Read::Kind::Text;
    char low = 0, high = 0;
    while (ReadByte(input, low)) {
        if (!ReadByte(input, high)) {
            result.kind = Read::Kind::Undecodable;  // half a code unit
            break;
        }
        const wchar_t unit = static_cast<wchar_t>(static_cast<unsigned char>(low) |
                                                  (static_cast<unsigned char>(high) << 8));
        if (unit == L'\n') break;
        result.text += unit;
    }
    low = high = 0;
    if (!result.text.empty() && result.text.back() == L'\r') result.text.pop_back();
    if (result.kind == Read::Kind::Text && !WellFormedUtf16(result.text))
        result.kind = Read::Kind::Undecodable;
    if (result.kind == Read::Kind::Undecodable) {
        WipeSecret(result.text);
        result.tried = L"в UTF-16LE (по метке порядка байтов)";
    }
    return result;
}

// Text a person types: printable ASCII and letters. Bytes read in the wrong
// encoding mostly come out as symbols, box drawing or punctuation beyond
// ASCII ("ток" in code page 866 read as UTF-8 is "⮪"; UTF-8 Cyrillic read
// in 866 is "╤Б╨╡").
bool Plausible(const std::wstring& text) {
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) continue;
        WORD type = 0;
        if (!::GetStringTypeW(CT_CTYPE1, &c, 1, &type) || !(type & C1_ALPHA)) return false;
    }
    return true;
}

// Bytes without a mark that are valid UTF-8 and text of the code page too.
// The reading that is plausible text wins; where both are (or neither is)
// and they differ, no one can tell which was typed.
void ChooseReading(const std::string& bytes, UINT codePage, Read& result) {
    const UINT page = codePage == CP_ACP ? ::GetACP() : codePage;
    std::wstring other;
    if (page == CP_UTF8 || !Decode(page, bytes, other) || HasUndefined(other) || other == result.text) {
        WipeSecret(other);
        return;
    }
    const bool utf8 = Plausible(result.text);
    if (utf8 != Plausible(other)) {
        if (!utf8) result.text.swap(other);
        WipeSecret(other);
        return;
    }
    WipeSecret(other);
    WipeSecret(result.text);
    result.kind = Read::Kind::Ambiguous;
    result.tried = L"и в UTF-8, и в кодовой странице " + std::to_wstring(page);
}

// One line of bytes without its line end: UTF-8 after a UTF-8 mark; without
// a mark UTF-8 when the bytes are valid UTF-8, else the code page's.
Read DecodeLine(std::string& bytes, UINT codePage) {
    Read result;
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    bool decoded = false;
    bool asUtf8WithoutMark = false;
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        bytes.erase(0, 3);
        decoded = Decode(CP_UTF8, bytes, result.text);
        if (!decoded) result.tried = L"в UTF-8 (по метке порядка байтов)";
    } else {
        decoded = asUtf8WithoutMark = Decode(CP_UTF8, bytes, result.text);
        if (!decoded) {
            decoded = Decode(codePage, bytes, result.text) && !HasUndefined(result.text);
            if (!decoded)
                result.tried = L"ни в UTF-8, ни в кодовой странице " +
                               std::to_wstring(codePage == CP_ACP ? ::GetACP() : codePage);
        }
    }
    result.kind = decoded ? Read::Kind::Text : Read::Kind::Undecodable;
    if (!decoded) WipeSecret(result.text);
    if (asUtf8WithoutMark) ChooseReading(bytes, codePage, result);
    return result;
}

// The first line of piped or redirected input. None when the input ended
// before any byte: "no password given" is not an empty password, which is a
// line of its own.
Read ReadPipedPassword(HANDLE input, UINT codePage) {
    std::string bytes;
    bool sawAny = false;
    char c = 0;
    while (ReadByte(input, c)) {
        sawAny = true;
        bytes += c;
        if (bytes == "\xFF\xFE") {
            WipeSecret(bytes);
            return ReadUtf16Line(input);
        }
        if (c == '\n') break;
    }
    c = 0;
    if (!sawAny) return {};
    Read result = DecodeLine(bytes, codePage);
    WipeSecret(bytes);
    return result;
}

// A handle value a program inherited may be stale (a console handle of a
// console it is not attached to): only one the system can type is used.
bool Usable(HANDLE handle) {
    if (!Valid(handle)) return false;
    ::SetLastError(ERROR_SUCCESS);
    return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == ERROR_SUCCESS;
}

// The standard handle, or with none given the attached console's own.
HANDLE StandardOr(DWORD which, const wchar_t* consoleName, bool console) {
    const HANDLE handle = ::GetStdHandle(which);
    if (Usable(handle)) return handle;
    if (!console) return nullptr;
    // Kept open until the process ends.
    static plat::UniqueFile opened[2];
    plat::UniqueFile& slot = opened[which == STD_INPUT_HANDLE ? 0 : 1];
    if (!slot)
        slot.reset(::CreateFileW(consoleName, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
    return slot.get();
}

}  // namespace

bool HasLogonSwitch(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (plat::IsSwitch(arg, L"logon")) return true;
    return false;
}

LogonIo ProcessLogonIo() {
    LogonIo io;
    // A program of the Windows subsystem gets no console of its own; started
    // from one (cmd, PowerShell), it can use its parent's. Wine attaches such
    // a program to its parent's console by itself; then the call is refused
    // and the console is there all the same.
    const bool console = ::GetConsoleCP() != 0 || ::AttachConsole(ATTACH_PARENT_PROCESS);
    io.Input = StandardOr(STD_INPUT_HANDLE, L"CONIN$", console);
    io.Output = StandardOr(STD_OUTPUT_HANDLE, L"CONOUT$", console);
    io.Errors = StandardOr(STD_ERROR_HANDLE, L"CONOUT$", console);
    // Piped bytes that are not UTF-8 were written in the console's code page
    // (cmd's echo writes that one). A writer with no console at all converts
    // with code page 0, the ANSI one: cmd does so.
    const UINT consoleCodePage = console ? ::GetConsoleCP() : 0;
    io.CodePage = consoleCodePage != 0 ? consoleCodePage : ::GetACP();
    if (plat::SomeoneCanAnswer(plat::CurrentStation())) {
        io.AskInWindow = [](const std::wstring& user, std::wstring& password) {
            return AskLogonPassword(nullptr, user, password);
        };
        io.ShowMessage = [](const std::wstring& text, bool error) {
            if (error)
                plat::SystemMessageBoxes().Error(text);
            else
                plat::SystemMessageBoxes().Information(text);
        };
    }
    return io;
}

void SayLogonError(const LogonIo& io, const std::wstring& text) { Say(io, text + L"\r\n", true); }

void SayLogonMessage(const LogonIo& io, const std::wstring& text) { Say(io, text + L"\r\n", false); }

int ReadSwitchPassword(const LogonIo& io, const std::wstring& user, const std::wstring& command,
                       std::wstring& secret) {
    DWORD mode = 0;
    Read password;
    if (Valid(io.Input) && ::GetConsoleMode(io.Input, &mode)) {
        password = ReadConsolePassword(io.Input, mode, Valid(io.Errors) ? io.Errors : io.Output);
    } else if (Valid(io.Input)) {
        password = ReadPipedPassword(io.Input, io.CodePage);
    } else if (io.AskInWindow) {
        if (!io.AskInWindow(user, password.text)) {
            Say(io, L"Пароль не введён: окно закрыто без сохранения.\r\n", true);
            return 1;
        }
        password.kind = Read::Kind::Text;
    }
    if (password.kind == Read::Kind::None) {
        Say(io,
            L"Пароль не получен: стандартный ввод пуст. Для пустого пароля подайте "
            L"пустую строку.\r\n",
            true);
        return 1;
    }
    if (password.kind == Read::Kind::Ambiguous) {
        Say(io,
            L"Пароль не сохранён: первая строка стандартного ввода читается " + password.tried +
                L", и прочтения различаются. Введите пароль в окне (" + command +
                L" без перенаправления ввода) или подайте его с меткой порядка байтов (UTF-8 или "
                L"UTF-16LE).\r\n",
            true);
        return 2;
    }
    if (password.kind == Read::Kind::Undecodable) {
        Say(io,
            L"Пароль не сохранён: первую строку стандартного ввода не удалось прочитать как текст " +
                password.tried + L".\r\n",
            true);
        return 2;
    }
    secret = std::move(password.text);
    WipeSecret(password.text);
    return 0;
}

int RunLogonSwitch(const std::vector<std::wstring>& args, const LogonIo& io) {
    const std::wstring usage =
        L"Использование: Service.exe /logon <пользователь>\r\n"
        L"Пароль вводится по запросу или подаётся первой строкой стандартного ввода.\r\n";
    size_t at = 0;
    while (at < args.size() && !plat::IsSwitch(args[at], L"logon")) ++at;
    if (at + 1 >= args.size() || args[at + 1].empty()) {
        Say(io, L"Не указано имя пользователя информационной базы.\r\n" + usage, true);
        return 2;
    }
    if (args.size() != 2) {
        Say(io, L"Лишние аргументы: пароль в командной строке не принимается.\r\n" + usage, true);
        return 2;
    }
    InfobaseLogon logon;
    logon.User = args[at + 1];
    if (const std::wstring refusal = LogonValueRefusal(LogonField::User, logon.User); !refusal.empty()) {
        Say(io, refusal + L"\r\n", true);
        return 2;
    }

    if (const int refused = ReadSwitchPassword(io, logon.User, L"Service.exe /logon " + logon.User,
                                               logon.Password))
        return refused;
    if (const std::wstring refusal = LogonValueRefusal(LogonField::Password, logon.Password);
        !refusal.empty()) {
        WipeSecret(logon.Password);
        Say(io, refusal + L"\r\n", true);
        return 2;
    }

    int result = 0;
    try {
        io.Save(logon);
        Say(io, L"Вход в информационную базу сохранён для пользователя " + logon.User + L".\r\n", false);
    } catch (const std::exception& e) {
        Say(io, L"Не удалось сохранить вход в информационную базу: " + plat::ErrorText(e) + L"\r\n",
            true);
        result = 1;
    }
    WipeSecret(logon.Password);
    return result;
}
