#include "codecs/Targa.h"

#include "common/AtomicFile.h"
#include "common/ByteIo.h"
#include "common/FileStream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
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
// Pixel data handed on row by row is read in bands of about this size, for the same reasons.
constexpr std::size_t kReadBand = std::size_t{1} << 20;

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

// A Targa file opened for its pixel data: the header has passed its checks, the file holds all of the pixel
// data, and the stream stands at its first byte.
struct OpenedTga {
    FileStream file;
    TgaHeader header;
};

OpenedTga OpenTga(const std::filesystem::path& fileName, const char* refusal) {
    OpenedTga tga{FileStream(fileName, FileStream::Mode::Read), {}};
    std::uint8_t headerBytes[kHeaderSize];
    const std::size_t got = tga.file.Read(std::span<std::uint8_t>(headerBytes, kHeaderSize));
    tga.header = ParseHeader(std::span<const std::uint8_t>(headerBytes, got), refusal);
    const std::uint64_t size = tga.file.Size();
    RequirePixelData(tga.header, size > kHeaderSize ? size - kHeaderSize : 0);
    return tga;
}

// Runs row(r, bytes) over every file row r in file order, reading bands of about kReadBand bytes through one
// reused buffer; the row's bytes may be changed in place.
template <class RowFn>
void ReadFileRows(FileStream& file, const TgaHeader& h, RowFn row) {
    const std::size_t rowBytes = std::size_t{h.width} * 4;
    if (rowBytes == 0 || h.height == 0) {
        return;
    }
    const std::size_t rowsPerBand = std::max<std::size_t>(1, kReadBand / rowBytes);
    std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>> band;
    try {
        band.resize(std::min<std::size_t>(rowsPerBand, h.height) * rowBytes);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(h.width, h.height);
    }
    for (std::size_t r = 0; r < h.height;) {
        const std::size_t n = std::min<std::size_t>(rowsPerBand, h.height - r);
        file.ReadExact(std::span<std::uint8_t>(band.data(), n * rowBytes));
        for (std::size_t i = 0; i < n; ++i, ++r) {
            row(static_cast<std::int32_t>(r), band.data() + i * rowBytes);
        }
    }
}

// The checked header of a Targa file in memory, and its pixel data.
struct TgaInMemory {
    TgaHeader header;
    std::span<const std::uint8_t> pixels;
};

TgaInMemory ParseTgaMemory(std::span<const std::uint8_t> bytes, const char* refusal) {
    const TgaHeader h = ParseHeader(bytes, refusal);
    RequirePixelData(h, bytes.size() - kHeaderSize);
    return {h, bytes.subspan(kHeaderSize, h.PixelBytes())};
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

// Blue and red of one 4-byte pixel exchanged in a word, so that the compiler turns a row of them into
// shuffles.
inline std::uint32_t SwapRedBlue(std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    } else {
        return (v & 0x00FF00FFu) | ((v >> 16) & 0xFF00u) | ((v & 0xFF00u) << 16);
    }
}

inline std::uint32_t LoadWord(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void StoreWord(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Rows a and b of file pixels become each other's rows of picture pixels.
void ExchangeRowsToRgba(std::uint8_t* a, std::uint8_t* b, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels * 4; i += 4) {
        const std::uint32_t va = LoadWord(a + i);
        const std::uint32_t vb = LoadWord(b + i);
        StoreWord(a + i, SwapRedBlue(vb));
        StoreWord(b + i, SwapRedBlue(va));
    }
}

void RowToRgba(std::uint8_t* row, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels * 4; i += 4) {
        StoreWord(row + i, SwapRedBlue(LoadWord(row + i)));
    }
}

// Reverses the order of the row's 4-byte pixels.
void MirrorRow(std::uint8_t* row, std::size_t pixels) {
    if (pixels < 2) {
        return;
    }
    for (std::size_t i = 0, j = pixels - 1; i < j; ++i, --j) {
        const std::uint32_t vi = LoadWord(row + i * 4);
        StoreWord(row + i * 4, LoadWord(row + j * 4));
        StoreWord(row + j * 4, vi);
    }
}

// Picture row of file row r, and picture column of file column c.
std::int32_t PictureRow(const TgaHeader& h, std::int32_t r) {
    return h.FromTop() ? r : h.height - 1 - r;
}
std::int32_t PictureColumn(const TgaHeader& h, std::int32_t c) {
    return h.RightToLeft() ? h.width - 1 - c : c;
}

// Where WriteTga puts a file: on disk through AtomicFile, or whole into bytes.
struct TgaOut {
    const std::filesystem::path* file = nullptr;
    std::vector<std::uint8_t>* bytes = nullptr;
};

