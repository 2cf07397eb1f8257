// The Xbox swizzle against a plain, texel-by-texel walk written here, for positions, power-of-two formulas,
// round trips over many sizes and the refusal of short or overlapping buffers.
#include "codecs/XboxSwizzle.h"

#include "common/Error.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quornel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Order = std::vector<std::pair<std::uint32_t, std::uint32_t>>; // visited (x, y), in visiting order

// The walk exactly as described: region, then square, recursively.
void ReferenceSquare(Order& order, std::uint32_t x, std::uint32_t y, std::uint32_t s) {
    // The base cases end the recursion. Side 2 is spelled out in the same order the halving below
    // would give: top left, top right, bottom left, bottom right.
    if (s == 1) {
        order.emplace_back(x, y);
    } else if (s == 2) {
        order.emplace_back(x, y);
        order.emplace_back(x + 1, y);
        order.emplace_back(x, y + 1);
        order.emplace_back(x + 1, y + 1);
    } else {
        const std::uint32_t t = s / 2;
        ReferenceSquare(order, x, y, t);
        ReferenceSquare(order, x + t, y, t);
        ReferenceSquare(order, x, y + t, t);
        ReferenceSquare(order, x + t, y + t, t);
    }
}

// Takes the largest power-of-two square that fits at the top left, then the strip to its right,
// then everything below. For 5 x 3 that is a square of 2 at (0, 0), another at (2, 0), the column
// at x = 4 for two rows, and last the five texels of the bottom row.
void ReferenceRegion(Order& order, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
    std::uint32_t f = 65536;
    // With a width or height of 0 even f = 1 is too large, so f drops to 0 and the region is left
    // without a visit. Otherwise f ends at 1 or more, which makes each recursive region smaller
    // and the recursion finite.
    while (f > 0 && (f > w || f > h)) {
        f /= 2;
    }
    if (f == 0) {
        return;
    }
    ReferenceSquare(order, x0, y0, f);
    // The right strip is only f high. The rows under it belong to the lower region, which keeps
    // the full width, so the parts neither overlap nor leave a gap.
    if (f < w) {
        ReferenceRegion(order, x0 + f, y0, w - f, f);
    }
    if (f < h) {
        ReferenceRegion(order, x0, y0 + f, w, h - f);
    }
}

Order ReferenceOrder(std::uint32_t w, std::uint32_t h) {
    Order order;
    // Widening w first makes the product a size_t, so it does not wrap at 32 bits.
    order.reserve(std::size_t{w} * h);
    ReferenceRegion(order, 0, 0, w, h);
    return order;
}

// One texel copy per visited texel, as the walk describes it.
Bytes ReferenceReorder(const Bytes& in, std::uint32_t w, std::uint32_t h, std::uint32_t bpp, bool unswizzle) {
    Bytes out(in.size());
    const Order order = ReferenceOrder(w, h);
    // The visit number k is the swizzled position, and the visited (x, y) gives the linear one.
    // The two directions use the same pair of offsets and differ only in which one is read and
    // which is written.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t linear = (std::size_t{order[k].second} * w + order[k].first) * bpp;
        const std::size_t swizzled = k * bpp;
        if (unswizzle) {
            std::memcpy(out.data() + linear, in.data() + swizzled, bpp);
        } else {
            std::memcpy(out.data() + swizzled, in.data() + linear, bpp);
        }
    }
    return out;
}

// The standard fixes the output of mt19937 for a given seed, so a failing case sees the same bytes
// on every run.
Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) {
        v = static_cast<std::uint8_t>(rng());
    }
    return b;
}

using SwizzleFn = std::size_t (*)(std::span<const std::uint8_t>, std::span<std::uint8_t>, std::uint32_t,
                                  std::uint32_t, std::uint32_t, bool);

// One implementation under test, with the name that failure messages show for it.
struct Path {
    const char* name;
    SwizzleFn fn;
};

// The tests that loop over this table hold both implementations to the same expectations. Another
// one with the same signature would be covered by adding it here.
const Path kPaths[] = {{"fast", &SwizzleLevel}, {"portable", &SwizzleLevelPortable}};

