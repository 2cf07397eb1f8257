// Files picked one by one (a drop of several pictures) go to their entries by the folder rule, wherever
// they lie, and each file's outcome is told in one line.
#include "import/FolderFiles.h"

#include "common/FileStream.h"
#include "export/ExportCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quornel::test {
namespace {

namespace fs = std::filesystem;

// Checks how files picked one by one are matched to texture entries and how each outcome is put
// into words. The three sample entries take their native and PNG file names from the
// multi-export's own naming, so the tests follow that rule rather than repeat it. The matching
// test runs real files from two folders through MatchFiles; the line test feeds hand-made results
// to FolderResultLine, which finds the entry's name and offset by index in the same list.
std::vector<FolderEntry> Entries() {
    const std::vector<ExportItem> items = {
        {100, "wall/brick", TexKind::Rgba}, {200, "sky", TexKind::Dxt1}, {300, "odd", TexKind::Unknown}};
    const auto native = MultiExportTargets({}, items, false);
    const auto png = MultiExportTargets({}, items, true);
    std::vector<FolderEntry> entries;
    for (std::size_t i = 0; i < items.size(); ++i) {
        entries.push_back(
            {items[i].offset, items[i].name, items[i].kind, DisplayName(native[i]), DisplayName(png[i])});
    }
    return entries;
}

TEST(MatchFiles, EachFileGoesToItsEntryWhateverItsFolder) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    for (const char* name : {"a/wall_brick.png", "a/sky.dds", "a/odd.tga", "a/left_out.dds", "b/SKY.png"}) {
        std::ofstream(dir / name) << "x";
    }
    // Given out of order and one twice; a/left_out.dds lies in the folder but was not picked.
    const std::vector<fs::path> files = {dir / "b/SKY.png", dir / "a/sky.dds",  dir / "a/wall_brick.png",
                                         dir / "a/odd.tga", dir / "a/gone.tga", dir / "a/sky.dds"};
    const auto entries = Entries();
    const auto matches = MatchFiles(files, entries);
    struct Expected {
        const char* file;
        int entry; // -1: none
        bool duplicate;
    };
    // Sorted by path, with the repeated a/sky.dds dropped, so six given paths make five matches.
    // b/SKY.png fits entry 1 with letter case ignored, but a/sky.dds sorts before it and already
    // has the entry.
    const Expected expected[] = {{"a/gone.tga", -1, false},
                                 {"a/odd.tga", -1, false},
                                 {"a/sky.dds", 1, false},
                                 {"a/wall_brick.png", 0, false},
                                 {"b/SKY.png", 1, true}};
    ASSERT_EQ(matches.size(), std::size(expected));
    for (std::size_t i = 0; i < matches.size(); ++i) {
        SCOPED_TRACE(expected[i].file);
        EXPECT_EQ(matches[i].file, dir / expected[i].file);
        EXPECT_EQ(matches[i].entry ? static_cast<int>(*matches[i].entry) : -1, expected[i].entry);
        EXPECT_EQ(matches[i].duplicate, expected[i].duplicate);
    }
}

TEST(FolderResultLine, TellsTheFileTheEntryAndTheReason) {
    const auto entries = Entries();
    // The second field is an index into Entries(): 0 is "wall/brick" at offset 100, quoted by its
    // own name and not by the file's. The reason is shown word for word, brackets included.
    const struct {
        FolderResult result;
        const char* line;
    } rows[] = {
        {{"/x/wall_brick.tga", 0, FolderOutcome::Imported, {}},
         "wall_brick.tga: imported (\"wall/brick\" at offset 100)"},
        {{"/x/sky.png", 1, FolderOutcome::Refused, "Wrong picture size 3x5 [should be 8x8]"},
         "sky.png: refused (\"sky\" at offset 200): Wrong picture size 3x5 [should be 8x8]"},
        {{"/x/notes.txt", std::nullopt, FolderOutcome::NoEntry, {}}, "notes.txt: no matching entry"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FolderResultLine(row.result, entries), row.line);
    }
}

} // namespace
} // namespace quornel::test
