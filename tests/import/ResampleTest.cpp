// The resampler against a plain transcription of its rules, written here loop by loop with no
// precomputation and no vectors, plus cases whose values follow from the rules by hand.
#include "import/Resample.h"

#include "common/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quornel {
namespace {

// ---- the reference ---------------------------------------------------------------------------------

struct Contributor {
    std::int64_t index; // after mirroring; outside 0 .. length - 1 means white
    float weight;
};

// Target pixels per source pixel, measured between the first and last pixel centres so that both
// ends line up: 4 to 2 gives 1/3. A source of one pixel has no such distance and would divide by
// zero, so it takes the plain ratio. A target of one pixel gives 0, which becomes 1 because Centre
// divides by the scale.
float Scale(std::uint32_t source, std::uint32_t target) {
    float s = source == 1 ? static_cast<float>(target) / static_cast<float>(source)
                          : static_cast<float>(static_cast<int>(target) - 1) /
                                static_cast<float>(static_cast<int>(source) - 1);
    return s == 0.0f ? 1.0f : s;
}

// Maps a target pixel to its position in the source. For 4 to 2 the scale is 1/3, so target pixel
// 1 sits at 3, the last source pixel.
float Centre(std::uint32_t i, float s) {
    return static_cast<float>(i) / s;
}

// Builds the weighted source positions for one target pixel, in ascending order before mirroring.
// Callers add them up in list order, and float sums depend on that order, so positions that mirror
// onto the same pixel stay separate terms and are not merged.
std::vector<Contributor> Contributors(std::uint32_t i, float s, std::uint32_t length, ResampleFilter filter,
                                      float r) {
    std::vector<Contributor> list;
    const float c = Centre(i, s);
    const auto S = static_cast<std::int64_t>(length);
    auto add = [&](std::int64_t j, float weight) {
        // Zero weights are dropped so that the list holds only real terms;
        // FourToTwoMirrorsAndReadsWhite counts on this for its 17 entries.
        if (weight == 0.0f) {
            return;
        }
        std::int64_t index = j;
        if (j < 0) {
            // The low side mirrors around pixel 0 without repeating it: -1 becomes 1. An index is
            // mirrored just once, so with 4 pixels -5 becomes 5, stays outside and is read as
            // white.
            index = -j;
        } else if (j >= S) {
            // The high side repeats the last pixel, unlike the low side: with 4 pixels, position 4
            // becomes 3 and 7 becomes 0. Position 8 becomes -1, which is outside and so white.
            index = 2 * S - j - 1;
        }
        list.push_back({index, weight});
    };
    // When shrinking, the filter is stretched by f = 1 / s to cover all the source pixels that
    // fall into one target pixel, and each weight is divided by f to keep the sum near 1. For 4 to
    // 2 with support 3, f is 3 and the reach w is 9.
    if (s < 1.0f) {
        const float w = r / s;
        const float f = 1.0f / s;
        for (auto j = static_cast<std::int64_t>(std::floor(c - w)); j <= std::ceil(c + w); ++j) {
            add(j, filter((c - static_cast<float>(j)) / f) / f);
        }
    } else {
        // When enlarging or keeping the size, the filter has its own width. With centre 0.5 and
        // support 1.5 the loop visits -1, 0, 1 and 2.
        for (auto j = static_cast<std::int64_t>(std::floor(c - r)); j <= std::ceil(c + r); ++j) {
            add(j, filter(c - static_cast<float>(j)));
        }
    }
    return list;
}

// Above 255 gives 255, below 0 gives 0, else the nearest integer with halves to the even one.
std::uint8_t Convert(float sum) {
    // Both range checks come before the cast, since converting a float outside the byte range to
    // an integer type is undefined.
    if (sum > 255.0f) {
        return 255;
    }
    if (sum < 0.0f) {
        return 0;
    }
    const float down = std::floor(sum);
    const float rest = sum - down; // exact below 2^23
    float result = down;
    // A half goes up only from an odd number: 253.5 and 254.5 both give 254. The sum is at most
    // 255 here, so adding 1 cannot pass 255.
    if (rest > 0.5f || (rest == 0.5f && std::fmod(down, 2.0f) != 0.0f)) {
        result = down + 1.0f;
    }
    return static_cast<std::uint8_t>(result);
}

struct Image {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::vector<std::uint8_t> px; // 3 per pixel
    // There is no range check: the caller must have sorted out white positions before asking for a
    // pixel.
    std::uint8_t At(std::int64_t x, std::int64_t y, int c) const {
        return px[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 3 + c];
    }
};

// The extreme sums of each pass before conversion, for the clamping cases.
struct ReferenceResult {
    TBitmap24 image;
    // Index 0 is the pass across, index 1 the pass down. Both arrays start at 0, so a lowest value
    // below 0 can only come from a real sum.
    float lowest[2] = {0.0f, 0.0f};
    float highest[2] = {0.0f, 0.0f};
};

// The rules in their plainest form: first every row is resampled across, then the columns of that
// result are resampled down. The value is rounded and clamped to a byte between the passes, so
// swapping the passes or keeping floats in between would give other bytes.
ReferenceResult Reference(const TBitmap24& src, std::uint32_t dw, std::uint32_t dh,
                          ResampleFilter filter = Lanczos3, float support = 3.0f) {
    const std::uint32_t sw = src.Width();
    const std::uint32_t sh = src.Height();
    ReferenceResult out;
    // The result of the first pass already has the target's width but still the source's height.
    Image work{dw, sh, std::vector<std::uint8_t>(static_cast<std::size_t>(dw) * sh * 3)};
    const float sx = Scale(sw, dw);
    for (std::uint32_t x = 0; x < dw; ++x) {
        // The list depends on the target column alone, so it serves all rows and all three
        // channels.
        const auto list = Contributors(x, sx, sw, filter, support);
        for (std::uint32_t y = 0; y < sh; ++y) {
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (const auto& k : list) {
                    // The test for white has to come before the pixel is read, because an index
                    // such as -1 would point outside the row.
                    const bool white = k.index < 0 || k.index >= sw;
                    const float v = white ? 255.0f : static_cast<float>(src.Row(y)[k.index * 3 + c]);
                    // The product is meant to be rounded before it is added; the case
                    // ProductRoundedBeforeAdding gives 0 this way and 1 with a fused step.
                    sum = sum + k.weight * v;
                }
                out.lowest[0] = std::min(out.lowest[0], sum);
                out.highest[0] = std::max(out.highest[0], sum);
                work.px[(static_cast<std::size_t>(y) * dw + x) * 3 + c] = Convert(sum);
            }
        }
    }
    out.image.SetSize(dw, dh);
    const float sy = Scale(sh, dh);
    for (std::uint32_t y = 0; y < dh; ++y) {
        // The second pass takes its weights from the heights and reads work, never the source, so
        // its white limit is sh.
        const auto list = Contributors(y, sy, sh, filter, support);
        for (std::uint32_t x = 0; x < dw; ++x) {
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (const auto& k : list) {
                    const bool white = k.index < 0 || k.index >= sh;
                    const float v = white ? 255.0f : static_cast<float>(work.At(x, k.index, c));
                    sum = sum + k.weight * v;
                }
                out.lowest[1] = std::min(out.lowest[1], sum);
                out.highest[1] = std::max(out.highest[1], sum);
                out.image.Row(y)[x * 3 + c] = Convert(sum);
            }
        }
    }
    return out;
}

