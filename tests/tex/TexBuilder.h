// Builds TEX files in memory for tests: a 16-byte header, the 2048-slot offset table at byte 16 and the
// entries back to back behind it (from byte 8208), each as a 36-byte header, a name and payload bytes.
// Payload helpers lay out RGBA, DXT and PALN level chains. Everything is little-endian, field by field.
// Hostile layouts start from a built file: an entry written anywhere (over the file header, inside the table)
// and the table moved anywhere (into an entry's payload).
#pragma once

#include "common/ByteIo.h"
#include "tex/TexFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quornel::test {

inline constexpr std::uint32_t kBuilderTablePos = 16;
inline constexpr std::uint32_t kBuilderFirstEntryPos = kBuilderTablePos + kOffsetTableSize; // 8208

struct TexEntrySpec {
    std::string tag = kTagRgba; // stored in 4 bytes: cut to 4, padded with NUL bytes (may hold NULs itself)
    std::optional<std::string> tag2; // unset: the same bytes as tag
    std::uint32_t size = 0;
    std::uint32_t index = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t mipCount = 1;
    std::string name;
    bool nameNul = true;               // false: no NUL behind the name
    std::vector<std::uint8_t> payload; // bytes behind the name's NUL
};

// One level record: u32 LevelSize, then data.
inline std::vector<std::uint8_t> LevelRecord(std::uint32_t levelSize, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.U32(levelSize);
    w.Bytes(data);
    return out;
}

// Bytes 0, 1, 2, ... (mod 251) starting at seed: easy to tell apart, no run of zeros.
inline std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>((seed + i) % 251 + 1);
    }
    return out;
}

// LevelCount(mipCount) RGBA levels by the halving rule, each LevelSize = w * h * 4 with pattern texels.
inline std::vector<std::uint8_t> RgbaPayload(std::uint32_t width, std::uint32_t height,
                                             std::uint32_t mipCount) {
    std::vector<std::uint8_t> out;
    std::uint32_t w = width;
    std::uint32_t h = height;
    for (std::uint32_t k = 0; k < LevelCount(mipCount); ++k) {
        const auto level =
            LevelRecord(w * h * 4, PatternBytes(std::size_t{w} * h * 4, static_cast<std::uint8_t>(k)));
        out.insert(out.end(), level.begin(), level.end());
        HalveLevel(w, h);
    }
    return out;
}

// One DXT level record per size, each with that many pattern bytes.
inline std::vector<std::uint8_t> DxtPayload(const std::vector<std::uint32_t>& levelSizes) {
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < levelSizes.size(); ++k) {
        const auto level =
            LevelRecord(levelSizes[k], PatternBytes(levelSizes[k], static_cast<std::uint8_t>(k)));
        out.insert(out.end(), level.begin(), level.end());
    }
    return out;
}

// u32 LevelSize = indices.size(), the indices, u32 PaletteCount = palette.size() / 4, the palette bytes.
inline std::vector<std::uint8_t> PalnPayload(const std::vector<std::uint8_t>& indices,
                                             const std::vector<std::uint8_t>& palette) {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.U32(static_cast<std::uint32_t>(indices.size()));
    w.Bytes(indices);
    w.U32(static_cast<std::uint32_t>(palette.size() / 4));
    w.Bytes(palette);
    return out;
}

// The bytes of one entry as the builder lays it out: the 36-byte header, the name (and its NUL), the payload.
inline std::vector<std::uint8_t> EntryBytes(const TexEntrySpec& entrySpec) {
    const auto tag4 = [](std::string tag) {
        tag.resize(4, '\0');
        return tag;
    };
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.U32(entrySpec.size);
    w.Chars(tag4(entrySpec.tag));
    w.Chars(tag4(entrySpec.tag2.value_or(entrySpec.tag)));
    w.U32(entrySpec.index);
    w.U16(entrySpec.height);
    w.U16(entrySpec.width);
    w.U32(entrySpec.mipCount);
    out.resize(out.size() + 12, 0xEE); // Reserved: never read, so not zero
    w.Chars(entrySpec.name);
    if (entrySpec.nameNul) {
        w.U8(0);
    }
    w.Bytes(entrySpec.payload);
    return out;
}

struct TexLayout {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint32_t, kOffsetSlotCount> slots{}; // as written into the table
    std::vector<std::uint32_t> entryOffsets;             // of the added entries, in the order added
    std::uint32_t tablePos = kBuilderTablePos;           // where the slots lie

