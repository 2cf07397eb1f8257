// Separable Lanczos resampling for the mipmap chain. Scalar code everywhere; on x86 the same sums run in
// SSE2 (baseline) or AVX2 (checked at run time) lanes. Lanes always hold different output samples, so
// each sample still sees its additions one by one in contributor order and the bytes never change.
#include "import/Resample.h"

#include "common/Error.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// QUORNEL_RESAMPLE_NO_SIMD builds what a CPU without these instructions gets, to check it on x86 too.
#if !defined(QUORNEL_RESAMPLE_NO_SIMD) &&                                                                    \
    (defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__)))
#define QUORNEL_RESAMPLE_SSE2 1
#include <emmintrin.h>
#if defined(__GNUC__) || defined(__clang__)
// AVX2 is limited to these compilers because the code below relies on __builtin_cpu_supports and
// the target attribute. The define sits inside the SSE2 branch on purpose: the AVX2 kernels use
// Strip, ScatterPixel and GatherRows, which exist only when SSE2 is compiled in.
#define QUORNEL_RESAMPLE_AVX2 1
#include <immintrin.h>
#endif
#endif

// Bit-exact results need every float operation rounded to float, not to a wider register.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "float expressions must be evaluated in float (SSE math, no x87 excess precision)"
#endif

namespace quornel {

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The argument is rounded to float before the sine is taken in double, and the sine is rounded to
// float before the division. Each of these roundings shapes the weights, so moving one to another
// precision can change output bytes.
float Sinc(float v) {
    // Avoids 0 / 0, which would make the weight of a pixel exactly at the centre NaN.
    if (v == 0.0f) {
        return 1.0f;
    }
    const float p = kPi * v;
    return static_cast<float>(std::sin(static_cast<double>(p))) / p;
}

// Clamp, then round half to even. NaN (only a broken custom filter makes one) gives 0.
inline std::uint8_t ToByte(float sum) {
    if (sum > 255.0f) {
        return 255;
    }
    // Written as a negation because every comparison with NaN is false: sum <= 0.0f would let NaN
    // through to the cast below, where the conversion is undefined.
    if (!(sum > 0.0f)) {
        return 0;
    }
    // nearbyint follows the current rounding mode, so half to even holds in the default one: 2.5
    // gives 2 and 3.5 gives 4. std::round would give 3 for 2.5 and part from the vector kernels.
    return static_cast<std::uint8_t>(std::nearbyint(sum));
}

// Contributor lists of one pass, flattened: target i uses entries start[i] .. start[i + 1] - 1.
// A source index equal to the source length stands for a white position outside the source.
struct TapList {
    // Holds one entry more than there are targets, so start[i + 1] is valid for the last target
    // too. Two equal neighbours mean an empty list, whose sum stays 0.
    std::vector<std::uint32_t> start;
    // Parallel to weight: entry t of both describes one contributor. The order within a target's
    // list is the order of the float additions and must not be changed, not even by merging
    // entries that name the same source pixel.
    std::vector<std::uint32_t> index;
    std::vector<float> weight;
};

// Maps the first and last target pixel onto the first and last source pixel; a zero scale (one target
// pixel from several source pixels) becomes 1, which keeps the first source pixel.
float ScaleOf(std::uint32_t sourceLength, std::uint32_t targetLength) {
    float scale;
    if (sourceLength == 1) {
        // The general formula would divide by zero here. With one source pixel and 4 targets the
        // scale is 4, which puts the centres at 0, 0.25, 0.5 and 0.75.
        scale = static_cast<float>(targetLength) / static_cast<float>(sourceLength);
    } else {
        // Counts the gaps between pixels rather than the pixels. Reducing 8 pixels to 4 gives 3 /
        // 7, so target 3 is centred on 3 / (3 / 7) = 7, the last source pixel.
        scale = static_cast<float>(static_cast<std::int64_t>(targetLength) - 1) /
                static_cast<float>(static_cast<std::int64_t>(sourceLength) - 1);
    }
    // Happens for a target length of 1. Left at zero, the scale would make BuildTaps compute 0 / 0
    // for the centre.
    if (scale == 0.0f) {
        scale = 1.0f;
    }
    return scale;
}

// Walks the source positions around each target's centre from low to high, weighs them with the
// filter and folds positions outside the source back in. The same routine serves both passes:
// widths give the column lists, heights the row lists. The weights are stored as computed, without
// being rescaled to total 1.
TapList BuildTaps(std::uint32_t sourceLength, std::uint32_t targetLength, ResampleFilter filter,
                  float support) {
    const float scale = ScaleOf(sourceLength, targetLength);
    const std::int64_t length = sourceLength;
    TapList taps;
    taps.start.reserve(static_cast<std::size_t>(targetLength) + 1);
    for (std::uint32_t i = 0; i < targetLength; ++i) {
        taps.start.push_back(static_cast<std::uint32_t>(taps.index.size()));
        const float centre = static_cast<float>(i) / scale;
        const bool reducing = scale < 1.0f;
        // When reducing, the filter is widened so that no source pixel between two centres is
        // passed over. For 8 to 4 pixels with support 3 the reach is 3 / (3 / 7) = 7 source pixels
        // on each side.
        const float reach = reducing ? support / scale : support;
        const float stretch = 1.0f / scale;
        // Rounding outwards can take in a position beyond the reach at either end; the filter's
        // own cutoff has to give those weight 0. For 8 to 4 pixels, target 1 has its centre at
        // 2.33 and visits -5 to 10.
        const auto first = static_cast<std::int64_t>(std::floor(centre - reach));
        const auto last = static_cast<std::int64_t>(std::ceil(centre + reach));
        for (std::int64_t j = first; j <= last; ++j) {
            const float distance = centre - static_cast<float>(j);
            // A widened filter meets more pixels, about 7 / 3 times as many for 8 to 4, so each
            // weight is divided by the same factor to keep the total near that of the unwidened
            // filter.
            const float weight = reducing ? filter(distance / stretch) / stretch : filter(distance);
            // Leaves out contributors that add nothing. In the 8 to 4 example position -5 lies
            // 7.33 / 2.33 = 3.14 filter units from target 1, where Lanczos3 returns exactly 0. A
            // NaN weight is not equal to 0 and stays in the list.
            if (weight == 0.0f) {
                continue;
            }
            std::int64_t source = j;
            if (j < 0) {
                // The mirror at the start leaves out the edge pixel, while the one at the end
                // repeats it. With length 8, -1 becomes 1 and -2 becomes 2, but 8 becomes 7 and 9
                // becomes 6. The output bytes near the edges depend on this difference.
                source = -j;
            } else if (j >= length) {
                source = 2 * length - j - 1;
            }
            // Positions are reflected once only, so a short source can still be missed. With
            // length 2, -3 becomes 3 and 4 becomes -1, and both count as white.
            if (source < 0 || source >= length) {
                source = length; // white
            }
            taps.index.push_back(static_cast<std::uint32_t>(source));
            taps.weight.push_back(weight);
        }
    }
    // Closes the last target's list; the loop itself records only where each list begins.
    taps.start.push_back(static_cast<std::uint32_t>(taps.index.size()));
    return taps;
}

// The source rows as the horizontal pass reads them: a whole bitmap, or a picture still arriving.
struct SourceRows {
    // Row 0 of the whole picture, even when only a band in the middle is being read, because Row
    // takes absolute row numbers. The pixels are borrowed and must outlive the pass.
    const std::uint8_t* top;
    std::size_t stride;
    std::uint32_t width;
    std::uint32_t height;
    const std::uint8_t* Row(std::uint32_t y) const { return top + static_cast<std::size_t>(y) * stride; }
};

// The horizontal pass's result: target width x source height, 8 bits per channel, rows padded to a
// multiple of 64 bytes so that vector loads of a whole chunk stay inside the buffer. One extra row of
// white after the last serves the white positions of the vertical pass.
class WorkImage {
public:
    static constexpr std::size_t kAlign = 64;

