/*
 * Turns a TEX stream into a list of rows in one pass: the file header is checked, the offset table
 * is reduced to its used slots, and each slot's entry is read, counted by kind and then filtered.
 * Both overloads share this path, the stream one through a temporary adapter. Progress goes to the
 * reporter along the way, and an exception at any step discards the partly filled result.
 */
#include "tex/Catalogue.h"

#include "common/ByteIo.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "tex/ByteSource.h"
#include "tex/TexDetail.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace quornel {

std::string CatalogueRow::OffsetText() const {
    return std::to_string(offset);
}

std::string CatalogueRow::SizeText() const {
    return std::to_string(size);
}

std::string CatalogueRow::IndexText() const {
    return std::to_string(index);
}

std::string CatalogueRow::Description() const {
    std::string text = std::to_string(width) + "x" + std::to_string(height);
    if (mipCount > 1) {
        text += " w/MipMap";
    }
    return text;
}

namespace {

bool IsListed(TexKind kind, const TypeFilters& filters) {
    switch (kind) {
    case TexKind::Rgba:
        return filters.rgba;
    case TexKind::Dxt1:
        return filters.dxt1;
    case TexKind::Dxt3:
        return filters.dxt3;
    case TexKind::Paln:
        return filters.paln;
    case TexKind::Unknown:
        break;
    }
    return true;
}

// Needs total, shown and the four counts final. With 10 used slots, 2 of them unrecognised, and 3
// DXT1 entries filtered out, shown is 7: the text reports 3 hidden, while the four counts add up
// to 8, since unrecognised entries appear in none of them.
std::string DoneText(const Catalogue& c) {
    return "Parse TEX: Done! " + std::to_string(c.rgba) + " RGBA / " + std::to_string(c.dxt1) + " DXT1 / " +
           std::to_string(c.dxt3) + " DXT3 / " + std::to_string(c.paln) + " PALN textures in TEX (" +
           std::to_string(c.total - c.shown) + " textures were hidden)";
}

// At most what ReadRawEntry reads of one entry: its header and one byte beyond the longest listed name.
constexpr std::uint64_t kEntryReadLength = kTexEntryHeaderSize + kMaxListedNameLength + 1;

} // namespace

Catalogue ReadCatalogue(FileStream& tex, const TypeFilters& filters, Reporter& reporter) {
    FileByteSource source(tex);
    return ReadCatalogue(source, filters, reporter);
}

Catalogue ReadCatalogue(ByteSource& tex, const TypeFilters& filters, Reporter& reporter) {
    const std::uint64_t fileSize = tex.Size();

    std::array<std::uint8_t, kTexFileHeaderSize> headerBytes{};
    // A file too short for the header gets the same message as one whose header is refused.
    if (tex.ReadAt(0, headerBytes) != headerBytes.size()) {
        throw Error(kNotTexFileMessage);
    }
    const TexFileHeader header = ParseTexFileHeader(headerBytes);
    if (!IsTexFileHeaderAccepted(header, fileSize)) {
        throw Error(kNotTexFileMessage);
    }

    reporter.ShowStatus("Parse TEX: [1/3] Reading offsets...");
    // The whole table in one read; the accepted header guarantees it is 2048 slots long.
    std::vector<std::uint8_t> tableBytes(kOffsetTableSize);
    tex.ReadExactAt(header.OffsetTableStart, std::span<std::uint8_t>(tableBytes));
    ByteReader table(tableBytes);
    std::vector<std::uint32_t> offsets;
    offsets.reserve(kOffsetSlotCount);
    for (std::size_t slot = 0; slot < kOffsetSlotCount; ++slot) {
        const std::uint32_t offset = table.U32();
        // A zero slot is unused. Repeated offsets are kept, so total counts slots, not distinct
        // entries.
        if (offset != 0) {
            offsets.push_back(offset);
        }
    }

    Catalogue c;
    c.total = offsets.size();
    reporter.ShowEntryCount(c.total);

    reporter.ShowStatus("Parse TEX: [2/3] Reading entries information...");
    c.rows.reserve(offsets.size());
    // Each entry header with the longest name that is read of it: an inflating source keeps only these.
    std::vector<ByteRange> wanted;
    wanted.reserve(offsets.size());
    for (const std::uint32_t offset : offsets) {
        // Without this test the unsigned fileSize - offset would wrap for an offset past the end.
        // Near the end the range is clipped: offset 990 in a file of 1000 bytes asks for at most
        // 10.
        if (offset < fileSize) {
            wanted.push_back({offset, std::min<std::uint64_t>(kEntryReadLength, fileSize - offset)});
        }
    }
    // Must come before the first entry read, because a forward-only source has to know what to
    // keep while it passes over the data.
    tex.WillRead(wanted);
    // Each entry is read once, however many slots name it: 2048 slots may all point at one long name.
    std::unordered_map<std::uint32_t, detail::RawEntry> entries;
    for (const std::uint32_t offset : offsets) {
        auto found = entries.find(offset);
        if (found == entries.end()) {
            found = entries.emplace(offset, detail::ReadRawEntry(tex, offset, fileSize, kMaxListedNameLength))
                        .first;
        }
        // The entry stays in the map for later slots with the same offset, so the row below copies
        // the name instead of moving it out.
        const detail::RawEntry& e = found->second;
        const TexKind kind = KindOfTag(e.header.TypeTag);
        switch (kind) {
        case TexKind::Rgba:
            ++c.rgba;
            break;
        case TexKind::Dxt1:
            ++c.dxt1;
            break;
        case TexKind::Dxt3:
            ++c.dxt3;
            break;
        case TexKind::Paln:
            ++c.paln;
            break;
        case TexKind::Unknown:
            break;
        }
        // Filtering follows counting, so hidden entries still reach the totals. Three slots naming
        // one entry add three to its count and, if listed, give three rows.
        if (!IsListed(kind, filters)) {
            continue;
        }
        CatalogueRow row;
        row.offset = offset;
        row.name = e.name;
        row.type = ReverseText(e.header.TypeTag);
        row.kind = kind;
        row.size = e.header.Size;
        row.index = e.header.Index;
        row.width = e.header.Width;
        row.height = e.header.Height;
        row.mipCount = e.header.MipCount;
        c.rows.push_back(std::move(row));
    }
    // Set before DoneText, which would otherwise subtract 0 and report every entry as hidden.
    c.shown = c.rows.size();
    reporter.ShowEntryCount(c.shown);

    c.doneText = DoneText(c);
    reporter.ShowStatus(c.doneText);
    return c;
}

} // namespace quornel
