// The mipmap chain from 4096 x 4096 down to 1 x 1, each level resampled from the one above with Lanczos3,
// for every resampler kernel this CPU has, beside Pillow's Image.resize(..., LANCZOS) on the same chain in
// the same run (bench/pillow_chain.py). The summary gives the time as a multiple of Pillow's (goal: at
// most 0.5x); bytes_as_scalar checks that the fast kernels give the scalar kernel's bytes at every level.
#include "import/Resample.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quornel::ResampleKernel;
using quornel::TBitmap24;

// Times how long each available resampler kernel takes to build a full mipmap chain from one fixed
// noise picture, and sets that against Pillow, run as a separate Python process. main registers
// the benchmarks, the reporter keeps the fastest time per name while the library runs them, and
// the summary finds those times again by name, so registration and lookup must both build names
// with Name. The byte comparison passes its results through globals, which are printed after the
// run. The scratch directory is created on first use and removed at the end of main.
constexpr std::uint32_t kSide = 4096;

const TBitmap24& Top() {
    static const TBitmap24 top = [] {
        TBitmap24 b(kSide, kSide);
        // The fixed seed gives every run and every kernel the same picture.
        std::mt19937 rng(4096);
        for (auto& v : b.Bits()) {
            v = static_cast<std::uint8_t>(rng() >> 24);
        }
        return b;
    }();
    return top;
}

// Every level below the top, each from the one above (halving, at least 1).
std::vector<TBitmap24> Chain(ResampleKernel kernel) {
    std::vector<TBitmap24> levels;
    // above points into this vector, so it must never reallocate while the chain grows; 4096
    // halves to 1 in 12 steps, well inside 32.
    levels.reserve(32);
    const TBitmap24* above = &Top();
    while (above->Width() > 1 || above->Height() > 1) {
        // A side that has reached 1 stays there while the other goes on halving, so a 4 x 1 level
        // is followed by 2 x 1 and 1 x 1.
        TBitmap24 next(std::max(1u, above->Width() / 2), std::max(1u, above->Height() / 2));
        quornel::ResampleBitmapWith(*above, next, quornel::Lanczos3, 3.0f, kernel);
        levels.push_back(std::move(next));
        // Must point at the stored level, since next has been moved from and ends with this pass.
        above = &levels.back();
    }
    return levels;
}

const char* KernelName(ResampleKernel k) {
    switch (k) {
    case ResampleKernel::Auto:
        return "auto";
    case ResampleKernel::Scalar:
        return "scalar";
    case ResampleKernel::Sse2:
        return "sse2";
    case ResampleKernel::Avx2:
        return "avx2";
    }
    return "?";
}

std::string Name(const char* what) {
    return std::string("chain_") + what + "/" + std::to_string(kSide);
}

void QuornelChain(benchmark::State& state, ResampleKernel kernel) {
    // Builds the shared picture before the loop, so its cost stays out of the first iteration.
    Top();
    for (auto _ : state) {
        auto levels = Chain(kernel);
        benchmark::DoNotOptimize(levels.data());
    }
}

// ---- Pillow ----------------------------------------------------------------------------------------

