// The thumbnails' goals, on a 2048-entry TEX file of DXT1 textures with their mipmaps (a sparse file: the
// levels' bytes read as zeros; 64 entries of 4096x4096 first, then 1024x1024 ones, as 2048 of 4096x4096
// would pass the 4 GiB that 32-bit offsets reach):
// - the first screen's thumbnails after opening, and those of the rows a page scroll brings into view, each
//   within 0.2 s (scripts/bench runs this program pinned to two cores as well);
// - scrolling through all 2048 rows a page at a time and back decodes each entry once;
// - listing with thumbnails on against off, interleaved (goal: no slower).
// A second file of 64 4096x4096 DXT1 entries without mipmaps is timed too: the whole level is decoded then.
#include "WindowBench.h"
#include "app/Application.h"
#include "app/CatalogueModel.h"
#include "app/MainForm.h"
#include "app/ScriptedPrompts.h"
#include "app/ThumbnailCache.h"
#include "app/ThumbnailViews.h"
#include "support/TempDir.h"
#include "tex/TexBuilder.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

using namespace quornel;

namespace {

using bench::Clock;
using bench::ProgramFolderWithIni;
using bench::Seconds;

// DXT1 entries of the given sides, each with every level (or one), the level bytes left as holes.
std::filesystem::path WriteSparseDxt1Tex(const test::TempDir& dir, const std::string& name,
                                         const std::vector<std::uint16_t>& sides, bool mips) {
    const auto path = dir / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> head(test::kBuilderFirstEntryPos, 0);
    StoreU32(head.data(), test::kBuilderTablePos);
    StoreU32(head.data() + 4, test::kBuilderTablePos + kOffsetTableSize);
    StoreU32(head.data() + 8, 3);
    StoreU32(head.data() + 12, 4);
    std::uint64_t pos = head.size();
    std::vector<std::uint8_t> entries;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        StoreU32(head.data() + test::kBuilderTablePos + 4 * i, static_cast<std::uint32_t>(pos));
        test::TexEntrySpec e;
        e.tag = kTagDxt1;
        e.name = "textures/level" + std::to_string(i / 100) + "/wall_brick_" + std::to_string(i);
        e.width = sides[i];
        e.height = sides[i];
        std::uint32_t w = sides[i];
        std::uint32_t levels = 0;
        while (true) {
            ++levels;
            if (!mips || w == 1) {
                break;
            }
            w /= 2;
        }
        e.mipCount = levels;
        std::vector<std::uint8_t> bytes = test::EntryBytes(e);
        out.seekp(static_cast<std::streamoff>(pos));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        pos += bytes.size();
        w = sides[i];
        for (std::uint32_t k = 0; k < levels; ++k, w = std::max<std::uint32_t>(1, w / 2)) {
            const std::uint32_t blocks = std::max<std::uint32_t>(1, w / 4);
            const std::uint32_t size = blocks * blocks * 8;
            std::uint8_t field[4];
            StoreU32(field, size);
            out.seekp(static_cast<std::streamoff>(pos));
            out.write(reinterpret_cast<const char*>(field), 4);
            pos += 4 + size;
        }
    }
    if (pos > 0xFFFFFFF0u) {
        throw std::runtime_error("the TEX file would pass 4 GiB");
    }
    out.seekp(static_cast<std::streamoff>(pos));
    out.put('\0');
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    return path;
}

std::vector<std::uint16_t> MixedSides() {
    std::vector<std::uint16_t> sides(2048, 1024);
    std::fill_n(sides.begin(), 64, std::uint16_t{4096});
    return sides;
}

bool VisibleShown(const TfrmQuornel& form) {
    for (const int row : VisibleRows(*form.lstTEX)) {
        if (form.Thumbnails().Find(form.Model().Row(row).offset, kListThumbnailSide) == nullptr) {
            return false;
        }
    }
    return true;
}

// Runs the event loop until the visible rows show their thumbnails; the time it took.
double UntilShown(const TfrmQuornel& form, Clock::time_point since) {
    const auto limit = since + std::chrono::seconds(30);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    } while (!VisibleShown(form) && Clock::now() < limit);
    if (!VisibleShown(form)) {
        throw std::runtime_error("the visible thumbnails did not come");
    }
    return Seconds(Clock::now() - since);
}