    // Overwrites a slot of the built table (for offsets that point anywhere, past the end included).
    void PatchSlot(std::size_t slot, std::uint32_t value) {
        slots[slot] = value;
        StoreU32(bytes.data() + tablePos + 4 * slot, value);
    }
    // Hostile layouts: writes bytes at pos over whatever lies there, the file growing where they reach past
    // its end; slots follows what the table then holds.
    void Overwrite(std::size_t pos, const std::vector<std::uint8_t>& data) {
        if (bytes.size() < pos + data.size()) {
            bytes.resize(pos + data.size(), 0);
        }
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos));
        for (std::size_t slot = 0; slot < kOffsetSlotCount; ++slot) {
            slots[slot] = LoadU32(bytes.data() + tablePos + 4 * slot);
        }
    }
    // Hostile layouts: moves the offset table to pos, over whatever lies there, and points the file header at
    // it; the old place is zeroed, and the file grows to hold the table and one byte behind it.
    void MoveTable(std::uint32_t pos) {
        std::fill_n(bytes.begin() + tablePos, kOffsetTableSize, std::uint8_t{0});
        tablePos = pos;
        if (bytes.size() <= std::size_t{pos} + kOffsetTableSize) {
            bytes.resize(std::size_t{pos} + kOffsetTableSize + 1, 0);
        }
        for (std::size_t slot = 0; slot < kOffsetSlotCount; ++slot) {
            StoreU32(bytes.data() + pos + 4 * slot, slots[slot]);
        }
        StoreU32(bytes.data(), pos);
        StoreU32(bytes.data() + 4, pos + kOffsetTableSize);
    }
    void WriteTo(const std::filesystem::path& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

class TexBuilder {
public:
    // Written as it stands; the defaults describe the table at byte 16.
    TexFileHeader header{kBuilderTablePos, kBuilderTablePos + kOffsetTableSize, 3, 4};
    // Appended after the last entry. A file of only header and table needs at least one trailing byte, as
    // OffsetTableEnd must lie strictly inside the file.
    std::vector<std::uint8_t> trailer;

    // Puts the entry into the next slot (after the last one used or skipped); returns the slot.
    std::size_t Add(TexEntrySpec entrySpec) {
        const std::size_t slot = nextSlot_++;
        entries_.emplace_back(slot, std::move(entrySpec));
        return slot;
    }
    // Leaves the next count slots empty.
    void Skip(std::size_t count = 1) { nextSlot_ += count; }

    TexLayout Build() const {
        TexLayout layout;
        std::vector<std::uint8_t>& out = layout.bytes;
        ByteWriter w(out);
        w.U32(header.OffsetTableStart);
        w.U32(header.OffsetTableEnd);
        w.U32(header.Signature1);
        w.U32(header.Signature2);
        out.resize(kBuilderFirstEntryPos, 0);
        for (const auto& [slot, entrySpec] : entries_) {
            const auto offset = static_cast<std::uint32_t>(out.size());
            layout.entryOffsets.push_back(offset);
            layout.slots.at(slot) = offset;
            StoreU32(out.data() + kBuilderTablePos + 4 * slot, offset);
            w.Bytes(EntryBytes(entrySpec));
        }
        w.Bytes(trailer);
        return layout;
    }

private:
    std::size_t nextSlot_ = 0;
    std::vector<std::pair<std::size_t, TexEntrySpec>> entries_;
};

// Ready-made entries with a matching payload.
inline TexEntrySpec RgbaEntry(std::string name, std::uint16_t w, std::uint16_t h,
                              std::uint32_t mipCount = 1) {
    TexEntrySpec e;
    e.tag = kTagRgba;
    e.name = std::move(name);
    e.width = w;
    e.height = h;
    e.mipCount = mipCount;
    e.payload = RgbaPayload(w, h, mipCount);
    return e;
}

inline TexEntrySpec DxtEntry(std::string name, int kind, std::uint16_t w, std::uint16_t h,
                             const std::vector<std::uint32_t>& levelSizes) {
    TexEntrySpec e;
    e.tag = kind == 1 ? kTagDxt1 : kTagDxt3;
    e.name = std::move(name);
    e.width = w;
    e.height = h;
    e.mipCount = static_cast<std::uint32_t>(levelSizes.size());
    e.payload = DxtPayload(levelSizes);
    return e;
}

// Indices 0, 1, 2, ... modulo the palette's colour count; colours from PatternBytes.
inline TexEntrySpec PalnEntry(std::string name, std::uint16_t w, std::uint16_t h, std::uint32_t colours) {
    TexEntrySpec e;
    e.tag = kTagPaln;
    e.name = std::move(name);
    e.width = w;
    e.height = h;
    std::vector<std::uint8_t> indices(std::size_t{w} * h);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        indices[i] = static_cast<std::uint8_t>(colours == 0 ? 0 : i % colours);
    }
    e.payload = PalnPayload(indices, PatternBytes(std::size_t{colours} * 4, 7));
    return e;
}

} // namespace quornel::test
