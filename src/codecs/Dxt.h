// S3TC block compression of 4 x 4 pixel blocks through libsquish: DXT1 and DXT3 both ways, DXT5 read only
// (the DDS files other tools write when asked for DXT3). Encoding uses squish's cluster fit for every block
// whose fast range fit misses by more than a mean squared error of 4 per channel (keeping the better of the
// two), the block rows shared out among threads. DXT1 uses its transparent colour only for pixels with alpha
// below 128 and stores all others opaque; DXT3 stores alpha in 4 bits. Levels of any size: edge blocks are
// padded by squish's mask, and a level 0 pixels wide or high has no blocks.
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

// Decompresses DxtLevelBytes bytes of blocks into width x height RGBA pixels (rows from the top). Throws
// Error when blocks holds fewer bytes; bytes beyond are ignored.
std::vector<std::uint8_t> DecompressDxt(BlockFormat format, std::span<const std::uint8_t> blocks,
                                        std::uint32_t width, std::uint32_t height);

} // namespace quornel
