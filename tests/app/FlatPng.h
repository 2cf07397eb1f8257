// A PNG of one value in every channel, the picture the window tests import and drop.
#pragma once

#include "codecs/Png.h"
#include "support/TempDir.h"

#include <cstdint>
#include <filesystem>

namespace quornel::test {

inline std::filesystem::path WriteFlatPng(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h,
                                          std::uint8_t value = 0x66) {
    RgbaPicture picture;
    picture.width = w;
    picture.height = h;
    picture.rgba.assign(std::size_t{w} * h * 4, value);
    WriteBytes(path, EncodePng(picture));
    return path;
}

} // namespace quornel::test
