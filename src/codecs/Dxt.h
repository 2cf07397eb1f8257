// S3TC block compression of 4 x 4 pixel blocks through libsquish: DXT1 and DXT3 both ways, DXT5 read only
// (the DDS files other tools write when asked for DXT3). Encoding takes squish's range fit for every block,
// then its cluster fit for the blocks range fit missed worst (keeping the better of the two), each pass
// shared out among threads. DXT1 uses its transparent colour only for pixels with alpha below 128 and stores
// all others opaque; DXT3 stores alpha in 4 bits. Levels of any size: edge blocks are padded by squish's
// mask, and a level 0 pixels wide or high has no blocks.
#pragma once

#include "codecs/Dds.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quornel {

enum class BlockFormat { Dxt1, Dxt3, Dxt5 };

BlockFormat BlockFormatOf(DxtFormat format);

// 8 bytes a block for DXT1, 16 for DXT3 and DXT5.
std::size_t BlockBytes(BlockFormat format);

// ceil(width / 4) x ceil(height / 4) blocks of BlockBytes(format): what a level of that size takes.
std::uint64_t DxtLevelBytes(BlockFormat format, std::uint32_t width, std::uint32_t height);

// Compresses width x height RGBA pixels (4 bytes each, rows from the top) into out, which must hold exactly
// DxtLevelBytes bytes. Throws Error for DXT5 or spans of the wrong size. threads 0: one per processor.
void CompressDxt(BlockFormat format, std::span<const std::uint8_t> rgba, std::uint32_t width,
                 std::uint32_t height, std::span<std::uint8_t> out, unsigned threads = 0);
std::vector<std::uint8_t> CompressDxt(BlockFormat format, std::span<const std::uint8_t> rgba,
                                      std::uint32_t width, std::uint32_t height, unsigned threads = 0);
// The same blocks from the pixels as colours (3 bytes blue, green, red) and an alpha plane, which the mipmap
// chain holds anyway: the import then needs no RGBA copy of a large picture.
std::vector<std::uint8_t> CompressDxtPlanes(BlockFormat format, std::span<const std::uint8_t> bgr,
                                            std::span<const std::uint8_t> alpha, std::uint32_t width,
                                            std::uint32_t height, unsigned threads = 0);

// A block whose range fit misses by at most this mean squared error per channel keeps it.
constexpr std::uint32_t kRangeFitGoodEnough = 4;
// Of the blocks missed by more, cluster fit takes at most one in this many of a level's blocks, the worst
// first, and never fewer than kClusterFitFloor: squish's cluster fit costs some forty times its range fit,
// and its gain is spread thin over every block (1.5 dB of PSNR on photographs when run on all of them),
// so it goes where range fit fails visibly, at a cost bounded for any picture.
constexpr std::size_t kClusterFitShare = 64;
constexpr std::size_t kClusterFitFloor = 256;

// The blocks of a level given to cluster fit, ascending. misses: per block, the squared colour error of its
// range fit per pixel times 16 (48 times the mean squared error per channel). Ties go to the block first
// in the level, so the choice is the same on any machine and with any number of threads.
std::vector<std::uint32_t> BlocksForClusterFit(std::span<const std::uint32_t> misses);

// A level compressed in two steps, for pixels that come in a band of rows at a time: range fit of block
// rows as their pixels are in place (from any threads, each block row once), then Finish, once every block
// row had it: cluster fit for the worst misses. The same blocks as CompressDxt. The pixels (RGBA texels, or
// colours as blue, green, red and an alpha plane) and out stay in place until Finish returns; a constructor
// throws Error for DXT5 or spans of the wrong size.
class DxtLevelEncoder {
public:
    DxtLevelEncoder(BlockFormat format, std::span<const std::uint8_t> rgba, std::uint32_t width,
                    std::uint32_t height, std::span<std::uint8_t> out);
    DxtLevelEncoder(BlockFormat format, std::span<const std::uint8_t> bgr,
                    std::span<const std::uint8_t> alpha, std::uint32_t width, std::uint32_t height,
                    std::span<std::uint8_t> out);

    std::uint32_t BlockRows() const;
    // Block rows first .. last - 1: pixel rows 4 x first up to 4 x last (or the level's end) must be in.
    void RangeFitRows(std::uint32_t first, std::uint32_t last);
    // Every block row, shared out among threads (0: one per processor).
    void RangeFitAll(unsigned threads = 0);
    void Finish(unsigned threads = 0);

private:
    BlockFormat format_;
    const std::uint8_t* rgba_ = nullptr;
    const std::uint8_t* bgr_ = nullptr;
    const std::uint8_t* alpha_ = nullptr;
    std::uint32_t width_;
    std::uint32_t height_;
    std::span<std::uint8_t> out_;
    // Per block, the miss of its range fit, as BlocksForClusterFit takes it.
    std::vector<std::uint32_t> misses_;
};

// Decompresses DxtLevelBytes bytes of blocks into width x height RGBA pixels (rows from the top). Throws
// Error when blocks holds fewer bytes; bytes beyond are ignored.
std::vector<std::uint8_t> DecompressDxt(BlockFormat format, std::span<const std::uint8_t> blocks,
                                        std::uint32_t width, std::uint32_t height);

} // namespace quornel
