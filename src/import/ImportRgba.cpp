#include "codecs/Bitmap24.h"
#include "codecs/Targa.h"
#include "codecs/XboxSwizzle.h"
#include "common/ConversionSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Percent.h"
#include "common/Reporter.h"
#include "common/platform/Platform.h"
#include "import/Importers.h"
#include "import/MipChain.h"
#include "import/Resample.h"
#include "tex/Payload.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QUORNEL_IMPORT_SSE2 1
#include <emmintrin.h>
#endif

namespace quornel {

namespace {

std::string Dims(std::uint64_t w, std::uint64_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Level 1 goes to the TEX file in writes of about this size: as fast as one write of the whole level, without
// a full-size copy of it in memory.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

// The two-sample alpha over a previous level's alpha plane.
std::vector<std::uint8_t> HalveAlpha(const std::uint8_t* prev, std::uint32_t prevWidth,
                                     std::uint32_t prevHeight, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * height);
    // A one-pixel-wide previous level has no column 2x + 1: the second sample stays in column 2x.
    const std::size_t colStep = prevWidth == 1 ? 0 : 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row1 = prev + static_cast<std::size_t>(2 * y) * prevWidth;
        // A one-pixel-high previous level has no row 2y + 1: the second sample stays in row 2y.
        const std::uint8_t* row2 = prevHeight == 1 ? row1 : row1 + prevWidth;
        std::uint8_t* out = alpha.data() + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            out[x] = static_cast<std::uint8_t>((row1[2 * x] + row2[2 * x + colStep]) / 2);
        }
    }
    return alpha;
}

#if QUORNEL_IMPORT_SSE2
// Four 4-byte pixels to their first three bytes each, in bytes 0 to 11; bytes 12 to 15 become 0.
inline __m128i Pack12(__m128i v) {
    const __m128i k0 = _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i k1 = _mm_setr_epi8(0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i k2 = _mm_setr_epi8(0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0);
    const __m128i k3 = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0);
    return _mm_or_si128(
        _mm_or_si128(_mm_and_si128(v, k0), _mm_and_si128(_mm_srli_si128(v, 1), k1)),
        _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), k2), _mm_and_si128(_mm_srli_si128(v, 3), k3)));
}

// The reverse: four 3-byte pixels in bytes 0 to 11 to four 4-byte pixels whose fourth byte is 0.
inline __m128i Unpack12(__m128i c) {
    const __m128i k0 = _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i k1 = _mm_setr_epi8(0, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i k2 = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0);
    const __m128i k3 = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, 0);
    return _mm_or_si128(
        _mm_or_si128(_mm_and_si128(c, k0), _mm_and_si128(_mm_slli_si128(c, 1), k1)),
        _mm_or_si128(_mm_and_si128(_mm_slli_si128(c, 2), k2), _mm_and_si128(_mm_slli_si128(c, 3), k3)));
}

// Blue, green, red with a zero fourth byte to red, green, blue, alpha.
inline __m128i ToRgba(__m128i bgr0, __m128i alphaHigh) {
    const __m128i green = _mm_set1_epi32(0x0000FF00);
    const __m128i low = _mm_set1_epi32(0x000000FF);
    const __m128i rgb =
        _mm_or_si128(_mm_and_si128(bgr0, green),
                     _mm_or_si128(_mm_srli_epi32(bgr0, 16), _mm_slli_epi32(_mm_and_si128(bgr0, low), 16)));
    return _mm_or_si128(rgb, alphaHigh);
}
#endif

// File pixels (blue, green, red, alpha) to the resampler's colours (blue, green, red) and an alpha plane.
// Plain loops over 3-byte pixels do not vectorise, and this runs over every pixel of level 1.
void SplitBgra(const std::uint8_t* bgra, std::uint8_t* bgr, std::uint8_t* alpha, std::size_t pixels) {
    std::size_t i = 0;
#if QUORNEL_IMPORT_SSE2
    // 16 pixels a step; every load and store stays inside the pixels given.
    for (; i + 16 <= pixels; i += 16) {
        const std::uint8_t* in = bgra + 4 * i;
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
        const __m128i c0 = Pack12(v0);
        const __m128i c1 = Pack12(v1);
        const __m128i c2 = Pack12(v2);
        const __m128i c3 = Pack12(v3);
        std::uint8_t* out = bgr + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                         _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                         _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
        const __m128i a01 = _mm_packs_epi32(_mm_srli_epi32(v0, 24), _mm_srli_epi32(v1, 24));
        const __m128i a23 = _mm_packs_epi32(_mm_srli_epi32(v2, 24), _mm_srli_epi32(v3, 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + i), _mm_packus_epi16(a01, a23));
    }
#endif
    for (; i < pixels; ++i) {
        bgr[3 * i] = bgra[4 * i];
        bgr[3 * i + 1] = bgra[4 * i + 1];
        bgr[3 * i + 2] = bgra[4 * i + 2];
        alpha[i] = bgra[4 * i + 3];
    }
}

