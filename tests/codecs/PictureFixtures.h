// Pictures made by code for the picture tests: a recognisable RGBA pattern (no two corners alike, so a flip
// or a red/blue swap shows), PNG files of every colour type written with libpng itself, a PSD file, a PNG
// running on past its rows and a progressive JPEG of many scans laid out by hand, and the PSNR of one
// picture against another.
#pragma once

#include "codecs/Picture.h"
#include "common/ByteIo.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace quornel::test {

// Red grows to the right, green downwards, blue with both; alpha from the seed (255: opaque).
inline RgbaPicture PatternPicture(std::uint32_t w, std::uint32_t h, int alphaSeed = 255) {
    RgbaPicture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* q = p.rgba.data() + (std::size_t{y} * w + x) * 4;
            q[0] = static_cast<std::uint8_t>(w > 1 ? x * 255 / (w - 1) : 0);
            q[1] = static_cast<std::uint8_t>(h > 1 ? y * 255 / (h - 1) : 0);
            q[2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
            q[3] = alphaSeed == 255 ? 255 : static_cast<std::uint8_t>((x * 31 + y * 17 + alphaSeed) % 256);
        }
    }
    return p;
}

// A picture of at most `colours` distinct colours, in blocks, alpha included.
inline RgbaPicture FewColours(std::uint32_t w, std::uint32_t h, std::uint32_t colours) {
    RgbaPicture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t c = (x / 2 + y * 3) % colours;
            std::uint8_t* q = p.rgba.data() + (std::size_t{y} * w + x) * 4;
            q[0] = static_cast<std::uint8_t>(c * 40);
            q[1] = static_cast<std::uint8_t>(255 - c * 20);
            q[2] = static_cast<std::uint8_t>(c * 7);
            q[3] = static_cast<std::uint8_t>(c % 3 == 0 ? 128 : 255);
        }
    }
    return p;
}

// PSNR over red, green and blue (and alpha when withAlpha) of two pictures of one size.
inline double Psnr(const RgbaPicture& a, const RgbaPicture& b, bool withAlpha = false) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        if (i % 4 == 3 && !withAlpha) {
            continue;
        }
        const double d = double(a.rgba[i]) - double(b.rgba[i]);
        sum += d * d;
        ++n;
    }
    if (sum == 0) {
        return 99.0;
    }
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// One PNG as libpng writes it from rows of samples already in the file's layout (8 or 16 bits, big-endian).
struct PngLayout {
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;     // palette files
    std::vector<png_byte> paletteAlpha; // their tRNS chunk
};

inline void PngTestWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
inline void PngTestFlush(png_structp) {}

