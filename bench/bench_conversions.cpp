// The conversions at full size, each beside its yardstick in the same run:
// - ImportTgaToRgba (through ImportEntry) of a 4096 x 4096 entry with 13 levels against the resampler chain
//   alone (goal: 1.5x), and its peak heap against the entry's level-1 bytes (goal: 4x); beside it the floor,
//   the reads, writes and fresh level-1 bitmap no import can skip (floor_x_chain: the closest the import can
//   come to the chain);
// - ExportRgbaToTga of that entry, with its peak heap;
// - exporting every entry of a 2048-entry, 64 MiB container into a folder against writing the same bytes with
//   one plain write per file (goal: 2x), and into a fresh folder against `cp -r` of the exported folder into
//   a fresh one (goal: 1.2x), the two taking turns.
// Heap use is counted by replacing the global operator new and delete; the peak is taken over one call.
#include "codecs/Targa.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "common/platform/Platform.h"
#include "export/ExportCommand.h"
#include "export/Exporters.h"
#include "export/ParallelPng.h"
#include "import/ImportCommand.h"
#include "import/Importers.h"
#include "import/Resample.h"
#include "tex/TexBuilder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

// ---- heap counting
// -------------------------------------------------------------------------------------------

namespace {

std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};

struct BlockHeader {
    void* base;
    std::size_t size;
};

void* CountedAlloc(std::size_t size, std::size_t align) {
    align = std::max(align, alignof(std::max_align_t));
    void* base = std::malloc(size + align + sizeof(BlockHeader));
    if (base == nullptr) {
        return nullptr;
    }
    auto p = reinterpret_cast<std::uintptr_t>(base) + sizeof(BlockHeader);
    p = (p + align - 1) & ~(std::uintptr_t{align} - 1);
    auto* header = reinterpret_cast<BlockHeader*>(p) - 1;
    header->base = base;
    header->size = size;
    const std::size_t live = gLive.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = gPeak.load(std::memory_order_relaxed);
    while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return reinterpret_cast<void*>(p);
}

void CountedFree(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    auto* header = static_cast<BlockHeader*>(p) - 1;
    gLive.fetch_sub(header->size, std::memory_order_relaxed);
    std::free(header->base);
}

void* CountedNew(std::size_t size, std::size_t align) {
    void* p = CountedAlloc(size, align);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// The peak of live heap bytes above what was live when the scope began.
class PeakScope {
public:
    PeakScope() : start_(gLive.load()) { gPeak.store(start_); }
    std::size_t Peak() const { return gPeak.load() - start_; }

private:
    std::size_t start_;
};

} // namespace

void* operator new(std::size_t size) {
    return CountedNew(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size) {
    return CountedNew(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t align) {
    return CountedNew(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return CountedNew(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size, alignof(std::max_align_t));
}
void operator delete(void* p) noexcept {
    CountedFree(p);
}
void operator delete[](void* p) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    CountedFree(p);
}

// ---- fixtures
// ------------------------------------------------------------------------------------------------

namespace {

using namespace quornel;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kSide = 4096;
constexpr std::uint32_t kLevels = 13;
constexpr double kLevel1Bytes = double{kSide} * kSide * 4;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

const std::filesystem::path& WorkDir() {
    // Never destroyed: a static path would be destroyed before the removal at exit, which was registered
    // first, and the removal would read a freed name (the folder was left behind).
    static const std::filesystem::path* const dir = [] {
        std::random_device rd;
        auto* d = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("quornel-bench-conv-" + std::to_string(rd())));
        std::filesystem::create_directories(*d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(WorkDir(), ec);
        });
        return d;
    }();
    return *dir;
}

// A picture with smooth gradients and some noise, so that the resampler has real work.
std::vector<TColorRGBA> BigPicture(std::uint32_t side = kSide) {
    std::vector<TColorRGBA> pixels(std::size_t{side} * side);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            seed = seed * 1664525u + 1013904223u;
            pixels[std::size_t{y} * side + x] = {static_cast<std::uint8_t>(x / 16),
                                                 static_cast<std::uint8_t>(y / 16),
                                                 static_cast<std::uint8_t>((x + y) / 32 + (seed >> 29)),
                                                 static_cast<std::uint8_t>(seed >> 24)};
        }
    }
    return pixels;
}