// Colours (blue, green, red) and alpha to RGBA texels.
void MergeToRgba(const std::uint8_t* bgr, const std::uint8_t* alpha, std::uint8_t* rgba, std::size_t pixels) {
    std::size_t i = 0;
#if QUORNEL_IMPORT_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= pixels; i += 16) {
        const std::uint8_t* in = bgr + 3 * i;
        const __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i u2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        // Each of c0 to c3 holds four pixels' 12 bytes at its front.
        const __m128i c0 = u0;
        const __m128i c1 = _mm_or_si128(_mm_srli_si128(u0, 12), _mm_slli_si128(u1, 4));
        const __m128i c2 = _mm_or_si128(_mm_srli_si128(u1, 8), _mm_slli_si128(u2, 8));
        const __m128i c3 = _mm_srli_si128(u2, 4);
        // Each alpha byte moved to the top byte of its pixel's word.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
        const __m128i aLow = _mm_unpacklo_epi8(zero, a);
        const __m128i aHigh = _mm_unpackhi_epi8(zero, a);
        std::uint8_t* out = rgba + 4 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         ToRgba(Unpack12(c0), _mm_unpacklo_epi16(zero, aLow)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                         ToRgba(Unpack12(c1), _mm_unpackhi_epi16(zero, aLow)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                         ToRgba(Unpack12(c2), _mm_unpacklo_epi16(zero, aHigh)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48),
                         ToRgba(Unpack12(c3), _mm_unpackhi_epi16(zero, aHigh)));
    }
#endif
    for (; i < pixels; ++i) {
        rgba[4 * i] = bgr[3 * i + 2];
        rgba[4 * i + 1] = bgr[3 * i + 1];
        rgba[4 * i + 2] = bgr[3 * i];
        rgba[4 * i + 3] = alpha[i];
    }
}

// Rows of level 1 handed to the mipmap thread at a time: often enough to keep it busy, seldom enough that
// the hand-over costs nothing.
constexpr std::uint32_t kRowsPerHandOver = 64;

// What the import needs to know of the entry before it writes: looked at before the Targa is read, its
// faults raised only after, in the order the steps are reported.
struct EntryPlan {
    EntryInfo entry;
    std::vector<MipLevelSpan> levels;
    std::exception_ptr error;
};

EntryPlan PlanEntry(FileStream& tex, std::uint32_t entryOffset) {
    EntryPlan plan;
    try {
        plan.entry = LocatePayload(tex, entryOffset);
        tex.ReadU32(); // LevelSize of level 1: neither compared nor used
        // Every level this import overwrites, size fields included, must lie inside the TEX file before the
        // first byte is written.
        plan.levels = WalkRgbaLevels(tex, plan.entry);
    } catch (...) {
        plan.error = std::current_exception();
    }
    return plan;
}

// Level 1 as the Targa is read: its colours, the resampler's source, and its alpha plane. The RGBA texels are
// rebuilt from these when level 1 is written, so the whole picture is held once, not as file bytes, texels
// and colours side by side. When the picture has the entry's size, the mipmaps start as the rows come in.
class Level1Reader final : public TTgaRowSink {
public:
    explicit Level1Reader(const EntryPlan& plan) : plan_(plan) {}

    void Begin(std::int32_t width, std::int32_t height) override {
        width_ = static_cast<std::uint32_t>(width);
        height_ = static_cast<std::uint32_t>(height);
        const std::size_t pixels = std::size_t{width_} * height_;
        try {
            // Not zero-filled: every byte is written by Row, and the pages are first touched there, spread
            // over the read instead of all before it.
            colours = std::make_unique_for_overwrite<std::uint8_t[]>(pixels * 3);
            alpha = std::make_unique_for_overwrite<std::uint8_t[]>(pixels);
        } catch (const std::bad_alloc&) {
            throw Error("Not enough memory for a " + Dims(width_, height_) + " picture");
        }
        const auto& levels = plan_.levels;
        if (!plan_.error && levels.size() > 1 && width_ == plan_.entry.header.Width &&
            height_ == plan_.entry.header.Height && pixels > 0) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
            for (std::size_t n = 1; n < levels.size(); ++n) {
                sizes.emplace_back(levels[n].width, levels[n].height);
            }
            // The mipmap thread reads the colours while the rows still come in: huge pages spare it
            // the faults. Without mipmaps the kernel's zeroing of huge pages costs more than the read.
            platform::AdviseFilledWhole(colours.get(), pixels * 3);
            platform::AdviseFilledWhole(alpha.get(), pixels);
            chain = std::make_unique<MipChain>(colours.get(), width_, height_, std::move(sizes));
        }
        first_ = height_;
        last_ = 0;
    }

    void Row(std::int32_t y, const std::uint8_t* bgra) override {
        const auto row = static_cast<std::uint32_t>(y);
        SplitBgra(bgra, colours.get() + std::size_t{row} * width_ * 3,
                  alpha.get() + std::size_t{row} * width_, width_);
        first_ = std::min(first_, row);
        last_ = std::max(last_, row + 1);
        if (chain && ((last_ - first_) % kRowsPerHandOver == 0 || last_ - first_ == height_)) {
            chain->RowsIn(first_, last_);
        }
    }

    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }

    std::unique_ptr<std::uint8_t[]> colours;
    std::unique_ptr<std::uint8_t[]> alpha;
    // Last, so that its thread is stopped before the colours it reads are freed.
    std::unique_ptr<MipChain> chain;

