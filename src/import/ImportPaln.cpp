#include "codecs/Targa.h"
#include "codecs/XboxSwizzle.h"
#include "common/ConversionSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "import/Importers.h"
#include "tex/Payload.h"

#include <algorithm>
#include <utility>

namespace quornel {

void ImportTgaToPaln(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     const std::filesystem::path& tgaPath) {
    RunReported(reporter, [&] {
        reporter.ShowStatus("TGA->PALN: [1/5] Reading TGA file...");
        TSaveImage image;
        image.LoadFromTga(tgaPath);

        reporter.ShowStatus("TGA->PALN: [2/5] Reading TEX file...");
        const EntryInfo entry = LocatePayload(tex, entryOffset);
        tex.ReadU32(); // LevelSize; the walk below checks it
        const std::uint32_t width = entry.header.Width;
        const std::uint32_t height = entry.header.Height;
        if (static_cast<std::uint32_t>(image.Width()) != width ||
            static_cast<std::uint32_t>(image.Height()) != height) {
            throw Error("Wrong TGA resolution " + std::to_string(image.Width()) + "x" +
                        std::to_string(image.Height()) + " [should be " + std::to_string(width) + "x" +
                        std::to_string(height) + "]");
        }
        // LevelSize must be Width x Height (else PaletteCount and the palette lie elsewhere than the
        // writes below would go) and index data, PaletteCount and palette must lie inside the file.
        const PalnLayout layout = WalkPaln(tex, entry);
        if (static_cast<std::uint32_t>(image.PaletteSize()) != layout.PaletteCount) {
            throw Error("Wrong number of unique colors in TGA : " + std::to_string(image.PaletteSize()) +
                        " [should be " + std::to_string(layout.PaletteCount) + "]");
        }

        reporter.ShowStatus("TGA->PALN: [3/5] Converting data to PALN...");
        // The index grid is already in PALN order, y * Width + x. The Targa reader hands out indices below
        // PaletteSize only, which now equals PaletteCount; kept as a check all the same, before any write.
        const std::span<const std::uint8_t> indices = std::as_const(image).Pixels.Data();
        if (std::any_of(indices.begin(), indices.end(),
                        [&](std::uint8_t i) { return i >= layout.PaletteCount; })) {
            throw Error("The Targa picture uses a palette index outside its palette.");
        }
        const std::string bytes = std::to_string(indices.size());
        tex.Seek(layout.indexPos);
        if (xbox) {
            reporter.ShowStatus("TGA->PALN: [4/5] Writing Xbox PALN data to TEX file (" + bytes +
                                " bytes)...");
            std::vector<std::uint8_t> swizzled(indices.size());
            SwizzleLevel(indices, swizzled, width, height, 1, false);
            tex.Write(swizzled);
        } else {
            reporter.ShowStatus("TGA->PALN: [4/5] Writing PALN data to TEX file (" + bytes + " bytes)...");
            tex.Write(indices);
        }

        // PaletteCount itself is stepped over, never written; the palette is never swizzled.
        const std::span<const std::uint8_t> palette = PixelBytes(std::as_const(image).Palette());
        reporter.ShowStatus("TGA->PALN: [4/5] Writing PALN palette to TEX file (" +
                            std::to_string(palette.size()) + " bytes)...");
        tex.Seek(layout.palettePos);
        tex.Write(palette);
        reporter.ShowStatus("TGA->PALN: [5/5] Done! (Import successfull)");
    });
}

} // namespace quornel