// ---- helpers ---------------------------------------------------------------------------------------

TBitmap24 Random(std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
    TBitmap24 b(w, h);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& v : b.Bits()) {
        v = static_cast<std::uint8_t>(byte(rng));
    }
    return b;
}

TBitmap24 Filled(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
    TBitmap24 b(w, h);
    std::fill(b.Bits().begin(), b.Bits().end(), value);
    return b;
}

// Pixel (x, y) = (x * 37 + y * 11 + c * 70) mod 256 on channel c: every pixel differs from its neighbours.
TBitmap24 Pattern(std::uint32_t w, std::uint32_t h) {
    TBitmap24 b(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                b.Row(y)[x * 3 + c] = static_cast<std::uint8_t>((x * 37 + y * 11 + c * 70) % 256);
            }
        }
    }
    return b;
}

TBitmap24 Resampled(const TBitmap24& src, std::uint32_t dw, std::uint32_t dh,
                    ResampleKernel kernel = ResampleKernel::Auto) {
    TBitmap24 target(dw, dh);
    ResampleBitmapWith(src, target, Lanczos3, 3.0f, kernel);
    return target;
}

// Instruction sets that this machine or build does not offer are left out, so tests looping over
// this list compare fewer kernels there instead of failing.
std::vector<ResampleKernel> Kernels() {
    std::vector<ResampleKernel> list;
    for (auto k :
         {ResampleKernel::Auto, ResampleKernel::Scalar, ResampleKernel::Sse2, ResampleKernel::Avx2}) {
        if (ResampleKernelAvailable(k)) {
            list.push_back(k);
        }
    }
    return list;
}

// Without a default label a compiler can warn when a new kernel is added but not named here.
std::string KernelName(ResampleKernel k) {
    switch (k) {
    case ResampleKernel::Auto:
        return "Auto";
    case ResampleKernel::Scalar:
        return "Scalar";
    case ResampleKernel::Sse2:
        return "Sse2";
    case ResampleKernel::Avx2:
        return "Avx2";
    }
    return "?";
}

// ---- the filter ------------------------------------------------------------------------------------