// Writes a bottom-left 32-bit Targa file; fillRow(y, out) writes picture row y as blue, green, red, alpha.
// Header, rows and footer go out through one buffer in writes of about kWriteChunk bytes (in one piece into
// memory).
template <class FillRow>
void WriteTga(const TgaOut& to, std::int32_t width, std::int32_t height, FillRow fillRow) {
    if (width > kMaxTgaSide || height > kMaxTgaSide) {
        throw Error("Cannot save a " + SizeText(width, height) + " picture as a Targa file (at most " +
                    SizeText(kMaxTgaSide, kMaxTgaSide) + ")");
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t rows = static_cast<std::size_t>(height);
    const std::size_t rowsPerChunk =
        rowBytes == 0 || to.bytes ? rows : std::max<std::size_t>(1, kWriteChunk / rowBytes);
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

    std::optional<AtomicFile> target;
    if (!to.bytes) {
        target.emplace(*to.file);
    }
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
            target->Stream().Write(buffer);
            buffer.clear();
        }
    }
    // Targa 2.0 footer: no extension area, no developer directory.
    out.U32(0);
    out.U32(0);
    out.Chars("TRUEVISION-XFILE");
    out.U8('.');
    out.U8(0);
    if (target) {
        target->Stream().Write(buffer);
        target->Commit();
    } else {
        *to.bytes = std::move(buffer);
    }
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

// Writes every pixel of the picture from the file's pixel data.
void Decode32(const TgaHeader& h, std::span<const std::uint8_t> pixels, std::span<TColorRGBA> data) {
    // Locals, not header fields: a pixel store could otherwise force a reload of them for every pixel.
    const std::size_t w = h.width;
    const bool rightToLeft = h.RightToLeft();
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

// The file's pixel data, read into the picture's buffer as it stands, becomes the picture: red and blue
// exchanged, the rows top first, each row left to right.
void FileOrderToPicture(const TgaHeader& h, std::uint8_t* data) {
    const std::size_t w = h.width;
    const std::size_t rows = h.height;
    const std::size_t rowBytes = w * 4;
    if (h.FromTop()) {
        RowToRgba(data, w * rows);
    } else {
        for (std::size_t r = 0; r < rows / 2; ++r) {
            ExchangeRowsToRgba(data + r * rowBytes, data + (rows - 1 - r) * rowBytes, w);
        }
        if (rows % 2 != 0) {
            RowToRgba(data + rows / 2 * rowBytes, w);
        }
    }
    if (h.RightToLeft()) {
        for (std::size_t r = 0; r < rows; ++r) {
            MirrorRow(data + r * rowBytes, w);
        }
    }
}

} // namespace

void TSaveImage32::LoadFromTga(const std::filesystem::path& fileName) {
    OpenedTga tga = OpenTga(fileName, kRefused32);
    const TgaHeader& h = tga.header;
    try {
        Pixels.ResizeForOverwrite(h.width, h.height);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(h.width, h.height);
    }
    // One read straight into the picture, converted where it lies: no second full-size buffer.
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(Pixels.Data().data()),
                                        h.PixelBytes());
    try {
        tga.file.ReadExact(bytes);
    } catch (...) {
        Pixels.Resize(0, 0);
        throw;
    }
    tga.file.Close();
    FileOrderToPicture(h, bytes.data());
}

void TSaveImage32::LoadFromTgaMemory(std::span<const std::uint8_t> file) {
    const TgaInMemory tga = ParseTgaMemory(file, kRefused32);
    try {
        Pixels.ResizeForOverwrite(tga.header.width, tga.header.height);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(tga.header.width, tga.header.height);
    }
    Decode32(tga.header, tga.pixels, Pixels.Data());
}

namespace {

void WriteTrueColor(const TSaveImage32& image, const TgaOut& to) {
    const std::int32_t w = image.Width();
    const std::span<const TColorRGBA> data = image.Pixels.Data();
    // Captured by value: the compiler must not reload them after every byte stored.
    WriteTga(to, w, image.Height(),
             [data, n = static_cast<std::size_t>(w)](std::int32_t y, std::uint8_t* out) {
                 const TColorRGBA* row = data.data() + static_cast<std::size_t>(y) * n;
                 for (std::size_t x = 0; x < n; ++x) {
                     StoreBgra(out + x * 4, row[x]);
                 }
             });
}

} // namespace

void TSaveImage32::SaveToTga(const std::filesystem::path& fileName) const {
    WriteTrueColor(*this, TgaOut{&fileName, nullptr});
}

