#include "platform/AccountRights.h"

#include <ntsecapi.h>
#include <sddl.h>

#include "platform/Error.h"
#include "platform/UniqueHandle.h"

namespace plat {

namespace {

LSA_UNICODE_STRING LsaText(const wchar_t* text) {
    LSA_UNICODE_STRING s{};
    const size_t bytes = wcslen(text) * sizeof(wchar_t);
    s.Buffer = const_cast<wchar_t*>(text);
    s.Length = static_cast<USHORT>(bytes);
    s.MaximumLength = static_cast<USHORT>(bytes + sizeof(wchar_t));
    return s;
}

void LsaCheck(NTSTATUS status, const wchar_t* call) {
    if (status != 0) throw Error::FromCode(call, ::LsaNtStatusToWinError(status));
}

class Policy {
public:
    explicit Policy(ACCESS_MASK access) {
        LSA_OBJECT_ATTRIBUTES attributes{};
        LsaCheck(::LsaOpenPolicy(nullptr, &attributes, access, &handle_), L"LsaOpenPolicy");
    }
    ~Policy() { ::LsaClose(handle_); }
    Policy(const Policy&) = delete;
    Policy& operator=(const Policy&) = delete;
    LSA_HANDLE get() const { return handle_; }

private:
    LSA_HANDLE handle_ = nullptr;
};

UniqueLocal<void> SidOf(const std::wstring& text) {
    UniqueLocal<void> sid;
    Win32Check(::ConvertStringSidToSidW(text.c_str(), sid.put()), L"ConvertStringSidToSidW");
    return sid;
}

class SystemRights : public AccountRights {
public:
    void Grant(const std::wstring& sid, const wchar_t* right) override {
        const UniqueLocal<void> account = SidOf(sid);
        const Policy policy(POLICY_LOOKUP_NAMES | POLICY_CREATE_ACCOUNT);
        LSA_UNICODE_STRING name = LsaText(right);
        LsaCheck(::LsaAddAccountRights(policy.get(), account.get(), &name, 1), L"LsaAddAccountRights");
    }

    bool Holds(const std::wstring& sid, const wchar_t* right) override {
        const UniqueLocal<void> account = SidOf(sid);
        const Policy policy(POLICY_LOOKUP_NAMES);
        PLSA_UNICODE_STRING rights = nullptr;
        ULONG count = 0;
        const NTSTATUS status = ::LsaEnumerateAccountRights(policy.get(), account.get(), &rights,
                                                            &count);
        // An account the policy holds nothing for: no rights at all.
        if (::LsaNtStatusToWinError(status) == ERROR_FILE_NOT_FOUND) return false;
        LsaCheck(status, L"LsaEnumerateAccountRights");
        bool held = false;
        const std::wstring_view wanted(right);
        for (ULONG i = 0; i < count; ++i)
            held = held ||
                   std::wstring_view(rights[i].Buffer, rights[i].Length / sizeof(wchar_t)) == wanted;
        ::LsaFreeMemory(rights);
        return held;
    }
};

}  // namespace

AccountRights& SystemAccountRights() {
    static SystemRights rights;
    return rights;
}

}  // namespace plat
