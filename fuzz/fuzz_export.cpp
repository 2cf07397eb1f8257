// Feeds arbitrary bytes, as a TEX file, to every exporter: each listed entry through ExportRgbaToTga,
// ExportDxtToDds (both kind digits) and ExportPalnToTga with the Xbox option off and on, and the listed rows
// through MultiExport, into a temporary folder emptied for each input. An exporter may raise quornel::Error
// only, and then creates no file; a failure it reports leaves no file either. What an export writes must be
// the entry: a Targa read back shows level 1 (or the palette's colours), a DDS file imported again leaves the
// TEX file byte for byte unchanged. Nothing is written outside the output folder and the TEX file never
// changes; an export reports no more statuses than a texture has levels, plus its few steps.
#include "FuzzSupport.h"
#include "codecs/Targa.h"
#include "codecs/XboxSwizzle.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "export/ExportCommand.h"
#include "export/Exporters.h"
#include "import/Importers.h"
#include "support/RecordingReporter.h"
#include "tex/Catalogue.h"
#include "tex/Payload.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quornel;

// Enough distinct entries to reach every exporter's paths; a table of 2048 slots may name one entry 2048
// times.
constexpr std::size_t kMaxEntries = 24;

struct Paths {
    fs::path tex = fuzz::WorkDir() / "input.tex";
    fs::path copy = fuzz::WorkDir() / "copy.tex";
    fs::path out = fuzz::WorkDir() / "out";
    fs::path multi = fuzz::WorkDir() / "multi";
};

const Paths& Where() {
    static const Paths paths;
    return paths;
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::uint64_t pos, std::uint64_t n) {
    QUORNEL_FUZZ_CHECK(pos <= bytes.size() && n <= bytes.size() - pos);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(pos),
            bytes.begin() + static_cast<std::ptrdiff_t>(pos + n)};
}

std::vector<std::uint8_t> Unswizzled(const std::vector<std::uint8_t>& level, std::uint32_t w, std::uint32_t h,
                                     std::uint32_t bytesPerTexel, bool xbox) {
    if (!xbox) {
        return level;
    }
    // The portable walk, not the vector one the exporters use: the two must agree.
    std::vector<std::uint8_t> out(level.size());
    SwizzleLevelPortable(level, out, w, h, bytesPerTexel, true);
    return out;
}

std::vector<std::uint8_t> TargaBytes(const fs::path& file) {
    TSaveImage32 image;
    image.LoadFromTga(file);
    const auto pixels = image.Pixels.Data();
    std::vector<std::uint8_t> out;
    out.reserve(pixels.size() * 4);
    for (const TColorRGBA& c : pixels) {
        out.insert(out.end(), {c.r, c.g, c.b, c.a});
    }
    return out;
}

void CheckRgba(const std::vector<std::uint8_t>& tex, const EntryInfo& entry, bool xbox,
               const fs::path& file) {
    const std::uint32_t w = entry.header.Width;
    const std::uint32_t h = entry.header.Height;
    const auto level = Slice(tex, entry.payloadPos + 4, std::uint64_t{w} * h * 4);
    QUORNEL_FUZZ_CHECK(TargaBytes(file) == Unswizzled(level, w, h, 4, xbox));
}

void CheckPaln(const std::vector<std::uint8_t>& tex, FileStream& stream, const EntryInfo& entry, bool xbox,
               const fs::path& file) {
    const PalnLayout layout = WalkPaln(stream, entry);
    const std::uint32_t w = entry.header.Width;
    const std::uint32_t h = entry.header.Height;
    const auto indices = Unswizzled(Slice(tex, layout.indexPos, layout.LevelSize), w, h, 1, xbox);
    const auto palette = Slice(tex, layout.palettePos, std::uint64_t{layout.PaletteCount} * 4);
    std::vector<std::uint8_t> expected;
    for (const std::uint8_t index : indices) {
        QUORNEL_FUZZ_CHECK(index < layout.PaletteCount);
        expected.insert(expected.end(), palette.begin() + index * 4, palette.begin() + index * 4 + 4);
    }
    QUORNEL_FUZZ_CHECK(TargaBytes(file) == expected);
}

// The DDS file of an entry, imported again into a copy of the TEX file, must change nothing.
void CheckDds(const std::vector<std::uint8_t>& tex, std::uint32_t offset, char digit, const fs::path& file) {
    fuzz::WriteFile(Where().copy, tex);
    test::RecordingReporter reporter;
    {
        FileStream copy(Where().copy, FileStream::Mode::ReadWrite);
        ImportDdsToDxt(copy, reporter, digit == '1' ? DxtFormat::Dxt1 : DxtFormat::Dxt3, offset, file);
    }
    QUORNEL_FUZZ_CHECK(reporter.Errors().empty());
    QUORNEL_FUZZ_CHECK(fuzz::ReadFile(Where().copy) == tex);
}

