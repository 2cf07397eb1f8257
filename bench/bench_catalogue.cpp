// Reading the catalogue of a 2048-entry TEX file, with the system reads it costs per entry as a counter
// (goal: at most 2): entry_reads_per_entry leaves out the reads of the header and offset table, which
// every file costs (file_reads, counted on an empty container); reads_per_entry counts them in. Names are
// short in one run and all longer than the first read takes in in the other.
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "support/TempDir.h"
#include "tex/Catalogue.h"
#include "tex/TexBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <exception>
#include <string>

namespace {

using namespace quornel;
using namespace quornel::test;

TexLayout Container(std::size_t nameLength) {
    TexBuilder b;
    for (std::size_t i = 0; i < kOffsetSlotCount; ++i) {
        std::string name = "textures/set" + std::to_string(i % 37) + "/item" + std::to_string(i);
        name.resize(std::max(name.size(), nameLength), 'n');
        switch (i % 4) {
        case 0:
            b.Add(RgbaEntry(name, 16, 16, 5));
            break;
        case 1:
            b.Add(DxtEntry(name, 1, 32, 32, {512, 128, 32, 8}));
            break;
        case 2:
            b.Add(DxtEntry(name, 3, 32, 32, {1024, 256}));
            break;
        default:
            b.Add(PalnEntry(name, 32, 16, 16));
            break;
        }
    }
    return b.Build();
}

// The reads that a file costs whatever it holds (its header and offset table): those of an empty container.
std::uint64_t ReadsOfEmptyContainer(const TempDir& dir) {
    const auto path = dir / "empty.tex";
    TexLayout empty = TexBuilder().Build();
    empty.bytes.push_back(0); // a header is accepted only with bytes after the table
    empty.WriteTo(path);
    FileStream tex(path, FileStream::Mode::Read);
    NullReporter reporter;
    const std::uint64_t before = tex.ReadCalls();
    ReadCatalogue(tex, {}, reporter);
    return tex.ReadCalls() - before;
}

void ReadCatalogueOf2048(benchmark::State& state) {
    TempDir dir;
    std::uint64_t fileReads = 0;
    try {
        fileReads = ReadsOfEmptyContainer(dir);
    } catch (const std::exception& e) {
        state.SkipWithError(("an empty container is refused: " + std::string(e.what())).c_str());
        return;
    }
    const auto path = dir / "big.tex";
    Container(static_cast<std::size_t>(state.range(0))).WriteTo(path);
    FileStream tex(path, FileStream::Mode::Read);
    NullReporter reporter;
    std::uint64_t reads = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const std::uint64_t before = tex.ReadCalls();
        Catalogue c = ReadCatalogue(tex, {}, reporter);
        reads = tex.ReadCalls() - before;
        rows = c.rows.size();
        benchmark::DoNotOptimize(c);
    }
    state.counters["entries"] = static_cast<double>(rows);
    state.counters["reads_per_entry"] = static_cast<double>(reads) / static_cast<double>(kOffsetSlotCount);
    state.counters["file_reads"] = static_cast<double>(fileReads);
    state.counters["entry_reads_per_entry"] =
        static_cast<double>(reads - fileReads) / static_cast<double>(kOffsetSlotCount);
    state.counters["file_MB"] = static_cast<double>(tex.Size()) / 1e6;
}

} // namespace

BENCHMARK(ReadCatalogueOf2048)->ArgName("name_length")->Arg(24)->Arg(300)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
