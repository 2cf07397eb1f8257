// A PALN entry's index data in texel order (unswizzled in Xbox mode) and its palette, as the PNG export and
// the preview both read them. What an index outside the palette means is each caller's own choice.
#pragma once

#include <cstdint>
#include <vector>

namespace quornel {

class FileStream;
struct EntryInfo;

struct PalnData {
    std::vector<std::uint8_t> indices; // Width x Height, rows from the top
    std::vector<std::uint8_t> palette; // paletteCount colours, 4 bytes each (red, green, blue, alpha)
    std::uint32_t paletteCount = 0;
};

// Raises what WalkPaln raises for a damaged entry.
PalnData ReadPalnData(FileStream& tex, const EntryInfo& entry, bool xbox);

} // namespace quornel
