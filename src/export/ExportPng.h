// One TEX entry of any of the four kinds as PNG pictures, 8-bit RGBA rows from the top: RGBA texels as they
// are (unswizzled in Xbox mode), DXT1 and DXT3 blocks decoded, PALN indices looked up in the palette
// (unswizzled in Xbox mode; the palette never is). Each file is written through a temporary file renamed over
// the target once complete.
//
// Raises, as the other exporters do, what it finds before it begins: an entry header cut short and a kind
// that is not the entry's own ("Not an RGBA texture!", "Not an DXT1 texture!", "Not an PALN texture!").
// Every later failure is reported through the Reporter and the function returns normally.
#pragma once

#include "tex/TexFormat.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quornel {

class FileStream;
class Reporter;

// Level 1 to target; with allLevels every stored level n to MipLevelTarget(target, n) instead. Returns the
// files written, in level order (those written before a reported failure).
std::vector<std::filesystem::path> ExportToPng(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind,
                                               std::uint32_t entryOffset, const std::filesystem::path& target,
                                               bool allLevels = false);

// Level 1's PNG file into memory: bytes receives it (whole only when no failure was reported); nothing is
// written to disk. The status texts name the file "entry.png".
void ExportToPng(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind, std::uint32_t entryOffset,
                 std::vector<std::uint8_t>& bytes);

// Level n's file beside target: its name without the extension, "_mip", n, ".png" ("a/wall.png", 2 ->
// "a/wall_mip2.png"). Level 1 is the main image, as in every status text.
std::filesystem::path MipLevelTarget(const std::filesystem::path& target, std::size_t n);

} // namespace quornel
