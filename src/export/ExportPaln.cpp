/*
 * Converts a PALN entry, one byte of palette index per pixel plus a palette, to a Targa picture.
 * ExportPaln locates the entry, checks its layout, reads and on Xbox unswizzles the indices,
 * checks them against the palette and fills a TSaveImage, which it hands to the save step. The two
 * public overloads differ only in that step: one writes a file, the other fills a byte vector.
 * Nothing is saved until the whole picture has been read and checked.
 */
#include "codecs/Targa.h"
#include "codecs/XboxSwizzle.h"
#include "common/ConversionSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "export/Exporters.h"
#include "tex/Payload.h"

#include <algorithm>
#include <limits>

namespace quornel {

namespace {

// The export with its last step, saving the picture, left to save.
template <class Save>
void ExportPaln(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset, Save save) {
    reporter.ShowStatus("PALN->TGA: [1/4] Reading PALN header & data in TEX file...");
    const EntryInfo entry = LocatePayload(tex, entryOffset);
    tex.ReadU32(); // LevelSize; the walk below reads it again with its checks
    // Both tags must agree. This throw lies outside RunReported, so it goes straight to the
    // caller.
    if (entry.header.TypeTag != kTagPaln || entry.header.TypeTag2 != kTagPaln) {
        throw Error("Not an PALN texture!");
    }

    RunReported(reporter, [&] {
        // LevelSize must be Width x Height and index data, PaletteCount and palette must lie inside the
        // file; otherwise the palette would be read from the wrong place.
        const PalnLayout layout = WalkPaln(tex, entry);
        const std::uint32_t width = entry.header.Width;
        const std::uint32_t height = entry.header.Height;
        const std::uint32_t paletteCount = layout.PaletteCount;
        // TSaveImage takes its counts as signed 32-bit numbers; anything above 2147483647 would
        // turn negative in the cast below.
        if (paletteCount > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            throw Error("The palette of \"" + entry.name + "\" is too large (" +
                        std::to_string(paletteCount) + " colors).");
        }
        const std::string count = std::to_string(paletteCount);

        tex.Seek(layout.indexPos);
        std::vector<std::uint8_t> indices;
        if (xbox) {
            reporter.ShowStatus(
                "PALN->TGA: [1/4] Reading PALN header & data in TEX file... Xbox unswizzle...");
            // Unswizzling moves every pixel to another place, so source and result are separate
            // buffers of the same size.
            const std::vector<std::uint8_t> swizzled = tex.ReadExact(layout.LevelSize);
            indices.resize(layout.LevelSize);
            // One byte per pixel, since it is the indices that are rearranged, not colours.
            SwizzleLevel(swizzled, indices, width, height, 1, true);
        } else {
            indices = tex.ReadExact(layout.LevelSize);
        }

        reporter.ShowStatus("PALN->TGA: [2/4] Computing PALN data to TGA format...");
        // An index outside the palette has no colour: refuse the entry rather than invent one.
        const auto bad = std::find_if(indices.begin(), indices.end(),
                                      [paletteCount](std::uint8_t i) { return i >= paletteCount; });
        // With 16 colors index 15 passes and 16 is refused; with 256 or more no byte can fail.
        if (bad != indices.end()) {
            // Pixels lie row by row: at width 64, position 130 is pixel (2, 2). The division is
            // sound because an index was found, so the level is not empty and width is not 0.
            const auto at = static_cast<std::uint64_t>(bad - indices.begin());
            throw Error("The PALN entry \"" + entry.name + "\" uses palette index " + std::to_string(*bad) +
                        " at pixel (" + std::to_string(at % width) + ", " + std::to_string(at / width) +
                        "), but its palette holds " + count + " colors.");
        }
        TSaveImage image;
        image.Init(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                   static_cast<std::int32_t>(paletteCount));
        std::copy(indices.begin(), indices.end(), image.Pixels.Data().begin());
        indices = {};

        reporter.ShowStatus("PALN->TGA: [3/4] Reading PALN palette from TEX file (" + count + " colors)...");
        // Positions come from the checked layout, not from where the index read left the stream.
        tex.Seek(layout.palettePos);
        tex.ReadExact(PixelBytes(image.Palette()));

        reporter.ShowStatus("PALN->TGA: [4/4] Saving TGA 32bpp (with " + count + " different colors)...");
        // An error thrown while saving skips the "Done!" status.
        save(image);
        reporter.ShowStatus("PALN->TGA: Done! (Export successfull) [Output is TGA 32Bpp with " + count +
                            " colors]");
    });
}

} // namespace

void ExportPalnToTga(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     const std::filesystem::path& target) {
    ExportPaln(tex, reporter, xbox, entryOffset, [&](const TSaveImage& image) {
        // Checked before SaveToTga touches the target: writing over the open TEX file would
        // destroy the source.
        RefuseTexAsTarget(tex, target);
        image.SaveToTga(target);
    });
}

void ExportPalnToTga(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     std::vector<std::uint8_t>& bytes) {
    // The caller's vector is assigned only in the last step, so an export that fails earlier
    // leaves its old content.
    ExportPaln(tex, reporter, xbox, entryOffset, [&](const TSaveImage& image) { bytes = image.TgaBytes(); });
}

} // namespace quornel
