// The export command's pure helpers and the multi-export walk.
#include "export/ExportCommand.h"
#include "support/CaseName.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>

namespace quornel::test {
namespace {

// Checks how the export command turns catalogue rows into file names, dialog texts, percentages
// and written files. The name, percentage and dialog tests run tables of rows through pure
// functions, where only the result matters. The MultiExportTest fixture builds a real TEX file and
// an empty output folder, then lets MultiExport read the entries by offset and write files, while
// a recording reporter collects the events in order. Expected paths are spelled with kSep, because
// the separator differs between Windows and other systems.
constexpr char kSep = static_cast<char>(std::filesystem::path::preferred_separator);

// One case: an entry name and a type text, with the file name they must give. The reason serves as
// printed value and failure text, and the test's name is made from it, so it must differ from row
// to row.
struct NameRow {
    std::string name;
    std::string type;
    std::string suggested;
    const char* reason;
};

// GoogleTest finds this overload through the argument's type, so it has to stay in the same
// namespace as NameRow. Without it a failing case would be printed as raw bytes.
void PrintTo(const NameRow& r, std::ostream* os) {
    *os << r.reason;
}

class SuggestedNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(SuggestedNameTest, SafeNamePlusKindExtension) {
    const NameRow& row = GetParam();
    // The leading 0 is the entry's offset. The expected name depends on the entry's name and kind
    // alone, so no TEX file is needed here.
    EXPECT_EQ(SuggestedFileName({0, row.name, KindOfTypeText(row.type)}), row.suggested) << row.reason;
}

// Replacement is one for one: the two slashes of "//" become two underscores, not one. The
// extension is simply appended, so "wall." gives "wall..tga", and an unknown kind gets the safe
// name with nothing behind it.
INSTANTIATE_TEST_SUITE_P(
    Names, SuggestedNameTest,
    ::testing::Values(
        NameRow{"textures/wall\\brick", "RGBA", "textures_wall_brick.tga", "both slashes replaced"},
        NameRow{"textures/wall\\brick", "PALN", "textures_wall_brick.tga", "PALN is a Targa too"},
        NameRow{"textures/wall\\brick", "DXT1", "textures_wall_brick.dds", "DXT1 goes to DDS"},
        NameRow{"textures/wall\\brick", "DXT3", "textures_wall_brick.dds", "DXT3 goes to DDS"},
        NameRow{"a:b*c?.x y", "RGBA", "a_b_c_.x y.tga", "characters Windows refuses become underscores"},
        NameRow{"nul", "DXT1", "nul_.dds", "a device name gets an underscore"},
        NameRow{"wall.", "RGBA", "wall..tga", "a dot before the extension is kept"},
        NameRow{"//", "DXT1", "__.dds", "a name of slashes only"},
        NameRow{"", "RGBA", ".tga", "an empty name"},
        NameRow{"odd", "XXXX", "odd", "no extension for other kinds"}),
    NamedBy<&NameRow::reason>());

// Making a name safe loses information, so it cannot serve as a unique key. This is why a
// multi-export must tell its targets apart afterwards, as the collision cases below check.
TEST(SafeNameTest, TwoNamesCanMeet) {
    EXPECT_EQ(SafeName("a/b"), SafeName("a\\b"));
    EXPECT_EQ(SafeName("a/b"), "a_b");
}

struct TargetRow {
    std::string folder;
    std::string expected;
    const char* reason;
};

void PrintTo(const TargetRow& r, std::ostream* os) {
    *os << r.reason;
}

class MultiExportTargetTest : public ::testing::TestWithParam<TargetRow> {};

// The item stays the same and only the folder varies, so a difference in the result comes from how
// folder and name are joined.
TEST_P(MultiExportTargetTest, FolderSeparatorSafeNameExtension) {
    const TargetRow& row = GetParam();
    EXPECT_EQ(MultiExportTarget(row.folder, {0, "tex/wall", TexKind::Dxt3}).string(), row.expected)
        << row.reason;
}

// The empty folder is the case to watch: adding a separator there would give a path from the root
// instead of one in the current folder. A folder that already ends in a separator must not get a
// second one.
INSTANTIATE_TEST_SUITE_P(
    Targets, MultiExportTargetTest,
    ::testing::Values(TargetRow{"out", std::string("out") + kSep + "tex_wall.dds", "separator added"},
                      TargetRow{std::string("out") + kSep, std::string("out") + kSep + "tex_wall.dds",
                                "separator not doubled"},
                      TargetRow{std::string(1, kSep), std::string(1, kSep) + "tex_wall.dds", "a root folder"},
                      TargetRow{"", "tex_wall.dds", "an empty folder stays the current one"}),
    NamedBy<&TargetRow::reason>());

// On Windows, joining "out" with a path that starts with a drive name drops "out" altogether.
// Replacing the colon before the join gives "C_wall", an ordinary file name that stays in the
// folder.
TEST(MultiExportTargetTest, NameThatLooksLikeADriveStaysInTheFolder) {
    const auto target = MultiExportTarget("out", {0, "C:wall", TexKind::Rgba});
    EXPECT_EQ(target.string(), std::string("out") + kSep + "C_wall.tga");
}

// The standard parent_path would give the folder without its last separator, so FolderOf has to
// keep or restore it. MultiExportTarget accepts such a folder without doubling the separator.
TEST(FolderOfTest, KeepsTheTrailingSeparator) {
    const std::filesystem::path file = std::filesystem::path("base") / "sub" / "x.dds";
    EXPECT_EQ(FolderOf(file).string(), std::string("base") + kSep + "sub" + kSep);
}

// The expected list holds the percentage after entry 1, 2 and so on, so its length must equal
// total.
struct PercentRow {
    std::size_t total;
    std::vector<int> expected;
};

void PrintTo(const PercentRow& r, std::ostream* os) {
    *os << r.total << " entries";
}

class MultiExportPercentTest : public ::testing::TestWithParam<PercentRow> {};

// Counts from 1 because the percentage is that of finished entries: the first call is already
// above zero and the last, with n equal to total, must be 100.
TEST_P(MultiExportPercentTest, HalfToEven) {
    const PercentRow& row = GetParam();
    std::vector<int> got;
    for (std::size_t n = 1; n <= row.total; ++n) {
        got.push_back(MultiExportPercent(n, row.total));
    }
    EXPECT_EQ(got, row.expected);
}

// The total of 8 is what shows the rounding of halves: 1/8 is 12.5 and goes down to 12, 3/8 is
// 37.5 and goes up to 38, 5/8 is 62.5 and gives 62, 7/8 is 87.5 and gives 88. Plain rounding up
// would give 13 and 63.
INSTANTIATE_TEST_SUITE_P(Percents, MultiExportPercentTest,
                         ::testing::Values(PercentRow{8, {12, 25, 38, 50, 62, 75, 88, 100}},
                                           PercentRow{3, {33, 67, 100}}, PercentRow{1, {100}},
                                           PercentRow{2, {50, 100}}),
                         [](const ::testing::TestParamInfo<PercentRow>& p) {
                             return std::to_string(p.param.total) + "Entries";
                         });

// The type is both input and test name; the other texts are compared whole, so a changed space or
// dot in a dialog text fails the test.
struct DialogRow {
    std::string type;
    std::string ask, file, filter, title, cancel;
};

void PrintTo(const DialogRow& r, std::ostream* os) {
    *os << r.type;
}

class SingleExportDialogTest : public ::testing::TestWithParam<DialogRow> {};

TEST_P(SingleExportDialogTest, TextsOfTheKind) {
    const DialogRow& row = GetParam();
    const auto d = SingleExportDialogFor({0, "a/b", KindOfTypeText(row.type)});
    // An assertion rather than an expectation, because the lines below dereference the optional
    // and must not run when it is empty.
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->askStatus, row.ask);
    EXPECT_EQ(d->fileName, row.file);
    EXPECT_EQ(d->filter, row.filter);
    EXPECT_EQ(d->title, row.title);
    EXPECT_EQ(d->cancelStatus, row.cancel);
}

// The texts follow the kind, while the suggested file name "a_b" comes from the entry name "a/b"
// made safe. Of the four kinds, RGBA alone shows a step count in its asking status.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, SingleExportDialogTest,
    ::testing::Values(
        DialogRow{"DXT1", "DXT1->DDS: Asking for output filename...", "a_b.dds",
                  "Microsoft DirectDraw Surface (*.DDS)|*.DDS", "Save DDS file...", "DXT1->DDS: Canceled."},
        DialogRow{"DXT3", "DXT3->DDS: Asking for output filename...", "a_b.dds",
                  "Microsoft DirectDraw Surface (*.DDS)|*.DDS", "Save DDS file...", "DXT3->DDS: Canceled."},
        DialogRow{"PALN", "PALN->TGA: Asking for output filename...", "a_b.tga",
                  "Targa 32bpp with alpha channel (*.TGA)|*.TGA", "Save TGA file...", "PALN->TGA: Canceled."},
        DialogRow{"RGBA", "RGBA->TGA: [0/4] Asking for output filename...", "a_b.tga",
                  "Targa 32bpp with alpha channel (*.TGA)|*.TGA", "Save TGA file...",
                  "RGBA->TGA: Canceled."}),
    NamedBy<&DialogRow::type>());

