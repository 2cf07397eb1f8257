// PALN entry to Targa: palette lookup, the Xbox option on the indices only, and damaged entries.
#include "codecs/XboxSwizzle.h"
#include "export/Exporters.h"
#include "support/CaseName.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

namespace quornel::test {
namespace {

// Builds an entry from one index byte per pixel and four palette bytes per colour. The number of
// colours follows from the palette length, and nothing checks here that the indices fit it, which
// the damage cases rely on.
TexEntrySpec Paln(std::uint16_t w, std::uint16_t h, const std::vector<std::uint8_t>& indices,
                  const std::vector<std::uint8_t>& palette, std::string name = "pal") {
    TexEntrySpec e;
    e.tag = kTagPaln;
    e.name = std::move(name);
    e.width = w;
    e.height = h;
    e.payload = PalnPayload(indices, palette);
    return e;
}

TEST(ExportPalnToTgaTest, TwoByTwoExampleWithStatusesInOrder) {
    // Indices 0 1 / 1 0; colours (255, 0, 0, 255) and (0, 0, 255, 128).
    TexOnDisk tex(LayoutOf({Paln(2, 2, {0, 1, 1, 0}, {255, 0, 0, 255, 0, 0, 255, 128})}));
    RecordingReporter reporter;
    ExportPalnToTga(tex.Stream(), reporter, false, tex.Offset(), tex / "out.tga");
    EXPECT_EQ(reporter.events,
              (std::vector<std::string>{
                  "status: PALN->TGA: [1/4] Reading PALN header & data in TEX file...",
                  "status: PALN->TGA: [2/4] Computing PALN data to TGA format...",
                  "status: PALN->TGA: [3/4] Reading PALN palette from TEX file (2 colors)...",
                  "status: PALN->TGA: [4/4] Saving TGA 32bpp (with 2 different colors)...",
                  "status: PALN->TGA: Done! (Export successfull) [Output is TGA 32Bpp with 2 colors]"}));
    // Targa stores the bottom row first and each pixel as blue, green, red, alpha. The bottom row
    // is 1 0, so colour 1, (0, 0, 255, 128), comes first as 255, 0, 0, 128, followed by colour 0
    // as 0, 0, 255, 255.
    EXPECT_EQ(TgaPixelData(ReadBytes(tex / "out.tga")),
              (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 128}));
    EXPECT_TRUE(tex.Unchanged());
}

TEST(ExportPalnToTgaTest, StoredPaletteCountIsNamedAndReadInFull) {
    // A 4 x 4 entry using 3 of 256 colours.
    std::vector<std::uint8_t> indices(16);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        indices[i] = static_cast<std::uint8_t>(i % 3);
    }
    // 256 * 4 bytes give a stored count of 256, while the indices i % 3 reach just 0, 1 and 2.
    TexOnDisk tex(LayoutOf({Paln(4, 4, indices, PatternBytes(256 * 4, 5))}));
    RecordingReporter reporter;
    ExportPalnToTga(tex.Stream(), reporter, false, tex.Offset(), tex / "out.tga");
    // The message names the stored count of 256, not the number of colours in use.
    EXPECT_EQ(reporter.Statuses().back(),
              "PALN->TGA: Done! (Export successfull) [Output is TGA 32Bpp with 256 colors]");
    TSaveImage image;
    image.LoadFromTga(tex / "out.tga");
    // The reloaded picture has the three colours that occur in its pixels; the other 253 do not
    // survive in a 32-bit Targa.
    EXPECT_EQ(image.PaletteSize(), 3);
}

