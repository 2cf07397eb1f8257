// The folder import: which file goes to which entry, and what each file's import does to the TEX file.
#include "import/FolderImport.h"
#include "codecs/Png.h"
#include "common/PortableName.h"
#include "export/ExportCommand.h"
#include "export/ExportPng.h"
#include "export/SameAsExport.h"
#include "support/CaseName.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace quornel::test {
namespace {

namespace fs = std::filesystem;

// Entries as a catalogue lists them, named by the multi-export's rule.
std::vector<FolderEntry> EntriesOf(const std::vector<ExportItem>& items) {
    // The empty folder leaves bare file names. The whole list goes through in one call because a
    // name depends on the ones before it: "wall/brick" takes "wall_brick" and the later
    // "wall_brick" becomes "wall_brick~2".
    const auto native = MultiExportTargets({}, items, false);
    const auto png = MultiExportTargets({}, items, true);
    std::vector<FolderEntry> entries;
    for (std::size_t i = 0; i < items.size(); ++i) {
        entries.push_back(
            {items[i].offset, items[i].name, items[i].kind, DisplayName(native[i]), DisplayName(png[i])});
    }
    return entries;
}

// One byte is no picture of any format, so this suits only files whose name alone is tested or
// that match no entry.
void Touch(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << "x";
}

// The order of files and that of expected differ: files is the order of creation, expected the
// sorted order of the results. NativeNames creates wall_brick.tga first, yet its first pair {2,
// false} belongs to sky.dds.
struct MatchRow {
    std::string name;
    std::vector<std::string> files; // created in the folder, in this order
    // Per file in sorted order: the entry index (-1 none) and whether it lost to an earlier file.
    std::vector<std::pair<int, bool>> expected;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failing case
// would show the raw bytes of the struct.
void PrintTo(const MatchRow& r, std::ostream* os) {
    *os << r.name;
}

class MatchFolderTest : public ::testing::TestWithParam<MatchRow> {};

// Matching works on names and kinds alone: no TEX file exists here, and the offsets 100 to 400 are
// only there to fill the entries.
TEST_P(MatchFolderTest, FilesGoToTheEntryOfTheirExportedName) {
    const MatchRow& row = GetParam();
    // "wall/brick" and "wall_brick" collide: the second takes "~2", as the multi-export names it.
    const auto entries = EntriesOf({{100, "wall/brick", TexKind::Rgba},
                                    {200, "wall_brick", TexKind::Rgba},
                                    {300, "sky", TexKind::Dxt1},
                                    {400, "odd", TexKind::Unknown}});
    TempDir dir;
    for (const auto& file : row.files) {
        Touch(dir / file);
    }
    fs::create_directory(dir / "sky.dds.d"); // a folder never matches
    const auto matches = MatchFolder(dir.Path(), entries);
    // The loop indexes expected by the position of the match, so a different count has to stop the
    // test here. The count also shows that the folder made above gets no row.
    ASSERT_EQ(matches.size(), row.expected.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
        SCOPED_TRACE(DisplayName(matches[i].file));
        const auto [entry, duplicate] = row.expected[i];
        // An empty match becomes -1, which keeps "no entry" apart from entry 0.
        EXPECT_EQ(matches[i].entry ? static_cast<int>(*matches[i].entry) : -1, entry);
        EXPECT_EQ(matches[i].duplicate, duplicate);
    }
}

// An entry answers to its native name and its PNG name, not to another kind's extension: sky is
// DXT1 and takes sky.dds or sky.png but not sky.tga. When both lie there, sky.dds sorts first and
// takes the entry, and sky.png still names entry 2 but is marked as the duplicate.
INSTANTIATE_TEST_SUITE_P(
    Names, MatchFolderTest,
    ::testing::Values(
        MatchRow{"NativeNames", {"wall_brick.tga", "sky.dds"}, {{2, false}, {0, false}}},
        MatchRow{"SuffixedName", {"wall_brick~2.tga"}, {{1, false}}},
        MatchRow{"LetterCaseIgnored", {"SKY.DDS", "Wall_Brick.TGA"}, {{2, false}, {0, false}}},
        MatchRow{"PngNames", {"sky.png", "wall_brick~2.png"}, {{2, false}, {1, false}}},
        MatchRow{"OtherKindsExtension", {"sky.tga", "wall_brick.dds"}, {{-1, false}, {-1, false}}},
        MatchRow{
            "UnknownKindTakesNone", {"odd", "odd.tga", "odd.png"}, {{-1, false}, {-1, false}, {-1, false}}},
        MatchRow{"MipLevelFileGoesToItsOwnEntry", {"sky_mip2.png"}, {{2, false}}},
        MatchRow{"LevelFileNeverTakenForTheEntryNamedLikeIt", {"wall_brick_mip2.png"}, {{0, false}}},
        MatchRow{"MipWithoutNumberIsNoLevel", {"sky_mip.png", "sky_mip02.png"}, {{-1, false}, {-1, false}}},
        MatchRow{"SecondFileOfOneEntryLoses", {"sky.dds", "sky.png"}, {{2, false}, {2, true}}}),
    NamedBy<&MatchRow::name>());

// Two RGBA entries and a PALN one, exported to a folder as the multi-export writes them.
class ImportFolderTest : public ::testing::Test {
protected:
    // Leaves the folder in step with the TEX file: a.tga, b.tga and p.tga hold what the entries
    // hold. The order matters, as the items need the offsets of the built file and the exports
    // need the names in entries_.
    ImportFolderTest()
        : tex_(LayoutOf({RgbaEntry("a", 4, 4), RgbaEntry("b", 4, 2), PalnEntry("p", 2, 2, 4)})) {
        items_ = {{tex_.Offset(0), "a", TexKind::Rgba},
                  {tex_.Offset(1), "b", TexKind::Rgba},
                  {tex_.Offset(2), "p", TexKind::Paln}};
        entries_ = EntriesOf(items_);
        // The exports report to a reporter of their own, so that reporter_ holds only what the
        // imports say when a test looks for errors in it.
        NullReporter quiet;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            ExportEntry(tex_.Stream(), quiet, false, items_[i], folder_ / entries_[i].nativeName);
        }
    }

