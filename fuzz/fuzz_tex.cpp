// Feeds arbitrary bytes, written to a temporary file, to the catalogue reader and to the three payload walks
// of every listed entry. Any input may be refused, with quornel::Error only; a walk that succeeds must
// describe spans inside the file.
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "tex/Catalogue.h"
#include "tex/Payload.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

const std::filesystem::path& InputPath() {
    static const std::filesystem::path path = [] {
        const auto dir = std::filesystem::temp_directory_path() / "quornel-fuzz-tex";
        std::filesystem::create_directories(dir);
        // A name of its own, so that parallel fuzzing jobs do not share one file.
        return dir / ("input-" + std::to_string(std::random_device{}()) + ".tex");
    }();
    return path;
}

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void Walk(quornel::FileStream& tex, std::uint32_t offset, std::uint64_t size) {
    using namespace quornel;
    EntryInfo info;
    try {
        info = LocatePayload(tex, offset);
    } catch (const Error&) {
        return;
    }
    Check(info.payloadPos <= size);
    try {
        for (const auto& level : WalkRgbaLevels(tex, info)) {
            Check(level.dataPos + level.dataBytes <= size &&
                  level.dataBytes == std::uint64_t{level.width} * level.height * 4);
        }
    } catch (const Error&) {
    }
    try {
        for (const auto& level : WalkDxtLevels(tex, info)) {
            Check(level.dataPos + level.dataBytes <= size && level.dataBytes == level.LevelSize);
        }
    } catch (const Error&) {
    }
    try {
        const PalnLayout p = WalkPaln(tex, info);
        Check(p.palettePos + std::uint64_t{p.PaletteCount} * 4 <= size);
        Check(p.LevelSize == std::uint64_t{info.header.Width} * info.header.Height);
    } catch (const Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quornel;
    {
        std::ofstream out(InputPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    FileStream tex(InputPath(), FileStream::Mode::Read);
    NullReporter reporter;
    Catalogue c;
    try {
        c = ReadCatalogue(tex, {true, true, true, true}, reporter);
    } catch (const Error&) {
        return 0;
    }
    Check(c.shown == c.rows.size() && c.total >= c.shown && c.total <= kOffsetSlotCount);
    for (const auto& row : c.rows) {
        Check(row.name.size() <= kMaxListedNameLength);
        Walk(tex, row.offset, size);
    }
    return 0;
}
