// Opening our own files without writing through a link someone planted:
// links are made as a local user would make them (on Wine, on the Unix side).

#include <gtest/gtest.h>

#include "platform/PlainFile.h"
#include "support/TestSupport.h"

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// Checks what plat::OpenOwnFile and plat::IsPlainFolder do when a name is a link instead of the
// file or folder itself. Each test builds its files, folders and links under fresh temporary
// folders, calls the function, and compares the result with what is then on disk. A refused link
// has to report its own failure value and leave the link's target as it was. A link earlier in the
// path is followed; only the last name is judged.
bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(OwnFile, OpensPlainFilesAndRefusesEveryKindOfLink) {
    enum class Plant { Nothing, PlainFile, SymbolicLink, DanglingLink, HardLink };
    struct Case {
        const char* name;
        Plant plant;
        plat::OpenFailure failure;
    };
    const Case cases[] = {
        {"missing: created", Plant::Nothing, plat::OpenFailure::None},
        {"plain file: opened as it is", Plant::PlainFile, plat::OpenFailure::None},
        {"symbolic link", Plant::SymbolicLink, plat::OpenFailure::Link},
        {"dangling symbolic link", Plant::DanglingLink, plat::OpenFailure::Link},
        {"hard link", Plant::HardLink, plat::OpenFailure::Link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir mine(L"own");
        TempDir other(L"victim");
        const std::wstring path = mine / L"wm_close";
        const std::wstring victim = other / L"system.dat";
        // A dangling link needs its target missing, so the victim is left unwritten; the check
        // after the open then shows whether opening through the link created it.
        if (c.plant != Plant::DanglingLink) WriteBytes(victim, "precious");
        switch (c.plant) {
            case Plant::Nothing: break;
            case Plant::PlainFile: WriteBytes(path, "mine"); break;
            case Plant::SymbolicLink:
            case Plant::DanglingLink:
                ASSERT_TRUE(testing_support::MakeLink(path, victim, false)) << "cannot plant the link";
                break;
            case Plant::HardLink:
                ASSERT_TRUE(testing_support::MakeHardLink(path, victim)) << "cannot plant the link";
                break;
        }
        // No case expects Open, so a call that left the out parameter untouched would fail the
        // comparison below instead of passing by chance.
        plat::OpenFailure failure = plat::OpenFailure::Open;
        {
            // The inner block closes the handle before the contents are read back and the link is
            // removed.
            plat::UniqueFile file = plat::OpenOwnFile(path, GENERIC_WRITE, 0, failure);
            EXPECT_EQ(failure, c.failure);
            EXPECT_EQ(static_cast<bool>(file), c.failure == plat::OpenFailure::None);
            if (!file) {
                EXPECT_EQ(::GetLastError(), plat::kRefusedLink);
            }
        }
        if (c.plant == Plant::DanglingLink) {
            EXPECT_FALSE(Exists(victim)) << "the link's target was created";
        } else {
            EXPECT_EQ(ReadBytes(victim), "precious");
        }
        if (c.plant == Plant::PlainFile) {
            EXPECT_EQ(ReadBytes(path), "mine");  // opened, not cut
        }
        if (c.plant == Plant::Nothing) {
            EXPECT_TRUE(Exists(path));
        }
        testing_support::RemoveLink(path);
    }
}

TEST(OwnFile, FailuresSayWhetherTheFileWasMissingOrThere) {
    TempDir mine(L"own");
    // Starts at None, which neither of the two opens below may leave behind.
    plat::OpenFailure failure = plat::OpenFailure::None;
    EXPECT_FALSE(plat::OpenOwnFile(mine / L"no folder\\x", GENERIC_WRITE, 0, failure));
    EXPECT_EQ(failure, plat::OpenFailure::Create);

    const std::wstring held = mine / L"held";
    WriteBytes(held, "x");
    // Share mode 0 denies other opens while this handle lives. The file exists but cannot be
    // opened, so the failure is Open, not Create, and the last error is the sharing violation.
    plat::UniqueFile holder(
        ::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_FALSE(plat::OpenOwnFile(held, GENERIC_WRITE, 0, failure));
    EXPECT_EQ(failure, plat::OpenFailure::Open);
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
}

// A link in the folder's own path is the administrator's business (a junction
// to another disk, a mapped share): only the last name must be the file itself.
TEST(OwnFile, LinkInTheFolderPathIsTakenAsItIs) {
    TempDir real(L"real");
    TempDir mine(L"own");
    const std::wstring linked = mine / L"linked";
    ASSERT_TRUE(testing_support::MakeLink(linked, real.Path(), true)) << "cannot make the folder link";
    plat::OpenFailure failure = plat::OpenFailure::Open;
    EXPECT_TRUE(plat::OpenOwnFile(linked + L"\\wm_close", GENERIC_WRITE, 0, failure));
    EXPECT_EQ(failure, plat::OpenFailure::None);
    // The file is looked up by its real path, which shows that the open went through the folder
    // link.
    EXPECT_TRUE(Exists(real / L"wm_close"));
    testing_support::RemoveLink(linked);
}

TEST(PlainFolder, IsTheFolderItselfNotALinkToAnother) {
    TempDir mine(L"own");
    TempDir other(L"victim");
    const std::wstring folder = mine / L"!1C Log Files";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_TRUE(plat::IsPlainFolder(folder));
    EXPECT_TRUE(plat::IsPlainFolder(folder + L"\\"));
    EXPECT_FALSE(plat::IsPlainFolder(mine / L"missing"));
    const std::wstring file = mine / L"file";
    WriteBytes(file, "x");
    EXPECT_FALSE(plat::IsPlainFolder(file));

    const std::wstring link = mine / L"link";
    ASSERT_TRUE(testing_support::MakeLink(link, other.Path(), true)) << "cannot make the folder link";
    EXPECT_FALSE(plat::IsPlainFolder(link));
    // A trailing backslash makes Windows resolve a folder link to its target, so this form of the
    // name needs its own check.
    EXPECT_FALSE(plat::IsPlainFolder(link + L"\\"));
    testing_support::RemoveLink(link);
}

}  // namespace
