// Xbox swizzle and unswizzle of a 4096 x 4096 level with 4-byte and 1-byte texels, beside memcpy of the same
// bytes in the same run; a summary at the end gives each time as a multiple of memcpy's (goal: 2x and 4x).
#include "codecs/XboxSwizzle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Measures the swizzle code in both directions against a plain memcpy of the same buffers, calling
// the level functions directly and through the texture class. The benchmarks of one texel size
// share the pair of buffers that BuffersFor hands out, so whichever takes them must leave them
// filled for the next. The reporter collects the fastest time per name during the run, and the
// summary divides by the memcpy entry of the same texel size, so names must come from Name on both
// sides.
constexpr std::uint32_t kSide = 4096;

struct Buffers {
    std::vector<std::uint8_t> in, out;
};

// One pair of buffers per texel size, filled once so that no page is first touched while timing.
Buffers& BuffersFor(std::uint32_t bpp) {
    // References to map elements stay valid when others are inserted, so a caller can hold its
    // pair across later calls.
    static std::map<std::uint32_t, Buffers> all;
    Buffers& b = all[bpp];
    // An empty input marks a pair not yet filled, which is why Texture has to put its buffers
    // back.
    if (b.in.empty()) {
        const std::size_t n = std::size_t{kSide} * kSide * bpp;
        b.in.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            b.in[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        }
        // Writing to each byte makes the system back the pages now; 4-byte texels need 64 MiB for
        // each buffer.
        b.out.assign(n, 1);
    }
    return b;
}

std::string Name(const char* what, std::uint32_t bpp) {
    return std::string(what) + "/" + std::to_string(kSide) + "x" + std::to_string(kSide) + "x" +
           std::to_string(bpp);
}

void Memcpy(benchmark::State& state, std::uint32_t bpp) {
    Buffers& b = BuffersFor(bpp);
    for (auto _ : state) {
        std::memcpy(b.out.data(), b.in.data(), b.in.size());
        // Makes the compiler treat the written bytes as read, so the copy cannot be dropped as
        // dead.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.in.size()));
}

// The function is a template argument, so one body times both SwizzleLevel and
// SwizzleLevelPortable.
template <auto Fn>
void Level(benchmark::State& state, std::uint32_t bpp, bool unswizzle) {
    Buffers& b = BuffersFor(bpp);
    for (auto _ : state) {
        Fn(b.in, b.out, kSide, kSide, bpp, unswizzle);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.in.size()));
}

// Through the class as the conversions use it: one object reused, buffers moved in and out.
void Texture(benchmark::State& state, std::uint32_t bpp, bool unswizzle) {
    Buffers& b = BuffersFor(bpp);
    quornel::TXboxTexture tex;
    tex.InStream = std::move(b.in);
    tex.OutStream = std::move(b.out);
    for (auto _ : state) {
        unswizzle ? tex.Unswizzle(kSide, kSide, bpp) : tex.Swizzle(kSide, kSide, bpp);
        benchmark::ClobberMemory();
    }
    // Has to come before the moves below, which take the input out of tex.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tex.InStream.size()));
    b.in = std::move(tex.InStream);
    b.out = std::move(tex.OutStream);
}

// Keeps the fastest real time (seconds) per benchmark name (over repetitions, if asked for) for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Leaves out aggregates such as the mean, and runs that ended in an error.
            if (r.run_type != Run::RT_Iteration || r.error_occurred) {
                continue;
            }
            // The unit here is the library's default, nanoseconds, so 6,000,000 divided by 1e9
            // gives 0.006 s.
            const double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            auto [it, fresh] = best_.emplace(r.run_name.function_name, seconds);
            if (!fresh) {
                it->second = std::min(it->second, seconds);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintSummary() const {
        std::printf("\nTime as a multiple of memcpy of the same bytes (%ux%u level):\n", kSide, kSide);
        for (std::uint32_t bpp : {4u, 1u}) {
            const double goal = bpp == 4 ? 2.0 : 4.0;
            const auto base = best_.find(Name("memcpy", bpp));
            // Without a memcpy time, for instance under a name filter, there is nothing to divide
            // by, so this texel size is left out.
            if (base == best_.end()) {
                continue;
            }
            for (const char* what : {"swizzle", "unswizzle", "swizzle_portable", "unswizzle_portable",
                                     "TXboxTexture_Swizzle", "TXboxTexture_Unswizzle"}) {
                const auto it = best_.find(Name(what, bpp));
                if (it == best_.end()) {
                    continue;
                }
                // With 4-byte texels, 12 ms against memcpy's 6 ms gives 2.00 and just meets the
                // goal.
                const double ratio = it->second / base->second;
                std::printf("  %-24s %u-byte texels: %6.2f ms = %5.2fx memcpy's %6.2f ms (goal %.0fx) %s\n",
                            what, bpp, it->second * 1e3, ratio, base->second * 1e3, goal,
                            ratio <= goal ? "ok" : "OVER");
            }
        }
    }

private:
    std::map<std::string, double> best_;
};

} // namespace

int main(int argc, char** argv) {
    for (std::uint32_t bpp : {4u, 1u}) {
        benchmark::RegisterBenchmark(Name("memcpy", bpp).c_str(), Memcpy, bpp)->UseRealTime();
        // The last argument chooses the direction: false swizzles, true unswizzles.
        benchmark::RegisterBenchmark(Name("swizzle", bpp).c_str(), Level<&quornel::SwizzleLevel>, bpp, false)
            ->UseRealTime();
        benchmark::RegisterBenchmark(Name("unswizzle", bpp).c_str(), Level<&quornel::SwizzleLevel>, bpp, true)
            ->UseRealTime();
        benchmark::RegisterBenchmark(Name("swizzle_portable", bpp).c_str(),
                                     Level<&quornel::SwizzleLevelPortable>, bpp, false)
            ->UseRealTime();
        benchmark::RegisterBenchmark(Name("unswizzle_portable", bpp).c_str(),
                                     Level<&quornel::SwizzleLevelPortable>, bpp, true)
            ->UseRealTime();
        benchmark::RegisterBenchmark(Name("TXboxTexture_Swizzle", bpp).c_str(), Texture, bpp, false)
            ->UseRealTime();
        benchmark::RegisterBenchmark(Name("TXboxTexture_Unswizzle", bpp).c_str(), Texture, bpp, true)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows, so whatever is left is a mistake on the command
    // line.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
