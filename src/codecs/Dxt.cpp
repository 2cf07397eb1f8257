/*
 * Compresses pixels to DXT1 or DXT3 blocks with squish, and decompresses DXT1, DXT3 and DXT5.
 * Compression takes two passes: a quick range fit writes every block and records how far it
 * misses, then the slower cluster fit retries only the worst blocks and keeps its result where it
 * is closer. DxtLevelEncoder holds the state between the passes, so all rows must be range fitted
 * before Finish is called. Both passes can spread over threads, which need no locks because each
 * block has its own place in the output and in the list of misses.
 */
#include "codecs/Dxt.h"

#include "common/Error.h"
#include "common/platform/Platform.h"

#include <squish.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace quornel {

namespace {

int SquishFlags(BlockFormat format) {
    switch (format) {
    case BlockFormat::Dxt1:
        return squish::kDxt1;
    case BlockFormat::Dxt3:
        return squish::kDxt3;
    case BlockFormat::Dxt5:
        return squish::kDxt5;
    }
    // Reached only by a value outside the three enumerators.
    return squish::kDxt1;
}

// Rounds up, so 5 pixels take 2 blocks and 0 take none. Adding 3 before dividing would overflow
// for widths near the 32-bit limit.
std::uint32_t Blocks(std::uint32_t pixels) {
    return pixels / 4 + (pixels % 4 != 0 ? 1 : 0);
}

// The squared colour error of a compressed block over the pixels that count: those inside the level, and for
// DXT1 those it keeps opaque (the others become transparent black whatever the fit).
int ColourError(const std::uint8_t* pixels, int mask, const void* block, int flags) {
    std::uint8_t decoded[64];
    squish::Decompress(decoded, block, flags);
    // An int is wide enough: 16 pixels of 3 channels, each off by 255, sum to 3,121,200.
    int error = 0;
    for (int i = 0; i < 16; ++i) {
        if ((mask & (1 << i)) == 0 || ((flags & squish::kDxt1) != 0 && pixels[i * 4 + 3] < 128)) {
            continue;
        }
        // Only red, green and blue count; alpha is left out of the comparison.
        for (int c = 0; c < 3; ++c) {
            const int d = int{pixels[i * 4 + c]} - int{decoded[i * 4 + c]};
            error += d * d;
        }
    }
    return error;
}

// The pixels to compress: RGBA texels, or colours (blue, green, red) and an alpha plane.
struct Source {
    // A non-null rgba decides the layout. Otherwise bgr and alpha must both be set, with one alpha
    // byte for each three colour bytes.
    const std::uint8_t* rgba = nullptr;
    const std::uint8_t* bgr = nullptr;
    const std::uint8_t* alpha = nullptr;

    void Pixel(std::size_t i, std::uint8_t* p) const {
        if (rgba != nullptr) {
            std::memcpy(p, rgba + i * 4, 4);
            return;
        }
        // squish takes red first, so the blue, green, red order is turned round here.
        p[0] = bgr[i * 3 + 2];
        p[1] = bgr[i * 3 + 1];
        p[2] = bgr[i * 3];
        p[3] = alpha[i];
    }
};

// One picture level being compressed, as a view that owns neither pixels nor output. It is filled
// by position in braces, so the order of these members matters to DxtLevelEncoder.
struct Level {
    int flags;
    Source source;
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t* out;
    std::size_t blockBytes;

    std::uint32_t Across() const { return Blocks(width); }