struct Window {
    test::TempDir folder;
    ScriptedPrompts prompts;
    TfrmQuornel form{prompts, ProgramFolderWithIni(folder)};
    Window() {
        form.show();
        QCoreApplication::processEvents();
    }
};

void BM_ThumbnailsFirstScreen(benchmark::State& state) {
    Window w;
    const bool mips = state.range(0) != 0;
    const auto tex =
        mips ? WriteSparseDxt1Tex(w.folder, "mixed.tex", MixedSides(), true)
             : WriteSparseDxt1Tex(w.folder, "flat.tex", std::vector<std::uint16_t>(64, 4096), false);
    double worst = 0;
    for (auto _ : state) {
        w.form.CloseTex();
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        w.form.ParseTex(tex.string());
        const double t = UntilShown(w.form, start);
        worst = std::max(worst, t);
        state.SetIterationTime(t);
    }
    state.counters["rows"] = static_cast<double>(VisibleRows(*w.form.lstTEX).size());
    state.counters["worst_ms"] = 1000 * worst;
    w.form.CloseTex();
}
BENCHMARK(BM_ThumbnailsFirstScreen)
    ->ArgName("mips")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_ThumbnailsPageScroll(benchmark::State& state) {
    Window w;
    const auto tex = WriteSparseDxt1Tex(w.folder, "mixed.tex", MixedSides(), true);
    w.form.ParseTex(tex.string());
    UntilShown(w.form, Clock::now());
    QScrollBar* bar = w.form.lstTEX->verticalScrollBar();
    double worst = 0;
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        const auto start = Clock::now();
        bar->setValue(next > bar->maximum() ? 0 : next);
        const double t = UntilShown(w.form, start);
        worst = std::max(worst, t);
        state.SetIterationTime(t);
    }
    state.counters["worst_ms"] = 1000 * worst;
    w.form.CloseTex();
}
BENCHMARK(BM_ThumbnailsPageScroll)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_ThumbnailsScrollThrough(benchmark::State& state) {
    Window w;
    const auto tex = WriteSparseDxt1Tex(w.folder, "mixed.tex", MixedSides(), true);
    double perEntry = 0;
    for (auto _ : state) {
        w.form.CloseTex();
        const std::uint64_t before = w.form.Thumbnails().Decodes();
        w.form.ParseTex(tex.string());
        UntilShown(w.form, Clock::now());
        QScrollBar* bar = w.form.lstTEX->verticalScrollBar();
        for (int value = 0; value <= bar->maximum() + bar->pageStep(); value += bar->pageStep() / 2) {
            bar->setValue(std::min(value, bar->maximum()));
            UntilShown(w.form, Clock::now());
        }
        for (int value = bar->maximum(); value >= 0; value -= bar->pageStep()) {
            bar->setValue(value);
            UntilShown(w.form, Clock::now());
        }
        perEntry = static_cast<double>(w.form.Thumbnails().Decodes() - before) / w.form.Model().RowCount();
    }
    state.counters["decodes_per_entry"] = perEntry;
    w.form.CloseTex();
}
BENCHMARK(BM_ThumbnailsScrollThrough)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ThumbnailsListingRatio(benchmark::State& state) {
    Window w;
    const auto tex = WriteSparseDxt1Tex(w.folder, "mixed.tex", MixedSides(), true);
    double on = 0;
    double off = 0;
    for (auto _ : state) {
        for (const bool thumbnails : {true, false}) {
            w.form.chkThumbnails->setChecked(thumbnails);
            w.form.CloseTex();
            QCoreApplication::processEvents();
            const auto start = Clock::now();
            w.form.ParseTex(tex.string());
            // Listed means painted, as the listing benchmark of the window counts it.
            QCoreApplication::processEvents();
            (thumbnails ? on : off) += Seconds(Clock::now() - start);
        }
        state.SetIterationTime(0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["on_ms"] = 1000 * on / n;
    state.counters["off_ms"] = 1000 * off / n;
    state.counters["ratio"] = on / off;
    w.form.CloseTex();
}
BENCHMARK(BM_ThumbnailsListingRatio)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWindowBenchmarks(argc, argv);
}
