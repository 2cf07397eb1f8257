// The converting import's speed against its peers, measured in the same run on one 4096 x 4096 RGBA PNG made
// here: decoding it (peer: Pillow's Image.open().load(), goal at most 1.0x) and importing it into a DXT1
// entry of 13 levels (peer: ImageMagick's convert to a DXT1 DDS with 12 mipmaps, goal at most 0.5x). The
// peers run as child processes that time themselves; the summary prints each figure with its ratio to the
// peer.
#include "codecs/Png.h"
#include "common/ByteIo.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "import/ImportPicture.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace quornel;

constexpr std::uint32_t kSide = 4096;

const quornel::test::TempDir& Scratch() {
    static const quornel::test::TempDir dir;
    return dir;
}

// A render-like picture: smooth gradients, rings and a little noise, alpha in soft bands.
const fs::path& PicturePath() {
    static const fs::path path = [] {
        RgbaPicture p{kSide, kSide, std::vector<std::uint8_t>(std::size_t{kSide} * kSide * 4)};
        std::uint32_t seed = 12345;
        for (std::uint32_t y = 0; y < kSide; ++y) {
            for (std::uint32_t x = 0; x < kSide; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const double r = std::hypot(double(x) - 2048, double(y) - 2048);
                std::uint8_t* q = p.rgba.data() + (std::size_t{y} * kSide + x) * 4;
                q[0] = static_cast<std::uint8_t>(x / 16);
                q[1] = static_cast<std::uint8_t>(127 + 120 * std::sin(r / 40));
                q[2] = static_cast<std::uint8_t>((y / 16 + (seed >> 29)) & 0xFF);
                q[3] = static_cast<std::uint8_t>(255 - (y / 32) % 64);
            }
        }
        const fs::path file = Scratch() / "picture.png";
        WriteWholeFile(file, EncodePng(p));
        return file;
    }();
    return path;
}

// A TEX file with one DXT1 entry of 4096 x 4096 and 13 levels.
std::vector<std::uint8_t> DxtTex() {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.U32(16);
    w.U32(16 + 8192);
    w.U32(3);
    w.U32(4);
    out.resize(16 + 8192, 0);
    StoreU32(out.data() + 16, static_cast<std::uint32_t>(out.size()));
    std::vector<std::uint32_t> levels;
    for (std::uint32_t s = kSide;; s /= 2) {
        const std::uint32_t blocks = std::max(1u, (s + 3) / 4);
        levels.push_back(blocks * blocks * 8);
        if (s == 1) {
            break;
        }
    }
    w.U32(0);
    w.Chars("1TXD");
    w.Chars("1TXD");
    w.U32(1);
    w.U16(kSide);
    w.U16(kSide);
    w.U32(static_cast<std::uint32_t>(levels.size()));
    out.resize(out.size() + 12, 0);
    w.Chars("big");
    w.U8(0);
    for (const std::uint32_t n : levels) {
        w.U32(n);
        out.resize(out.size() + n, 0);
    }
    return out;
}

std::map<std::string, double> best;

void Keep(const std::string& name, double seconds) {
    const auto it = best.find(name);
    if (it == best.end() || seconds < it->second) {
        best[name] = seconds;
    }
}

void DecodePngBench(benchmark::State& state) {
    const std::vector<std::uint8_t> file = ReadWholeFile(PicturePath());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(DecodePng(file));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        Keep("decode", s);
    }
}

// A child process that prints the seconds it took; false when it cannot run.
bool TimedChild(const std::string& command, double& seconds) {
    const fs::path result = Scratch() / "seconds.txt";
    if (std::system((command + " > \"" + result.string() + "\"").c_str()) != 0) {
        return false;
    }
    std::ifstream in(result);
    return static_cast<bool>(in >> seconds);
}

void PillowDecodeBench(benchmark::State& state) {
    const std::string script = "import sys, time\n"
                               "sys.path.append('/usr/lib/python3/dist-packages')\n"
                               "from PIL import Image\n"
                               "t = time.perf_counter(); Image.open(sys.argv[1]).load()\n"
                               "print(time.perf_counter() - t)\n";
    const fs::path py = Scratch() / "decode.py";
    std::ofstream(py) << script;
    for (auto _ : state) {
        double s = 0;
        if (!TimedChild("python3 \"" + py.string() + "\" \"" + PicturePath().string() + "\"", s)) {
            state.SkipWithError("no python3 with Pillow");
            return;
        }
        state.SetIterationTime(s);
        Keep("pillow", s);
    }
}

void ImportDxtBench(benchmark::State& state) {
    const std::vector<std::uint8_t> tex = DxtTex();
    const fs::path path = Scratch() / "big.tex";
    for (auto _ : state) {
        state.PauseTiming();
        WriteWholeFile(path, tex);
        FileStream stream(path, FileStream::Mode::ReadWrite);
        NullReporter reporter;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ImportPicture(stream, reporter, false, TexKind::Dxt1, 16 + 8192, PicturePath());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        Keep("import", s);
    }
}

void ImageMagickBench(benchmark::State& state) {
    const fs::path out = Scratch() / "magick.dds";
    for (auto _ : state) {
        double s = 0;
        const std::string command = "python3 -c \"import subprocess, sys, time; t = time.perf_counter(); "
                                    "subprocess.run(['/usr/bin/convert', sys.argv[1], '-define', "
                                    "'dds:compression=dxt1', '-define', 'dds:mipmaps=12', sys.argv[2]], "
                                    "check=True); print(time.perf_counter() - t)\" \"" +
                                    PicturePath().string() + "\" \"" + out.string() + "\"";
        if (!TimedChild(command, s)) {
            state.SkipWithError("ImageMagick's convert failed");
            return;
        }
        state.SetIterationTime(s);
        Keep("imagemagick", s);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("picture/decode_png_4096", DecodePngBench)->UseManualTime()->Iterations(3);
    benchmark::RegisterBenchmark("picture/pillow_decode_4096", PillowDecodeBench)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("picture/import_png_dxt1_13_levels", ImportDxtBench)
        ->UseManualTime()
        ->Iterations(2);
    benchmark::RegisterBenchmark("picture/imagemagick_dxt1_12_mipmaps", ImageMagickBench)
        ->UseManualTime()
        ->Iterations(2);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const char* a, const char* b) {
        return best.count(a) && best.count(b) ? best[a] / best[b] : 0.0;
    };
    std::printf("\nPNG decode 4096x4096: %.3f s, Pillow %.3f s, ratio %.2f (goal <= 1.0)\n", best["decode"],
                best["pillow"], ratio("decode", "pillow"));
    std::printf("PNG to DXT1, 13 levels: %.3f s, ImageMagick %.3f s, ratio %.2f (goal <= 0.5)\n",
                best["import"], best["imagemagick"], ratio("import", "imagemagick"));
    return 0;
}
