// The thread counts follow the CPUs the process may run on, not the machine's: a process pinned to two
// CPUs (taskset, a container's cpuset) starts two compressing threads, not one per CPU of the machine.
#include "common/FileStream.h"
#include "common/platform/Platform.h"

#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// Set in the copy of this program started pinned: where it writes its count, which the case then reads.
constexpr const char* kCountFile = "QUORNEL_USABLE_CORES_FILE";

TEST(UsableCores, AreAtLeastOneAndNoMoreThanTheMachineHas) {
    const unsigned cores = platform::UsableCores();
    if (const auto file = platform::EnvironmentVariable(kCountFile)) {
        std::ofstream(PathFromUtf8(*file)) << cores << '\n';
        return;
    }
    EXPECT_GE(cores, 1u);
    if (std::thread::hardware_concurrency() != 0) {
        EXPECT_LE(cores, std::thread::hardware_concurrency());
    }
}

struct PinRow {
    const char* reason;
    const char* cpus; // as taskset -c takes them
    unsigned cores;
};

void PrintTo(const PinRow& row, std::ostream* os) {
    *os << row.reason;
}

class PinnedProcess : public ::testing::TestWithParam<PinRow> {};

TEST_P(PinnedProcess, CountsOnlyTheCpusItIsPinnedTo) {
#ifdef _WIN32
    GTEST_SKIP() << "taskset pins a process on Linux only";
#else
    const auto bin = platform::EnvironmentVariable("QUORNEL_TEST_BIN");
    if (!bin || std::thread::hardware_concurrency() < GetParam().cores) {
        GTEST_SKIP() << "needs the build folder (ctest sets it) and " << GetParam().cores << " CPUs";
    }
    TempDir dir;
    const fs::path file = dir / "cores.txt";
    const std::string command =
        std::string(kCountFile) + "='" + file.string() + "' taskset -c " + GetParam().cpus + " '" +
        (PathFromUtf8(*bin) / "tests" / "test_common").string() +
        "' --gtest_filter=UsableCores.AreAtLeastOneAndNoMoreThanTheMachineHas" + " >/dev/null 2>&1";
    // No count written: no taskset, or one that could not pin (CPUs the test itself may not use).
    const int status = std::system(command.c_str());
    std::ifstream in(file);
    unsigned cores = 0;
    if (!(in >> cores)) {
        GTEST_SKIP() << command << " wrote no count (status " << status << ")";
    }
    EXPECT_EQ(cores, GetParam().cores);
#endif
}

INSTANTIATE_TEST_SUITE_P(Rows, PinnedProcess,
                         ::testing::Values(PinRow{"one CPU", "0", 1}, PinRow{"two CPUs", "0,1", 2}),
                         NamedBy<&PinRow::reason>());

} // namespace