// An unknown kind gives an empty optional, so a caller has to test the result before showing a
// dialog.
TEST(SingleExportDialogTest, OtherKindsHaveNone) {
    EXPECT_FALSE(SingleExportDialogFor({0, "x", TexKind::Unknown}).has_value());
}

// Three entries of the four kinds plus one unrecognised tag, as catalogue rows.
class MultiExportTest : public ::testing::Test {
protected:
    // The output folder lies beside the TEX file and starts empty, so a count of its files sees
    // the exports and not test.tex. The last entry's tag is one the exporters do not know, and its
    // name needs no change to be safe.
    MultiExportTest()
        : tex_(LayoutOf({RgbaEntry("tex/rgba", 2, 2), DxtEntry("dxt3", 3, 4, 4, {16}),
                         PalnEntry("p\\al", 2, 2, 2),
                         [] {
                             TexEntrySpec e;
                             e.tag = "XXXX";
                             e.name = "odd";
                             return e;
                         }()})),
          folder_(tex_ / "out") {
        std::filesystem::create_directory(folder_);
    }

    // The kinds are written out by hand instead of being read from the file. A test can therefore
    // change a row so that it contradicts the entry at its offset.
    std::vector<ExportItem> Rows() const {
        return {{tex_.Offset(0), "tex/rgba", TexKind::Rgba},
                {tex_.Offset(1), "dxt3", TexKind::Dxt3},
                {tex_.Offset(2), "p\\al", TexKind::Paln},
                {tex_.Offset(3), "odd", TexKind::Unknown}};
    }