// Runs one implementation into a fresh buffer of the input's size and checks the returned byte
// count. The count is checked with EXPECT because gtest's ASSERT macros need a function that
// returns void.
Bytes Reorder(SwizzleFn fn, const Bytes& in, std::uint32_t w, std::uint32_t h, std::uint32_t bpp,
              bool unswizzle) {
    // The fill differs from the zeros a new vector would hold, so texels left unwritten are seen
    // as 0xEE in the comparison rather than passing for zero data.
    Bytes out(in.size(), 0xEE);
    EXPECT_EQ(fn(in, out, w, h, bpp, unswizzle), std::size_t{w} * h * bpp);
    return out;
}

// Swizzled position of every texel, rows from the top, as found by swizzling 4-byte texels that hold their
// own linear number.
std::vector<std::uint32_t> Positions(SwizzleFn fn, std::uint32_t w, std::uint32_t h) {
    // Four bytes per texel leave room for a full 32-bit number, so texels stay distinct at every
    // size used here. One byte could tell only 256 of them apart.
    Bytes in(std::size_t{w} * h * 4);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        std::memcpy(in.data() + std::size_t{i} * 4, &i, 4);
    }
    const Bytes out = Reorder(fn, in, w, h, 4, false);
    std::vector<std::uint32_t> pos(std::size_t{w} * h);
    for (std::uint32_t k = 0; k < w * h; ++k) {
        std::uint32_t linear = 0;
        // The texel found at swizzled place k names its own linear place, so storing k under that
        // number inverts the permutation.
        std::memcpy(&linear, out.data() + std::size_t{k} * 4, 4);
        // at() throws if the number read is outside the level, as 0xEEEEEEEE from an unwritten
        // texel would be, instead of writing past the vector.
        pos.at(linear) = k;
    }
    return pos;
}

// Inverts the visiting order into the same layout that Positions returns, linear index to swizzled
// index, so the two vectors can be compared directly.
std::vector<std::uint32_t> ReferencePositions(std::uint32_t w, std::uint32_t h) {
    const Order order = ReferenceOrder(w, h);
    std::vector<std::uint32_t> pos(std::size_t{w} * h);
    for (std::uint32_t k = 0; k < order.size(); ++k) {
        pos[std::size_t{order[k].second} * w + order[k].first] = k;
    }
    return pos;
}

// The identity permutation, which is the expected answer for shapes whose swizzle leaves the
// texels in place.
std::vector<std::uint32_t> Linear(std::uint32_t n) {
    std::vector<std::uint32_t> v(n);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

// ---- Swizzled positions of small levels -------------------------------------------------------------------

struct PositionCase {
    const char* name;
    std::uint32_t width, height;
    std::vector<std::uint32_t> positions; // rows from the top
    const char* reason;
};

// gtest finds PrintTo by argument-dependent lookup and uses it in place of a dump of the struct's
// bytes.
void PrintTo(const PositionCase& r, std::ostream* os) {
    *os << r.name;
}

class XboxPositions : public ::testing::TestWithParam<PositionCase> {};

// Checks the reference walk against the literal tables as well as both implementations. Later
// tests take the walk as their measure, so an error in it should show here first.
TEST_P(XboxPositions, MatchTheWalk) {
    const PositionCase& c = GetParam();
    EXPECT_EQ(ReferencePositions(c.width, c.height), c.positions) << "reference walk: " << c.reason;
    for (const Path& p : kPaths) {
        EXPECT_EQ(Positions(p.fn, c.width, c.height), c.positions) << p.name << ": " << c.reason;
    }
}

// The names become test names and must be unique, with only letters, digits and underscores. In
// Odd3x3 the square of 2 takes positions 0 to 3, the column to its right 4 and 5, and the bottom
// row 6 to 8, which read row by row gives 0 1 4, 2 3 5, 6 7 8.
INSTANTIATE_TEST_SUITE_P(
    Levels, XboxPositions,
    ::testing::Values(
        PositionCase{
            "Square4x4", 4, 4, {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}, "Morton order"},
        PositionCase{"Rect8x4",
                     8,
                     4,
                     {0, 1, 4,  5,  16, 17, 20, 21, 2,  3,  6,  7,  18, 19, 22, 23,
                      8, 9, 12, 13, 24, 25, 28, 29, 10, 11, 14, 15, 26, 27, 30, 31},
                     "the left square is walked whole before the right one"},
        PositionCase{"Odd3x3", 3, 3, {0, 1, 4, 2, 3, 5, 6, 7, 8}, "square 2, column right of it, row below"},
        PositionCase{
            "Wide6x2", 6, 2, {0, 1, 4, 5, 8, 9, 2, 3, 6, 7, 10, 11}, "three 2 x 2 squares left to right"},
        PositionCase{"Tall2x6", 2, 6, Linear(12), "three 2 x 2 squares top to bottom: linear"},
        PositionCase{"Square2x2", 2, 2, Linear(4), "one 2 x 2 square is linear"},
        PositionCase{"Row1x1", 1, 1, Linear(1), "a single texel"},
        PositionCase{"Row7x1", 7, 1, Linear(7), "a row of single texels is linear"},
        PositionCase{"Column1x9", 1, 9, Linear(9), "a column of single texels is linear"},
        PositionCase{"Odd5x3",
                     5,
                     3,
                     {0, 1, 4, 5, 8, 2, 3, 6, 7, 9, 10, 11, 12, 13, 14},
                     "two 2 x 2 squares, the 1 x 2 column, then the bottom row"}),
    [](const ::testing::TestParamInfo<PositionCase>& item) { return std::string(item.param.name); });

// ---- Power-of-two formulas
// ----------------------------------------------------------------------------------

std::uint32_t Morton(std::uint32_t x, std::uint32_t y) {
    // Interleaves the coordinates, x in the even bits and y in the odd ones. For (3, 1), x gives
    // bits 0 and 2 and y gives bit 1, so the index is 5 + 2 = 7. Sixteen bits of each fill the
    // 32-bit result exactly.
    std::uint32_t index = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
        index |= ((x >> i) & 1u) << (2 * i);
        index |= ((y >> i) & 1u) << (2 * i + 1);
    }
    return index;
}

