// What the platform layer promises its callers the same way on every system.
#include "common/platform/Platform.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// <windows.h> names ReplaceFileA this way; the one tested is platform::ReplaceFile.
#undef ReplaceFile

#include <thread>
#endif

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// A folder given where a file is expected (an archive's name on a folder) says so in the POSIX words on
// every system, where Windows itself says "Access is denied.".
TEST(PlatformFiles, AFolderOpenedAsAFileSaysItIsOne) {
    TempDir dir;
    fs::create_directory(dir / "pack01.zip");
    for (const platform::OpenMode mode : {platform::OpenMode::Read, platform::OpenMode::ReadWrite}) {
        std::string reason;
        const platform::FileHandle handle = platform::OpenFile(dir / "pack01.zip", mode, reason);
        EXPECT_EQ(handle, platform::kInvalidHandle);
        platform::CloseFile(handle);
        EXPECT_EQ(reason, "Is a directory");
    }
}

// A pipe that nobody writes, or a device, under a file's name: every reader is refused at once instead of
// waiting in the open (or the first read) for good.
TEST(PlatformFiles, APipeOrADeviceIsNeverOpenedForReading) {
    TempDir dir;
    std::vector<fs::path> names;
#ifdef _WIN32
    names.push_back("NUL");
#else
    names.push_back("/dev/null");
    const fs::path pipe = dir / "pack01.zip";
    if (std::system(("mkfifo '" + pipe.string() + "'").c_str()) == 0) {
        names.push_back(pipe);
    } else {
        ADD_FAILURE() << "no named pipe made";
    }
#endif
    for (const fs::path& name : names) {
        SCOPED_TRACE(name.string());
        for (const platform::OpenMode mode : {platform::OpenMode::Read, platform::OpenMode::ReadWrite}) {
            std::string reason;
            const platform::FileHandle handle = platform::OpenFile(name, mode, reason);
            EXPECT_EQ(handle, platform::kInvalidHandle);
            platform::CloseFile(handle);
            EXPECT_EQ(reason, platform::kNotRegularFileReason);
        }
        bool busy = true;
        std::string reason;
        const platform::FileHandle lock = platform::LockFile(name, busy, reason);
        EXPECT_EQ(lock, platform::kInvalidHandle);
        platform::CloseFile(lock);
        EXPECT_FALSE(busy);
        EXPECT_EQ(reason, platform::kNotRegularFileReason);
        reason.clear();
        EXPECT_FALSE(platform::CloneFile(name, dir / "copy.zip", reason));
        EXPECT_EQ(reason, platform::kNotRegularFileReason);
        EXPECT_FALSE(fs::exists(dir / "copy.zip"));
    }
}

TEST(PlatformFiles, ArgumentsComeAsTheyWereGiven) {
    char program[] = "quornel-cli";
    char argument[] = "list";
    char* argv[] = {program, argument, nullptr};
    const std::vector<std::string> arguments = platform::Utf8Arguments(2, argv);
#ifdef _WIN32
    // Windows gives the process's own command line, whatever argv holds: this test program's.
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find("test_common"), std::string::npos) << arguments[0];
#else
    EXPECT_EQ(arguments, (std::vector<std::string>{"quornel-cli", "list"}));
#endif
}

#ifdef _WIN32
// Another program holding the target (a virus scanner, the game) refuses the rename while it does; the
// replace waits it out for about a second, then gives the system's reason.
TEST(PlatformFiles, AReplaceWaitsForAHolderToLetGo) {
    TempDir dir;
    const fs::path target = dir / "pack01.zip";
    WriteBytes(target, {1});
    const auto hold = [&target] {
        return CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };

    HANDLE held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread letGo([held] {
        Sleep(200);
        CloseHandle(held);
    });
    WriteBytes(dir / "new.zip", {2});
    std::string reason;
    const bool replaced = platform::ReplaceFile(dir / "new.zip", target, reason);
    letGo.join();
    EXPECT_TRUE(replaced) << reason;
    EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{2}));

    held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    WriteBytes(dir / "newer.zip", {3});
    EXPECT_FALSE(platform::ReplaceFile(dir / "newer.zip", target, reason));
    EXPECT_FALSE(reason.empty());
    CloseHandle(held);
    EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{2}));
}
#endif

// The check sees the file that was the target when the replacement began, whatever holds it then; what it
// refuses leaves both files as they were, and what it accepts is the plain replacement.
TEST(PlatformFiles, AReplaceIfSameChecksTheFileItReplaces) {
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "accepted" : "refused");
        TempDir dir;
        const fs::path target = dir / "pack01.zip";
        const fs::path next = dir / "pack01.zip.new";
        WriteBytes(target, {1});
        WriteBytes(next, {2});
        std::vector<std::uint8_t> seen;
        std::string reason;
        const platform::ReplaceOutcome outcome = platform::ReplaceFileIfSame(
            next, target,
            [&](const fs::path& current) {
                seen = ReadBytes(current);
                return same;
            },
            reason);
        EXPECT_EQ(seen, (std::vector<std::uint8_t>{1}));
        if (same) {
            EXPECT_EQ(outcome, platform::ReplaceOutcome::Replaced) << reason;
            EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{2}));
            EXPECT_FALSE(fs::exists(next));
        } else {
            EXPECT_EQ(outcome, platform::ReplaceOutcome::Refused) << reason;
            EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{1}));
            EXPECT_EQ(ReadBytes(next), (std::vector<std::uint8_t>{2}));
        }
    }
}

} // namespace
