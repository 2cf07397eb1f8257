// The export command's pure helpers and the multi-export walk.
#include "export/ExportCommand.h"
#include "export/ConversionTestSupport.h"

#include <gtest/gtest.h>

namespace quornel::test {
namespace {

constexpr char kSep = static_cast<char>(std::filesystem::path::preferred_separator);

struct NameRow {
    std::string name;
    std::string type;
    std::string suggested;
    const char* reason;
};

class SuggestedNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(SuggestedNameTest, SafeNamePlusKindExtension) {
    const NameRow& row = GetParam();
    EXPECT_EQ(SuggestedFileName({0, row.name, KindOfTypeText(row.type)}), row.suggested) << row.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SuggestedNameTest,
    ::testing::Values(
        NameRow{"textures/wall\\brick", "RGBA", "textures_wall_brick.tga", "both slashes replaced"},
        NameRow{"textures/wall\\brick", "PALN", "textures_wall_brick.tga", "PALN is a Targa too"},
        NameRow{"textures/wall\\brick", "DXT1", "textures_wall_brick.dds", "DXT1 goes to DDS"},
        NameRow{"textures/wall\\brick", "DXT3", "textures_wall_brick.dds", "DXT3 goes to DDS"},
        NameRow{"a:b*c?.x y", "RGBA", "a:b*c?.x y.tga", "nothing but slashes changes"},
        NameRow{"//", "DXT1", "__.dds", "a name of slashes only"},
        NameRow{"", "RGBA", ".tga", "an empty name"},
        NameRow{"odd", "XXXX", "odd", "no extension for other kinds"}));

TEST(SafeNameTest, TwoNamesCanMeet) {
    EXPECT_EQ(SafeName("a/b"), SafeName("a\\b"));
    EXPECT_EQ(SafeName("a/b"), "a_b");
}

struct TargetRow {
    std::string folder;
    std::string expected;
    const char* reason;
};

class MultiExportTargetTest : public ::testing::TestWithParam<TargetRow> {};

TEST_P(MultiExportTargetTest, FolderSeparatorSafeNameExtension) {
    const TargetRow& row = GetParam();
    EXPECT_EQ(MultiExportTarget(row.folder, {0, "tex/wall", TexKind::Dxt3}).string(), row.expected)
        << row.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, MultiExportTargetTest,
    ::testing::Values(TargetRow{"out", std::string("out") + kSep + "tex_wall.dds", "separator added"},
                      TargetRow{std::string("out") + kSep, std::string("out") + kSep + "tex_wall.dds",
                                "separator not doubled"},
                      TargetRow{std::string(1, kSep), std::string(1, kSep) + "tex_wall.dds", "a root folder"},
                      TargetRow{"", "tex_wall.dds", "an empty folder stays the current one"}));

TEST(MultiExportTargetTest, NameThatLooksLikeADriveStaysInTheFolder) {
    const auto target = MultiExportTarget("out", {0, "C:wall", TexKind::Rgba});
    EXPECT_EQ(target.string(), std::string("out") + kSep + "C:wall.tga");
}

TEST(FolderOfTest, KeepsTheTrailingSeparator) {
    const std::filesystem::path file = std::filesystem::path("base") / "sub" / "x.dds";
    EXPECT_EQ(FolderOf(file).string(), std::string("base") + kSep + "sub" + kSep);
}

struct PercentRow {
    std::size_t total;
    std::vector<int> expected;
};

class MultiExportPercentTest : public ::testing::TestWithParam<PercentRow> {};

TEST_P(MultiExportPercentTest, HalfToEven) {
    const PercentRow& row = GetParam();
    std::vector<int> got;
    for (std::size_t n = 1; n <= row.total; ++n) {
        got.push_back(MultiExportPercent(n, row.total));
    }
    EXPECT_EQ(got, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Percents, MultiExportPercentTest,
                         ::testing::Values(PercentRow{8, {12, 25, 38, 50, 62, 75, 88, 100}},
                                           PercentRow{3, {33, 67, 100}}, PercentRow{1, {100}},
                                           PercentRow{2, {50, 100}}));

struct DialogRow {
    std::string type;
    std::string ask, file, filter, title, cancel;
};

class SingleExportDialogTest : public ::testing::TestWithParam<DialogRow> {};

TEST_P(SingleExportDialogTest, TextsOfTheKind) {
    const DialogRow& row = GetParam();
    const auto d = SingleExportDialogFor({0, "a/b", KindOfTypeText(row.type)});
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->askStatus, row.ask);
    EXPECT_EQ(d->fileName, row.file);
    EXPECT_EQ(d->filter, row.filter);
    EXPECT_EQ(d->title, row.title);
    EXPECT_EQ(d->cancelStatus, row.cancel);
}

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
                  "RGBA->TGA: Canceled."}));

