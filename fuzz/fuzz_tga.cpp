// Feeds arbitrary bytes to both Targa readers. Any input may be refused, with ESIBadFormat only;
// an accepted picture must hold only indices inside its palette.
#include "codecs/class_Images.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    try {
        quornel::TSaveImage32 rgba;
        rgba.LoadFromTgaMemory(file);
        if (rgba.Pixels.Data().size() != static_cast<std::size_t>(rgba.Width()) * rgba.Height()) {
            std::abort();
        }
        (void)rgba.CreateBitmap();
    } catch (const quornel::ESIBadFormat&) {
    }
    try {
        quornel::TSaveImage paletted;
        paletted.LoadFromTgaMemory(file);
        if (paletted.ColorCount() != paletted.PaletteSize() || paletted.PaletteSize() > 256) {
            std::abort();
        }
        for (const std::uint8_t index : paletted.Pixels.Data()) {
            if (index >= paletted.PaletteSize()) {
                std::abort();
            }
        }
    } catch (const quornel::ESIBadFormat&) {
    }
    return 0;
}
