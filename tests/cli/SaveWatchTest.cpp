// When the edit command takes a save: once two looks in a row agree and differ from what it took last.
#include "cli/EditCommand.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace quornel::cli;
using namespace quornel::test;

namespace {

// A look by size and a modification time in seconds; size 0 is a missing file.
FileLook Look(std::uintmax_t size, int seconds) {
    FileLook look;
    look.exists = size != 0;
    look.size = look.exists ? size : 0;
    look.modified = look.exists ? std::filesystem::file_time_type(std::chrono::seconds(seconds))
                                : std::filesystem::file_time_type{};
    return look;
}

struct WatchRow {
    const char* reason;
    std::vector<FileLook> looks;    // the first is the exported file
    std::vector<std::size_t> taken; // indexes of the looks taken as saves
};

class SaveWatchRows : public ::testing::TestWithParam<WatchRow> {};

TEST_P(SaveWatchRows, TakesSettledSavesOnce) {
    const auto& looks = GetParam().looks;
    SaveWatch watch(looks.front());
    std::vector<std::size_t> taken;
    for (std::size_t i = 1; i < looks.size(); ++i) {
        if (watch.Settled(looks[i])) {
            watch.Take(looks[i]);
            taken.push_back(i);
        }
    }
    EXPECT_EQ(taken, GetParam().taken);
}

const FileLook kExported = Look(100, 1);

INSTANTIATE_TEST_SUITE_P(
    Rows, SaveWatchRows,
    ::testing::Values(
        WatchRow{"the exported file is no save", {kExported, kExported, kExported}, {}},
        WatchRow{"a save is taken once, when two looks agree",
                 {kExported, Look(120, 2), Look(120, 2), Look(120, 2)},
                 {2}},
        WatchRow{"a file still growing waits",
                 {kExported, Look(50, 2), Look(90, 2), Look(120, 3), Look(120, 3)},
                 {4}},
        WatchRow{"a save of the same size told by its time", {kExported, Look(100, 2), Look(100, 2)}, {2}},
        WatchRow{"a missing file is never taken",
                 {kExported, Look(0, 0), Look(0, 0), Look(130, 4), Look(130, 4)},
                 {4}},
        WatchRow{"a save back to the exported look is a save",
                 {kExported, Look(120, 2), Look(120, 2), kExported, kExported},
                 {2, 4}}),
    NamedBy<&WatchRow::reason>());

} // namespace
