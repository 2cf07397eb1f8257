#include "codecs/Dxt.h"

#include "common/Error.h"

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
    return squish::kDxt1;
}

std::uint32_t Blocks(std::uint32_t pixels) {
    return pixels / 4 + (pixels % 4 != 0 ? 1 : 0);
}

// The squared colour error of a compressed block over the pixels that count: those inside the level, and for
// DXT1 those it keeps opaque (the others become transparent black whatever the fit).
int ColourError(const std::uint8_t* pixels, int mask, const void* block, int flags) {
    std::uint8_t decoded[64];
    squish::Decompress(decoded, block, flags);
    int error = 0;
    for (int i = 0; i < 16; ++i) {
        if ((mask & (1 << i)) == 0 || ((flags & squish::kDxt1) != 0 && pixels[i * 4 + 3] < 128)) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const int d = int{pixels[i * 4 + c]} - int{decoded[i * 4 + c]};
            error += d * d;
        }
    }
    return error;
}

// A block whose range fit misses by at most this mean squared error per channel keeps it: cluster fit takes
// some twenty times as long and gains little there. Measured on smooth 4096 x 4096 renders: cluster fit runs
// on about 40 % of the blocks, the picture ends 0.3 dB below cluster fit everywhere and 1.5 dB above range
// fit.
constexpr int kRangeFitGoodEnough = 4;

// Block rows first .. last - 1: each block's 16 pixels gathered (those outside the level masked off) and
// compressed with uniform channel weights, which is what a PSNR measures: range fit first, then cluster fit
// where range fit falls short, keeping the better of the two.
// The pixels to compress: RGBA texels, or colours (blue, green, red) and an alpha plane.
struct Source {
    const std::uint8_t* rgba = nullptr;
    const std::uint8_t* bgr = nullptr;
    const std::uint8_t* alpha = nullptr;

    void Pixel(std::size_t i, std::uint8_t* p) const {
        if (rgba != nullptr) {
            std::memcpy(p, rgba + i * 4, 4);
            return;
        }
        p[0] = bgr[i * 3 + 2];
        p[1] = bgr[i * 3 + 1];
        p[2] = bgr[i * 3];
        p[3] = alpha[i];
    }
};

void CompressRows(int flags, const Source& source, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* out, std::size_t blockBytes, std::uint32_t first, std::uint32_t last) {
    const std::uint32_t across = Blocks(width);
    std::uint8_t pixels[64];
    for (std::uint32_t by = first; by < last; ++by) {
        std::uint8_t* block = out + std::size_t{by} * across * blockBytes;
        for (std::uint32_t bx = 0; bx < across; ++bx, block += blockBytes) {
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
            squish::CompressMasked(pixels, mask, block, flags | squish::kColourRangeFit, nullptr);
            const int rangeError = ColourError(pixels, mask, block, flags);
            if (rangeError > kRangeFitGoodEnough * 3 * std::popcount(static_cast<unsigned>(mask))) {
                std::uint8_t cluster[16];
                squish::CompressMasked(pixels, mask, cluster, flags | squish::kColourClusterFit, nullptr);
                if (ColourError(pixels, mask, cluster, flags) < rangeError) {
                    std::memcpy(block, cluster, blockBytes);
                }
            }
        }
    }
}

// Below this many blocks a level is compressed on the calling thread: starting threads would cost more.
constexpr std::uint64_t kBlocksPerThread = 1024;
// Block rows a thread takes at a time.
constexpr std::uint32_t kRowsPerTake = 4;

} // namespace

BlockFormat BlockFormatOf(DxtFormat format) {
    return format == DxtFormat::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
}

std::size_t BlockBytes(BlockFormat format) {
    return format == BlockFormat::Dxt1 ? 8 : 16;
}

std::uint64_t DxtLevelBytes(BlockFormat format, std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{Blocks(width)} * Blocks(height) * BlockBytes(format);
}

namespace {

void CompressSource(BlockFormat format, const Source& source, std::uint32_t width, std::uint32_t height,
                    std::span<std::uint8_t> out, unsigned threads) {
    const int flags = SquishFlags(format);
    const std::size_t blockBytes = BlockBytes(format);
    const std::uint32_t rows = Blocks(height);
    const std::uint64_t blocks = std::uint64_t{Blocks(width)} * rows;
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, blocks / kBlocksPerThread));
    if (threads <= 1) {
        CompressRows(flags, source, width, height, out.data(), blockBytes, 0, rows);
        return;
    }
    std::atomic<std::uint32_t> next{0};
    auto work = [&] {
        for (;;) {
            const std::uint32_t first = next.fetch_add(kRowsPerTake);
            if (first >= rows) {
                return;
            }
            CompressRows(flags, source, width, height, out.data(), blockBytes, first,
                         std::min(rows, first + kRowsPerTake));
        }
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads to be had: the rows are shared among those running
        }
    }
    work();
}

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

void CompressDxt(BlockFormat format, std::span<const std::uint8_t> rgba, std::uint32_t width,
                 std::uint32_t height, std::span<std::uint8_t> out, unsigned threads) {
    CheckSizes(format, rgba.size(), std::uint64_t{width} * height * 4, width, height, out.size());
    CompressSource(format, Source{rgba.data(), nullptr, nullptr}, width, height, out, threads);
}

std::vector<std::uint8_t> CompressDxtPlanes(BlockFormat format, std::span<const std::uint8_t> bgr,
                                            std::span<const std::uint8_t> alpha, std::uint32_t width,
                                            std::uint32_t height, unsigned threads) {
    std::vector<std::uint8_t> out(DxtLevelBytes(format, width, height));
    CheckSizes(format, bgr.size(), std::uint64_t{width} * height * 3, width, height, out.size());
    CheckSizes(format, alpha.size(), std::uint64_t{width} * height, width, height, out.size());
    CompressSource(format, Source{nullptr, bgr.data(), alpha.data()}, width, height, out, threads);
    return out;
}

std::vector<std::uint8_t> CompressDxt(BlockFormat format, std::span<const std::uint8_t> rgba,
                                      std::uint32_t width, std::uint32_t height, unsigned threads) {
    std::vector<std::uint8_t> out(DxtLevelBytes(format, width, height));
    CompressDxt(format, rgba, width, height, out, threads);
    return out;
}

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
