// What a converting import holds on the heap while it works: at each report a DXT import of a picture holds
// at most twice the picture's RGBA bytes, so that the file's bytes and the RGBA copy are really given back
// once read. Measured through the address sanitizer's allocator, so only in the sanitizer build.
#include "codecs/PictureFixtures.h"
#include "codecs/Png.h"
#include "common/Reporter.h"
#include "import/ImportCommand.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORNEL_HEAP_STATS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QUORNEL_HEAP_STATS)
#define QUORNEL_HEAP_STATS 1
#endif
#ifdef QUORNEL_HEAP_STATS
// The sanitizer's runtime has it; GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace quornel::test {
namespace {

#ifdef QUORNEL_HEAP_STATS

// The bytes the program holds, every thread's.
std::size_t HeldBytes() {
    return __sanitizer_get_current_allocated_bytes();
}

// Notes the bytes held at every report, above what was held when it was made.
class HeapReporter : public Reporter {
public:
    HeapReporter() : base_(HeldBytes()) {}
    void ShowStatus(const std::string& msg) override { Note(msg); }
    void ShowError(const std::string& msg) override { errors.push_back(msg); }
    void SetProgressCaption(const std::string&) override {}
    void SetProgress(int percent) override { Note(last_ + " at " + std::to_string(percent) + "%"); }

    struct Sample {
        std::string at;
        std::size_t bytes;
    };
    std::vector<Sample> samples;
    std::vector<std::string> errors;

private:
    void Note(const std::string& at) {
        const std::size_t held = HeldBytes();
        samples.push_back({at, held > base_ ? held - base_ : 0});
        last_ = at;
    }
    std::size_t base_;
    std::string last_;
};

// Noise in the low bits over the pattern, so that the PNG file is nearly as large as its pixels.
RgbaPicture NoisyPicture(std::uint32_t w, std::uint32_t h) {
    RgbaPicture p = PatternPicture(w, h, 3);
    std::uint32_t seed = 7;
    for (std::uint8_t& v : p.rgba) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(v ^ (seed >> 28));
    }
    return p;
}

// The DXT levels of a w x h entry down to 1 x 1.
std::vector<std::uint32_t> DxtLevelSizes(std::uint32_t w, std::uint32_t h, std::uint32_t blockBytes) {
    std::vector<std::uint32_t> sizes;
    for (;;) {
        sizes.push_back(((w + 3) / 4) * ((h + 3) / 4) * blockBytes);
        if (w == 1 && h == 1) {
            return sizes;
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

#endif

class DxtImportHeap : public ::testing::TestWithParam<int> {};

TEST_P(DxtImportHeap, HoldsAtMostTwiceThePicturesRgbaBytes) {
#ifndef QUORNEL_HEAP_STATS
    GTEST_SKIP() << "heap figures come from the address sanitizer's allocator";
#else
    const int kind = GetParam();
    constexpr std::uint32_t kSide = 512;
    const std::size_t rgbaBytes = std::size_t{kSide} * kSide * 4;
    TexOnDisk tex(
        LayoutOf({DxtEntry("big", kind, kSide, kSide, DxtLevelSizes(kSide, kSide, kind == 1 ? 8 : 16))}));
    const auto png = tex / "big.png";
    {
        const std::vector<std::uint8_t> file = EncodePng(NoisyPicture(kSide, kSide));
        ASSERT_GT(file.size(), rgbaBytes / 2) << "the file's bytes must weigh too";
        WriteBytes(png, file);
    }
    HeapReporter reporter;
    ASSERT_TRUE(ImportEntry(tex.Stream(), reporter, false, kind == 1 ? TexKind::Dxt1 : TexKind::Dxt3,
                            tex.Offset(), png));
    EXPECT_TRUE(reporter.errors.empty());
    ASSERT_FALSE(reporter.samples.empty());
    for (const HeapReporter::Sample& s : reporter.samples) {
        EXPECT_LE(s.bytes, 2 * rgbaBytes) << s.at;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Kinds, DxtImportHeap, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return row.param == 1 ? "Dxt1" : "Dxt3";
                         });

} // namespace
} // namespace quornel::test
