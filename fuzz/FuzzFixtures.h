// The small valid files the import targets work against and the seed maker starts from: TEX containers of
// every kind, with and without mipmaps, built by the tests' TexBuilder, and Targa files written field by
// field from any origin corner.
#pragma once

#include "common/ByteIo.h"
#include "support/ConversionTestSupport.h"
#include "tex/TexBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quornel::fuzz {

// One DXT entry: its kind digit, size and level sizes. storedMipCount is what the header holds (0 stores one
// level as 1 does).
struct DxtFixture {
    char digit;
    std::uint16_t width;
    std::uint16_t height;
    std::vector<std::uint32_t> levelSizes;
    std::uint32_t storedMipCount;
};

inline std::vector<DxtFixture> DxtFixtures() {
    return {
        {'1', 8, 8, {32}, 1},
        {'1', 8, 8, {32, 8, 8, 8}, 4},
        {'3', 8, 4, {32, 16, 16}, 3},
        {'3', 4, 4, {16}, 0},
    };
}

// One RGBA or PALN entry: colours is the PALN palette length (0 for RGBA).
struct ImageFixture {
    bool paln;
    std::uint16_t width;
    std::uint16_t height;
    std::uint32_t mipCount;
    std::uint32_t colours;
};

inline std::vector<ImageFixture> ImageFixtures() {
    return {
        {false, 4, 4, 3, 0}, {false, 3, 5, 1, 0}, {false, 2, 2, 0, 0}, {false, 5, 2, 3, 0},
        {true, 4, 4, 1, 4},  {true, 3, 2, 1, 1},  {true, 4, 4, 1, 16},
    };
}

inline test::TexEntrySpec DxtSpec(const DxtFixture& f, const std::string& name) {
    test::TexEntrySpec e = test::DxtEntry(name, f.digit == '1' ? 1 : 3, f.width, f.height, f.levelSizes);
    e.mipCount = f.storedMipCount;
    return e;
}

inline test::TexEntrySpec ImageSpec(const ImageFixture& f, const std::string& name) {
    return f.paln ? test::PalnEntry(name, f.width, f.height, f.colours)
                  : test::RgbaEntry(name, f.width, f.height, f.mipCount);
}

// A container holding every DXT fixture, in order.
inline test::TexLayout DxtContainer() {
    test::TexBuilder b;
    int n = 0;
    for (const DxtFixture& f : DxtFixtures()) {
        b.Add(DxtSpec(f, "dxt/" + std::to_string(++n)));
    }
    return b.Build();
}

// A container holding every RGBA and PALN fixture, in order.
inline test::TexLayout ImageContainer() {
    test::TexBuilder b;
    int n = 0;
    for (const ImageFixture& f : ImageFixtures()) {
        b.Add(ImageSpec(f, "image/" + std::to_string(++n)));
    }
    return b.Build();
}

// The origin bits of a Targa image descriptor: 0x10 right to left, 0x20 top row first.
inline constexpr std::uint8_t kOriginCorners[] = {0x00, 0x10, 0x20, 0x30};

// A 32-bit uncompressed Targa of the picture (w x h pixels, red, green, blue, alpha, rows from the top),
// stored from the given origin corner; footer adds the Targa 2.0 footer.
inline std::vector<std::uint8_t> MakeTga(std::uint16_t w, std::uint16_t h,
                                         const std::vector<std::uint8_t>& rgba, std::uint8_t origin,
                                         bool footer = false) {
    std::vector<TColorRGBA> pixels(std::size_t{w} * h);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]};
    }
    return test::TgaBytes(w, h, pixels, static_cast<std::uint8_t>(8 | origin), footer);
}

// A w x h picture using exactly `colours` distinct colours (all of them when colours <= w * h), or pattern
// pixels when colours is 0.
inline std::vector<std::uint8_t> PictureWithColours(std::uint16_t w, std::uint16_t h, std::uint32_t colours) {
    const std::size_t n = std::size_t{w} * h;
    std::vector<std::uint8_t> out(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = colours == 0 ? static_cast<std::uint32_t>(i * 37 + 11) : i % colours;
        out[i * 4] = static_cast<std::uint8_t>(c * 7 + 1);
        out[i * 4 + 1] = static_cast<std::uint8_t>(c >> 5);
        out[i * 4 + 2] = static_cast<std::uint8_t>(200 - c);
        out[i * 4 + 3] = static_cast<std::uint8_t>(colours == 0 ? 255 - i : 255);
    }
    return out;
}

} // namespace quornel::fuzz