    // Matches the folder afresh on each call, so files a test writes or edits between two runs are
    // seen. The comparison also runs during the import here, against the entry as it is at that
    // moment; tests with two files for one entry work it out ahead instead.
    std::vector<FolderResult> Run(bool dryRun) {
        const auto same = [&](const FolderEntry& e, const fs::path& file) {
            return SameAsExport(tex_.Stream(), false, ExportItem{e.offset, e.name, e.kind}, file);
        };
        return ImportFolder(tex_.Stream(), reporter_, false, false, entries_,
                            MatchFolder(folder_.Path(), entries_), same, dryRun);
    }

    TexOnDisk tex_;
    TempDir folder_;
    std::vector<ExportItem> items_;
    std::vector<FolderEntry> entries_;
    // Collects over all the runs of a test, so a check at the end covers the dry run and the real
    // one together.
    RecordingReporter reporter_;
};

TEST_F(ImportFolderTest, AnExportedFolderChangesNothing) {
    // The dry run comes first, so that a write by it is caught before the real run touches the
    // file. An untouched file is Unchanged in both, not Planned in the dry run.
    for (const bool dryRun : {true, false}) {
        const auto results = Run(dryRun);
        ASSERT_EQ(results.size(), 3u);
        for (const auto& r : results) {
            EXPECT_EQ(r.outcome, FolderOutcome::Unchanged) << DisplayName(r.file);
        }
        EXPECT_TRUE(tex_.Unchanged());
    }
}

TEST_F(ImportFolderTest, EditedFilesGoInAndARefusalKeepsItsEntryAndStopsNothing) {
    std::vector<TColorRGBA> red(16, TColorRGBA{255, 0, 0, 255});
    WriteWholeFile(folder_ / "a.tga", TgaBytes(4, 4, red));
    red.resize(4 * 4);
    WriteWholeFile(folder_ / "b.tga", TgaBytes(4, 4, red)); // b is 4x2
    Touch(folder_ / "readme.txt");

    const auto planned = Run(true);
    // The results follow the sorted names: a.tga, b.tga, p.tga, readme.txt. The indexes below rely
    // on this order.
    ASSERT_EQ(planned.size(), 4u);
    EXPECT_EQ(planned[0].outcome, FolderOutcome::Planned);
    EXPECT_EQ(planned[1].outcome, FolderOutcome::Refused) << "b is 4x2";
    EXPECT_TRUE(tex_.Unchanged());

    // The refused b lies between a and p in the order, so p's result after it shows that the run
    // went on.
    const auto results = Run(false);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].outcome, FolderOutcome::Imported);
    EXPECT_EQ(results[1].outcome, FolderOutcome::Refused);
    EXPECT_FALSE(results[1].reason.empty());
    // Searching from position 0 backwards looks at the start of the text only: the reason must not
    // begin with the prefix, but could hold it further on.
    EXPECT_EQ(results[1].reason.rfind("Error: ", 0), std::string::npos);
    EXPECT_EQ(results[2].outcome, FolderOutcome::Unchanged);
    EXPECT_EQ(results[3].outcome, FolderOutcome::NoEntry);
    EXPECT_TRUE(reporter_.Only("error").empty()) << "refusals are results, not error boxes";

    // Only a's texels changed: b and p keep every byte.
    const auto now = tex_.Bytes();
    const auto& before = tex_.Original();
    // The comparisons below read the old bytes as far as the new ones go, so the sizes must agree
    // before they run.
    ASSERT_EQ(now.size(), before.size());
    const auto firstDiff = std::mismatch(now.begin(), now.end(), before.begin()).first - now.begin();
    // This bounds the change from below and the next check from above: whatever changed lies
    // behind the first byte of a and before the offset of b.
    EXPECT_GT(firstDiff, static_cast<long>(tex_.Offset(0)));
    EXPECT_TRUE(std::equal(now.begin() + tex_.Offset(1), now.end(), before.begin() + tex_.Offset(1)));
}

