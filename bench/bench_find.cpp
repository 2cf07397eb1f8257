// find over a folder of resource archives written by Quornel: the first run (an empty catalogue cache)
// against "unzip -l" over the same archives, one after the other as a shell loop runs it (goal: at most 2),
// and the second run, every catalogue from the cache, against the first (goal: at most 0.1). The three are
// interleaved in each iteration, so that a load on the machine falls on all of them alike. Scaled down from
// 100 archives of 64 MiB to kArchives of kTexSize, which build here in about half a minute.
#include "archive/ZipMaster.h"
#include "tex/TexWriter.h"
#include "workspace/FindInFolder.h"

#include "archive/ArchiveFixtures.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

constexpr int kArchives = 20;
constexpr std::size_t kTexSize = std::size_t{16} << 20;
constexpr std::size_t kEntries = 256; // 64 KiB each, a 128x128 RGBA texture

struct FolderFixture {
    TempDir dir;
    fs::path game = dir / "game";
    bool ok = true;

    FolderFixture() {
        const fs::path src = dir / "src";
        fs::create_directories(src);
        fs::create_directories(game / "Data");
        const std::size_t payload = kTexSize / kEntries;
        for (int a = 0; a < kArchives && ok; ++a) {
            const std::string stem = "PACK" + std::to_string(100 + a);
            const std::vector<std::uint8_t> texels = TextureLike(kTexSize, static_cast<std::uint32_t>(a + 1));
            std::vector<NewTexEntry> entries;
            for (std::size_t i = 0; i < kEntries; ++i) {
                const auto from = texels.begin() + static_cast<std::ptrdiff_t>(i * payload);
                entries.push_back(
                    {"ABGR", static_cast<std::uint32_t>(payload), static_cast<std::uint32_t>(i), 128, 128, 1,
                     "walls/" + stem + "_" + std::to_string(i),
                     std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(payload))});
            }
            const std::string tex = stem + ".TEX";
            WriteBytes(src / tex, BuildTexFile(entries));
            const fs::path archive = game / "Data" / (stem + ".zip");
            // Stored by zip, then written again by Quornel's update: deflated in pieces, with their record.
            ok = RunCommand("cd " + ShellQuote(src) + " && zip -q -X -0 " + ShellQuote(archive) + " " + tex);
            ZipMaster zip;
            zip.SetZipFileName(archive);
            zip.SetRootDir(src);
            zip.FSpecArgs() = {tex};
            zip.Add();
            fs::remove(src / tex);
        }
    }
};

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FindInFolder(benchmark::State& state) {
    static FolderFixture f;
    if (!f.ok) {
        state.SkipWithError("zip is needed");
        return;
    }
    FindRequest request;
    request.pattern = "walls/*_7";
    const auto find = [&](const CatalogueCache& cache) {
        std::size_t hits = 0;
        const FindSummary summary = FindInFolder(
            f.game, request, cache, [&](const ArchiveFinding& finding) { hits += finding.hits.size(); });
        return std::pair(hits, summary.fromCache);
    };
    const std::string unzipAll =
        "for a in " + ShellQuote(f.game / "Data") + "/*.zip; do unzip -l \"$a\"; done";
    double unzip = 0;
    double first = 0;
    double cached = 0;
    bool right = true;
    for (auto _ : state) {
        const fs::path cacheFolder = f.dir / "cache";
        fs::remove_all(cacheFolder);
        const CatalogueCache cache(cacheFolder);
        std::pair<std::size_t, std::size_t> firstRun;
        std::pair<std::size_t, std::size_t> secondRun;
        unzip += Seconds([&] { right = RunCommand(unzipAll) && right; });
        const double t = Seconds([&] { firstRun = find(cache); });
        first += t;
        cached += Seconds([&] { secondRun = find(cache); });
        state.SetIterationTime(t);
        right = right && firstRun == std::pair<std::size_t, std::size_t>(kArchives, 0) &&
                secondRun == std::pair<std::size_t, std::size_t>(kArchives, kArchives);
    }
    if (!right) {
        state.SkipWithError("unzip -l failed, or find did not find one entry per archive from the cache");
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["unzip_l_s"] = unzip / n;
    state.counters["first_s"] = first / n;
    state.counters["cached_s"] = cached / n;
    state.counters["vs_unzip_l"] = first / unzip;
    state.counters["cached_vs_first"] = cached / first;
}
BENCHMARK(BM_FindInFolder)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