TEST(Lanczos3, ValuesAndSupport) {
    EXPECT_EQ(Lanczos3(0.0f), 1.0f);
    EXPECT_EQ(Lanczos3(3.0f), 0.0f) << "zero from |x| = 3 on";
    EXPECT_EQ(Lanczos3(-3.0f), 0.0f);
    EXPECT_EQ(Lanczos3(7.5f), 0.0f);
    for (float x : {0.25f, 0.5f, 1.0f, 1.3f, 2.0f, 2.9f}) {
        // The two sides must agree exactly, not just closely, since a kernel may meet the same
        // distance with either sign.
        EXPECT_EQ(Lanczos3(x), Lanczos3(-x)) << x;
        const double px = 3.14159265358979323846 * x;
        // Lanczos with three lobes written in double: sinc(x) times sinc(x / 3). It divides by x,
        // so 0 is not among the values and is checked on its own above. The float result is
        // allowed 2e-6 of rounding.
        const double exact = std::sin(px) / px * std::sin(px / 3) / (px / 3);
        EXPECT_NEAR(Lanczos3(x), exact, 2e-6) << x;
    }
    // pi rounded to float is not pi: at whole numbers the sine is tiny but not zero.
    EXPECT_LT(std::fabs(Lanczos3(1.0f)), 1e-6f);
    EXPECT_LT(std::fabs(Lanczos3(2.0f)), 1e-6f);
}

// ---- the examples ----------------------------------------------------------------------------------

struct ExampleCase {
    std::string name;
    std::function<TBitmap24()> source;
    std::uint32_t dw;
    std::uint32_t dh;
    // Expected image, from the rules worked by hand.
    std::function<TBitmap24(const TBitmap24& source)> expected;
};

void PrintTo(const ExampleCase& r, std::ostream* os) {
    *os << r.name;
}

// A one-pixel-wide target keeps the first column because its centre is 0 and the weights at
// distances 1 and 2 are below 1e-6. Those four neighbours move a sum by at most 4 * 1e-6 * 255 =
// 0.00102, too little to change a byte.
TBitmap24 FirstColumn(const TBitmap24& s) {
    TBitmap24 e(1, s.Height());
    for (std::uint32_t y = 0; y < s.Height(); ++y) {
        std::copy(s.Row(y), s.Row(y) + 3, e.Row(y));
    }
    return e;
}

TBitmap24 FirstRow(const TBitmap24& s) {
    TBitmap24 e(s.Width(), 1);
    std::copy(s.Row(0), s.Row(0) + s.Width() * 3, e.Row(0));
    return e;
}

TBitmap24 TopLeft(const TBitmap24& s) {
    TBitmap24 e(1, 1);
    std::copy(s.Row(0), s.Row(0) + 3, e.Row(0));
    return e;
}

class ResampleExample : public ::testing::TestWithParam<ExampleCase> {};