    // A width of 30 needs 90 bytes a row and gets a stride of 128. The additional kAlign bytes at
    // the end leave room to move the first row up to an aligned address. Since the stride is a
    // multiple of kAlign, every later row is then aligned as well.
    WorkImage(std::uint32_t width, std::uint32_t height)
        : width_(width), height_(height),
          stride_((static_cast<std::size_t>(width) * 3 + kAlign - 1) / kAlign * kAlign),
          bits_((static_cast<std::size_t>(height) + 1) * stride_ + kAlign, 0) {
        const auto misalign = reinterpret_cast<std::uintptr_t>(bits_.data()) % kAlign;
        origin_ = misalign == 0 ? 0 : kAlign - misalign;
        // Must come after origin_ is set, since Row depends on it. The white row sits at index
        // height, the very index BuildTaps stores for white, so the vertical passes need no
        // special case for it.
        std::memset(Row(height), 255, stride_);
    }

    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    std::size_t Stride() const { return stride_; }
    std::uint8_t* Row(std::uint32_t y) { return bits_.data() + origin_ + y * stride_; }
    const std::uint8_t* Row(std::uint32_t y) const { return bits_.data() + origin_ + y * stride_; }

private:
    std::uint32_t width_;
    std::uint32_t height_;
    // Must stay declared before bits_: members are initialised in declaration order, and the
    // buffer's size is computed from the stride.
    std::size_t stride_;
    std::vector<std::uint8_t> bits_;
    // Fits this one allocation only. A copied buffer may start at a different alignment, and the
    // aligned loads of the SSE2 vertical pass could then fault.
    std::size_t origin_ = 0;
};

// ---- scalar ---------------------------------------------------------------------------------------

void HorizontalScalar(const SourceRows& source, const TapList& taps, WorkImage& work, std::uint32_t y0,
                      std::uint32_t y1) {
    // BuildTaps marks white with the source width. The source has no pixel there, and its rows may
    // be unpadded, so the read is diverted to kWhite instead of touching the next row or memory
    // past the picture.
    const std::uint32_t white = source.width;
    static const std::uint8_t kWhite[3] = {255, 255, 255};
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* in = source.Row(y);
        std::uint8_t* out = work.Row(y);
        for (std::uint32_t x = 0; x < work.Width(); ++x) {
            float b = 0.0f;
            float g = 0.0f;
            float r = 0.0f;
            for (std::uint32_t t = taps.start[x]; t < taps.start[x + 1]; ++t) {
                const std::uint32_t index = taps.index[t];
                const std::uint8_t* p = index == white ? kWhite : in + static_cast<std::size_t>(index) * 3;
                const float w = taps.weight[t];
                b += w * static_cast<float>(p[0]);
                g += w * static_cast<float>(p[1]);
                r += w * static_cast<float>(p[2]);
            }
            out[x * 3 + 0] = ToByte(b);
            out[x * 3 + 1] = ToByte(g);
            out[x * 3 + 2] = ToByte(r);
        }
    }
}

