/*
 * Turns one level of a TEX entry into RGBA pixels, at full size or reduced. Each call that takes
 * an entry offset locates the payload again, since nothing is kept between calls, and settles the
 * kind from both tags before it walks the levels. Size checks come before the bulk of the reading,
 * and the pixels go into memory the caller supplies through a callback or into a picture returned
 * by value. DXT levels end in a decoder that hands out block rows through one atomic counter, the
 * only state its threads change in common. All calls move the stream's position, so one stream
 * cannot serve two of them at once.
 */
#include "export/PreviewDecode.h"

#include "codecs/Dxt.h"
#include "codecs/XboxSwizzle.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/platform/Platform.h"
#include "export/PalnData.h"
#include "tex/Payload.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace quornel {

namespace {

std::string Dims(std::uint64_t w, std::uint64_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Below this many blocks a level is decoded on the calling thread: starting threads would cost more.
constexpr std::uint64_t kBlocksPerThread = 4096;

// Rounds up, because a level whose side is no multiple of 4 still stores whole blocks: a side of 5
// gives (5 + 3) / 4 = 2, a side of 4 gives 1.
std::uint32_t BlockCount(std::uint32_t side) {
    return (side + 3) / 4;
}

// An entry whose two tags differ comes out as Unknown even when the first tag alone names a known
// kind.
TexKind KindOf(const EntryInfo& entry) {
    const TexKind kind = KindOfTag(entry.header.TypeTag);
    // The exporters insist on both tags; so does the preview, so it never shows what they would refuse.
    return entry.header.TypeTag2 == entry.header.TypeTag ? kind : TexKind::Unknown;
}

// The product is formed in 64 bits because width is widened first. In 32 bits a 32768x32768 level
// would come to 2^32 bytes and wrap to 0. Decoders below write by position without further bounds
// checks, so the size has to match exactly.
void CheckPixels(std::span<const std::uint8_t> out, std::uint32_t width, std::uint32_t height) {
    if (out.size() != std::uint64_t{width} * height * 4) {
        throw Error("Internal error: a preview level's pixels of the wrong size");
    }
}

// The bytes a DXT level takes; Error when its size field gives fewer.
std::uint64_t CheckedDxtLevelBytes(const EntryInfo& entry, TexKind kind, const MipLevelSpan& span,
                                   std::size_t level) {
    const BlockFormat format = kind == TexKind::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
    const std::uint64_t needed = DxtLevelBytes(format, span.width, span.height);
    // Only too small a size field is refused. A larger one passes, and callers go by the computed
    // size, so surplus bytes are never read as blocks.
    if (span.LevelSize < needed) {
        throw Error("Level " + std::to_string(level) + " of \"" + entry.name + "\" holds " +
                    std::to_string(span.LevelSize) + " bytes, but a " + Dims(span.width, span.height) + " " +
                    KindName(kind) + " level takes " + std::to_string(needed) + ".");
    }
    return needed;
}

} // namespace

// Any kind other than Dxt1 is decoded as DXT3, so the caller has to rule out the remaining kinds
// first. Both size checks run before a thread starts, since the row decoding relies on them for
// its offsets.
void DecodeDxtLevel(TexKind kind, std::span<const std::uint8_t> blocks, std::uint32_t width,
                    std::uint32_t height, std::span<std::uint8_t> out, unsigned threads) {
    const BlockFormat format = kind == TexKind::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
    const std::uint64_t needed = DxtLevelBytes(format, width, height);
    if (blocks.size() < needed) {
        throw Error("A " + Dims(width, height) + " " + KindName(kind) + " level takes " +
                    std::to_string(needed) + " bytes, but only " + std::to_string(blocks.size()) +
                    " are there.");
    }
    CheckPixels(out, width, height);
    const std::uint32_t rows = BlockCount(height);
    const std::size_t rowBytes = std::size_t{BlockCount(width)} * BlockBytes(format);
    if (threads == 0) {
        threads = platform::UsableCores();
    }
    // One thread for each full 4096 blocks, capped by the number asked for: 512x512 has 128 x 128
    // = 16384 blocks and gets at most 4, 256x256 has 4096 and gets 1. A smaller level yields 0,
    // which works like 1 because the calling thread decodes in any case.
    threads = static_cast<unsigned>(
        std::min<std::uint64_t>(threads, std::uint64_t{BlockCount(width)} * rows / kBlocksPerThread));
    // One block row at a time: a band of pixel rows of its own, decoded into a buffer small enough for the
    // allocator to hand back again at once, then copied into its place.
    std::atomic<std::uint32_t> next{0};
    auto work = [&] {
        for (;;) {
            // fetch_add gives each row number to exactly one thread, so no two threads write the
            // same band and out needs no lock. The counter runs past rows at the end, once for
            // each thread that finds nothing left.
            const std::uint32_t row = next.fetch_add(1);
            if (row >= rows) {
                return;
            }
            const std::uint32_t top = row * 4;
            // The last band is cut to the rows that exist: with a height of 10, row 2 starts at 8
            // and covers min(10, 12) - 8 = 2 pixel rows. Without the cut its copy would run past
            // the end of out.
            const std::uint32_t bandHeight = std::min(height, top + 4) - top;
            const std::vector<std::uint8_t> band =
                DecompressDxt(format, blocks.subspan(row * rowBytes, rowBytes), width, bandHeight);
            std::memcpy(out.data() + std::size_t{top} * width * 4, band.data(), band.size());
        }
    };
    // The helpers are joined when this vector goes, before out is the caller's again.
    std::vector<std::jthread> helpers;
    if (threads > 1) {
        // One fewer than the thread count, because the calling thread does a share of the rows
        // itself.
        helpers.reserve(threads - 1);
        for (unsigned i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break; // fewer threads to be had: the rows are shared among those running
            }
        }
    }
    // Runs whether or not helpers were started, so the level is completed even if not a single
    // thread could be had.
    work();
}