// A dry run refuses what the real run refuses, with its reason, a picture's size and its pixels included,
// and plans the rest; the TEX file is only read.
TEST_F(ImportFolderTest, ADryRunMakesEveryCheckTheImportMakes) {
    RgbaPicture red{4, 4, {}};
    for (int i = 0; i < 16; ++i) {
        red.rgba.insert(red.rgba.end(), {255, 0, 0, 255});
    }
    WriteWholeFile(folder_ / "a.png", EncodePng(red)); // b is 4x2
    WriteWholeFile(folder_ / "b.png", EncodePng(red));
    // The picture is 2x2 as p is, so its size fits and only the damage can refuse it. The last 20
    // bytes are the 12 of PNG's closing IEND chunk and 8 of the chunk before it, so the cut
    // reaches into that one too.
    std::vector<std::uint8_t> cut = EncodePng(RgbaPicture{2, 2, std::vector<std::uint8_t>(16, 7)});
    cut.erase(cut.end() - 20, cut.end());
    WriteWholeFile(folder_ / "p.png", cut);
    // The time of the last write also shows a write that puts the same bytes back, which a
    // comparison of contents would miss.
    const auto read = fs::last_write_time(tex_.Path());
    const auto matches = MatchFolder(folder_.Path(), entries_);
    std::map<fs::path, bool> unchanged; // worked out ahead, as the callers do
    for (const FolderMatch& m : matches) {
        // A file without an entry would throw here; each file in this folder is named after one.
        const FolderEntry& e = entries_.at(m.entry.value());
        unchanged[m.file] = SameAsExport(tex_.Stream(), false, ExportItem{e.offset, e.name, e.kind}, m.file);
    }
    // Both runs get the same answers from the map. Asking anew would not do: once a.png has gone
    // in, the untouched a.tga no longer equals the entry. A file that was not worked out throws.
    const auto same = [&](const FolderEntry&, const fs::path& file) { return unchanged.at(file); };
    // Both runs share one list of matches, so their results can be compared index by index.
    const auto run = [&](bool dryRun) {
        return ImportFolder(tex_.Stream(), reporter_, false, false, entries_, matches, same, dryRun);
    };

    const auto planned = run(true);
    EXPECT_TRUE(tex_.Unchanged());
    EXPECT_EQ(fs::last_write_time(tex_.Path()), read);
    const auto results = run(false);
    ASSERT_EQ(planned.size(), results.size());
    std::map<FolderOutcome, int> outcomes;
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(DisplayName(results[i].file));
        const FolderOutcome real = results[i].outcome;
        // Imported against Planned is the one difference allowed between the runs; a refused or
        // unchanged file must be so in both.
        EXPECT_EQ(planned[i].outcome, real == FolderOutcome::Imported ? FolderOutcome::Planned : real);
        EXPECT_EQ(planned[i].reason, results[i].reason);
        ++outcomes[real];
    }
    // Six files lie in the folder, the three Targas of the fixture and the three PNGs. a.png goes
    // in, b.png fails by its size and p.png by its cut data; the Targas still hold what the
    // entries held.
    EXPECT_EQ(outcomes[FolderOutcome::Imported], 1);
    EXPECT_EQ(outcomes[FolderOutcome::Refused], 2);
}

