// Feeds arbitrary bytes, as a DDS file, to ImportDdsToDxt over each DXT entry of a small valid container
// (DXT1 and DXT3, with and without mipmaps, MipCount 0 too), each time on a fresh copy. The importer checks
// everything before its first write, so an import that reports a failure leaves the container byte for byte
// unchanged; one that succeeds changes exactly the entry's level data, which then holds the DDS file's
// bytes from offset 128 on. A failure is reported once, with the same "Error: " text in the status line
// and in the box.
#include "FuzzFixtures.h"
#include "FuzzSupport.h"
#include "common/FileStream.h"
#include "import/Importers.h"
#include "support/RecordingReporter.h"
#include "tex/Payload.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quornel;

struct Target {
    char digit;
    std::uint32_t offset;
    std::vector<MipLevelSpan> levels;
};

struct Setup {
    std::vector<std::uint8_t> container;
    std::vector<Target> targets;
    fs::path tex = fuzz::WorkDir() / "container.tex";
    fs::path dds = fuzz::WorkDir() / "input.dds";

    Setup() {
        const test::TexLayout layout = fuzz::DxtContainer();
        container = layout.bytes;
        fuzz::WriteFile(tex, container);
        FileStream stream(tex, FileStream::Mode::Read);
        const auto fixtures = fuzz::DxtFixtures();
        for (std::size_t i = 0; i < fixtures.size(); ++i) {
            const std::uint32_t offset = layout.entryOffsets[i];
            targets.push_back(
                {fixtures[i].digit, offset, WalkDxtLevels(stream, LocatePayload(stream, offset))});
        }
    }
};

const Setup& Fixture() {
    static const Setup setup;
    return setup;
}

void CheckReporting(const test::RecordingReporter& reporter) {
    const auto errors = reporter.Errors();
    QUORNEL_FUZZ_CHECK(errors.size() <= 1);
    if (!errors.empty()) {
        const auto statuses = reporter.Statuses();
        QUORNEL_FUZZ_CHECK(!statuses.empty() && statuses.back() == errors.front() &&
                           errors.front().starts_with("Error: "));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Setup& f = Fixture();
    const std::vector<std::uint8_t> dds(data, data + size);
    fuzz::WriteFile(f.dds, dds);
    for (const Target& target : f.targets) {
        fuzz::WriteFile(f.tex, f.container);
        test::RecordingReporter reporter;
        {
            FileStream tex(f.tex, FileStream::Mode::ReadWrite);
            ImportDdsToDxt(tex, reporter, target.digit == '1' ? DxtFormat::Dxt1 : DxtFormat::Dxt3,
                           target.offset, f.dds);
        }
        CheckReporting(reporter);
        const std::vector<std::uint8_t> after = fuzz::ReadFile(f.tex);
        if (!reporter.Errors().empty()) {
            QUORNEL_FUZZ_CHECK(after == f.container);
            continue;
        }
        const auto statuses = reporter.Statuses();
        QUORNEL_FUZZ_CHECK(!statuses.empty() && statuses.back().ends_with("Done! (Import successfull)"));
        QUORNEL_FUZZ_CHECK(after.size() == f.container.size());
        std::vector<std::uint8_t> expected = f.container;
        std::size_t from = 128;
        for (const MipLevelSpan& level : target.levels) {
            QUORNEL_FUZZ_CHECK(from + level.dataBytes <= dds.size());
            std::copy(dds.begin() + static_cast<std::ptrdiff_t>(from),
                      dds.begin() + static_cast<std::ptrdiff_t>(from + level.dataBytes),
                      expected.begin() + static_cast<std::ptrdiff_t>(level.dataPos));
            from += level.dataBytes;
        }
        QUORNEL_FUZZ_CHECK(after == expected);
    }
    return 0;
}
