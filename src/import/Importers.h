// The three importers: one DDS or Targa file over one TEX entry of the open stream, in place.
//
// Each checks everything before the first byte is written: the file against the entry, and that every level,
// size field and palette it will overwrite lies inside the TEX file. A refused file leaves the TEX file byte
// for byte unchanged. No size or count field and no header is ever written, so the file keeps its size and
// every entry its place. Failures are reported through the Reporter ("Error: " + text in the status line and
// in an error box); only ImportDdsToDxt raises, when the DDS file cannot be opened.
#pragma once

#include "codecs/Dds.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quornel {

class FileStream;
class Reporter;

// Every level of a DXT entry from a DDS file of the same size, format and level count.
void ImportDdsToDxt(FileStream& tex, Reporter& reporter, DxtFormat format, std::uint32_t entryOffset,
                    const std::filesystem::path& ddsPath);

// Level 1 of an RGBA entry from a 32-bit Targa of the entry's size; every further stored level is recomputed
// from the one above (colours by Lanczos3 resampling, alpha by the two-sample rule). With xbox each level is
// swizzled with its own size.
void ImportTgaToRgba(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     const std::filesystem::path& tgaPath);

// Index data and palette of a PALN entry from a 32-bit Targa of the entry's size holding exactly PaletteCount
// distinct colours; the palette takes them in order of first occurrence. With xbox the indices (never the
// palette) are swizzled.
void ImportTgaToPaln(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     const std::filesystem::path& tgaPath);

// The two-sample alpha of a mipmap level: alpha (x, y) of the w x h level is the mean, remainder dropped, of
// the previous level's alpha at (2x, 2y) and (2x + 1, 2y + 1). Where the previous level is one pixel wide the
// second sample takes column 2x (the first sample's column), where it is one pixel high row 2y (the first
// sample's row), so every read stays inside the previous level. prev holds prevWidth x prevHeight values,
// rows from the top.
std::vector<std::uint8_t> NextLevelAlpha(const std::vector<std::uint8_t>& prev, std::uint32_t prevWidth,
                                         std::uint32_t prevHeight, std::uint32_t width, std::uint32_t height);

} // namespace quornel