struct BigEntry {
    std::filesystem::path tex, tga;
    std::uint32_t offset = 0;
};

// The TEX file with one 4096 x 4096 RGBA entry of 13 levels, and a Targa of the entry's size, made once.
const BigEntry& Big() {
    static const BigEntry big = [] {
        BigEntry b;
        b.tex = WorkDir() / "big.tex";
        b.tga = WorkDir() / "big.tga";
        {
            test::TexBuilder builder;
            builder.Add(test::RgbaEntry("big", kSide, kSide, kLevels));
            const test::TexLayout layout = builder.Build();
            layout.WriteTo(b.tex);
            b.offset = layout.entryOffsets.front();
        }
        TSaveImage32 image;
        image.Init(kSide, kSide);
        const auto pixels = BigPicture();
        std::copy(pixels.begin(), pixels.end(), image.Pixels.Data().begin());
        image.SaveToTga(b.tga);
        return b;
    }();
    return big;
}

// The import of one picture of side x side into an entry of one level and into one of every level (13 for
// 4096, 14 for 8192), the two in turn (goal: the one level at most 0.5x every level).
void BM_ImportOneLevel(benchmark::State& state) {
    const auto side = static_cast<std::uint16_t>(state.range(0));
    std::uint32_t levels = 1;
    while ((side >> (levels - 1)) > 1) {
        ++levels;
    }
    const auto dir = WorkDir() / ("one-level-" + std::to_string(side));
    std::filesystem::create_directories(dir);
    const auto tga = dir / "picture.tga";
    {
        TSaveImage32 image;
        image.Init(side, side);
        const auto pixels = BigPicture(side);
        std::copy(pixels.begin(), pixels.end(), image.Pixels.Data().begin());
        image.SaveToTga(tga);
    }
    std::uint32_t offsets[2] = {};
    std::filesystem::path texs[2];
    for (int k = 0; k < 2; ++k) {
        test::TexBuilder builder;
        builder.Add(test::RgbaEntry("e", side, side, k == 0 ? 1 : levels));
        const test::TexLayout layout = builder.Build();
        texs[k] = dir / (k == 0 ? "one.tex" : "all.tex");
        layout.WriteTo(texs[k]);
        offsets[k] = layout.entryOffsets.front();
    }
    NullReporter reporter;
    double total[2] = {0, 0};
    bool oneFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const int k = oneFirst ? turn : 1 - turn;
            FileStream tex(texs[k], FileStream::Mode::ReadWrite);
            const auto start = Clock::now();
            ImportEntry(tex, reporter, false, TexKind::Rgba, offsets[k], tga);
            const double s = Seconds(Clock::now() - start);
            total[k] += s;
            if (k == 0) {
                state.SetIterationTime(s);
            }
        }
        oneFirst = !oneFirst;
    }
    std::filesystem::remove_all(dir);
    const double n = static_cast<double>(state.iterations());
    state.counters["one_level_ms"] = total[0] / n * 1000;
    state.counters["every_level_ms"] = total[1] / n * 1000;
    state.counters["x_every_level"] = total[0] / total[1];
}

// The resampler chain alone, as the import runs it: 4096 x 4096 down to 1 x 1, each level from the one above.
// Only the ResampleBitmap calls and their targets are timed, not the making of level 1's colours.
double ResampleChainSeconds(const TBitmap24& level1) {
    const auto start = Clock::now();
    const TBitmap24* source = &level1;
    TBitmap24 colours;
    std::uint32_t w = kSide;
    std::uint32_t h = kSide;
    for (std::uint32_t n = 2; n <= kLevels; ++n) {
        HalveLevel(w, h);
        TBitmap24 next(w, h);
        ResampleBitmap(*source, next, Lanczos3, 3.0f);
        colours = std::move(next);
        source = &colours;
    }
    benchmark::DoNotOptimize(colours.Bits().data());
    return Seconds(Clock::now() - start);
}