// A link to nothing under an entry's exported name gets its own line and leaves the entry to the real file.
TEST_F(ImportFolderTest, ALinkToNothingNamedLikeAnEntryIsRefusedAndStopsNothing) {
    // With an error code the call reports a failure instead of throwing, so a system or account
    // that may not create links skips the test rather than failing it.
    std::error_code ec;
    fs::create_symlink(folder_ / "gone.tga", folder_ / "a.png", ec);
    if (ec) {
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    }
    std::vector<TColorRGBA> red(16, TColorRGBA{255, 0, 0, 255});
    WriteWholeFile(folder_ / "a.tga", TgaBytes(4, 4, red));
    const auto results = Run(false);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(DisplayName(results[0].file.filename()), "a.png");
    EXPECT_EQ(results[0].outcome, FolderOutcome::Refused);
    EXPECT_EQ(results[0].reason, "it is not a file (a link to nothing, a pipe or a device).");
    // The link sorts before a.tga. Had it taken the entry, this file would be the second one for
    // it and be refused.
    EXPECT_EQ(results[1].outcome, FolderOutcome::Imported);
    EXPECT_EQ(results[2].outcome, FolderOutcome::Unchanged);
    EXPECT_EQ(results[3].outcome, FolderOutcome::Unchanged);
}

struct SecondFileRow {
    std::string name;
    bool editPng;  // the edited file is a.png (else a.tga); the other holds what the entry holds
    bool editBoth; // both differ from the entry: the first goes in, the second is refused
};

void PrintTo(const SecondFileRow& r, std::ostream* os) {
    *os << r.name;
}

// The fixture brings the GoogleTest base class already, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class SecondFileOfAnEntry : public ImportFolderTest, public ::testing::WithParamInterface<SecondFileRow> {};

