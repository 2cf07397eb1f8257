// Extracting and replacing a 64 MiB TEX entry, each against Info-ZIP on the same archive in the same run, on
// two kinds of data (mixed/0: noisy texels; mixed/1: RGBA mipmaps, DXT blocks and palette runs in turn):
// extraction against "unzip -p" (written to a file, and to /dev/null), the replace against "zip -9" replacing
// the same entry. The counters give the time ratios (goals: extraction at most 1.0, replace at most 0.2), the
// CPU time beside each peer's (the replace's also beside libdeflate-gzip -9 compressing the same file: at
// most 1.1) and the compressed size against zip -9's (goal: within 1%). An update after one 43 KB texture
// changed in an archive we wrote, which copies the unchanged pieces, against zip -9 doing the same update
// (goal: at most 0.02), its entry's size against one whole deflate stream (goal: at most 1.003); the same
// update as quornel-cli's update ARCHIVE TEXFILE makes it from a file elsewhere (goal: at most 0.02), and the
// peak resident memory of that command for a 2 GiB TEX file (goal: at most 32 MiB). Listing: the
// catalogue of a 64 MiB TEX entry read as it inflates, against extracting it to a file first (goal: at most
// 0.6), and opening an archive of 20 000 entries against "unzip -l" (goal: at most 1.2).
#include "archive/Deflate.h"
#include "archive/ResourceArchive.h"
#include "archive/ZipMaster.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "common/TempFolder.h"
#include "common/platform/Platform.h"
#include "tex/ByteSource.h"
#include "tex/Catalogue.h"
#include "tex/TexWriter.h"

#include "archive/ArchiveFixtures.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// Both kinds of fixture data and the list fixture's source data have exactly this size, 67108864
// bytes, so times from the two kinds can be compared directly.
constexpr std::size_t kTexSize = std::size_t{64} << 20;
// The path serves twice: relative to the fixture's root it names the file on disk, and the same
// text names the entry inside the archive. It holds no characters the shell would treat specially,
// which is why the commands below append it without ShellQuote.
const std::string kEntry = "Data/BENCHPACK.TEX";

// A TEX-like mix: RGBA textures with their mipmaps, DXT1-like blocks and palette indices in runs, one after
// the other, as a TEX file holds them.
std::vector<std::uint8_t> MixedTexLike(std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(size);
    // The fixed seed makes repeated runs of the same build work on the same bytes, so their sizes
    // and ratios can be compared.
    std::uint32_t state = 99;
    const auto next = [&] {
        // A linear congruential step that wraps modulo 2^32. The low eight bits, which repeat
        // soonest in such a generator, are dropped, so callers get 24-bit values.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (std::uint32_t texture = 0; out.size() < size; ++texture) {
        // The same remainder picks both the width and the kind, so the two are tied: RGBA textures
        // are 256 wide, block textures 512 and palette textures 1024. One round of three gives
        // 349524 + 131072 + 1048576 = 1529172 bytes, so 64 MiB takes 43 full rounds and part of
        // another.
        const std::size_t width = std::size_t{256} << (texture % 3);
        if (texture % 3 == 0) {
            // Runs through the mipmaps 256, 128, ... 1, that is 87381 texels in all. Halving 1
            // gives 0, which ends the loop.
            for (std::size_t level = width; level >= 1; level /= 2) {
                for (std::size_t y = 0; y < level; ++y) {
                    for (std::size_t x = 0; x < level; ++x) {
                        const std::uint32_t r = next();
                        // Smooth ramps with two bits of noise in the first two channels. The cast
                        // wraps them modulo 256: at level 256 the value is x * 2, so the first
                        // channel's ramp starts again at x = 128. The draw is shared by the
                        // channels, which take different bits of it.
                        out.push_back(static_cast<std::uint8_t>(x * 512 / level + (r & 3)));
                        out.push_back(static_cast<std::uint8_t>(y * 256 / level + ((r >> 2) & 3)));
                        out.push_back(static_cast<std::uint8_t>((x + y) * 128 / level + texture));
                        // Noise in the first 4 columns out of 64 and a constant 0xFF in the rest.
                        // For levels 4, 2 and 1 each column is below 4, so the whole mipmap has
                        // noise here.
                        out.push_back(x % 64 < 4 ? static_cast<std::uint8_t>(r >> 8) : 0xFF);
                    }
                }
            }
        } else if (texture % 3 == 1) {
            // One block stands for 4 x 4 texels and takes 8 bytes, so a 512-wide texture has 16384
            // blocks and 131072 bytes.
            for (std::size_t block = 0; block < width * width / 16; ++block) {
                // Packs a colour as 5, 6 and 5 bits. The cast cuts the sixth bit of block % 64, so
                // the top field repeats after 32 blocks, while the middle field rises by one after
                // each 64.
                const auto c0 =
                    static_cast<std::uint16_t>(((block % 64) << 11) | ((block / 64 % 64) << 5) | 10);
                // 0x0841 is one step in the top field, two in the middle and one in the bottom.
                // The subtraction wraps at 16 bits: block 0 has c0 = 0x000A and c1 = 0xF7C9.
                const auto c1 = static_cast<std::uint16_t>(c0 - 0x0841);
                // An odd draw gives a block of one repeated 2-bit index, which compresses well; an
                // even draw gives 32 noisy bits from two further draws.
                const std::uint32_t indices = (next() & 1) ? 0x55555555u : next() ^ (next() << 8);
                // Written out byte by byte, low byte first, so the data does not depend on the
                // byte order of the machine.
                for (const std::uint8_t b :
                     {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8),
                      static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c1 >> 8),
                      static_cast<std::uint8_t>(indices), static_cast<std::uint8_t>(indices >> 8),
                      static_cast<std::uint8_t>(indices >> 16), static_cast<std::uint8_t>(indices >> 24)}) {
                    out.push_back(b);
                }
            }
        } else {
            std::uint8_t index = 0;
            for (std::size_t i = 0; i < width * width; ++i) {
                // The index changes only on a draw whose low three bits are zero, which leaves
                // runs of equal bytes. The new value comes from a second draw, since the bits just
                // tested are known to be zero.
                if ((next() & 7) == 0) {
                    index = static_cast<std::uint8_t>(next());
                }
                out.push_back(index);
            }
        }
    }
    // The size is checked only between textures, so the last one can overrun. At 64 MiB the 44th
    // round ends at 67283568 bytes, and 174704 bytes of its palette texture are cut off here.
    out.resize(size);
    return out;
}

