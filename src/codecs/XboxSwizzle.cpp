// Xbox swizzle: the level is cut into the power-of-two squares of the region walk, each square into blocks
// and each block into 4 x 4 tiles; a tile's 16 texels are contiguous in swizzled order and move as whole row
// pieces. Large levels are written with streaming stores, and the next block's bytes are asked for ahead.
#include "codecs/XboxSwizzle.h"

#include "common/Error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QUORNEL_XBOX_SSE2 1
#include <emmintrin.h>
#endif

namespace quornel {
namespace {

// The walk's squares never exceed this side, whatever the level's size.
constexpr std::uint32_t kMaxSquare = kMaxSwizzleSquare;

// Side of the blocks a large square is cut into; a block is walked tile row by tile row, which keeps its
// linear rows and its swizzled bytes in cache together.
constexpr std::uint32_t kBlock = 64;

// Spreads the bits of v apart, bit i going to bit 2i: 5 = 101b -> 10001b = 17. Spread(x) | Spread(y) << 1 is
// the Morton index; for (5, 3): 10001b | 00101b << 1 = 10001b | 01010b = 11011b = 27.
constexpr std::uint32_t Spread(std::uint32_t v) {
    v &= 0x0000FFFFu;
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

// Spread of a tile coordinate inside a block (kBlock / 4 tiles a side).
constexpr std::array<std::uint16_t, kBlock / 4> kTileSpread = [] {
    std::array<std::uint16_t, kBlock / 4> t{};
    for (std::uint32_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<std::uint16_t>(Spread(i));
    }
    return t;
}();

// Side of the first square of region w x h: the largest power of two at most both, capped; 0 if empty.
std::uint32_t SquareSide(std::uint32_t w, std::uint32_t h) {
    const std::uint32_t m = std::min(w, h);
    return m == 0 ? 0 : std::min(std::bit_floor(m), kMaxSquare);
}

// Calls square(x, y, side, firstIndex) for each square of the region walk of a w x h level, in walk order.
// The recursion of the walk (square, region right of it, region below) is run with an explicit stack of the
// regions below still to come, so that long thin levels cannot exhaust the call stack.
template <class SquareFn>
void ForEachSquare(std::uint32_t width, std::uint32_t height, SquareFn&& square) {
    struct Region {
        std::uint32_t x, y, w, h;
    };
    std::vector<Region> below;
    below.reserve(40);
    Region r{0, 0, width, height};
    std::uint64_t index = 0;
    for (;;) {
        const std::uint32_t f = SquareSide(r.w, r.h);
        if (f == 0) {
            if (below.empty()) {
                return;
            }
            r = below.back();
            below.pop_back();
            continue;
        }
        square(r.x, r.y, f, index);
        index += std::uint64_t{f} * f;
        if (f < r.h) {
            below.push_back({r.x, r.y + f, r.w, r.h - f});
        }
        r = {r.x + f, r.y, r.w - f, f};
    }
}

// A hint only; compilers without the builtin simply go without it.
template <bool ForWriting>
inline void Prefetch([[maybe_unused]] const std::uint8_t* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, ForWriting ? 1 : 0);
#endif
}

struct Level {
    const std::uint8_t* in;
    std::uint8_t* out;
    std::size_t stride; // bytes of one linear row
    std::size_t bpp;
};

// Moves n bytes between linear offset `linear` and swizzled offset `swizzled`, in the direction of the call.
template <bool Unswizzle>
inline void Move(const Level& lv, std::size_t linear, std::size_t swizzled, std::size_t n) {
    if constexpr (Unswizzle) {
        std::memcpy(lv.out + linear, lv.in + swizzled, n);
    } else {
        std::memcpy(lv.out + swizzled, lv.in + linear, n);
    }
}

// Texel size known at compile time (1, 4) or, for Bpp == 0, taken from the level.
template <int Bpp>
inline std::size_t TexelBytes(const Level& lv) {
    if constexpr (Bpp != 0) {
        return Bpp;
    } else {
        return lv.bpp;
    }
}

// A 4 x 4 tile in plain C++: four 2 x 2 squares, each of two rows of two texels.
template <int Bpp, bool Unswizzle>
inline void TilePortable(const Level& lv, std::size_t linear, std::size_t swizzled) {
    const std::size_t bpp = TexelBytes<Bpp>(lv);
    const std::size_t pair = 2 * bpp;
    for (std::size_t q = 0; q < 4; ++q) {
        const std::size_t lin = linear + (q >> 1) * 2 * lv.stride + (q & 1) * pair;
        const std::size_t swz = swizzled + q * 2 * pair;
        Move<Unswizzle>(lv, lin, swz, pair);
        Move<Unswizzle>(lv, lin + lv.stride, swz + pair, pair);
    }
}

// Two 4 x 4 tiles of 1-byte texels side by side, through 64-bit words (little-endian byte order): rows a, b,
// c, d of 8 bytes. The first tile is the 16-bit pieces 0, 1 of a and b interleaved (a0 b0 a1 b1), then those
// of c and d; the second tile the same with pieces 2, 3. Tile x + 1 lies right after tile x for even x.
constexpr std::uint64_t Interleave16(std::uint64_t a, std::uint64_t b) {
    return (a & 0xFFFFu) | (b & 0xFFFFu) << 16 | (a & 0xFFFF0000u) << 16 | (b & 0xFFFF0000u) << 32;
}
constexpr std::uint64_t Even16(std::uint64_t t) {
    return (t & 0xFFFFu) | (t >> 16 & 0xFFFF0000u);
}
constexpr std::uint64_t Odd16(std::uint64_t t) {
    return (t >> 16 & 0xFFFFu) | (t >> 32 & 0xFFFF0000u);
}

static_assert(Interleave16(0x0706050403020100u, 0x1716151413121110u) == 0x1312030211100100u);
static_assert(Even16(0x1312030211100100u) == 0x03020100u && Odd16(0x1312030211100100u) == 0x13121110u);

inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Store64(std::uint8_t* p, std::uint64_t v) {
    std::memcpy(p, &v, 8);
}

template <bool Unswizzle>
inline void TilePair1Portable(const Level& lv, std::size_t linear, std::size_t swizzled) {
    const std::size_t s = lv.stride;
    if constexpr (Unswizzle) {
        const std::uint8_t* t = lv.in + swizzled;
        const std::uint64_t t0 = Load64(t), t1 = Load64(t + 8), t2 = Load64(t + 16), t3 = Load64(t + 24);
        std::uint8_t* o = lv.out + linear;
        Store64(o, Even16(t0) | Even16(t2) << 32);
        Store64(o + s, Odd16(t0) | Odd16(t2) << 32);
        Store64(o + 2 * s, Even16(t1) | Even16(t3) << 32);
        Store64(o + 3 * s, Odd16(t1) | Odd16(t3) << 32);
    } else {
        const std::uint8_t* i = lv.in + linear;
        const std::uint64_t a = Load64(i), b = Load64(i + s), c = Load64(i + 2 * s), d = Load64(i + 3 * s);
        std::uint8_t* o = lv.out + swizzled;
        Store64(o, Interleave16(a, b));
        Store64(o + 8, Interleave16(c, d));
        Store64(o + 16, Interleave16(a >> 32, b >> 32));
        Store64(o + 24, Interleave16(c >> 32, d >> 32));
    }
}

#if QUORNEL_XBOX_SSE2

inline __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Streaming stores bypass the caches: a level far larger than them is not read again soon, and the cache
// lines need not be fetched before they are overwritten. They need 16-byte aligned addresses.
template <bool Stream>
inline void Store(std::uint8_t* p, __m128i v) {
    if constexpr (Stream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
}

// A 4 x 4 tile of 4-byte texels: each linear row is one register; the swizzled tile is rows 0+1 of the left
// half, rows 0+1 of the right half, then the same for rows 2+3, i.e. the 64-bit halves of row pairs.
template <bool Unswizzle, bool Stream>
inline void Tile4Sse2(const Level& lv, std::size_t linear, std::size_t swizzled) {
    const std::size_t s = lv.stride;
    if constexpr (Unswizzle) {
        const std::uint8_t* t = lv.in + swizzled;
        const __m128i t0 = Load(t), t1 = Load(t + 16), t2 = Load(t + 32), t3 = Load(t + 48);
        std::uint8_t* o = lv.out + linear;
        Store<Stream>(o, _mm_unpacklo_epi64(t0, t1));
        Store<Stream>(o + s, _mm_unpackhi_epi64(t0, t1));
        Store<Stream>(o + 2 * s, _mm_unpacklo_epi64(t2, t3));
        Store<Stream>(o + 3 * s, _mm_unpackhi_epi64(t2, t3));
    } else {
        const std::uint8_t* i = lv.in + linear;
        const __m128i r0 = Load(i), r1 = Load(i + s), r2 = Load(i + 2 * s), r3 = Load(i + 3 * s);
        std::uint8_t* o = lv.out + swizzled;
        Store<Stream>(o, _mm_unpacklo_epi64(r0, r1));
        Store<Stream>(o + 16, _mm_unpackhi_epi64(r0, r1));
        Store<Stream>(o + 32, _mm_unpacklo_epi64(r2, r3));
        Store<Stream>(o + 48, _mm_unpackhi_epi64(r2, r3));
    }
}

// Four 4 x 4 tiles of 4-byte texels side by side, back to linear order: each of the 4 rows gets one whole
// 64-byte run, stored in one go, so that a streamed line is complete before the next one begins. The tiles at
// x 0, 4, 8, 12 lie at tile offsets 0, 1, 4, 5 from the first.
template <bool Stream>
inline void Lines4Sse2(const Level& lv, std::size_t linear, std::size_t swizzled) {
    const std::size_t s = lv.stride;
    const std::uint8_t* t = lv.in + swizzled;
    std::uint8_t* o = lv.out + linear;
    constexpr std::size_t kTile[4] = {0, 64, 256, 320};
    for (std::size_t half = 0; half < 2; ++half) {
        __m128i a[4], b[4];
        for (std::size_t k = 0; k < 4; ++k) {
            a[k] = Load(t + kTile[k] + 32 * half);
            b[k] = Load(t + kTile[k] + 32 * half + 16);
        }
        std::uint8_t* row = o + 2 * half * s;
        for (std::size_t k = 0; k < 4; ++k) {
            Store<Stream>(row + 16 * k, _mm_unpacklo_epi64(a[k], b[k]));
        }
        for (std::size_t k = 0; k < 4; ++k) {
            Store<Stream>(row + s + 16 * k, _mm_unpackhi_epi64(a[k], b[k]));
        }
    }
}

// The four linear rows of a 16 x 4 strip of 1-byte texels, from its tiles at offsets 0, 1, 4, 5 (the bytes
// Strip16Sse2 below writes).
inline void Rows16Sse2(const std::uint8_t* t, __m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    const __m128i t0 = Load(t), t1 = Load(t + 16), t2 = Load(t + 64), t3 = Load(t + 80);
    // Back to the row pairs interleaved by 16-bit pieces...
    const __m128i p01lo = _mm_unpacklo_epi64(t0, t1), p23lo = _mm_unpackhi_epi64(t0, t1);
    const __m128i p01hi = _mm_unpacklo_epi64(t2, t3), p23hi = _mm_unpackhi_epi64(t2, t3);
    // ...then three rounds of 16-bit interleaving undo the first one (a perfect shuffle of 16 pieces).
    auto split = [](__m128i a, __m128i b, __m128i& even, __m128i& odd) {
        __m128i u = _mm_unpacklo_epi16(a, b), v = _mm_unpackhi_epi16(a, b);
        const __m128i u2 = _mm_unpacklo_epi16(u, v), v2 = _mm_unpackhi_epi16(u, v);
        even = _mm_unpacklo_epi16(u2, v2);
        odd = _mm_unpackhi_epi16(u2, v2);
    };
    split(p01lo, p01hi, r0, r1);
    split(p23lo, p23hi, r2, r3);
}

// Four 4 x 4 tiles of 1-byte texels side by side (4 rows of 16 bytes). Interleaving two rows by 16-bit pieces
// gives the 2 x 2 squares in x order; taking 64-bit halves of two such row pairs gives whole tiles. The tiles
// at x 0, 4, 8, 12 lie at tile offsets 0, 1, 4, 5 from the first, as their x is spread into the even bits.
template <bool Unswizzle, bool Stream>
inline void Strip16Sse2(const Level& lv, std::size_t linear, std::size_t swizzled) {
    const std::size_t s = lv.stride;
    if constexpr (Unswizzle) {
        __m128i r0, r1, r2, r3;
        Rows16Sse2(lv.in + swizzled, r0, r1, r2, r3);
        std::uint8_t* o = lv.out + linear;
        Store<Stream>(o, r0);
        Store<Stream>(o + s, r1);
        Store<Stream>(o + 2 * s, r2);
        Store<Stream>(o + 3 * s, r3);
    } else {
        const std::uint8_t* i = lv.in + linear;
        const __m128i r0 = Load(i), r1 = Load(i + s), r2 = Load(i + 2 * s), r3 = Load(i + 3 * s);
        const __m128i p01lo = _mm_unpacklo_epi16(r0, r1), p01hi = _mm_unpackhi_epi16(r0, r1);
        const __m128i p23lo = _mm_unpacklo_epi16(r2, r3), p23hi = _mm_unpackhi_epi16(r2, r3);
        std::uint8_t* o = lv.out + swizzled;
        Store<Stream>(o, _mm_unpacklo_epi64(p01lo, p23lo));
        Store<Stream>(o + 16, _mm_unpackhi_epi64(p01lo, p23lo));
        Store<Stream>(o + 64, _mm_unpacklo_epi64(p01hi, p23hi));
        Store<Stream>(o + 80, _mm_unpackhi_epi64(p01hi, p23hi));
    }
}

// Four 16 x 4 strips of 1-byte texels side by side, back to linear order: each of the 4 rows gets one whole
// 64-byte run, stored in one go. The strips at x 0, 16, 32, 48 lie at tile offsets 0, 16, 64, 80.
template <bool Stream>
inline void Lines1Sse2(const Level& lv, std::size_t linear, std::size_t swizzled) {
    const std::size_t s = lv.stride;
    __m128i r[4][4];
    constexpr std::size_t kStrip[4] = {0, 256, 1024, 1280};
    for (std::size_t k = 0; k < 4; ++k) {
        Rows16Sse2(lv.in + swizzled + kStrip[k], r[0][k], r[1][k], r[2][k], r[3][k]);
    }
    std::uint8_t* o = lv.out + linear;
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t k = 0; k < 4; ++k) {
            Store<Stream>(o + row * s + 16 * k, r[row][k]);
        }
    }
}

#endif

// Kernel: how a level of a given texel size is moved. Simd selects the SSE2 tiles where there are any.
template <int Bpp, bool Unswizzle, bool Simd>
struct Mover {
    const Level& lv;
    bool stream; // a large level: SIMD stores may bypass the caches

