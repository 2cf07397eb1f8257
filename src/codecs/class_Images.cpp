#include "codecs/class_Images.h"

#include "common/ByteIo.h"
#include "common/FileStream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace quornel {

namespace {

constexpr char kRefused32[] = "Source file is not an uncompressed Targa 32bpp (w/alpha channel) file";
constexpr char kRefusedPalette[] = "Source file is not a Targa 32bpp (w/alpha channel) file";
constexpr char kTooManyColors[] = "More than 256 unique colors. (Unsupported)";

constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kFooterSize = 26;
constexpr std::uint8_t kImageTypeTrueColor = 2;
constexpr std::uint8_t kPixelDepth = 32;
// 8 alpha bits, origin bottom-left.
constexpr std::uint8_t kDescriptorWritten = 8;
constexpr std::uint8_t kOriginRightToLeft = 0x10;
constexpr std::uint8_t kOriginTop = 0x20;
constexpr std::int32_t kMaxTgaSide = 0xFFFF;
// Pixel data goes to the file in writes of about this size: one write for an ordinary texture, and no
// second full-size buffer for a large one.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

struct TgaHeader {
    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t colorMapFirst = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntrySize = 0;
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelDepth = 0;
    std::uint8_t descriptor = 0;

    bool FromTop() const { return (descriptor & kOriginTop) != 0; }
    bool RightToLeft() const { return (descriptor & kOriginRightToLeft) != 0; }
    std::size_t PixelBytes() const { return std::size_t{width} * height * 4; }
};

std::string SizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Reads and checks the header; refusal is the reading class's message. Also refuses a picture too large
// to hold, so that nothing large is allocated for a damaged file.
TgaHeader ParseHeader(std::span<const std::uint8_t> bytes, const char* refusal) {
    if (bytes.size() < kHeaderSize) {
        throw ESIBadFormat("Targa file too short: " + std::to_string(bytes.size()) +
                           " bytes, the header needs " + std::to_string(kHeaderSize));
    }
    ByteReader in(bytes);
    TgaHeader h;
    h.idLength = in.U8();
    h.colorMapType = in.U8();
    h.imageType = in.U8();
    h.colorMapFirst = in.U16();
    h.colorMapLength = in.U16();
    h.colorMapEntrySize = in.U8();
    h.xOrigin = in.U16();
    h.yOrigin = in.U16();
    h.width = in.U16();
    h.height = in.U16();
    h.pixelDepth = in.U8();
    h.descriptor = in.U8();
    in.Require("the Targa header");
    if (h.idLength != 0 || h.colorMapType != 0 || h.imageType != kImageTypeTrueColor ||
        h.pixelDepth != kPixelDepth) {
        throw ESIBadFormat(refusal);
    }
    if (std::uint64_t{h.width} * h.height > kMaxImagePixels) {
        throw ESIBadFormat("Targa picture too large: " + SizeText(h.width, h.height) + " pixels (at most " +
                           std::to_string(kMaxImagePixels) + " pixels)");
    }
    return h;
}

void RequirePixelData(const TgaHeader& h, std::uint64_t available) {
    if (available < h.PixelBytes()) {
        throw ESIBadFormat("Targa file too short: " + SizeText(h.width, h.height) + " pixels need " +
                           std::to_string(h.PixelBytes()) + " bytes of pixel data, only " +
                           std::to_string(available) + " present");
    }
}

[[noreturn]] void ThrowOutOfMemory(std::uint64_t width, std::uint64_t height) {
    throw Error("Not enough memory for a " + SizeText(width, height) + " picture");
}

// Runs decode(header, pixelData) over a Targa file read with two system reads: the header, then all
// pixel data into one buffer (freed on every path).
template <class Decode>
void LoadTgaFile(const std::filesystem::path& fileName, const char* refusal, Decode decode) {
    FileStream file(fileName, FileStream::Mode::Read);
    std::uint8_t headerBytes[kHeaderSize];
    const std::size_t got = file.Read(std::span<std::uint8_t>(headerBytes, kHeaderSize));
    const TgaHeader h = ParseHeader(std::span<const std::uint8_t>(headerBytes, got), refusal);
    const std::uint64_t size = file.Size();
    RequirePixelData(h, size > kHeaderSize ? size - kHeaderSize : 0);
    std::vector<std::uint8_t> pixels;
    try {
        pixels.resize(h.PixelBytes());
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(h.width, h.height);
    }
    file.ReadExact(std::span<std::uint8_t>(pixels));
    file.Close();
    decode(h, std::span<const std::uint8_t>(pixels));
}

template <class Decode>
void LoadTgaMemory(std::span<const std::uint8_t> bytes, const char* refusal, Decode decode) {
    const TgaHeader h = ParseHeader(bytes, refusal);
    RequirePixelData(h, bytes.size() - kHeaderSize);
    decode(h, bytes.subspan(kHeaderSize, h.PixelBytes()));
}

// One pixel as the file stores it: blue, green, red, alpha. The word form lets the compiler turn the
// swap into one shuffle across many pixels.
inline void StoreBgra(std::uint8_t* out, const TColorRGBA& c) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, &c, 4);
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        std::memcpy(out, &v, 4);
    } else {
        out[0] = c.b;
        out[1] = c.g;
        out[2] = c.r;
        out[3] = c.a;
    }
}

