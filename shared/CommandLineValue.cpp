/*
 * Vets text before it goes onto a command line. Values meant for quotes run through a table that
 * skips those the current settings do not use, and the first bad one is reported by name.
 * Ready-written switches are scanned for quote balance instead. Both checks answer with an empty
 * string when there is nothing to refuse.
 */
#include "shared/CommandLineValue.h"

bool CarriesSafely(std::wstring_view value) {
    for (const wchar_t c : value)
        if (c == L'"' || c < 0x20 || c == 0x7F) return false;
    return true;
}

bool EndsInBackslash(std::wstring_view value) { return !value.empty() && value.back() == L'\\'; }

std::wstring WithTrailingBackslashesDoubled(std::wstring path) {
    size_t trailing = 0;
    while (trailing < path.size() && path[path.size() - 1 - trailing] == L'\\') ++trailing;
    path.append(trailing, L'\\');
    return path;
}

std::wstring RefusedCommandLineValue(const ServiceSettings& s, const InfobaseLogon& logon,
                                     std::wstring* reason) {
    struct Value {
        const wchar_t* name;
        // A reference, so the table makes no further copy of the password; it is valid only during
        // this call.
        const std::wstring& value;
        bool used;
        bool quoteClosesAfter;  // a trailing backslash would escape the closing quote
    };
    // The order here decides which bad value is reported first. SQL selects either BasePath or the
    // SQLServ and DBServ pair, so a bad leftover in the other mode refuses nothing.
    const Value values[] = {
        {L"параметр BinPath в Service.ini", s.BinPath, true, false},
        {L"параметр BasePath в Service.ini", s.BasePath, !s.SQL, false},
        {L"параметр SQLServ в Service.ini", s.SQLServ, s.SQL, false},
        {L"параметр DBServ в Service.ini", s.DBServ, s.SQL, true},
        {L"имя пользователя информационной базы", logon.User, true, true},
        {L"пароль пользователя информационной базы", logon.Password, true, true},
    };
    for (const Value& v : values) {
        if (!v.used) continue;
        if (!CarriesSafely(v.value)) {
            if (reason) *reason = L"содержит кавычку или управляющий символ";
            return v.name;
        }
        if (v.quoteClosesAfter && EndsInBackslash(v.value)) {
            if (reason) *reason = L"оканчивается обратной косой чертой";
            return v.name;
        }
    }
    return {};
}

std::wstring AppendedArgumentsRefusal(std::wstring_view arguments) {
    bool quoted = false;
    size_t backslashes = 0;
    for (const wchar_t c : arguments) {
        if (c < 0x20 || c == 0x7F) return L"содержит управляющий символ";
        // An even run of backslashes leaves the quote active: after two it toggles the state,
        // after one it does not.
        if (c == L'"' && backslashes % 2 == 0) quoted = !quoted;
        backslashes = c == L'\\' ? backslashes + 1 : 0;
    }
    return quoted ? L"содержит незакрытую кавычку" : L"";
}