    // The block taken after the current one, whose bytes are asked for ahead.
    struct Next {
        bool any;
        std::size_t linear, swizzled;
    };

    // A square of side b (a power of two, at most kBlock): walked tile row by tile row; tile (tx, ty) lands
    // at tile index Spread(tx) | Spread(ty) << 1 of the square's swizzled bytes. The level comes by value: as
    // a local it cannot alias the texel bytes, so its pointers stay in registers across the stores.
    template <bool Stream = false>
    static void Block(const Level lv, std::size_t linear, std::size_t swizzled, std::uint32_t b,
                      Next next = {false, 0, 0}) {
        const std::size_t bpp = TexelBytes<Bpp>(lv);
        if (b == 1) {
            Move<Unswizzle>(lv, linear, swizzled, bpp);
            return;
        }
        if (b == 2) {
            Move<Unswizzle>(lv, linear, swizzled, 2 * bpp);
            Move<Unswizzle>(lv, linear + lv.stride, swizzled + 2 * bpp, 2 * bpp);
            return;
        }
        const std::uint32_t tiles = b / 4;
        const std::size_t tileBytes = 16 * bpp;
        for (std::uint32_t ty = 0; ty < tiles; ++ty) {
            const std::size_t rowLin = linear + std::size_t{4} * ty * lv.stride;
            const std::size_t rowSwz = swizzled + std::size_t{kTileSpread[ty]} * 2 * tileBytes;
            if (next.any) {
                // A slice of the next block per tile row. Its linear rows lie a page or more apart, and its
                // swizzled bytes are taken in tile rows that jump about: neither is foreseen by the hardware.
                if constexpr (Unswizzle) {
                    const std::size_t slice = std::size_t{b} * b * bpp / tiles;
                    for (std::size_t j = 0; j < slice; j += 64) {
                        Prefetch<false>(lv.in + next.swizzled + ty * slice + j);
                    }
                }
                if constexpr (!Unswizzle || !Stream) {
                    const std::uint8_t* rows =
                        (Unswizzle ? lv.out : lv.in) + next.linear + 4 * ty * lv.stride;
                    for (std::size_t r = 0; r < 4; ++r) {
                        for (std::size_t j = 0; j < b * bpp; j += 64) {
                            Prefetch<Unswizzle>(rows + r * lv.stride + j);
                        }
                    }
                }
            }
#if QUORNEL_XBOX_SSE2
            if constexpr (Simd && Bpp == 1 && Unswizzle) {
                if (tiles >= 16) {
                    for (std::uint32_t tx = 0; tx < tiles; tx += 16) {
                        Lines1Sse2<Stream>(lv, rowLin + std::size_t{4} * tx,
                                           rowSwz + std::size_t{kTileSpread[tx]} * tileBytes);
                    }
                    continue;
                }
            }
            if constexpr (Simd && Bpp == 1) {
                if (tiles >= 4) {
                    for (std::uint32_t tx = 0; tx < tiles; tx += 4) {
                        Strip16Sse2<Unswizzle, Stream>(lv, rowLin + std::size_t{4} * tx,
                                                       rowSwz + std::size_t{kTileSpread[tx]} * tileBytes);
                    }
                    continue;
                }
            }
            if constexpr (Simd && Bpp == 4 && Unswizzle) {
                if (tiles >= 4) {
                    for (std::uint32_t tx = 0; tx < tiles; tx += 4) {
                        Lines4Sse2<Stream>(lv, rowLin + std::size_t{16} * tx,
                                           rowSwz + std::size_t{kTileSpread[tx]} * tileBytes);
                    }
                    continue;
                }
            }
            if constexpr (Simd && Bpp == 4) {
                for (std::uint32_t tx = 0; tx < tiles; ++tx) {
                    Tile4Sse2<Unswizzle, Stream>(lv, rowLin + std::size_t{16} * tx,
                                                 rowSwz + std::size_t{kTileSpread[tx]} * tileBytes);
                }
                continue;
            }
#endif
            if constexpr (Bpp == 1 && std::endian::native == std::endian::little) {
                if (tiles >= 2) {
                    for (std::uint32_t tx = 0; tx < tiles; tx += 2) {
                        TilePair1Portable<Unswizzle>(lv, rowLin + std::size_t{4} * tx,
                                                     rowSwz + std::size_t{kTileSpread[tx]} * tileBytes);
                    }
                    continue;
                }
            }
            for (std::uint32_t tx = 0; tx < tiles; ++tx) {
                TilePortable<Bpp, Unswizzle>(lv, rowLin + std::size_t{4} * tx * bpp,
                                             rowSwz + std::size_t{kTileSpread[tx]} * tileBytes);
            }
        }
    }

