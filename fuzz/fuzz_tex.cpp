// Feeds arbitrary bytes, written to a temporary file, to the catalogue reader and to the three payload walks
// of every listed entry. Any input may be refused, with quornel::Error only; a walk that succeeds must
// describe spans inside the file, and the reader never reports more entries than the table's 2048 slots.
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

namespace {

const std::filesystem::path& InputPath() {
    static const std::filesystem::path path = quornel::fuzz::WorkDir() / "input.tex";
    return path;
}

void Walk(quornel::FileStream& tex, std::uint32_t offset, std::uint64_t size) {
    using namespace quornel;
    EntryInfo info;
    try {
        info = LocatePayload(tex, offset);
    } catch (const Error&) {
        return;
    }
    QUORNEL_FUZZ_CHECK(info.payloadPos <= size);
    try {
        for (const auto& level : WalkRgbaLevels(tex, info)) {
            QUORNEL_FUZZ_CHECK(level.dataPos + level.dataBytes <= size &&
                               level.dataBytes == std::uint64_t{level.width} * level.height * 4);
        }
    } catch (const Error&) {
    }
    try {
        for (const auto& level : WalkDxtLevels(tex, info)) {
            QUORNEL_FUZZ_CHECK(level.dataPos + level.dataBytes <= size && level.dataBytes == level.LevelSize);
        }
    } catch (const Error&) {
    }
    try {
        const PalnLayout p = WalkPaln(tex, info);
        QUORNEL_FUZZ_CHECK(p.palettePos + std::uint64_t{p.PaletteCount} * 4 <= size);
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
    QUORNEL_FUZZ_CHECK(c.rgba + c.dxt1 + c.dxt3 + c.paln <= c.total);
    std::set<std::uint32_t> walked; // many slots may point at one entry
    for (const auto& row : c.rows) {
        QUORNEL_FUZZ_CHECK(row.name.size() <= kMaxListedNameLength);
        if (walked.insert(row.offset).second) {
            Walk(tex, row.offset, size);
        }
    }
    return 0;
}