// An export-all beside an edit saved under the other name (an editor's PNG next to the exported Targa, or
// the other way round): the edit goes in and the untouched file is unchanged, whichever sorts first.
TEST_P(SecondFileOfAnEntry, GoesInWhenTheOtherHoldsTheEntry) {
    const SecondFileRow& row = GetParam();
    NullReporter quiet;
    // From here a.png and a.tga both hold the entry, and the edits below overwrite one or both of
    // them.
    ExportToPng(tex_.Stream(), quiet, false, TexKind::Rgba, items_[0].offset, folder_ / "a.png");
    // The extension picks the format: the Targa helper takes the texels as they are, the PNG
    // encoder needs them flattened into bytes.
    const auto edit = [&](const char* file, TColorRGBA colour) {
        const std::vector<TColorRGBA> texels(16, colour);
        if (fs::path(file).extension() == ".tga") {
            WriteWholeFile(folder_ / file, TgaBytes(4, 4, texels));
            return;
        }
        RgbaPicture picture{4, 4, {}};
        for (const TColorRGBA& c : texels) {
            picture.rgba.insert(picture.rgba.end(), {c.r, c.g, c.b, c.a});
        }
        WriteWholeFile(folder_ / file, EncodePng(picture));
    };
    edit(row.editPng ? "a.png" : "a.tga", TColorRGBA{255, 0, 0, 255});
    // The second edit is blue and the first red, so the colour left in the entry tells which one
    // went in. In the row with two edits a.png is red and sorts first.
    if (row.editBoth) {
        edit(row.editPng ? "a.tga" : "a.png", TColorRGBA{0, 0, 255, 255});
    }
    const auto matches = MatchFolder(folder_.Path(), entries_);
    std::map<fs::path, bool> unchanged; // worked out ahead, as the callers do
    for (const FolderMatch& m : matches) {
        if (m.entry) {
            const FolderEntry& e = entries_[*m.entry];
            unchanged[m.file] =
                SameAsExport(tex_.Stream(), false, ExportItem{e.offset, e.name, e.kind}, m.file);
        }
    }
    // The answers must date from before the import. In the row with the edited PNG, a.png goes in
    // first; compared after that, a.tga would differ from the entry and count as a second edit.
    const auto same = [&](const FolderEntry&, const fs::path& file) { return unchanged.at(file); };
    const auto results = ImportFolder(tex_.Stream(), reporter_, false, false, entries_, matches, same, false);
    ASSERT_EQ(results.size(), 4u);
    ASSERT_EQ(DisplayName(results[0].file.filename()), "a.png");
    // Traced by row, a.png then a.tga: edited PNG gives Imported, Unchanged; edited Targa gives
    // Unchanged, Imported; two edits give Imported, Refused.
    const FolderOutcome first =
        row.editPng || row.editBoth ? FolderOutcome::Imported : FolderOutcome::Unchanged;
    const FolderOutcome second = row.editBoth  ? FolderOutcome::Refused
                                 : row.editPng ? FolderOutcome::Unchanged
                                               : FolderOutcome::Imported;
    EXPECT_EQ(results[0].outcome, first) << results[0].reason;
    EXPECT_EQ(results[1].outcome, second) << results[1].reason;
    EXPECT_EQ(results[2].outcome, FolderOutcome::Unchanged);
    EXPECT_EQ(results[3].outcome, FolderOutcome::Unchanged);
    // The entry is read back through an export, as the outcomes alone do not show which picture it
    // holds. The new file comes after the matching and takes no part in it.
    ExportToPng(tex_.Stream(), quiet, false, TexKind::Rgba, items_[0].offset, folder_ / "now.png");
    const RgbaPicture entry = DecodePicture(ReadWholeFile(folder_ / "now.png"), PictureFormat::Png);
    EXPECT_EQ(entry.rgba[0], 255) << "the entry holds the red edit";
    // The blue edit has 255 here, so 0 rules it out.
    EXPECT_EQ(entry.rgba[2], 0);
}

INSTANTIATE_TEST_SUITE_P(Folder, SecondFileOfAnEntry,
                         ::testing::Values(SecondFileRow{"EditedPngBesideTheExportedTarga", true, false},
                                           SecondFileRow{"EditedTargaBesideTheExportedPng", false, false},
                                           SecondFileRow{"TwoEditsTheFirstGoesIn", true, true}),
                         NamedBy<&SecondFileRow::name>());