// Adds whole rows into a line of running sums, one contributor after another. Each byte still
// meets its contributors in list order, so the result equals that of summing byte by byte, while
// memory is read along the rows.
void VerticalScalar(const WorkImage& work, const TapList& taps, TBitmap24& target) {
    const std::size_t count = static_cast<std::size_t>(target.Width()) * 3;
    std::vector<float> sums(count);
    for (std::uint32_t y = 0; y < target.Height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (std::uint32_t t = taps.start[y]; t < taps.start[y + 1]; ++t) {
            const std::uint8_t* in = work.Row(taps.index[t]);
            const float w = taps.weight[t];
            for (std::size_t i = 0; i < count; ++i) {
                sums[i] += w * static_cast<float>(in[i]);
            }
        }
        std::uint8_t* out = target.Row(y);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = ToByte(sums[i]);
        }
    }
}

#if QUORNEL_RESAMPLE_SSE2

// ---- SSE2 -----------------------------------------------------------------------------------------
//
// Horizontal pass: eight source rows at a time are turned into a "strip" of floats where the eight rows'
// values of one channel of one pixel lie side by side: strip[(p * 3 + c) * 8 + lane]. An output pixel
// then needs only aligned loads per contributor, all lanes sharing the column's contributor list.
// The strip has one white pixel at p = source width.
constexpr std::uint32_t kStripRows = 8;

class Strip {
public:
    // The 16 spare floats are 64 bytes, enough to shift the start to a 64-byte boundary. A width
    // of 0, used when the scalar kernel is chosen, leaves just the white pixel.
    explicit Strip(std::uint32_t width)
        : floats_((static_cast<std::size_t>(width) + 1) * 3 * kStripRows + 16), width_(width) {
        const auto misalign = reinterpret_cast<std::uintptr_t>(floats_.data()) % 64;
        // The misalignment is a multiple of 4 because the buffer holds floats, so the division is
        // exact: 16 bytes off means skipping 48 bytes, or 12 floats.
        origin_ = misalign == 0 ? 0 : (64 - misalign) / sizeof(float);
        // Written once here and kept for the strip's lifetime, since Load fills only the pixels
        // before it.
        float* white = Data() + static_cast<std::size_t>(width) * 3 * kStripRows;
        std::fill(white, white + 3 * kStripRows, 255.0f);
    }
    float* Data() { return floats_.data() + origin_; }
    const float* Data() const { return floats_.data() + origin_; }

    // Fills the lanes from source rows y0 .. y0 + 7; rows past the bottom repeat the last row.
    void Load(const SourceRows& source, std::uint32_t y0);

private:
    std::vector<float> floats_;
    std::uint32_t width_;
    std::size_t origin_ = 0;
};

// Spreads 16 values of four rows into lanes laneOffset .. laneOffset + 3 of 16 consecutive strip slots.
inline void Interleave4(__m128i r0, __m128i r1, __m128i r2, __m128i r3, float* out) {
    const __m128i zero = _mm_setzero_si128();
    // Two rounds of interleaving bring the rows together: first a0 b0 a1 b1, then a0 b0 c0 d0 a1
    // b1 c1 d1. Each group of four bytes is then one channel value as seen by the four rows, ready
    // to be widened to four floats.
    const __m128i a01lo = _mm_unpacklo_epi8(r0, r1);
    const __m128i a01hi = _mm_unpackhi_epi8(r0, r1);
    const __m128i a23lo = _mm_unpacklo_epi8(r2, r3);
    const __m128i a23hi = _mm_unpackhi_epi8(r2, r3);
    const __m128i quads[4] = {_mm_unpacklo_epi16(a01lo, a23lo), _mm_unpackhi_epi16(a01lo, a23lo),
                              _mm_unpacklo_epi16(a01hi, a23hi), _mm_unpackhi_epi16(a01hi, a23hi)};
    for (int q = 0; q < 4; ++q) {
        const __m128i w0 = _mm_unpacklo_epi8(quads[q], zero);
        const __m128i w1 = _mm_unpackhi_epi8(quads[q], zero);
        // Each quad covers four consecutive values and each value owns a slot of eight floats. The
        // stores below fill four lanes of a slot, so a second call with out + 4 supplies the other
        // four. They are aligned stores, so out must be 16-byte aligned.
        float* o = out + q * 4 * kStripRows;
        _mm_store_ps(o + 0 * kStripRows, _mm_cvtepi32_ps(_mm_unpacklo_epi16(w0, zero)));
        _mm_store_ps(o + 1 * kStripRows, _mm_cvtepi32_ps(_mm_unpackhi_epi16(w0, zero)));
        _mm_store_ps(o + 2 * kStripRows, _mm_cvtepi32_ps(_mm_unpacklo_epi16(w1, zero)));
        _mm_store_ps(o + 3 * kStripRows, _mm_cvtepi32_ps(_mm_unpackhi_epi16(w1, zero)));
    }
}

