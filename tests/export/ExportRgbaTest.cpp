// RGBA entry to Targa: the bytes written, the Xbox option, and refusals.
#include "codecs/XboxSwizzle.h"
#include "export/Exporters.h"
#include "support/CaseName.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

namespace quornel::test {
namespace {

// Exports one RGBA entry of a TEX file written to disk and checks the Targa bytes, the reporter's
// events, or both. A test shapes the entry's payload, hands the open stream and the entry's offset
// to ExportRgbaToTga, then reads the target back. Failures reach the caller in two ways: a wrong
// tag or a cut level size field raises Error, while texel data cut short, a target that cannot be
// created and a failed write come back as reporter errors without an exception. The helper here
// puts known texels into a built entry, so expected bytes can be written out by hand.
TexEntrySpec RgbaWithTexels(std::uint16_t w, std::uint16_t h, std::vector<std::uint8_t> texels,
                            std::uint32_t mipCount = 1, std::string name = "rgba") {
    TexEntrySpec e = RgbaEntry(std::move(name), w, h, mipCount);
    // The first 4 bytes of the payload are the level's size field, so texels start at 4. The copy
    // checks no bounds: texels must not be longer than what the payload holds after that field.
    std::copy(texels.begin(), texels.end(), e.payload.begin() + 4);
    return e;
}

TEST(ExportRgbaToTgaTest, StatusesInOrderAndPixelsBottomRowFirst) {
    // A 2 x 1 entry with texels 10 20 30 40 and 50 60 70 80.
    TexOnDisk tex(LayoutOf({RgbaWithTexels(2, 1, {10, 20, 30, 40, 50, 60, 70, 80})}));
    RecordingReporter reporter;
    const auto target = tex / "out.tga";
    ExportRgbaToTga(tex.Stream(), reporter, false, tex.Offset(), target);
    EXPECT_EQ(reporter.events,
              (std::vector<std::string>{"status: RGBA->TGA: [1/4] Reading RGBA header in TEX file...",
                                        "status: RGBA->TGA: [2/4] Reading RGBA data from TEX file...",
                                        "status: RGBA->TGA: [3/4] Converting RGBA data...",
                                        "status: RGBA->TGA: [4/4] Saving Targa 32bpp file...",
                                        "status: RGBA->TGA: Done! (Export successfull)"}));
    // Red and blue change places and alpha stays, so 10 20 30 40 is stored as 30 20 10 40. With a
    // single row, the row order plays no part here.
    EXPECT_EQ(TgaPixelData(ReadBytes(target)), (std::vector<std::uint8_t>{30, 20, 10, 40, 70, 60, 50, 80}));
    EXPECT_TRUE(tex.Unchanged());
}

TEST(ExportRgbaToTgaTest, TopTexelComesLastInTheFile) {
    // 1 x 2: A on top, B below; Targa rows run from the bottom up.
    TexOnDisk tex(LayoutOf({RgbaWithTexels(1, 2, {1, 2, 3, 4, 5, 6, 7, 8})}));
    RecordingReporter reporter;
    ExportRgbaToTga(tex.Stream(), reporter, false, tex.Offset(), tex / "out.tga");
    EXPECT_EQ(TgaPixelData(ReadBytes(tex / "out.tga")), (std::vector<std::uint8_t>{7, 6, 5, 8, 3, 2, 1, 4}));
}

TEST(ExportRgbaToTgaTest, OnlyLevelOneIsExported) {
    TexOnDisk tex(LayoutOf({RgbaEntry("mips", 8, 4, 6)}));
    RecordingReporter reporter;
    ExportRgbaToTga(tex.Stream(), reporter, false, tex.Offset(), tex / "out.tga");
    TSaveImage32 image;
    image.LoadFromTga(tex / "out.tga");
    EXPECT_EQ(image.Width(), 8);
    EXPECT_EQ(image.Height(), 4);
    // Skips the size field and takes 8 * 4 * 4 = 128 bytes, which is level 1 alone; the smaller
    // levels lie behind it.
    const auto texels = Slice(tex.Original(), PayloadPos(tex.Offset(), "mips") + 4, 8 * 4 * 4);
    EXPECT_EQ(LevelBytes(std::vector<TColorRGBA>(image.Pixels.Data().begin(), image.Pixels.Data().end())),
              texels);
}

TEST(ExportRgbaToTgaTest, StoredLevelSizeIsNotUsed) {
    TexEntrySpec e = RgbaWithTexels(2, 1, {10, 20, 30, 40, 50, 60, 70, 80});
    StoreU32(e.payload.data(), 3); // claims 3 bytes; the dimensions decide
    TexOnDisk tex(LayoutOf({e}));
    RecordingReporter reporter;
    ExportRgbaToTga(tex.Stream(), reporter, false, tex.Offset(), tex / "out.tga");
    // All 2 * 1 * 4 = 8 texel bytes come out, although the field says 3.
    EXPECT_EQ(TgaPixelData(ReadBytes(tex / "out.tga")),
              (std::vector<std::uint8_t>{30, 20, 10, 40, 70, 60, 50, 80}));
}

TEST(ExportRgbaToTgaTest, XboxSwizzledDataExportsTheSamePicture) {
    const std::vector<std::uint8_t> linear = PatternBytes(8 * 8 * 4, 3);
    std::vector<std::uint8_t> swizzled(linear.size());
    SwizzleLevel(linear, swizzled, 8, 8, 4, false);
    // If swizzling left this pattern as it was, the two files would match even with no unswizzling
    // done, and the test would prove nothing.
    ASSERT_NE(swizzled, linear);
    TexOnDisk plain(LayoutOf({RgbaWithTexels(8, 8, linear)}));
    TexOnDisk xbox(LayoutOf({RgbaWithTexels(8, 8, swizzled)}));
    RecordingReporter plainReporter;
    RecordingReporter xboxReporter;
    ExportRgbaToTga(plain.Stream(), plainReporter, false, plain.Offset(), plain / "out.tga");
    ExportRgbaToTga(xbox.Stream(), xboxReporter, true, xbox.Offset(), xbox / "out.tga");
    EXPECT_EQ(ReadBytes(plain / "out.tga"), ReadBytes(xbox / "out.tga"));
    // The Xbox step adds a status of its own after the plain [2/4] one, so it sits at index 2 and
    // the total is six, where a PC export shows five.
    EXPECT_EQ(xboxReporter.Statuses().at(2),
              "RGBA->TGA: [2/4] Reading RGBA data from TEX file... Xbox unswizzle...");
    EXPECT_EQ(xboxReporter.Statuses().size(), 6u);
}

struct TagRow {
    std::string tag, tag2;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter, which it would
// otherwise dump as raw bytes.
void PrintTo(const TagRow& r, std::ostream* os) {
    *os << "tagged " << r.tag;
}

class ExportRgbaTagTest : public ::testing::TestWithParam<TagRow> {};

TEST_P(ExportRgbaTagTest, MismatchIsRaisedWithoutAFile) {
    TexEntrySpec e = RgbaEntry("x", 2, 2);
    e.tag = GetParam().tag;
    e.tag2 = GetParam().tag2;
    TexOnDisk tex(LayoutOf({e}));
    RecordingReporter reporter;
    try {
        ExportRgbaToTga(tex.Stream(), reporter, false, tex.Offset(), tex / "out.tga");
        FAIL() << "no error raised";
    } catch (const Error& err) {
        EXPECT_STREQ(err.what(), "Not an RGBA texture!");
    }
    // The tags are checked before the target is created, so a refused entry leaves no empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(tex / "out.tga"));
    // The error is raised and not reported as well: no "error:" event follows the first status,
    // and the caller has to show it.
    EXPECT_EQ(reporter.events,
              (std::vector<std::string>{"status: RGBA->TGA: [1/4] Reading RGBA header in TEX file..."}));
}

// The first two rows swap one pair of tags between the fields and both are refused, so ABGR in one
// field alone does not make an RGBA entry. Lower case in both fields is refused too. Test names
// are built from the first tag, so it must differ from row to row.
INSTANTIATE_TEST_SUITE_P(Tags, ExportRgbaTagTest,
                         ::testing::Values(TagRow{"ABGR", "1TXD"}, TagRow{"1TXD", "ABGR"},
                                           TagRow{"abgr", "abgr"}, TagRow{"NLAP", "NLAP"}),
                         [](const ::testing::TestParamInfo<TagRow>& p) { return "Tagged" + p.param.tag; });

class ExportRgbaShortLevelTest : public ::testing::TestWithParam<bool> {};

TEST_P(ExportRgbaShortLevelTest, LevelCutShortIsReportedInBothXboxModes) {
    TexEntrySpec e = RgbaEntry("short", 4, 4);
    // The payload becomes 4 + 64 - 1 = 67 bytes. The error below still says 64 bytes, the size
    // that 4 x 4 texels need.
    e.payload.resize(4 + 4 * 4 * 4 - 1); // one texel byte missing at the end of the file
    TexOnDisk tex(LayoutOf({e}));
    RecordingReporter reporter;
    const auto target = tex / "out.tga";
    WriteBytes(target, {1, 2, 3}); // an older file of that name stays as it was
    ExportRgbaToTga(tex.Stream(), reporter, GetParam(), tex.Offset(), target);
    const std::string error =
        "Error: The RGBA data of \"short\" (64 bytes) runs past the end of the TEX file.";
    // The message goes out twice, as a status and as an error. No unswizzle status comes before it
    // even in Xbox mode, so the length is checked ahead of that step.
    EXPECT_EQ(reporter.events,
              (std::vector<std::string>{"status: RGBA->TGA: [1/4] Reading RGBA header in TEX file...",
                                        "status: RGBA->TGA: [2/4] Reading RGBA data from TEX file...",
                                        "status: " + error, "error: " + error}));
    EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(XboxModes, ExportRgbaShortLevelTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Xbox" : "Pc"; });

TEST(ExportRgbaToTgaTest, MissingLevelSizeIsRaised) {
    TexEntrySpec e = RgbaEntry("nolevel", 2, 2);
    e.payload = {1, 2}; // the file ends inside the LevelSize field
    TexOnDisk tex(LayoutOf({e}));
    RecordingReporter reporter;
    // Unlike texels cut short, a size field that cannot be read is raised, and no target has been
    // created by then.
    EXPECT_THROW(ExportRgbaToTga(tex.Stream(), reporter, false, tex.Offset(), tex / "out.tga"), Error);
    EXPECT_FALSE(std::filesystem::exists(tex / "out.tga"));
}

TEST(ExportRgbaToTgaTest, TargetThatCannotBeCreatedIsReportedWithItsName) {
    TexOnDisk tex(LayoutOf({RgbaEntry("x", 2, 2)}));
    WriteBytes(tex / "file", {0});
    const auto target = tex / "file" / "out.tga"; // a regular file used as a folder
    RecordingReporter reporter;
    ExportRgbaToTga(tex.Stream(), reporter, false, tex.Offset(), target);
    ASSERT_EQ(reporter.Errors().size(), 1u) << Joined(reporter.events);
    EXPECT_NE(reporter.Errors()[0].find(DisplayName(target)), std::string::npos) << reporter.Errors()[0];
    // A search backwards from position 0 can match only at the very start, so this asks whether
    // the last status begins with "Error: ".
    EXPECT_NE(reporter.Statuses().back().rfind("Error: ", 0), std::string::npos);
    for (const auto& s : reporter.Statuses()) {
        EXPECT_EQ(s.find("Done!"), std::string::npos) << s;
    }
}

TEST(ExportRgbaToTgaTest, FailedWriteIsNeverASuccess) {
    // On Linux this device opens normally and fails writes with "no space left", which gets past
    // file creation and reaches the write error path. Systems without it skip the test.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full to make writes fail";
    }
    TexOnDisk tex(LayoutOf({RgbaEntry("x", 2, 2)}));
    RecordingReporter reporter;
    ExportRgbaToTga(tex.Stream(), reporter, false, tex.Offset(), "/dev/full");
    ASSERT_EQ(reporter.Errors().size(), 1u) << Joined(reporter.events);
    EXPECT_NE(reporter.Errors()[0].find("/dev/full"), std::string::npos) << reporter.Errors()[0];
    EXPECT_EQ(reporter.Statuses().back().rfind("Error: ", 0), 0u);
}

TEST(ExportRgbaToTgaTest, EmptyPictureGivesHeaderAndFooterOnly) {
    TexOnDisk tex(LayoutOf({RgbaEntry("empty", 0, 0)}));
    RecordingReporter reporter;
    ExportRgbaToTga(tex.Stream(), reporter, false, tex.Offset(), tex / "out.tga");
    // A 0 x 0 entry has no texel bytes, yet it is exported as a complete Targa file and not
    // refused.
    EXPECT_EQ(ReadBytes(tex / "out.tga").size(), kTgaHeader + kTgaFooter);
    EXPECT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
}

} // namespace
} // namespace quornel::test
