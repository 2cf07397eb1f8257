#include "export/PreviewDecode.h"

#include "codecs/Dxt.h"
#include "codecs/XboxSwizzle.h"
#include "common/Error.h"
#include "common/FileStream.h"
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
// Block rows a thread takes at a time: a band of a 4096-wide level is 64 KiB of blocks.
constexpr std::uint32_t kRowsPerTake = 8;

std::uint32_t BlockCount(std::uint32_t side) {
    return (side + 3) / 4;
}

TexKind KindOf(const EntryInfo& entry) {
    const TexKind kind = KindOfTag(entry.header.TypeTag);
    // The exporters insist on both tags; so does the preview, so it never shows what they would refuse.
    return entry.header.TypeTag2 == entry.header.TypeTag ? kind : TexKind::Unknown;
}

} // namespace

std::vector<std::uint8_t> DecodeDxtLevel(TexKind kind, std::span<const std::uint8_t> blocks,
                                         std::uint32_t width, std::uint32_t height, unsigned threads) {
    const BlockFormat format = kind == TexKind::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
    const std::uint64_t needed = DxtLevelBytes(format, width, height);
    if (blocks.size() < needed) {
        throw Error("A " + Dims(width, height) + " " + KindName(kind) + " level takes " +
                    std::to_string(needed) + " bytes, but only " + std::to_string(blocks.size()) +
                    " are there.");
    }
    const std::uint32_t rows = BlockCount(height);
    const std::size_t rowBytes = std::size_t{BlockCount(width)} * BlockBytes(format);
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    threads = static_cast<unsigned>(
        std::min<std::uint64_t>(threads, std::uint64_t{BlockCount(width)} * rows / kBlocksPerThread));
    if (threads <= 1) {
        return DecompressDxt(format, blocks, width, height);
    }
    // A band of block rows is a run of pixel rows of its own, so each band decodes straight into its place.
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    std::atomic<std::uint32_t> next{0};
    auto work = [&] {
        for (;;) {
            const std::uint32_t first = next.fetch_add(kRowsPerTake);
            if (first >= rows) {
                return;
            }
            const std::uint32_t last = std::min(rows, first + kRowsPerTake);
            const std::uint32_t top = first * 4;
            const std::uint32_t bandHeight = std::min(height, last * 4) - top;
            const std::vector<std::uint8_t> band = DecompressDxt(
                format, blocks.subspan(first * rowBytes, (last - first) * rowBytes), width, bandHeight);
            std::memcpy(rgba.data() + std::size_t{top} * width * 4, band.data(), band.size());
        }
    };
    {
        // The helpers are joined at the end of this block, before rgba is handed out.
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (unsigned i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break; // fewer threads to be had: the bands are shared among those running
            }
        }
        work();
    }
    return rgba;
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
        const auto walked =
            summary.kind == TexKind::Rgba ? WalkRgbaLevels(tex, entry) : WalkDxtLevels(tex, entry);
        for (const MipLevelSpan& level : walked) {
            summary.levels.push_back({level.width, level.height});
        }
        break;
    }
    case TexKind::Paln:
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
        tag += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return "\"" + entry.name + "\" is of the unknown kind \"" + tag +
           "\": only RGBA, DXT1, DXT3 and PALN textures can be shown.";
}

RgbaPicture DecodeEntryLevel(FileStream& tex, std::uint32_t entryOffset, std::size_t level, bool xbox,
                             unsigned threads) {
    const EntryInfo entry = LocatePayload(tex, entryOffset);
    const TexKind kind = KindOf(entry);
    RgbaPicture picture;
    if (kind == TexKind::Unknown) {
        EntrySummary summary;
        summary.tag = entry.header.TypeTag;
        summary.name = entry.name;
        throw Error(UnknownKindText(summary));
    }
    if (kind == TexKind::Paln) {
        if (level != 1) {
            throw Error("A PALN texture has one level; level " + std::to_string(level) + " was asked for.");
        }
        const PalnLayout layout = WalkPaln(tex, entry);
        const std::uint32_t width = entry.header.Width;
        const std::uint32_t height = entry.header.Height;
        tex.Seek(layout.indexPos);
        std::vector<std::uint8_t> indices = tex.ReadExact(layout.LevelSize);
        if (xbox) {
            std::vector<std::uint8_t> linear(indices.size());
            SwizzleLevel(indices, linear, width, height, 1, true);
            indices = std::move(linear);
        }
        tex.Seek(layout.palettePos);
        const std::vector<std::uint8_t> palette = tex.ReadExact(std::size_t{layout.PaletteCount} * 4);
        picture.width = width;
        picture.height = height;
        picture.rgba.resize(indices.size() * 4);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            // An index outside the palette has no colour: shown transparent black rather than refused, so
            // the rest of the picture can still be looked at.
            if (indices[i] < layout.PaletteCount) {
                std::copy_n(palette.begin() + std::size_t{indices[i]} * 4, 4, picture.rgba.begin() + i * 4);
            }
        }
        return picture;
    }
    const std::vector<MipLevelSpan> levels =
        kind == TexKind::Rgba ? WalkRgbaLevels(tex, entry) : WalkDxtLevels(tex, entry);
    if (level < 1 || level > levels.size()) {
        throw Error("\"" + entry.name + "\" has " + std::to_string(levels.size()) + " levels; level " +
                    std::to_string(level) + " was asked for.");
    }
    const MipLevelSpan& span = levels[level - 1];
    picture.width = span.width;
    picture.height = span.height;
    tex.Seek(span.dataPos);
    if (kind == TexKind::Rgba) {
        std::vector<std::uint8_t> texels = tex.ReadExact(static_cast<std::size_t>(span.dataBytes));
        if (xbox) {
            picture.rgba.resize(texels.size());
            SwizzleLevel(texels, picture.rgba, span.width, span.height, 4, true);
        } else {
            picture.rgba = std::move(texels);
        }
        return picture;
    }
    const BlockFormat format = kind == TexKind::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
    const std::uint64_t needed = DxtLevelBytes(format, span.width, span.height);
    if (span.LevelSize < needed) {
        throw Error("Level " + std::to_string(level) + " of \"" + entry.name + "\" holds " +
                    std::to_string(span.LevelSize) + " bytes, but a " + Dims(span.width, span.height) + " " +
                    KindName(kind) + " level takes " + std::to_string(needed) + ".");
    }
    const std::vector<std::uint8_t> blocks = tex.ReadExact(static_cast<std::size_t>(needed));
    picture.rgba = DecodeDxtLevel(kind, blocks, span.width, span.height, threads);
    return picture;
}

} // namespace quornel
