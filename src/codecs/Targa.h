// Targa image files and the two in-memory pictures that carry them: TSaveImage32 (true colour with
// alpha, for RGBA entries) and TSaveImage (palette indices plus at most 256 colours, for PALN entries).
// Reads only uncompressed true-colour 32-bit Targa files without image ID or colour map, any origin
// corner. Always writes that flavour with a bottom-left origin and the Targa 2.0 footer.
#pragma once

#include "codecs/Bitmap24.h"
#include "common/Error.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quornel {

// One colour: byte 0 red, 1 green, 2 blue, 3 alpha. The byte order of RGBA texels and PALN palette
// entries, so those bytes copy into it unchanged.
struct TColorRGBA {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    friend bool operator==(const TColorRGBA&, const TColorRGBA&) = default;
};

// The pixels of a picture as the bytes of TEX level data (red, green, blue, alpha per texel, rows from the
// top). TColorRGBA is four bytes without padding, so the flat pixel buffer is exactly that byte sequence.
inline std::span<std::uint8_t> PixelBytes(std::span<TColorRGBA> pixels) {
    return {reinterpret_cast<std::uint8_t*>(pixels.data()), pixels.size() * sizeof(TColorRGBA)};
}
inline std::span<const std::uint8_t> PixelBytes(std::span<const TColorRGBA> pixels) {
    return {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * sizeof(TColorRGBA)};
}
static_assert(sizeof(TColorRGBA) == 4);

// Every Targa format problem, and only those. Carries the user's message.
class ESIBadFormat : public Error {
public:
    explicit ESIBadFormat(const std::string& message) : Error(message) {}
};

// An allocator whose value-less construction leaves the element unwritten, for pixel buffers that are filled
// at once (a Targa read straight into them): zeroing them first would be one more pass over fresh memory.
// Every other construction (assign, push_back) works as usual.
template <class T>
class UninitializedAllocator : public std::allocator<T> {
public:
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    using std::allocator<T>::allocator;

    template <class U>
    void construct(U*) noexcept {
        static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }
};

// Largest picture the image classes hold: 2^28 pixels (16384 x 16384), 1 GiB as 32-bit pixels.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

// Width x Height pixels in one flat buffer, row by row from the top: pixel (x, y) is Data()[y * Width + x],
// the texel order of TEX level data, so a level copies in with one memcpy.
// Addressed grid[x][y] (x the column, y = 0 the top row) through a column proxy, or grid(x, y).
// Only the owning image's Init changes its size. Indices are checked by assert in debug builds.
template <class T>
class TPixelGrid {
public:
    template <class U>
    class Column {
    public:
        Column(U* top, std::size_t stride, std::int32_t height)
            : top_(top), stride_(stride), height_(height) {}
        U& operator[](std::int32_t y) const {
            assert(y >= 0 && y < height_);
            return top_[static_cast<std::size_t>(y) * stride_];
        }

    private:
        U* top_;
        std::size_t stride_;
        std::int32_t height_;
    };

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }

    Column<T> operator[](std::int32_t x) {
        assert(x >= 0 && x < width_);
        return Column<T>(data_.data() + x, static_cast<std::size_t>(width_), height_);
    }
    Column<const T> operator[](std::int32_t x) const {
        assert(x >= 0 && x < width_);
        return Column<const T>(data_.data() + x, static_cast<std::size_t>(width_), height_);
    }
    T& operator()(std::int32_t x, std::int32_t y) { return data_[Index(x, y)]; }
    const T& operator()(std::int32_t x, std::int32_t y) const { return data_[Index(x, y)]; }

    // The flat buffer, top row first.
    std::span<T> Data() { return data_; }
    std::span<const T> Data() const { return data_; }

private:
    friend class TSaveImage32;
    friend class TSaveImage;

    std::size_t Index(std::int32_t x, std::int32_t y) const {
        assert(x >= 0 && x < width_ && y >= 0 && y < height_);
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }
    // Every pixel becomes T{} (0 in all bytes).
    void Resize(std::int32_t width, std::int32_t height) {
        data_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), T{});
        width_ = width;
        height_ = height;
    }
    // Pixels left unwritten, for a caller that overwrites every one at once.
    void ResizeForOverwrite(std::int32_t width, std::int32_t height) {
        const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        if (n > data_.capacity()) {
            data_ = {}; // a larger block need not receive the old pixels
        }
        data_.clear();
        data_.resize(n);
        width_ = width;
        height_ = height;
    }

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::vector<T, UninitializedAllocator<T>> data_;
};

// A true-colour picture with alpha.
class TSaveImage32 {
public:
    // Sizes Pixels to width x height, every pixel 0 in all four bytes. Throws Error for a negative size
    // or one above kMaxImagePixels.
    void Init(std::int32_t width, std::int32_t height);

