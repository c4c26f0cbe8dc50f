#pragma once
// Account rights in the local security policy (LSA): the right to log on as
// a service that a named account needs before the service manager can start
// a service as it. Only Windows keeps and enforces them: Wine's LSA answers
// without storing anything, so tests record what is asked through this seam.

#include <windows.h>

#include <string>

namespace plat {

inline constexpr wchar_t kServiceLogonRight[] = L"SeServiceLogonRight";

class AccountRights {
public:
    virtual ~AccountRights() = default;
    // Adds the right to the account (its SID as text); raises plat::Error
    // when the policy refuses (not an administrator).
    virtual void Grant(const std::wstring& sid, const wchar_t* right) = 0;
    // True when the account holds the right itself (a right held through a
    // group is not seen here); raises when the policy cannot be read.
    virtual bool Holds(const std::wstring& sid, const wchar_t* right) = 0;
};

AccountRights& SystemAccountRights();

}  // namespace plat