// The work no import can skip, for comparison: the Targa's pixel data read in 1 MiB pieces, a fresh level-1
// colour bitmap (the resampler's source) made and freed, and every level's bytes written in 1 MiB pieces over
// a file of that size, in place as the import writes. Done one after the other, chain + this is as close to
// the chain as an import could come; the import comes closer by computing the mipmaps on a thread of their
// own while it reads and writes.
class ImportFloor {
public:
    explicit ImportFloor(const BigEntry& big) : big_(big), piece_(kPiece) {
        for (std::uint32_t n = 1, w = kSide, h = kSide; n <= kLevels; ++n, HalveLevel(w, h)) {
            levelBytes_ += std::uint64_t{w} * h * 4;
        }
        const auto scratch = WorkDir() / "floor.bin";
        {
            FileStream create(scratch, FileStream::Mode::Create);
            Write(create);
        }
        out_ = FileStream(scratch, FileStream::Mode::ReadWrite);
    }

    double Seconds() {
        const auto start = Clock::now();
        {
            FileStream tga(big_.tga, FileStream::Mode::Read);
            tga.Seek(18);
            for (std::uint64_t left = std::uint64_t{kSide} * kSide * 4; left > 0;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
                tga.ReadExact(std::span<std::uint8_t>(piece_.data(), n));
                benchmark::DoNotOptimize(piece_.data());
                left -= n;
            }
            TBitmap24 colours(kSide, kSide);
            benchmark::DoNotOptimize(colours.Bits().data());
            out_.Seek(0);
            Write(out_);
        }
        return ::Seconds(Clock::now() - start);
    }

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;

    void Write(FileStream& out) {
        for (std::uint64_t left = levelBytes_; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
            out.Write(std::span<const std::uint8_t>(piece_.data(), n));
            left -= n;
        }
    }

    const BigEntry& big_;
    std::vector<std::uint8_t> piece_;
    std::uint64_t levelBytes_ = 0;
    FileStream out_;
};

// For comparison: reading the Targa file alone, as the image class does it.
void BM_LoadFromTga4096(benchmark::State& state) {
    const BigEntry& big = Big();
    for (auto _ : state) {
        TSaveImage32 image;
        image.LoadFromTga(big.tga);
        benchmark::DoNotOptimize(image.Pixels.Data().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLevel1Bytes));
}

// Adds up the time between status texts by the step they belong to, to show where an import spends it:
// reading the Targa ([1/5]), locating and checking the entry ([2/5]), level 1 ([3/5] and its write), and the
// mipmaps (from the progress caption on: the writes and any wait for the mipmap thread).
class PhaseReporter : public Reporter {
public:
    void ShowStatus(const std::string& msg) override {
        if (msg.find("[1/5]") != std::string::npos) {
            Switch(0);
        } else if (msg.find("[2/5]") != std::string::npos) {
            Switch(1);
        } else if (msg.find("[3/5]") != std::string::npos) {
            Switch(2);
        } else if (msg.find("[5/5]") != std::string::npos) {
            Switch(-1);
        }
    }
    void ShowError(const std::string&) override {}
    void SetProgressCaption(const std::string&) override { Switch(3); }
    void SetProgress(int) override {}

    double ms[4] = {0, 0, 0, 0};

private:
    void Switch(int phase) {
        const auto now = Clock::now();
        if (phase_ >= 0) {
            ms[phase_] += std::chrono::duration<double, std::milli>(now - since_).count();
        }
        phase_ = phase;
        since_ = now;
    }
    int phase_ = -1;
    Clock::time_point since_;
};