// The reference is held to the hand-worked image first, then each kernel. A failure therefore
// tells whether the reference or a kernel has left the rules.
TEST_P(ResampleExample, MatchesHandWorkedResultAndReference) {
    const ExampleCase& c = GetParam();
    const TBitmap24 source = c.source();
    const TBitmap24 expected = c.expected(source);
    EXPECT_EQ(Reference(source, c.dw, c.dh).image.Bits(), expected.Bits()) << "reference disagrees";
    for (auto k : Kernels()) {
        EXPECT_EQ(Resampled(source, c.dw, c.dh, k).Bits(), expected.Bits()) << KernelName(k);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ResampleExample,
    ::testing::Values(
        // Scale (1 - 1) / (n - 1) = 0 becomes 1: centre 0, the other weights are Lanczos at whole numbers.
        ExampleCase{"TwoColumnsToOneKeepsFirst", [] { return Pattern(2, 1); }, 1, 1, TopLeft},
        ExampleCase{"ThreeColumnsToOneKeepsFirst", [] { return Pattern(3, 1); }, 1, 1, TopLeft},
        ExampleCase{"TwoRowsToOneKeepsFirst", [] { return Pattern(1, 2); }, 1, 1, TopLeft},
        ExampleCase{"ThreeRowsToOneKeepsFirst", [] { return Pattern(1, 3); }, 1, 1, TopLeft},
        ExampleCase{"TwoByFiveKeepsFirstColumn", [] { return Pattern(2, 5); }, 1, 5, FirstColumn},
        ExampleCase{"SevenByThreeKeepsFirstRow", [] { return Pattern(7, 3); }, 7, 1, FirstRow},
        ExampleCase{"ThreeByTwoToTopLeft", [] { return Pattern(3, 2); }, 1, 1, TopLeft},
        ExampleCase{"OneToOneKeepsPixel", [] { return Pattern(1, 1); }, 1, 1, TopLeft},
        ExampleCase{"SameSizeKeepsImage", [] { return Pattern(9, 6); }, 9, 6,
                    [](const TBitmap24& s) { return s; }},
        // Weights are not normalised: the 17 weights of a 4 -> 2 column sum to 0.99707, so white
        // becomes 255 * 0.99707 = 254.25 -> 254 across.
        ExampleCase{"WhiteFourToTwoAcross", [] { return Filled(4, 1, 255); }, 2, 1,
                    [](const TBitmap24&) { return Filled(2, 1, 254); }},
        // Down the rows the working 254s meet white positions (weights -0.0609 for the first row,
        // -0.0019 for the second): 254 * 0.99707 - 0.0609 = 253.20 and 253.25, both 253.
        ExampleCase{"WhiteFourByFourToTwoByTwo", [] { return Filled(4, 4, 255); }, 2, 2,
                    [](const TBitmap24&) { return Filled(2, 2, 253); }},
        // Black stays black: the white positions' weights sum below zero (255 * -0.0609 = -15.5 for the
        // first column, 255 * -0.0019 = -0.5 for the second), which clamps to 0.
        ExampleCase{"BlackFourByFourToTwoByTwo", [] { return Filled(4, 4, 0); }, 2, 2,
                    [](const TBitmap24&) { return Filled(2, 2, 0); }}),
    [](const auto& item) { return item.param.name; });

TEST(ResampleRules, FourToTwoMirrorsAndReadsWhite) {
    // Scale 1/3, reach 9: the first target pixel takes positions -8 .. 8 (+-9 have weight 0).
    const float s = Scale(4, 2);
    EXPECT_EQ(s, 1.0f / 3.0f);
    const auto list = Contributors(0, s, 4, Lanczos3, 3.0f);
    std::vector<std::int64_t> indices;
    for (const auto& k : list) {
        indices.push_back(k.index);
    }
    // Reading from position -8: -8 to -1 mirror to 8 to 1, then 0 to 3 stand as they are, 4 to 7
    // mirror to 3 to 0, and 8 gives -1. The entries 8 to 4 and the final -1 lie outside the four
    // pixels and are white.
    const std::vector<std::int64_t> expected = {8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 3, 2, 1, 0, -1};
    EXPECT_EQ(indices, expected);
    // Positions -4 and -5 (filter at 4/3 and 5/3) read white with negative weights.
    EXPECT_LT(list[4].weight, 0.0f);
    // Entry k of the list stands for position k - 8, so entry 3 is position -5.
    EXPECT_LT(list[3].weight, 0.0f);

    // A picture whose white positions matter: compare every kernel with the reference.
    const TBitmap24 source = Pattern(4, 4);
    const TBitmap24 expectedImage = Reference(source, 2, 2).image;
    for (auto k : Kernels()) {
        EXPECT_EQ(Resampled(source, 2, 2, k).Bits(), expectedImage.Bits()) << KernelName(k);
    }
}

TEST(ResampleRules, HalvingTwoFiftySixStaysInside) {
    const float s = Scale(256, 128);
    EXPECT_EQ(s, 127.0f / 255.0f);
    EXPECT_NEAR(Centre(127, s), 255.0f, 1e-4f) << "last target column sits on the last source column";
    for (std::uint32_t i = 0; i < 128; ++i) {
        // The reach is 3 * 255 / 127 = 6.02 source pixels, so one mirroring always lands inside:
        // -6 becomes 6 and 261 becomes 512 - 261 - 1 = 250. No white enters this size.
        for (const auto& k : Contributors(i, s, 256, Lanczos3, 3.0f)) {
            ASSERT_GE(k.index, 0) << "target " << i;
            ASSERT_LT(k.index, 256) << "target " << i;
        }
    }
    std::mt19937 rng(256);
    const TBitmap24 source = Random(256, 256, rng);
    const TBitmap24 expected = Reference(source, 128, 128).image;
    for (auto k : Kernels()) {
        EXPECT_EQ(Resampled(source, 128, 128, k).Bits(), expected.Bits()) << KernelName(k);
    }
}

struct EdgeCase {
    std::string name;
    std::uint32_t sw, sh, dw, dh;
    bool vertical; // black above white instead of left of white
};

void PrintTo(const EdgeCase& r, std::ostream* os) {
    *os << r.name;
}

class ResampleHardEdge : public ::testing::TestWithParam<EdgeCase> {};

// A black and white edge makes the filter's negative lobes push sums below 0 and above 255. The
// reference's raw sums prove that this happens before the bytes are checked, so a case that
// stopped overshooting would fail instead of passing idly.
TEST_P(ResampleHardEdge, OvershootIsClamped) {
    const EdgeCase& c = GetParam();
    TBitmap24 source(c.sw, c.sh);
    for (std::uint32_t y = 0; y < c.sh; ++y) {
        for (std::uint32_t x = 0; x < c.sw; ++x) {
            const bool white = c.vertical ? y >= c.sh / 2 : x >= c.sw / 2;
            std::fill(source.Row(y) + x * 3, source.Row(y) + x * 3 + 3, white ? 255 : 0);
        }
    }
    const ReferenceResult ref = Reference(source, c.dw, c.dh);
    // In these cases the direction without the edge keeps its size, so its scale is 1 and it only
    // copies. The extremes are therefore looked up in the pass that crosses the edge.
    const int pass = c.vertical ? 1 : 0;
    EXPECT_LT(ref.lowest[pass], 0.0f) << "the edge should undershoot";
    EXPECT_GT(ref.highest[pass], 255.0f) << "the edge should overshoot";
    const TBitmap24 result = Resampled(source, c.dw, c.dh);
    EXPECT_EQ(result.Bits(), ref.image.Bits());
    const auto& bits = result.Bits();
    // Sums beyond the range must end as exactly 0 and 255; a conversion that wrapped around would
    // turn them into other values.
    EXPECT_NE(std::find(bits.begin(), bits.end(), 0), bits.end());
    EXPECT_NE(std::find(bits.begin(), bits.end(), 255), bits.end());
    for (auto k : Kernels()) {
        EXPECT_EQ(Resampled(source, c.dw, c.dh, k).Bits(), ref.image.Bits()) << KernelName(k);
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, ResampleHardEdge,
                         ::testing::Values(EdgeCase{"Across32To16", 32, 4, 16, 4, false},
                                           EdgeCase{"Across20To10", 20, 3, 10, 3, false},
                                           EdgeCase{"Across16To33", 16, 2, 33, 2, false},
                                           EdgeCase{"Down32To16", 4, 32, 4, 16, true}),
                         [](const auto& item) { return item.param.name; });

// ---- sums whose rounding depends on every step -------------------------------------------------------
//
// A test filter that is 1 at 0 and nonzero elsewhere only at half steps. Enlarging 2 to 3 pixels
// (scale 2) puts the middle target pixel at 0.5 between the two source pixels, so with support 1.5 it is
// the only pixel with a sum of several terms: a * v1 + b * v0 + c * v1 + d * v1 in that order (positions
// -1 and 2 mirror onto 1); the outer pixels and the other direction only copy. The rows pick weights for
// which a fused multiply-add, a reversed order or a different rounding changes the middle byte.
struct HalfStepWeights {
    float a, b, c, d; // at 1.5, 0.5, -0.5, -1.5
};
// The filter receives nothing but a distance, so its weights reach it through this variable. It
// has to be set before the reference or a kernel runs with HalfStepFilter.
HalfStepWeights g_halfStep;

float HalfStepFilter(float x) {
    if (x == 0.0f) {
        return 1.0f;
    }
    if (x == 1.5f) {
        return g_halfStep.a;
    }
    if (x == 0.5f) {
        return g_halfStep.b;
    }
    if (x == -0.5f) {
        return g_halfStep.c;
    }
    if (x == -1.5f) {
        return g_halfStep.d;
    }
    return 0.0f;
}

enum class Fault { Fused, Reversed, RoundHalfUp };

struct StepCase {
    std::string name;
    HalfStepWeights weights;
    std::uint8_t v0[3];
    std::uint8_t v1[3];
    std::uint8_t middle[3]; // worked by hand
    Fault caught;           // the faulty evaluation that would give another middle byte
};

void PrintTo(const StepCase& r, std::ostream* os) {
    *os << r.name;
}

// The middle channel sum evaluated the faulty way.
float FaultySum(const StepCase& c, int ch) {
    const HalfStepWeights& w = c.weights;
    const float v0 = c.v0[ch];
    const float v1 = c.v1[ch];
    // The terms follow positions -1, 0, 1 and 2; -1 and 2 both mirror onto pixel 1, so three of
    // the four use v1.
    const float terms[4][2] = {{w.a, v1}, {w.b, v0}, {w.c, v1}, {w.d, v1}};
    float sum = 0.0f;
    switch (c.caught) {
    case Fault::Fused:
        for (const auto& t : terms) {
            // A fused step rounds once after adding, while the rules round the product and then
            // the sum.
            sum = std::fma(t[0], t[1], sum);
        }
        return sum;
    case Fault::Reversed:
        for (int k = 3; k >= 0; --k) {
            sum = sum + terms[k][0] * terms[k][1];
        }
        return sum;
    case Fault::RoundHalfUp:
        for (const auto& t : terms) {
            sum = sum + t[0] * t[1];
        }
        // This value is already whole, so Convert passes it on without rounding again: 2.5 becomes
        // 3 here, where the rules give 2.
        return std::floor(sum + 0.5f);
    }
    return sum;
}

class ResampleRounding : public ::testing::TestWithParam<std::tuple<StepCase, bool>> {};

TEST_P(ResampleRounding, EveryStepRoundsAsWritten) {
    const StepCase& c = std::get<0>(GetParam());
    const bool down = std::get<1>(GetParam());
    g_halfStep = c.weights;
    // The same two pixels lie side by side or one above the other, so each row tests the pass
    // across and the pass down. Rows in Bits() have no padding, which lets the copies below fill
    // both shapes alike.
    TBitmap24 source(down ? 1 : 2, down ? 2 : 1);
    std::copy(c.v0, c.v0 + 3, source.Bits().begin());
    std::copy(c.v1, c.v1 + 3, source.Bits().begin() + 3);
    // The three target pixels are v0, the worked middle and v1, since the outer ones sit exactly
    // on a source pixel.
    std::vector<std::uint8_t> expected(c.v0, c.v0 + 3);
    expected.insert(expected.end(), c.middle, c.middle + 3);
    expected.insert(expected.end(), c.v1, c.v1 + 3);

    bool caught = false;
    for (int ch = 0; ch < 3; ++ch) {
        // One channel that differs is enough. In HalvesGoToEven only the first does: 2.5 gives 3
        // instead of 2, while 3.5 and 127.5 go up under both roundings.
        caught = caught || Convert(FaultySum(c, ch)) != c.middle[ch];
    }
    EXPECT_TRUE(caught) << "the row would not catch its fault";
    const std::uint32_t dw = down ? 1 : 3;
    const std::uint32_t dh = down ? 3 : 1;
    EXPECT_EQ(Reference(source, dw, dh, HalfStepFilter, 1.5f).image.Bits(), expected);
    for (auto k : Kernels()) {
        TBitmap24 target(dw, dh);
        ResampleBitmapWith(source, target, HalfStepFilter, 1.5f, k);
        EXPECT_EQ(target.Bits(), expected) << KernelName(k);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ResampleRounding,
    ::testing::Combine(
        ::testing::Values(
            // -150 + fl(b * 254): b * 254 is 150.5 + 3.9e-6, which rounds to 150.5, so the sum is exactly
            // 0.5 and goes to the even 0. Fused, the 3.9e-6 survives and the result is 1.
            StepCase{"ProductRoundedBeforeAdding",
                     {-1.0f, 0x1.2f5ebep-1f, 0.0f, 0.0f},
                     {254, 254, 254},
                     {150, 150, 150},
                     {0, 0, 0},
                     Fault::Fused},
            // 2^25 - 2^25 + 0.75 = 0.75 -> 1 in order; reversed, 0.75 - 2^25 rounds to -2^25 and gives 0.
            StepCase{"AdditionsInOrder",
                     {262144.0f, -262144.0f, 0.005859375f, 0.0f},
                     {128, 128, 128},
                     {128, 128, 128},
                     {1, 1, 1},
                     Fault::Reversed},
            // 0.5 * (5, 7, 255): 2.5 -> 2, 3.5 -> 4, 127.5 -> 128.
            StepCase{"HalvesGoToEven",
                     {0.0f, 0.5f, 0.0f, 0.0f},
                     {5, 7, 255},
                     {9, 9, 9},
                     {2, 4, 128},
                     Fault::RoundHalfUp}),
        ::testing::Bool()),
    [](const auto& item) {
        // The direction is part of the name because each row runs twice and test names must
        // differ.
        return std::get<0>(item.param).name + (std::get<1>(item.param) ? "_Down" : "_Across");
    });

// ---- the fast paths against the reference ------------------------------------------------------------

struct SizeCase {
    std::uint32_t sw, sh, dw, dh;
};

void PrintTo(const SizeCase& r, std::ostream* os) {
    *os << r.sw << " x " << r.sh << " to " << r.dw << " x " << r.dh;
}

// Gives four size pairs for each n from 1 to 70, then two extreme ones. For n = 10 they are 10 x
// 10 to 5 x 5, 10 x 61 to 5 x 30, 10 x 3 to 7 x 5 and 1 x 10 to 61 x 5. Small widths matter as
// much as large ones, as they leave different remainders for code that works on several pixels at
// once.
std::vector<SizeCase> Sizes() {
    std::vector<SizeCase> sizes;
    for (std::uint32_t n = 1; n <= 70; ++n) {
        const std::uint32_t half = std::max(1u, n / 2);
        sizes.push_back({n, n, half, half});                                                  // square mipmap
        // 71 - n runs from 70 down to 1, so the height never reaches zero.
        sizes.push_back({n, 71 - n, half, std::max(1u, (71 - n) / 2)});                       // oblong mipmap
        sizes.push_back({n, 3, std::max(1u, (n * 2 + 2) / 3), 5});                            // other ratios
        // The remainders scatter the sizes without a random generator. Adding 1 or taking at least
        // 1 keeps them above zero, as with n = 9, where 45 % 9 is 0.
        sizes.push_back({(n * 7) % 70 + 1, n, (n * 13) % 70 + 1, std::max(1u, (n * 5) % 9)}); // anything
    }
    // The scale is 1/69, so the filter reaches 3 * 69 = 207 pixels to each side of a source only
    // 70 wide.
    sizes.push_back({70, 2, 2, 1}); // reach far beyond both edges
    sizes.push_back({2, 70, 1, 2});
    return sizes;
}

class ResampleRandom : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ResampleRandom, EveryKernelMatchesReferenceBitForBit) {
    const SizeCase& c = GetParam();
    // The seed is built from all four sizes, so a failing case can be run alone with the same
    // picture.
    std::mt19937 rng(c.sw * 1000003u + c.sh * 1009u + c.dw * 31u + c.dh);
    const TBitmap24 source = Random(c.sw, c.sh, rng);
    const TBitmap24 expected = Reference(source, c.dw, c.dh).image;
    for (auto k : Kernels()) {
        ASSERT_EQ(Resampled(source, c.dw, c.dh, k).Bits(), expected.Bits()) << KernelName(k);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResampleRandom, ::testing::ValuesIn(Sizes()), [](const auto& item) {
    const SizeCase& c = item.param;
    // The index keeps the name unique even if two of the formulas should give the same sizes.
    return std::to_string(c.sw) + "x" + std::to_string(c.sh) + "_to_" + std::to_string(c.dw) + "x" +
           std::to_string(c.dh) + "_" + std::to_string(item.index);
});

// Walks 67 x 40 through 33 x 20, 16 x 10, 8 x 5, 4 x 2 and 2 x 1 to 1 x 1.
TEST(ResampleChain, EachLevelFromTheOneAboveMatchesReference) {
    std::mt19937 rng(77);
    TBitmap24 level = Random(67, 40, rng);
    TBitmap24 expected = level;
    while (level.Width() > 1 || level.Height() > 1) {
        const std::uint32_t w = std::max(1u, level.Width() / 2);
        const std::uint32_t h = std::max(1u, level.Height() / 2);
        TBitmap24 next(w, h);
        ResampleBitmap(level, next, Lanczos3, 3.0f);
        // The reference feeds on its own previous level and not on the tested one, so both chains
        // stay independent.
        expected = Reference(expected, w, h).image;
        ASSERT_EQ(next.Bits(), expected.Bits()) << w << "x" << h;
        level = next;
    }
}

TEST(ResampleRules, SourceMayBeTheTarget) {
    TBitmap24 image = Pattern(12, 12);
    // This has to be worked out before the call below, which overwrites its own source.
    const TBitmap24 expected = Reference(image, 12, 12).image;
    ResampleBitmap(image, image, Lanczos3, 3.0f);
    EXPECT_EQ(image.Bits(), expected.Bits());
}

// ---- a source arriving band by band ------------------------------------------------------------------

struct BandCase {
    std::uint32_t sw, sh, dw, dh;
    std::uint32_t bandRows; // a multiple of RowResampler::kBandRows
    bool bottomFirst;       // the order of a bottom-left Targa
};

void PrintTo(const BandCase& r, std::ostream* os) {
    *os << r.sw << " x " << r.sh << " to " << r.dw << " x " << r.dh << " in bands of " << r.bandRows
        << (r.bottomFirst ? ", bottom first" : "");
}

class ResampleBands : public ::testing::TestWithParam<BandCase> {};

// Rows are held in a padded buffer; every row not in the band being added is garbage at that moment, so a
// pass that read outside its band would change the result.
TEST_P(ResampleBands, MatchesWholeBitmapReadingOnlyTheBand) {
    const BandCase& c = GetParam();
    std::mt19937 rng(c.sw * 7919u + c.sh * 31u + c.bandRows);
    const TBitmap24 source = Random(c.sw, c.sh, rng);
    const std::size_t rowBytes = std::size_t{c.sw} * 3;
    // Five extra bytes per row make the stride differ from the row length, so code that stepped by
    // the width would read shifted rows.
    const std::size_t stride = rowBytes + 5;
    std::vector<std::uint8_t> held(stride * c.sh);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
    for (std::uint32_t y = 0; y < c.sh; y += c.bandRows) {
        // The last band may be shorter: 67 rows in bands of 8 end with rows 64 to 66.
        bands.emplace_back(y, std::min(c.sh, y + c.bandRows));
    }
    if (c.bottomFirst) {
        // Bands are cut from the top and only then reversed, so their starts stay on the grid.
        // With 9 rows in bands of 8, row 8 comes first and rows 0 to 7 follow.
        std::reverse(bands.begin(), bands.end());
    }
    for (auto k : Kernels()) {
        RowResampler resampler(c.sw, c.sh, c.dw, c.dh, Lanczos3, 3.0f, k);
        for (const auto& [first, last] : bands) {
            // The bands added earlier are overwritten too, so AddRows must have taken all it needs
            // from its rows by the time it returns.
            for (auto& v : held) {
                v = static_cast<std::uint8_t>(byte(rng));
            }
            for (std::uint32_t y = first; y < last; ++y) {
                std::copy_n(source.Row(y), rowBytes, held.begin() + static_cast<std::ptrdiff_t>(y * stride));
            }
            // The pointer is to row 0 of the whole picture, not to the band; first and last choose
            // the rows within it.
            resampler.AddRows(held.data(), stride, first, last);
        }
        TBitmap24 target(c.dw, c.dh);
        resampler.Finish(target);
        // Each kernel is compared with its own run over the whole bitmap, so a difference here
        // comes from the banding.
        ASSERT_EQ(target.Bits(), Resampled(source, c.dw, c.dh, k).Bits()) << KernelName(k);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResampleBands,
                         ::testing::Values(BandCase{5, 1, 2, 1, 8, false}, BandCase{9, 7, 4, 3, 8, true},
                                           BandCase{16, 8, 8, 4, 8, true}, BandCase{13, 9, 6, 4, 8, true},
                                           BandCase{40, 67, 20, 33, 8, false},
                                           BandCase{40, 67, 20, 33, 16, true},
                                           BandCase{67, 64, 33, 32, 24, true},
                                           BandCase{3, 50, 7, 9, 8, true}),
                         [](const auto& item) { return std::to_string(item.index); });

TEST(ResampleBandsRules, BandsOffTheGridAndUnfinishedSourcesAreRefused) {
    const TBitmap24 source = Pattern(4, 20);
    RowResampler resampler(4, 20, 2, 10, Lanczos3, 3.0f);
    const std::size_t stride = 12;
    EXPECT_THROW(resampler.AddRows(source.Row(0), stride, 4, 8), Error);   // does not start on the grid
    EXPECT_THROW(resampler.AddRows(source.Row(0), stride, 0, 12), Error);  // does not end on it
    EXPECT_THROW(resampler.AddRows(source.Row(0), stride, 16, 24), Error); // past the bottom
    EXPECT_THROW(resampler.AddRows(source.Row(0), stride, 8, 8), Error);   // empty
    // Row 20 is no multiple of 8, yet this band is accepted because it ends at the bottom of the
    // picture.
    resampler.AddRows(source.Row(0), stride, 16, 20);
    TBitmap24 target(2, 10);
    EXPECT_THROW(resampler.Finish(target), Error); // rows 0 to 15 never came
    TBitmap24 wrong(3, 10);
    EXPECT_THROW(resampler.Finish(wrong), Error);
}

// ---- refusals --------------------------------------------------------------------------------------

struct TooSmallCase {
    std::string name;
    std::uint32_t sw, sh;
};

void PrintTo(const TooSmallCase& r, std::ostream* os) {
    *os << r.name;
}

class ResampleTooSmall : public ::testing::TestWithParam<TooSmallCase> {};

// A source without pixels must raise the error before the target is resized or written, whichever
// kernel is asked for.
TEST_P(ResampleTooSmall, RefusesAndLeavesTargetUntouched) {
    const TooSmallCase& c = GetParam();
    const TBitmap24 source(c.sw, c.sh);
    // The target starts with a size and a pattern of its own, so any change to either would be
    // seen.
    TBitmap24 target = Pattern(3, 2);
    const TBitmap24 before = target;
    for (auto k : Kernels()) {
        try {
            ResampleBitmapWith(source, target, Lanczos3, 3.0f, k);
            // This line is reached only if the call returned without throwing; an exception of
            // another type is not caught here and fails the test as well.
            FAIL() << "no error with " << KernelName(k);
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Source bitmap too small");
        }
        EXPECT_EQ(target.Width(), 3u);
        EXPECT_EQ(target.Height(), 2u);
        EXPECT_EQ(target.Bits(), before.Bits());
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ResampleTooSmall,
                         ::testing::Values(TooSmallCase{"Empty", 0, 0}, TooSmallCase{"NoColumns", 0, 5},
                                           TooSmallCase{"NoRows", 5, 0}),
                         [](const auto& item) { return item.param.name; });

TEST(ResampleRules, EmptyTargetIsLeftEmpty) {
    const TBitmap24 source = Pattern(4, 4);
    // Unlike an empty source, an empty target is no error: the call returns and there is nothing
    // to write.
    TBitmap24 target(0, 3);
    ResampleBitmap(source, target, Lanczos3, 3.0f);
    EXPECT_TRUE(target.Bits().empty());
}

TEST(ResampleRules, NonFiniteSupportIsRefused) {
    const TBitmap24 source = Pattern(4, 4);
    TBitmap24 target = Pattern(2, 2);
    const TBitmap24 before = target;
    // Infinity and NaN give no usable first and last position for a pixel's range, so they must be
    // turned down before any weights are worked out.
    EXPECT_THROW(ResampleBitmap(source, target, Lanczos3, INFINITY), Error);
    EXPECT_THROW(ResampleBitmap(source, target, Lanczos3, NAN), Error);
    // One comparison after both calls is enough, since a write by either would still show.
    EXPECT_EQ(target.Bits(), before.Bits());
}

} // namespace
} // namespace quornel