fs::path ScratchDir() {
    static const fs::path dir = [] {
        // The random suffix keeps runs that overlap out of each other's files.
        fs::path d =
            fs::temp_directory_path() / ("quornel-bench-resample-" + std::to_string(std::random_device{}()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Built by appending: g++ 12 warns falsely (-Wrestrict) about "\"" + std::string at -O3.
std::string Quoted(const std::string& text) {
    std::string quoted(1, '"');
    quoted.append(text).push_back('"');
    return quoted;
}

std::string Quoted(const fs::path& p) {
    return Quoted(p.string());
}

// The first of $QUORNEL_PYTHON, python3 and /usr/bin/python3 that can import PIL.
std::string FindPython() {
    std::vector<std::string> candidates;
    if (const char* env = std::getenv("QUORNEL_PYTHON")) {
        candidates.emplace_back(env);
    }
    candidates.emplace_back("python3");
    candidates.emplace_back("/usr/bin/python3");
    const std::string sink = Quoted(ScratchDir() / "probe.txt");
    for (const auto& py : candidates) {
        // The exit status is 0 only if the import worked; output and errors go to the probe file
        // and not into the benchmark table.
        const std::string command = Quoted(py) + " -c \"import PIL\" > " + sink + " 2>&1";
        if (std::system(command.c_str()) == 0) {
            return py;
        }
    }
    return {};
}

void PillowChain(benchmark::State& state) {
    const std::string python = FindPython();
    if (python.empty()) {
        state.SkipWithError("no python3 that can import PIL (set QUORNEL_PYTHON)");
        return;
    }
    // Found through the path this source had at compile time, so the benchmark needs the source
    // tree at run time.
    const fs::path script = fs::path(__FILE__).parent_path() / "pillow_chain.py";
    const fs::path raw = ScratchDir() / "top.bgr";
    const fs::path result = ScratchDir() / "pillow.txt";
    {
        // The inner scope closes the stream, which flushes the pixels to the file before Python
        // reads it.
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(Top().Bits().data()),
                  static_cast<std::streamsize>(Top().Bits().size()));
    }
    const std::string command = Quoted(python) + " " + Quoted(script) + " " + Quoted(raw) + " " +
                                std::to_string(kSide) + " " + std::to_string(kSide) + " 3 > " +
                                Quoted(result);
    for (auto _ : state) {
        double seconds = 0;
        // The time taken is the number the script prints, not how long the command ran; a missing
        // or unreadable number counts as a failure.
        if (std::system(command.c_str()) != 0 || !(std::ifstream(result) >> seconds)) {
            state.SkipWithError("pillow_chain.py failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// ---- summary ---------------------------------------------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Aggregates such as mean and median are not single runs, and a failed run has no
            // usable time.
            if (r.run_type != Run::RT_Iteration || r.error_occurred) {
                continue;
            }
            // The library gives the time per iteration in the run's own unit, so 250 ms is divided
            // by 1000 to give 0.25 s.
            const double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            // function_name is the registered name without suffixes such as /iterations:1, so it
            // matches what Name returns; emplace leaves an existing entry alone and reports that
            // through fresh.
            auto [it, fresh] = best_.emplace(r.run_name.function_name, seconds);
            if (!fresh) {
                it->second = std::min(it->second, seconds);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintSummary(const std::vector<ResampleKernel>& kernels) const {
        std::printf("\nMipmap chain %ux%u -> 1x1, Lanczos3 (fastest run of each):\n", kSide, kSide);
        // Missing if Pillow was skipped or filtered out; the kernels' times are then printed
        // without a ratio.
        const auto pillow = best_.find(Name("pillow"));
        if (pillow != best_.end()) {
            std::printf("  %-8s %8.1f ms\n", "pillow", pillow->second * 1e3);
        }
        for (ResampleKernel k : kernels) {
            const auto it = best_.find(Name(KernelName(k)));
            if (it == best_.end()) {
                continue;
            }
            std::printf("  %-8s %8.1f ms", KernelName(k), it->second * 1e3);
            if (pillow != best_.end()) {
                // A chain of 200 ms against Pillow's 500 ms gives 0.40 and passes; exactly 0.5
                // still does.
                const double ratio = it->second / pillow->second;
                std::printf("  %5.2fx Pillow (goal 0.5x) %s", ratio, ratio <= 0.5 ? "ok" : "OVER");
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> best_;
};

// The fast kernels must give the scalar kernel's bytes at every level of the chain. Run once as a benchmark,
// so that its result is in the results file beside the times (counter differing_levels, summed over the
// kernels).
struct BytesCheck {
    ResampleKernel kernel;
    bool equal;
};
std::vector<BytesCheck> gBytesChecks;
std::size_t gCheckedLevels = 0;

void BytesAsScalar(benchmark::State& state, const std::vector<ResampleKernel>& kernels) {
    std::size_t differing = 0;
    std::size_t compared = 0;
    for (auto _ : state) {
        const auto scalar = Chain(ResampleKernel::Scalar);
        // Results of an earlier call, as with repetitions, would otherwise be printed twice.
        gBytesChecks.clear();
        differing = 0;
        compared = 0;
        for (ResampleKernel k : kernels) {
            if (k == ResampleKernel::Scalar) {
                continue;
            }
            const auto levels = Chain(k);
            // A chain of another length differs at every level.
            std::size_t differ = levels.size() == scalar.size() ? 0 : scalar.size();
            // The size test in the condition keeps i inside both chains, and skips the loop when
            // the lengths already differ.
            for (std::size_t i = 0; levels.size() == scalar.size() && i < levels.size(); ++i) {
                differ += levels[i].Bits() != scalar[i].Bits() ? 1 : 0;
            }
            gBytesChecks.push_back({k, differ == 0});
            differing += differ;
            ++compared;
        }
        gCheckedLevels = scalar.size();
    }
    state.counters["kernels"] = static_cast<double>(compared);
    state.counters["levels"] = static_cast<double>(gCheckedLevels);
    state.counters["differing_levels"] = static_cast<double>(differing);
}

void PrintBytesChecks() {
    for (const BytesCheck& c : gBytesChecks) {
        std::printf("  %-8s bytes %s the scalar kernel's at all %zu levels\n", KernelName(c.kernel),
                    c.equal ? "equal" : "DIFFER FROM", gCheckedLevels);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<ResampleKernel> kernels;
    for (ResampleKernel k :
         {ResampleKernel::Auto, ResampleKernel::Avx2, ResampleKernel::Sse2, ResampleKernel::Scalar}) {
        if (quornel::ResampleKernelAvailable(k)) {
            kernels.push_back(k);
        }
    }
    // With no fixed count the library would choose its own number of iterations, each one a Python
    // process.
    benchmark::RegisterBenchmark(Name("pillow").c_str(), PillowChain)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (ResampleKernel k : kernels) {
        benchmark::RegisterBenchmark(Name(KernelName(k)).c_str(), QuornelChain, k)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("bytes_as_scalar/" + std::to_string(kSide)).c_str(), BytesAsScalar, kernels)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary(kernels);
    PrintBytesChecks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing after the results are printed.
    fs::remove_all(ScratchDir(), ignored);
    return 0;
}