void BM_ImportTgaToRgba4096(benchmark::State& state) {
    const bool xbox = state.range(0) != 0;
    const BigEntry& big = Big();
    TBitmap24 level1;
    {
        TSaveImage32 image;
        image.LoadFromTga(big.tga);
        level1 = image.CreateBitmap();
    }
    FileStream tex(big.tex, FileStream::Mode::ReadWrite);
    PhaseReporter reporter;
    double importTotal = 0;
    double chainTotal = 0;
    double floorTotal = 0;
    ImportFloor floor(big);
    std::size_t peak = 0;
    for (auto _ : state) {
        chainTotal += ResampleChainSeconds(level1);
        floorTotal += floor.Seconds();
        const auto start = Clock::now();
        PeakScope scope;
        // Through the dispatch every import takes, with its copy of the entry for putting back on failure.
        ImportEntry(tex, reporter, xbox, TexKind::Rgba, big.offset, big.tga);
        peak = std::max(peak, scope.Peak());
        const double s = Seconds(Clock::now() - start);
        importTotal += s;
        state.SetIterationTime(s);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["import_ms"] = importTotal / n * 1000;
    state.counters["resample_chain_ms"] = chainTotal / n * 1000;
    state.counters["x_chain"] = importTotal / chainTotal;
    state.counters["floor_ms"] = floorTotal / n * 1000;
    state.counters["floor_x_chain"] = (chainTotal + floorTotal) / chainTotal;
    state.counters["tga_ms"] = reporter.ms[0] / n;
    state.counters["check_ms"] = reporter.ms[1] / n;
    state.counters["level1_ms"] = reporter.ms[2] / n;
    state.counters["mips_ms"] = reporter.ms[3] / n;
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_x_level1"] = static_cast<double>(peak) / kLevel1Bytes;
    state.counters["level1_MiB"] = kLevel1Bytes / (1 << 20);
}

void BM_ExportRgbaToTga4096(benchmark::State& state) {
    const bool xbox = state.range(0) != 0;
    const BigEntry& big = Big();
    FileStream tex(big.tex, FileStream::Mode::ReadWrite);
    NullReporter reporter;
    const auto target = WorkDir() / "big-out.tga";
    std::size_t peak = 0;
    for (auto _ : state) {
        PeakScope scope;
        ExportRgbaToTga(tex, reporter, xbox, big.offset, target);
        peak = std::max(peak, scope.Peak());
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_x_level1"] = static_cast<double>(peak) / kLevel1Bytes;
    state.counters["level1_MiB"] = kLevel1Bytes / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLevel1Bytes));
}

// 2048 entries of about 32 KiB each, a quarter of every kind: 64 MiB of texture data.
struct Container {
    std::filesystem::path tex;
    std::vector<ExportItem> items;
};

const Container& Many() {
    static const Container c = [] {
        Container m;
        m.tex = WorkDir() / "many.tex";
        test::TexBuilder builder;
        std::vector<TexKind> types;
        for (int i = 0; i < 2048; ++i) {
            const std::string name = "tex/entry" + std::to_string(i);
            switch (i % 4) {
            case 0:
                builder.Add(test::RgbaEntry(name, 64, 128));
                types.push_back(TexKind::Rgba);
                break;
            case 1:
                builder.Add(test::DxtEntry(name, 1, 256, 256, {32768}));
                types.push_back(TexKind::Dxt1);
                break;
            case 2:
                builder.Add(test::DxtEntry(name, 3, 128, 128, {16384, 4096, 1024, 256, 64, 16, 16, 16}));
                types.push_back(TexKind::Dxt3);
                break;
            default:
                builder.Add(test::PalnEntry(name, 128, 256, 256));
                types.push_back(TexKind::Paln);
                break;
            }
        }
        const test::TexLayout layout = builder.Build();
        layout.WriteTo(m.tex);
        for (std::size_t i = 0; i < types.size(); ++i) {
            m.items.push_back({layout.entryOffsets[i], "tex/entry" + std::to_string(i), types[i]});
        }
        return m;
    }();
    return c;
}