TEST(ExportPalnToTgaTest, XboxUnswizzlesIndicesButNotThePalette) {
    std::vector<std::uint8_t> linear(8 * 4);
    for (std::size_t i = 0; i < linear.size(); ++i) {
        linear[i] = static_cast<std::uint8_t>(i % 5);
    }
    std::vector<std::uint8_t> swizzled(linear.size());
    // The 1 is the bytes per pixel: what gets reordered is the index bytes, before any colour
    // lookup.
    SwizzleLevel(linear, swizzled, 8, 4, 1, false);
    const auto palette = PatternBytes(5 * 4, 40);
    TexOnDisk plain(LayoutOf({Paln(8, 4, linear, palette)}));
    // Both entries carry the same palette in the same order. If the Xbox option reordered the
    // palette as well, the pixels would get other colours and the two files would differ.
    TexOnDisk xbox(LayoutOf({Paln(8, 4, swizzled, palette)}));
    RecordingReporter plainReporter;
    RecordingReporter xboxReporter;
    ExportPalnToTga(plain.Stream(), plainReporter, false, plain.Offset(), plain / "out.tga");
    ExportPalnToTga(xbox.Stream(), xboxReporter, true, xbox.Offset(), xbox / "out.tga");
    EXPECT_EQ(ReadBytes(plain / "out.tga"), ReadBytes(xbox / "out.tga"));
    // In Xbox mode this is the second status; without the option the second one is already step
    // [2/4].
    EXPECT_EQ(xboxReporter.Statuses().at(1),
              "PALN->TGA: [1/4] Reading PALN header & data in TEX file... Xbox unswizzle...");
}

TEST(ExportPalnToTgaTest, SecondTagMismatchIsRaised) {
    TexEntrySpec e = Paln(2, 2, {0, 0, 0, 0}, {1, 2, 3, 4});
    // The first tag stays correct, so the refusal must come from comparing the second.
    e.tag2 = "ABGR";
    TexOnDisk tex(LayoutOf({e}));
    RecordingReporter reporter;
    try {
        ExportPalnToTga(tex.Stream(), reporter, false, tex.Offset(), tex / "out.tga");
        FAIL() << "no error raised";
    } catch (const Error& err) {
        // Both sides are C strings, so EXPECT_STREQ is needed to compare the text instead of the
        // pointers.
        EXPECT_STREQ(err.what(), "Not an PALN texture!");
    }
    EXPECT_FALSE(std::filesystem::exists(tex / "out.tga"));
    EXPECT_EQ(reporter.Statuses().size(), 1u);
}

// One damaged entry and its message without the "Error: " prefix, which the test adds. The reason
// doubles as the test name, so it must be unique.
struct DamageRow {
    const char* reason;
    TexEntrySpec entry;
    std::string error;
};

void PrintTo(const DamageRow& r, std::ostream* os) {
    *os << r.reason;
}

// Each damaged entry runs with the Xbox option off and on, and the same error is expected both
// times.
class ExportPalnDamageTest : public ::testing::TestWithParam<std::tuple<DamageRow, bool>> {};

TEST_P(ExportPalnDamageTest, RefusedWithAClearErrorAndNoFile) {
    const auto& [row, xbox] = GetParam();
    TexOnDisk tex(LayoutOf({row.entry}));
    RecordingReporter reporter;
    ExportPalnToTga(tex.Stream(), reporter, xbox, tex.Offset(), tex / "out.tga");
    // Unlike a wrong tag, damage is reported and the call returns normally. The same text is also
    // the last status, so no success message may follow it.
    ASSERT_EQ(reporter.Errors(), (std::vector<std::string>{"Error: " + row.error})) << row.reason;
    EXPECT_EQ(reporter.Statuses().back(), "Error: " + row.error);
    EXPECT_FALSE(std::filesystem::exists(tex / "out.tga")) << row.reason;
    EXPECT_TRUE(tex.Unchanged());
}

DamageRow LevelSizeTooLarge() {
    TexEntrySpec e = Paln(2, 2, {0, 0, 0, 0}, {1, 2, 3, 4});
    // Overwrites the size field at the start of the payload, 4 becoming 5. Five bytes are still
    // there to read, so it is the comparison with 2 * 2 that must refuse the entry, not the end of
    // the file.
    StoreU32(e.payload.data(), 5);
    return {"LevelSize is not Width x Height", e,
            "The PALN index data of \"pal\" holds 5 bytes, but 2x2 pixels need 4."};
}

DamageRow IndicesCut() {
    TexEntrySpec e = Paln(4, 4, std::vector<std::uint8_t>(16, 0), {1, 2, 3, 4});
    // Keeps the 4-byte size field, which still says 16, and 10 of the 16 index bytes.
    e.payload.resize(4 + 10);
    return {"index data cut by the end of the file", e,
            "The PALN data of \"pal\" runs past the end of the TEX file."};
}

