// The folder import against the single imports it stands for: 2048 edited Targa files into a TEX file of
// 2048 RGBA entries (64 x 64, one level). Each round times the 2048 single imports' conversion work (the TEX
// file already open, as one run of each would have it) and the folder import (matching the folder, telling
// each file from the entry's export in memory, importing it) one after the other, in turns, so that both see
// the same machine; the ratio is the median of the rounds' ratios. Goal: the folder at most 1.5x. The
// *_cpu_ms counters are process CPU, the helper threads of the unchanged checks included.
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "common/platform/Platform.h"
#include "export/ExportCommand.h"
#include "export/SameAsExport.h"
#include "import/FolderImport.h"
#include "import/ImportCommand.h"
#include "support/TempDir.h"
#include "tex/TexWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace quornel;
namespace fs = std::filesystem;

constexpr std::size_t kEntries = 2048;
constexpr std::uint16_t kSide = 64;

struct Setup {
    test::TempDir dir;
    fs::path texPath = dir / "bench.tex";
    fs::path folder = dir / "folder";
    std::vector<std::uint8_t> original;
    std::vector<ExportItem> items;
    std::vector<FolderEntry> entries;
    std::vector<fs::path> files;

    Setup() {
        std::vector<NewTexEntry> made;
        for (std::size_t i = 0; i < kEntries; ++i) {
            std::vector<std::uint8_t> texels(std::size_t{kSide} * kSide * 4);
            for (std::size_t b = 0; b < texels.size(); ++b) {
                texels[b] = static_cast<std::uint8_t>(b * 7 + i);
            }
            std::vector<std::uint8_t> payload;
            AppendLevel(payload, texels);
            made.push_back({"ABGR", static_cast<std::uint32_t>(payload.size()),
                            static_cast<std::uint32_t>(i + 1), kSide, kSide, 1,
                            "bench/tex" + std::to_string(i), payload});
        }
        original = BuildTexFile(made);
        WriteWholeFile(texPath, original);
        fs::create_directories(folder);
        FileStream tex(texPath, FileStream::Mode::Read);
        NullReporter quiet;
        std::uint32_t offset = 16 + 8192;
        for (const NewTexEntry& e : made) {
            items.push_back({offset, e.name, TexKind::Rgba});
            offset += static_cast<std::uint32_t>(36 + e.name.size() + 1 + e.payload.size());
        }
        const auto native = MultiExportTargets(folder, items);
        const auto png = MultiExportTargets({}, items, true);
        for (std::size_t i = 0; i < items.size(); ++i) {
            ExportEntry(tex, quiet, false, items[i], native[i]);
            // Every file edited: one texel byte changed, so that each one goes in.
            auto bytes = ReadWholeFile(native[i]);
            bytes[18 + 1] ^= 0xFF;
            WriteWholeFile(native[i], bytes);
            files.push_back(native[i]);
            entries.push_back({items[i].offset, items[i].name, items[i].kind,
                               DisplayName(native[i].filename()), DisplayName(png[i])});
        }
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Process CPU in milliseconds: the helper threads of the unchanged checks count too.
double CpuMs() {
    return platform::ProcessCpuSeconds() * 1000;
}

double SinglesMs(Setup& s, double& cpuMs) {
    NullReporter quiet;
    WriteWholeFile(s.texPath, s.original);
    FileStream tex(s.texPath, FileStream::Mode::ReadWrite);
    const double cpu = CpuMs();
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kEntries; ++i) {
        ImportEntry(tex, quiet, false, TexKind::Rgba, s.items[i].offset, s.files[i]);
    }
    const double ms = Ms(Clock::now() - start);
    cpuMs = CpuMs() - cpu;
    return ms;
}

// Where a folder import's time goes besides the imports themselves.
struct FolderParts {
    double matchMs = 0;   // MatchFolder
    double compareMs = 0; // the unchanged checks
    double cpuMs = 0;     // the whole folder import's process CPU
    std::size_t imported = 0;
};

double FolderMs(Setup& s, FolderParts& parts) {
    NullReporter quiet;
    WriteWholeFile(s.texPath, s.original);
    FileStream tex(s.texPath, FileStream::Mode::ReadWrite);
    const double cpu = CpuMs();
    const auto start = Clock::now();
    const auto matches = MatchFolder(s.folder, s.entries);
    const auto matched = Clock::now();
    // As quornel-cli does it: every unchanged check ahead of the imports, several at once.
    std::vector<ExportItem> checked;
    std::vector<fs::path> files;
    for (const FolderMatch& m : matches) {
        if (m.entry && !m.duplicate) {
            checked.push_back(s.items[*m.entry]);
            files.push_back(m.file);
        }
    }
    const std::vector<bool> sameness = SameAsExports(s.texPath, false, checked, files);
    std::unordered_map<fs::path::string_type, bool> unchanged;
    for (std::size_t i = 0; i < files.size(); ++i) {
        unchanged.emplace(files[i].native(), sameness[i]);
    }
    const auto compared = Clock::now();
    const auto same = [&](const FolderEntry&, const fs::path& file) { return unchanged.at(file.native()); };
    const auto results = ImportFolder(tex, quiet, false, false, s.entries, matches, same, false);
    const double ms = Ms(Clock::now() - start);
    parts.cpuMs = CpuMs() - cpu;
    parts.matchMs = Ms(matched - start);
    parts.compareMs = Ms(compared - matched);
    std::size_t& imported = parts.imported;
    imported = 0;
    for (const auto& r : results) {
        imported += r.outcome == FolderOutcome::Imported ? 1 : 0;
    }
    return ms;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_FolderImportAgainstSingles(benchmark::State& state) {
    Setup& s = TheSetup();
    std::vector<double> singles;
    std::vector<double> folders;
    std::vector<double> ratios;
    std::vector<double> matching;
    std::vector<double> comparing;
    std::vector<double> singlesCpu;
    std::vector<double> foldersCpu;
    FolderParts parts;
    for (auto _ : state) {
        // Turns: which of the two goes first changes every round.
        double single = 0;
        double singleCpu = 0;
        double folder = 0;
        if (singles.size() % 2 == 0) {
            single = SinglesMs(s, singleCpu);
            folder = FolderMs(s, parts);
        } else {
            folder = FolderMs(s, parts);
            single = SinglesMs(s, singleCpu);
        }
        singlesCpu.push_back(singleCpu);
        foldersCpu.push_back(parts.cpuMs);
        singles.push_back(single);
        folders.push_back(folder);
        ratios.push_back(folder / single);
        matching.push_back(parts.matchMs);
        comparing.push_back(parts.compareMs);
        state.SetIterationTime((single + folder) / 1000);
    }
    state.counters["singles_ms"] = Median(singles);
    state.counters["folder_ms"] = Median(folders);
    state.counters["ratio"] = Median(ratios);
    state.counters["singles_cpu_ms"] = Median(singlesCpu);
    state.counters["folder_cpu_ms"] = Median(foldersCpu);
    state.counters["match_ms"] = Median(matching);
    state.counters["compare_ms"] = Median(comparing);
    state.counters["imported"] = static_cast<double>(parts.imported);
}
BENCHMARK(BM_FolderImportAgainstSingles)
    ->Name("folder_import/2048")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

} // namespace

BENCHMARK_MAIN();