    // Must be declared before folder_, whose initialiser uses it: members are initialised in order
    // of declaration, not in the order of the constructor's list.
    TexOnDisk tex_;
    std::filesystem::path folder_;
    RecordingReporter reporter_;
};

TEST_F(MultiExportTest, WritesEveryKnownKindAndCountsEveryRow) {
    const auto rows = Rows();
    MultiExport(tex_.Stream(), reporter_, false, rows, folder_);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "tex_rgba.tga"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "dxt3.dds"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "p_al.tga"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(folder_)) {
        ++files;
    }
    // Three files for four rows: the unknown entry leaves none behind, not even an empty one under
    // its bare name.
    EXPECT_EQ(files, 3u);
    const auto events = reporter_.events;
    ASSERT_FALSE(events.empty());
    // The caption is reported once as a format text with its placeholder unfilled; the numbers
    // follow as separate progress events.
    EXPECT_EQ(events.front(), "caption: Multi-exporting... %d%%");
    // The unknown row writes nothing but still counts as a quarter, so progress ends at 100 rather
    // than at 75.
    EXPECT_EQ(reporter_.Only("progress"), (std::vector<std::string>{"25", "50", "75", "100"}));
    EXPECT_TRUE(reporter_.Errors().empty()) << Joined(events);
    // The status keeps the last exporter's last message.
    EXPECT_EQ(reporter_.Statuses().back(),
              "PALN->TGA: Done! (Export successfull) [Output is TGA 32Bpp with 2 colors]");
}

TEST_F(MultiExportTest, AFourCcMatchesEachEntrysOwnKind) {
    auto rows = Rows();
    // Rows 0 and 1 now name the same DXT3 entry. The first of them keeps the plain name
    // "dxt3.dds", which is the file read below.
    rows[0] = {tex_.Offset(1), "dxt3", TexKind::Dxt3};
    MultiExport(tex_.Stream(), reporter_, false, rows, folder_);
    const auto dds = ReadBytes(folder_ / "dxt3.dds");
    // A DDS file starts with 4 magic bytes and a 124-byte header, 128 in all. The four-character
    // code lies at bytes 84 to 87, so the size is asserted before they are read.
    ASSERT_GE(dds.size(), 128u);
    EXPECT_EQ(std::string(dds.begin() + 84, dds.begin() + 88), "DXT3");
}

