#include "codecs/Bitmap24.h"
#include "codecs/class_Images.h"
#include "codecs/class_Xbox.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Percent.h"
#include "common/Reporter.h"
#include "export/ConversionSupport.h"
#include "import/Importers.h"
#include "import/Resample.h"
#include "tex/Payload.h"

#include <utility>

namespace quornel {

namespace {

std::string Dims(std::uint64_t w, std::uint64_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// The two-sample alpha over a previous level whose alpha bytes lie `stride` bytes apart (1 for an alpha
// plane, 4 inside RGBA texels).
std::vector<std::uint8_t> HalveAlpha(const std::uint8_t* prev, std::size_t stride, std::uint32_t prevWidth,
                                     std::uint32_t prevHeight, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t row1 = static_cast<std::size_t>(2 * y) * prevWidth;
        // A one-pixel-high previous level has no row 2y + 1: the second sample stays in row 2y.
        const std::size_t row2 = prevHeight == 1 ? row1 : row1 + prevWidth;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t col1 = 2 * static_cast<std::size_t>(x);
            // A one-pixel-wide previous level has no column 2x + 1: the second sample stays in column 2x.
            const std::size_t col2 = prevWidth == 1 ? col1 : col1 + 1;
            alpha[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>((prev[(row1 + col1) * stride] + prev[(row2 + col2) * stride]) / 2);
        }
    }
    return alpha;
}

// Pixel format conversions over plain pointers, so that the compiler need not reload a buffer's address after
// every byte stored.
void RgbaToBgr(const std::uint8_t* rgba, std::uint8_t* bgr, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4, bgr += 3) {
        const std::uint8_t r = rgba[0];
        const std::uint8_t g = rgba[1];
        const std::uint8_t b = rgba[2];
        bgr[0] = b;
        bgr[1] = g;
        bgr[2] = r;
    }
}

void BgrAlphaToRgba(const std::uint8_t* bgr, const std::uint8_t* alpha, std::uint8_t* rgba,
                    std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, bgr += 3, rgba += 4) {
        const std::uint8_t b = bgr[0];
        const std::uint8_t g = bgr[1];
        const std::uint8_t r = bgr[2];
        rgba[0] = r;
        rgba[1] = g;
        rgba[2] = b;
        rgba[3] = alpha[i];
    }
}

// Largest Targa read whole into memory: any picture the image classes can hold, with header and footer.
// A larger file goes to the image class's own reader, which refuses it from its header.
constexpr std::uint64_t kWholeTargaLimit = kMaxImagePixels * 4 + 18 + 26 + 4096;

// Loads the Targa into image. When the file is read whole first, its byte buffer comes back in spare: its
// pages are already in memory, so the colour image and the Xbox buffer reuse it instead of new, untouched
// memory (which costs as much as the copy itself on some systems).
void LoadTarga(const std::filesystem::path& path, TSaveImage32& image, std::vector<std::uint8_t>& spare) {
    FileStream file(path, FileStream::Mode::Read);
    const std::uint64_t size = file.Size();
    if (size > kWholeTargaLimit) {
        file.Close();
        image.LoadFromTga(path);
        return;
    }
    spare = file.ReadExact(static_cast<std::size_t>(size));
    file.Close();
    image.LoadFromTgaMemory(spare);
}

