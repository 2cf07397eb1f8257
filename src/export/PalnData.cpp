/*
 * Walks the entry before reading anything, so a damaged one is refused early, then reads indices
 * and palette from the positions the walk found.
 */
#include "export/PalnData.h"

#include "codecs/XboxSwizzle.h"
#include "common/FileStream.h"
#include "tex/Payload.h"

#include <utility>

namespace quornel {

PalnData ReadPalnData(FileStream& tex, const EntryInfo& entry, bool xbox) {
    const PalnLayout layout = WalkPaln(tex, entry);
    PalnData data;
    data.paletteCount = layout.PaletteCount;
    tex.Seek(layout.indexPos);
    data.indices = tex.ReadExact(layout.LevelSize);
    if (xbox) {
        // Unswizzling goes into a second buffer, one byte per texel, which then replaces the
        // first.
        std::vector<std::uint8_t> linear(data.indices.size());
        SwizzleLevel(data.indices, linear, entry.header.Width, entry.header.Height, 1, true);
        data.indices = std::move(linear);
    }
    tex.Seek(layout.palettePos);
    data.palette = tex.ReadExact(std::size_t{layout.PaletteCount} * 4);
    return data;
}

} // namespace quornel