inline TColorRGBA LoadBgra(const std::uint8_t* in) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, in, 4);
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        TColorRGBA c;
        std::memcpy(static_cast<void*>(&c), &v, 4);
        return c;
    } else {
        return TColorRGBA{in[2], in[1], in[0], in[3]};
    }
}

// Picture row of file row r, and picture column of file column c.
std::int32_t PictureRow(const TgaHeader& h, std::int32_t r) {
    return h.FromTop() ? r : h.height - 1 - r;
}
std::int32_t PictureColumn(const TgaHeader& h, std::int32_t c) {
    return h.RightToLeft() ? h.width - 1 - c : c;
}

// Writes a bottom-left 32-bit Targa file; fillRow(y, out) writes picture row y as blue, green, red, alpha.
// Header, rows and footer go out through one buffer in writes of about kWriteChunk bytes.
template <class FillRow>
void WriteTga(const std::filesystem::path& fileName, std::int32_t width, std::int32_t height,
              FillRow fillRow) {
    if (width > kMaxTgaSide || height > kMaxTgaSide) {
        throw Error("Cannot save a " + SizeText(width, height) + " picture as a Targa file (at most " +
                    SizeText(kMaxTgaSide, kMaxTgaSide) + ")");
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t rows = static_cast<std::size_t>(height);
    const std::size_t rowsPerChunk = rowBytes == 0 ? rows : std::max<std::size_t>(1, kWriteChunk / rowBytes);
    std::vector<std::uint8_t> buffer;
    buffer.reserve(kHeaderSize + std::min(rows, rowsPerChunk) * rowBytes + kFooterSize);
    ByteWriter out(buffer);
    out.U8(0); // image ID length
    out.U8(0); // colour-map type
    out.U8(kImageTypeTrueColor);
    out.U16(0); // colour-map first entry index
    out.U16(0); // colour-map length
    out.U8(0);  // colour-map entry size
    out.U16(0); // X origin
    out.U16(0); // Y origin
    out.U16(static_cast<std::uint16_t>(width));
    out.U16(static_cast<std::uint16_t>(height));
    out.U8(kPixelDepth);
    out.U8(kDescriptorWritten);

    FileStream file(fileName, FileStream::Mode::Create);
    // File row r is picture row height - 1 - r.
    std::size_t r = 0;
    while (r < rows) {
        const std::size_t n = std::min(rowsPerChunk, rows - r);
        std::size_t at = buffer.size();
        buffer.resize(at + n * rowBytes);
        for (std::size_t i = 0; i < n; ++i, ++r, at += rowBytes) {
            fillRow(static_cast<std::int32_t>(rows - 1 - r), buffer.data() + at);
        }
        if (r < rows) {
            file.Write(buffer);
            buffer.clear();
        }
    }
    // Targa 2.0 footer: no extension area, no developer directory.
    out.U32(0);
    out.U32(0);
    out.Chars("TRUEVISION-XFILE");
    out.U8('.');
    out.U8(0);
    file.Write(buffer);
}

void CheckInitSize(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0) {
        throw Error("Invalid picture size " + std::to_string(width) + "x" + std::to_string(height));
    }
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) {
        throw Error("Picture too large: " + SizeText(width, height) + " pixels (at most " +
                    std::to_string(kMaxImagePixels) + " pixels)");
    }
}

} // namespace

// ---- TSaveImage32 ----