EntrySummary SummarizeEntry(FileStream& tex, std::uint32_t entryOffset) {
    const EntryInfo entry = LocatePayload(tex, entryOffset);
    EntrySummary summary;
    summary.kind = KindOf(entry);
    summary.tag = entry.header.TypeTag;
    summary.name = entry.name;
    summary.offset = entryOffset;
    summary.width = entry.header.Width;
    summary.height = entry.header.Height;
    switch (summary.kind) {
    case TexKind::Rgba:
    case TexKind::Dxt1:
    case TexKind::Dxt3: {
        // The walk reads the level layout, not the texels, and an error it throws goes straight to
        // the caller instead of leaving a summary with some levels missing.
        const auto walked =
            summary.kind == TexKind::Rgba ? WalkRgbaLevels(tex, entry) : WalkDxtLevels(tex, entry);
        for (const MipLevelSpan& level : walked) {
            summary.levels.push_back({level.width, level.height});
        }
        break;
    }
    case TexKind::Paln:
        // The layout it returns is dropped; the call is made so that an entry the walk refuses is
        // refused here too, before its one level is listed.
        WalkPaln(tex, entry);
        summary.levels.push_back({summary.width, summary.height});
        break;
    case TexKind::Unknown:
        break;
    }
    return summary;
}

std::string UnknownKindText(const EntrySummary& entry) {
    std::string tag;
    for (const char c : entry.tag) {
        // Control bytes and bytes from 0x7F up become question marks, so a damaged tag cannot
        // break the message. This holds whether char is signed or not: a negative value fails the
        // first test, a large one the second.
        tag += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return "\"" + entry.name + "\" is of the unknown kind \"" + tag +
           "\": only RGBA, DXT1, DXT3 and PALN textures can be shown.";
}

void DecodeEntryLevelInto(FileStream& tex, std::uint32_t entryOffset, std::size_t level, bool xbox,
                          const PixelTarget& target, unsigned threads) {
    const EntryInfo entry = LocatePayload(tex, entryOffset);
    const TexKind kind = KindOf(entry);
    // Every branch gets its memory through this wrapper, so the span's size is checked before the
    // first pixel is written. It is called only after the kind and level have been accepted, which
    // keeps target untouched for a refused entry.
    const auto pixels = [&target](std::uint32_t width, std::uint32_t height) {
        const std::span<std::uint8_t> out = target(width, height);
        CheckPixels(out, width, height);
        return out;
    };
    if (kind == TexKind::Unknown) {
        // Just the two fields UnknownKindText reads are filled in.
        EntrySummary summary;
        summary.tag = entry.header.TypeTag;
        summary.name = entry.name;
        throw Error(UnknownKindText(summary));
    }
    if (kind == TexKind::Paln) {
        if (level != 1) {
            throw Error("A PALN texture has one level; level " + std::to_string(level) + " was asked for.");
        }
        const PalnData paln = ReadPalnData(tex, entry, xbox);
        const std::vector<std::uint8_t>& indices = paln.indices;
        const std::vector<std::uint8_t>& palette = paln.palette;
        const std::uint32_t width = entry.header.Width;
        const std::uint32_t height = entry.header.Height;
        const std::span<std::uint8_t> out = pixels(width, height);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            // An index outside the palette has no colour: shown transparent black rather than refused, so
            // the rest of the picture can still be looked at.
            if (indices[i] < paln.paletteCount) {
                // Palette entries are 4 bytes, as are pixels, so index 5 at position 2 copies
                // palette bytes 20 to 23 to out bytes 8 to 11.
                std::copy_n(palette.begin() + std::size_t{indices[i]} * 4, 4, out.begin() + i * 4);
            } else {
                std::fill_n(out.begin() + i * 4, 4, std::uint8_t{0});
            }
        }
        return;
    }
    const std::vector<MipLevelSpan> levels =
        kind == TexKind::Rgba ? WalkRgbaLevels(tex, entry) : WalkDxtLevels(tex, entry);
    // Levels count from 1. Zero must be refused here, since level - 1 would wrap to a huge index.
    if (level < 1 || level > levels.size()) {
        throw Error("\"" + entry.name + "\" has " + std::to_string(levels.size()) + " levels; level " +
                    std::to_string(level) + " was asked for.");
    }
    const MipLevelSpan& span = levels[level - 1];
    tex.Seek(span.dataPos);
    if (kind == TexKind::Rgba) {
        if (xbox) {
            // The stored order differs from the picture's, so the texels need a buffer of their
            // own before they are rearranged into the target.
            const std::vector<std::uint8_t> texels = tex.ReadExact(static_cast<std::size_t>(span.dataBytes));
            SwizzleLevel(texels, pixels(span.width, span.height), span.width, span.height, 4, true);
        } else {
            // Reads straight into the caller's memory; the span's length decides how many bytes
            // are taken.
            tex.ReadExact(pixels(span.width, span.height));
        }
        return;
    }
    // Checked before the blocks are read and before target is called, so a level that is too short
    // costs neither.
    const std::uint64_t needed = CheckedDxtLevelBytes(entry, kind, span, level);
    const std::vector<std::uint8_t> blocks = tex.ReadExact(static_cast<std::size_t>(needed));
    DecodeDxtLevel(kind, blocks, span.width, span.height, pixels(span.width, span.height), threads);
}

