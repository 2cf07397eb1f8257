// Feeds arbitrary bytes, as a TEX file, to the preview's decoder: every listed entry is summarised, each of
// its levels decoded with the Xbox option off and on, on one thread and on three, and sampled for a
// thumbnail, and the extent an import may rewrite located. The decoder may raise quornel::Error only; a
// decoded level is exactly its summary's size and the same whatever the threads; an extent lies inside the
// file; the TEX file never changes.
#include "FuzzSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "export/PreviewDecode.h"
#include "import/ImportHistory.h"
#include "support/RecordingReporter.h"
#include "tex/Catalogue.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace {

using namespace quornel;

// Enough entries and levels to reach every path; a table may name one entry 2048 times.
constexpr std::size_t kMaxEntries = 16;
constexpr std::size_t kMaxLevels = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzz::WorkDir() / "preview.tex";
    const std::vector<std::uint8_t> input(data, data + size);
    fuzz::WriteFile(path, input);
    FileStream tex(path, FileStream::Mode::Read);
    test::RecordingReporter reporter;
    Catalogue catalogue;
    try {
        catalogue = ReadCatalogue(tex, TypeFilters{}, reporter);
    } catch (const Error&) {
        return 0;
    }
    for (std::size_t i = 0; i < catalogue.rows.size() && i < kMaxEntries; ++i) {
        const std::uint32_t offset = catalogue.rows[i].offset;
        EntrySummary summary;
        try {
            summary = SummarizeEntry(tex, offset);
        } catch (const Error&) {
            continue;
        }
        try {
            const EntryExtent extent = ImportExtent(tex, offset);
            QUORNEL_FUZZ_CHECK(extent.begin == offset && extent.begin + extent.size <= size);
        } catch (const Error&) {
        }
        for (std::size_t n = 1; n <= summary.levels.size() && n <= kMaxLevels; ++n) {
            for (const bool xbox : {false, true}) {
                try {
                    const RgbaPicture one = DecodeEntryLevel(tex, offset, n, xbox, 1);
                    QUORNEL_FUZZ_CHECK(one.width == summary.levels[n - 1].width &&
                                       one.height == summary.levels[n - 1].height);
                    QUORNEL_FUZZ_CHECK(one.rgba.size() == std::size_t{one.width} * one.height * 4);
                    QUORNEL_FUZZ_CHECK(DecodeEntryLevel(tex, offset, n, xbox, 3).rgba == one.rgba);
                } catch (const Error&) {
                }
            }
        }
        // A thumbnail's sample of a DXT level fits its square.
        for (std::size_t n = 1; n <= summary.levels.size() && n <= kMaxLevels; ++n) {
            try {
                const RgbaPicture sample = SampleDxtEntryLevel(tex, offset, n, 32);
                QUORNEL_FUZZ_CHECK(sample.width >= 1 && sample.width <= 32 && sample.height >= 1 &&
                                   sample.height <= 32);
                QUORNEL_FUZZ_CHECK(sample.rgba.size() == std::size_t{sample.width} * sample.height * 4);
            } catch (const Error&) {
            }
        }
        // Past the last level and level 0 are refused, never read.
        for (const std::size_t n : {std::size_t{0}, summary.levels.size() + 1}) {
            bool refused = false;
            try {
                DecodeEntryLevel(tex, offset, n, false);
            } catch (const Error&) {
                refused = true;
            }
            QUORNEL_FUZZ_CHECK(refused);
        }
    }
    QUORNEL_FUZZ_CHECK(fuzz::ReadFile(path) == input);
    return 0;
}
