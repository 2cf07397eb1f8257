// Feeds arbitrary bytes to the routing probe and the picture decoders of the converting import, the format
// sniffed as the import does (a file matching no signature taken as Targa). Any input may be refused, with
// quornel::Error only; a picture read has the size it says, the size its header gives before decoding, within
// the limit given, a PNG read row by row gives the same pixels or the same refusal, and goes through the PNG
// writer and reader unchanged and through DXT1 and DXT3 blocks to a picture of its size. The limit is kept
// small so that a header claiming the largest picture allowed cannot use up the fuzzer's memory.
#include "FuzzSupport.h"
#include "codecs/Dxt.h"
#include "codecs/Picture.h"
#include "codecs/PictureProbe.h"
#include "codecs/Png.h"
#include "common/Error.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

constexpr std::uint32_t kFuzzMaxSide = 512;

// A PNG read row by row, the rows put together.
class Rows : public quornel::PngRowSink {
public:
    quornel::RgbaPicture picture;
    void Begin(std::uint32_t width, std::uint32_t height) override { picture = {width, height, {}}; }
    void Row(std::uint32_t y, const std::uint8_t* rgba) override {
        QUORNEL_FUZZ_CHECK(picture.rgba.size() == std::size_t{y} * picture.width * 4);
        picture.rgba.insert(picture.rgba.end(), rgba, rgba + std::size_t{picture.width} * 4);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quornel;
    const std::span<const std::uint8_t> file(data, size);
    // The routing probe claims no file a Targa header could begin (its colour map type, byte 1, is 0 or 1).
    if (ProbeRouted(file, "input.webp", PictureFormat::Targa)) {
        QUORNEL_FUZZ_CHECK(size >= 2 && file[1] > 1);
    }
    PictureFormat format = SniffPicture(file, "input.tga");
    // The size the import compares before decoding: read from any header, and the one a decoded picture has.
    const auto headerSize = PictureHeaderSize(file, format);
    RgbaPicture picture;
    bool refused = false;
    try {
        picture = DecodePicture(file, format, kFuzzMaxSide);
    } catch (const Error&) {
        refused = true;
    }
    if (format == PictureFormat::Png) {
        // Row by row: the same refusal, or the same pixels.
        Rows rows;
        bool rowsRefused = false;
        try {
            DecodePng(file, rows, kFuzzMaxSide);
        } catch (const Error&) {
            rowsRefused = true;
        }
        QUORNEL_FUZZ_CHECK(rowsRefused == refused);
        QUORNEL_FUZZ_CHECK(refused || rows.picture.rgba == picture.rgba);
    }
    if (refused) {
        return 0;
    }
    QUORNEL_FUZZ_CHECK(picture.width >= 1 && picture.height >= 1);
    QUORNEL_FUZZ_CHECK(picture.width <= kFuzzMaxSide && picture.height <= kFuzzMaxSide);
    QUORNEL_FUZZ_CHECK(picture.rgba.size() == std::size_t{picture.width} * picture.height * 4);
    QUORNEL_FUZZ_CHECK(headerSize && headerSize->first == picture.width &&
                       headerSize->second == picture.height);

    const RgbaPicture again = DecodePng(EncodePng(picture));
    QUORNEL_FUZZ_CHECK(again.width == picture.width && again.height == picture.height);
    QUORNEL_FUZZ_CHECK(again.rgba == picture.rgba);

    if (std::uint64_t{picture.width} * picture.height <= 64 * 64) {
        for (const BlockFormat f : {BlockFormat::Dxt1, BlockFormat::Dxt3}) {
            const auto blocks = CompressDxt(f, picture.rgba, picture.width, picture.height, 1);
            QUORNEL_FUZZ_CHECK(blocks.size() == DxtLevelBytes(f, picture.width, picture.height));
            QUORNEL_FUZZ_CHECK(DecompressDxt(f, blocks, picture.width, picture.height).size() ==
                               picture.rgba.size());
        }
    }
    return 0;
}