TEST_F(MultiExportTest, RaisedErrorEndsTheWalkAtThatRow) {
    auto rows = Rows();
    // The second row claims RGBA but the entry is DXT3: the exporter raises, later rows are not exported.
    rows[1].kind = TexKind::Rgba;
    // The inner catch checks the message and then throws again, because EXPECT_THROW must still
    // see the error leave the block. If nothing were thrown, the message check would be skipped
    // but EXPECT_THROW would fail.
    EXPECT_THROW(
        {
            try {
                MultiExport(tex_.Stream(), reporter_, false, rows, folder_);
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Not an RGBA texture!");
                throw;
            }
        },
        Error);
    // Work done before the error stays: the first file is kept, not rolled back, and the third row
    // is never reached.
    EXPECT_TRUE(std::filesystem::exists(folder_ / "tex_rgba.tga"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "p_al.tga"));
    // A row's percentage is reported after its export, so the failing second row leaves 25 as the
    // last value and 50 is missing.
    EXPECT_EQ(reporter_.Only("progress"), (std::vector<std::string>{"25"}));
}

TEST_F(MultiExportTest, EntriesOfOneSafeNameKeepAFileEach) {
    // Both names become "a_b", and RGBA and PALN both go to Targa, so without a suffix the second
    // export would overwrite the first.
    const std::vector<ExportItem> rows = {{tex_.Offset(0), "a/b", TexKind::Rgba},
                                          {tex_.Offset(2), "a\\b", TexKind::Paln}};
    MultiExport(tex_.Stream(), reporter_, false, rows, folder_);
    TSaveImage32 first;
    first.LoadFromTga(folder_ / "a_b.tga");
    EXPECT_EQ(first.Width(), 2);
    TSaveImage32 second;
    second.LoadFromTga(folder_ / "a_b~2.tga");
    // The PALN entry's palette comes from PatternBytes(8, 7): colour 0 is 8, 9, 10, 11.
    EXPECT_EQ(second.Pixels[0][0], (TColorRGBA{8, 9, 10, 11}));
}

struct TargetsRow {
    std::vector<ExportItem> items;
    std::vector<std::string> names;
    const char* reason;
    // Switches the expected extension to .png, also for DXT entries, and makes the names of level
    // files count as taken.
    bool png = false;
};

void PrintTo(const TargetsRow& r, std::ostream* os) {
    *os << r.reason;
}

class MultiExportTargetsTest : public ::testing::TestWithParam<TargetsRow> {};

TEST_P(MultiExportTargetsTest, EveryExportedEntryGetsAFileOfItsOwn) {
    const TargetsRow& row = GetParam();
    const auto targets = MultiExportTargets("out", row.items, row.png);
    // Unknown items keep their place in the result, so target i belongs to item i. The sizes are
    // asserted first because the loop indexes both lists.
    ASSERT_EQ(targets.size(), row.names.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // UTF-8 names: a path's string() is the ANSI code page on Windows.
        EXPECT_EQ(DisplayName(targets[i].filename()), row.names[i]) << row.reason << ", item " << i;
        EXPECT_EQ(targets[i].parent_path(), std::filesystem::path("out")) << row.reason;
    }
}