std::vector<std::uint8_t> TSaveImage32::TgaBytes() const {
    std::vector<std::uint8_t> bytes;
    WriteTrueColor(*this, TgaOut{nullptr, &bytes});
    return bytes;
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

// Takes the file's rows in file order, so that colours are numbered in the order they first occur in the
// file, and places each pixel at its picture position by the origin corner.
class PaletteDecoder {
public:
    PaletteDecoder(TSaveImage& image, const TgaHeader& h) : image_(image), h_(h) {
        image.Init(h.width, h.height, 256);
    }

    void Row(std::int32_t r, const std::uint8_t* src) {
        const std::int32_t w = h_.width;
        std::uint8_t* row = image_.Pixels.Data().data() +
                            static_cast<std::size_t>(PictureRow(h_, r)) * static_cast<std::size_t>(w);
        for (std::int32_t c = 0; c < w; ++c, src += 4) {
            const TColorRGBA color{src[2], src[1], src[0], src[3]};
            // Runs of one colour skip the palette search; the index is the same either way.
            if (!havePrevious_ || !(color == previous_)) {
                previousIndex_ = image_.AddColor(color.r, color.g, color.b, color.a);
                previous_ = color;
                havePrevious_ = true;
            }
            row[PictureColumn(h_, c)] = previousIndex_;
        }
    }

private:
    TSaveImage& image_;
    const TgaHeader h_;
    bool havePrevious_ = false;
    TColorRGBA previous_;
    std::uint8_t previousIndex_ = 0;
};

} // namespace

void TSaveImage::LoadFromTga(const std::filesystem::path& fileName) {
    OpenedTga tga = OpenTga(fileName, kRefusedPalette);
    PaletteDecoder decoder(*this, tga.header);
    ReadFileRows(tga.file, tga.header, [&](std::int32_t r, const std::uint8_t* row) { decoder.Row(r, row); });
    palette_.resize(static_cast<std::size_t>(colorCount_));
}

void TSaveImage::LoadFromTgaMemory(std::span<const std::uint8_t> file) {
    const TgaInMemory tga = ParseTgaMemory(file, kRefusedPalette);
    PaletteDecoder decoder(*this, tga.header);
    const std::size_t rowBytes = std::size_t{tga.header.width} * 4;
    for (std::int32_t r = 0; r < tga.header.height; ++r) {
        decoder.Row(r, tga.pixels.data() + static_cast<std::size_t>(r) * rowBytes);
    }
    palette_.resize(static_cast<std::size_t>(colorCount_));
}

namespace {

void WritePaletted(const TSaveImage& image, const TgaOut& to) {
    const std::int32_t w = image.Width();
    const std::span<const std::uint8_t> data = image.Pixels.Data();
    const std::span<const TColorRGBA> palette = image.Palette();
    // Check every index before the file is created, so a bad picture leaves no file behind. The largest
    // index first (a loop the compiler vectorises), the place of a bad one only when there is one.
    const std::size_t colors = palette.size();
    std::uint8_t largest = 0;
    for (const std::uint8_t index : data) {
        largest = std::max(largest, index);
    }
    if (!data.empty() && largest >= colors) {
        const auto bad =
            std::find_if(data.begin(), data.end(), [colors](std::uint8_t index) { return index >= colors; });
        const auto at = static_cast<std::size_t>(bad - data.begin());
        throw Error("Palette index " + std::to_string(*bad) + " of pixel (" + std::to_string(at % w) + ", " +
                    std::to_string(at / w) + ") is outside the palette of " + std::to_string(palette.size()) +
                    " colors");
    }
    // Each palette entry's four file bytes, ready to copy; only the first 256 entries can be indexed.
    std::array<std::uint32_t, 256> fileColor{};
    for (std::size_t i = 0; i < std::min<std::size_t>(palette.size(), 256); ++i) {
        std::uint8_t bytes[4];
        StoreBgra(bytes, palette[i]);
        std::memcpy(&fileColor[i], bytes, 4);
    }
    WriteTga(to, w, image.Height(),
             [data, n = static_cast<std::size_t>(w), &fileColor](std::int32_t y, std::uint8_t* out) {
                 const std::uint8_t* row = data.data() + static_cast<std::size_t>(y) * n;
                 for (std::size_t x = 0; x < n; ++x) {
                     std::memcpy(out + x * 4, &fileColor[row[x]], 4);
                 }
             });
}

} // namespace

void TSaveImage::SaveToTga(const std::filesystem::path& fileName) const {
    WritePaletted(*this, TgaOut{&fileName, nullptr});
}

std::vector<std::uint8_t> TSaveImage::TgaBytes() const {
    std::vector<std::uint8_t> bytes;
    WritePaletted(*this, TgaOut{nullptr, &bytes});
    return bytes;
}

// ---- row by row ----

void ReadTgaRows(const std::filesystem::path& fileName, TTgaRowSink& sink) {
    OpenedTga tga = OpenTga(fileName, kRefused32);
    const TgaHeader& h = tga.header;
    sink.Begin(h.width, h.height);
    const bool rightToLeft = h.RightToLeft();
    ReadFileRows(tga.file, h, [&](std::int32_t r, std::uint8_t* row) {
        if (rightToLeft) {
            MirrorRow(row, h.width);
        }
        sink.Row(PictureRow(h, r), row);
    });
}

} // namespace quornel