void TSaveImage32::Init(std::int32_t width, std::int32_t height) {
    CheckInitSize(width, height);
    try {
        Pixels.Resize(width, height);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(width, height);
    }
}

namespace {

void Decode32(TSaveImage32& image, const TgaHeader& h, std::span<const std::uint8_t> pixels) {
    image.Init(h.width, h.height);
    // Locals, not header fields: a pixel store could otherwise force a reload of them for every pixel.
    const std::size_t w = h.width;
    const bool rightToLeft = h.RightToLeft();
    const std::span<TColorRGBA> data = image.Pixels.Data();
    const std::uint8_t* src = pixels.data();
    for (std::int32_t r = 0; r < h.height; ++r, src += w * 4) {
        TColorRGBA* row = data.data() + static_cast<std::size_t>(PictureRow(h, r)) * w;
        if (rightToLeft) {
            for (std::size_t c = 0; c < w; ++c) {
                row[w - 1 - c] = LoadBgra(src + c * 4);
            }
        } else {
            for (std::size_t c = 0; c < w; ++c) {
                row[c] = LoadBgra(src + c * 4);
            }
        }
    }
}

} // namespace

void TSaveImage32::LoadFromTga(const std::filesystem::path& fileName) {
    LoadTgaFile(fileName, kRefused32,
                [this](const TgaHeader& h, std::span<const std::uint8_t> px) { Decode32(*this, h, px); });
}

void TSaveImage32::LoadFromTgaMemory(std::span<const std::uint8_t> file) {
    LoadTgaMemory(file, kRefused32,
                  [this](const TgaHeader& h, std::span<const std::uint8_t> px) { Decode32(*this, h, px); });
}

void TSaveImage32::SaveToTga(const std::filesystem::path& fileName) const {
    const std::int32_t w = Width();
    const std::span<const TColorRGBA> data = Pixels.Data();
    // Captured by value: the compiler must not reload them after every byte stored.
    WriteTga(fileName, w, Height(),
             [data, n = static_cast<std::size_t>(w)](std::int32_t y, std::uint8_t* out) {
                 const TColorRGBA* row = data.data() + static_cast<std::size_t>(y) * n;
                 for (std::size_t x = 0; x < n; ++x) {
                     StoreBgra(out + x * 4, row[x]);
                 }
             });
}

TBitmap24 TSaveImage32::CreateBitmap() const {
    TBitmap24 bitmap(static_cast<std::uint32_t>(Width()), static_cast<std::uint32_t>(Height()));
    for (std::int32_t y = 0; y < Height(); ++y) {
        std::uint8_t* out = bitmap.Row(static_cast<std::uint32_t>(y));
        for (std::int32_t x = 0; x < Width(); ++x, out += 3) {
            const TColorRGBA& c = Pixels(x, y);
            out[0] = c.b;
            out[1] = c.g;
            out[2] = c.r;
        }
    }
    return bitmap;
}

void TSaveImage32::LoadFromBitmap(const TBitmap24& bitmap) {
    constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    if (bitmap.Width() > kMaxSide || bitmap.Height() > kMaxSide) {
        throw Error("Picture too large: " + SizeText(bitmap.Width(), bitmap.Height()) + " pixels");
    }
    Init(static_cast<std::int32_t>(bitmap.Width()), static_cast<std::int32_t>(bitmap.Height()));
    for (std::int32_t y = 0; y < Height(); ++y) {
        const std::uint8_t* in = bitmap.Row(static_cast<std::uint32_t>(y));
        for (std::int32_t x = 0; x < Width(); ++x, in += 3) {
            TColorRGBA& c = Pixels(x, y);
            c.b = in[0];
            c.g = in[1];
            c.r = in[2];
        }
    }
}

// ---- TSaveImage ----

void TSaveImage::Init(std::int32_t width, std::int32_t height, std::int32_t paletteSize) {
    CheckInitSize(width, height);
    if (paletteSize < 0) {
        throw Error("Invalid palette size " + std::to_string(paletteSize));
    }
    try {
        Pixels.Resize(width, height);
        palette_.assign(static_cast<std::size_t>(paletteSize), TColorRGBA{});
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(width, height);
    }
    colorCount_ = 0;
}

