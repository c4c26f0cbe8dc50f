/*
 * Tests a logon value in two steps, characters first and the final backslash second, and gives the
 * first reason that applies or an empty string. The field only picks the wording, and the value
 * never enters the text.
 */
#include "shared/LogonValueCheck.h"

#include "shared/CommandLineValue.h"

std::wstring LogonValueRefusal(LogonField field, const std::wstring& value) {
    const bool user = field == LogonField::User;
    if (!CarriesSafely(value))
        return user ? L"Имя пользователя не может содержать кавычки и управляющие символы."
                    : L"Пароль не может содержать кавычки и управляющие символы.";
    if (EndsInBackslash(value))
        return user ? L"Имя пользователя не может оканчиваться обратной косой чертой (\\): в командной "
                      L"строке 1С она экранирует закрывающую кавычку."
                    : L"Пароль не может оканчиваться обратной косой чертой (\\): в командной строке 1С "
                      L"она экранирует закрывающую кавычку.";
    return {};
}
