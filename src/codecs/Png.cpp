#include "codecs/Png.h"

#include "common/Error.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <string>

namespace quornel {

namespace {

// libpng reports errors by longjmp to the setjmp of the function that called it. Only the functions marked
// "jump target" below call setjmp; they hold nothing with a destructor between the setjmp and the libpng
// calls, so a jump skips no C++ clean-up. Everything they fill lives in the caller.
struct ReadSource {
    std::span<const std::uint8_t> file;
    std::size_t pos = 0;
    std::string error;
    // Rows decoded from the compressed data (an interlaced file's passes counted row by row) against the
    // picture's. Once all are in, nothing more is read: libpng would inflate whatever the stream carries
    // after the last row (gigabytes of zeros in a small file) before it looks at the end.
    std::uint64_t rowsDecoded = 0;
    std::uint64_t rowsExpected = 0;
    bool stopped = false;

    bool AllRows() const { return rowsExpected != 0 && rowsDecoded >= rowsExpected; }
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    if (source->AllRows()) {
        source->stopped = true;
        png_error(png, "stopped after the last row");
    }
    if (count > source->file.size() - source->pos) {
        png_error(png, "the file ends early");
    }
    std::memcpy(out, source->file.data() + source->pos, count);
    source->pos += count;
}

void KeepError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message != nullptr ? message : "unknown error";
    png_longjmp(png, 1);
}

// Warnings (an unknown chunk, a bad ancillary CRC) change nothing in the pixels read.
void IgnoreWarning(png_structp, png_const_charp) {}

// Called for every row decoded from the data, after the other transforms and before the row is handed over.
void CountRow(png_structp png, png_row_infop, png_bytep) {
    ++static_cast<ReadSource*>(png_get_io_ptr(png))->rowsDecoded;
}

// The rows the compressed data holds: an interlaced file's seven passes each hold those of their rows and
// columns that the picture has.
std::uint64_t DataRows(png_uint_32 width, png_uint_32 height, bool interlaced) {
    if (!interlaced) {
        return height;
    }
    std::uint64_t rows = 0;
    for (int pass = 0; pass < 7; ++pass) {
        if (PNG_PASS_COLS(width, pass) != 0) {
            rows += PNG_PASS_ROWS(height, pass);
        }
    }
    return rows;
}

// Frees libpng's structures on every way out, jumps included (it lives in the caller of the jump target).
struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct PngShape {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int passes = 1;
};

// Jump target: reads the header and sets the transforms to 8-bit RGBA. False after a libpng error.
bool ReadHeader(ReadStructs& s, PngShape& shape) {
    if (setjmp(png_jmpbuf(s.png))) {
        return false;
    }
    png_read_info(s.png, s.info);
    int depth = 0;
    int colorType = 0;
    png_get_IHDR(s.png, s.info, &shape.width, &shape.height, &depth, &colorType, nullptr, nullptr, nullptr);
    // Palette to RGB, grey below 8 bits to 8 bits, a tRNS chunk to an alpha channel.
    png_set_expand(s.png);
    if (depth == 16) {
        png_set_scale_16(s.png);
    }
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(s.png);
    }
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(s.png, s.info, PNG_INFO_tRNS) == 0) {
        png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
    }
    shape.passes = png_set_interlace_handling(s.png);
    png_set_read_user_transform_fn(s.png, CountRow);
    static_cast<ReadSource*>(png_get_io_ptr(s.png))->rowsExpected =
        DataRows(shape.width, shape.height, shape.passes > 1);
    png_read_update_info(s.png, s.info);
    return png_get_rowbytes(s.png, s.info) == std::size_t{shape.width} * 4;
}

// Jump target: every row into rows, which point into the caller's pixels. False after a libpng error,
// other than the stop after the last row (ReadSource::stopped), when every row is in place.
bool ReadRows(ReadStructs& s, png_bytepp rows, const PngShape& shape) {
    if (setjmp(png_jmpbuf(s.png))) {
        return false;
    }
    if (shape.passes > 1) {
        png_read_image(s.png, rows);
    } else {
        for (png_uint_32 y = 0; y < shape.height; ++y) {
            png_read_row(s.png, rows[y], nullptr);
        }
    }
    return true;
}

// Jump target: the next row of a file read without interlacing into row. As ReadRows.
bool ReadOneRow(ReadStructs& s, png_bytep row) {
    if (setjmp(png_jmpbuf(s.png))) {
        return false;
    }
    png_read_row(s.png, row, nullptr);
    return true;
}

[[noreturn]] void Refuse(const std::string& reason) {
    throw Error("Cannot read the PNG picture: " + reason);
}