RgbaPicture SampleDxtEntryLevel(FileStream& tex, std::uint32_t entryOffset, std::size_t level,
                                std::uint32_t side) {
    const EntryInfo entry = LocatePayload(tex, entryOffset);
    const TexKind kind = KindOf(entry);
    if (kind != TexKind::Dxt1 && kind != TexKind::Dxt3) {
        throw Error("\"" + entry.name + "\" is no DXT1 or DXT3 texture.");
    }
    const std::vector<MipLevelSpan> levels = WalkDxtLevels(tex, entry);
    if (level < 1 || level > levels.size() || side == 0) {
        throw Error("\"" + entry.name + "\" has " + std::to_string(levels.size()) + " levels; level " +
                    std::to_string(level) + " was asked for.");
    }
    const MipLevelSpan& span = levels[level - 1];
    const BlockFormat format = kind == TexKind::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
    // Called for its refusal alone: the block rows sought below then lie within the size the level
    // claims.
    CheckedDxtLevelBytes(entry, kind, span, level);
    RgbaPicture out;
    // The longer side at most side, the shorter one in proportion.
    const std::uint64_t longer = std::max(span.width, span.height);
    // A level is never enlarged: if side exceeds its longer side, the picture keeps the level's
    // own size.
    const std::uint64_t longerOut = std::min<std::uint64_t>(side, longer);
    const auto fit = [&](std::uint64_t length) {
        // With side 128, a 1024x256 level becomes 128x32. For 1024x4 the height works out as 4 *
        // 128 / 1024 = 0, which is raised to 1 so that the picture is not empty.
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, length * longerOut / longer));
    };
    out.width = fit(span.width);
    out.height = fit(span.height);
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
    const std::uint64_t blocksWide = BlockCount(span.width);
    const std::uint64_t blocksHigh = BlockCount(span.height);
    const std::size_t blockBytes = BlockBytes(format);
    const std::size_t rowBytes = static_cast<std::size_t>(blocksWide) * blockBytes;
    std::vector<std::uint8_t> row(rowBytes);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        // Takes the block row under the centre of the output pixel. With 256 block rows and 128
        // output rows, y = 0 gives 256 / 256 = 1 and y = 127 gives 255, so the result stays below
        // blocksHigh. Where there are fewer blocks than pixels, neighbouring pixels share a block.
        const std::uint64_t by = (2 * std::uint64_t{y} + 1) * blocksHigh / (2 * std::uint64_t{out.height});
        tex.Seek(span.dataPos + by * rowBytes);
        tex.ReadExact(std::span<std::uint8_t>(row));
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::uint64_t bx = (2 * std::uint64_t{x} + 1) * blocksWide / (2 * std::uint64_t{out.width});
            // Decoded as a full 4x4 even at the level's right or bottom edge, so the sum below
            // always has 16 texels; there, texels beyond the level's edge count towards the
            // average.
            const std::vector<std::uint8_t> texels = DecompressDxt(
                format, std::span<const std::uint8_t>(row).subspan(bx * blockBytes, blockBytes), 4, 4);
            std::uint8_t* pixel = out.rgba.data() + (std::size_t{y} * out.width + x) * 4;
            for (std::size_t c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (std::size_t t = 0; t < 16; ++t) {
                    sum += texels[t * 4 + c];
                }
                // Adding 8 rounds to the nearest value: a sum of 24 gives 32 / 16 = 2. The largest
                // sum, 16 * 255 = 4080, gives 255, so the cast loses nothing.
                pixel[c] = static_cast<std::uint8_t>((sum + 8) / 16);
            }
        }
    }
    return out;
}

RgbaPicture DecodeEntryLevel(FileStream& tex, std::uint32_t entryOffset, std::size_t level, bool xbox,
                             unsigned threads) {
    RgbaPicture picture;
    // The callback sizes the picture once the level is accepted and hands out a span into its
    // storage. That span stays valid because rgba is not resized again before decoding ends.
    DecodeEntryLevelInto(
        tex, entryOffset, level, xbox,
        [&picture](std::uint32_t width, std::uint32_t height) {
            picture.width = width;
            picture.height = height;
            picture.rgba.resize(std::size_t{width} * height * 4);
            return std::span<std::uint8_t>(picture.rgba);
        },
        threads);
    return picture;
}

} // namespace quornel
