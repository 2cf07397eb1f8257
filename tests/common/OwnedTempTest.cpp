/*
 * Tests temporary names that carry the id of the process that made them, and the clearing away of
 * what ended processes left. OwnedTempName builds such a name and OwnerOfTempName reads the id
 * back, or gives nothing when the form or the suffix is wrong. RemoveStaleTemps is then run on a
 * folder mixing ids of running and gone processes.
 */
#include "common/OwnedTemp.h"
#include "common/platform/Platform.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// No system gives out process ids this large; 1 is always running (init, or the system on Windows is 4,
// but 1 is refused access there, which counts as running too).
constexpr std::uint64_t kGone = 999999999;

TEST(OwnedTemp, NamesSayWhoseTheyAre) {
    const std::string name = OwnedTempName("pack.zip.", ".tmp");
    EXPECT_EQ(name.rfind("pack.zip.quornel-" + std::to_string(platform::CurrentProcessId()) + "-", 0), 0u);
    EXPECT_EQ(OwnerOfTempName(name, ".tmp"), platform::CurrentProcessId());
    EXPECT_EQ(OwnerOfTempName("quornel-12-345", ""), 12u);
    // Each misses part of the form: the word quornel or a boundary before it, digits for the id, a
    // second number, or the suffix asked for, here none.
    for (const char* other :
         {"pack.zip.tmp123456", "quornel-12", "quornel-x-1", "myquornel-12-3", "quornel-12-3.tmp",
          ".wall.tga.quornel-1f3a9c0e5b7d2468.tmp", "quornel-test-77"}) {
        EXPECT_EQ(OwnerOfTempName(other, ""), std::nullopt) << other;
    }
    EXPECT_EQ(OwnerOfTempName("pack.zip.quornel-12-3", ".tmp"), std::nullopt);
}

TEST(OwnedTemp, OnlyThoseOfProcessesGoneAreRemoved) {
    TempDir dir;
    const std::string gone = std::to_string(kGone);
    for (const std::string& name :
         std::vector<std::string>{"a.zip.quornel-" + gone + "-1.tmp", "b.zip.quornel-1-2.tmp", "notes.tmp",
                                  "c.zip.quornel-" + gone + "-3.bak"}) {
        WriteBytes(dir / name, {1, 2, 3});
    }
    fs::create_directories(dir / ("quornel-" + gone + "-4") / "inside");
    fs::create_directories(dir / "quornel-1-5");
    fs::create_directories(dir / "elsewhere");
    WriteBytes(dir / "elsewhere" / "kept", {4});
    std::error_code linkError;
    fs::create_directory_symlink(dir / "elsewhere", dir / ("quornel-" + gone + "-6"), linkError);
    if (linkError) {
        GTEST_SKIP() << "this system makes no symbolic links (MinGW's std::filesystem on Windows)";
    }

    // Just a.zip goes: its process is gone and its suffix matches. b.zip belongs to process 1,
    // notes.tmp carries no id, c.zip ends in .bak, and folders are not asked for.
    RemoveStaleTemps(dir.Path(), ".tmp", false);
    EXPECT_EQ(SortedNames(dir.Path()),
              (std::vector<std::string>{"b.zip.quornel-1-2.tmp", "c.zip.quornel-" + gone + "-3.bak",
                                        "elsewhere", "notes.tmp", "quornel-1-5", "quornel-" + gone + "-4",
                                        "quornel-" + gone + "-6"}));
    // Now folders count and the suffix is empty, so the folder ending in -4 goes with what is
    // inside it, while quornel-1-5 stays for its running owner.
    RemoveStaleTemps(dir.Path(), "", true);
    EXPECT_EQ(SortedNames(dir.Path()),
              (std::vector<std::string>{"b.zip.quornel-1-2.tmp", "c.zip.quornel-" + gone + "-3.bak",
                                        "elsewhere", "notes.tmp", "quornel-1-5", "quornel-" + gone + "-6"}))
        << "a link is never a folder to remove";
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "kept"));
}

} // namespace
