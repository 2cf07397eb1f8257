// PSD (the composited image only: RGB mode, 8 bits raw or run-length encoded, 16 bits raw), BMP
// (uncompressed or bit fields, 1 to 32 bits, either row order), JPEG (baseline and progressive, 8 bits; EXIF
// orientation is not applied) and Targa of every flavour (colour-mapped, run-length encoded, 8 to 32 bits,
// any origin corner) through Debian's stb_image library, to 8-bit RGBA rows from the top. Refuses what
// stb_image would misread or only name vaguely (a PSD in another colour mode, a 16-bit run-length encoded
// PSD, a run-length encoded BMP, an arithmetic-coded, lossless or 12-bit JPEG) from the header, a JPEG of
// more than 100 scans (each costs a walk over every block), and a file that ends before its pixels do.
#pragma once

#include "codecs/Picture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace quornel {

// format is Psd, Bmp, Jpeg or Targa. Reads the header first and refuses a picture above maxSide before
// decoding it. Throws Error "Cannot read the <format> picture: <reason>" for a damaged or unsupported file.
RgbaPicture DecodeWithStb(std::span<const std::uint8_t> file, PictureFormat format,
                          std::uint32_t maxSide = kMaxPictureSide);

// The width and height the header gives (a top-down BMP's height made positive), nothing decoded; nothing
// when stb_image cannot read the header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> StbHeaderSize(std::span<const std::uint8_t> file);

} // namespace quornel
