// The converting import: a picture of any format the codecs read (PNG, PSD, BMP, JPEG, Targa of any flavour,
// the main image of a DXT1/DXT3/DXT5 DDS file) into an entry of any of the four kinds, in place.
//
// The picture is decoded to 8-bit RGBA the right way up and must have the entry's size. Then, by the entry's
// kind: RGBA as the Targa import writes it (level 1 unchanged, each further level's colours resampled with
// Lanczos3 from the one above and its alpha by the two-sample rule, each level swizzled in Xbox mode); DXT1
// and DXT3 the same chain, each level block-compressed; PALN at most PaletteCount (and 256) distinct colours,
// numbered in order of first appearance from the top-left pixel, the palette padded with 0 bytes, the indices
// swizzled in Xbox mode. Every level is computed before the first byte is written, so every refusal leaves
// the TEX file byte for byte unchanged. Failures are reported through the Reporter; nothing is raised.
#pragma once

#include "codecs/Dds.h"
#include "tex/TexFormat.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace quornel {

class FileStream;
class Reporter;

void ImportPicture(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind, std::uint32_t entryOffset,
                   const std::filesystem::path& file);

// The same with every level given as a picture of its own (files[0] the main image), taken as painted: each
// converted to the entry's kind (DXT levels compressed one by one, a PALN picture within the palette), no
// level computed. Every picture must have its level's size by the halving rule, and there must be one per
// level: a missing, extra or wrongly sized level is refused naming it, before anything is written.
void ImportPictureLevels(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind,
                         std::uint32_t entryOffset, std::span<const std::filesystem::path> files);

// Whether the file starts with the Targa header the Targa imports take: uncompressed true colour, 32 bits,
// no image ID, no colour map. False when it cannot be read.
bool IsPlainTarga(const std::filesystem::path& file);

// Whether the DDS import would take the file for the entry as it is: its header passes every check of that
// import (format, flags, level count, size, main image size). False when either cannot be read.
bool DdsFitsEntry(FileStream& tex, DxtFormat format, std::uint32_t entryOffset,
                  const std::filesystem::path& file);

// Whether the Targa import for PALN would take the file for the entry as it is: the picture has as many
// colours as the entry's palette. False when either cannot be read.
bool TargaFitsPaln(FileStream& tex, std::uint32_t entryOffset, const std::filesystem::path& file);

} // namespace quornel
