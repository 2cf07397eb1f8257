// The preview's decode of a 4096 x 4096 DXT1 entry (its own read of the TEX file, the blocks decoded on every
// processor) against ImageMagick decoding the same blocks as a DDS file to raw RGBA ("convert in.dds
// rgba:-"), in the same run. The counters give both times in ms and their ratio (goal: at most 0.2).
#include "codecs/Dds.h"
#include "codecs/Dxt.h"
#include "common/FileStream.h"
#include "export/PreviewDecode.h"

#include "archive/ArchiveFixtures.h"
#include "support/TempDir.h"
#include "tex/TexBuilder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// Builds one set of DXT1 blocks, stores it both as a TEX entry and as a DDS file, and times two
// decoders on it in the same loop. Fixture writes the two files once, and the benchmark first
// checks that convert yields a picture of the full size, since a ratio against a failed decode
// would mean nothing. Each iteration then times the preview's decode, which alone counts as the
// benchmark's time, and after it the convert command, which goes only into the counters.
constexpr std::uint32_t kSide = 4096;

// DXT1 blocks as a texture holds them: neighbouring end points close together, indices varied.
std::vector<std::uint8_t> TextureBlocks() {
    const std::size_t blocks = std::size_t{kSide / 4} * (kSide / 4);
    std::vector<std::uint8_t> out;
    out.reserve(blocks * 8);
    std::uint32_t state = 7;
    for (std::size_t b = 0; b < blocks; ++b) {
        state = state * 1664525u + 1013904223u;
        // Red rises every 32 blocks along a row of 1024 and green with each row of blocks, while
        // blue stays 12: block 1056 is column 32 of row 1, so red 1, green 1 and c0 = 2048 + 32 +
        // 12 = 2092.
        const auto c0 = static_cast<std::uint16_t>(((b % 1024 / 32) << 11) | ((b / 1024 % 64) << 5) | 12);
        // Only the five blue bits can change, so c1 may land above, below or on c0, and DXT1 picks
        // its four-colour or three-colour mode by that order.
        const auto c1 = static_cast<std::uint16_t>(c0 ^ (state >> 27));
        const std::uint32_t indices = state * 2654435761u;
        // DXT1 is little-endian: both end points low byte first, then 32 bits of indices, two per
        // pixel.
        for (const std::uint8_t v :
             {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8),
              static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c1 >> 8),
              static_cast<std::uint8_t>(indices), static_cast<std::uint8_t>(indices >> 8),
              static_cast<std::uint8_t>(indices >> 16), static_cast<std::uint8_t>(indices >> 24)}) {
            out.push_back(v);
        }
    }
    return out;
}

struct Fixture {
    // Must stay the first member, because tex and dds are initialised from it.
    TempDir dir;
    fs::path tex = dir / "large.tex";
    fs::path dds = dir / "large.dds";
    std::uint32_t offset = 0;

    Fixture() {
        const std::vector<std::uint8_t> blocks = TextureBlocks();
        TexEntrySpec e;
        e.tag = kTagDxt1;
        e.name = "large";
        e.width = kSide;
        e.height = kSide;
        e.payload = LevelRecord(static_cast<std::uint32_t>(blocks.size()), blocks);
        TexBuilder b;
        b.Add(e);
        const TexLayout layout = b.Build();
        layout.WriteTo(tex);
        offset = layout.entryOffsets.front();
        const auto header = EncodeDdsFileHeader(
            MakeDxtDdsHeader(DxtFormat::Dxt1, kSide, kSide, static_cast<std::uint32_t>(blocks.size()), 1));
        std::vector<std::uint8_t> file(header.begin(), header.end());
        file.insert(file.end(), blocks.begin(), blocks.end());
        WriteBytes(dds, file);
    }
};

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PreviewDxt1_4096(benchmark::State& state) {
    static const auto f = std::make_unique<Fixture>();
    if (!HaveTool("convert")) {
        state.SkipWithError("ImageMagick's convert is needed");
        return;
    }
    std::string raw;
    // A pipeline's exit status is that of wc, so a failed convert shows in the byte count, which
    // must be 4096 * 4096 * 4 = 67108864.
    if (!RunCommand("convert " + ShellQuote(f->dds) + " rgba:- | wc -c", &raw) ||
        std::stoull(raw) != std::uint64_t{kSide} * kSide * 4) {
        state.SkipWithError("convert does not decode the DDS file to 4096x4096 RGBA");
        return;
    }
    double ours = 0;
    double magick = 0;
    for (auto _ : state) {
        const double t = Seconds([&] {
            // Into storage that is not zeroed first, as the window's image is.
            std::unique_ptr<std::uint8_t[]> pixels;
            FileStream tex(f->tex, FileStream::Mode::Read);
            DecodeEntryLevelInto(tex, f->offset, 1, false, [&pixels](std::uint32_t w, std::uint32_t h) {
                const std::size_t size = std::size_t{w} * h * 4;
                // A plain new[] leaves the bytes unset, where make_unique would clear all 64 MiB
                // inside the timed section.
                pixels.reset(new std::uint8_t[size]);
                return std::span<std::uint8_t>(pixels.get(), size);
            });
            benchmark::DoNotOptimize(pixels.get());
        });
        state.SetIterationTime(t);
        ours += t;
        magick += Seconds([&] { RunCommand("convert " + ShellQuote(f->dds) + " rgba:- > /dev/null"); });
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1000;
    state.counters["magick_ms"] = magick / n * 1000;
    // Both sums cover the same iterations, so their quotient is also the ratio of the means.
    state.counters["vs_magick"] = ours / magick;
}
BENCHMARK(BM_PreviewDxt1_4096)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

BENCHMARK_MAIN();