// Writes one level's texels over its LevelData, swizzled with the level's own size in Xbox mode.
void WriteLevel(FileStream& tex, const MipLevelSpan& level, std::span<const std::uint8_t> texels, bool xbox,
                std::vector<std::uint8_t>& swizzled) {
    tex.Seek(level.dataPos);
    if (xbox) {
        swizzled.resize(texels.size());
        SwizzleLevel(texels, swizzled, level.width, level.height, 4, false);
        tex.Write(std::span<const std::uint8_t>(swizzled).first(texels.size()));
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
    return HalveAlpha(prev.data(), 1, prevWidth, prevHeight, width, height);
}

void ImportTgaToRgba(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     const std::filesystem::path& tgaPath) {
    RunReported(reporter, [&] {
        reporter.ShowStatus("TGA->RGBA: [1/5] Reading TGA file...");
        TSaveImage32 image;
        std::vector<std::uint8_t> spare;
        LoadTarga(tgaPath, image, spare);

        reporter.ShowStatus("TGA->RGBA: [2/5] Reading TEX file...");
        const EntryInfo entry = LocatePayload(tex, entryOffset);
        tex.ReadU32(); // LevelSize of level 1: neither compared nor used
        const std::uint32_t width = entry.header.Width;
        const std::uint32_t height = entry.header.Height;
        if (static_cast<std::uint32_t>(image.Width()) != width ||
            static_cast<std::uint32_t>(image.Height()) != height) {
            throw Error("Wrong TGA resolution " + Dims(image.Width(), image.Height()) + " [should be " +
                        Dims(width, height) + "]");
        }
        // Every level this import overwrites, size fields included, must lie inside the TEX file before the
        // first byte is written.
        const std::vector<MipLevelSpan> levels = WalkRgbaLevels(tex, entry);
        // An empty main image has no colours to reduce, while its mipmaps still hold a pixel each.
        if (levels.size() > 1 && (width == 0 || height == 0)) {
            throw Error("Cannot compute the mipmaps of an empty " + Dims(width, height) + " texture");
        }

        reporter.ShowStatus("TGA->RGBA: [3/5] Converting data to RGBA...");
        // The picture's flat pixel buffer already is level 1 in TEX byte order.
        const std::span<const std::uint8_t> level1 = PixelBytes(std::as_const(image).Pixels.Data());
        const std::string bytes1 = std::to_string(level1.size());
        if (xbox) {
            reporter.ShowStatus("TGA->RGBA: [4/5] Writing Xbox RGBA data to TEX file (" + bytes1 +
                                " bytes)...");
        } else {
            reporter.ShowStatus("TGA->RGBA: [4/5] Writing RGBA data to TEX file (" + bytes1 + " bytes)...");
        }
        WriteLevel(tex, levels.front(), level1, xbox, spare);

        const std::size_t count = levels.size();
        reporter.SetProgressCaption("Computing MipMaps... %d%%");
        // MipCount 0 stores one level like MipCount 1: the count of levels, never 0, is the divisor.
        reporter.SetProgress(PercentOf(1, count));
        if (count > 1) {
            // Level 1's colours as the resampler's source (what CreateBitmap gives, in the spare buffer) and
            // level 2's alpha straight from the picture; then the picture goes. From here on only the
            // previous level's colours and alpha are held.
            TBitmap24 colours;
            colours.Bits() = std::move(spare);
            colours.SetSize(width, height);
            RgbaToBgr(level1.data(), colours.Bits().data(), level1.size() / 4);
            std::vector<std::uint8_t> alpha =
                HalveAlpha(level1.data() + 3, 4, width, height, levels[1].width, levels[1].height);
            image = TSaveImage32{};

            std::vector<std::uint8_t> texels;
            std::vector<std::uint8_t> swizzled;
            for (std::size_t n = 2; n <= count; ++n) {
                reporter.SetProgress(PercentOf(n, count));
                const MipLevelSpan& level = levels[n - 1];
                const std::uint32_t w = level.width;
                const std::uint32_t h = level.height;
                reporter.ShowStatus("TGA->RGBA: [4/5] Computing mipmap " + std::to_string(n) + " (" +
                                    Dims(w, h) + ")...");
                TBitmap24 next(w, h);
                ResampleBitmap(colours, next, Lanczos3, 3.0f);
                if (n > 2) {
                    alpha = HalveAlpha(alpha.data(), 1, colours.Width(), colours.Height(), w, h);
                }
                // The previous colours are spent: their buffer, larger than these texels, takes them.
                texels = std::move(colours.Bits());
                texels.resize(static_cast<std::size_t>(w) * h * 4);
                BgrAlphaToRgba(next.Bits().data(), alpha.data(), texels.data(), alpha.size());
                const std::string bytes = std::to_string(texels.size());
                if (xbox) {
                    reporter.ShowStatus("TGA->RGBA: [4/5] Writing Xbox mipmap " + std::to_string(n) + " (" +
                                        bytes + " bytes)...");
                } else {
                    reporter.ShowStatus("TGA->RGBA: [4/5] Writing mipmap " + std::to_string(n) + " (" +
                                        bytes + " bytes)...");
                }
                WriteLevel(tex, level, texels, xbox, swizzled);
                colours = std::move(next);
            }
        }
        reporter.SetProgress(100);
        reporter.ShowStatus("TGA->RGBA: [5/5] Done! (Import successfull)");
    });
}

} // namespace quornel
