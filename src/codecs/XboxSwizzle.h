// Xbox texel order: swizzles and unswizzles one image level of any width and height, powers of two or not,
// with texels of any byte count. Refuses input shorter than the level; never reads or writes outside a
// buffer.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quornel {

// The swizzled order of a W x H level is the visiting order of this walk, started as region (0, 0, W, H):
//
//   region (x0, y0, w, h): f = the largest power of two <= w and <= h, at most 65536 (none: empty, stop);
//       walk square f at (x0, y0), then region (x0 + f, y0, w - f, f) to its right (as tall as the square),
//       then region (x0, y0 + f, w, h - f) below (the full width).
//   square s at (x, y): s = 1 visits (x, y); otherwise the four squares of side s / 2 at top-left, top-right,
//       bottom-left, bottom-right, in that order.
//
// Inside a square of side 2^n this is Morton order with x in the lower bit of each pair: the swizzled index
// of (x, y) has bit 2i = bit i of x and bit 2i + 1 = bit i of y. Worked example, (5, 3) in an 8 x 8 level:
//   x = 101b, y = 011b  ->  bits y2 x2 y1 x1 y0 x0 = 0 1 1 0 1 1  ->  index 011011b = 27.
// A 4 x 4 level, the swizzled index of each texel, rows from the top:
//    0  1  4  5
//    2  3  6  7
//    8  9 12 13
//   10 11 14 15
// A power-of-two rectangle with shorter side m is a row (or column) of m x m squares, one after the other:
// index = Morton(x mod m, y mod m) + m * m * (longer coordinate / m). Other sizes follow the walk, e.g. 3 x 3
// (square 2, then the 1 x 2 column to its right, then the 3 x 1 row below):
//   0 1 4
//   2 3 5
//   6 7 8
//
// Linear order: texel (x, y) at byte (y * width + x) * bytesPerTexel, y = 0 the top row. Swizzled order:
// texels in walk order, each bytesPerTexel bytes. Both take exactly width * height * bytesPerTexel bytes.

// Reorders one level from linear order in `in` to swizzled order in `out` (or back, with unswizzle = true).
// Only the first width * height * bytesPerTexel bytes of each span are touched; the rest of `out` is left as
// it was. Returns that byte count (0, with nothing moved, when width or height is 0). Throws quornel::Error,
// before writing anything, when `in` or `out` is shorter than the level, when bytesPerTexel is 0 while the
// level is not empty, or when the two spans overlap. Uses SSE2 where the target has it (every x86-64) and
// plain C++ elsewhere.
std::size_t SwizzleLevel(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t width,
                         std::uint32_t height, std::uint32_t bytesPerTexel, bool unswizzle);

// The same order in plain C++ without vector instructions, with the same checks; callable on its own so that
// the tests and the benchmark can check and time it on machines where SwizzleLevel takes the vector path.
std::size_t SwizzleLevelPortable(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                 std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerTexel,
                                 bool unswizzle);

// One level per call, through two owned byte buffers: put the level into InStream, call Swizzle or Unswizzle,
// take the level from the front of OutStream. Moving buffers in and out (InStream = std::move(buf); ...;
// buf = std::move(OutStream)) avoids every copy; an object reused for levels of one size reuses OutStream.
class TXboxTexture {
public:
    std::uint32_t Height = 0;
    std::uint32_t Width = 0;
    std::uint32_t BytesPerPixel = 0; // 4 for RGBA levels, 1 for PALN index data
    std::vector<std::uint8_t> InStream;
    std::vector<std::uint8_t> OutStream;

    // Linear InStream -> swizzled OutStream. OutStream ends up the size of InStream: the level at its front,
    // any bytes of InStream past the level copied over unchanged. Returns width * height * bytesPerPixel.
    // InStream shorter than the level: quornel::Error ("Stream read error: ..."), OutStream left unchanged.
    // Width or height 0: OutStream becomes a copy of InStream and the result is 0.
    std::size_t Swizzle(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel);

    // Swizzled InStream -> linear OutStream, otherwise exactly as Swizzle.
    std::size_t Unswizzle(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel);

private:
    std::size_t Reorder(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel,
                        bool unswizzle);
};

// The largest square of the walk.
inline constexpr std::uint32_t kMaxSwizzleSquare = 65536;

// Bits 0, 2, 4, ... of v packed together: the column of a Morton index (bits 1, 3, 5, ... the row).
constexpr std::uint32_t MortonColumn(std::uint32_t v) {
    v &= 0x55555555u;
    v = (v | (v >> 1)) & 0x33333333u;
    v = (v | (v >> 2)) & 0x0F0F0F0Fu;
    v = (v | (v >> 4)) & 0x00FF00FFu;
    v = (v | (v >> 8)) & 0x0000FFFFu;
    return v;
}
static_assert(MortonColumn(27) == 5 && MortonColumn(27 >> 1) == 3); // index 27 of an 8 x 8 square is (5, 3)

// Calls block(x, y, side) for squares of at most blockSide (a power of two) that together make up a
// width x height level, in swizzled order: the texels of each, swizzled as a square level of its own, are the
// next side x side texels of the level's swizzled sequence. This lets a caller swizzle a large level a square
// at a time. It is the walk above: power-of-two squares, each in Morton order; a square larger than blockSide
// is cut into blockSide squares taken in Morton order of their own, since a texel's Morton index is its
// block's index times the block's texel count plus its index inside the block. The regions below a square
// wait on a stack, so thin levels cannot recurse deep.
template <class BlockFn>
void ForEachSwizzleBlock(std::uint32_t width, std::uint32_t height, std::uint32_t blockSide,
                         BlockFn&& block) {
    struct Region {
        std::uint32_t x, y, w, h;
    };
    std::vector<Region> below;
    Region r{0, 0, width, height};
    for (;;) {
        const std::uint32_t m = std::min(r.w, r.h);
        if (m == 0) {
            if (below.empty()) {
                return;
            }
            r = below.back();
            below.pop_back();
            continue;
        }
        const std::uint32_t f = std::min(std::bit_floor(m), kMaxSwizzleSquare);
        if (f <= blockSide) {
            block(r.x, r.y, f);
        } else {
            const std::uint32_t perSide = f / blockSide;
            for (std::uint32_t i = 0; i < perSide * perSide; ++i) {
                block(r.x + MortonColumn(i) * blockSide, r.y + MortonColumn(i >> 1) * blockSide, blockSide);
            }
        }
        if (f < r.h) {
            below.push_back({r.x, r.y + f, r.w, r.h - f});
        }
        r = {r.x + f, r.y, r.w - f, f};
    }
}

} // namespace quornel