    // Whether the SIMD stores of a square starting at these offsets may stream: they all lie a multiple of 16
    // bytes past its first one, which must be aligned.
    bool Streamable(std::size_t linear, std::size_t swizzled) const {
        if constexpr (Simd && (Bpp == 1 || Bpp == 4)) {
            if (!stream) {
                return false;
            }
            const std::uintptr_t first =
                reinterpret_cast<std::uintptr_t>(lv.out) + (Unswizzle ? linear : swizzled);
            return first % 16 == 0 && (!Unswizzle || lv.stride % 16 == 0);
        } else {
            return false;
        }
    }

    // A square of the walk: side s at (x, y), its first texel being number `index` of the swizzled order.
    // Larger than a block, it is cut into blocks, each contiguous in swizzled order at its Morton position
    // among the blocks; they are taken row by row, so that each linear row is read or written in long runs.
    void operator()(std::uint32_t x, std::uint32_t y, std::uint32_t s, std::uint64_t index) const {
        const std::size_t bpp = TexelBytes<Bpp>(lv);
        const std::size_t linear = std::size_t{y} * lv.stride + std::size_t{x} * bpp;
        const std::size_t swizzled = static_cast<std::size_t>(index) * bpp;
        if (s <= kBlock) {
            Block(lv, linear, swizzled, s);
            return;
        }
        const std::uint32_t perSide = s / kBlock;
        const std::size_t blockBytes = std::size_t{kBlock} * kBlock * bpp;
        const bool streamed = Streamable(linear, swizzled);
        auto offsets = [&](std::uint32_t bx, std::uint32_t by) {
            const std::size_t k = std::size_t{Spread(bx)} | std::size_t{Spread(by)} << 1;
            return Next{true, linear + std::size_t{by} * kBlock * lv.stride + std::size_t{bx} * kBlock * bpp,
                        swizzled + k * blockBytes};
        };
        for (std::uint32_t by = 0; by < perSide; ++by) {
            for (std::uint32_t bx = 0; bx < perSide; ++bx) {
                const Next at = offsets(bx, by);
                // The next block in this order, at the start of the next block row after the last of a row.
                Next next = bx + 1 < perSide ? offsets(bx + 1, by) : offsets(0, by + 1);
                next.any = bx + 1 < perSide || by + 1 < perSide;
                if (streamed) {
                    Block<true>(lv, at.linear, at.swizzled, kBlock, next);
                } else {
                    Block(lv, at.linear, at.swizzled, kBlock, next);
                }
            }
        }
    }
};

// From this level size on the SIMD stores stream: level and source no longer stay in the caches together
// (measured on 4, 8, 16 and 64 MiB levels: a loss at 4, about even at 8, a clear gain above).
constexpr std::size_t kStreamBytes = std::size_t{8} << 20;

template <int Bpp, bool Simd>
void Run(const Level& lv, std::uint32_t width, std::uint32_t height, bool unswizzle) {
    const bool stream = Simd && std::size_t{width} * height * lv.bpp >= kStreamBytes;
    if (unswizzle) {
        ForEachSquare(width, height, Mover<Bpp, true, Simd>{lv, stream});
    } else {
        ForEachSquare(width, height, Mover<Bpp, false, Simd>{lv, stream});
    }
#if QUORNEL_XBOX_SSE2
    if (stream) {
        // Streaming stores are weakly ordered: make them visible before the caller goes on.
        _mm_sfence();
    }
#endif
}

std::string Dimensions(std::uint32_t width, std::uint32_t height, std::uint32_t bpp) {
    return "(" + std::to_string(width) + " x " + std::to_string(height) + " texels of " +
           std::to_string(bpp) + (bpp == 1 ? " byte)" : " bytes)");
}

std::string ByteCount(std::uint64_t texels, std::uint32_t bpp) {
    if (texels > std::numeric_limits<std::uint64_t>::max() / bpp) {
        return "more than " + std::to_string(std::numeric_limits<std::uint64_t>::max());
    }
    return std::to_string(texels * bpp);
}

// Byte count of the level, checked against what `available` bytes can hold (without overflow).
std::size_t LevelBytes(std::size_t available, std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                       const char* what) {
    const std::uint64_t texels = std::uint64_t{width} * height;
    if (texels == 0) {
        return 0;
    }
    if (bpp == 0) {
        throw Error("Xbox texture level " + Dimensions(width, height, bpp) +
                    ": a texel needs at least 1 byte");
    }
    if (texels > available / bpp) {
        throw Error(std::string(what) + "the Xbox texture level " + Dimensions(width, height, bpp) +
                    " needs " + ByteCount(texels, bpp) + " bytes, only " + std::to_string(available) +
                    " are there");
    }
    return static_cast<std::size_t>(texels) * bpp;
}

constexpr const char* kReadError = "Stream read error: ";

std::size_t Reorder(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t width,
                    std::uint32_t height, std::uint32_t bpp, bool unswizzle, bool simd) {
    const std::size_t n = LevelBytes(in.size(), width, height, bpp, kReadError);
    LevelBytes(out.size(), width, height, bpp, "Out of room: ");
    if (n == 0) {
        return 0;
    }
    const auto inBegin = reinterpret_cast<std::uintptr_t>(in.data());
    const auto outBegin = reinterpret_cast<std::uintptr_t>(out.data());
    if (inBegin < outBegin + n && outBegin < inBegin + n) {
        throw Error("Xbox texture level " + Dimensions(width, height, bpp) + ": input and output overlap");
    }
    const Level lv{in.data(), out.data(), std::size_t{width} * bpp, bpp};
    if (simd) {
        switch (bpp) {
        case 1:
            Run<1, true>(lv, width, height, unswizzle);
            return n;
        case 4:
            Run<4, true>(lv, width, height, unswizzle);
            return n;
        default:
            break;
        }
    }
    switch (bpp) {
    case 1:
        Run<1, false>(lv, width, height, unswizzle);
        break;
    case 4:
        Run<4, false>(lv, width, height, unswizzle);
        break;
    default:
        Run<0, false>(lv, width, height, unswizzle);
        break;
    }
    return n;
}

} // namespace