// Turns eight rows on their side, so that one vector load fetches the same channel value from
// several rows. Each call overwrites the previous band's values.
void Strip::Load(const SourceRows& source, std::uint32_t y0) {
    const std::uint8_t* rows[kStripRows];
    for (std::uint32_t l = 0; l < kStripRows; ++l) {
        // Keeps the loads inside the picture when fewer than eight rows remain. The repeated rows
        // are computed along with the others, but ScatterPixel is given the true row count and
        // drops them.
        rows[l] = source.Row(std::min(y0 + l, source.height - 1));
    }
    const std::size_t count = static_cast<std::size_t>(width_) * 3;
    float* out = Data();
    std::size_t v = 0;
    // Stops while 16 whole bytes remain, because source rows may be unpadded and a full load at
    // the end of the last one would run past the picture. The scalar loop below takes the rest.
    for (; v + 16 <= count; v += 16) {
        __m128i r[kStripRows];
        for (std::uint32_t l = 0; l < kStripRows; ++l) {
            r[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[l] + v));
        }
        Interleave4(r[0], r[1], r[2], r[3], out + v * kStripRows);
        Interleave4(r[4], r[5], r[6], r[7], out + v * kStripRows + 4);
    }
    for (; v < count; ++v) {
        for (std::uint32_t l = 0; l < kStripRows; ++l) {
            out[v * kStripRows + l] = static_cast<float>(rows[l][v]);
        }
    }
}

inline __m128i ClampRound(__m128 sum) {
    // max first: a NaN lane becomes 0, as in ToByte. cvtps rounds half to even (default MXCSR).
    const __m128 clamped = _mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvtps_epi32(clamped);
}

// Writes the channel values of one output pixel for the strip's rows: bytes[c * 8 + lane].
inline void ScatterPixel(const std::uint8_t* bytes, std::uint8_t* const* rows, std::uint32_t rowCount,
                         std::size_t offset) {
    // Entries of rows from rowCount on are never set by the callers, so the loop must not go
    // further.
    for (std::uint32_t l = 0; l < rowCount; ++l) {
        std::uint8_t* p = rows[l] + offset;
        p[0] = bytes[l];
        p[1] = bytes[kStripRows + l];
        p[2] = bytes[2 * kStripRows + l];
    }
}

// Rows first .. last - 1; first is a multiple of kStripRows.
void HorizontalSse2(const SourceRows& source, const TapList& taps, WorkImage& work, Strip& strip,
                    std::uint32_t first, std::uint32_t last) {
    // Can be taken once for all bands, because Load rewrites the floats in place without moving
    // the buffer.
    const float* base = strip.Data();
    alignas(16) std::uint8_t bytes[32];
    for (std::uint32_t y0 = first; y0 < last; y0 += kStripRows) {
        strip.Load(source, y0);
        // Rows are counted from the end of the band, not of the picture, so no row outside first
        // .. last - 1 is written.
        const std::uint32_t rowCount = std::min(kStripRows, last - y0);
        std::uint8_t* rows[kStripRows];
        for (std::uint32_t l = 0; l < rowCount; ++l) {
            rows[l] = work.Row(y0 + l);
        }
        for (std::uint32_t x = 0; x < work.Width(); ++x) {
            __m128 bLo = _mm_setzero_ps();
            __m128 bHi = _mm_setzero_ps();
            __m128 gLo = _mm_setzero_ps();
            __m128 gHi = _mm_setzero_ps();
            __m128 rLo = _mm_setzero_ps();
            __m128 rHi = _mm_setzero_ps();
            for (std::uint32_t t = taps.start[x]; t < taps.start[x + 1]; ++t) {
                // A white index equals the source width and lands on the strip's white pixel, so
                // this loop has no branch for it.
                const float* p = base + static_cast<std::size_t>(taps.index[t]) * 3 * kStripRows;
                const __m128 w = _mm_set1_ps(taps.weight[t]);
                // Floats 0 to 7 of a pixel are blue for the eight rows, 8 to 15 green and 16 to 23
                // red; Lo holds rows 0 to 3 and Hi rows 4 to 7. Multiplication and addition stay
                // separate so that each is rounded as in the scalar code.
                bLo = _mm_add_ps(bLo, _mm_mul_ps(w, _mm_load_ps(p + 0)));
                bHi = _mm_add_ps(bHi, _mm_mul_ps(w, _mm_load_ps(p + 4)));
                gLo = _mm_add_ps(gLo, _mm_mul_ps(w, _mm_load_ps(p + 8)));
                gHi = _mm_add_ps(gHi, _mm_mul_ps(w, _mm_load_ps(p + 12)));
                rLo = _mm_add_ps(rLo, _mm_mul_ps(w, _mm_load_ps(p + 16)));
                rHi = _mm_add_ps(rHi, _mm_mul_ps(w, _mm_load_ps(p + 20)));
            }
            const __m128i b = _mm_packs_epi32(ClampRound(bLo), ClampRound(bHi));
            const __m128i g = _mm_packs_epi32(ClampRound(gLo), ClampRound(gHi));
            const __m128i r = _mm_packs_epi32(ClampRound(rLo), ClampRound(rHi));
            // Leaves blue in bytes 0 to 7, green in 8 to 15 and, with the next store, red from 16
            // on, which is the layout ScatterPixel expects. Bytes 24 to 31 merely repeat red.
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(b, g));
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16), _mm_packus_epi16(r, r));
            ScatterPixel(bytes, rows, rowCount, static_cast<std::size_t>(x) * 3);
        }
    }
}

