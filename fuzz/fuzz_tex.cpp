// Feeds arbitrary bytes, written to a temporary file, to the catalogue reader and to the three payload walks
// of every listed entry. Any input may be refused, with quornel::Error only; a walk that succeeds must
// describe spans inside the file and clear of the file header and the offset table, and the reader never
// reports more entries than the table's 2048 slots. Cost stays bounded by what the file really holds: the
// reader reads each distinct entry once, locating a payload reads at most a listed name's length of name, and
// a walk never holds more than kMaxMipLevels levels.
#include "FuzzSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "tex/Catalogue.h"
#include "tex/Payload.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

namespace {

const std::filesystem::path& InputPath() {
    static const std::filesystem::path path = quornel::fuzz::WorkDir() / "input.tex";
    return path;
}

// Whether [begin, end) lies clear of the file header and of the table the header names.
bool Clear(const quornel::EntryInfo& info, std::uint64_t begin, std::uint64_t end) {
    using namespace quornel;
    return begin >= end || (begin >= kTexFileHeaderSize &&
                            (end <= info.tablePos || begin >= info.tablePos + kOffsetTableSize));
}

void Walk(quornel::FileStream& tex, std::uint32_t offset, std::uint64_t size) {
    using namespace quornel;
    EntryInfo info;
    const std::uint64_t readsBefore = tex.ReadCalls();
    try {
        info = LocatePayload(tex, offset);
    } catch (const Error&) {
        QUORNEL_FUZZ_CHECK(tex.ReadCalls() - readsBefore <= 3);
        return;
    }
    QUORNEL_FUZZ_CHECK(tex.ReadCalls() - readsBefore <= 3);
    QUORNEL_FUZZ_CHECK(info.payloadPos <= size && Clear(info, offset, info.payloadPos));
    QUORNEL_FUZZ_CHECK(info.payloadPos - offset <= kTexEntryHeaderSize + kMaxListedNameLength + 1);
    const auto checkLevels = [&](const std::vector<MipLevelSpan>& levels) {
        QUORNEL_FUZZ_CHECK(!levels.empty() && levels.size() <= kMaxMipLevels);
        for (const auto& level : levels) {
            QUORNEL_FUZZ_CHECK(level.dataPos + level.dataBytes <= size &&
                               Clear(info, level.sizeFieldPos, level.dataPos + level.dataBytes));
        }
    };
    try {
        const auto levels = WalkRgbaLevels(tex, info);
        checkLevels(levels);
        for (const auto& level : levels) {
            QUORNEL_FUZZ_CHECK(level.dataBytes == std::uint64_t{level.width} * level.height * 4);
        }
    } catch (const Error&) {
    }
    try {
        const auto levels = WalkDxtLevels(tex, info);
        checkLevels(levels);
        for (const auto& level : levels) {
            QUORNEL_FUZZ_CHECK(level.dataBytes == level.LevelSize);
        }
    } catch (const Error&) {
    }
    try {
        const PalnLayout p = WalkPaln(tex, info);
        const std::uint64_t end = p.palettePos + std::uint64_t{p.PaletteCount} * 4;
        QUORNEL_FUZZ_CHECK(end <= size && Clear(info, p.sizeFieldPos, end));
        QUORNEL_FUZZ_CHECK(p.LevelSize == std::uint64_t{info.header.Width} * info.header.Height);
    } catch (const Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quornel;
    fuzz::WriteFile(InputPath(), {data, size});
    FileStream tex(InputPath(), FileStream::Mode::Read);
    NullReporter reporter;
    Catalogue c;
    try {
        c = ReadCatalogue(tex, {true, true, true, true}, reporter);
    } catch (const Error&) {
        return 0;
    }
    QUORNEL_FUZZ_CHECK(c.shown == c.rows.size() && c.total >= c.shown && c.total <= kOffsetSlotCount);
    // The header, the table, then at most two reads per distinct entry, however many slots name it.
    std::set<std::uint32_t> distinct;
    for (const auto& row : c.rows) {
        distinct.insert(row.offset);
    }
    QUORNEL_FUZZ_CHECK(tex.ReadCalls() <= 2 + 2 * distinct.size());
    QUORNEL_FUZZ_CHECK(c.rgba + c.dxt1 + c.dxt3 + c.paln <= c.total);
    // The boxes only hide rows: a filtered read lists exactly the unfiltered rows of the kinds still shown,
    // in the same order, and counts every kind as before.
    const std::uint8_t mask = size > 0 ? data[size - 1] : 0;
    const TypeFilters filters{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0};
    Catalogue filtered;
    try {
        filtered = ReadCatalogue(tex, filters, reporter);
    } catch (const Error&) {
        QUORNEL_FUZZ_CHECK(false); // the same bytes read once already
    }
    const auto kept = [&](const CatalogueRow& row) {
        return (row.type != "RGBA" || filters.rgba) && (row.type != "DXT1" || filters.dxt1) &&
               (row.type != "DXT3" || filters.dxt3) && (row.type != "PALN" || filters.paln);
    };
    std::size_t next = 0;
    for (const auto& row : c.rows) {
        if (kept(row)) {
            QUORNEL_FUZZ_CHECK(next < filtered.rows.size() && filtered.rows[next].offset == row.offset &&
                               filtered.rows[next].name == row.name);
            ++next;
        }
    }
    QUORNEL_FUZZ_CHECK(next == filtered.rows.size() && filtered.total == c.total && filtered.rgba == c.rgba &&
                       filtered.dxt1 == c.dxt1 && filtered.dxt3 == c.dxt3 && filtered.paln == c.paln);

    std::set<std::uint32_t> walked; // many slots may point at one entry
    for (const auto& row : c.rows) {
        QUORNEL_FUZZ_CHECK(row.name.size() <= kMaxListedNameLength);
        if (walked.insert(row.offset).second) {
            Walk(tex, row.offset, size);
        }
    }
    return 0;
}
