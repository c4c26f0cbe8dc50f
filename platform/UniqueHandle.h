#pragma once
// One owner type per kind of handle. Closing never clobbers GetLastError, so
// an owner going out of scope on an error path leaves the failed call's code
// for the error that reports it.

#include <windows.h>

#include <utility>

namespace plat {

template <typename Traits>
class UniqueAny {
public:
    using Type = typename Traits::Type;

    UniqueAny() noexcept = default;
    explicit UniqueAny(Type value) noexcept : value_(value) {}
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    // release leaves `other` empty, so its destructor closes nothing and the handle has one owner.
    UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueAny() { reset(); }

    // Lends the handle only: the caller must not close it or keep it beyond the owner's life.
    Type get() const noexcept { return value_; }
    // Compares with the kind's own empty value: a null put into a UniqueFile would count as held.
    explicit operator bool() const noexcept { return value_ != Traits::Invalid(); }

    // From here on the caller has to close the handle.
    Type release() noexcept { return std::exchange(value_, Traits::Invalid()); }

    void reset(Type value = Traits::Invalid()) noexcept {
        // The new value is in place before the old one is closed. It must not be the handle
        // already held, which would be closed and still kept.
        Type old = std::exchange(value_, value);
        if (old != Traits::Invalid()) {
            const DWORD saved = ::GetLastError();
            Traits::Close(old);
            ::SetLastError(saved);
        }
    }

    // For out-parameters: frees the old value first.
    Type* put() noexcept {
        reset();
        // The callee writes straight into the owner, so whatever it stores is closed later like
        // any other value.
        return &value_;
    }

private:
    Type value_ = Traits::Invalid();
};

struct HandleTraits {  // processes, threads, events: 0 means none
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::CloseHandle(h); }
};

struct FileHandleTraits {  // CreateFileW: INVALID_HANDLE_VALUE means none
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { ::CloseHandle(h); }
};

struct FindHandleTraits {  // FindFirstFileExW
    using Type = HANDLE;
    // The same empty value as for files, but a search handle must be closed with FindClose, hence
    // a type of its own.
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { ::FindClose(h); }
};

struct ServiceHandleTraits {
    using Type = SC_HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::CloseServiceHandle(h); }
};

struct RegKeyTraits {
    using Type = HKEY;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::RegCloseKey(h); }
};

struct EventSourceTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::DeregisterEventSource(h); }
};

// What the system allocates for the caller to LocalFree (FormatMessageW's
// text, CommandLineToArgvW's list, a converted security descriptor, a DPAPI
// blob), typed as the call gives it: UniqueLocal<wchar_t>, UniqueLocal<void>.
template <typename T>
struct LocalMemTraits {
    using Type = T*;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type p) noexcept { ::LocalFree(const_cast<void*>(static_cast<const void*>(p))); }
};

struct ModuleTraits {  // LoadLibraryExW
    using Type = HMODULE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::FreeLibrary(h); }
};

struct WinEventHookTraits {  // SetWinEventHook; unhooked on the thread that set it
    using Type = HWINEVENTHOOK;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::UnhookWinEvent(h); }
};

using UniqueHandle = UniqueAny<HandleTraits>;
using UniqueFile = UniqueAny<FileHandleTraits>;
using UniqueFind = UniqueAny<FindHandleTraits>;
using UniqueServiceHandle = UniqueAny<ServiceHandleTraits>;
using UniqueRegKey = UniqueAny<RegKeyTraits>;
using UniqueEventSource = UniqueAny<EventSourceTraits>;
template <typename T>
using UniqueLocal = UniqueAny<LocalMemTraits<T>>;
using UniqueModule = UniqueAny<ModuleTraits>;
using UniqueWinEventHook = UniqueAny<WinEventHookTraits>;

}  // namespace plat
