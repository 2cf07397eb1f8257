// Extracting and replacing a 64 MiB texture-like TEX entry, each against Info-ZIP on the same archive in the
// same run: extraction against "unzip -p" (written to a file, and to /dev/null), the replace against
// "zip -9" replacing the same entry. The counters give the time ratios (goals: extraction at most 1.0,
// replace at most 0.3) and the compressed size against zip -9's (goal: within 1%).
#include "archive/ZipMaster.h"

#include "archive/ArchiveFixtures.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTexSize = std::size_t{64} << 20;
const std::string kEntry = "Data/BENCHPACK.TEX";

// One archive made by zip -9 from the TEX file and a small second entry, shared by every benchmark.
struct Fixture {
    TempDir dir;
    fs::path root = dir / "Temp";
    fs::path archive = dir / "BENCHPACK.zip";
    bool ok = false;

    Fixture() {
        MakeInfoZipArchive(archive, root,
                           {{kEntry, TextureLike(kTexSize, 11)}, {"BENCHPACK.txt", TextBytes("readme\n")}});
        // Re-made at level 9, as the reference replace writes it.
        fs::remove(archive);
        ok = RunCommand("cd " + ShellQuote(root) + " && zip -q -X -9 " + ShellQuote(archive) + " " + kEntry +
                        " BENCHPACK.txt");
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::uint64_t CompressedSize(const fs::path& archive) {
    for (const StoredEntry& e : ReadStoredEntries(archive)) {
        if (e.name == kEntry) {
            return e.compressed.size();
        }
    }
    return 0;
}

void BM_Extract64MiBTex(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) {
        state.SkipWithError("zip is needed");
        return;
    }
    const fs::path out = f.dir / "Extracted";
    ZipMaster zip;
    zip.SetZipFileName(f.archive);
    zip.SetExtrBaseDir(out);
    zip.FSpecArgs() = {kEntry};
    double ours = 0;
    double unzipFile = 0;
    double unzipNull = 0;
    for (auto _ : state) {
        const double t = Seconds([&] { zip.Extract(); });
        state.SetIterationTime(t);
        ours += t;
        unzipFile += Seconds([&] {
            RunCommand("unzip -p " + ShellQuote(f.archive) + " " + kEntry + " > " +
                       ShellQuote(f.dir / "unzip.out"));
        });
        unzipNull +=
            Seconds([&] { RunCommand("unzip -p " + ShellQuote(f.archive) + " " + kEntry + " > /dev/null"); });
    }
    if (ReadBytes(out / kEntry) != ReadBytes(f.dir / "unzip.out")) {
        state.SkipWithError("the extracted file differs from unzip's");
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["unzip_p_s"] = unzipFile / static_cast<double>(state.iterations());
    state.counters["vs_unzip_p"] = ours / unzipFile;
    state.counters["vs_unzip_p_devnull"] = ours / unzipNull;
}
BENCHMARK(BM_Extract64MiBTex)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Replace64MiBTex(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) {
        state.SkipWithError("zip is needed");
        return;
    }
    const fs::path oursArchive = f.dir / "ours.zip";
    const fs::path zipArchive = f.dir / "zip9.zip";
    double ours = 0;
    double zip9 = 0;
    for (auto _ : state) {
        fs::copy_file(f.archive, oursArchive, fs::copy_options::overwrite_existing);
        fs::copy_file(f.archive, zipArchive, fs::copy_options::overwrite_existing);
        const double t = Seconds([&] {
            ZipMaster zip;
            zip.SetZipFileName(oursArchive);
            zip.SetRootDir(f.root);
            zip.FSpecArgs() = {kEntry};
            zip.Add();
        });
        state.SetIterationTime(t);
        ours += t;
        zip9 += Seconds([&] {
            RunCommand("cd " + ShellQuote(f.root) + " && zip -q -X -9 " + ShellQuote(zipArchive) + " " +
                       kEntry);
        });
    }
    const double oursSize = static_cast<double>(CompressedSize(oursArchive));
    const double zipSize = static_cast<double>(CompressedSize(zipArchive));
    if (!RunCommand("unzip -tq " + ShellQuote(oursArchive))) {
        state.SkipWithError("unzip -t refuses the replaced archive");
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["zip9_s"] = zip9 / static_cast<double>(state.iterations());
    state.counters["vs_zip9"] = ours / zip9;
    state.counters["size_vs_zip9"] = oursSize / zipSize;
}
BENCHMARK(BM_Replace64MiBTex)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