std::size_t SwizzleLevel(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t width,
                         std::uint32_t height, std::uint32_t bytesPerTexel, bool unswizzle) {
#if QUORNEL_XBOX_SSE2
    constexpr bool simd = true;
#else
    constexpr bool simd = false;
#endif
    return Reorder(in, out, width, height, bytesPerTexel, unswizzle, simd);
}

std::size_t SwizzleLevelPortable(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                 std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerTexel,
                                 bool unswizzle) {
    return Reorder(in, out, width, height, bytesPerTexel, unswizzle, false);
}

std::size_t TXboxTexture::Swizzle(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel) {
    return Reorder(width, height, bytesPerPixel, false);
}

std::size_t TXboxTexture::Unswizzle(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel) {
    return Reorder(width, height, bytesPerPixel, true);
}

std::size_t TXboxTexture::Reorder(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel,
                                  bool unswizzle) {
    Width = width;
    Height = height;
    BytesPerPixel = bytesPerPixel;
    // Checked before OutStream changes, so that a refused level leaves it as it was.
    const std::size_t n = LevelBytes(InStream.size(), width, height, bytesPerPixel, kReadError);
    // OutStream takes the size of InStream; bytes past the level pass through unchanged. An object reused for
    // levels of one size keeps its buffer, and the level's own bytes are written only once.
    OutStream.resize(InStream.size());
    std::copy(InStream.begin() + static_cast<std::ptrdiff_t>(n), InStream.end(),
              OutStream.begin() + static_cast<std::ptrdiff_t>(n));
    return SwizzleLevel(InStream, OutStream, width, height, bytesPerPixel, unswizzle);
}

} // namespace quornel
