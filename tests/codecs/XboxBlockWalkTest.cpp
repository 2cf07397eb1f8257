// Swizzling a level a square at a time, in the order ForEachSwizzleBlock gives, must produce the swizzle of
// the whole level.
#include "codecs/XboxSwizzle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace quornel;

namespace {

// Cuts each square out of the level, swizzles it alone and appends the result. Texels are one byte
// here, so texel numbers serve as byte offsets.
std::vector<std::uint8_t> SwizzledBySquares(const std::vector<std::uint8_t>& level, std::uint32_t w,
                                            std::uint32_t h, std::uint32_t blockSide) {
    std::vector<std::uint8_t> out;
    // Nothing records where a square belongs, so the output is right only if the callbacks come in
    // swizzle order and cover each texel once.
    ForEachSwizzleBlock(w, h, blockSide, [&](std::uint32_t x, std::uint32_t y, std::uint32_t side) {
        std::vector<std::uint8_t> square;
        for (std::uint32_t j = 0; j < side; ++j) {
            const auto row = level.begin() + static_cast<std::ptrdiff_t>((y + j) * w + x);
            square.insert(square.end(), row, row + side);
        }
        std::vector<std::uint8_t> swizzled(square.size());
        SwizzleLevel(square, swizzled, side, side, 1, false);
        out.insert(out.end(), swizzled.begin(), swizzled.end());
    });
    return out;
}

TEST(ForEachSwizzleBlock, SquaresInItsOrderMakeTheWholeSwizzle) {
    for (std::uint32_t blockSide : {1u, 2u, 4u, 8u}) {
        for (std::uint32_t w = 1; w <= 40; ++w) {
            // Heights run 1 to 10 one by one, then 17, 24, 31 and 38.
            for (std::uint32_t h = 1; h <= 40; h += (h < 10 ? 1 : 7)) {
                std::vector<std::uint8_t> level(std::size_t{w} * h);
                for (std::size_t i = 0; i < level.size(); ++i) {
                    // 131 is odd, so any 256 consecutive texels get distinct values, and a
                    // misplaced square or row shows up in the comparison.
                    level[i] = static_cast<std::uint8_t>(i * 131 + 7);
                }
                std::vector<std::uint8_t> whole(level.size());
                SwizzleLevel(level, whole, w, h, 1, false);
                ASSERT_EQ(SwizzledBySquares(level, w, h, blockSide), whole)
                    << w << " x " << h << " in squares of " << blockSide;
            }
        }
    }
}

} // namespace