inline std::vector<std::uint8_t> WritePngRows(std::uint32_t w, std::uint32_t h, const PngLayout& layout,
                                              std::vector<std::vector<std::uint8_t>> rows) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngTestWrite, PngTestFlush);
    png_set_IHDR(png, info, w, h, layout.depth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) {
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    }
    if (!layout.paletteAlpha.empty()) {
        png_set_tRNS(png, info, layout.paletteAlpha.data(), static_cast<int>(layout.paletteAlpha.size()),
                     nullptr);
    }
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (auto& r : rows) {
        pointers.push_back(r.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PSD file of 8-bit RGB (with alpha as a fourth channel when alpha), raw image data: the composited
// image that a layered file also carries, behind one (empty) layer section.
inline std::vector<std::uint8_t> PsdBytes(const RgbaPicture& p, bool alpha) {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    auto be16 = [&](std::uint16_t v) {
        w.U8(static_cast<std::uint8_t>(v >> 8));
        w.U8(static_cast<std::uint8_t>(v));
    };
    auto be32 = [&](std::uint32_t v) {
        be16(static_cast<std::uint16_t>(v >> 16));
        be16(static_cast<std::uint16_t>(v));
    };
    w.Chars("8BPS");
    be16(1);
    for (int i = 0; i < 6; ++i) {
        w.U8(0);
    }
    const std::uint16_t channels = alpha ? 4 : 3;
    be16(channels);
    be32(p.height);
    be32(p.width);
    be16(8);
    be16(3); // RGB
    be32(0); // colour mode data
    be32(0); // image resources
    be32(0); // layer and mask information
    be16(0); // raw image data
    for (std::uint16_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) {
            w.U8(p.rgba[i * 4 + c]);
        }
    }
    return out;
}

// The CRC of a PNG chunk over its type and data, for files patched by the tests.
inline std::uint32_t PngCrc(const std::uint8_t* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

// A PNG file whose header says width x height, the rest of a real 1 x 1 file behind it (its IHDR CRC
// recomputed): enough for a reader that must refuse the size before it allocates.
inline std::vector<std::uint8_t> PngClaiming(std::vector<std::uint8_t> file, std::uint32_t width,
                                             std::uint32_t height) {
    auto put = [&](std::size_t at, std::uint32_t v) {
        file[at] = static_cast<std::uint8_t>(v >> 24);
        file[at + 1] = static_cast<std::uint8_t>(v >> 16);
        file[at + 2] = static_cast<std::uint8_t>(v >> 8);
        file[at + 3] = static_cast<std::uint8_t>(v);
    };
    put(16, width);
    put(20, height);
    put(29, PngCrc(file.data() + 12, 17));
    return file;
}

// A PNG file of the picture whose one IDAT chunk holds its rows in stored deflate blocks, then trailer more
// zero bytes in the same stream, which neither ends nor is followed by anything: the file stops there.
inline std::vector<std::uint8_t> PngRunningOnPastItsRows(const RgbaPicture& p, bool interlaced,
                                                         std::size_t trailer) {
    static constexpr int kStartX[7] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr int kStepX[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr int kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<std::uint8_t> raw;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const std::uint32_t x0 = interlaced ? kStartX[pass] : 0;
        const std::uint32_t dx = interlaced ? kStepX[pass] : 1;
        const std::uint32_t y0 = interlaced ? kStartY[pass] : 0;
        const std::uint32_t dy = interlaced ? kStepY[pass] : 1;
        for (std::uint32_t y = y0; y < p.height && x0 < p.width; y += dy) {
            raw.push_back(0); // no filter
            for (std::uint32_t x = x0; x < p.width; x += dx) {
                const auto at = p.rgba.begin() + (std::size_t{y} * p.width + x) * 4;
                raw.insert(raw.end(), at, at + 4);
            }
        }
    }
    raw.resize(raw.size() + trailer, 0);
    std::vector<std::uint8_t> idat = {0x78, 0x01};
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(65535, raw.size() - at));
        idat.insert(idat.end(),
                    {0, std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(~n), std::uint8_t(~n >> 8)});
        idat.insert(idat.end(), raw.begin() + at, raw.begin() + at + n);
    }
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto be32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        out.insert(out.end(),
                   {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    };
    const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        be32(file, static_cast<std::uint32_t>(data.size()));
        const std::size_t start = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), data.begin(), data.end());
        be32(file, PngCrc(file.data() + start, file.size() - start));
    };
    std::vector<std::uint8_t> header;
    be32(header, p.width);
    be32(header, p.height);
    header.insert(header.end(), {8, 6, 0, 0, std::uint8_t(interlaced ? 1 : 0)});
    chunk("IHDR", header);
    chunk("IDAT", idat);
    return file;
}

// An 8x8 grey progressive JPEG of mid grey: its DC scan, then scans - 1 scans of the AC coefficients, all
// zero, each a few bytes (one Huffman code per table: category 0 and end of block).
inline std::vector<std::uint8_t> ProgressiveJpeg(int scans) {
    // The start and its quantisation table made at their full size: g++ 12 at -O3 misreads a list-made vector
    // grown at once.
    const std::uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    std::vector<std::uint8_t> file(sizeof start + 64, 1);
    std::copy(std::begin(start), std::end(start), file.begin());
    file.insert(file.end(), {0xFF, 0xC2, 0x00, 0x0B, 8, 0x00, 8, 0x00, 8, 1, 1, 0x11, 0});
    for (const std::uint8_t table : {0x00, 0x10}) {
        file.insert(file.end(), {0xFF, 0xC4, 0x00, 0x14, table, 1});
        file.resize(file.size() + 15, 0);
        file.push_back(0x00);
    }
    for (int i = 0; i < scans; ++i) {
        const std::uint8_t first = i == 0 ? 0 : 1;
        const std::uint8_t last = i == 0 ? 0 : 63;
        file.insert(file.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, first, last, 0x00, 0x7F});
    }
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

} // namespace quornel::test