private:
    const EntryPlan& plan_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t first_ = 0;
    std::uint32_t last_ = 0;
};

// Side of the squares level 1 is swizzled in, a power of two.
constexpr std::uint32_t kSwizzleBlock = 256;

// Writes level 1's texels over its LevelData, rebuilt from its colours and alpha a band at a time; in Xbox
// mode in swizzled order, a block at a time.
void WriteLevel1(FileStream& tex, const MipLevelSpan& level, const std::uint8_t* colours,
                 const std::uint8_t* alpha, std::size_t w, std::size_t h, bool xbox) {
    tex.Seek(level.dataPos);
    if (w == 0 || h == 0) {
        return;
    }
    const std::size_t rowBytes = w * 4;
    if (!xbox) {
        const std::size_t rowsPerBand = std::max<std::size_t>(1, kBandBytes / rowBytes);
        std::vector<std::uint8_t> band(std::min(rowsPerBand, h) * rowBytes);
        for (std::size_t y = 0; y < h;) {
            const std::size_t n = std::min(rowsPerBand, h - y);
            for (std::size_t i = 0; i < n; ++i, ++y) {
                MergeToRgba(colours + y * w * 3, alpha + y * w, band.data() + i * rowBytes, w);
            }
            tex.Write(std::span<const std::uint8_t>(band).first(n * rowBytes));
        }
        return;
    }
    const std::size_t blockBytes = std::size_t{kSwizzleBlock} * kSwizzleBlock * 4;
    std::vector<std::uint8_t> square(std::min(blockBytes, h * rowBytes));
    std::vector<std::uint8_t> band(std::min(std::max(kBandBytes, blockBytes), h * rowBytes));
    std::size_t filled = 0;
    ForEachSwizzleBlock(
        static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), kSwizzleBlock,
        [&](std::uint32_t x, std::uint32_t y, std::uint32_t side) {
            const std::size_t bytes = std::size_t{side} * side * 4;
            if (filled + bytes > band.size()) {
                tex.Write(std::span<const std::uint8_t>(band).first(filled));
                filled = 0;
            }
            for (std::uint32_t j = 0; j < side; ++j) {
                const std::size_t at = (y + j) * w + x;
                MergeToRgba(colours + at * 3, alpha + at, square.data() + std::size_t{j} * side * 4, side);
            }
            SwizzleLevel(std::span<const std::uint8_t>(square).first(bytes),
                         std::span<std::uint8_t>(band).subspan(filled, bytes), side, side, 4, false);
            filled += bytes;
        });
    tex.Write(std::span<const std::uint8_t>(band).first(filled));
}

// Writes one level's texels over its LevelData, swizzled with the level's own size in Xbox mode.
// A working buffer for the mipmaps, taking over a spent buffer of level 1's where that is large enough: its
// pages are already in memory, while fresh ones cost a page fault each on first touch.
class Scratch {
public:
    void Offer(std::unique_ptr<std::uint8_t[]> buffer, std::size_t size) {
        if (size > size_) {
            buffer_ = std::move(buffer);
            size_ = size;
        }
    }
    std::span<std::uint8_t> Get(std::size_t n) {
        if (n > size_) {
            buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
            size_ = n;
        }
        return {buffer_.get(), n};
    }

private:
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t size_ = 0;
};

void WriteLevel(FileStream& tex, const MipLevelSpan& level, std::span<const std::uint8_t> texels, bool xbox,
                Scratch& swizzled) {
    tex.Seek(level.dataPos);
    if (xbox) {
        const std::span<std::uint8_t> out = swizzled.Get(texels.size());
        SwizzleLevel(texels, out, level.width, level.height, 4, false);
        tex.Write(out);
    } else {
        tex.Write(texels);
    }
}

} // namespace

