// Every level of an entry from a picture of its own: written as painted (swizzled in Xbox mode), a PALN
// level within its palette, and a refusal leaving the TEX file unchanged.
#include "codecs/Png.h"
#include "codecs/XboxSwizzle.h"
#include "import/ImportCommand.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

namespace quornel::test {
namespace {

// A PNG of w x h pixels whose bytes are PatternBytes(seed); colours: that many flat ones instead.
std::filesystem::path Picture(const TexOnDisk& tex, const std::string& name, std::uint32_t w, std::uint32_t h,
                              std::uint8_t seed, std::uint32_t colours = 0) {
    // With colours at 0 these pattern bytes stay as the pixels; otherwise the loop below
    // overwrites every one of them.
    RgbaPicture picture{w, h, PatternBytes(std::size_t{w} * h * 4, seed)};
    for (std::size_t i = 0; colours != 0 && i < std::size_t{w} * h; ++i) {
        // Pixel i gets colour number i % colours, told apart by red alone: three colours give reds
        // 0, 40, 80, 0, 40 and so on. The byte wraps past 255, but up to 32 colours stay distinct.
        const auto c = static_cast<std::uint8_t>(i % colours * 40);
        std::copy_n(std::array<std::uint8_t, 4>{c, 0, 0, 255}.begin(), 4, picture.rgba.begin() + 4 * i);
    }
    WriteBytes(tex / name, EncodePng(picture));
    return tex / name;
}

class ImportLevelsRgbaTest : public testing::TestWithParam<bool> {};

TEST_P(ImportLevelsRgbaTest, EveryLevelIsWrittenAsPainted) {
    const bool xbox = GetParam();
    TexOnDisk tex(LayoutOf({RgbaEntry("r", 8, 4, 3)}));
    // One picture per level, largest first, each with its own seed, so a level that was swapped,
    // or computed from level 1, would not match.
    const std::vector<std::filesystem::path> files = {
        Picture(tex, "1.png", 8, 4, 11), Picture(tex, "2.png", 4, 2, 22), Picture(tex, "3.png", 2, 1, 33)};
    RecordingReporter reporter;
    ASSERT_TRUE(ImportEntryLevels(tex.Stream(), reporter, xbox, TexKind::Rgba, tex.Offset(), files));
    EXPECT_TRUE(reporter.Errors().empty());
    // Starts at level 1's four-byte size field; the texels follow it.
    std::size_t pos = PayloadPos(tex.Offset(), "r");
    const std::uint32_t sizes[3][2] = {{8, 4}, {4, 2}, {2, 1}};
    const std::uint8_t seeds[3] = {11, 22, 33};
    for (std::size_t n = 0; n < 3; ++n) {
        const auto [w, h] = sizes[n];
        std::vector<std::uint8_t> want = PatternBytes(std::size_t{w} * h * 4, seeds[n]);
        // The pictures are always linear, so in Xbox mode the expected texels are reordered here,
        // four bytes a pixel.
        if (xbox) {
            want = Swizzled(want, w, h, 4);
        }
        EXPECT_EQ(Slice(tex.Bytes(), pos + 4, want.size()), want) << "level " << n + 1;
        // On to the next level's size field: 4 + 128 bytes past level 1, then 4 + 32 past level 2.
        pos += 4 + want.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ImportLevelsRgbaTest, testing::Values(false, true),
                         [](const auto& row) { return row.param ? "Xbox" : "Linear"; });

TEST(ImportLevelsTest, APalnLevelGoesWithinItsPaletteAndMoreColoursAreRefused) {
    TexOnDisk tex(LayoutOf({PalnEntry("p", 4, 4, 4)}));
    RecordingReporter reporter;
    const std::vector<std::filesystem::path> five = {Picture(tex, "five.png", 4, 4, 1, 5)};
    // True even though the picture is refused: the refusal shows only in the reporter's errors.
    ASSERT_TRUE(ImportEntryLevels(tex.Stream(), reporter, false, TexKind::Paln, tex.Offset(), five));
    ASSERT_EQ(reporter.Errors().size(), 1u);
    EXPECT_NE(reporter.Errors()[0].find("The picture has 5 colors, but \"p\" takes at most 4."),
              std::string::npos);
    EXPECT_TRUE(tex.Unchanged());
    const std::vector<std::filesystem::path> three = {Picture(tex, "three.png", 4, 4, 1, 3)};
    ASSERT_TRUE(ImportEntryLevels(tex.Stream(), reporter, false, TexKind::Paln, tex.Offset(), three));
    // The reporter still holds the refusal from above, so a count of 1 means that this import
    // added no error.
    EXPECT_EQ(reporter.Errors().size(), 1u);
    const std::size_t pos = PayloadPos(tex.Offset(), "p");
    // Sixteen one-byte indices, i % 3 in row order: reds 0, 40 and 80 became palette entries 0, 1
    // and 2.
    EXPECT_EQ(Slice(tex.Bytes(), pos + 4, 16),
              (std::vector<std::uint8_t>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0}));
}

TEST(ImportLevelsTest, AWronglySizedLevelIsRefusedByItsNumberAndNothingIsWritten) {
    TexOnDisk tex(LayoutOf({RgbaEntry("r", 8, 4, 3)}));
    // Only the second picture is wrong, 4x4 where halving 8x4 gives 4x2.
    const std::vector<std::filesystem::path> files = {
        Picture(tex, "1.png", 8, 4, 11), Picture(tex, "2.png", 4, 4, 22), Picture(tex, "3.png", 2, 1, 33)};
    RecordingReporter reporter;
    ASSERT_TRUE(ImportEntryLevels(tex.Stream(), reporter, false, TexKind::Rgba, tex.Offset(), files));
    ASSERT_EQ(reporter.Errors().size(), 1u);
    EXPECT_NE(reporter.Errors()[0].find("Wrong size of level 2 (4x2): \"2.png\" is 4x4."), std::string::npos)
        << reporter.Errors()[0];
    // Level 1's picture fits, so this also fails if levels are written before all sizes have been
    // checked.
    EXPECT_TRUE(tex.Unchanged());
}

} // namespace
} // namespace quornel::test