// Morton index of (x mod m, y mod m) plus m * m per whole square along the longer side.
std::vector<std::uint32_t> FormulaPositions(std::uint32_t w, std::uint32_t h) {
    // Holds only when both sides are powers of two: the shorter side m then divides the longer
    // one, and the walk is a plain run of m x m squares.
    const std::uint32_t m = std::min(w, h);
    std::vector<std::uint32_t> pos(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t longer = w >= h ? x : y;
            // In an 8 x 4 level, texel (5, 1) lies in the second square at (1, 1), so it gets 3 +
            // 16 * 1 = 19, as in the Rect8x4 table.
            pos[std::size_t{y} * w + x] = Morton(x % m, y % m) + m * m * (longer / m);
        }
    }
    return pos;
}

// Covers each pairing of sides from 1 to 256, both wide and tall, then a few longer shapes such as
// 2048 x 64, which is 32 squares in a row. This ties the formula to the walk so that the next test
// can use the formula alone.
TEST(XboxPowerOfTwo, MortonFormulaMatchesTheWalk) {
    for (std::uint32_t a = 0; a <= 8; ++a) {
        for (std::uint32_t b = 0; b <= 8; ++b) {
            const std::uint32_t w = 1u << a, h = 1u << b;
            ASSERT_EQ(FormulaPositions(w, h), ReferencePositions(w, h)) << w << " x " << h;
        }
    }
    for (auto [w, h] : {std::pair{1024u, 1024u}, {2048u, 64u}, {16u, 4096u}, {1u, 4096u}}) {
        ASSERT_EQ(FormulaPositions(w, h), ReferencePositions(w, h)) << w << " x " << h;
    }
}

// Positions swizzles 4-byte texels, so this covers that texel size in the swizzle direction only.
// Unswizzling and other texel sizes are left to the tests below.
TEST(XboxPowerOfTwo, FastPathsFollowTheFormula) {
    // Large enough for squares of many blocks and rows of squares.
    for (auto [w, h] : {std::pair{512u, 512u}, {1024u, 128u}, {64u, 512u}, {128u, 128u}, {8u, 256u}}) {
        for (const Path& p : kPaths) {
            ASSERT_EQ(Positions(p.fn, w, h), FormulaPositions(w, h)) << p.name << " " << w << " x " << h;
        }
    }
}

// ---- Round trips and the fast paths against the reference
// ---------------------------------------------------

struct SizeRun {
    std::uint32_t bpp;
    bool unswizzle;
};

void PrintTo(const SizeRun& r, std::ostream* os) {
    *os << r.bpp << "-byte texels, " << (r.unswizzle ? "unswizzle" : "swizzle");
}

class XboxAllSmallSizes : public ::testing::TestWithParam<SizeRun> {};

