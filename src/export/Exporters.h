// The three exporters: one TEX entry of the open stream to one Targa or DDS file.
//
// Each raises (as quornel::Error) what it finds before it begins its work: an entry header cut short, a kind
// that is not its own ("Not an RGBA texture!"), and for the DDS export a target file that cannot be created.
// Every later failure is reported through the Reporter ("Error: " + text in the status line and in an error
// box) and the exporter returns normally, so a multi-export goes on with its next entry. Nothing is created
// or replaced on disk before the entry's data is known to lie inside the TEX file.
#pragma once

#include "codecs/Dds.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quornel {

class FileStream;
class Reporter;

// Level 1 of an RGBA entry as a 32-bit Targa file; with xbox the texels are unswizzled first.
void ExportRgbaToTga(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     const std::filesystem::path& target);

// Every stored level of a DXT entry, byte for byte, behind a 128-byte DDS header.
void ExportDxtToDds(FileStream& tex, Reporter& reporter, DxtFormat format, std::uint32_t entryOffset,
                    const std::filesystem::path& target);

// A PALN entry as a true-colour 32-bit Targa file; with xbox the indices (never the palette) are unswizzled.
void ExportPalnToTga(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     const std::filesystem::path& target);

// The same three exports into memory: bytes receives what the file would hold (whole only when the exporter
// reported no failure). Nothing is written to disk.
void ExportRgbaToTga(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     std::vector<std::uint8_t>& bytes);
void ExportDxtToDds(FileStream& tex, Reporter& reporter, DxtFormat format, std::uint32_t entryOffset,
                    std::vector<std::uint8_t>& bytes);
void ExportPalnToTga(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     std::vector<std::uint8_t>& bytes);

} // namespace quornel
