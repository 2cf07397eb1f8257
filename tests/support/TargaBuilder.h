// Targa files made by code for the tests and the fuzzers' seeds: the 18-byte header with the fields the
// cases vary, 32-bit pixels stored from any corner, and the Targa 2.0 footer.
#pragma once

#include "codecs/Targa.h"
#include "common/ByteIo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quornel::test {

// The byte where Targa pixel data starts and the footer's length.
inline constexpr std::size_t kTgaHeader = 18;
inline constexpr std::size_t kTgaFooter = 26;

// The header fields the cases vary; colour map origin, length and depth and the image origin stay 0.
struct TgaHeaderFields {
    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 2;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 32;
    std::uint8_t descriptor = 8;
};

inline std::vector<std::uint8_t> TgaHeader(const TgaHeaderFields& f) {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.U8(f.idLength);
    w.U8(f.colorMapType);
    w.U8(f.imageType);
    w.U16(0);
    w.U16(0);
    w.U8(0);
    w.U16(0);
    w.U16(0);
    w.U16(f.width);
    w.U16(f.height);
    w.U8(f.depth);
    w.U8(f.descriptor);
    return out;
}

// No extension or developer area, the signature "TRUEVISION-XFILE.\0".
inline std::vector<std::uint8_t> TgaFooter() {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.U32(0);
    w.U32(0);
    w.Chars("TRUEVISION-XFILE");
    w.U8('.');
    w.U8(0);
    return out;
}

// A 32-bit uncompressed Targa file of a picture given top row first, each pixel red, green, blue, alpha,
// stored from the corner that descriptor bits 4 and 5 name (0x00 bottom-left, 0x10 bottom-right, 0x20
// top-left, 0x30 top-right); footer adds the Targa 2.0 footer.
inline std::vector<std::uint8_t> TgaBytes(std::uint16_t width, std::uint16_t height,
                                          const std::vector<TColorRGBA>& topFirst,
                                          std::uint8_t descriptor = 8, bool footer = false) {
    std::vector<std::uint8_t> out = TgaHeader({.width = width, .height = height, .descriptor = descriptor});
    ByteWriter w(out);
    const bool fromTop = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint32_t y = fromTop ? r : height - 1 - r;
        for (std::uint32_t c = 0; c < width; ++c) {
            const std::uint32_t x = rightToLeft ? width - 1 - c : c;
            const TColorRGBA& p = topFirst.at(std::size_t{y} * width + x);
            w.U8(p.b);
            w.U8(p.g);
            w.U8(p.r);
            w.U8(p.a);
        }
    }
    if (footer) {
        const auto tail = TgaFooter();
        out.insert(out.end(), tail.begin(), tail.end());
    }
    return out;
}

} // namespace quornel::test