void BM_MultiExport2048(benchmark::State& state) {
    const Container& many = Many();
    const auto folder = WorkDir() / "multi";
    const auto plainFolder = WorkDir() / "plain";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(plainFolder);
    FileStream tex(many.tex, FileStream::Mode::ReadWrite);
    NullReporter reporter;
    // One export first, to learn the file sizes the plain writes must match.
    MultiExport(tex, reporter, false, many.items, folder);
    std::vector<std::uint64_t> sizes;
    std::uint64_t totalBytes = 0;
    for (const ExportItem& item : many.items) {
        sizes.push_back(std::filesystem::file_size(MultiExportTarget(folder, item)));
        totalBytes += sizes.back();
    }
    const std::vector<std::uint8_t> payload(*std::max_element(sizes.begin(), sizes.end()), 0x5A);

    double exportTotal = 0;
    double plainTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (std::size_t i = 0; i < many.items.size(); ++i) {
            FileStream out(MultiExportTarget(plainFolder, many.items[i]), FileStream::Mode::Create);
            out.Write(std::span<const std::uint8_t>(payload.data(), sizes[i]));
        }
        plainTotal += Seconds(Clock::now() - start);
        start = Clock::now();
        MultiExport(tex, reporter, false, many.items, folder);
        const double s = Seconds(Clock::now() - start);
        exportTotal += s;
        state.SetIterationTime(s);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["export_ms"] = exportTotal / n * 1000;
    state.counters["plain_writes_ms"] = plainTotal / n * 1000;
    state.counters["x_plain"] = exportTotal / plainTotal;
    state.counters["MiB_written"] = static_cast<double>(totalBytes) / (1 << 20);
}

// Export --all into a folder that does not exist yet, as a first export does, against `cp -r` of the same
// files into a fresh folder. Each iteration runs both, first one then the other in turn, after the page cache
// has taken in the last round's writes; removing the folders is not timed.
void BM_ExportAllFresh2048(benchmark::State& state) {
    const Container& many = Many();
    const auto source = WorkDir() / "fresh-source";
    const auto ours = WorkDir() / "fresh-export";
    const auto copy = WorkDir() / "fresh-copy";
    FileStream tex(many.tex, FileStream::Mode::ReadWrite);
    NullReporter reporter;
    std::filesystem::create_directories(source);
    MultiExport(tex, reporter, false, many.items, source);
    const std::string cp = "cp -r '" + source.string() + "' '" + copy.string() + "'";
    if (std::system("sync") != 0) {
        state.SkipWithError("sync failed");
        return;
    }
    double exportTotal = 0;
    double cpTotal = 0;
    double exportCpu = 0;
    double cpCpu = 0;
    bool exportFirst = true;
    for (auto _ : state) {
        std::filesystem::remove_all(ours);
        std::filesystem::remove_all(copy);
        double exportSeconds = 0;
        auto runExport = [&] {
            const auto start = Clock::now();
            const double cpu = quornel::platform::ProcessCpuSeconds();
            std::filesystem::create_directories(ours);
            MultiExport(tex, reporter, false, many.items, ours);
            exportSeconds = Seconds(Clock::now() - start);
            exportCpu += quornel::platform::ProcessCpuSeconds() - cpu;
            exportTotal += exportSeconds;
        };
        auto runCopy = [&] {
            const auto start = Clock::now();
            const double cpu = quornel::platform::ChildrenCpuSeconds();
            if (std::system(cp.c_str()) != 0) {
                state.SkipWithError("cp -r failed");
            }
            cpTotal += Seconds(Clock::now() - start);
            cpCpu += quornel::platform::ChildrenCpuSeconds() - cpu;
        };
        if (exportFirst) {
            runExport();
            runCopy();
        } else {
            runCopy();
            runExport();
        }
        exportFirst = !exportFirst;
        state.SetIterationTime(exportSeconds);
    }
    std::filesystem::remove_all(ours);
    std::filesystem::remove_all(copy);
    const double n = static_cast<double>(state.iterations());
    state.counters["export_ms"] = exportTotal / n * 1000;
    state.counters["cp_r_ms"] = cpTotal / n * 1000;
    state.counters["x_cp_r"] = exportTotal / cpTotal;
    // CPU time: ours of this process, cp's (and its shell's) of the waited children.
    state.counters["export_cpu_ms"] = exportCpu / n * 1000;
    state.counters["cp_r_cpu_ms"] = cpCpu / n * 1000;
}