    // Reads an uncompressed 32-bit Targa file, honouring its origin corner. Throws ESIBadFormat
    // ("Source file is not an uncompressed Targa 32bpp (w/alpha channel) file" for a refused header; other
    // texts for a file cut short or a picture too large), Error when the file cannot be opened or read.
    // The pixel data is read straight into Pixels; when reading it fails, the picture is left empty (0 x 0).
    void LoadFromTga(const std::filesystem::path& fileName);
    // The same over a file's bytes in memory.
    void LoadFromTgaMemory(std::span<const std::uint8_t> file);

    // Writes the picture as a bottom-left 32-bit Targa file with the Targa 2.0 footer, replacing an
    // existing file. Throws Error naming the file when it cannot be created or a write fails, and before
    // creating it when the picture is wider or higher than 65535 pixels.
    void SaveToTga(const std::filesystem::path& fileName) const;
    // The bytes SaveToTga writes, in memory (the same size check).
    std::vector<std::uint8_t> TgaBytes() const;

    // The picture's colours as a 24-bit bitmap of Width x Height; alpha is dropped.
    TBitmap24 CreateBitmap() const;
    // Init to the bitmap's size, then red, green and blue of every pixel from it; alpha stays as Init left it
    // (0). Throws Error when the bitmap is too large.
    void LoadFromBitmap(const TBitmap24& bitmap);

    std::int32_t Width() const { return Pixels.Width(); }
    std::int32_t Height() const { return Pixels.Height(); }

    // Pixels[x][y], y = 0 the top row.
    TPixelGrid<TColorRGBA> Pixels;
};

// A picture of palette indices with its palette.
class TSaveImage {
public:
    // Sizes Pixels to width x height (all indices 0) and the palette to paletteSize entries (all 0); sets
    // ColorCount to 0. Throws Error for a negative size or a picture above kMaxImagePixels.
    void Init(std::int32_t width, std::int32_t height, std::int32_t paletteSize);

    // The index of the colour among the first ColorCount palette entries (all four bytes compared), or a
    // new entry for it. Throws ESIBadFormat "More than 256 unique colors. (Unsupported)" for a 257th colour.
    std::uint8_t AddColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

    // Reads an uncompressed 32-bit Targa file and reduces it to its distinct colours, numbered in the order
    // they first occur in the file's pixel data. The origin corner is honoured as in TSaveImage32.
    // Throws ESIBadFormat ("Source file is not a Targa 32bpp (w/alpha channel) file" for a refused header,
    // "More than 256 unique colors. (Unsupported)", or the texts for a file cut short or too large), Error
    // when the file cannot be opened or read. After an exception the object holds a partial picture.
    void LoadFromTga(const std::filesystem::path& fileName);
    void LoadFromTgaMemory(std::span<const std::uint8_t> file);

    // Writes the picture as a true-colour Targa file, as TSaveImage32::SaveToTga does. Throws Error before
    // creating the file when a pixel's index lies outside the palette.
    void SaveToTga(const std::filesystem::path& fileName) const;
    // The bytes SaveToTga writes, in memory (the same checks).
    std::vector<std::uint8_t> TgaBytes() const;

    std::int32_t Width() const { return Pixels.Width(); }
    std::int32_t Height() const { return Pixels.Height(); }
    // Palette entries filled so far by AddColor; equals PaletteSize after LoadFromTga.
    std::int32_t ColorCount() const { return colorCount_; }
    std::int32_t PaletteSize() const { return static_cast<std::int32_t>(palette_.size()); }
    // The palette; its length is PaletteSize and changes only through Init and LoadFromTga.
    std::span<TColorRGBA> Palette() { return palette_; }
    std::span<const TColorRGBA> Palette() const { return palette_; }

    // Pixels[x][y] palette indices, y = 0 the top row.
    TPixelGrid<std::uint8_t> Pixels;

private:
    std::int32_t colorCount_ = 0;
    std::vector<TColorRGBA> palette_;
};

// Takes a Targa file's pixels row by row from ReadTgaRows.
class TTgaRowSink {
public:
    virtual ~TTgaRowSink() = default;
    // Called once, when the header has passed its checks and the file holds all of the pixel data, before
    // any pixel is read.
    virtual void Begin(std::int32_t width, std::int32_t height) = 0;
    // Called for every row, in the order the file stores them: picture row y (0 the top row), width pixels
    // left to right, each as blue, green, red, alpha.
    virtual void Row(std::int32_t y, const std::uint8_t* bgra) = 0;
};

// Reads an uncompressed 32-bit Targa file as TSaveImage32::LoadFromTga does, with the same checks and errors,
// but hands the pixels to sink in bands of about 1 MiB instead of holding the whole picture: for a caller
// that keeps the pixels in another form. Errors thrown by the sink pass through.
void ReadTgaRows(const std::filesystem::path& fileName, TTgaRowSink& sink);

} // namespace quornel