    // Block `index`'s 16 pixels (those outside the level zero and masked off); returns the mask.
    int Gather(std::uint64_t index, std::uint8_t* pixels) const {
        // Blocks are numbered row by row. At width 10 there are 3 across, so index 5 is column 2,
        // row 1, starting at pixel (8, 4). Only x 8 and 9 lie inside the level, so with enough
        // rows the mask is 0x3333.
        const auto bx = static_cast<std::uint32_t>(index % Across());
        const auto by = static_cast<std::uint32_t>(index / Across());
        int mask = 0;
        for (std::uint32_t py = 0; py < 4; ++py) {
            const std::uint32_t y = by * 4 + py;
            for (std::uint32_t px = 0; px < 4; ++px) {
                const std::uint32_t x = bx * 4 + px;
                std::uint8_t* p = pixels + (py * 4 + px) * 4;
                if (x < width && y < height) {
                    source.Pixel(std::size_t{y} * width + x, p);
                    mask |= 1 << (py * 4 + px);
                } else {
                    std::memset(p, 0, 4);
                }
            }
        }
        return mask;
    }
    std::uint8_t* Block(std::uint64_t index) const { return out + index * blockBytes; }
};

// Blocks first .. last - 1 by range fit, with uniform channel weights (what a PSNR measures); each block's
// miss goes to misses.
void RangeFitBlocks(const Level& level, std::uint32_t* misses, std::uint64_t first, std::uint64_t last) {
    std::uint8_t pixels[64];
    for (std::uint64_t i = first; i < last; ++i) {
        const int mask = level.Gather(i, pixels);
        std::uint8_t* block = level.Block(i);
        squish::CompressMasked(pixels, mask, block, level.flags | squish::kColourRangeFit, nullptr);
        const int count = std::popcount(static_cast<unsigned>(mask));
        // Scales the error to a full 16 pixels so that edge blocks compare fairly with whole ones:
        // 300 over 4 pixels counts as 1200. An empty mask gives 0 instead of a division by zero.
        misses[i] = count == 0 ? 0
                               : static_cast<std::uint32_t>(ColourError(pixels, mask, block, level.flags)) *
                                     16 / static_cast<std::uint32_t>(count);
    }
}

// The chosen blocks by cluster fit, keeping it where it beats range fit.
void ClusterFitBlocks(const Level& level, const std::uint32_t* chosen, std::size_t first, std::size_t last) {
    std::uint8_t pixels[64];
    // Room for the largest block; DXT1 uses only the first 8 bytes.
    std::uint8_t cluster[16];
    for (std::size_t n = first; n < last; ++n) {
        const int mask = level.Gather(chosen[n], pixels);
        std::uint8_t* block = level.Block(chosen[n]);
        squish::CompressMasked(pixels, mask, cluster, level.flags | squish::kColourClusterFit, nullptr);
        // The block must already hold its range fit result, as that is what the new one is
        // measured against. A tie keeps it.
        if (ColourError(pixels, mask, cluster, level.flags) < ColourError(pixels, mask, block, level.flags)) {
            std::memcpy(block, cluster, level.blockBytes);
        }
    }
}

// Runs work(first, last) over 0 .. count - 1 in takes of `take`, on up to `threads` threads (the calling one
// among them), no more than one per `perThread` items.
template <typename Work>
void Share(std::uint64_t count, std::uint64_t take, std::uint64_t perThread, unsigned threads, Work work) {
    // 5000 items at 1024 a thread allow 4 threads. 100 items give 0, and then the calling thread
    // does everything in one call; with a count of 0 that call gets an empty range.
    threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, count / perThread));
    if (threads <= 1) {
        work(std::uint64_t{0}, count);
        return;
    }
    std::atomic<std::uint64_t> next{0};
    auto loop = [&] {
        for (;;) {
            // fetch_add hands each range to one thread only. With 40 items in takes of 16 the
            // ranges are 0 to 16, 16 to 32 and 32 to 40. work runs on several threads at once and
            // must not throw, since an exception leaving a helper thread ends the program.
            const std::uint64_t first = next.fetch_add(take);
            if (first >= count) {
                return;
            }
            work(first, std::min(count, first + take));
        }
    };
    // Declared after next and loop so that it is destroyed first: a jthread joins in its
    // destructor, and the helpers use next, count and work by reference until then. Share
    // therefore returns only when all the work is done.
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(loop);
        } catch (const std::system_error&) {
            break; // fewer threads to be had: the work is shared among those running
        }
    }
    loop();
}

// Range fit takes under a microsecond a block, squish's cluster fit some forty times as long: a level is
// shared out in takes of 4 block rows' worth of range fit, at least 1024 blocks a thread, and its cluster
// fit blocks 16 at a time, at least 32 a thread.
constexpr std::uint64_t kRangeTake = 4096;
constexpr std::uint64_t kRangePerThread = 1024;
constexpr std::uint64_t kClusterTake = 16;
// With fewer than 64 chosen blocks the cluster fit stays on the calling thread.
constexpr std::uint64_t kClusterPerThread = 32;

} // namespace

