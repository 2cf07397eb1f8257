#include "tex/Payload.h"

#include "common/ByteIo.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "tex/TexDetail.h"

#include <algorithm>
#include <array>

namespace quornel {

namespace {

// Serves the u32 size fields of a walk from a small window of the file, so that a long chain of tiny levels
// costs one system read per window rather than one per level.
class FieldReader {
public:
    FieldReader(FileStream& stream, std::uint64_t fileSize) : stream_(stream), fileSize_(fileSize) {}

    // pos + 4 must lie inside the file (the walks check that first).
    std::uint32_t U32At(std::uint64_t pos) {
        if (pos < windowPos_ || pos - windowPos_ + 4 > window_.size()) {
            window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, fileSize_ - pos)));
            stream_.Seek(pos);
            stream_.ReadExact(std::span<std::uint8_t>(window_));
            windowPos_ = pos;
        }
        return LoadU32(window_.data() + (pos - windowPos_));
    }

private:
    static constexpr std::size_t kWindow = 4096;
    FileStream& stream_;
    std::uint64_t fileSize_;
    std::uint64_t windowPos_ = 0;
    std::vector<std::uint8_t> window_;
};

// Whether count bytes from pos lie inside the file, without overflow.
bool Fits(std::uint64_t pos, std::uint64_t count, std::uint64_t fileSize) {
    return pos <= fileSize && count <= fileSize - pos;
}

[[noreturn]] void ThrowLevelOutside(const EntryInfo& entry, std::uint64_t level, std::uint32_t levels) {
    throw Error("Mipmap level " + std::to_string(level) + " of " + std::to_string(levels) + " of \"" +
                entry.name + "\" runs past the end of the TEX file.");
}

void RefuseTooManyLevels(const EntryInfo& entry, std::uint32_t levels) {
    if (levels > kMaxMipLevels) {
        throw Error("\"" + entry.name + "\" claims " + std::to_string(levels) +
                    " mipmap levels, more than the " + std::to_string(kMaxMipLevels) +
                    " a texture can have.");
    }
}

// What the bytes [begin, end) of an entry lie over: "header", "offset table", or nullptr for neither. The
// rule every converter goes by, so that no import can write over the two.
const char* Overlapped(const EntryInfo& entry, std::uint64_t begin, std::uint64_t end) {
    if (begin >= end) {
        return nullptr;
    }
    if (begin < kTexFileHeaderSize) {
        return "header";
    }
    if (begin < std::uint64_t{entry.tablePos} + kOffsetTableSize && entry.tablePos < end) {
        return "offset table";
    }
    return nullptr;
}

void RefuseDataOverlap(const EntryInfo& entry, std::uint64_t begin, std::uint64_t end) {
    if (const char* part = Overlapped(entry, begin, end)) {
        throw Error("The data of \"" + entry.name + "\" lies over the " + part + " of the TEX file.");
    }
}

// OffsetTableStart, the first field of the file; 0 when the file is too short to hold it.
std::uint32_t ReadTablePos(FileStream& tex) {
    std::array<std::uint8_t, 4> field{};
    tex.Seek(0);
    return tex.Read(field) == field.size() ? LoadU32(field.data()) : 0;
}

// Just behind the last of the MipCount RGBA levels by the halving rule, as far as the file goes. Pure
// arithmetic: once the level reaches 1 x 1 every further level takes 8 bytes.
std::uint64_t RgbaPayloadEnd(const EntryInfo& entry) {
    const std::uint32_t levels = LevelCount(entry.header.MipCount);
    std::uint32_t w = entry.header.Width;
    std::uint32_t h = entry.header.Height;
    std::uint64_t pos = entry.payloadPos;
    std::uint64_t k = 1;
    for (; k <= levels && !(w == 1 && h == 1) && pos < entry.fileSize; ++k) {
        pos += 4 + std::uint64_t{w} * h * 4;
        HalveLevel(w, h);
    }
    if (k <= levels && pos < entry.fileSize) {
        pos += (levels - k + 1) * std::uint64_t{8};
    }
    return std::min(pos, entry.fileSize);
}

} // namespace

EntryInfo LocatePayload(FileStream& tex, std::uint32_t entryOffset) {
    const std::uint64_t fileSize = tex.Size();
    detail::RawEntry e = detail::ReadRawEntry(tex, entryOffset, fileSize, kMaxListedNameLength);
    const std::string at = std::to_string(entryOffset);
    if (e.headerBytes < kTexEntryHeaderSize) {
        throw Error("The entry header at offset " + at + " is cut short by the end of the TEX file.");
    }
    if (e.nameRunsOn) {
        throw Error("The name of the entry at offset " + at + " runs on for more than " +
                    std::to_string(kMaxListedNameLength) + " bytes.");
    }
    EntryInfo info;
    info.header = std::move(e.header);
    info.name = std::move(e.name);
    info.payloadPos = e.behindName;
    info.fileSize = fileSize;
    info.tablePos = ReadTablePos(tex);
    if (const char* part = Overlapped(info, entryOffset, info.payloadPos)) {
        throw Error("The entry at offset " + at + " lies over the " + part + " of the TEX file.");
    }
    tex.Seek(info.payloadPos);
    return info;
}

void CheckRgbaPayloadPlace(const EntryInfo& entry) {
    RefuseDataOverlap(entry, entry.payloadPos, RgbaPayloadEnd(entry));
}

