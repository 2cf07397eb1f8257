/*
 * Tests what becomes of the files in an edit's folder: whether they count as work, and how they
 * move into a folder beside the target, named after it with .edits added. MarkEditFolder leaves a
 * marker in the folder, RemoveStaleTemps spares a folder that holds work, and KeepStaleEdits later
 * moves that work out. The cases use real folders and compare names and bytes, so a file lost,
 * overwritten or left behind shows up.
 */
#include "common/KeptEdits.h"
#include "common/OwnedTemp.h"
#include "common/platform/Platform.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// The span borrows the string's memory: a temporary passed here lasts only to the end of the
// calling expression.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(KeptEdits, FilesGoBesideTheTargetAndNothingThereIsReplaced) {
    TempDir dir;
    const fs::path work = dir / "work";
    fs::create_directories(work / "layers");
    WriteBytes(work / "wall.png", {1});
    WriteBytes(work / "wall.xcf", {2});
    WriteBytes(work / "layers" / "one", {3});
    fs::create_directories(dir / "pack.zip.edits");
    // This name is already taken in the folder, so the moved wall.png must become wall~2.png,
    // while wall.xcf finds its name free and keeps it.
    WriteBytes(dir / "pack.zip.edits" / "wall.png", {9});
    std::error_code linkError;
    fs::create_symlink(work / "wall.png", work / "link.png", linkError);

    const std::vector<fs::path> files = {work / "wall.png", work / "wall.xcf", work / "layers",
                                         work / "link.png"};
    const std::vector<fs::path> kept = KeepEditFiles(dir / "pack.zip", files);
    const fs::path folder = dir / "pack.zip.edits";
    EXPECT_EQ(KeptEditsFolder(dir / "pack.zip"), folder);
    EXPECT_EQ(kept, (std::vector<fs::path>{folder / "wall~2.png", folder / "wall.xcf", folder / "layers"}))
        << "a link is passed over";
    EXPECT_EQ(ReadBytes(folder / "wall.png"), std::vector<std::uint8_t>{9});
    EXPECT_EQ(ReadBytes(folder / "wall~2.png"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(ReadBytes(folder / "layers" / "one"), std::vector<std::uint8_t>{3});
    EXPECT_EQ(SortedNames(work),
              linkError ? std::vector<std::string>{} : std::vector<std::string>{"link.png"});
}

TEST(KeptEdits, FilesFromAnotherFileSystemAreCopiedThenRemoved) {
    TempDir dir;
    const fs::path shm = "/dev/shm";
    std::error_code ec;
    // A plain rename cannot cross file systems, so copying is put to the test only when the two
    // folders lie on different ones. The error code keeps a missing /dev/shm from throwing.
    if (!fs::is_directory(shm, ec) || !platform::CanCreateFilesIn(shm) ||
        platform::SameFileSystem(shm, dir.Path())) {
        GTEST_SKIP() << "no other file system to move from here";
    }
    const fs::path work = shm / dir.Path().filename();
    fs::create_directories(work / "layers");
    WriteBytes(work / "wall.png", {1, 2});
    WriteBytes(work / "layers" / "one", {3});
    const std::vector<fs::path> kept = KeepEditFiles(dir / "pack.zip", {work / "wall.png", work / "layers"});
    const fs::path folder = dir / "pack.zip.edits";
    EXPECT_EQ(kept, (std::vector<fs::path>{folder / "wall.png", folder / "layers"}));
    EXPECT_EQ(ReadBytes(folder / "wall.png"), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(ReadBytes(folder / "layers" / "one"), std::vector<std::uint8_t>{3});
    EXPECT_TRUE(SortedNames(work).empty());
    fs::remove_all(work, ec);
}

TEST(KeptEdits, MarkerTextRoundTripsAndDamageIsRefused) {
    const EditMarker marker{"wall_12.png", 345, -6789, "/games/pack.zip"};
    EXPECT_EQ(ParseEditMarker(Bytes(FormatEditMarker(marker))), marker);
    // Each text breaks a rule: four lines, each ended by a newline, with nothing after them; a
    // plain file name first; a target that is not empty. The first number takes no minus sign,
    // 99999999999999999999 does not fit in 64 bits, and 9223372036854775808 is one past the
    // largest signed 64-bit value.
    for (const std::string& damaged :
         {std::string(), std::string("wall.png\n1\n2\n"), std::string("\n1\n2\nt\n"),
          std::string("a/b.png\n1\n2\nt\n"), std::string("wall.png\n1\n2\n\n"), std::string("..\n1\n2\nt\n"),
          std::string("wall.png\n-1\n2\nt\n"), std::string("wall.png\n1\n2\nt\nmore"),
          std::string("wall.png\n1x\n2\nt\n"), std::string("wall.png\n99999999999999999999\n2\nt\n"),
          std::string("wall.png\n1\n9223372036854775808\nt\n")}) {
        EXPECT_EQ(ParseEditMarker(Bytes(damaged)), std::nullopt) << damaged;
    }
}

TEST(KeptEdits, OnlyAnEditFolderHoldingMoreThanItsExportHoldsWork) {
    struct Case {
        const char* what;
        void (*change)(const fs::path& folder);
        bool work;
    };
    // A marker that cannot be read counts as work, so doubt keeps the files; a folder without one
    // is not taken for an edit's.
    const Case cases[] = {
        {"untouched export", [](const fs::path&) {}, false},
        {"picture saved",
         [](const fs::path& f) {
             WriteBytes(f / "wall.png", {1, 2, 3, 4});
         },
         true},
        {"editor's own file", [](const fs::path& f) { WriteBytes(f / "wall.xcf", {1}); }, true},
        {"damaged marker", [](const fs::path& f) { WriteBytes(f / kEditMarkerName, {'x'}); }, true},
        {"no marker: not an edit's", [](const fs::path& f) { fs::remove(f / kEditMarkerName); }, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteBytes(dir / "wall.png", {1, 2});
        // Marked after the picture is written and before the change, so the marker stands for the
        // untouched export. The saved picture differs in length too, four bytes against two, not
        // just in time.
        MarkEditFolder(dir.Path(), dir / "wall.png", dir / "pack.zip");
        c.change(dir.Path());
        EXPECT_EQ(EditFolderHoldsWork(dir.Path()), c.work) << c.what;
    }
}

TEST(KeptEdits, TidyingLeavesTheFolderOfAGoneEditHoldingWork) {
    TempDir dir;
    // No system gives out process ids this large.
    const std::string gone = "quornel-999999999-";
    for (const char* n : {"1", "2"}) {
        fs::create_directories(dir / (gone + n));
        WriteBytes(dir / (gone + n) / "wall.png", {1, 2});
        MarkEditFolder(dir / (gone + n), dir / (gone + n) / "wall.png", dir / "games" / "pack.zip");
    }
    WriteBytes(dir / (gone + "2") / "wall.xcf", {7});
    RemoveStaleTemps(dir.Path(), "", true);
    // Folder 1 holds just its export and marker, so it goes; folder 2 also has wall.xcf and stays.
    // Marking did not create games.
    EXPECT_EQ(SortedNames(dir.Path()), std::vector<std::string>{gone + "2"});

    // The next edit moves that work beside the file it was of.
    fs::create_directories(dir / "games");
    const std::vector<KeptLeftover> kept = KeepStaleEdits(dir.Path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].target, dir / "games" / "pack.zip");
    // wall.png still has the two bytes exported, so it is not kept as work and goes with its
    // folder.
    EXPECT_EQ(kept[0].files, std::vector<fs::path>{dir / "games" / "pack.zip.edits" / "wall.xcf"});
    EXPECT_EQ(SortedNames(dir.Path()), std::vector<std::string>{"games"});
}

} // namespace