// Picks the blocks worth a second try and returns their indexes in ascending order. Each miss is a
// sum over 16 pixels of 3 channels, so the threshold compares the mean squared error of a channel
// with kRangeFitGoodEnough.
std::vector<std::uint32_t> BlocksForClusterFit(std::span<const std::uint32_t> misses) {
    std::vector<std::uint32_t> chosen;
    for (std::size_t i = 0; i < misses.size(); ++i) {
        if (misses[i] > kRangeFitGoodEnough * 3 * 16) {
            chosen.push_back(static_cast<std::uint32_t>(i));
        }
    }
    // Caps the slow pass at a share of the level, while the floor lets small levels have more than
    // that share.
    const std::size_t most = std::max<std::size_t>(misses.size() / kClusterFitShare, kClusterFitFloor);
    if (chosen.size() > most) {
        // The worst misses first, ties to the block first in the level: the same choice on any machine.
        const auto worse = [&](std::uint32_t a, std::uint32_t b) {
            return misses[a] != misses[b] ? misses[a] > misses[b] : a < b;
        };
        // Moves the worst blocks to the front without sorting the rest, which is enough for the
        // cut that follows. The final sort puts the indexes back in level order, as when nothing
        // is cut.
        std::nth_element(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(most), chosen.end(),
                         worse);
        chosen.resize(most);
        std::sort(chosen.begin(), chosen.end());
    }
    return chosen;
}

BlockFormat BlockFormatOf(DxtFormat format) {
    return format == DxtFormat::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
}

std::size_t BlockBytes(BlockFormat format) {
    return format == BlockFormat::Dxt1 ? 8 : 16;
}

// Even a partly covered block is stored whole: 10x6 in DXT1 is 3 by 2 blocks of 8 bytes, 48 in
// all, and 1x1 in DXT3 takes 16. The product is formed in 64 bits so that large sizes do not wrap.
std::uint64_t DxtLevelBytes(BlockFormat format, std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{Blocks(width)} * Blocks(height) * BlockBytes(format);
}

namespace {

// A thread count of 0 asks for as many threads as there are usable cores.
unsigned ThreadsOr(unsigned threads) {
    return threads != 0 ? threads : platform::UsableCores();
}

// Runs in the constructors before any pixel is read, because the passes work through raw pointers
// and have no bounds checks of their own. The output must match exactly; a larger buffer is
// refused too.
void CheckSizes(BlockFormat format, std::uint64_t pixelBytes, std::uint64_t expected, std::uint32_t width,
                std::uint32_t height, std::size_t outBytes) {
    if (format == BlockFormat::Dxt5) {
        throw Error("Internal error: DXT5 is read, never written");
    }
    if (pixelBytes != expected || outBytes != DxtLevelBytes(format, width, height)) {
        throw Error("Internal error: DXT level buffers of the wrong size");
    }
}

} // namespace

// Keeps only pointers to the pixels and the output, so the caller's buffers must outlive the last
// pass.
DxtLevelEncoder::DxtLevelEncoder(BlockFormat format, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                 std::uint32_t height, std::span<std::uint8_t> out)
    : format_(format), rgba_(rgba.data()), width_(width), height_(height), out_(out) {
    CheckSizes(format, rgba.size(), std::uint64_t{width} * height * 4, width, height, out.size());
    misses_.resize(std::uint64_t{Blocks(width)} * Blocks(height));
}

// rgba_ must stay null here, because Source::Pixel reads the two planes only in that case.
DxtLevelEncoder::DxtLevelEncoder(BlockFormat format, std::span<const std::uint8_t> bgr,
                                 std::span<const std::uint8_t> alpha, std::uint32_t width,
                                 std::uint32_t height, std::span<std::uint8_t> out)
    : format_(format), bgr_(bgr.data()), alpha_(alpha.data()), width_(width), height_(height), out_(out) {
    CheckSizes(format, bgr.size(), std::uint64_t{width} * height * 3, width, height, out.size());
    CheckSizes(format, alpha.size(), std::uint64_t{width} * height, width, height, out.size());
    misses_.resize(std::uint64_t{Blocks(width)} * Blocks(height));
}

std::uint32_t DxtLevelEncoder::BlockRows() const {
    return Blocks(height_);
}

// Takes block rows, not pixel rows, with last excluded and cut to the level's end. At width 10,
// rows 1 to 2 are blocks 3 to 5. Calls for separate rows may run at the same time.
void DxtLevelEncoder::RangeFitRows(std::uint32_t first, std::uint32_t last) {
    const Level level{SquishFlags(format_), Source{rgba_, bgr_, alpha_}, width_, height_,
                      out_.data(),          BlockBytes(format_)};
    const std::uint64_t across = Blocks(width_);
    RangeFitBlocks(level, misses_.data(), first * across, std::min(last, BlockRows()) * across);
}