// One archive made by zip -9 from the TEX file and a small second entry, per kind of data.
struct Fixture {
    // Must stay the first member: members are initialised in the order of declaration, and root
    // and archive are both built from dir.
    TempDir dir;
    fs::path root = dir / "Temp";
    fs::path archive = dir / "BENCHPACK.zip";
    bool ok = false;

    // Builds the source tree and then the archive. The command changes into root first, so the
    // entries are stored under relative names that match kEntry. If zip is missing or fails, ok
    // stays false and the benchmarks skip themselves with an error.
    explicit Fixture(int kind) {
        fs::create_directories(root / "Data");
        WriteBytes(root / kEntry, kind == 0 ? TextureLike(kTexSize, 11) : MixedTexLike(kTexSize));
        WriteBytes(root / "BENCHPACK.txt", TextBytes("readme\n"));
        ok = RunCommand("cd " + ShellQuote(root) + " && zip -q -X -9 " + ShellQuote(archive) + " " + kEntry +
                        " BENCHPACK.txt");
    }
};

// Builds the fixture for a kind on its first use and keeps it until the program ends, so that
// several benchmarks pay once for the slow zip -9. As they share its files, a benchmark must work
// on copies of the archive and put back the TEX file if it changes it. The kind must be 0 or 1, as
// it indexes the array directly.
Fixture& Shared(int kind) {
    static std::unique_ptr<Fixture> fixtures[2];
    if (!fixtures[kind]) {
        fixtures[kind] = std::make_unique<Fixture>(kind);
    }
    return *fixtures[kind];
}

// Wall-clock time of one call, from a clock that is not set back or forward. Work spread over
// several threads therefore counts once; the CPU counters beside it show the full cost.
double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Size of the kEntry data as stored, without the rest of the archive. An archive without that
// entry gives 0, which a caller must not take for a real size.
std::uint64_t CompressedSize(const fs::path& archive) {
    for (const StoredEntry& e : ReadStoredEntries(archive)) {
        if (e.name == kEntry) {
            return e.compressed.size();
        }
    }
    return 0;
}

