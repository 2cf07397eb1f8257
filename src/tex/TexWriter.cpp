/*
 * Builds a TEX file front to back in one growing vector, through a ByteWriter that appends to it.
 * The table is reserved as zeros first, and each entry's slot is filled in when its position is
 * known.
 */
#include "tex/TexWriter.h"

#include "common/ByteIo.h"
#include "common/Error.h"
#include "tex/TexFormat.h"

namespace quornel {

void AppendLevel(std::vector<std::uint8_t>& payload, const std::vector<std::uint8_t>& data) {
    ByteWriter w(payload);
    w.U32(static_cast<std::uint32_t>(data.size()));
    w.Bytes(data);
}

std::vector<std::uint8_t> BuildTexFile(const std::vector<NewTexEntry>& entries) {
    if (entries.size() > kOffsetSlotCount) {
        throw Error("A TEX file holds at most 2048 entries.");
    }
    constexpr std::uint32_t tableStart = kTexFileHeaderSize;
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.U32(tableStart);
    w.U32(tableStart + kOffsetTableSize);
    w.U32(3);
    w.U32(4);
    out.resize(out.size() + kOffsetTableSize, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        // Must run before the entry's bytes are appended, while out.size() is still its start. The
        // first entry lands at 16 + 8192 = 8208.
        w.U32At(tableStart + 4 * i, static_cast<std::uint32_t>(out.size()));
        w.U32(e.size);
        std::string tag = e.tag.substr(0, 4);
        tag.resize(4, '\0');
        w.Chars(tag);
        w.Chars(tag);
        w.U32(e.index);
        w.U16(e.height);
        w.U16(e.width);
        w.U32(e.mipCount);
        out.resize(out.size() + 12, 0);
        w.Chars(e.name);
        w.U8(0);
        w.Bytes(e.payload);
    }
    // The table's end must lie strictly inside the file, also when there is no entry.
    if (entries.empty()) {
        // Without this byte the file would be 8208 bytes long, equal to the table's end, and
        // refused.
        w.U8(0);
    }
    return out;
}

} // namespace quornel