// Every entry of the 2048-entry container as a PNG file, as export --all --format png writes them, against
// Pillow opening each file the plain export wrote and saving it as PNG at its defaults, the two in turn; and
// the total sizes (goals: at most 0.2x Pillow's time on 15 cores, 0.7x on 2; at most 1.0x its bytes).
void BM_ExportPng2048(benchmark::State& state) {
    const Container& many = Many();
    const auto plain = WorkDir() / "png-plain";
    const auto ours = WorkDir() / "png-ours";
    const auto pillow = WorkDir() / "png-pillow";
    FileStream tex(many.tex, FileStream::Mode::ReadWrite);
    NullReporter reporter;
    std::filesystem::create_directories(plain);
    MultiExport(tex, reporter, false, many.items, plain);
    const std::vector<std::filesystem::path> targets = MultiExportTargets(ours, many.items, true);
    const std::string script =
        "import os, sys\n"
        "sys.path.append('/usr/lib/python3/dist-packages')  # Debian's python3-pil under another python3\n"
        "from PIL import Image\n"
        "src, out = sys.argv[1], sys.argv[2]\n"
        "for f in sorted(os.listdir(src)):\n"
        "    Image.open(os.path.join(src, f)).save(os.path.join(out, os.path.splitext(f)[0] + '.png'))\n";
    const std::string pillowRun =
        "python3 -c \"" + script + "\" '" + plain.string() + "' '" + pillow.string() + "'";
    const auto folderBytes = [](const std::filesystem::path& folder) {
        std::uint64_t total = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            total += e.file_size();
        }
        return static_cast<double>(total) / (1 << 20);
    };
    double oursTotal = 0;
    double pillowTotal = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(ours);
        std::filesystem::remove_all(pillow);
        std::filesystem::create_directories(ours);
        std::filesystem::create_directories(pillow);
        auto start = Clock::now();
        {
            std::vector<PngJob> jobs;
            for (std::size_t i = 0; i < many.items.size(); ++i) {
                jobs.push_back({many.items[i].kind, many.items[i].offset, targets[i], false});
            }
            ParallelPngExport exports(many.tex, false, std::move(jobs));
            for (std::size_t i = 0; i < many.items.size(); ++i) {
                exports.Take(i, reporter);
            }
        }
        const double s = Seconds(Clock::now() - start);
        oursTotal += s;
        state.SetIterationTime(s);
        start = Clock::now();
        if (std::system(pillowRun.c_str()) != 0) {
            state.SkipWithError("python3 with Pillow is needed");
            return;
        }
        pillowTotal += Seconds(Clock::now() - start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursTotal / n * 1000;
    state.counters["pillow_ms"] = pillowTotal / n * 1000;
    state.counters["x_pillow"] = oursTotal / pillowTotal;
    state.counters["ours_MiB"] = folderBytes(ours);
    state.counters["pillow_MiB"] = folderBytes(pillow);
}

} // namespace

BENCHMARK(BM_ImportTgaToRgba4096)
    ->ArgName("xbox")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ImportOneLevel)
    ->ArgName("side")
    ->Arg(4096)
    ->Arg(8192)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_LoadFromTga4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportRgbaToTga4096)->ArgName("xbox")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiExport2048)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportAllFresh2048)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ExportPng2048)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
