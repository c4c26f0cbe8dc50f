/*
 * Ties holding a Win32 critical section to a scope: LockGuard enters it on construction and leaves
 * it on destruction, also when an exception ends the scope.
 */
#pragma once
// A critical section and its scoped guard.

#include <windows.h>

namespace plat {

class CriticalSection {
public:
    CriticalSection() noexcept { ::InitializeCriticalSection(&cs_); }
    ~CriticalSection() { ::DeleteCriticalSection(&cs_); }
    // An initialised CRITICAL_SECTION must not be copied or moved.
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() noexcept { ::EnterCriticalSection(&cs_); }
    void Leave() noexcept { ::LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

class LockGuard {
public:
    explicit LockGuard(CriticalSection& cs) noexcept : cs_(cs) { cs_.Enter(); }
    ~LockGuard() { cs_.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    // Only a reference, so the section must outlive the guard.
    CriticalSection& cs_;
};

}  // namespace plat
