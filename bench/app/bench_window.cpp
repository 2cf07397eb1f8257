// The window's speed goals, each measured as a ratio within one run:
// - start-up: process start to the window painted, the real window against a bare Qt window started the
//   same way (goal: at most 1.5x); a bare window with one line of text is timed as well, as the share of
//   the start-up that any window showing text pays for the font system, and the bare window with libzip
//   loaded at start (as the program loads it, never called), as the share that loading alone costs;
// - listing a 2048-entry TEX file in the window (open, header, table, entries, rows in the list, painted)
//   against the catalogue reader alone on the same file (goal: at most 2x).
#include "WindowBench.h"
#include "app/Application.h"
#include "app/CatalogueModel.h"
#include "app/MainForm.h"
#include "app/ScriptedPrompts.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "support/TempDir.h"
#include "tex/Catalogue.h"
#include "tex/TexBuilder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

using namespace quornel;

namespace {

using bench::Clock;
using bench::ProgramFolderWithIni;
using bench::Seconds;

// Starts a probe and returns the time until it reports its window painted.
double TimeToShown(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const auto start = Clock::now();
    process.start(program, arguments);
    QByteArray out;
    while (!out.contains("shown\n")) {
        if (!process.waitForReadyRead(30000)) {
            throw std::runtime_error("probe did not report: " + program.toStdString() + " " +
                                     process.readAllStandardError().toStdString());
        }
        out += process.readAllStandardOutput();
    }
    const double elapsed = Seconds(Clock::now() - start);
    process.waitForFinished(30000);
    return elapsed;
}

void BM_StartupRatio(benchmark::State& state) {
    const QString dir = QCoreApplication::applicationDirPath();
    const QString bare = dir + QStringLiteral("/window_probe_bare");
    const QString bareLibzip = dir + QStringLiteral("/window_probe_bare_libzip");
    const QString quornel = dir + QStringLiteral("/window_probe_quornel");
    test::TempDir folder;
    const QString exe = QString::fromStdString(ProgramFolderWithIni(folder).string());
    // One of each first, so that none pays for cold caches alone.
    TimeToShown(bare, {});
    TimeToShown(bareLibzip, {});
    TimeToShown(bare, {QStringLiteral("label")});
    TimeToShown(quornel, {exe});
    double bareTotal = 0;
    double bareLibzipTotal = 0;
    double labelTotal = 0;
    double quornelTotal = 0;
    for (auto _ : state) {
        bareTotal += TimeToShown(bare, {});
        bareLibzipTotal += TimeToShown(bareLibzip, {});
        labelTotal += TimeToShown(bare, {QStringLiteral("label")});
        const double q = TimeToShown(quornel, {exe});
        quornelTotal += q;
        state.SetIterationTime(q);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = 1000 * bareTotal / n;
    state.counters["bare_libzip_ms"] = 1000 * bareLibzipTotal / n;
    state.counters["label_ms"] = 1000 * labelTotal / n;
    state.counters["quornel_ms"] = 1000 * quornelTotal / n;
    state.counters["ratio"] = quornelTotal / bareTotal;
    state.counters["ratio_to_label"] = quornelTotal / labelTotal;
}
BENCHMARK(BM_StartupRatio)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

std::filesystem::path Write2048EntryTex(const test::TempDir& dir) {
    test::TexBuilder b;
    for (int i = 0; i < 2048; ++i) {
        const std::string name =
            "textures/level" + std::to_string(i / 100) + "/wall_brick_" + std::to_string(i);
        switch (i % 4) {
        case 0:
            b.Add(test::RgbaEntry(name, 4, 4, 3));
            break;
        case 1:
            b.Add(test::DxtEntry(name, 1, 8, 8, {32, 8}));
            break;
        case 2:
            b.Add(test::DxtEntry(name, 3, 4, 4, {16}));
            break;
        default:
            b.Add(test::PalnEntry(name, 4, 4, 4));
            break;
        }
    }
    const auto path = dir / "big.tex";
    b.Build().WriteTo(path);
    return path;
}

void BM_ListingRatio(benchmark::State& state) {
    test::TempDir folder;
    const auto tex = Write2048EntryTex(folder);
    ScriptedPrompts prompts;
    TfrmQuornel form(prompts, ProgramFolderWithIni(folder));
    form.show();
    QCoreApplication::processEvents();

    double readerTotal = 0;
    double windowTotal = 0;
    for (auto _ : state) {
        form.CloseTex();
        QCoreApplication::processEvents();
        auto start = Clock::now();
        {
            FileStream stream(tex, FileStream::Mode::ReadWrite);
            NullReporter quiet;
            Catalogue c = ReadCatalogue(stream, TypeFilters{}, quiet);
            benchmark::DoNotOptimize(c.rows.data());
        }
        readerTotal += Seconds(Clock::now() - start);

        start = Clock::now();
        form.ParseTex(tex.string());
        // Listed means painted: the visible rows are drawn before the clock stops.
        QCoreApplication::processEvents();
        const double w = Seconds(Clock::now() - start);
        windowTotal += w;
        state.SetIterationTime(w);
        if (form.Model().RowCount() != 2048) {
            state.SkipWithError("the window did not list 2048 rows");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["reader_ms"] = 1000 * readerTotal / n;
    state.counters["window_ms"] = 1000 * windowTotal / n;
    state.counters["ratio"] = windowTotal / readerTotal;
    form.CloseTex();
}
BENCHMARK(BM_ListingRatio)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWindowBenchmarks(argc, argv);
}
