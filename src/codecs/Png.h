// PNG pictures through libpng. Reads every PNG colour type and depth (palette with transparency, grey, grey
// with alpha, RGB, RGBA; 1 to 16 bits; interlaced or not) into 8-bit RGBA, 16-bit samples scaled with
// rounding. Sample values are taken as stored: no gamma or colour-profile conversion, as the Targa path does
// none. Reading ends with the last row: whatever the file holds behind it (more compressed data, later
// chunks) is not read, so decoding takes time in proportion to the picture and the file. Writes
// non-interlaced 8-bit RGBA.
#pragma once

#include "codecs/Picture.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quornel {

// Throws Error "Cannot read the PNG picture: <reason>" for a damaged file, and the size refusal of
// CheckPictureSize before the pixels are allocated.
RgbaPicture DecodePng(std::span<const std::uint8_t> file, std::uint32_t maxSide = kMaxPictureSide);

// Takes a PNG picture's rows as they are decoded, so that work on the first rows overlaps the decoding of
// the others.
class PngRowSink {
public:
    virtual ~PngRowSink() = default;
    // The picture's size, once its header is read and the size checked; before any row.
    virtual void Begin(std::uint32_t width, std::uint32_t height) = 0;
    // Row y (0: the top) as width pixels of 8-bit RGBA, valid during the call; rows 0 to height - 1 in order.
    virtual void Row(std::uint32_t y, const std::uint8_t* rgba) = 0;
};

// The same decoding, each row handed to sink instead of kept; the same errors. The sink's calls may throw.
void DecodePng(std::span<const std::uint8_t> file, PngRowSink& sink, std::uint32_t maxSide = kMaxPictureSide);

// The picture as a complete PNG file. Throws Error for a picture of 0 pixels or wider than libpng writes.
std::vector<std::uint8_t> EncodePng(const RgbaPicture& picture);

} // namespace quornel
