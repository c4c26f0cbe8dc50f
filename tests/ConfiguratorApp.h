#pragma once
// Configurator.exe started from a folder of its own, for tests that drive it from outside.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "ScopedService.h"
#include "WindowDriver.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/UniqueHandle.h"
#include "settings/ServiceControl.h"
#include "settings/SetupGUIUnit.h"
#include "support/TestSupport.h"

namespace testing_support {

inline constexpr wchar_t kCaption[] = L"Настройка сервиса";

class Configurator {
public:
    // Copies the program into `folder` and starts it there.
    explicit Configurator(const std::wstring& folder) {
        const std::wstring exe = folder + L"Configurator.exe";
        ::CopyFileW(BuildPath(CONFIGURATOR_EXE).c_str(), exe.c_str(), FALSE);
        ChildStart how;
        how.directory = folder;
        try {
            child_ = StartChild(L"\"" + exe + L"\"", how);
        } catch (const plat::Error& e) {
            error_ = e.Code();
            return;
        }
        WaitUntil([&] { return (form_ = FindTopWindow(child_.pid, kCaption)) != nullptr; }, 20000);
    }
    ~Configurator() {
        if (form_) ::PostMessageW(form_, WM_CLOSE, 0, 0);
        if (child_.process && ::WaitForSingleObject(child_.process.get(), 10000) != WAIT_OBJECT_0)
            ::TerminateProcess(child_.process.get(), 1);
    }

    bool Started() const { return child_.process && form_; }
    DWORD StartError() const { return error_; }
    HWND Form() const { return form_; }
    HWND Item(int id) const { return ::GetDlgItem(form_, id); }
    std::wstring Text(int id) const { return TextOf(Item(id)); }
    void Click(int id) const { ::SendMessageW(Item(id), BM_CLICK, 0, 0); }
    // For handlers that wait: the click returns at once.
    void ClickAndGoOn(int id) const { ::PostMessageW(Item(id), BM_CLICK, 0, 0); }
    // Within a few timer ticks.
    bool Shows(int id, const std::wstring& text) const {
        return WaitUntil([&] { return Text(id) == text; }, 3000);
    }
    bool Exited(DWORD ms) const {
        return ::WaitForSingleObject(child_.process.get(), ms) == WAIT_OBJECT_0;
    }

private:
    DWORD error_ = 0;
    Child child_;
    HWND form_ = nullptr;
};

inline std::wstring Ini(const std::wstring& folder, const wchar_t* section, const wchar_t* key) {
    std::wstring value(4096, L'\0');
    value.resize(::GetPrivateProfileStringW(section, key, L"<missing>", value.data(),
                                            static_cast<DWORD>(value.size()),
                                            (folder + L"Service.ini").c_str()));
    return value;
}

inline void WriteIni(const std::wstring& folder, const std::string& utf8) {
    // UTF-16LE with its byte-order mark, as the settings program writes it.
    const std::wstring text = plat::FromUtf8(utf8);
    std::string bytes = "\xFF\xFE";
    for (wchar_t ch : text) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    WriteBytes(folder + L"Service.ini", bytes);
}

inline const std::wstring kStatePrefix = L"  Состояние сервиса: ";

// Clicks the start or stop button and watches the status panel until it
// shows `done`, asking the window for its text all the while; every ask,
// whatever the service's state, must be answered within 100 ms. `pending`,
// when given, must show on the way.
inline void ClickAndWatch(const Configurator& app, int button, const wchar_t* pending,
                          const wchar_t* done) {
    SCOPED_TRACE(plat::ToUtf8(done));
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(app.Item(button)) != FALSE; }, 3000));
    app.ClickAndGoOn(button);
    bool sawPending = false;
    int unanswered = 0;
    ULONGLONG worst = 0;
    const ULONGLONG begin = ::GetTickCount64();
    std::wstring text;
    while (::GetTickCount64() - begin < 30000) {
        wchar_t buffer[128] = {};
        DWORD_PTR got = 0;
        const ULONGLONG t = ::GetTickCount64();
        if (!::SendMessageTimeoutW(app.Item(TForm1::kPanel1), WM_GETTEXT, 128,
                                   reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 100, &got))
            ++unanswered;
        worst = std::max(worst, ::GetTickCount64() - t);
        text = buffer;
        if (pending && text == kStatePrefix + pending) sawPending = true;
        if (text == kStatePrefix + done && (sawPending || !pending)) break;
        ::Sleep(10);
    }
    if (pending) {
        EXPECT_TRUE(sawPending) << "the timer ran during the wait";
    }
    EXPECT_EQ(text, kStatePrefix + done);
    EXPECT_EQ(unanswered, 0);
    std::printf("%s: slowest answer during the wait %llu ms\n",
                button == TForm1::kStartButton ? "start" : "stop",
                static_cast<unsigned long long>(worst));
}

}  // namespace testing_support