// An untouched folder of every level (export --format png --mips) where one entry is named like another's
// level file: x/a's level 2 and x/a_mip2 are both 2x2, and every file is written once and goes nowhere.
TEST(MipLevelFolder, ALevelFileIsNeverTakenForAnotherEntry) {
    TexOnDisk tex(LayoutOf({RgbaEntry("x/a", 4, 4, 3), RgbaEntry("x/a_mip2", 2, 2)}));
    const std::vector<ExportItem> items = {{tex.Offset(0), "x/a", TexKind::Rgba},
                                           {tex.Offset(1), "x/a_mip2", TexKind::Rgba}};
    TempDir folder;
    NullReporter quiet;
    std::vector<std::string> written;
    const auto targets = MultiExportTargets(folder.Path(), items, true);
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (const fs::path& file :
             ExportToPng(tex.Stream(), quiet, false, items[i].kind, items[i].offset, targets[i], true)) {
            written.push_back(DisplayName(file.filename()));
        }
    }
    // "x/a_mip2" alone would give x_a_mip2, which is the stem of the first entry's level 2 file,
    // so it takes "~2". Its only level still gets the "_mip1" ending.
    EXPECT_EQ(written, (std::vector<std::string>{"x_a_mip1.png", "x_a_mip2.png", "x_a_mip3.png",
                                                 "x_a_mip2~2_mip1.png"}));
    const auto entries = EntriesOf(items);
    const auto same = [&](const FolderEntry& e, const fs::path& file) {
        return SameAsExport(tex.Stream(), false, ExportItem{e.offset, e.name, e.kind}, file);
    };
    const auto results = ImportFolder(tex.Stream(), quiet, false, false, entries,
                                      MatchFolder(folder.Path(), entries), same, false);
    ASSERT_EQ(results.size(), written.size());
    // Sorted, the "." of x_a_mip2.png comes before the "~" of x_a_mip2~2_mip1.png, and
    // x_a_mip3.png is last. This differs from the order of writing, where the second entry's file
    // came last.
    const std::vector<std::size_t> owners = {0, 0, 1, 0}; // in the folder's order
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(DisplayName(results[i].file));
        EXPECT_EQ(results[i].outcome, FolderOutcome::Unchanged) << results[i].reason;
        EXPECT_EQ(results[i].entry, owners[i]);
    }
    EXPECT_TRUE(tex.Unchanged());
}

// Reads without any translation of line ends, so two files compare byte for byte. A file that
// cannot be opened gives an empty string.
std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A level painted over in a --mips export comes back as painted, the other levels keep their bytes; a set
// missing a level is refused naming it and leaves the entry as it was.
TEST(MipLevelFolder, APaintedLevelComesBackAsPaintedAndAGapIsRefused) {
    TexOnDisk tex(LayoutOf({RgbaEntry("a", 4, 4, 3), RgbaEntry("b", 2, 2)}));
    NullReporter quiet;
    TempDir folder;
    TempDir again;
    const auto a =
        ExportToPng(tex.Stream(), quiet, false, TexKind::Rgba, tex.Offset(0), folder / "a.png", true);
    ASSERT_EQ(a.size(), 3u);
    // The picture of b is 2x2, the size of level 2 of the 4x4 entry a, and so serves as the
    // painted level. It goes to the other folder, so that it is no file of the import itself.
    ExportToPng(tex.Stream(), quiet, false, TexKind::Rgba, tex.Offset(1), again / "b.png");
    // Removed first: mingw's copy_file refuses to overwrite, whatever the options say.
    fs::remove(folder / "a_mip2.png");
    fs::copy_file(again / "b.png", folder / "a_mip2.png");
    const auto entries = EntriesOf({{tex.Offset(0), "a", TexKind::Rgba}});
    // Answering "not the same" for every file sends the untouched levels through the import too,
    // which is why all three count as Imported further down.
    const auto same = [](const FolderEntry&, const fs::path&) { return false; };

    const std::string level3 = FileBytes(folder / "a_mip3.png");
    fs::rename(folder / "a_mip3.png", again / "a_mip3.png");
    // The set is now levels 1, 2 and 4: three files for three levels, so a count alone would not
    // notice the gap.
    fs::copy_file(folder / "a_mip2.png", folder / "a_mip4.png");
    auto results = ImportFolder(tex.Stream(), quiet, false, false, entries,
                                MatchFolder(folder.Path(), entries), same, false);
    ASSERT_EQ(results.size(), 3u);
    // The levels of an entry stand or fall together: each file of the set gets the same refusal,
    // also those that are right in themselves.
    for (const FolderResult& r : results) {
        EXPECT_EQ(r.outcome, FolderOutcome::Refused);
        EXPECT_EQ(r.reason, "the level 3 of the entry \"a\" is missing or given twice.");
    }
    EXPECT_TRUE(tex.Unchanged());

    // With the stray level gone and level 3 back, the same folder holds a full set and goes in.
    fs::remove(folder / "a_mip4.png");
    fs::rename(again / "a_mip3.png", folder / "a_mip3.png");
    results = ImportFolder(tex.Stream(), quiet, false, false, entries, MatchFolder(folder.Path(), entries),
                           same, false);
    ASSERT_EQ(results.size(), 3u);
    for (const FolderResult& r : results) {
        EXPECT_EQ(r.outcome, FolderOutcome::Imported) << r.reason;
    }
    TempDir out;
    ExportToPng(tex.Stream(), quiet, false, TexKind::Rgba, tex.Offset(0), out / "a.png", true);
    EXPECT_EQ(FileBytes(out / "a_mip1.png"), FileBytes(folder / "a_mip1.png"));
    // Comparing the PNG files themselves relies on the encoder giving the same bytes for the same
    // pixels.
    EXPECT_EQ(FileBytes(out / "a_mip2.png"), FileBytes(again / "b.png"));
    EXPECT_EQ(FileBytes(out / "a_mip3.png"), level3);
}