// The working rows and weights that target row y sums, for the vector vertical passes.
inline void GatherRows(const WorkImage& work, const TapList& taps, std::uint32_t y,
                       std::vector<const std::uint8_t*>& rows, std::vector<float>& weights) {
    // clear keeps the capacity, so the caller's vectors are reused from row to row and need no new
    // allocation unless a longer list turns up.
    rows.clear();
    weights.clear();
    for (std::uint32_t t = taps.start[y]; t < taps.start[y + 1]; ++t) {
        rows.push_back(work.Row(taps.index[t]));
        weights.push_back(taps.weight[t]);
    }
}

// Vertical pass: lanes run along a row, 32 bytes of it per step, every lane sharing the row's list.
void VerticalSse2(const WorkImage& work, const TapList& taps, TBitmap24& target) {
    const std::size_t count = static_cast<std::size_t>(target.Width()) * 3;
    const __m128i zero = _mm_setzero_si128();
    std::vector<const std::uint8_t*> rows;
    std::vector<float> weights;
    alignas(16) std::uint8_t tail[32];
    for (std::uint32_t y = 0; y < target.Height(); ++y) {
        GatherRows(work, taps, y, rows, weights);
        std::uint8_t* out = target.Row(y);
        // The last step may read past the pixels but not past the padded row. A target 20 pixels
        // wide has 60 bytes: the second step loads bytes 32 to 63 of a 64-byte row, and only 28 of
        // its results are kept.
        for (std::size_t o = 0; o < count; o += 32) {
            __m128 acc[8];
            for (auto& a : acc) {
                a = _mm_setzero_ps();
            }
            for (std::size_t t = 0; t < rows.size(); ++t) {
                const __m128 w = _mm_set1_ps(weights[t]);
                // Aligned loads are allowed because work rows start on 64-byte boundaries and o
                // advances by 32. Changing WorkImage's alignment or padding would break them.
                const __m128i v0 = _mm_load_si128(reinterpret_cast<const __m128i*>(rows[t] + o));
                const __m128i v1 = _mm_load_si128(reinterpret_cast<const __m128i*>(rows[t] + o + 16));
                const __m128i h[4] = {_mm_unpacklo_epi8(v0, zero), _mm_unpackhi_epi8(v0, zero),
                                      _mm_unpacklo_epi8(v1, zero), _mm_unpackhi_epi8(v1, zero)};
                // Each h[k] holds eight 16-bit values, which fill two sums of four floats. acc[0]
                // to acc[7] therefore follow the byte order of the row, and the packing below can
                // take them in sequence.
                for (int k = 0; k < 4; ++k) {
                    const __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(h[k], zero));
                    const __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(h[k], zero));
                    acc[2 * k] = _mm_add_ps(acc[2 * k], _mm_mul_ps(w, lo));
                    acc[2 * k + 1] = _mm_add_ps(acc[2 * k + 1], _mm_mul_ps(w, hi));
                }
            }
            const __m128i p0 = _mm_packus_epi16(_mm_packs_epi32(ClampRound(acc[0]), ClampRound(acc[1])),
                                                _mm_packs_epi32(ClampRound(acc[2]), ClampRound(acc[3])));
            const __m128i p1 = _mm_packus_epi16(_mm_packs_epi32(ClampRound(acc[4]), ClampRound(acc[5])),
                                                _mm_packs_epi32(ClampRound(acc[6]), ClampRound(acc[7])));
            // The work rows are padded, but nothing here establishes that target rows are. A full
            // store at the end could overwrite the next row or run past the bitmap, so the last
            // partial step goes through tail.
            if (o + 32 <= count) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), p0);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o + 16), p1);
            } else {
                _mm_store_si128(reinterpret_cast<__m128i*>(tail), p0);
                _mm_store_si128(reinterpret_cast<__m128i*>(tail + 16), p1);
                std::memcpy(out + o, tail, count - o);
            }
        }
    }
}

#endif // QUORNEL_RESAMPLE_SSE2

#if QUORNEL_RESAMPLE_AVX2

// ---- AVX2 (no FMA: a fused multiply-add would round once instead of twice) -------------------------