void DxtLevelEncoder::RangeFitAll(unsigned threads) {
    // Whole block rows, about kRangeTake blocks a take.
    const std::uint64_t across = std::max(1u, Blocks(width_));
    // Turns the block counts into whole rows: 256 blocks across give takes of 16 rows and at least
    // 4 rows a thread. Levels wider than the constants would give 0 rows, hence the lower limit of
    // 1; the one on across keeps a zero width from dividing by zero.
    Share(BlockRows(), std::max<std::uint64_t>(1, kRangeTake / across),
          std::max<std::uint64_t>(1, kRangePerThread / across), ThreadsOr(threads),
          [&](std::uint64_t first, std::uint64_t last) {
              RangeFitRows(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
          });
}

void DxtLevelEncoder::Finish(unsigned threads) {
    const Level level{SquishFlags(format_), Source{rgba_, bgr_, alpha_}, width_, height_,
                      out_.data(),          BlockBytes(format_)};
    // Chosen from the misses of the whole level at once, so the result does not depend on how the
    // rows were shared out. The misses are given up right after, so no rows can be range fitted
    // once Finish has begun.
    const std::vector<std::uint32_t> chosen = BlocksForClusterFit(misses_);
    std::vector<std::uint32_t>().swap(misses_); // its storage back before the slower pass
    Share(chosen.size(), kClusterTake, kClusterPerThread, ThreadsOr(threads),
          [&](std::uint64_t first, std::uint64_t last) {
              ClusterFitBlocks(level, chosen.data(), first, last);
          });
}

// Writes into the caller's buffer, which must be exactly DxtLevelBytes long. The other overload
// allocates that buffer and ends up here.
void CompressDxt(BlockFormat format, std::span<const std::uint8_t> rgba, std::uint32_t width,
                 std::uint32_t height, std::span<std::uint8_t> out, unsigned threads) {
    DxtLevelEncoder encoder(format, rgba, width, height, out);
    encoder.RangeFitAll(threads);
    encoder.Finish(threads);
}

std::vector<std::uint8_t> CompressDxtPlanes(BlockFormat format, std::span<const std::uint8_t> bgr,
                                            std::span<const std::uint8_t> alpha, std::uint32_t width,
                                            std::uint32_t height, unsigned threads) {
    std::vector<std::uint8_t> out(DxtLevelBytes(format, width, height));
    DxtLevelEncoder encoder(format, bgr, alpha, width, height, out);
    encoder.RangeFitAll(threads);
    encoder.Finish(threads);
    return out;
}

std::vector<std::uint8_t> CompressDxt(BlockFormat format, std::span<const std::uint8_t> rgba,
                                      std::uint32_t width, std::uint32_t height, unsigned threads) {
    std::vector<std::uint8_t> out(DxtLevelBytes(format, width, height));
    CompressDxt(format, rgba, width, height, out, threads);
    return out;
}

// Unlike compression this accepts DXT5 too. Surplus bytes after the needed blocks are ignored, but
// too few throw before anything is decoded.
std::vector<std::uint8_t> DecompressDxt(BlockFormat format, std::span<const std::uint8_t> blocks,
                                        std::uint32_t width, std::uint32_t height) {
    const std::uint64_t needed = DxtLevelBytes(format, width, height);
    if (blocks.size() < needed) {
        throw Error("A " + std::to_string(width) + "x" + std::to_string(height) + " level takes " +
                    std::to_string(needed) + " bytes of blocks, but only " + std::to_string(blocks.size()) +
                    " are there");
    }
    const int flags = SquishFlags(format);
    const std::size_t blockBytes = BlockBytes(format);
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    const std::uint32_t across = Blocks(width);
    std::uint8_t pixels[64];
    for (std::uint32_t by = 0; by < Blocks(height); ++by) {
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            squish::Decompress(pixels, blocks.data() + (std::size_t{by} * across + bx) * blockBytes, flags);
            // squish always decodes a full 4x4 block, so it goes to a scratch buffer and only the
            // part inside the level is copied. At width 10 the third block gives 2 pixels a row;
            // copying 4 would run into the next row.
            const std::uint32_t h = std::min<std::uint32_t>(4, height - by * 4);
            const std::uint32_t w = std::min<std::uint32_t>(4, width - bx * 4);
            for (std::uint32_t py = 0; py < h; ++py) {
                std::memcpy(rgba.data() + ((std::size_t{by} * 4 + py) * width + bx * 4) * 4, pixels + py * 16,
                            std::size_t{w} * 4);
            }
        }
    }
    return rgba;
}

} // namespace quornel
