#include "installer/ActionGuard.h"

#include "platform/Error.h"

namespace package {

std::wstring ActionFailureText(const wchar_t* action, const std::exception_ptr& failure) {
    std::wstring text = std::wstring(action) + L": ";
    try {
        std::rethrow_exception(failure);
    } catch (const plat::Error& e) {
        if (!e.Call().empty()) text += e.Call() + L", ошибка " + std::to_wstring(e.Code()) + L": ";
        text += e.Message();
    } catch (const std::exception& e) {
        text += plat::ErrorText(e);
    } catch (...) {
        text += L"unknown error";
    }
    // One line in the log: the system's texts end their first sentence with a line break.
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n') c = L' ';
    return text;
}

}  // namespace package
