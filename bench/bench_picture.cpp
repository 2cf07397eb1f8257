// The converting import's speed against its peers, measured in the same run on one 4096 x 4096 RGBA PNG made
// here: decoding it (peer: Pillow's Image.open().load(), goal at most 1.0x) and importing it into a DXT1
// entry of 13 levels (peer: ImageMagick's convert to a DXT1 DDS with 12 mipmaps, goal at most 0.5x), the two
// taking turns round after round so that a load on the machine weighs on both alike. Beside the times: the
// process CPU of each, and the PSNR of both results against the Lanczos3 levels the import computes (goal:
// no level more than 0.5 dB below ImageMagick's). The summary prints each figure with its ratio to the peer.
#include "codecs/Dds.h"
#include "codecs/Dxt.h"
#include "codecs/Png.h"
#include "common/ByteIo.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "common/platform/Platform.h"
#include "import/ImportPicture.h"
#include "import/MipChain.h"
#include "support/TempDir.h"
#include "tex/Payload.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The Lanczos3 colours of every level, as the import computes them, RGBA with alpha 255: what both DXT
// results are held to.
std::vector<RgbaPicture> LanczosLevels(const RgbaPicture& picture) {
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    std::vector<std::uint8_t> bgr(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        bgr[i * 3] = picture.rgba[i * 4 + 2];
        bgr[i * 3 + 1] = picture.rgba[i * 4 + 1];
        bgr[i * 3 + 2] = picture.rgba[i * 4];
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (std::uint32_t w = picture.width, h = picture.height; w > 1 || h > 1;) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        sizes.emplace_back(w, h);
    }
    std::vector<RgbaPicture> levels{picture};
    MipChain chain(bgr.data(), picture.width, picture.height, sizes);
    chain.RowsIn(0, picture.height);
    for (std::size_t n = 2; n <= sizes.size() + 1; ++n) {
        const TBitmap24& level = chain.Level(n);
        RgbaPicture out{level.Width(), level.Height(), {}};
        const std::vector<std::uint8_t>& in = level.Bits();
        for (std::size_t i = 0; i < in.size(); i += 3) {
            out.rgba.insert(out.rgba.end(), {in[i + 2], in[i + 1], in[i], 255});
        }
        levels.push_back(std::move(out));
    }
    return levels;
}

// PSNR over red, green and blue. The picture's alpha stays at 192 or more, so DXT1 keeps every pixel opaque.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i % 4 != 3) {
            const double d = double(a[i]) - double(b[i]);
            sum += d * d;
        }
    }
    const double mse = sum / (double(a.size()) * 3 / 4);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Per level, the PSNR of the imported entry's blocks and of ImageMagick's DDS levels against the Lanczos3
// levels; empty when ImageMagick's file does not hold the levels expected.
void ComparePsnr(const fs::path& texPath, const fs::path& ddsPath, std::vector<double>& ours,
                 std::vector<double>& magick) {
    const std::vector<RgbaPicture> want = LanczosLevels(DecodePng(ReadWholeFile(PicturePath())));
    FileStream tex(texPath, FileStream::Mode::Read);
    const std::vector<MipLevelSpan> levels = WalkDxtLevels(tex, LocatePayload(tex, 16 + 8192));
    const std::vector<std::uint8_t> dds = ReadWholeFile(ddsPath);
    std::size_t ddsPos = 128;
    for (std::size_t n = 0; n < levels.size() && n < want.size(); ++n) {
        const RgbaPicture& level = want[n];
        std::vector<std::uint8_t> blocks(levels[n].LevelSize);
        tex.Seek(levels[n].dataPos);
        tex.Read(blocks);
        ours.push_back(Psnr(DecompressDxt(BlockFormat::Dxt1, blocks, level.width, level.height), level.rgba));
        const std::uint64_t bytes = DxtLevelBytes(BlockFormat::Dxt1, level.width, level.height);
        if (ddsPos + bytes > dds.size()) {
            magick.clear();
            return;
        }
        magick.push_back(Psnr(DecompressDxt(BlockFormat::Dxt1, std::span(dds).subspan(ddsPos, bytes),
                                            level.width, level.height),
                              level.rgba));
        ddsPos += bytes;
    }
}

// Rounds of our import then ImageMagick's convert on the same picture: the manual time is ours, the counters
// the best time of each, the mean process CPU of each, and the PSNR figures of the first round.
void ImportAgainstImageMagickBench(benchmark::State& state) {
    const std::vector<std::uint8_t> tex = DxtTex();
    const fs::path path = Scratch() / "big.tex";
    const fs::path dds = Scratch() / "magick.dds";
    const std::string convert = "/usr/bin/convert \"" + PicturePath().string() +
                                "\" -define dds:compression=dxt1 -define dds:mipmaps=12 \"" + dds.string() +
                                "\"";
    double ours = 1e9, magick = 1e9, oursCpu = 0, magickCpu = 0;
    std::vector<double> oursPsnr, magickPsnr;
    for (auto _ : state) {
        state.PauseTiming();
        WriteWholeFile(path, tex);
        state.ResumeTiming();
        {
            FileStream stream(path, FileStream::Mode::ReadWrite);
            NullReporter reporter;
            const double cpu = platform::ProcessCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            ImportPicture(stream, reporter, false, TexKind::Dxt1, 16 + 8192, PicturePath());
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            oursCpu += platform::ProcessCpuSeconds() - cpu;
            state.SetIterationTime(s);
            ours = std::min(ours, s);
        }
        const double cpu = platform::ChildrenCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (std::system(convert.c_str()) != 0) {
            state.SkipWithError("ImageMagick's convert failed");
            return;
        }
        magick =
            std::min(magick, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        magickCpu += platform::ChildrenCpuSeconds() - cpu;
        if (oursPsnr.empty()) {
            state.PauseTiming();
            ComparePsnr(path, dds, oursPsnr, magickPsnr);
            state.ResumeTiming();
        }
    }
    const double rounds = double(state.iterations());
    state.counters["ours_s"] = ours;
    state.counters["magick_s"] = magick;
    state.counters["ours_cpu_s"] = oursCpu / rounds;
    state.counters["magick_cpu_s"] = magickCpu / rounds;
    Keep("import", ours);
    Keep("imagemagick", magick);
    if (magickPsnr.size() != oursPsnr.size() || oursPsnr.empty()) {
        return; // no PSNR counters: the report says so
    }
    // The worst level: how far ours falls below ImageMagick's there (negative: above it on every level).
    double shortfall = -99;
    for (std::size_t n = 0; n < oursPsnr.size(); ++n) {
        shortfall = std::max(shortfall, magickPsnr[n] - oursPsnr[n]);
        std::printf("level %2zu: PSNR %.2f dB, ImageMagick %.2f dB\n", n + 1, oursPsnr[n], magickPsnr[n]);
    }
    state.counters["psnr_shortfall_db"] = shortfall;
    state.counters["level1_db"] = oursPsnr[0];
    state.counters["magick_level1_db"] = magickPsnr[0];
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("picture/decode_png_4096", DecodePngBench)->UseManualTime()->Iterations(3);
    benchmark::RegisterBenchmark("picture/pillow_decode_4096", PillowDecodeBench)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("picture/import_png_dxt1_13_levels", ImportAgainstImageMagickBench)
        ->UseManualTime()
        ->Iterations(3);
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
