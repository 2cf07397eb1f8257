// The child process and the Ctrl+C flag behind quornel-cli's edit command. The commands are POSIX shell
// commands and a raised SIGINT is no console Ctrl+C: these cases are skipped on Windows.
#include "common/platform/Process.h"

#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// Waits for the program's end: no time limit here, the test runner's own ends a hung case.
[[maybe_unused]] int WaitFor(platform::ChildProcess& child) {
    std::optional<int> code;
    while (!(code = child.ExitCode())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return *code;
}

struct ExitRow {
    const char* reason;
    const char* command;
    int code;
};

class ChildExit : public ::testing::TestWithParam<ExitRow> {};

TEST_P(ChildExit, IsToldOnceTheProgramHasEnded) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX shell commands";
#else
    TempDir dir;
    platform::ChildProcess child;
    std::string reason;
    ASSERT_TRUE(child.Start(GetParam().command, dir / "picture.png", reason)) << reason;
    EXPECT_EQ(WaitFor(child), GetParam().code);
    EXPECT_EQ(child.ExitCode(), GetParam().code) << "asked again after the end";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChildExit,
    ::testing::Values(ExitRow{"a success", "true", 0}, ExitRow{"the program's own code", "sh -c 'exit 3'", 3},
                      ExitRow{"a command the shell cannot find", "quornel-no-such-editor", 127},
                      ExitRow{"a signal, as 128 and its number", "sh -c 'kill -TERM $$'", 128 + SIGTERM}),
    NamedBy<&ExitRow::reason>());

TEST(ChildProcess, TheFileReachesTheProgramAsOneArgumentWhateverItsName) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX shell commands";
#else
    TempDir dir;
    const fs::path source = dir / "source.png";
    std::ofstream(source, std::ios::binary) << "picture";
    // Spaces, quotes and what a shell would expand: the command never sees the name as text.
    const fs::path target = dir / "a b'c\"$HOME`false`;*.png";
    platform::ChildProcess child;
    std::string reason;
    ASSERT_TRUE(child.Start("cp '" + source.string() + "'", target, reason)) << reason;
    ASSERT_EQ(WaitFor(child), 0);
    std::ifstream in(target, std::ios::binary);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "picture");
#endif
}

TEST(Interrupt, OnlyRaisesTheFlagWhileCaughtAndGivesTheEarlierHandlingBack) {
#ifdef _WIN32
    GTEST_SKIP() << "a raised SIGINT is no console Ctrl+C";
#else
    const auto earlier = std::signal(SIGINT, SIG_IGN);
    platform::CatchInterrupt();
    EXPECT_FALSE(platform::Interrupted());
    std::raise(SIGINT);
    EXPECT_TRUE(platform::Interrupted());
    std::raise(SIGTERM);
    EXPECT_TRUE(platform::Interrupted()) << "still running: a termination request ends editing too";
    platform::StopCatchingInterrupt();
    EXPECT_EQ(std::signal(SIGINT, earlier), SIG_IGN);
    platform::CatchInterrupt();
    EXPECT_FALSE(platform::Interrupted()) << "each catching starts afresh";
    platform::StopCatchingInterrupt();
#endif
}

} // namespace
