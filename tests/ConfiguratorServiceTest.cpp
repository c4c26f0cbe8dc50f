// Configurator.exe beside the real Service.exe, in a folder with blanks in
// its path: install, start and stop through the window, against the
// system's service manager.

#include <gtest/gtest.h>

#include "ConfiguratorApp.h"
#include "platform/Paths.h"

using namespace testing_support;

namespace {

std::wstring RegisteredCommand(const std::wstring& name) {
    plat::UniqueServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    plat::UniqueServiceHandle service(::OpenServiceW(scm.get(), name.c_str(), SERVICE_QUERY_CONFIG));
    DWORD needed = 0;
    ::QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    // The returned path points into this buffer, so it must be copied into the wstring before the
    // buffer goes.
    std::vector<BYTE> buffer(needed ? needed : 1);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!::QueryServiceConfigW(service.get(), config, needed, &needed)) return L"<none>";
    return config->lpBinaryPathName;
}

}  // namespace

TEST(ConfiguratorWithService, InstallStartStopFromAFolderWithBlanks) {
    ScopedService::Remove(kServiceBaseName);
    // A failed ASSERT returns early, so removal sits in a destructor. Declared before app, it runs
    // after app is destroyed.
    struct Uninstall {
        ~Uninstall() { ScopedService::Remove(kServiceBaseName); }
    } uninstall;
    TempDir dir(L"Service1C с пробелами");
    ASSERT_TRUE(::CopyFileW(BuildPath(SERVICE_EXE).c_str(), (dir / L"Service.exe").c_str(), FALSE));
    Configurator app(dir.Path());
    ASSERT_TRUE(app.Started());
    using F = TForm1;
    ASSERT_TRUE(app.Shows(F::kPanel1, kStatePrefix + L"Не установлен!"));
    app.Click(F::kSpeedButton1);
    // The install runs on its own; the next ticks show the registered service.
    ASSERT_TRUE(WaitUntil([&] { return app.Text(F::kPanel1) == kStatePrefix + L"Остановлен"; }, 20000))
        << plat::ToUtf8(app.Text(F::kPanel1));
    // The quotes matter: without them Windows may cut the command at the first blank and try a
    // path ending in "Service1C" first.
    EXPECT_EQ(RegisteredCommand(kServiceBaseName), L"\"" + dir.Path() + L"Service.exe\"");
    EXPECT_TRUE(WaitUntil([&] { return !IsShown(app.Item(F::kSpeedButton1)); }, 3000));
    EXPECT_TRUE(IsShown(app.Item(F::kStartButton)));
    EXPECT_TRUE(IsShown(app.Item(F::kStopButton)));

    ClickAndWatch(app, F::kStartButton, nullptr, L"Запущен");
    // Asks the service manager itself, so the window's text is not the only evidence.
    EXPECT_EQ(QueryServiceState(L"", kServiceBaseName), static_cast<DWORD>(SERVICE_RUNNING));
    ClickAndWatch(app, F::kStopButton, nullptr, L"Остановлен");
    EXPECT_EQ(QueryServiceState(L"", kServiceBaseName), static_cast<DWORD>(SERVICE_STOPPED));
}