bool CpuHasAvx2() {
    // Asked once and remembered. Initialisation of a local static is thread-safe, so resamplers
    // may be created on several threads at the same time.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The attribute enables AVX2 for this function alone, so the rest of the file still runs on older
// CPUs. Functions marked this way may be reached only after CpuHasAvx2 has returned true.
__attribute__((target("avx2"))) inline __m256i ClampRound256(__m256 sum) {
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvtps_epi32(clamped);
}

// Eight int32 lanes to eight bytes in the low half of the result.
__attribute__((target("avx2"))) inline __m128i Pack8(__m256i v) {
    // The two halves are packed as 128-bit vectors because the 256-bit pack instructions work
    // within each half and would leave the eight values out of order.
    const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_packus_epi16(w, w);
}

// Two output columns at a time, so that six independent sums hide the latency of the additions.
__attribute__((target("avx2"))) void HorizontalAvx2(const SourceRows& source, const TapList& taps,
                                                    WorkImage& work, Strip& strip, std::uint32_t first,
                                                    std::uint32_t last) {
    const float* base = strip.Data();
    alignas(16) std::uint8_t bytes[2][32];
    for (std::uint32_t y0 = first; y0 < last; y0 += kStripRows) {
        strip.Load(source, y0);
        const std::uint32_t rowCount = std::min(kStripRows, last - y0);
        std::uint8_t* rows[kStripRows];
        for (std::uint32_t l = 0; l < rowCount; ++l) {
            rows[l] = work.Row(y0 + l);
        }
        std::uint32_t x = 0;
        // Needs two whole columns; with an odd width the last column is left to the single-column
        // loop further down.
        for (; x + 2 <= work.Width(); x += 2) {
            __m256 b0 = _mm256_setzero_ps();
            __m256 g0 = _mm256_setzero_ps();
            __m256 r0 = _mm256_setzero_ps();
            __m256 b1 = _mm256_setzero_ps();
            __m256 g1 = _mm256_setzero_ps();
            __m256 r1 = _mm256_setzero_ps();
            std::uint32_t t0 = taps.start[x];
            const std::uint32_t end0 = taps.start[x + 1];
            // The lists lie back to back, so column x + 1 begins exactly where column x ends.
            std::uint32_t t1 = end0;
            const std::uint32_t end1 = taps.start[x + 2];
            // Neighbouring columns can have lists of different lengths. This loop covers the
            // common part, and the two after it continue the same sums with whatever is left of
            // either list, so each column still adds its contributors in order.
            for (; t0 < end0 && t1 < end1; ++t0, ++t1) {
                const float* p0 = base + static_cast<std::size_t>(taps.index[t0]) * 3 * kStripRows;
                const float* p1 = base + static_cast<std::size_t>(taps.index[t1]) * 3 * kStripRows;
                const __m256 w0 = _mm256_set1_ps(taps.weight[t0]);
                const __m256 w1 = _mm256_set1_ps(taps.weight[t1]);
                b0 = _mm256_add_ps(b0, _mm256_mul_ps(w0, _mm256_load_ps(p0)));
                b1 = _mm256_add_ps(b1, _mm256_mul_ps(w1, _mm256_load_ps(p1)));
                g0 = _mm256_add_ps(g0, _mm256_mul_ps(w0, _mm256_load_ps(p0 + 8)));
                g1 = _mm256_add_ps(g1, _mm256_mul_ps(w1, _mm256_load_ps(p1 + 8)));
                r0 = _mm256_add_ps(r0, _mm256_mul_ps(w0, _mm256_load_ps(p0 + 16)));
                r1 = _mm256_add_ps(r1, _mm256_mul_ps(w1, _mm256_load_ps(p1 + 16)));
            }
            for (; t0 < end0; ++t0) {
                const float* p0 = base + static_cast<std::size_t>(taps.index[t0]) * 3 * kStripRows;
                const __m256 w0 = _mm256_set1_ps(taps.weight[t0]);
                b0 = _mm256_add_ps(b0, _mm256_mul_ps(w0, _mm256_load_ps(p0)));
                g0 = _mm256_add_ps(g0, _mm256_mul_ps(w0, _mm256_load_ps(p0 + 8)));
                r0 = _mm256_add_ps(r0, _mm256_mul_ps(w0, _mm256_load_ps(p0 + 16)));
            }
            for (; t1 < end1; ++t1) {
                const float* p1 = base + static_cast<std::size_t>(taps.index[t1]) * 3 * kStripRows;
                const __m256 w1 = _mm256_set1_ps(taps.weight[t1]);
                b1 = _mm256_add_ps(b1, _mm256_mul_ps(w1, _mm256_load_ps(p1)));
                g1 = _mm256_add_ps(g1, _mm256_mul_ps(w1, _mm256_load_ps(p1 + 8)));
                r1 = _mm256_add_ps(r1, _mm256_mul_ps(w1, _mm256_load_ps(p1 + 16)));
            }
            // Pack8 puts eight bytes in the low half and storel writes just those, so blue, green
            // and red land at offsets 0, 8 and 16 as ScatterPixel needs them.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes[0]), Pack8(ClampRound256(b0)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes[0] + 8), Pack8(ClampRound256(g0)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes[0] + 16), Pack8(ClampRound256(r0)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes[1]), Pack8(ClampRound256(b1)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes[1] + 8), Pack8(ClampRound256(g1)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes[1] + 16), Pack8(ClampRound256(r1)));
            ScatterPixel(bytes[0], rows, rowCount, static_cast<std::size_t>(x) * 3);
            ScatterPixel(bytes[1], rows, rowCount, static_cast<std::size_t>(x + 1) * 3);
        }
        for (; x < work.Width(); ++x) {
            __m256 b = _mm256_setzero_ps();
            __m256 g = _mm256_setzero_ps();
            __m256 r = _mm256_setzero_ps();
            for (std::uint32_t t = taps.start[x]; t < taps.start[x + 1]; ++t) {
                const float* p = base + static_cast<std::size_t>(taps.index[t]) * 3 * kStripRows;
                const __m256 w = _mm256_set1_ps(taps.weight[t]);
                b = _mm256_add_ps(b, _mm256_mul_ps(w, _mm256_load_ps(p)));
                g = _mm256_add_ps(g, _mm256_mul_ps(w, _mm256_load_ps(p + 8)));
                r = _mm256_add_ps(r, _mm256_mul_ps(w, _mm256_load_ps(p + 16)));
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes[0]), Pack8(ClampRound256(b)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes[0] + 8), Pack8(ClampRound256(g)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes[0] + 16), Pack8(ClampRound256(r)));
            ScatterPixel(bytes[0], rows, rowCount, static_cast<std::size_t>(x) * 3);
        }
    }
}