// Items are named in order: the first keeps its name and later ones get "~2", "~3". A suffixed
// name counts as taken too, so a third entry "a~2" becomes "a~2~2". Comparison ignores case but
// the written name keeps it. For pictures, "_mip" plus a number without a leading zero is reserved
// behind another item's name, even if that item comes later: "x/a_mip2" listed before "x/a" still
// gives way.
INSTANTIATE_TEST_SUITE_P(
    Collisions, MultiExportTargetsTest,
    ::testing::Values(
        TargetsRow{{{1, "wall/brick", TexKind::Rgba}, {2, "wall_brick", TexKind::Rgba}},
                   {"wall_brick.tga", "wall_brick~2.tga"},
                   "a slash and an underscore"},
        TargetsRow{{{1, "x", TexKind::Dxt1}, {2, "x", TexKind::Dxt3}, {3, "x", TexKind::Dxt1}},
                   {"x.dds", "x~2.dds", "x~3.dds"},
                   "three entries of one name"},
        TargetsRow{{{1, "x", TexKind::Dxt1}, {2, "x", TexKind::Rgba}},
                   {"x.dds", "x.tga"},
                   "other extensions do not collide"},
        TargetsRow{{{1, "Wall", TexKind::Rgba}, {2, "wall", TexKind::Paln}},
                   {"Wall.tga", "wall~2.tga"},
                   "case differs only: one file on Windows and macOS"},
        TargetsRow{{{1, "a", TexKind::Rgba}, {2, "a", TexKind::Rgba}, {3, "a~2", TexKind::Rgba}},
                   {"a.tga", "a~2.tga", "a~2~2.tga"},
                   "a later entry already named like a distinct name"},
        TargetsRow{{{1, "a:b", TexKind::Rgba},
                    {2, "a*b", TexKind::Rgba},
                    {3, "nul", TexKind::Rgba},
                    {4, "NUL_", TexKind::Rgba}},
                   {"a_b.tga", "a_b~2.tga", "nul_.tga", "NUL_~2.tga"},
                   "names made safe meet"},
        TargetsRow{{{1, "\xC4rger", TexKind::Rgba}, {2, "\xC3\xA4rger", TexKind::Rgba}},
                   {"\xC3\x84rger.tga", "\xC3\xA4rger~2.tga"},
                   "case differs beyond ASCII"},
        TargetsRow{{{1, "odd", TexKind::Unknown}, {2, "odd", TexKind::Unknown}, {3, "odd", TexKind::Rgba}},
                   {"odd", "odd", "odd.tga"},
                   "other kinds take no name"},
        // x/a's level 2 is x_a_mip2.png: the entry x/a_mip2 must not be exported, or imported, under it.
        TargetsRow{
            {{1, "x/a", TexKind::Rgba}, {2, "x/a_mip2", TexKind::Dxt1}, {3, "x/A_MIP12", TexKind::Paln}},
            {"x_a.png", "x_a_mip2~2.png", "x_A_MIP12~2.png"},
            "a picture named like another entry s level file",
            true},
        TargetsRow{{{1, "x/a_mip2", TexKind::Dxt1}, {2, "x/a", TexKind::Rgba}},
                   {"x_a_mip2~2.png", "x_a.png"},
                   "a level file name taken before its entry comes",
                   true},
        TargetsRow{{{1, "a", TexKind::Rgba},
                    {2, "a_mip02", TexKind::Rgba},
                    {3, "a_mip", TexKind::Rgba},
                    {4, "a_mipmap", TexKind::Rgba},
                    {5, "b_mip1", TexKind::Rgba},
                    {6, "a_mip3", TexKind::Unknown}},
                   {"a.png", "a_mip02.png", "a_mip.png", "a_mipmap.png", "b_mip1.png", "a_mip3"},
                   "names no level file takes",
                   true},
        TargetsRow{{{1, "a", TexKind::Rgba}, {2, "a", TexKind::Rgba}, {3, "a~2_mip1", TexKind::Rgba}},
                   {"a.png", "a~2.png", "a~2_mip1~2.png"},
                   "a level file of a suffixed name",
                   true},
        TargetsRow{{{1, "x/a", TexKind::Rgba}, {2, "x/a_mip2", TexKind::Dxt1}},
                   {"x_a.tga", "x_a_mip2.dds"},
                   "level files are pictures only"}),
    [](const ::testing::TestParamInfo<TargetsRow>& p) {
        // GoogleTest accepts only letters, digits and underscores in these names, so other
        // characters of the reason become underscores. The cast matters because isalnum is
        // undefined for negative char values.
        std::string name;
        for (const char* c = p.param.reason; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// The refusal is the return value false, with no error raised and no event reported, so a walk can
// pass over such a row silently.
TEST_F(MultiExportTest, ExportEntryIgnoresOtherKinds) {
    EXPECT_FALSE(ExportEntry(tex_.Stream(), reporter_, false, {tex_.Offset(3), "odd", TexKind::Unknown},
                             folder_ / "x"));
    EXPECT_TRUE(reporter_.events.empty());
}

} // namespace
} // namespace quornel::test
