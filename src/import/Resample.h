// Two-pass separable resampling of a 24-bit bitmap with a windowed filter, as the mipmap levels of an
// RGBA import are computed. Every scale, centre, weight and sum is a 32-bit float and every addition is
// rounded to a 32-bit float in a fixed order, so the result is the same byte for byte on every machine.
#pragma once

#include "codecs/Bitmap24.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quornel {

// A filter kernel: weight of a sample at distance x (in filter units) from the centre.
using ResampleFilter = float (*)(float);

// sinc(x) * sinc(x / 3) for |x| < 3, else 0, with sinc(0) = 1 and sinc(v) = sin(pi v) / (pi v).
// pi v is rounded to a float before the sine is taken; the sine itself is evaluated in double and
// rounded to float, which every mainstream libm gets right, so weights do not depend on the platform.
float Lanczos3(float x);

// Resamples source into target, whose size the caller has set; every target pixel is written.
// Horizontal pass first into a working image of target width x source height, rounded to 8 bits,
// then the vertical pass. Edges mirror; a mirrored position still outside the source reads as white.
// Throws Error("Source bitmap too small") when the source is 0 wide or 0 high, leaving target untouched.
// The mipmap chain passes Lanczos3 with support 3.0f.
void ResampleBitmap(const TBitmap24& source, TBitmap24& target, ResampleFilter filter, float support);

// Which implementation of the sums runs. All give identical bytes; Auto picks the widest the CPU has.
// Tests and benchmarks force one to compare them.
enum class ResampleKernel { Auto, Scalar, Sse2, Avx2 };

// Whether kernel can run on this machine (Auto and Scalar always can).
bool ResampleKernelAvailable(ResampleKernel kernel);

// ResampleBitmap with a chosen implementation; an unavailable kernel falls back to Scalar.
void ResampleBitmapWith(const TBitmap24& source, TBitmap24& target, ResampleFilter filter, float support,
                        ResampleKernel kernel);

// ResampleBitmap in its two passes, for a source that arrives a band of rows at a time: the horizontal
// pass of each band as it comes (AddRows, bands in any order, every row once), then the vertical pass
// (Finish). The bytes are ResampleBitmap's. The constructor throws as ResampleBitmap does.
class RowResampler {
public:
    // A band starts at a multiple of this and ends at one, or at the bottom of the source.
    static constexpr std::uint32_t kBandRows = 8;

    RowResampler(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
                 std::uint32_t targetHeight, ResampleFilter filter, float support,
                 ResampleKernel kernel = ResampleKernel::Auto);
    ~RowResampler();
    RowResampler(const RowResampler&) = delete;
    RowResampler& operator=(const RowResampler&) = delete;

    // Source rows first .. last - 1 of a picture whose row 0 is at top and whose rows lie stride bytes
    // apart, each sourceWidth pixels of blue, green, red. Only those rows are read.
    void AddRows(const std::uint8_t* top, std::size_t stride, std::uint32_t first, std::uint32_t last);

    // Writes every pixel of target, which must have the target size given, once all rows are in.
    void Finish(TBitmap24& target);

private:
    struct State;
    std::uint32_t sourceWidth_;
    std::uint32_t sourceHeight_;
    std::uint32_t targetWidth_;
    std::uint32_t targetHeight_;
    std::unique_ptr<State> state_;
};

} // namespace quornel