// Vertical pass: 64 bytes of a row per step in eight sums of eight lanes.
__attribute__((target("avx2"))) void VerticalAvx2(const WorkImage& work, const TapList& taps,
                                                  TBitmap24& target) {
    const std::size_t count = static_cast<std::size_t>(target.Width()) * 3;
    std::vector<const std::uint8_t*> rows;
    std::vector<float> weights;
    alignas(32) std::uint8_t tail[64];
    for (std::uint32_t y = 0; y < target.Height(); ++y) {
        GatherRows(work, taps, y, rows, weights);
        std::uint8_t* out = target.Row(y);
        // Steps of 64 match WorkImage's padding, so even the last step reads within the row. With
        // a smaller padding than the step, the loads could pass the end of the buffer on the final
        // row.
        for (std::size_t o = 0; o < count; o += 64) {
            __m256 acc[8];
            for (auto& a : acc) {
                a = _mm256_setzero_ps();
            }
            for (std::size_t t = 0; t < rows.size(); ++t) {
                const __m256 w = _mm256_set1_ps(weights[t]);
                const std::uint8_t* in = rows[t] + o;
                for (int k = 0; k < 8; ++k) {
                    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * k));
                    // Widens eight bytes straight to eight int32 lanes in order, so acc[k] belongs
                    // to bytes 8 * k to 8 * k + 7 and the results can be stored back without
                    // shuffling.
                    const __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v));
                    acc[k] = _mm256_add_ps(acc[k], _mm256_mul_ps(w, f));
                }
            }
            alignas(32) std::uint8_t packed[64];
            for (int k = 0; k < 8; ++k) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + 8 * k), Pack8(ClampRound256(acc[k])));
            }
            if (o + 64 <= count) {
                std::memcpy(out + o, packed, 64);
            } else {
                std::memcpy(tail, packed, 64);
                std::memcpy(out + o, tail, count - o);
            }
        }
    }
}

#endif // QUORNEL_RESAMPLE_AVX2

// Picks the fastest kernel for Auto and quietly falls back to scalar when the one asked for cannot
// run here, which keeps unsupported instructions from being executed. The result is never Auto, so
// only Scalar reaches the default branches of AddRows and Finish.
ResampleKernel Resolve(ResampleKernel kernel) {
    if (kernel == ResampleKernel::Auto) {
        if (ResampleKernelAvailable(ResampleKernel::Avx2)) {
            return ResampleKernel::Avx2;
        }
        if (ResampleKernelAvailable(ResampleKernel::Sse2)) {
            return ResampleKernel::Sse2;
        }
        return ResampleKernel::Scalar;
    }
    return ResampleKernelAvailable(kernel) ? kernel : ResampleKernel::Scalar;
}

} // namespace

// Beyond the centre the weights can be negative: at 1.5 it is about -0.212 * 0.637 = -0.135. Sums
// can therefore leave the range 0 to 255 next to sharp edges, which is why every kernel clamps.
float Lanczos3(float x) {
    if (std::fabs(x) >= 3.0f) {
        return 0.0f;
    }
    return Sinc(x) * Sinc(x / 3.0f);
}

bool ResampleKernelAvailable(ResampleKernel kernel) {
    switch (kernel) {
    case ResampleKernel::Auto:
    case ResampleKernel::Scalar:
        return true;
    case ResampleKernel::Sse2:
#if QUORNEL_RESAMPLE_SSE2
        return true;
#else
        return false;
#endif
    case ResampleKernel::Avx2:
#if QUORNEL_RESAMPLE_AVX2
        // Being compiled in is not enough for AVX2; the CPU is asked as well. SSE2 needs no such
        // test, as it is compiled in only where the build already assumes it.
        return CpuHasAvx2();
#else
        return false;
#endif
    }
    return false;
}

// Everything kept between the bands: the lists for both passes, built up front, and the
// intermediate image that AddRows fills and Finish reads.
struct RowResampler::State {
    State(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
          std::uint32_t targetHeight, ResampleFilter filter, float support, ResampleKernel wanted)
        : kernel(Resolve(wanted)), columns(BuildTaps(sourceWidth, targetWidth, filter, support)),
          rows(BuildTaps(sourceHeight, targetHeight, filter, support)), work(targetWidth, sourceHeight)
#if QUORNEL_RESAMPLE_SSE2
          ,
          strip(kernel == ResampleKernel::Scalar ? 0 : sourceWidth)
#endif
    {
    }

