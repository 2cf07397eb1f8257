// One level of one TEX entry as RGBA pixels for the window's preview: RGBA texels as stored (unswizzled in
// Xbox mode), DXT1 and DXT3 blocks decoded on several threads, PALN indices looked up in the palette
// (unswizzled in Xbox mode). Refuses entries of an unknown kind, damaged entries and levels that do not
// exist, with a text for the user; never shows anything itself.
#pragma once

#include "codecs/Picture.h"
#include "tex/TexFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quornel {

class FileStream;

struct PreviewLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// What the preview says of an entry before any texel is read.
struct EntrySummary {
    TexKind kind = TexKind::Unknown;
    std::string tag; // as stored, for an entry of an unknown kind
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The levels that can be shown, level 1 first; PALN entries have one.
    std::vector<PreviewLevel> levels;
};

// Reads the entry's header and walks its levels. Throws Error for a damaged entry; an entry of an unknown
// kind is described (kind Unknown, no levels), not refused.
EntrySummary SummarizeEntry(FileStream& tex, std::uint32_t entryOffset);

// The text the preview shows in place of an entry of an unknown kind.
std::string UnknownKindText(const EntrySummary& entry);

// Where the pixels go: called once with the level's size, it returns width x height x 4 bytes the decoder
// fills completely. The caller's own storage (the window's image) needs neither a copy nor a zeroing pass.
using PixelTarget = std::function<std::span<std::uint8_t>(std::uint32_t width, std::uint32_t height)>;

// Level n (1 = the main image) of the entry at entryOffset as width x height RGBA pixels, rows from the top,
// written into what target gives. Throws Error with the reason when the entry is of an unknown kind, damaged
// or has no level n (target is then not called), or when target gives a span of another size. threads 0: one
// per processor, for DXT levels large enough to share.
void DecodeEntryLevelInto(FileStream& tex, std::uint32_t entryOffset, std::size_t level, bool xbox,
                          const PixelTarget& target, unsigned threads = 0);
// The same into a picture of its own.
RgbaPicture DecodeEntryLevel(FileStream& tex, std::uint32_t entryOffset, std::size_t level, bool xbox,
                             unsigned threads = 0);

// Level n of a DXT1 or DXT3 entry reduced to fit within side x side, its aspect kept (at least 1x1): one
// block per pixel, its 16 texels averaged, and only the block rows those blocks lie in read. For a thumbnail
// of a level many times its size. Throws Error as DecodeEntryLevel does, and for an entry of another kind.
RgbaPicture SampleDxtEntryLevel(FileStream& tex, std::uint32_t entryOffset, std::size_t level,
                                std::uint32_t side);

// DXT1 or DXT3 blocks of a width x height level to RGBA in out (exactly width x height x 4 bytes), the block
// rows shared among threads. Throws Error when blocks holds fewer bytes than the level takes.
void DecodeDxtLevel(TexKind kind, std::span<const std::uint8_t> blocks, std::uint32_t width,
                    std::uint32_t height, std::span<std::uint8_t> out, unsigned threads = 0);

} // namespace quornel