// Each iteration extracts the entry once with ZipMaster and twice with unzip. Only the ZipMaster
// time is handed to the library as the iteration's time; the peer's times are summed apart and
// appear only in the counters.
void BM_Extract64MiBTex(benchmark::State& state) {
    Fixture& f = Shared(static_cast<int>(state.range(0)));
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
    double oursCpu = 0;
    double unzipCpu = 0;
    for (auto _ : state) {
        const double cpu = platform::ProcessCpuSeconds();
        const double t = Seconds([&] { zip.Extract(); });
        oursCpu += platform::ProcessCpuSeconds() - cpu;
        state.SetIterationTime(t);
        ours += t;
        // Taken around the run that writes a file, so the CPU time of the /dev/null run below is
        // left out of unzip_p_cpu_s.
        const double childCpu = platform::ChildrenCpuSeconds();
        // The peer's time includes starting its process, which ZipMaster, running in this one,
        // does not pay.
        unzipFile += Seconds([&] {
            RunCommand("unzip -p " + ShellQuote(f.archive) + " " + kEntry + " > " +
                       ShellQuote(f.dir / "unzip.out"));
        });
        unzipCpu += platform::ChildrenCpuSeconds() - childCpu;
        unzipNull +=
            Seconds([&] { RunCommand("unzip -p " + ShellQuote(f.archive) + " " + kEntry + " > /dev/null"); });
    }
    // Compared after the loop, outside the timed part, so it checks the output left by the last
    // iteration. Without it, a fast but wrong extraction would pass as a good ratio.
    if (ReadBytes(out / kEntry) != ReadBytes(f.dir / "unzip.out")) {
        state.SkipWithError("the extracted file differs from unzip's");
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["ours_cpu_s"] = oursCpu / static_cast<double>(state.iterations());
    state.counters["unzip_p_s"] = unzipFile / static_cast<double>(state.iterations());
    state.counters["unzip_p_cpu_s"] = unzipCpu / static_cast<double>(state.iterations());
    // A ratio of the summed times, so the iteration count cancels out and a long iteration weighs
    // more than a short one.
    state.counters["vs_unzip_p"] = ours / unzipFile;
    state.counters["vs_unzip_p_devnull"] = ours / unzipNull;
}
// The argument is the fixture's kind. The iteration count is fixed, so the library does not search
// for one by rerunning this slow body.
BENCHMARK(BM_Extract64MiBTex)
    ->ArgName("mixed")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Both sides replace the entry in their own copy of the zip-made archive with the same file from
// the fixture's root, so speed and size come from equal work.
void BM_Replace64MiBTex(benchmark::State& state) {
    Fixture& f = Shared(static_cast<int>(state.range(0)));
    if (!f.ok) {
        state.SkipWithError("zip is needed");
        return;
    }
    const fs::path oursArchive = f.dir / "ours.zip";
    const fs::path zipArchive = f.dir / "zip9.zip";
    double ours = 0;
    double zip9 = 0;
    double oursCpu = 0;
    double zip9Cpu = 0;
    double gzipCpu = 0;
    for (auto _ : state) {
        // Fresh copies for each iteration, made before the clocks start. Without them the second
        // iteration would update an archive ZipMaster had already written, and could copy
        // unchanged pieces instead of compressing them.
        fs::copy_file(f.archive, oursArchive, fs::copy_options::overwrite_existing);
        fs::copy_file(f.archive, zipArchive, fs::copy_options::overwrite_existing);
        const double cpu = platform::ProcessCpuSeconds();
        const double t = Seconds([&] {
            // The object is created and destroyed inside the timed call, so its set-up and
            // clean-up count as part of the replace.
            ZipMaster zip;
            zip.SetZipFileName(oursArchive);
            zip.SetRootDir(f.root);
            zip.FSpecArgs() = {kEntry};
            zip.Add();
        });
        oursCpu += platform::ProcessCpuSeconds() - cpu;
        state.SetIterationTime(t);
        ours += t;
        double childCpu = platform::ChildrenCpuSeconds();
        zip9 += Seconds([&] {
            RunCommand("cd " + ShellQuote(f.root) + " && zip -q -X -9 " + ShellQuote(zipArchive) + " " +
                       kEntry);
        });
        zip9Cpu += platform::ChildrenCpuSeconds() - childCpu;
        // Read again, so that zip's CPU time is not counted as the compressor's too.
        childCpu = platform::ChildrenCpuSeconds();
        RunCommand("libdeflate-gzip -9 -c " + ShellQuote(f.root / kEntry) + " > /dev/null");
        gzipCpu += platform::ChildrenCpuSeconds() - childCpu;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_cpu_s"] = oursCpu / n;
    state.counters["zip9_cpu_s"] = zip9Cpu / n;
    // The command's result is not checked in the loop. Without the tool, the sum would hold little
    // more than the cost of a failed command, so the counter reports 0 instead.
    state.counters["gzip9_cpu_s"] = HaveTool("libdeflate-gzip") ? gzipCpu / n : 0;
    // The archives are those of the last iteration; they are read here, before a later benchmark
    // overwrites the same file names.
    const double oursSize = static_cast<double>(CompressedSize(oursArchive));
    const double zipSize = static_cast<double>(CompressedSize(zipArchive));
    if (!RunCommand("unzip -tq " + ShellQuote(oursArchive))) {
        state.SkipWithError("unzip -t refuses the replaced archive");
    } else if (oursSize == 0 || zipSize == 0) {
        // A size of 0 would read as a far better compression than zip -9's.
        state.SkipWithError("the replaced entry is missing from an archive");
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["zip9_s"] = zip9 / static_cast<double>(state.iterations());
    state.counters["vs_zip9"] = ours / zip9;
    state.counters["size_vs_zip9"] = oursSize / zipSize;
    state.counters["ours_MiB"] = oursSize / (1 << 20);
    state.counters["zip9_MiB"] = zipSize / (1 << 20);
}
BENCHMARK(BM_Replace64MiBTex)
    ->ArgName("mixed")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The block walk that makes each piece's stream joinable, alone on one thread, against libdeflate compressing
// the same pieces: the walk's share of a full update's compression (walk_vs_compress).
void BM_WalkDeflatePieces64MiB(benchmark::State& state) {
    // Built anew rather than taken from the shared fixture, so this benchmark runs without zip
    // installed.
    const auto data = state.range(0) == 0 ? TextureLike(kTexSize, 11) : MixedTexLike(kTexSize);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
    std::vector<std::vector<std::uint8_t>> streams;
    const double compress = Seconds([&] {
        for (std::size_t at = 0; at < data.size(); at += kDeflatePiece) {
            // The last piece may be shorter; without the minimum, the compressor would read past
            // the end of the data.
            const std::size_t n = std::min(kDeflatePiece, data.size() - at);
            // The bound is the largest output libdeflate can give for n bytes, so the compression
            // cannot fail for lack of room. The buffer is then cut to the size really written,
            // since the walk must see the stream alone.
            std::vector<std::uint8_t> stream(libdeflate_deflate_compress_bound(compressor, n));
            stream.resize(
                libdeflate_deflate_compress(compressor, data.data() + at, n, stream.data(), stream.size()));
            streams.push_back(std::move(stream));
        }
    });
    libdeflate_free_compressor(compressor);
    // One walker serves all the streams and iterations, so its construction is not part of the
    // measured time.
    DeflateWalker walker;
    double walk = 0;
    for (auto _ : state) {
        const double t = Seconds([&] {
            for (const auto& stream : streams) {
                if (!walker.Walk(stream)) {
                    state.SkipWithError("the walk refused libdeflate's stream");
                }
            }
        });
        state.SetIterationTime(t);
        walk += t;
    }
    state.counters["walk_s"] = walk / static_cast<double>(state.iterations());
    state.counters["compress_s"] = compress;
    // The mean of the walks against a single timed compression, which also includes allocating the
    // output buffers.
    state.counters["walk_vs_compress"] = walk / static_cast<double>(state.iterations()) / compress;
}
BENCHMARK(BM_WalkDeflatePieces64MiB)
    ->ArgName("mixed")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Rounds of one 43 KB texture changed in original: prepare puts changed and fresh archives in place, then
// ours and zip9 make the same update, timed one after the other (ours gives the benchmark's time). Sets the
// times and CPU times of both as counters.
void TimeOneTextureUpdates(benchmark::State& state, const std::vector<std::uint8_t>& original,
                           std::vector<std::uint8_t>& changed, const std::function<void()>& prepare,
                           const std::function<void()>& ours, const std::function<void()>& zip9) {
    constexpr std::size_t kTexture = 43000;
    const std::size_t at = original.size() / 3 + 12345;
    changed = original;
    double oursSeconds = 0;
    double zip9Seconds = 0;
    double oursCpu = 0;
    double zip9Cpu = 0;
    std::uint8_t round = 0;
    for (auto _ : state) {
        ++round;
        for (std::size_t i = at; i < at + kTexture; ++i) {
            changed[i] = static_cast<std::uint8_t>(original[i] + round + (i & 3));
        }
        prepare();
        const double cpu = platform::ProcessCpuSeconds();
        const double t = Seconds(ours);
        oursCpu += platform::ProcessCpuSeconds() - cpu;
        state.SetIterationTime(t);
        oursSeconds += t;
        const double childCpu = platform::ChildrenCpuSeconds();
        zip9Seconds += Seconds(zip9);
        zip9Cpu += platform::ChildrenCpuSeconds() - childCpu;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = oursSeconds / n;
    state.counters["ours_cpu_s"] = oursCpu / n;
    state.counters["zip9_s"] = zip9Seconds / n;
    state.counters["zip9_cpu_s"] = zip9Cpu / n;
    state.counters["vs_zip9"] = oursSeconds / zip9Seconds;
}

// One texture of 43 KB changed in the TEX file of an archive we wrote: the update copies every other piece
// from the old entry. zip -9 makes the same update of the same archive.
void BM_UpdateOneTexture64MiB(benchmark::State& state) {
    Fixture& f = Shared(static_cast<int>(state.range(0)));
    if (!f.ok) {
        state.SkipWithError("zip is needed");
        return;
    }
    const fs::path base = f.dir / "ours-base.zip";
    const fs::path oursArchive = f.dir / "ours.zip";
    const fs::path zipArchive = f.dir / "zip9.zip";
    const fs::path texFile = f.root / kEntry;
    const std::vector<std::uint8_t> original = ReadBytes(texFile);
    // The base archive: ours, with its record, of the original file.
    fs::copy_file(f.archive, base, fs::copy_options::overwrite_existing);
    {
        ZipMaster zip;
        zip.SetZipFileName(base);
        zip.SetRootDir(f.root);
        zip.FSpecArgs() = {kEntry};
        zip.Add();
    }
    std::vector<std::uint8_t> changed;
    std::size_t reused = 0;
    TimeOneTextureUpdates(
        state, original, changed,
        [&] {
            WriteBytes(texFile, changed);
            fs::copy_file(base, oursArchive, fs::copy_options::overwrite_existing);
            fs::copy_file(base, zipArchive, fs::copy_options::overwrite_existing);
        },
        [&] {
            ZipMaster zip;
            zip.SetZipFileName(oursArchive);
            zip.SetRootDir(f.root);
            zip.FSpecArgs() = {kEntry};
            zip.Add();
            reused = zip.ReusedPieces();
        },
        [&] {
            RunCommand("cd " + ShellQuote(f.root) + " && zip -q -X -9 " + ShellQuote(zipArchive) + " " +
                       kEntry);
        });
    WriteBytes(texFile, original);
    // One whole deflate stream of the changed file, for the cost of the pieces.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
    std::vector<std::uint8_t> whole(libdeflate_deflate_compress_bound(compressor, changed.size()));
    const std::size_t wholeSize =
        libdeflate_deflate_compress(compressor, changed.data(), changed.size(), whole.data(), whole.size());
    libdeflate_free_compressor(compressor);
    if (!RunCommand("unzip -tq " + ShellQuote(oursArchive))) {
        state.SkipWithError("unzip -t refuses the updated archive");
    } else if (ReadEntryData(oursArchive, kEntry) != changed) {
        state.SkipWithError("the updated entry is not the changed file");
    }
    state.counters["reused_pieces"] = static_cast<double>(reused);
    state.counters["size_vs_whole"] =
        static_cast<double>(CompressedSize(oursArchive)) / static_cast<double>(wholeSize);
}
BENCHMARK(BM_UpdateOneTexture64MiB)
    ->ArgName("mixed")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The first bytes of data made a TEX file of one small entry, the rest left behind it: a TEX file of any
// size that every check of a TEX file accepts.
void MakeTexHead(std::vector<std::uint8_t>& data) {
    NewTexEntry entry{"ABGR", 64, 0, 4, 4, 1, "textures/bench", std::vector<std::uint8_t>(68, 0x40)};
    const std::vector<std::uint8_t> head = BuildTexFile({entry});
    std::copy(head.begin(), head.end(), data.begin());
}

// The archives of an update as quornel-cli and the window make it, under names beginning with prefix: the
// base (ours, with its record, of original as it came from start), the one each round updates, zip -9's,
// and the folder zip -9 takes the changed file from.
struct ResourceUpdate {
    fs::path base;
    fs::path ours;
    fs::path zip9;
    fs::path zipRoot;
    std::vector<std::uint8_t> original;

    ResourceUpdate(const Fixture& f, const std::string& prefix, const fs::path& start)
        : base(f.dir / (prefix + "base") / "BENCHPACK.zip"),
          ours(f.dir / (prefix + "ours") / "BENCHPACK.zip"), zip9(f.dir / (prefix + "-zip9.zip")),
          zipRoot(f.dir / (prefix + "root")), original(ReadBytes(f.root / kEntry)) {
        MakeTexHead(original);
        fs::create_directories(zipRoot / "Data");
        fs::create_directories(ours.parent_path());
        fs::create_directories(base.parent_path());
        WriteBytes(start, original);
        fs::copy_file(f.archive, base, fs::copy_options::overwrite_existing);
        ResourceArchive archive;
        archive.SetKeepOriginal(false);
        archive.Open(base, ArchiveUse::Change);
        archive.ReplaceTex(start);
    }

    // A round's archives in place, the original kept already, and changed where zip -9 takes it.
    void Prepare(const std::vector<std::uint8_t>& changed) const {
        WriteBytes(zipRoot / kEntry, changed);
        fs::copy_file(base, ours, fs::copy_options::overwrite_existing);
        fs::copy_file(base, ResourceArchive::OriginalOf(ours), fs::copy_options::overwrite_existing);
        fs::copy_file(base, zip9, fs::copy_options::overwrite_existing);
    }

    void Zip9() const {
        RunCommand("cd " + ShellQuote(zipRoot) + " && zip -q -X -9 " + ShellQuote(zip9) + " " + kEntry);
    }
};

// update ARCHIVE TEXFILE as quornel-cli runs it (ResourceArchive::ReplaceTex, the original kept already),
// after one 43 KB texture changed in a TEX file outside the archive's folder, against zip -9's update.
void BM_UpdateFromFile64MiB(benchmark::State& state) {
    Fixture& f = Shared(static_cast<int>(state.range(0)));
    if (!f.ok) {
        state.SkipWithError("zip is needed");
        return;
    }
    const fs::path outside = f.dir / "edited.tex";
    const ResourceUpdate u(f, "file", outside);
    std::vector<std::uint8_t> changed;
    TimeOneTextureUpdates(
        state, u.original, changed,
        [&] {
            WriteBytes(outside, changed);
            u.Prepare(changed);
        },
        [&] {
            ResourceArchive archive;
            archive.Open(u.ours, ArchiveUse::Change);
            archive.ReplaceTex(outside);
        },
        [&] { u.Zip9(); });
    if (ReadEntryData(u.ours, kEntry) != changed) {
        state.SkipWithError("the updated entry is not the changed file");
    }
}
BENCHMARK(BM_UpdateFromFile64MiB)->Apply([](benchmark::internal::Benchmark* b) {
    b->ArgName("mixed")->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
});

// The window's Open and an import as they run: the archive opened, its TEX entry extracted (through its
// pieces, which proves them), one 43 KB texture changed in the extracted file, and the update from it, which
// copies the proven pieces without inflating them again; against zip -9's update. Counters: the update alone
// against zip -9 (update_vs_zip9, goal at most 0.02), the extraction's time, and that of the same entry
// inflated whole by libdeflate, as the extraction did before it went through the pieces (extract_whole_s).
void BM_OpenImportUpdate64MiB(benchmark::State& state) {
    Fixture& f = Shared(static_cast<int>(state.range(0)));
    if (!f.ok) {
        state.SkipWithError("zip is needed");
        return;
    }
    const fs::path work = f.dir / "openwork";
    fs::create_directories(work);
    const ResourceUpdate u(f, "open", f.dir / "open-start.tex");
    std::vector<std::uint8_t> changed;
    double extractSeconds = 0;
    double updateSeconds = 0;
    std::size_t verified = 0;
    std::size_t reused = 0;
    TimeOneTextureUpdates(
        state, u.original, changed, [&] { u.Prepare(changed); },
        [&] {
            ResourceArchive archive;
            archive.Open(u.ours, ArchiveUse::Change);
            fs::path extracted;
            extractSeconds += Seconds([&] { extracted = archive.ExtractTex(work); });
            WriteBytes(extracted, changed);
            updateSeconds += Seconds([&] { archive.ReplaceTexFrom(work); });
            verified = archive.Component().VerifiedPieces();
            reused = archive.Component().ReusedPieces();
        },
        [&] { u.Zip9(); });
    if (ReadEntryData(u.ours, kEntry) != changed) {
        state.SkipWithError("the updated entry is not the changed file");
    }
    // The entry inflated whole from its compressed bytes, as many times.
    std::vector<std::uint8_t> packed;
    for (const StoredEntry& e : ReadStoredEntries(u.base)) {
        if (e.name == kEntry) {
            packed = e.compressed;
        }
    }
    std::vector<std::uint8_t> out(u.original.size());
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    double wholeSeconds = 0;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        wholeSeconds += Seconds([&] {
            libdeflate_deflate_decompress(inflater, packed.data(), packed.size(), out.data(), out.size(),
                                          nullptr);
        });
    }
    libdeflate_free_decompressor(inflater);
    const auto n = static_cast<double>(state.iterations());
    state.counters["extract_s"] = extractSeconds / n;
    state.counters["extract_whole_s"] = wholeSeconds / n;
    state.counters["update_s"] = updateSeconds / n;
    state.counters["update_vs_zip9"] = updateSeconds / n / state.counters["zip9_s"];
    state.counters["verified_pieces"] = static_cast<double>(verified);
    state.counters["reused_pieces"] = static_cast<double>(reused);
}
BENCHMARK(BM_OpenImportUpdate64MiB)->Apply([](benchmark::internal::Benchmark* b) {
    b->ArgName("mixed")->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
});

#ifdef QUORNEL_CLI
// quornel-cli update of an archive whose TEX entry is a 2 GiB file, one 43 KB texture changed: its peak
// resident memory (GNU time's maximum RSS) against the goal of 32 MiB. The archive gets its record from a
// first update, which compresses the whole file; only the second is measured.
void BM_UpdatePeakRss2GiB(benchmark::State& state) {
    constexpr std::uint64_t kBig = std::uint64_t{2} << 30;
    TempDir dir;
    const fs::path root = dir / "src";
    const fs::path archive = dir / "BIGPACK.zip";
    const fs::path tex = dir / "BIGPACK.TEX";
    fs::create_directories(root);
    WriteBytes(root / "BIGPACK.TEX", std::vector<std::uint8_t>(16384, 0));
    WriteBytes(root / "BIGPACK.txt", TextBytes("readme\n"));
    const std::string cli = ShellQuote(fs::path(QUORNEL_CLI));
    {
        // 1 MiB of texture-like bytes, each copy a little different, to 2 GiB; a TEX file at its start.
        std::vector<std::uint8_t> chunk = MixedTexLike(std::size_t{1} << 20);
        FileStream out(tex, FileStream::Mode::Create);
        for (std::uint64_t at = 0; at < kBig; at += chunk.size()) {
            chunk[(at >> 20) % chunk.size()] ^= 0x5A;
            if (at == 0) {
                std::vector<std::uint8_t> first = chunk;
                MakeTexHead(first);
                out.Write(first);
            } else {
                out.Write(chunk);
            }
        }
    }
    if (!RunCommand("cd " + ShellQuote(root) + " && zip -q -X -9 " + ShellQuote(archive) +
                    " BIGPACK.TEX BIGPACK.txt") ||
        !RunCommand(cli + " update " + ShellQuote(archive) + " " + ShellQuote(tex) + " >/dev/null")) {
        state.SkipWithError("zip and quornel-cli are needed");
        return;
    }
    double peakMiB = 0;
    double seconds = 0;
    std::uint8_t round = 0;
    for (auto _ : state) {
        ++round;
        {
            FileStream edit(tex, FileStream::Mode::ReadWrite);
            edit.Seek(kBig / 3 + 12345);
            edit.Write(std::vector<std::uint8_t>(43000, round));
        }
        std::string output;
        const double t = Seconds([&] {
            RunCommand("/usr/bin/time -f %M " + cli + " update " + ShellQuote(archive) + " " +
                           ShellQuote(tex) + " 2>&1 >/dev/null",
                       &output);
        });
        state.SetIterationTime(t);
        seconds += t;
        peakMiB = std::max(peakMiB, std::atof(output.c_str()) / 1024.0);
    }
    state.counters["peak_MiB"] = peakMiB;
    state.counters["limit_MiB"] = 32;
    state.counters["update_s"] = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdatePeakRss2GiB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
#endif

// A real TEX file of about 64 MiB: 256 entries of 256 KiB of mixed data, zipped by zip -9.
struct ListFixture {
    TempDir dir;
    fs::path archive = dir / "LISTPACK.zip";
    bool ok = false;

    ListFixture() {
        const std::vector<std::uint8_t> data = MixedTexLike(kTexSize);
        std::vector<NewTexEntry> entries;
        constexpr std::size_t kPayload = std::size_t{256} << 10;
        // 256 slices of 256 KiB use up the 64 MiB of data exactly. A larger count or slice would
        // run past its end unless kTexSize grows with it.
        for (std::uint32_t i = 0; i < 256; ++i) {
            // Each payload has 262144 bytes, which is 256 x 256 texels at four bytes, in line with
            // the dimensions given to the entry below.
            std::vector<std::uint8_t> payload(data.begin() + static_cast<std::ptrdiff_t>(i * kPayload),
                                              data.begin() + static_cast<std::ptrdiff_t>((i + 1) * kPayload));
            entries.push_back({"ABGR", static_cast<std::uint32_t>(payload.size()), i, 256, 256, 1,
                               "textures/list_" + std::to_string(i), payload});
        }
        fs::create_directories(dir / "src");
        WriteBytes(dir / "src" / "LISTPACK.TEX", BuildTexFile(entries));
        ok = RunCommand("cd " + ShellQuote(dir / "src") + " && zip -q -X -9 " + ShellQuote(archive) +
                        " LISTPACK.TEX");
    }
};

void BM_ListTexEntry64MiB(benchmark::State& state) {
    static ListFixture f;
    if (!f.ok) {
        state.SkipWithError("zip is needed");
        return;
    }
    NullReporter quiet;
    double ours = 0;
    double extracted = 0;
    std::string oursDone;
    std::string extractedDone;
    for (auto _ : state) {
        const double t = Seconds([&] {
            ResourceArchive archive;
            archive.Open(f.archive);
            oursDone = ReadCatalogue(*archive.OpenTex(), TypeFilters{}, quiet).doneText;
        });
        state.SetIterationTime(t);
        ours += t;
        // What listing did before: the entry extracted to a private folder, then read from there.
        extracted += Seconds([&] {
            ResourceArchive archive;
            archive.Open(f.archive);
            TempFolder temp;
            FileStream tex(archive.ExtractTex(temp.Path()), FileStream::Mode::Read);
            extractedDone = ReadCatalogue(tex, TypeFilters{}, quiet).doneText;
        });
    }
    if (oursDone != extractedDone) {
        state.SkipWithError("the catalogues differ");
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["extracted_s"] = extracted / static_cast<double>(state.iterations());
    state.counters["vs_extracted"] = ours / extracted;
}
BENCHMARK(BM_ListTexEntry64MiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

#ifdef QUORNEL_CLI
// A 64 MiB TEX of 16 textures, the 43 KB one among them, once in an archive we wrote (pieces with their
// record) and once in one written by zip -9; and the files an export of every texture gives, for cp -r.
struct PiecedFixture {
    TempDir dir;
    fs::path ours = dir / "PIECEPACK.zip";
    fs::path zip9 = dir / "zip9" / "PIECEPACK.zip";
    fs::path exported = dir / "exported";
    bool ok = false;

    PiecedFixture() {
        std::vector<NewTexEntry> entries;
        for (std::uint32_t i = 0; i < 16; ++i) {
            const std::uint16_t side = i == 7 ? 104 : 1020; // 104 x 104 x 4: the 43 KB texture
            std::vector<std::uint8_t> payload;
            AppendLevel(payload, MixedTexLike(std::size_t{side} * side * 4));
            entries.push_back({"ABGR", static_cast<std::uint32_t>(payload.size()), i, side, side, 1,
                               "textures/piece_" + std::to_string(i), payload});
        }
        const fs::path src = dir / "src";
        fs::create_directories(src);
        fs::create_directories(zip9.parent_path());
        WriteBytes(src / "PIECEPACK.TEX", BuildTexFile(entries));
        WriteBytes(src / "PIECEPACK.txt", TextBytes("readme\n"));
        ok = RunCommand("cd " + ShellQuote(src) + " && zip -q -X -9 " + ShellQuote(zip9) +
                        " PIECEPACK.TEX PIECEPACK.txt && cp " + ShellQuote(zip9) + " " + ShellQuote(ours));
        ZipMaster zip;
        zip.SetZipFileName(ours);
        zip.SetRootDir(src);
        zip.FSpecArgs() = {"PIECEPACK.TEX"};
        zip.Add();
        ok = ok && zip.SuccessCnt() == 1 && Cli("export", ours, exported, "--all");
    }

    static bool Cli(const std::string& verb, const fs::path& archive, const fs::path& out = {},
                    const std::string& selection = {}) {
        std::string command = ShellQuote(fs::path(QUORNEL_CLI)) + " " + verb + " " + ShellQuote(archive);
        if (!out.empty()) {
            fs::remove_all(out);
            command += " --out " + ShellQuote(out) + " " + selection;
        }
        return RunCommand(command + " > /dev/null 2>&1");
    }
};

// The command line's list and export of an archive we wrote, which read only the pieces they need, each
// against its peer in the same run: unzip -l, the same command on the zip -9 archive (today's time: it
// inflates the whole TEX) and cp -r of the exported files (goals: list at most 10x unzip -l, and no slower
// than today on the zip -9 archive; export of the 43 KB texture at most 0.1x today's; export --all at most
// 1.5x cp -r).
void BM_ReadPieced64MiB(benchmark::State& state) {
    static PiecedFixture f;
    if (!f.ok) {
        state.SkipWithError("zip and the fixture's export are needed");
        return;
    }
    const fs::path out = f.dir / "out";
    const std::string one = "--name textures/piece_7";
    std::map<std::string, double> t;
    for (auto _ : state) {
        const double ours = Seconds([&] { PiecedFixture::Cli("list", f.ours); });
        state.SetIterationTime(ours);
        t["list_s"] += ours;
        t["list_zip9_s"] += Seconds([&] { PiecedFixture::Cli("list", f.zip9); });
        t["unzip_l_s"] += Seconds([&] { RunCommand("unzip -l " + ShellQuote(f.ours) + " > /dev/null"); });
        t["one_s"] += Seconds([&] { PiecedFixture::Cli("export", f.ours, out, one); });
        t["one_zip9_s"] += Seconds([&] { PiecedFixture::Cli("export", f.zip9, out, one); });
        t["all_s"] += Seconds([&] { PiecedFixture::Cli("export", f.ours, out, "--all"); });
        fs::remove_all(out);
        t["cp_r_s"] +=
            Seconds([&] { RunCommand("cp -r " + ShellQuote(f.exported) + " " + ShellQuote(out)); });
    }
    for (const auto& [name, total] : t) {
        state.counters[name] = total / static_cast<double>(state.iterations());
    }
    state.counters["list_vs_unzip_l"] = t["list_s"] / t["unzip_l_s"];
    state.counters["one_vs_zip9"] = t["one_s"] / t["one_zip9_s"];
    state.counters["all_vs_cp_r"] = t["all_s"] / t["cp_r_s"];
}
BENCHMARK(BM_ReadPieced64MiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
#endif

// 20 000 small entries, all named for the archive, and a small TEX entry.
struct ManyFixture {
    TempDir dir;
    fs::path archive = dir / "MANYPACK.zip";
    bool ok = false;

    ManyFixture() {
        const fs::path src = dir / "src";
        fs::create_directories(src / "d");
        // A container without entries: the timed part asks for the TEX entry's name and does not
        // read its content.
        WriteBytes(src / "MANYPACK.TEX", BuildTexFile({}));
        for (int i = 0; i < 20000; ++i) {
            WriteBytes(src / "d" / ("MANYPACK_" + std::to_string(i) + ".txt"),
                       TextBytes("entry " + std::to_string(i) + "\n"));
        }
        // -D leaves out entries for directories, so the archive holds the 20000 text files and the
        // TEX file, 20001 entries in all.
        ok = RunCommand("cd " + ShellQuote(src) + " && zip -q -X -D -r " + ShellQuote(archive) +
                        " MANYPACK.TEX d");
    }
};

void BM_OpenArchiveOf20000Entries(benchmark::State& state) {
    static ManyFixture f;
    if (!f.ok) {
        state.SkipWithError("zip is needed");
        return;
    }
    double ours = 0;
    double unzip = 0;
    for (auto _ : state) {
        const double t = Seconds([&] {
            ResourceArchive archive;
            archive.Open(f.archive);
            // Uses the result, so that the compiler cannot drop the work that leads to it.
            benchmark::DoNotOptimize(archive.TexName());
        });
        state.SetIterationTime(t);
        ours += t;
        // Discarding the listing keeps the speed of a terminal or file out of the peer's time,
        // though starting the process still counts.
        unzip += Seconds([&] { RunCommand("unzip -l " + ShellQuote(f.archive) + " > /dev/null"); });
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["unzip_l_s"] = unzip / static_cast<double>(state.iterations());
    state.counters["vs_unzip_l"] = ours / unzip;
}
BENCHMARK(BM_OpenArchiveOf20000Entries)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which runs the benchmarks registered above. Any of them can be chosen alone with
// --benchmark_filter, since each builds or fetches its own fixture on demand.
BENCHMARK_MAIN();
