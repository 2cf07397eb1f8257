// The import command's dispatch by kind text and its dialog texts.
#include "import/ImportCommand.h"
#include "codecs/Png.h"
#include "support/CaseName.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

namespace quornel::test {
namespace {

// Checks that a texture's kind decides both the file dialog shown for an import and the importer
// that runs. The dialog rows go from the kind's text through KindOfTypeText to ImportDialogFor, so
// the two steps are tested together. The ImportEntry tests import into a small TEX file on disk
// and judge the result by the return value, the recorded messages and the payload bytes.
struct DialogRow {
    std::string kind;
    std::string title;
    std::string filter;
    bool dds;
};

void PrintTo(const DialogRow& r, std::ostream* os) {
    *os << r.kind;
}

class ImportDialogTest : public ::testing::TestWithParam<DialogRow> {};

TEST_P(ImportDialogTest, TitleAndFilterOfTheKind) {
    const DialogRow& row = GetParam();
    const auto d = ImportDialogFor(KindOfTypeText(row.kind));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->title, row.title);
    EXPECT_EQ(d->filter, row.filter);
    EXPECT_EQ(d->dds, row.dds);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImportDialogTest,
                         ::testing::Values(DialogRow{"DXT1", "Select DDS (DXT1) to import...",
                                                     "Microsoft DirectDraw Surface (*.DDS)|*.DDS", true},
                                           DialogRow{"DXT3", "Select DDS (DXT3) to import...",
                                                     "Microsoft DirectDraw Surface (*.DDS)|*.DDS", true},
                                           DialogRow{"RGBA", "Select TGA to import...",
                                                     "Targa 32bpp with alpha channel (*.TGA)|*.TGA", false},
                                           DialogRow{"PALN", "Select TGA to import...",
                                                     "Targa 32bpp with alpha channel (*.TGA)|*.TGA", false}),
                         NamedBy<&DialogRow::kind>());

TEST(ImportDialogTest, OtherKindsHaveNone) {
    EXPECT_FALSE(ImportDialogFor(TexKind::Unknown).has_value());
}

TEST(ImportEntryTest, KindTextChoosesTheImporter) {
    TexOnDisk tex(LayoutOf({DxtEntry("d", 3, 4, 4, {16})}));
    const auto dds = tex / "in.dds";
    WriteBytes(dds, DdsBytes(MakeDxtDdsHeader(DxtFormat::Dxt3, 4, 4, 16, 1), PatternBytes(16, 50)));
    RecordingReporter reporter;
    // An unknown kind is turned down with false and no message at all, so the caller can't count
    // on the reporter to tell the user. The same file then goes in under the right kind, so the
    // file was not the cause.
    EXPECT_FALSE(ImportEntry(tex.Stream(), reporter, false, TexKind::Unknown, tex.Offset(), dds));
    EXPECT_TRUE(reporter.events.empty());
    EXPECT_TRUE(ImportEntry(tex.Stream(), reporter, false, TexKind::Dxt3, tex.Offset(), dds));
    EXPECT_EQ(reporter.Statuses().front(), "DDS->DXT3: [1/3] Reading DDS file...");
    EXPECT_EQ(reporter.Statuses().back(), "DDS->DXT3: Done! (Import successfull)");
    // The payload starts with the level's 4-byte size, and its data follows. A 4x4 DXT3 picture is
    // a single block of 16 bytes, so the whole level is compared.
    EXPECT_EQ(Slice(tex.Bytes(), PayloadPos(tex.Offset(), "d") + 4, 16), PatternBytes(16, 50));
}

// An entry without a name is exported as ".png": that name has no extension() but is a PNG picture all the
// same, and goes to the converting import without --convert.
TEST(ImportEntryTest, APictureNamedOnlyByItsExtensionIsAPicture) {
    TexOnDisk tex(LayoutOf({RgbaEntry("", 2, 1)}));
    const auto png = tex / ".png";
    // Two texels with eight different byte values: a swapped channel or texel would show. PNG is
    // lossless, so the very same bytes must arrive in the entry.
    WriteBytes(png, EncodePng(RgbaPicture{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}));
    RecordingReporter reporter;
    EXPECT_TRUE(ImportEntry(tex.Stream(), reporter, false, TexKind::Rgba, tex.Offset(), png, false));
    EXPECT_TRUE(reporter.Only("error").empty()) << Joined(reporter.events);
    EXPECT_EQ(Slice(tex.Bytes(), PayloadPos(tex.Offset(), "") + 4, 8),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

} // namespace
} // namespace quornel::test