// The checks worked out ahead, on several threads, answer as one check at a time does: edited files, a
// missing one and untouched ones among enough entries to share the work out.
TEST(SameAsExportsTest, AgreeWithOneCheckAtATime) {
    std::vector<TexEntrySpec> specs;
    for (int i = 0; i < 200; ++i) {
        // All the PALN entries share the name "p". That does no harm, since the files below are
        // named by index.
        specs.push_back(i % 2 == 0 ? RgbaEntry(std::string("r").append(std::to_string(i)), 2, 2)
                                   : PalnEntry("p", 2, 1, 2));
    }
    TexOnDisk tex(LayoutOf(specs));
    TempDir folder;
    std::vector<ExportItem> items;
    std::vector<fs::path> files;
    NullReporter quiet;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        items.push_back({tex.Offset(i), specs[i].name, i % 2 == 0 ? TexKind::Rgba : TexKind::Paln});
        files.push_back(folder / (std::to_string(i) + (i % 5 == 0 ? ".png" : ".tga")));
        if (i % 5 == 0) {
            ExportToPng(tex.Stream(), quiet, false, items[i].kind, items[i].offset, files[i]);
        } else {
            ExportEntry(tex.Stream(), quiet, false, items[i], files[i]);
        }
        // The edit is tested first, so entry 21, a multiple of both 3 and 7, is edited and not
        // removed. Flipping one bit in the middle keeps the file's size, so the size cannot give
        // the edit away.
        if (i % 3 == 0) {
            auto bytes = ReadWholeFile(files[i]);
            bytes[bytes.size() / 2] ^= 1;
            WriteWholeFile(files[i], bytes);
        } else if (i % 7 == 0) {
            fs::remove(files[i]);
        }
    }
    const std::vector<bool> ahead = SameAsExports(tex.Path(), false, items, files);
    ASSERT_EQ(ahead.size(), items.size());
    std::size_t same = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(ahead[i], SameAsExport(tex.Stream(), false, items[i], files[i])) << i;
        // Checks against what was done to the files, as the two ways of asking could agree on a
        // wrong answer. A removed file counts as not the same.
        EXPECT_EQ(ahead[i], i % 3 != 0 && i % 7 != 0) << i;
        same += ahead[i] ? 1 : 0;
    }
    // Of the 200 entries 67 are multiples of 3, 29 of 7 and 10 of both, which leaves 114
    // untouched.
    EXPECT_GT(same, 0u);
}