enum class Exporter { Rgba, Dxt1, Dxt3, Paln };

void ExportOne(const std::vector<std::uint8_t>& tex, FileStream& stream, std::uint32_t offset, Exporter kind,
               bool xbox, const fs::path& target) {
    test::RecordingReporter reporter;
    bool raised = false;
    try {
        switch (kind) {
        case Exporter::Rgba:
            ExportRgbaToTga(stream, reporter, xbox, offset, target);
            break;
        case Exporter::Dxt1:
            ExportDxtToDds(stream, reporter, DxtFormat::Dxt1, offset, target);
            break;
        case Exporter::Dxt3:
            ExportDxtToDds(stream, reporter, DxtFormat::Dxt3, offset, target);
            break;
        case Exporter::Paln:
            ExportPalnToTga(stream, reporter, xbox, offset, target);
            break;
        }
    } catch (const Error&) {
        raised = true;
    }
    // A status per level at most, and no texture has more than kMaxMipLevels: whatever MipCount claims, an
    // export's work stays bounded.
    QUORNEL_FUZZ_CHECK(reporter.events.size() <= kMaxMipLevels + 8);
    std::error_code ec;
    const bool written = fs::exists(fs::symlink_status(target, ec));
    if (raised || !reporter.Errors().empty()) {
        QUORNEL_FUZZ_CHECK(!written);
        return;
    }
    QUORNEL_FUZZ_CHECK(written && fs::is_regular_file(fs::symlink_status(target, ec)));
    const EntryInfo entry = LocatePayload(stream, offset);
    switch (kind) {
    case Exporter::Rgba:
        CheckRgba(tex, entry, xbox, target);
        break;
    case Exporter::Dxt1:
        CheckDds(tex, offset, '1', target);
        break;
    case Exporter::Dxt3:
        CheckDds(tex, offset, '3', target);
        break;
    case Exporter::Paln:
        CheckPaln(tex, stream, entry, xbox, target);
        break;
    }
}

// Everything in the work folder apart from the two output folders and the two TEX files.
void CheckNothingElseWritten() {
    std::error_code ec;
    for (const fs::directory_entry& item : fs::directory_iterator(fuzz::WorkDir(), ec)) {
        const fs::path& p = item.path();
        QUORNEL_FUZZ_CHECK(p == Where().tex || p == Where().copy || p == Where().out || p == Where().multi);
    }
    // A multi-export writes files only, each directly inside its folder.
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(Where().multi, ec)) {
        QUORNEL_FUZZ_CHECK(item.path().parent_path() == Where().multi && item.is_regular_file(ec));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> tex(data, data + size);
    fuzz::WriteFile(Where().tex, tex);
    fuzz::EmptyFolder(Where().out);
    fuzz::EmptyFolder(Where().multi);

    Catalogue catalogue;
    {
        FileStream stream(Where().tex, FileStream::Mode::Read);
        NullReporter reporter;
        try {
            catalogue = ReadCatalogue(stream, {}, reporter);
        } catch (const Error&) {
            return 0;
        }
        QUORNEL_FUZZ_CHECK(catalogue.total <= kOffsetSlotCount);

        std::set<std::uint32_t> seen;
        std::vector<ExportItem> items;
        for (const CatalogueRow& row : catalogue.rows) {
            if (seen.size() == kMaxEntries) {
                break;
            }
            if (!seen.insert(row.offset).second) {
                continue;
            }
            items.push_back({row.offset, row.name, row.kind});
            for (const bool xbox : {false, true}) {
                const std::string stem = std::to_string(row.offset) + (xbox ? "x" : "");
                ExportOne(tex, stream, row.offset, Exporter::Rgba, xbox, Where().out / (stem + ".rgba.tga"));
                ExportOne(tex, stream, row.offset, Exporter::Paln, xbox, Where().out / (stem + ".paln.tga"));
            }
            const std::string stem = std::to_string(row.offset);
            ExportOne(tex, stream, row.offset, Exporter::Dxt1, false, Where().out / (stem + ".dxt1.dds"));
            ExportOne(tex, stream, row.offset, Exporter::Dxt3, false, Where().out / (stem + ".dxt3.dds"));
        }

        for (const bool xbox : {false, true}) {
            fuzz::EmptyFolder(Where().multi);
            test::RecordingReporter multiReporter;
            try {
                MultiExport(stream, multiReporter, xbox, items, Where().multi);
            } catch (const Error&) {
            }
            CheckNothingElseWritten();
        }
    }
    QUORNEL_FUZZ_CHECK(fuzz::ReadFile(Where().tex) == tex);
    return 0;
}
