// DXT1 and DXT3 blocks through libsquish: the quality of smooth pictures, the alpha rules of each format,
// levels of every size, the same blocks whatever the number of threads, and which blocks get cluster fit.
#include "codecs/Dxt.h"
#include "codecs/PictureFixtures.h"
#include "common/Error.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quornel::test {
namespace {

// Each picture here is made in memory, compressed, decoded again and compared with its source, so
// the two halves of the codec are checked against each other and no reference files are needed.
// This helper is the shared path for that, and it also holds the size of the compressed data to
// DxtLevelBytes for each picture that passes through. Thread counts and separate colour planes are
// compared at the level of compressed blocks instead. The choice of blocks for cluster fit is
// tested on made-up misses, without a picture.
RgbaPicture RoundTrip(BlockFormat format, const RgbaPicture& p, unsigned threads = 0) {
    const auto blocks = CompressDxt(format, p.rgba, p.width, p.height, threads);
    EXPECT_EQ(blocks.size(), DxtLevelBytes(format, p.width, p.height));
    return RgbaPicture{p.width, p.height, DecompressDxt(format, blocks, p.width, p.height)};
}

// A DXT1 block covers 4 x 4 pixels in 8 bytes and a started block counts whole: 5 x 3 takes 2 x 1
// blocks, 16 bytes, and 2 x 9 takes 1 x 3 blocks, 24 bytes. DXT3 needs twice that.
struct SizeCase {
    std::uint32_t w;
    std::uint32_t h;
    std::uint64_t dxt1Bytes;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.w << " x " << c.h;
}

class DxtSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DxtSizes, EdgeBlocksAreFilledAndDecodeInside) {
    const auto [w, h, bytes] = GetParam();
    EXPECT_EQ(DxtLevelBytes(BlockFormat::Dxt1, w, h), bytes);
    EXPECT_EQ(DxtLevelBytes(BlockFormat::Dxt3, w, h), bytes * 2);
    // Flat colours survive any block layout exactly where the 5:6:5 colour holds them (0 and 255 do).
    RgbaPicture p{w, h, {}};
    // With a side of 0 the loop adds nothing, and the round trip must then give an empty picture
    // back.
    for (std::uint32_t i = 0; i < w * h; ++i) {
        p.rgba.insert(p.rgba.end(), {255, 0, 255, 255});
    }
    for (const BlockFormat format : {BlockFormat::Dxt1, BlockFormat::Dxt3}) {
        EXPECT_EQ(RoundTrip(format, p).rgba, p.rgba);
    }
}

INSTANTIATE_TEST_SUITE_P(Dxt, DxtSizes,
                         ::testing::Values(SizeCase{1, 1, 8}, SizeCase{4, 4, 8}, SizeCase{5, 3, 16},
                                           SizeCase{2, 9, 24}, SizeCase{0, 7, 0}, SizeCase{64, 4, 128}),
                         [](const ::testing::TestParamInfo<SizeCase>& p) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so there are no spaces as in PrintTo.
                             return std::to_string(p.param.w) + "x" + std::to_string(p.param.h);
                         });

TEST(Dxt, SmoothPicturesKeepTheirColours) {
    const RgbaPicture p = PatternPicture(64, 64);
    // 33 dB is a mean square error of about 32.6, or some 5.7 levels per sample. Psnr leaves alpha
    // out unless asked.
    EXPECT_GT(Psnr(RoundTrip(BlockFormat::Dxt1, p), p), 33.0);
    EXPECT_GT(Psnr(RoundTrip(BlockFormat::Dxt3, p), p), 33.0);
}

TEST(Dxt, Dxt1IsTransparentExactlyWhereAlphaIsBelowHalf) {
    // Seed 40 spreads alpha over both sides of the threshold: the first pixel has 40 and must come
    // back 0, the fourth has 3 * 31 + 40 = 133 and must come back 255.
    const RgbaPicture p = PatternPicture(16, 8, 40);
    const RgbaPicture back = RoundTrip(BlockFormat::Dxt1, p);
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
        ASSERT_EQ(back.rgba[i], p.rgba[i] < 128 ? 0 : 255) << "alpha " << int(p.rgba[i]);
    }
    // An opaque picture stays opaque: the transparent colour is never chosen for it.
    const RgbaPicture opaque = PatternPicture(16, 8);
    const RgbaPicture back2 = RoundTrip(BlockFormat::Dxt1, opaque);
    for (std::size_t i = 3; i < back2.rgba.size(); i += 4) {
        ASSERT_EQ(back2.rgba[i], 255);
    }
}

TEST(Dxt, Dxt3KeepsAlphaToFourBits) {
    const RgbaPicture p = PatternPicture(16, 8, 40);
    const RgbaPicture back = RoundTrip(BlockFormat::Dxt3, p);
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
        // Four bits hold 16 steps, widened to 0, 17, 34 up to 255. The nearest step is at most 8
        // away: 40 becomes 34, off by 6.
        ASSERT_EQ(back.rgba[i] % 17, 0);
        ASSERT_LE(std::abs(int(back.rgba[i]) - int(p.rgba[i])), 8);
    }
}

TEST(Dxt, ThreadsShareTheWorkWithoutChangingIt) {
    const RgbaPicture p = PatternPicture(256, 260, 7);
    // The single-threaded result is the reference. The picture has 64 x 65 = 4160 blocks, so there
    // is work to divide, and the blocks must match byte for byte.
    const auto one = CompressDxt(BlockFormat::Dxt3, p.rgba, p.width, p.height, 1);
    EXPECT_EQ(CompressDxt(BlockFormat::Dxt3, p.rgba, p.width, p.height, 5), one);
    EXPECT_EQ(CompressDxt(BlockFormat::Dxt3, p.rgba, p.width, p.height, 0), one);
}