std::vector<std::uint8_t> NextLevelAlpha(const std::vector<std::uint8_t>& prev, std::uint32_t prevWidth,
                                         std::uint32_t prevHeight, std::uint32_t width,
                                         std::uint32_t height) {
    if (prev.size() != static_cast<std::size_t>(prevWidth) * prevHeight || width == 0 || height == 0) {
        throw Error("Internal error: alpha plane of the wrong size");
    }
    return HalveAlpha(prev.data(), prevWidth, prevHeight, width, height);
}

void ImportTgaToRgba(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     const std::filesystem::path& tgaPath) {
    RunReported(reporter, [&] {
        reporter.ShowStatus("TGA->RGBA: [1/5] Reading TGA file...");
        const EntryPlan plan = PlanEntry(tex, entryOffset);
        // The whole Targa is read before anything is written, so a file that fails to read leaves the entry
        // untouched.
        Level1Reader targa(plan);
        ReadTgaRows(tgaPath, targa);

        reporter.ShowStatus("TGA->RGBA: [2/5] Reading TEX file...");
        if (plan.error) {
            std::rethrow_exception(plan.error);
        }
        const std::uint32_t width = plan.entry.header.Width;
        const std::uint32_t height = plan.entry.header.Height;
        if (targa.Width() != width || targa.Height() != height) {
            throw Error("Wrong TGA resolution " + Dims(targa.Width(), targa.Height()) + " [should be " +
                        Dims(width, height) + "]");
        }
        const std::vector<MipLevelSpan>& levels = plan.levels;
        // An empty main image has no colours to reduce, while its mipmaps still hold a pixel each.
        if (levels.size() > 1 && (width == 0 || height == 0)) {
            throw Error("Cannot compute the mipmaps of an empty " + Dims(width, height) + " texture");
        }

        reporter.ShowStatus("TGA->RGBA: [3/5] Converting data to RGBA...");
        const std::string bytes1 = std::to_string(std::uint64_t{width} * height * 4);
        if (xbox) {
            reporter.ShowStatus("TGA->RGBA: [4/5] Writing Xbox RGBA data to TEX file (" + bytes1 +
                                " bytes)...");
        } else {
            reporter.ShowStatus("TGA->RGBA: [4/5] Writing RGBA data to TEX file (" + bytes1 + " bytes)...");
        }
        WriteLevel1(tex, levels.front(), targa.colours.get(), targa.alpha.get(), width, height, xbox);

        const std::size_t count = levels.size();
        reporter.SetProgressCaption("Computing MipMaps... %d%%");
        // MipCount 0 stores one level like MipCount 1: the count of levels, never 0, is the divisor.
        reporter.SetProgress(PercentOf(1, count));
        if (count > 1) {
            if (!targa.chain) {
                throw Error("Internal error: no mipmaps computed");
            }
            const std::size_t pixels1 = std::size_t{width} * height;
            std::vector<std::uint8_t> alpha =
                HalveAlpha(targa.alpha.get(), width, height, levels[1].width, levels[1].height);
            Scratch texelBuffer;
            texelBuffer.Offer(std::move(targa.alpha), pixels1);
            Scratch swizzled;
            for (std::size_t n = 2; n <= count; ++n) {
                reporter.SetProgress(PercentOf(n, count));
                const MipLevelSpan& level = levels[n - 1];
                const std::uint32_t w = level.width;
                const std::uint32_t h = level.height;
                reporter.ShowStatus("TGA->RGBA: [4/5] Computing mipmap " + std::to_string(n) + " (" +
                                    Dims(w, h) + ")...");
                const TBitmap24& colours = targa.chain->Level(n);
                if (n == 2) {
                    // Level 2 is made: level 1's colours are read no more.
                    swizzled.Offer(std::move(targa.colours), pixels1 * 3);
                } else {
                    const MipLevelSpan& above = levels[n - 2];
                    alpha = HalveAlpha(alpha.data(), above.width, above.height, w, h);
                }
                const std::span<std::uint8_t> texels = texelBuffer.Get(std::size_t{w} * h * 4);
                MergeToRgba(colours.Bits().data(), alpha.data(), texels.data(), alpha.size());
                const std::string bytes = std::to_string(texels.size());
                if (xbox) {
                    reporter.ShowStatus("TGA->RGBA: [4/5] Writing Xbox mipmap " + std::to_string(n) + " (" +
                                        bytes + " bytes)...");
                } else {
                    reporter.ShowStatus("TGA->RGBA: [4/5] Writing mipmap " + std::to_string(n) + " (" +
                                        bytes + " bytes)...");
                }
                WriteLevel(tex, level, texels, xbox, swizzled);
            }
        }
        reporter.SetProgress(100);
        reporter.ShowStatus("TGA->RGBA: [5/5] Done! (Import successfull)");
    });
}

} // namespace quornel