namespace {

// The first RGBA level (1-based) that does not fit in the file, or 0 when all do. Pure arithmetic: once the
// level reaches 1 x 1 every further level takes 8 bytes, so a MipCount of 4294967295 costs no walk.
std::uint64_t FirstRgbaLevelOutside(const EntryInfo& entry, std::uint64_t fileSize) {
    const std::uint32_t levels = LevelCount(entry.header.MipCount);
    std::uint32_t w = entry.header.Width;
    std::uint32_t h = entry.header.Height;
    std::uint64_t pos = entry.payloadPos;
    std::uint64_t k = 1;
    for (; k <= levels && !(w == 1 && h == 1); ++k) {
        const std::uint64_t dataBytes = std::uint64_t{w} * h * 4;
        if (!Fits(pos, 4, fileSize) || !Fits(pos + 4, dataBytes, fileSize)) {
            return k;
        }
        pos += 4 + dataBytes;
        HalveLevel(w, h);
    }
    if (k > levels) {
        return 0;
    }
    const std::uint64_t rest = levels - k + 1;
    const std::uint64_t fitting = pos <= fileSize ? (fileSize - pos) / 8 : 0;
    return rest > fitting ? k + fitting : 0;
}

} // namespace

std::vector<MipLevelSpan> WalkRgbaLevels(FileStream& tex, const EntryInfo& entry) {
    const std::uint64_t fileSize = tex.Size();
    const std::uint32_t levels = LevelCount(entry.header.MipCount);
    if (const std::uint64_t bad = FirstRgbaLevelOutside(entry, fileSize); bad != 0) {
        ThrowLevelOutside(entry, bad, levels);
    }
    RefuseTooManyLevels(entry, levels);
    RefuseDataOverlap(entry, entry.payloadPos, RgbaPayloadEnd(entry));
    FieldReader fields(tex, fileSize);
    std::vector<MipLevelSpan> spans;
    spans.reserve(levels);
    std::uint32_t w = entry.header.Width;
    std::uint32_t h = entry.header.Height;
    std::uint64_t pos = entry.payloadPos;
    for (std::uint64_t k = 1; k <= levels; ++k) {
        const std::uint64_t dataBytes = std::uint64_t{w} * h * 4;
        spans.push_back({pos, fields.U32At(pos), pos + 4, dataBytes, w, h});
        pos += 4 + dataBytes;
        HalveLevel(w, h);
    }
    return spans;
}

std::vector<MipLevelSpan> WalkDxtLevels(FileStream& tex, const EntryInfo& entry) {
    const std::uint64_t fileSize = tex.Size();
    const std::uint32_t levels = LevelCount(entry.header.MipCount);
    // Each level needs at least its 4-byte size field: refuse a count the file cannot hold before walking.
    const std::uint64_t room = fileSize - std::min(fileSize, entry.payloadPos);
    if (std::uint64_t{levels} * 4 > room) {
        throw Error("\"" + entry.name + "\" claims " + std::to_string(levels) +
                    " mipmap levels, more than the TEX file can hold.");
    }
    FieldReader fields(tex, fileSize);
    std::vector<MipLevelSpan> spans;
    std::uint32_t w = entry.header.Width;
    std::uint32_t h = entry.header.Height;
    std::uint64_t pos = entry.payloadPos;
    // No further than one level past the most a texture has: a chain that breaks before is refused as before.
    const std::uint32_t walked = std::min(levels, kMaxMipLevels);
    for (std::uint64_t k = 1; k <= walked; ++k) {
        if (!Fits(pos, 4, fileSize)) {
            ThrowLevelOutside(entry, k, levels);
        }
        const std::uint32_t levelSize = fields.U32At(pos);
        if (!Fits(pos + 4, levelSize, fileSize)) {
            ThrowLevelOutside(entry, k, levels);
        }
        spans.push_back({pos, levelSize, pos + 4, levelSize, w, h});
        pos += 4 + std::uint64_t{levelSize};
        HalveLevel(w, h);
    }
    RefuseTooManyLevels(entry, levels);
    RefuseDataOverlap(entry, entry.payloadPos, pos);
    return spans;
}

PalnLayout WalkPaln(FileStream& tex, const EntryInfo& entry) {
    const std::uint64_t fileSize = tex.Size();
    const auto outside = [&entry]() {
        return Error("The PALN data of \"" + entry.name + "\" runs past the end of the TEX file.");
    };
    FieldReader fields(tex, fileSize);
    PalnLayout p;
    p.sizeFieldPos = entry.payloadPos;
    if (!Fits(p.sizeFieldPos, 4, fileSize)) {
        throw outside();
    }
    p.LevelSize = fields.U32At(p.sizeFieldPos);
    const std::uint64_t pixels = std::uint64_t{entry.header.Width} * entry.header.Height;
    if (p.LevelSize != pixels) {
        throw Error("The PALN index data of \"" + entry.name + "\" holds " + std::to_string(p.LevelSize) +
                    " bytes, but " + std::to_string(entry.header.Width) + "x" +
                    std::to_string(entry.header.Height) + " pixels need " + std::to_string(pixels) + ".");
    }
    p.indexPos = p.sizeFieldPos + 4;
    p.paletteCountPos = p.indexPos + p.LevelSize;
    if (!Fits(p.indexPos, p.LevelSize, fileSize) || !Fits(p.paletteCountPos, 4, fileSize)) {
        throw outside();
    }
    p.PaletteCount = fields.U32At(p.paletteCountPos);
    p.palettePos = p.paletteCountPos + 4;
    if (!Fits(p.palettePos, std::uint64_t{p.PaletteCount} * 4, fileSize)) {
        throw outside();
    }
    RefuseDataOverlap(entry, p.sizeFieldPos, p.palettePos + std::uint64_t{p.PaletteCount} * 4);
    return p;
}

} // namespace quornel