    // Must stay declared first, since the strip's size depends on the resolved kernel and members
    // are initialised in declaration order.
    ResampleKernel kernel;
    TapList columns;
    TapList rows;
    // As wide as the target but as tall as the source, because the horizontal pass runs first and
    // the vertical pass needs every source row.
    WorkImage work;
#if QUORNEL_RESAMPLE_SSE2
    // Scratch space shared by all AddRows calls on one resampler. Two calls running at the same
    // time would overwrite each other's rows, even for different bands.
    Strip strip;
#endif
    // Counts how many rows came in, not which ones, so each band must be passed exactly once for
    // the check in Finish to mean anything.
    std::uint64_t rowsAdded = 0;
};

RowResampler::RowResampler(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
                           std::uint32_t targetHeight, ResampleFilter filter, float support,
                           ResampleKernel kernel)
    : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), targetWidth_(targetWidth),
      targetHeight_(targetHeight) {
    if (sourceWidth < 1 || sourceHeight < 1) {
        throw Error("Source bitmap too small");
    }
    // An infinite or NaN support would give BuildTaps bounds that cannot be converted to an
    // integer.
    if (!std::isfinite(support)) {
        throw Error("Filter support must be a finite number");
    }
    // An empty target gets no state. AddRows and Finish still check their arguments and then
    // return without doing anything.
    if (targetWidth != 0 && targetHeight != 0) {
        state_ = std::make_unique<State>(sourceWidth, sourceHeight, targetWidth, targetHeight, filter,
                                         support, kernel);
    }
}

RowResampler::~RowResampler() = default;

// Runs the horizontal pass for one band and stores it at the same row numbers in the work image.
// Bands do not depend on each other, so they may come in any order, for instance from the bottom
// up.
void RowResampler::AddRows(const std::uint8_t* top, std::size_t stride, std::uint32_t first,
                           std::uint32_t last) {
    // Both ends must lie on band boundaries, except that the last band may end with the picture. A
    // band cut short elsewhere would make the strip load read rows below it that may not have
    // arrived yet.
    if (first % kBandRows != 0 || first >= last || last > sourceHeight_ ||
        (last % kBandRows != 0 && last != sourceHeight_)) {
        throw Error("Internal error: resampler band " + std::to_string(first) + " to " +
                    std::to_string(last));
    }
    if (!state_) {
        return;
    }
    const SourceRows source{top, stride, sourceWidth_, sourceHeight_};
    State& s = *state_;
    switch (s.kernel) {
#if QUORNEL_RESAMPLE_AVX2
    case ResampleKernel::Avx2:
        HorizontalAvx2(source, s.columns, s.work, s.strip, first, last);
        break;
#endif
#if QUORNEL_RESAMPLE_SSE2
    case ResampleKernel::Sse2:
        HorizontalSse2(source, s.columns, s.work, s.strip, first, last);
        break;
#endif
    default:
        HorizontalScalar(source, s.columns, s.work, first, last);
        break;
    }
    s.rowsAdded += last - first;
}

// Runs the vertical pass from the work image alone, so the source pixels are no longer needed once
// the last band has been added.
void RowResampler::Finish(TBitmap24& target) {
    if (target.Width() != targetWidth_ || target.Height() != targetHeight_) {
        throw Error("Internal error: resampler target of the wrong size");
    }
    if (!state_) {
        return;
    }
    State& s = *state_;
    // Rows never added are still zero in the work image and would be blended in as black, so an
    // incomplete picture is refused.
    if (s.rowsAdded != sourceHeight_) {
        throw Error("Internal error: resampler finished with " + std::to_string(s.rowsAdded) + " of " +
                    std::to_string(sourceHeight_) + " rows");
    }
    switch (s.kernel) {
#if QUORNEL_RESAMPLE_AVX2
    case ResampleKernel::Avx2:
        VerticalAvx2(s.work, s.rows, target);
        return;
#endif
#if QUORNEL_RESAMPLE_SSE2
    case ResampleKernel::Sse2:
        VerticalSse2(s.work, s.rows, target);
        return;
#endif
    default:
        VerticalScalar(s.work, s.rows, target);
        return;
    }
}

void ResampleBitmapWith(const TBitmap24& source, TBitmap24& target, ResampleFilter filter, float support,
                        ResampleKernel kernel) {
    RowResampler resampler(source.Width(), source.Height(), target.Width(), target.Height(), filter, support,
                           kernel);
    // The whole picture is a single band: 0 is a multiple of any band size and the end is the
    // source height, which AddRows accepts. The stride says that rows follow each other without
    // padding.
    resampler.AddRows(source.Row(0), static_cast<std::size_t>(source.Width()) * 3, 0, source.Height());
    resampler.Finish(target);
}

void ResampleBitmap(const TBitmap24& source, TBitmap24& target, ResampleFilter filter, float support) {
    ResampleBitmapWith(source, target, filter, support, ResampleKernel::Auto);
}

} // namespace quornel