// Every width and height from 1 to 64: both paths equal the texel-by-texel walk, and the opposite direction
// brings the input back byte for byte.
TEST_P(XboxAllSmallSizes, MatchReferenceAndRoundTrip) {
    const SizeRun run = GetParam();
    // The texel size and direction shift the starting seed, and it then goes up by one per level,
    // so each size within a run gets data of its own.
    std::uint32_t seed = 20240501u + run.bpp * 2 + (run.unswizzle ? 1 : 0);
    for (std::uint32_t h = 1; h <= 64; ++h) {
        for (std::uint32_t w = 1; w <= 64; ++w) {
            // The data is made once per size, outside the loop over implementations, so both are
            // given the same bytes.
            const Bytes in = RandomBytes(std::size_t{w} * h * run.bpp, seed++);
            const Bytes expected = ReferenceReorder(in, w, h, run.bpp, run.unswizzle);
            for (const Path& p : kPaths) {
                const Bytes out = Reorder(p.fn, in, w, h, run.bpp, run.unswizzle);
                ASSERT_EQ(out, expected) << p.name << " " << w << " x " << h;
                // The output has just been shown equal to the reference, so this checks the
                // opposite direction on input known to be right.
                ASSERT_EQ(Reorder(p.fn, out, w, h, run.bpp, !run.unswizzle), in)
                    << p.name << " back from " << w << " x " << h;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texels, XboxAllSmallSizes,
                         ::testing::Values(SizeRun{1, false}, SizeRun{1, true}, SizeRun{4, false},
                                           SizeRun{4, true}),
                         [](const ::testing::TestParamInfo<SizeRun>& item) {
                             // Builds names such as 4ByteUnswizzle. The texel size and direction
                             // together keep them unique.
                             return std::to_string(item.param.bpp) + "Byte" +
                                    (item.param.unswizzle ? "Unswizzle" : "Swizzle");
                         });

// Sizes past the 1 to 64 sweep, and texel sizes that it leaves out: 2, 3 and 8 bytes.
struct OddSize {
    std::uint32_t width, height, bpp;
    const char* reason;
};

void PrintTo(const OddSize& r, std::ostream* os) {
    *os << r.width << " x " << r.height << " of " << r.bpp << "-byte texels: " << r.reason;
}

class XboxOddSizes : public ::testing::TestWithParam<OddSize> {};

TEST_P(XboxOddSizes, UnswizzleOfSwizzleGivesTheInputBack) {
    const OddSize c = GetParam();
    const Bytes in = RandomBytes(std::size_t{c.width} * c.height * c.bpp, 77u + c.width * 31u + c.height);
    for (const Path& p : kPaths) {
        const Bytes swizzled = Reorder(p.fn, in, c.width, c.height, c.bpp, false);
        // A round trip alone would also pass for a plain copy or any other reversible order, so
        // the swizzled bytes are first compared with the walk.
        ASSERT_EQ(swizzled, ReferenceReorder(in, c.width, c.height, c.bpp, false))
            << p.name << ": " << c.reason;
        ASSERT_EQ(Reorder(p.fn, swizzled, c.width, c.height, c.bpp, true), in) << p.name << ": " << c.reason;
    }
}

// The first case splits into squares of 32 at x = 0 and x = 32, the column at x = 64, and a bottom
// row of 65 texels. The reason strings also supply the test names.
INSTANTIATE_TEST_SUITE_P(
    Levels, XboxOddSizes,
    ::testing::Values(OddSize{65, 33, 4, "square 32 beside a 33-wide remainder"},
                      OddSize{127, 129, 1, "a 64 square, then ever thinner strips"},
                      OddSize{257, 255, 4, "squares of several blocks with a 1-wide column"},
                      OddSize{300, 200, 1, "blocks, tiles and 2 x 2 squares mixed"},
                      OddSize{129, 257, 1, "taller than wide, past one block"},
                      OddSize{1000, 3, 4, "a long row of 2 x 2 squares and a row of texels"},
                      OddSize{3, 1000, 1, "a long column"}, OddSize{4097, 5, 1, "very wide, thin"},
                      OddSize{5, 4097, 4, "very tall, thin"}, OddSize{3, 3, 3, "3-byte texels"},
                      OddSize{70, 45, 2, "2-byte texels"}, OddSize{33, 17, 8, "8-byte texels"},
                      OddSize{1, 5000, 1, "a single column"}, OddSize{5000, 1, 4, "a single row"}),
    quornel::test::NamedBy<&OddSize::reason>());

// One large level, with its place in the output buffer so that the start address can be shifted
// against the allocation.
struct LargeLevel {
    std::uint32_t width, height, bpp;
    std::size_t outOffset; // bytes into the output buffer where the level starts
    const char* reason;
};

void PrintTo(const LargeLevel& r, std::ostream* os) {
    *os << r.reason;
}

class XboxLargeLevels : public ::testing::TestWithParam<LargeLevel> {};

// Levels of 8 MiB and more take other stores on the fast path (streamed where aligned): both directions equal
// the portable path, and the bytes around the level stay as they were.
TEST_P(XboxLargeLevels, FastPathEqualsPortable) {
    const LargeLevel c = GetParam();
    const std::size_t n = std::size_t{c.width} * c.height * c.bpp;
    const Bytes in = RandomBytes(n, 4242u + c.width + c.height + c.bpp);
    for (bool unswizzle : {false, true}) {
        // The portable path stands in for the walk here. Its own agreement with the walk is
        // established by the tests on smaller sizes.
        const Bytes expected = Reorder(&SwizzleLevelPortable, in, c.width, c.height, c.bpp, unswizzle);
        // The 32 spare bytes are split by outOffset into a guard before the level and one after
        // it. The offset must stay at 32 or less, or the span would run off the buffer.
        Bytes buffer(n + 32, 0xEE);
        const std::span<std::uint8_t> out(buffer.data() + c.outOffset, n);
        // Called directly rather than through Reorder, whose output is exactly as long as the
        // level and has no spare bytes to show a stray write.
        ASSERT_EQ(SwizzleLevel(in, out, c.width, c.height, c.bpp, unswizzle), n);
        ASSERT_TRUE(std::equal(out.begin(), out.end(), expected.begin()))
            << (unswizzle ? "unswizzle: " : "swizzle: ") << c.reason;
        const auto untouched = [](std::uint8_t b) { return b == 0xEE; };
        // With an offset of 0 this range is empty and passes at once; the guard after the level
        // then has all 32 bytes.
        ASSERT_TRUE(std::all_of(buffer.begin(), buffer.begin() + c.outOffset, untouched)) << c.reason;
        ASSERT_TRUE(std::all_of(buffer.begin() + c.outOffset + n, buffer.end(), untouched)) << c.reason;
    }
}

// The first cases are exactly 8 MiB, 4096 * 2048 * 1 and 2048 * 1024 * 4, so a smaller side would
// take them below that size. A row of 2050 texels is 8200 bytes, which leaves 8 over after
// division by 16. Names come from the index, so inserting a case renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Levels, XboxLargeLevels,
    ::testing::Values(LargeLevel{4096, 2048, 1, 0, "1-byte texels, aligned"},
                      LargeLevel{2048, 1024, 4, 0, "4-byte texels, aligned"},
                      LargeLevel{2048, 1024, 4, 4, "output not 16-byte aligned"},
                      LargeLevel{4096, 2048, 1, 1, "1-byte texels, output at an odd address"},
                      LargeLevel{2050, 1024, 4, 0, "rows not a multiple of 16 bytes"},
                      LargeLevel{4100, 2052, 1, 0, "squares of blocks beside thin strips"}),
    [](const ::testing::TestParamInfo<LargeLevel>& item) { return "Case" + std::to_string(item.index); });

TEST(XboxTexels, FourBytesOfATexelStayTogetherInOrder) {
    // Texel i holds bytes 4i, 4i+1, 4i+2, 4i+3 (mod 256); after the swizzle each texel's bytes still follow
    // on.
    const std::uint32_t w = 9, h = 7;
    // 63 texels make 252 bytes, so the values 0 to 251 do not repeat and each texel starts with
    // its own multiple of 4.
    Bytes in(std::size_t{w} * h * 4);
    std::iota(in.begin(), in.end(), std::uint8_t{0});
    const Bytes out = Reorder(&SwizzleLevel, in, w, h, 4, false);
    for (std::size_t k = 0; k < out.size(); k += 4) {
        // A first byte that is a multiple of 4, followed by the next three values, means a texel
        // arrived whole and unrotated. Where it landed is not checked here.
        EXPECT_EQ(out[k] % 4, 0) << k;
        for (std::size_t b = 1; b < 4; ++b) {
            EXPECT_EQ(out[k + b], static_cast<std::uint8_t>(out[k] + b)) << k;
        }
    }
}

// ---- Buffers: short, overlapping, empty, longer
// -------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::size_t inSize, outSize;
    std::uint32_t width, height, bpp;
    const char* message; // start of the error text
};

void PrintTo(const RefusalCase& r, std::ostream* os) {
    *os << r.name;
}

class XboxRefusals : public ::testing::TestWithParam<RefusalCase> {};

// A refusal has to come before the first write, so a caller's output buffer keeps its old contents
// after the error.
TEST_P(XboxRefusals, ThrowBeforeWritingAnything) {
    const RefusalCase& c = GetParam();
    const Bytes in(c.inSize, 0x11);
    for (const Path& p : kPaths) {
        for (bool unswizzle : {false, true}) {
            Bytes out(c.outSize, 0x22);
            // The text matters as well as the type, so the error is caught by hand. ADD_FAILURE
            // does not end the test, and the output is still compared when no error was thrown.
            try {
                p.fn(in, out, c.width, c.height, c.bpp, unswizzle);
                ADD_FAILURE() << p.name << ": no error for " << c.name;
            } catch (const Error& e) {
                // rfind from position 0 can match only at the very start, which makes this a
                // prefix test; a message may go on after the expected text.
                EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
            }
            EXPECT_EQ(out, Bytes(c.outSize, 0x22)) << p.name << ": output changed for " << c.name;
        }
    }
}

// A 4 x 4 level of 4-byte texels needs 64 bytes, so 63 in or 60 out is too few. HugeLevel
// multiplies three 32-bit maxima, near 2 to the 96th; in 64 bits the product would wrap to a far
// smaller number, and the error has to say more than the 64-bit maximum instead.
INSTANTIATE_TEST_SUITE_P(
    Buffers, XboxRefusals,
    ::testing::Values(
        RefusalCase{
            "ShortInput", 63, 64, 4, 4, 4,
            "Stream read error: the Xbox texture level (4 x 4 texels of 4 bytes) needs 64 bytes, only 63"},
        RefusalCase{"EmptyInput", 0, 16, 4, 4, 1, "Stream read error: "},
        RefusalCase{"ShortOutput", 64, 60, 4, 4, 4, "Out of room: "},
        RefusalCase{"ZeroBytesPerTexel", 64, 64, 4, 4, 0, "Xbox texture level (4 x 4 texels of 0 bytes)"},
        RefusalCase{"HugeLevel", 64, 64, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                    "Stream read error: the Xbox texture level (4294967295 x 4294967295 texels of 4294967295 "
                    "bytes) needs more than 18446744073709551615 bytes"}),
    [](const ::testing::TestParamInfo<RefusalCase>& item) { return std::string(item.param.name); });

// The input is bytes 0 to 63 and the output 32 to 95, so they share 32 to 63. Each span is long
// enough by itself, which leaves the overlap as the reason for the refusal.
TEST(XboxBuffers, OverlappingSpansAreRefused) {
    Bytes buf(200, 0x33);
    const std::span<const std::uint8_t> in(buf.data(), 64);
    const std::span<std::uint8_t> out(buf.data() + 32, 64);
    EXPECT_THROW(SwizzleLevel(in, out, 4, 4, 4, false), Error);
    EXPECT_THROW(SwizzleLevelPortable(in, out, 4, 4, 4, true), Error);
    // Checked before the last call, which does write into the buffer.
    EXPECT_EQ(buf, Bytes(200, 0x33));
    // Side by side is fine.
    EXPECT_EQ(SwizzleLevel(in, std::span<std::uint8_t>(buf.data() + 64, 64), 4, 4, 4, false), 64u);
}

TEST(XboxBuffers, EmptyLevelMovesNothing) {
    const Bytes in = RandomBytes(10, 5);
    Bytes out(10, 0x44);
    EXPECT_EQ(SwizzleLevel(in, out, 0, 5, 4, false), 0u);
    // Zero bytes per texel is an error for a 4 x 4 level, but a level with no texels is accepted
    // whatever the texel size.
    EXPECT_EQ(SwizzleLevel(in, out, 5, 0, 0, true), 0u);
    // Empty spans with no storage behind them are accepted too when the level is empty.
    EXPECT_EQ(SwizzleLevel({}, {}, 0, 0, 4, false), 0u);
    EXPECT_EQ(out, Bytes(10, 0x44));
}

// The level needs 64 bytes, and the spans carry 7 more in and 5 more out. Longer spans are
// allowed; the extra output bytes must keep their fill.
TEST(XboxBuffers, OnlyTheLevelOfLongerSpansIsTouched) {
    const Bytes in = RandomBytes(64 + 7, 9);
    Bytes out(64 + 5, 0x55);
    EXPECT_EQ(SwizzleLevel(in, out, 4, 4, 4, false), 64u);
    // Cut to the level first, because ReferenceReorder sizes its result from its input.
    const Bytes level(in.begin(), in.begin() + 64);
    const Bytes expected = ReferenceReorder(level, 4, 4, 4, false);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    EXPECT_EQ(Bytes(out.begin() + 64, out.end()), Bytes(5, 0x55));
}

// ---- TXboxTexture
// ---------------------------------------------------------------------------------------------

TEST(XboxTexture, SwizzleThenUnswizzleThroughTheStreams) {
    // Neither side is a power of two, so the level is made of squares of several sizes.
    const std::uint32_t w = 37, h = 21;
    const Bytes level = RandomBytes(std::size_t{w} * h * 4, 11);
    TXboxTexture tex;
    // Copied, not moved, since level is compared again after both directions.
    tex.InStream = level;
    EXPECT_EQ(tex.Swizzle(w, h, 4), level.size());
    EXPECT_EQ(tex.Width, w);
    EXPECT_EQ(tex.Height, h);
    EXPECT_EQ(tex.BytesPerPixel, 4u);
    EXPECT_EQ(tex.OutStream, ReferenceReorder(level, w, h, 4, false));

    // The same object again, the other way, buffers moved in and out.
    tex.InStream = std::move(tex.OutStream);
    EXPECT_EQ(tex.Unswizzle(w, h, 4), level.size());
    EXPECT_EQ(tex.OutStream, level);
}

// The level takes 16 of the 19 bytes. The last 3 must appear at the same place in OutStream,
// unlike with SwizzleLevel, which leaves output past the level alone.
TEST(XboxTexture, BytesPastTheLevelPassThrough) {
    const Bytes stream = RandomBytes(16 + 3, 12);
    TXboxTexture tex;
    tex.InStream = stream;
    EXPECT_EQ(tex.Unswizzle(4, 4, 1), 16u);
    ASSERT_EQ(tex.OutStream.size(), stream.size());
    const Bytes level(stream.begin(), stream.begin() + 16);
    const Bytes expected = ReferenceReorder(level, 4, 4, 1, true);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), tex.OutStream.begin()));
    EXPECT_EQ(Bytes(tex.OutStream.begin() + 16, tex.OutStream.end()),
              Bytes(stream.begin() + 16, stream.end()));
}

