// Feeds arbitrary bytes to both Targa readers, through a file (LoadFromTga and the banded ReadTgaRows, what
// the imports use) and from memory (LoadFromTgaMemory), which are separate code paths. Any input may be
// refused, with ESIBadFormat only. The paths must agree: the same refusal text, or the same picture. An
// accepted paletted picture holds only indices inside its palette and shows the true-colour picture, and a
// true-colour picture saved and read again is unchanged.
#include "FuzzSupport.h"
#include "codecs/Targa.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using quornel::TColorRGBA;

// A picture as read, or the refusal text.
struct Outcome {
    std::optional<std::string> refusal;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<TColorRGBA> pixels;  // rows from the top
    std::vector<TColorRGBA> palette; // paletted reads only
    std::vector<std::uint8_t> indices;

    bool operator==(const Outcome&) const = default;
};

template <class Load>
Outcome Read32(Load load) {
    Outcome out;
    try {
        quornel::TSaveImage32 image;
        load(image);
        out.width = image.Width();
        out.height = image.Height();
        const auto data = image.Pixels.Data();
        QUORNEL_FUZZ_CHECK(data.size() == static_cast<std::size_t>(out.width) * out.height);
        out.pixels.assign(data.begin(), data.end());
    } catch (const quornel::ESIBadFormat& e) {
        out.refusal = e.what();
    }
    return out;
}

template <class Load>
Outcome ReadPaletted(Load load) {
    Outcome out;
    try {
        quornel::TSaveImage image;
        load(image);
        out.width = image.Width();
        out.height = image.Height();
        QUORNEL_FUZZ_CHECK(image.ColorCount() == image.PaletteSize() && image.PaletteSize() <= 256);
        const auto data = image.Pixels.Data();
        QUORNEL_FUZZ_CHECK(data.size() == static_cast<std::size_t>(out.width) * out.height);
        out.palette.assign(image.Palette().begin(), image.Palette().end());
        out.indices.assign(data.begin(), data.end());
        for (const std::uint8_t index : out.indices) {
            QUORNEL_FUZZ_CHECK(index < out.palette.size());
        }
    } catch (const quornel::ESIBadFormat& e) {
        out.refusal = e.what();
    }
    return out;
}

// Collects the rows ReadTgaRows hands on into a picture.
class RowCollector : public quornel::TTgaRowSink {
public:
    void Begin(std::int32_t width, std::int32_t height) override {
        QUORNEL_FUZZ_CHECK(!begun_ && width >= 0 && height >= 0);
        begun_ = true;
        out.width = width;
        out.height = height;
        out.pixels.assign(static_cast<std::size_t>(width) * height, TColorRGBA{});
        seen_.assign(static_cast<std::size_t>(height), false);
    }
    void Row(std::int32_t y, const std::uint8_t* bgra) override {
        QUORNEL_FUZZ_CHECK(begun_ && y >= 0 && y < out.height && !seen_[static_cast<std::size_t>(y)]);
        seen_[static_cast<std::size_t>(y)] = true;
        for (std::int32_t x = 0; x < out.width; ++x, bgra += 4) {
            out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                TColorRGBA{bgra[2], bgra[1], bgra[0], bgra[3]};
        }
    }
    // A picture without columns has no rows to hand on.
    bool AllRows() const {
        if (out.width == 0) {
            return true;
        }
        for (const bool seen : seen_) {
            if (!seen) {
                return false;
            }
        }
        return true;
    }

    Outcome out;

private:
    bool begun_ = false;
    std::vector<bool> seen_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quornel;
    const std::span<const std::uint8_t> file(data, size);
    const auto path = fuzz::WorkDir() / "input.tga";
    fuzz::WriteFile(path, file);

    const Outcome fromMemory = Read32([&](TSaveImage32& image) { image.LoadFromTgaMemory(file); });
    const Outcome fromFile = Read32([&](TSaveImage32& image) { image.LoadFromTga(path); });
    QUORNEL_FUZZ_CHECK(fromMemory == fromFile);

    RowCollector rows;
    try {
        ReadTgaRows(path, rows);
        QUORNEL_FUZZ_CHECK(rows.AllRows());
    } catch (const ESIBadFormat& e) {
        rows.out = Outcome{};
        rows.out.refusal = e.what();
    }
    QUORNEL_FUZZ_CHECK(rows.out == fromFile);

    const Outcome paletted = ReadPaletted([&](TSaveImage& image) { image.LoadFromTgaMemory(file); });
    const Outcome palettedFile = ReadPaletted([&](TSaveImage& image) { image.LoadFromTga(path); });
    QUORNEL_FUZZ_CHECK(paletted == palettedFile);

    if (!paletted.refusal) {
        // Both classes read the same header, so a picture one accepts the other accepts too.
        QUORNEL_FUZZ_CHECK(!fromMemory.refusal && paletted.width == fromMemory.width &&
                           paletted.height == fromMemory.height);
        for (std::size_t i = 0; i < paletted.indices.size(); ++i) {
            QUORNEL_FUZZ_CHECK(paletted.palette[paletted.indices[i]] == fromMemory.pixels[i]);
        }
    }

    if (!fromMemory.refusal) {
        TSaveImage32 image;
        image.LoadFromTgaMemory(file);
        const auto saved = fuzz::WorkDir() / "saved.tga";
        image.SaveToTga(saved);
        const Outcome again = Read32([&](TSaveImage32& copy) { copy.LoadFromTga(saved); });
        QUORNEL_FUZZ_CHECK(again == fromMemory);
    }
    return 0;
}