TEST(Dxt, ColourAndAlphaPlanesGiveTheBlocksOfRgba) {
    // 13 x 9 leaves one pixel over in both directions, so the filling of edge blocks has to agree
    // between the two entry points as well.
    const RgbaPicture p = PatternPicture(13, 9, 40);
    std::vector<std::uint8_t> bgr;
    std::vector<std::uint8_t> alpha;
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        // The colour plane is in blue, green, red order, the reverse of the RGBA source.
        bgr.insert(bgr.end(), {p.rgba[i + 2], p.rgba[i + 1], p.rgba[i]});
        alpha.push_back(p.rgba[i + 3]);
    }
    for (const BlockFormat format : {BlockFormat::Dxt1, BlockFormat::Dxt3}) {
        EXPECT_EQ(CompressDxtPlanes(format, bgr, alpha, 13, 9), CompressDxt(format, p.rgba, 13, 9));
    }
    // One row more than the planes hold: 13 x 10 needs 390 colour bytes and there are 351.
    EXPECT_THROW(CompressDxtPlanes(BlockFormat::Dxt1, bgr, alpha, 13, 10), Error);
}

// A level's range fit misses, made by code, and how many blocks should get cluster fit.
struct ChoiceCase {
    const char* name;
    std::uint32_t blocks;
    // Called with the index of a block, gives that block's miss.
    std::function<std::uint32_t(std::uint32_t)> miss;
    std::size_t chosen;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

// The bound for a whole block: the limit per sample times 3 colours times 16 pixels. A block
// qualifies only above it, not at it.
constexpr std::uint32_t kBound = kRangeFitGoodEnough * 3 * 16;

class ClusterFitChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Checks the choice by its properties instead of a fixed list: the right number, in level order,
// all above the bound, and no better candidate left out. To do so it finds the lowest-ranked block
// taken and compares the rest with it.
TEST_P(ClusterFitChoice, TakesTheWorstMissesUpToTheShare) {
    const ChoiceCase& c = GetParam();
    std::vector<std::uint32_t> misses(c.blocks);
    for (std::uint32_t i = 0; i < c.blocks; ++i) {
        misses[i] = c.miss(i);
    }
    const std::vector<std::uint32_t> chosen = BlocksForClusterFit(misses);
    ASSERT_EQ(chosen.size(), c.chosen);
    EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end()));
    std::vector<bool> taken(c.blocks);
    // The taken block that ranks last: the least miss, and of those the last in the level.
    std::uint32_t last = 0;
    for (const std::uint32_t i : chosen) {
        // Must stop the test here, since the index is used on misses and taken right after.
        ASSERT_LT(i, c.blocks);
        EXPECT_GT(misses[i], kBound) << "block " << i;
        taken[i] = true;
        // The first block taken replaces the placeholder 0, which may not have been taken at all.
        // After that a lower miss, or an equal one further on, ranks lower.
        if (i == chosen.front() || misses[i] < misses[last] || (misses[i] == misses[last] && i > last)) {
            last = i;
        }
    }
    // No block left out misses worse than one taken, nor as badly and earlier in the level.
    for (std::uint32_t i = 0; i < c.blocks; ++i) {
        if (!taken[i] && misses[i] > kBound) {
            ASSERT_TRUE(misses[i] < misses[last] || (misses[i] == misses[last] && i > last))
                << "block " << i << " left out for block " << last;
        }
    }
}

// The share is one block in 64, so 64 * 600 blocks allow 600. In the large level the 613 different
// misses occur 62 or 63 times each, so the 600th place falls among blocks with equal misses and
// the order of ties counts. With all misses equal, blocks 0 to 599 must be the ones taken.
INSTANTIATE_TEST_SUITE_P(
    Dxt, ClusterFitChoice,
    ::testing::Values(ChoiceCase{"every miss at the bound", 5000, [](std::uint32_t) { return kBound; }, 0},
                      ChoiceCase{"a few bad blocks all taken", 5000,
                                 [](std::uint32_t i) { return i % 1000 == 7 ? kBound + 1 : i % 50; }, 5},
                      ChoiceCase{"a small level up to the floor", 1000,
                                 [](std::uint32_t i) { return kBound + i % 37; }, kClusterFitFloor},
                      ChoiceCase{"a large level up to its share", 64 * 600,
                                 [](std::uint32_t i) { return kBound + i * 7919 % 613; }, 600},
                      ChoiceCase{"ties to the first blocks", 64 * 600,
                                 [](std::uint32_t) { return kBound * 9; }, 600},
                      ChoiceCase{"an empty level", 0, [](std::uint32_t) { return 0u; }, 0}),
    NamedBy<&ChoiceCase::name>());

TEST(Dxt, RefusesBuffersOfTheWrongSize) {
    const RgbaPicture p = PatternPicture(8, 8);
    // 8 x 8 pixels are 4 blocks, 32 bytes in DXT1, so 31 is one byte short.
    std::vector<std::uint8_t> out(31);
    EXPECT_THROW(CompressDxt(BlockFormat::Dxt1, p.rgba, 8, 8, out), Error);
    // The picture fits its size here; it is the format that is refused, as DXT5 is not compressed.
    EXPECT_THROW(CompressDxt(BlockFormat::Dxt5, p.rgba, 8, 8), Error);
    EXPECT_THROW(DecompressDxt(BlockFormat::Dxt1, std::vector<std::uint8_t>(31), 8, 8), Error);
}

} // namespace
} // namespace quornel::test
