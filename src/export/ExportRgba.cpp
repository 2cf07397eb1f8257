#include "codecs/Targa.h"
#include "codecs/XboxSwizzle.h"
#include "common/ConversionSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "export/Exporters.h"
#include "tex/Payload.h"

namespace quornel {

namespace {

// The export with its last step, saving the picture, left to save.
template <class Save>
void ExportRgba(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset, Save save) {
    reporter.ShowStatus("RGBA->TGA: [1/4] Reading RGBA header in TEX file...");
    const EntryInfo entry = LocatePayload(tex, entryOffset);
    if (entry.header.TypeTag != kTagRgba || entry.header.TypeTag2 != kTagRgba) {
        throw Error("Not an RGBA texture!");
    }
    tex.ReadU32(); // LevelSize of level 1: the dimensions decide the byte count

    RunReported(reporter, [&] {
        reporter.ShowStatus("RGBA->TGA: [2/4] Reading RGBA data from TEX file...");
        const std::uint32_t width = entry.header.Width;
        const std::uint32_t height = entry.header.Height;
        const std::uint64_t bytes = std::uint64_t{width} * height * 4;
        // Refuse a level cut short by the end of the file before the picture is allocated, with the Xbox
        // option on or off alike: the missing texels would otherwise be undefined.
        const std::uint64_t dataPos = tex.Position();
        if (dataPos > tex.Size() || bytes > tex.Size() - dataPos) {
            throw Error("The RGBA data of \"" + entry.name + "\" (" + std::to_string(bytes) +
                        " bytes) runs past the end of the TEX file.");
        }
        // Only level 1 is read, but an entry lying over the header or the table is damaged as a whole.
        CheckRgbaPayloadPlace(entry);
        TSaveImage32 image;
        image.Init(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        const std::span<std::uint8_t> pixels = PixelBytes(image.Pixels.Data());
        if (xbox) {
            reporter.ShowStatus("RGBA->TGA: [2/4] Reading RGBA data from TEX file... Xbox unswizzle...");
            std::vector<std::uint8_t> swizzled = tex.ReadExact(static_cast<std::size_t>(bytes));
            SwizzleLevel(swizzled, pixels, width, height, 4, true);
        } else {
            // Level data and the picture share one byte order: read straight into it.
            tex.ReadExact(pixels);
        }
        reporter.ShowStatus("RGBA->TGA: [3/4] Converting RGBA data...");
        reporter.ShowStatus("RGBA->TGA: [4/4] Saving Targa 32bpp file...");
        save(image);
        reporter.ShowStatus("RGBA->TGA: Done! (Export successfull)");
    });
}

} // namespace

void ExportRgbaToTga(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     const std::filesystem::path& target) {
    ExportRgba(tex, reporter, xbox, entryOffset, [&](const TSaveImage32& image) {
        RefuseTexAsTarget(tex, target);
        image.SaveToTga(target);
    });
}

void ExportRgbaToTga(FileStream& tex, Reporter& reporter, bool xbox, std::uint32_t entryOffset,
                     std::vector<std::uint8_t>& bytes) {
    ExportRgba(tex, reporter, xbox, entryOffset,
               [&](const TSaveImage32& image) { bytes = image.TgaBytes(); });
}

} // namespace quornel