// Names that are no file name as they stand (or become one only on some systems), exported by the
// multi-export and imported back by folder: each file finds its entry again and changes nothing.
class NastyNamesRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(NastyNamesRoundTrip, EveryEntryFindsItsFileAgain) {
    const bool png = GetParam();
    // Among these are Windows device names, characters it forbids in file names, endings in a dot
    // or a space, bytes that are not valid UTF-8 and an empty name. "nul" and "NUL" both export to
    // a Targa and differ only in letter case, so a file system that ignores case would make them
    // one file.
    const std::vector<std::string> names = {
        "a:b",      "a*b",    "nul",        "NUL",      "Com1.old",   "aux .x",       "wall.",
        "wall. ",   "tab\tx", "dir/sub\\x", "q?\"<>|",  "w\xE4nde",   "W\xC3\x84NDE", "conout$",
        "plain_01", "",       "x\x81\x7f",  "\xC0\xAF", "lpt\xB9.tex"};
    // The specs and the items both pick their kind by index modulo 3 and must go on agreeing, or
    // an item would name another kind than its entry has.
    constexpr TexKind kKinds[] = {TexKind::Rgba, TexKind::Dxt1, TexKind::Paln};
    std::vector<TexEntrySpec> specs;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const TexKind kind = kKinds[i % 3];
        specs.push_back(kind == TexKind::Rgba   ? RgbaEntry(names[i], 4, 2)
                        : kind == TexKind::Dxt1 ? DxtEntry(names[i], 1, 4, 4, {8})
                                                : PalnEntry(names[i], 2, 2, 3));
    }
    TexOnDisk tex(LayoutOf(specs));
    std::vector<ExportItem> items;
    for (std::size_t i = 0; i < names.size(); ++i) {
        items.push_back({tex.Offset(i), names[i], kKinds[i % 3]});
    }
    const auto entries = EntriesOf(items);
    TempDir folder;
    RecordingReporter reporter;
    // The files are named by the export itself, while the entries took their names from a separate
    // call, so the matches below also show that the two agree.
    MultiExport(tex.Stream(), reporter, false, items, folder.Path(), png);
    ASSERT_TRUE(reporter.Only("error").empty()) << Joined(reporter.events);

    const auto matches = MatchFolder(folder.Path(), entries);
    // Fewer files than names would mean that two entries were written to the same one.
    ASSERT_EQ(matches.size(), names.size()) << "one file per entry";
    std::vector<int> found(names.size(), 0);
    for (const auto& m : matches) {
        ASSERT_TRUE(m.entry.has_value()) << DisplayName(m.file);
        const std::string name = DisplayName(m.file.filename());
        // A name that the conversion leaves as it is needs no further change on any system.
        EXPECT_EQ(PortableFileName(name), name) << "a name every system keeps";
        EXPECT_FALSE(m.duplicate) << DisplayName(m.file);
        ++found[*m.entry];
    }
    // One count per entry shows that no entry went without a file while another got two.
    EXPECT_EQ(found, std::vector<int>(names.size(), 1));

    const auto same = [&](const FolderEntry& e, const fs::path& file) {
        return SameAsExport(tex.Stream(), false, ExportItem{e.offset, e.name, e.kind}, file);
    };
    for (const auto& r : ImportFolder(tex.Stream(), reporter, false, true, entries, matches, same, false)) {
        EXPECT_EQ(r.outcome, FolderOutcome::Unchanged) << DisplayName(r.file);
    }
    EXPECT_TRUE(tex.Unchanged());
}

// Names the two runs Native and Png in the test's output instead of by their index.
INSTANTIATE_TEST_SUITE_P(Exports, NastyNamesRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Png" : "Native"; });

} // namespace
} // namespace quornel::test