TEST(SingleExportDialogTest, OtherKindsHaveNone) {
    EXPECT_FALSE(SingleExportDialogFor({0, "x", TexKind::Unknown}).has_value());
}

// Three entries of the four kinds plus one unrecognised tag, as catalogue rows.
class MultiExportTest : public ::testing::Test {
protected:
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

    std::vector<ExportItem> Rows() const {
        return {{tex_.Offset(0), "tex/rgba", TexKind::Rgba},
                {tex_.Offset(1), "dxt3", TexKind::Dxt3},
                {tex_.Offset(2), "p\\al", TexKind::Paln},
                {tex_.Offset(3), "odd", TexKind::Unknown}};
    }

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
    EXPECT_EQ(files, 3u);
    const auto events = reporter_.events;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "caption: Multi-exporting... %d%%");
    EXPECT_EQ(reporter_.Only("progress"), (std::vector<std::string>{"25", "50", "75", "100"}));
    EXPECT_TRUE(reporter_.Errors().empty()) << Joined(events);
    // The status keeps the last exporter's last message.
    EXPECT_EQ(reporter_.Statuses().back(),
              "PALN->TGA: Done! (Export successfull) [Output is TGA 32Bpp with 2 colors]");
}

TEST_F(MultiExportTest, AFourCcMatchesEachEntrysOwnKind) {
    auto rows = Rows();
    rows[0] = {tex_.Offset(1), "dxt3", TexKind::Dxt3};
    MultiExport(tex_.Stream(), reporter_, false, rows, folder_);
    const auto dds = ReadBytes(folder_ / "dxt3.dds");
    ASSERT_GE(dds.size(), 128u);
    EXPECT_EQ(std::string(dds.begin() + 84, dds.begin() + 88), "DXT3");
}

TEST_F(MultiExportTest, RaisedErrorEndsTheWalkAtThatRow) {
    auto rows = Rows();
    // The second row claims RGBA but the entry is DXT3: the exporter raises, later rows are not exported.
    rows[1].kind = TexKind::Rgba;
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
    EXPECT_TRUE(std::filesystem::exists(folder_ / "tex_rgba.tga"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "p_al.tga"));
    EXPECT_EQ(reporter_.Only("progress"), (std::vector<std::string>{"25"}));
}

TEST_F(MultiExportTest, LaterEntryOfTheSameSafeNameReplacesTheEarlier) {
    const std::vector<ExportItem> rows = {{tex_.Offset(0), "a/b", TexKind::Rgba},
                                          {tex_.Offset(2), "a\\b", TexKind::Paln}};
    MultiExport(tex_.Stream(), reporter_, false, rows, folder_);
    TSaveImage32 image;
    image.LoadFromTga(folder_ / "a_b.tga");
    // The PALN entry's palette comes from PatternBytes(8, 7): colour 0 is 8, 9, 10, 11.
    EXPECT_EQ(image.Pixels[0][0], (TColorRGBA{8, 9, 10, 11}));
}

TEST_F(MultiExportTest, ExportEntryIgnoresOtherKinds) {
    EXPECT_FALSE(ExportEntry(tex_.Stream(), reporter_, false, {tex_.Offset(3), "odd", TexKind::Unknown},
                             folder_ / "x"));
    EXPECT_TRUE(reporter_.events.empty());
}

} // namespace
} // namespace quornel::test