DamageRow PaletteCut() {
    TexEntrySpec e = Paln(2, 2, {0, 1, 0, 1}, PatternBytes(8));
    // The indices are complete and 7 of the 8 palette bytes remain, so the palette needs its own
    // check against the end of the file.
    e.payload.pop_back();
    return {"palette cut by the end of the file", e,
            "The PALN data of \"pal\" runs past the end of the TEX file."};
}

DamageRow IndexOutsidePalette() {
    // Index 2 is the third byte, x = 0 and y = 1, and two colours allow just 0 and 1. A 2x2
    // picture has the same order swizzled and linear, so the position holds for both Xbox
    // settings.
    return {"an index not below PaletteCount", Paln(2, 2, {0, 1, 2, 1}, PatternBytes(8)),
            "The PALN entry \"pal\" uses palette index 2 at pixel (0, 1), but its palette holds 2 colors."};
}

DamageRow EmptyPaletteWithPixels() {
    // An index must be below the count, and with a count of 0 even index 0 is not.
    return {"a palette of no colours", Paln(1, 1, {0}, {}),
            "The PALN entry \"pal\" uses palette index 0 at pixel (0, 0), but its palette holds 0 colors."};
}

INSTANTIATE_TEST_SUITE_P(Damage, ExportPalnDamageTest,
                         ::testing::Combine(::testing::Values(LevelSizeTooLarge(), IndicesCut(), PaletteCut(),
                                                              IndexOutsidePalette(),
                                                              EmptyPaletteWithPixels()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<DamageRow, bool>>& p) {
                             // The suffix keeps the two runs of one damaged entry apart, since
                             // test names must be unique.
                             return CaseName(std::get<0>(p.param).reason) +
                                    (std::get<1>(p.param) ? "_Xbox" : "");
                         });

TEST(ExportPalnToTgaTest, TargetThatCannotBeCreatedIsReportedWithItsName) {
    TexOnDisk tex(LayoutOf({Paln(2, 2, {0, 1, 1, 0}, PatternBytes(8))}));
    WriteBytes(tex / "file", {0});
    const auto target = tex / "file" / "out.tga"; // a regular file used as a folder
    RecordingReporter reporter;
    // The DDS export throws for such a target; this one reports the error and returns, so there is
    // no try block.
    ExportPalnToTga(tex.Stream(), reporter, false, tex.Offset(), target);
    ASSERT_EQ(reporter.Errors().size(), 1u) << Joined(reporter.events);
    EXPECT_NE(reporter.Errors()[0].find(DisplayName(target)), std::string::npos) << reporter.Errors()[0];
    EXPECT_EQ(reporter.Statuses().back(), reporter.Errors()[0]);
}

TEST(ExportPalnToTgaTest, FailedWriteIsNeverASuccess) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full to make writes fail";
    }
    TexOnDisk tex(LayoutOf({Paln(2, 2, {0, 1, 1, 0}, PatternBytes(8))}));
    RecordingReporter reporter;
    // /dev/full accepts the open and refuses the data, so the failure comes after the entry was
    // read and converted without error.
    ExportPalnToTga(tex.Stream(), reporter, false, tex.Offset(), "/dev/full");
    ASSERT_EQ(reporter.Errors().size(), 1u) << Joined(reporter.events);
    for (const auto& s : reporter.Statuses()) {
        EXPECT_EQ(s.find("Done!"), std::string::npos) << s;
    }
}

TEST(ExportPalnToTgaTest, IndexOutsidePaletteFoundAfterUnswizzling) {
    // In Xbox mode the position named is the picture's, after unswizzling.
    std::vector<std::uint8_t> linear(4 * 4, 0);
    linear[1 * 4 + 2] = 9; // pixel (2, 1)
    std::vector<std::uint8_t> swizzled(linear.size());
    SwizzleLevel(linear, swizzled, 4, 4, 1, false);
    // Eight palette bytes are two colours, so 9 is the one index outside the palette; the zeros
    // around it are valid.
    TexOnDisk tex(LayoutOf({Paln(4, 4, swizzled, PatternBytes(8))}));
    RecordingReporter reporter;
    ExportPalnToTga(tex.Stream(), reporter, true, tex.Offset(), tex / "out.tga");
    ASSERT_EQ(reporter.Errors().size(), 1u);
    EXPECT_NE(reporter.Errors()[0].find("index 9 at pixel (2, 1)"), std::string::npos)
        << reporter.Errors()[0];
}

} // namespace
} // namespace quornel::test