struct WriteTarget {
    std::vector<std::uint8_t> bytes;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
    target->bytes.insert(target->bytes.end(), data, data + count);
}

void FlushNothing(png_structp) {}

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

// Jump target: the whole file. False after a libpng error.
bool WriteAll(WriteStructs& s, const RgbaPicture& picture, png_bytepp rows) {
    if (setjmp(png_jmpbuf(s.png))) {
        return false;
    }
    png_set_IHDR(s.png, s.info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s.png, s.info);
    png_write_image(s.png, rows);
    png_write_end(s.png, nullptr);
    return true;
}

// Starts reading: the signature checked and libpng's structures made.
void OpenPng(std::span<const std::uint8_t> file, ReadSource& source, ReadStructs& s) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0) {
        Refuse("no PNG signature");
    }
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source.error, KeepError, IgnoreWarning);
    if (s.png == nullptr) {
        Refuse("out of memory");
    }
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) {
        Refuse("out of memory");
    }
    png_set_read_fn(s.png, &source, ReadFromMemory);
}

// Opens the file and reads its header, refusing a picture larger than maxSide before anything is allocated.
PngShape StartDecode(std::span<const std::uint8_t> file, ReadSource& source, ReadStructs& s,
                     std::uint32_t maxSide) {
    OpenPng(file, source, s);
    PngShape shape;
    if (!ReadHeader(s, shape)) {
        Refuse(source.error);
    }
    CheckPictureSize(shape.width, shape.height, maxSide, "PNG");
    return shape;
}

} // namespace

RgbaPicture DecodePng(std::span<const std::uint8_t> file, std::uint32_t maxSide) {
    ReadSource source{file, 0, {}};
    ReadStructs s;
    const PngShape shape = StartDecode(file, source, s, maxSide);

    RgbaPicture picture;
    picture.width = shape.width;
    picture.height = shape.height;
    const std::size_t stride = std::size_t{shape.width} * 4;
    picture.rgba.resize(stride * shape.height);
    std::vector<png_bytep> rows(shape.height);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = picture.rgba.data() + y * stride;
    }
    if (!ReadRows(s, rows.data(), shape) && !source.stopped) {
        Refuse(source.error);
    }
    return picture;
}

void DecodePng(std::span<const std::uint8_t> file, PngRowSink& sink, std::uint32_t maxSide) {
    ReadSource source{file, 0, {}};
    ReadStructs s;
    const PngShape shape = StartDecode(file, source, s, maxSide);
    sink.Begin(shape.width, shape.height);
    const std::size_t stride = std::size_t{shape.width} * 4;
    if (shape.passes > 1) {
        // An interlaced file completes its rows only with its last pass.
        std::vector<std::uint8_t> pixels(stride * shape.height);
        std::vector<png_bytep> rows(shape.height);
        for (std::size_t y = 0; y < rows.size(); ++y) {
            rows[y] = pixels.data() + y * stride;
        }
        if (!ReadRows(s, rows.data(), shape) && !source.stopped) {
            Refuse(source.error);
        }
        for (png_uint_32 y = 0; y < shape.height; ++y) {
            sink.Row(y, rows[y]);
        }
        return;
    }
    std::vector<std::uint8_t> row(stride);
    for (png_uint_32 y = 0; y < shape.height; ++y) {
        if (!ReadOneRow(s, row.data()) && !source.stopped) {
            Refuse(source.error);
        }
        sink.Row(y, row.data());
    }
}

std::vector<std::uint8_t> EncodePng(const RgbaPicture& picture) {
    if (picture.width == 0 || picture.height == 0 || picture.width > PNG_USER_WIDTH_MAX ||
        picture.height > PNG_USER_HEIGHT_MAX ||
        picture.rgba.size() != std::size_t{picture.width} * picture.height * 4) {
        throw Error("Cannot write a PNG picture of " + std::to_string(picture.width) + "x" +
                    std::to_string(picture.height) + " pixels");
    }
    std::string error;
    WriteTarget target;
    WriteStructs s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, KeepError, IgnoreWarning);
    if (s.png == nullptr) {
        throw Error("Cannot write the PNG picture: out of memory");
    }
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) {
        throw Error("Cannot write the PNG picture: out of memory");
    }
    png_set_write_fn(s.png, &target, WriteToMemory, FlushNothing);
    const std::size_t stride = std::size_t{picture.width} * 4;
    std::vector<png_bytep> rows(picture.height);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        // libpng's row type is not const; it only reads the rows it writes.
        rows[y] = const_cast<png_bytep>(picture.rgba.data() + y * stride);
    }
    if (!WriteAll(s, picture, rows.data())) {
        throw Error("Cannot write the PNG picture: " + error);
    }
    return std::move(target.bytes);
}

} // namespace quornel
