// The mipmap thread against ResampleBitmap run level after level, with level 1 handed over a few rows at a
// time from either end. Rows not yet handed over hold fresh garbage at every step, so a pass that read one
// too early would change the result.
#include "import/MipChain.h"

#include "import/Resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace quornel {
namespace {

// Lists the sizes below level 1, halving each side with the fraction dropped and never going under
// 1, until both are 1. Level 1 itself is left out: 9 x 37 gives 4 x 18, 2 x 9, 1 x 4, 1 x 2, 1 x
// 1, and 1 x 1 gives an empty list.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ChainSizes(std::uint32_t w, std::uint32_t h) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        sizes.emplace_back(w, h);
    }
    return sizes;
}

struct HandOverCase {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t step; // rows handed over at a time
    bool bottomFirst;
};

void PrintTo(const HandOverCase& r, std::ostream* os) {
    *os << r.width << " x " << r.height << " by " << r.step
        << (r.bottomFirst ? " rows, bottom first" : " rows");
}

class MipChainHandOver : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(MipChainHandOver, MatchesTheChainReadingOnlyRowsHandedOver) {
    const HandOverCase& c = GetParam();
    std::mt19937 rng(c.width * 131u + c.height * 7u + c.step);
    std::uniform_int_distribution<int> byte(0, 255);
    TBitmap24 picture(c.width, c.height);
    for (auto& v : picture.Bits()) {
        v = static_cast<std::uint8_t>(byte(rng));
    }
    const std::size_t rowBytes = std::size_t{c.width} * 3;
    std::vector<std::uint8_t> held(picture.Bits().size());
    const auto sizes = ChainSizes(c.width, c.height);

    MipChain chain(held.data(), c.width, c.height, sizes);
    // Rows first to last - 1 are the ones handed over. The range starts empty at the bottom or top
    // edge and grows from there until it spans the height.
    std::uint32_t first = c.bottomFirst ? c.height : 0;
    std::uint32_t last = c.bottomFirst ? c.height : 0;
    while (last - first < c.height) {
        if (c.bottomFirst) {
            // Taking the smaller of step and first keeps the unsigned value from wrapping: 203
            // rows by 64 go 139, 75, 11, 0.
            first -= std::min(c.step, first);
        } else {
            last = std::min(c.height, last + c.step);
        }
        for (std::uint32_t y = 0; y < c.height; ++y) {
            std::uint8_t* row = held.data() + y * rowBytes;
            if (y >= first && y < last) {
                std::copy_n(picture.Row(y), rowBytes, row);
            } else {
                std::generate_n(row, rowBytes, [&] { return static_cast<std::uint8_t>(byte(rng)); });
            }
        }
        // The call passes the whole range so far, not just the new rows. Drain follows because the
        // next round writes into held again, which the chain's thread reads.
        chain.RowsIn(first, last);
        chain.Drain();
    }

    TBitmap24 expected = picture;
    // Level numbers count the source as 1, so level n has the size at n - 2; for 9 x 37 the loop
    // runs from 2 to 6.
    for (std::size_t n = 2; n <= sizes.size() + 1; ++n) {
        TBitmap24 next(sizes[n - 2].first, sizes[n - 2].second);
        ResampleBitmap(expected, next, Lanczos3, 3.0f);
        ASSERT_EQ(chain.Level(n).Bits(), next.Bits()) << "level " << n;
        expected = std::move(next);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, MipChainHandOver,
                         ::testing::Values(HandOverCase{9, 37, 1, false}, HandOverCase{9, 37, 1, true},
                                           HandOverCase{20, 45, 5, true}, HandOverCase{20, 45, 5, false},
                                           HandOverCase{16, 64, 8, true}, HandOverCase{33, 203, 64, true},
                                           HandOverCase{33, 203, 64, false}, HandOverCase{70, 3, 1, true},
                                           HandOverCase{1, 2, 1, true}),
                         [](const auto& item) { return std::to_string(item.index); });

TEST(MipChainTest, StopsWhenAbandonedBeforeAllRowsCame) {
    std::vector<std::uint8_t> held(64 * 64 * 3, 7);
    {
        // The inner block makes the destructor run while 48 of the 64 rows are still missing.
        MipChain chain(held.data(), 64, 64, ChainSizes(64, 64));
        chain.RowsIn(0, 16);
        chain.Drain();
    } // must not wait for the rows that never come
    // Getting here is the whole result; a destructor that waited would hang the test.
    SUCCEED();
}

TEST(MipChainTest, AsksForLevelsItDoesNotHaveAreRefused) {
    std::vector<std::uint8_t> held(4 * 4 * 3, 7);
    MipChain chain(held.data(), 4, 4, ChainSizes(4, 4));
    chain.RowsIn(0, 4);
    // A 4 x 4 source has level 2 at 2 x 2 and level 3 at 1 x 1. Level 1 is the caller's own buffer
    // and level 4 lies past the end, so both are refused.
    EXPECT_EQ(chain.Level(3).Width(), 1u);
    EXPECT_THROW(chain.Level(1), std::exception);
    EXPECT_THROW(chain.Level(4), std::exception);
}

} // namespace
} // namespace quornel