// The old 30 bytes of OutStream are replaced by the 9 of the input, so its size changes as well.
// The return value counts only level bytes and is therefore 0, whether the width or the height is
// zero.
TEST(XboxTexture, EmptyLevelCopiesTheInput) {
    TXboxTexture tex;
    tex.InStream = RandomBytes(9, 13);
    tex.OutStream = Bytes(30, 0x66);
    EXPECT_EQ(tex.Swizzle(0, 3, 4), 0u);
    EXPECT_EQ(tex.OutStream, tex.InStream);
    EXPECT_EQ(tex.Unswizzle(3, 0, 1), 0u);
    EXPECT_EQ(tex.OutStream, tex.InStream);
}

// The level needs 4 * 4 * 1 = 16 bytes and 15 are given. The whole message is compared, including
// the singular "byte" for a texel size of 1.
TEST(XboxTexture, ShortInputIsAReadErrorAndLeavesOutStream) {
    TXboxTexture tex;
    tex.InStream = RandomBytes(15, 14);
    tex.OutStream = Bytes(4, 0x77);
    for (bool unswizzle : {false, true}) {
        try {
            unswizzle ? tex.Unswizzle(4, 4, 1) : tex.Swizzle(4, 4, 1);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(),
                         "Stream read error: the Xbox texture level (4 x 4 texels of 1 byte) needs 16 bytes, "
                         "only 15 are there");
        }
        // The earlier result survives a failed call in either direction, so the object can be used
        // again once InStream is long enough.
        EXPECT_EQ(tex.OutStream, Bytes(4, 0x77));
    }
}

} // namespace
} // namespace quornel
