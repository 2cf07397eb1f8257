// The preview's decoder: each kind and level to RGBA rows from the top (Xbox order undone for RGBA and PALN),
// DXT levels shared among threads giving the same pixels as one thread, and the refusals the window shows.
#include "export/PreviewDecode.h"
#include "codecs/Dxt.h"
#include "codecs/XboxSwizzle.h"
#include "common/Error.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <tuple>

namespace quornel::test {
namespace {

// Checks that preview decoding gives exact RGBA pixels and refuses unusable entries with exact
// texts. The rows of a table each build an entry together with the pixels expected from it; the
// test writes the entry to disk and decodes it through the open stream. Further tests compare a
// DXT level decoded in bands with a single pass, read entry summaries, and check the reduced
// sample of a large DXT level. Levels are counted from 1, and a level's data lies behind a 4-byte
// size field, which the slice positions skip.
struct DecodeRow {
    const char* name;
    bool xbox;
    std::size_t level;
    std::uint32_t width;
    std::uint32_t height;
    // The entry, and the RGBA rows the level must show.
    std::function<std::pair<TexEntrySpec, std::vector<std::uint8_t>>()> make;
};

void PrintTo(const DecodeRow& r, std::ostream* os) {
    *os << r.name;
}

const DecodeRow kRows[] = {
    {"RgbaLevel1", false, 1, 5, 3,
     [] {
         // Position 4 skips the level's size field; the 5 x 3 pixels behind it take 4 bytes each,
         // 60 in all.
         TexEntrySpec e = RgbaEntry("e", 5, 3, 3);
         return std::pair{e, Slice(e.payload, 4, 5 * 3 * 4)};
     }},
    {"RgbaLevel3", false, 3, 1, 1,
     [] {
         // Sizes halve rounding down but never below 1, so 5x3 is followed by 2x1 and then 1x1, a
         // single pixel.
         TexEntrySpec e = RgbaEntry("e", 5, 3, 3);
         // 5x3 (60 bytes), 2x1 (8), 1x1 (4), each behind its size field.
         return std::pair{e, Slice(e.payload, 4 + 60 + 4 + 8 + 4, 4)};
     }},
    {"RgbaXboxUnswizzled", true, 1, 8, 4,
     [] {
         // The plain pixels are copied out before the payload is replaced by their swizzled form.
         // The decoder has to undo the swizzle to arrive at that copy again.
         TexEntrySpec e = RgbaEntry("e", 8, 4);
         const auto linear = Slice(e.payload, 4, 8 * 4 * 4);
         e.payload = LevelRecord(8 * 4 * 4, Swizzled(linear, 8, 4, 4));
         return std::pair{e, linear};
     }},
    {"Dxt1Level2", false, 2, 4, 2,
     [] {
         // The 8x4 level takes two blocks of 8 bytes, so level 2 starts at 4 + 16 + 4 = 24. Its
         // 4x2 pixels still take a whole block, of which the lower two rows are cut off.
         TexEntrySpec e = DxtEntry("e", 1, 8, 4, {16, 8});
         return std::pair{e, DecompressDxt(BlockFormat::Dxt1, Slice(e.payload, 4 + 16 + 4, 8), 4, 2)};
     }},
    {"Dxt3XboxIsNeverSwizzled", true, 1, 4, 4,
     [] {
         // The xbox flag is set, yet the expected pixels come from the blocks as stored:
         // unswizzling a DXT level would scramble it.
         TexEntrySpec e = DxtEntry("e", 3, 4, 4, {16});
         return std::pair{e, DecompressDxt(BlockFormat::Dxt3, Slice(e.payload, 4, 16), 4, 4)};
     }},
    {"PalnXboxIndicesOnly", true, 1, 4, 2, XboxPalnEntry},
};

class PreviewDecodeKinds : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(PreviewDecodeKinds, TheLevelShowsItsPixels) {
    const DecodeRow& row = GetParam();
    const auto [entry, rgba] = row.make();
    // A different entry comes first, so a decoder that ignored the offset and read from the start
    // of the file would show the wrong picture.
    TexOnDisk tex(LayoutOf({RgbaEntry("before", 2, 2), entry}));
    const RgbaPicture picture = DecodeEntryLevel(tex.Stream(), tex.Offset(1), row.level, row.xbox);
    EXPECT_EQ(picture.width, row.width);
    EXPECT_EQ(picture.height, row.height);
    EXPECT_EQ(picture.rgba, rgba);
    EXPECT_TRUE(tex.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(Preview, PreviewDecodeKinds, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

// Sizes whose last band is short and whose edge blocks are cut: the bands must meet exactly.
class PreviewDecodeThreads : public ::testing::TestWithParam<std::tuple<int, std::uint32_t, std::uint32_t>> {
};

TEST_P(PreviewDecodeThreads, BandsGiveTheSinglePassPixels) {
    const auto [kind, width, height] = GetParam();
    const BlockFormat format = kind == 1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
    // Partial blocks count as whole ones: 1030x387 needs 258 x 97 blocks of 16 bytes, 400416
    // bytes.
    std::vector<std::uint8_t> blocks(DxtLevelBytes(format, width, height));
    // The fixed seed gives the same blocks in each run, so a failure can be repeated.
    std::mt19937 random(17);
    for (auto& b : blocks) {
        b = static_cast<std::uint8_t>(random());
    }
    const TexKind texKind = kind == 1 ? TexKind::Dxt1 : TexKind::Dxt3;
    // Filled with a marker value so that rows which no band wrote do not pass as black or
    // transparent pixels.
    std::vector<std::uint8_t> out(std::size_t{width} * height * 4, 0xEE);
    DecodeDxtLevel(texKind, blocks, width, height, out, 5);
    EXPECT_EQ(out, DecompressDxt(format, blocks, width, height));
}

// None of the heights is a multiple of 4: 130 leaves 2 rows in the last block row, 387 leaves 3
// and 33 leaves 1. Widths 1030 and 4099 cut the last block column as well.
INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewDecodeThreads,
    ::testing::Values(std::tuple{1, 1024u, 130u}, std::tuple{3, 1030u, 387u}, std::tuple{1, 4099u, 33u}),
    [](const ::testing::TestParamInfo<std::tuple<int, std::uint32_t, std::uint32_t>>& p) {
        return "Dxt" + std::to_string(std::get<0>(p.param)) + "_" + std::to_string(std::get<1>(p.param)) +
               "x" + std::to_string(std::get<2>(p.param));
    });

TEST(PreviewDecode, SummaryNamesKindSizeAndLevels) {
    TexEntrySpec unknown;
    // The tag holds a control character, which the message must show as a question mark.
    unknown.tag = "XX\x01X";
    unknown.name = "mystery";
    unknown.width = 2;
    unknown.height = 2;
    TexOnDisk tex(LayoutOf({DxtEntry("wall", 1, 8, 4, {16, 8}), PalnEntry("sky", 4, 4, 4), unknown}));
    const EntrySummary dxt = SummarizeEntry(tex.Stream(), tex.Offset(0));
    EXPECT_EQ(dxt.kind, TexKind::Dxt1);
    EXPECT_EQ(dxt.name, "wall");
    EXPECT_EQ(dxt.width, 8u);
    ASSERT_EQ(dxt.levels.size(), 2u);
    EXPECT_EQ(dxt.levels[1].width, 4u);
    EXPECT_EQ(dxt.levels[1].height, 2u);
    EXPECT_EQ(SummarizeEntry(tex.Stream(), tex.Offset(1)).levels.size(), 1u);

    // Summarising an unknown kind does not raise; it gives a summary without levels. Decoding the
    // same entry does raise, with the very text that UnknownKindText makes from the summary.
    const EntrySummary odd = SummarizeEntry(tex.Stream(), tex.Offset(2));
    EXPECT_EQ(odd.kind, TexKind::Unknown);
    EXPECT_TRUE(odd.levels.empty());
    const std::string why = "\"mystery\" is of the unknown kind \"XX?X\": only RGBA, DXT1, DXT3 and PALN "
                            "textures can be shown.";
    EXPECT_EQ(UnknownKindText(odd), why);
    try {
        DecodeEntryLevel(tex.Stream(), tex.Offset(2), 1, false);
        FAIL() << "an unknown kind has nothing to show";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), why);
    }
}

TEST(PreviewDecode, RefusesWhatCannotBeShown) {
    TexOnDisk tex(LayoutOf({DxtEntry("small", 1, 8, 8, {16}), RgbaEntry("rgba", 2, 2, 2)}));
    // An 8x8 DXT1 level takes four blocks of 8 bytes, 32, but the first entry stores 16. The other
    // two cases ask for the levels just outside the valid range of 1 to 2.
    const struct {
        std::size_t entry;
        std::size_t level;
        const char* text;
    } cases[] = {
        {0, 1, "Level 1 of \"small\" holds 16 bytes, but a 8x8 DXT1 level takes 32."},
        {1, 3, "\"rgba\" has 2 levels; level 3 was asked for."},
        {1, 0, "\"rgba\" has 2 levels; level 0 was asked for."},
    };
    for (const auto& c : cases) {
        try {
            DecodeEntryLevel(tex.Stream(), tex.Offset(c.entry), c.level, false);
            // Records the failure and goes on, so the remaining cases still run; FAIL would leave
            // the test here.
            ADD_FAILURE() << c.text;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(PreviewDecode, ASampledDxtLevelKeepsItsAspectAndAveragesEachBlock) {
    // 1024x256, each block row alike and the rows told apart by colour: one block per pixel of 32x8.
    std::vector<std::uint8_t> blocks;
    for (std::uint16_t row = 0; row < 64; ++row) {
        // Puts the row number into the green bits of a 5-6-5 colour. Six bits hold 0 to 63, just
        // enough for the 64 block rows.
        const std::uint16_t colour = static_cast<std::uint16_t>(row << 5);
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t block[8] = {static_cast<std::uint8_t>(colour),
                                           static_cast<std::uint8_t>(colour >> 8),
                                           0x1F,
                                           0x00,
                                           0x1B,
                                           0xE4,
                                           0x4E,
                                           0xB1};
            blocks.insert(blocks.end(), block, block + 8);
        }
    }
    TexEntrySpec e = DxtEntry("wide", 1, 1024, 256, {static_cast<std::uint32_t>(blocks.size())});
    // Replaces the payload made by DxtEntry with the blocks built above, behind a size field of
    // the same length.
    e.payload = LevelRecord(static_cast<std::uint32_t>(blocks.size()), blocks);
    TexOnDisk tex(LayoutOf({e, RgbaEntry("rgba", 2, 2, 2)}));
    const RgbaPicture sample = SampleDxtEntryLevel(tex.Stream(), tex.Offset(0), 1, 32);
    ASSERT_EQ(sample.width, 32u);
    ASSERT_EQ(sample.height, 8u);
    for (std::uint32_t y = 0; y < 8; ++y) {
        // Pixel row y stands for block row (2y + 1) x 64 / 16.
        const std::size_t blockRow = (2 * y + 1) * 64 / 16;
        // The first block can stand for its whole row, because the 256 blocks of a row are alike.
        const auto texels = DecompressDxt(BlockFormat::Dxt1, Slice(blocks, blockRow * 256 * 8, 8), 4, 4);
        for (std::size_t c = 0; c < 4; ++c) {
            unsigned sum = 0;
            for (std::size_t t = 0; t < 16; ++t) {
                sum += texels[t * 4 + c];
            }
            // Looks at the last column, 31, where a wrong step across the row would show. Adding 8
            // before dividing by 16 rounds to the nearest value: a sum of 40, an average of 2.5,
            // gives 3.
            EXPECT_EQ(sample.rgba[(std::size_t{y} * 32 + 31) * 4 + c], (sum + 8) / 16) << y << " " << c;
        }
    }
    // The first element spells out its tuple type so that the list's type can be deduced; the
    // second is then converted to it.
    for (const auto& [entry, level, text] : {
             std::tuple<std::size_t, std::size_t, const char*>{1, 1, "\"rgba\" is no DXT1 or DXT3 texture."},
             {0, 2, "\"wide\" has 1 levels; level 2 was asked for."},
         }) {
        try {
            SampleDxtEntryLevel(tex.Stream(), tex.Offset(entry), level, 32);
            ADD_FAILURE() << text;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), text);
        }
    }
}

} // namespace
} // namespace quornel::test
