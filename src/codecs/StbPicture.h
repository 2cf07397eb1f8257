// PSD (the composited image only, 8 or 16 bits, RGB or grey), BMP (uncompressed, 1 to 32 bits, either row
// order), JPEG (baseline and progressive; EXIF orientation is not applied) and Targa of every flavour
// (colour-mapped, run-length encoded, 8 to 32 bits, top or bottom origin; a right-to-left origin is not
// mirrored) through Debian's stb_image library, to 8-bit RGBA rows from the top.
#pragma once

#include "codecs/Picture.h"

#include <cstdint>
#include <span>

namespace quornel {

// format is Psd, Bmp, Jpeg or Targa. Reads the header first and refuses a picture above maxSide before
// decoding it. Throws Error "Cannot read the <format> picture: <stb_image's reason>" for a damaged or
// unsupported file.
RgbaPicture DecodeWithStb(std::span<const std::uint8_t> file, PictureFormat format,
                          std::uint32_t maxSide = kMaxPictureSide);

} // namespace quornel