std::uint8_t TSaveImage::AddColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                  std::uint8_t alpha) {
    const TColorRGBA color{red, green, blue, alpha};
    for (std::int32_t i = 0; i < colorCount_; ++i) {
        if (palette_[static_cast<std::size_t>(i)] == color) {
            return static_cast<std::uint8_t>(i);
        }
    }
    if (colorCount_ >= 256) {
        throw ESIBadFormat(kTooManyColors);
    }
    // A palette sized below 256 by Init grows rather than being written past its end.
    if (static_cast<std::size_t>(colorCount_) >= palette_.size()) {
        palette_.resize(static_cast<std::size_t>(colorCount_) + 1);
    }
    palette_[static_cast<std::size_t>(colorCount_)] = color;
    ++colorCount_;
    return static_cast<std::uint8_t>(colorCount_ - 1);
}

namespace {

// Visits the file's pixels in file order, so that colours are numbered in the order they first occur in
// the file, and places each at its picture position by the origin corner.
void DecodePalette(TSaveImage& image, std::vector<TColorRGBA>& palette, const TgaHeader& h,
                   std::span<const std::uint8_t> pixels) {
    image.Init(h.width, h.height, 256);
    const std::int32_t w = h.width;
    const std::span<std::uint8_t> data = image.Pixels.Data();
    const std::uint8_t* src = pixels.data();
    // Runs of one colour skip the palette search; the index is the same either way.
    bool havePrevious = false;
    TColorRGBA previous;
    std::uint8_t previousIndex = 0;
    for (std::int32_t r = 0; r < h.height; ++r) {
        std::uint8_t* row =
            data.data() + static_cast<std::size_t>(PictureRow(h, r)) * static_cast<std::size_t>(w);
        for (std::int32_t c = 0; c < w; ++c, src += 4) {
            const TColorRGBA color{src[2], src[1], src[0], src[3]};
            if (!havePrevious || !(color == previous)) {
                previousIndex = image.AddColor(color.r, color.g, color.b, color.a);
                previous = color;
                havePrevious = true;
            }
            row[PictureColumn(h, c)] = previousIndex;
        }
    }
    palette.resize(static_cast<std::size_t>(image.ColorCount()));
}

} // namespace

void TSaveImage::LoadFromTga(const std::filesystem::path& fileName) {
    LoadTgaFile(fileName, kRefusedPalette, [this](const TgaHeader& h, std::span<const std::uint8_t> px) {
        DecodePalette(*this, palette_, h, px);
    });
}

void TSaveImage::LoadFromTgaMemory(std::span<const std::uint8_t> file) {
    LoadTgaMemory(file, kRefusedPalette, [this](const TgaHeader& h, std::span<const std::uint8_t> px) {
        DecodePalette(*this, palette_, h, px);
    });
}

void TSaveImage::SaveToTga(const std::filesystem::path& fileName) const {
    const std::int32_t w = Width();
    const std::span<const std::uint8_t> data = Pixels.Data();
    // Check every index before the file is created, so a bad picture leaves no file behind. The largest
    // index first (a loop the compiler vectorises), the place of a bad one only when there is one.
    const std::size_t colors = palette_.size();
    std::uint8_t largest = 0;
    for (const std::uint8_t index : data) {
        largest = std::max(largest, index);
    }
    if (!data.empty() && largest >= colors) {
        const auto bad =
            std::find_if(data.begin(), data.end(), [colors](std::uint8_t index) { return index >= colors; });
        const auto at = static_cast<std::size_t>(bad - data.begin());
        throw Error("Palette index " + std::to_string(*bad) + " of pixel (" + std::to_string(at % w) + ", " +
                    std::to_string(at / w) + ") is outside the palette of " +
                    std::to_string(palette_.size()) + " colors");
    }
    // Each palette entry's four file bytes, ready to copy; only the first 256 entries can be indexed.
    std::array<std::uint32_t, 256> fileColor{};
    for (std::size_t i = 0; i < std::min<std::size_t>(palette_.size(), 256); ++i) {
        std::uint8_t bytes[4];
        StoreBgra(bytes, palette_[i]);
        std::memcpy(&fileColor[i], bytes, 4);
    }
    WriteTga(fileName, w, Height(),
             [data, n = static_cast<std::size_t>(w), &fileColor](std::int32_t y, std::uint8_t* out) {
                 const std::uint8_t* row = data.data() + static_cast<std::size_t>(y) * n;
                 for (std::size_t x = 0; x < n; ++x) {
                     std::memcpy(out + x * 4, &fileColor[row[x]], 4);
                 }
             });
}

} // namespace quornel
