// The demo archive: a small resource archive whose TEX entry holds textures of every kind, drawn here, so a
// newcomer can try the window and the other commands at once.
#include "cli/Commands.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/TempFolder.h"
#include "tex/TexFormat.h"
#include "tex/TexWriter.h"
#include "workspace/Container.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>

namespace fs = std::filesystem;

namespace quornel::cli {

namespace {

// One texel with eight bits a channel. DrawRgba writes the fields in this order, and the DXT path
// reduces them to fewer bits.
struct Rgba {
    std::uint8_t r, g, b, a;
};

// A picture as a function of the position in [0, 1] x [0, 1], so every mipmap level draws the same shape.
using Picture = std::function<Rgba(float u, float v)>;

// Values outside 0 to 1 are clamped, so the pictures may overshoot. Adding 0.5 before the
// truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.
std::uint8_t Byte(float value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Maps the first texel to 0 and the last to exactly 1. A side of one texel would divide by zero,
// so it samples the middle, 0.5.
float Coord(std::uint32_t i, std::uint32_t n) {
    return n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.5f;
}

std::vector<std::uint8_t> DrawRgba(const Picture& picture, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> texels;
    texels.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgba c = picture(Coord(x, w), Coord(y, h));
            texels.insert(texels.end(), {c.r, c.g, c.b, c.a});
        }
    }
    return texels;
}

// Each level is drawn afresh from the picture, not averaged from the one before. w and h are this
// function's own copies; they are halved after the append, so the full size comes first.
std::vector<std::uint8_t> RgbaPayload(const Picture& picture, std::uint32_t w, std::uint32_t h,
                                      std::uint32_t mipCount) {
    std::vector<std::uint8_t> payload;
    for (std::uint32_t level = 0; level < LevelCount(mipCount); ++level) {
        AppendLevel(payload, DrawRgba(picture, w, h));
        HalveLevel(w, h);
    }
    return payload;
}

// Packs red into the top five bits, green into the middle six and blue into the low five by
// dropping the low bits: {220, 60, 40} becomes 27, 15 and 5, which is 0xD9E5.
std::uint16_t Rgb565(const Rgba& c) {
    return static_cast<std::uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
}

// One solid colour per 4 x 4 block (both end colours equal, every index 0): simple and valid S3TC data.
std::vector<std::uint8_t> DxtLevel(const Picture& picture, std::uint32_t w, std::uint32_t h, bool dxt3) {
    // Rounds up to whole blocks, so a level 2 texels wide still gets (2 + 3) / 4 = 1 block.
    const std::uint32_t bw = std::max(1u, (w + 3) / 4);
    const std::uint32_t bh = std::max(1u, (h + 3) / 4);
    std::vector<std::uint8_t> data;
    for (std::uint32_t by = 0; by < bh; ++by) {
        for (std::uint32_t bx = 0; bx < bw; ++bx) {
            // Samples the block's centre: with 16 blocks across, the first is read at u = 0.5 / 16
            // = 0.03125.
            const Rgba c = picture((static_cast<float>(bx) + 0.5f) / static_cast<float>(bw),
                                   (static_cast<float>(by) + 0.5f) / static_cast<float>(bh));
            if (dxt3) {
                // DXT3 puts eight alpha bytes before the colours, four bits a texel. The top four
                // bits fill both halves of each byte: alpha 96 becomes 6, stored as 0x66.
                const std::uint8_t a4 = static_cast<std::uint8_t>(c.a >> 4);
                data.insert(data.end(), 8, static_cast<std::uint8_t>(a4 | a4 << 4));
            }
            const std::uint16_t c565 = Rgb565(c);
            const auto lo = static_cast<std::uint8_t>(c565 & 0xFF);
            const auto hi = static_cast<std::uint8_t>(c565 >> 8);
            // Both end colours go low byte first, then four bytes of indices. Equal end colours
            // put DXT1 in the mode where index 3 is transparent, so the zero indices also keep the
            // block opaque.
            data.insert(data.end(), {lo, hi, lo, hi, 0, 0, 0, 0});
        }
    }
    return data;
}

// dxt3 must agree with the tag the entry is given: it makes a block 16 bytes instead of 8.
std::vector<std::uint8_t> DxtPayload(const Picture& picture, std::uint32_t w, std::uint32_t h,
                                     std::uint32_t mipCount, bool dxt3) {
    std::vector<std::uint8_t> payload;
    for (std::uint32_t level = 0; level < LevelCount(mipCount); ++level) {
        AppendLevel(payload, DxtLevel(picture, w, h, dxt3));
        HalveLevel(w, h);
    }
    return payload;
}

// Concentric rings of a 16-colour palette.
std::vector<std::uint8_t> PalnPayload(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> indices;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const float dx = Coord(x, w) - 0.5f;
            const float dy = Coord(y, h) - 0.5f;
            // The remainder keeps the index inside the 16 colours. In a corner the distance is
            // about 0.707, which gives 16 and wraps to 0.
            indices.push_back(
                static_cast<std::uint8_t>(static_cast<int>(std::sqrt(dx * dx + dy * dy) * 24.0f) % 16));
        }
    }
    std::vector<std::uint8_t> payload;
    AppendLevel(payload, indices);
    std::vector<std::uint8_t> palette;
    for (int i = 0; i < 16; ++i) {
        const float t = static_cast<float>(i) / 15.0f;
        // Runs from {255, 128, 0} at index 0 towards blue. Only the last colour is transparent, so
        // one ring shows alpha.
        palette.insert(palette.end(), {Byte(1.0f - t), Byte(0.5f + 0.5f * std::sin(t * 6.0f)), Byte(t),
                                       static_cast<std::uint8_t>(i == 15 ? 0 : 255)});
    }
    const auto count = static_cast<std::uint32_t>(palette.size() / 4);
    // The colour count precedes the palette as four bytes, low byte first. Only the low byte is
    // filled, which holds for up to 255 colours.
    payload.insert(payload.end(), {static_cast<std::uint8_t>(count), 0, 0, 0});
    payload.insert(payload.end(), palette.begin(), palette.end());
    return payload;
}

// Size and mip count are recorded as given, not checked against the payload, so callers must pass
// the same numbers to both.
NewTexEntry Entry(const char* tag, const char* name, std::uint16_t w, std::uint16_t h, std::uint32_t mipCount,
                  std::vector<std::uint8_t> payload, std::uint32_t index) {
    NewTexEntry e;
    e.tag = tag;
    e.name = name;
    e.width = w;
    e.height = h;
    e.mipCount = mipCount;
    // Must be read before the payload is moved away below.
    e.size = static_cast<std::uint32_t>(payload.size());
    e.index = index;
    e.payload = std::move(payload);
    return e;
}

std::vector<std::uint8_t> DemoTex() {
    const Picture gradient = [](float u, float v) {
        const float d = std::hypot(u - 0.5f, v - 0.5f);
        // Alpha is full near the centre and fades outwards: at the middle of an edge d is 0.5, so
        // 1.2 - 0.8 = 0.4 gives 102.
        return Rgba{Byte(u), Byte(v), Byte(1.0f - u * v), Byte(1.2f - d * 1.6f)};
    };
    const Picture checker = [](float u, float v) {
        // Just under 8 and 4, so that u = 1 or v = 1 falls in the last square (7 or 3) instead of
        // starting another.
        const bool dark = (static_cast<int>(u * 7.99f) + static_cast<int>(v * 3.99f)) % 2 == 0;
        return dark ? Rgba{40, 40, 60, 255} : Rgba{230, 200, 90, 255};
    };
    const Picture disc = [](float u, float v) {
        const float d = std::hypot(u - 0.5f, v - 0.5f);
        return d < 0.35f ? Rgba{220, 60, 40, 255} : Rgba{30, 90, 160, 255};
    };
    const Picture stripes = [](float u, float v) {
        const bool band = static_cast<int>((u + v) * 4.0f) % 2 == 0;
        return band ? Rgba{250, 250, 250, 255} : Rgba{60, 160, 60, 96};
    };
    std::vector<NewTexEntry> entries;
    entries.push_back(
        Entry(kTagRgba, "demo/gradient_mipmapped", 64, 64, 7, RgbaPayload(gradient, 64, 64, 7), 1));
    entries.push_back(Entry(kTagRgba, "demo/checker", 32, 16, 1, RgbaPayload(checker, 32, 16, 1), 2));
    entries.push_back(
        Entry(kTagDxt1, "demo/disc_mipmapped", 64, 64, 7, DxtPayload(disc, 64, 64, 7, false), 3));
    entries.push_back(Entry(kTagDxt3, "demo/stripes", 32, 32, 1, DxtPayload(stripes, 32, 32, 1, true), 4));
    entries.push_back(Entry(kTagPaln, "demo/rings", 32, 32, 1, PalnPayload(32, 32), 5));
    // A kind the program lists but never reads.
    entries.push_back(Entry("5TXD", "demo/unknown_kind", 16, 16, 1, DxtPayload(disc, 16, 16, 1, true), 6));
    return BuildTexFile(entries);
}

} // namespace

void DemoCommand(const fs::path& dir, std::ostream& out, ConsoleReporter& /*reporter*/) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Tests the outcome rather than ec, so a folder that already exists passes and a plain file of
    // that name fails.
    if (!fs::is_directory(dir)) {
        throw Error("Cannot create the folder " + DisplayName(dir) + (ec ? ". " + ec.message() : "."));
    }
    const fs::path archive = dir / "demo01.zip";
    // The members are written here first, so the user's folder receives only the archive. It has
    // to live until WriteNewArchive has read them.
    TempFolder stage;
    const std::vector<std::string> names = {"demo01.tex", "demo01_readme.txt"};
    const auto tex = DemoTex();
    WriteWholeFile(stage.Path() / names[0], tex);
    const std::string readme =
        "A demo resource archive for Quornel: its TEX file holds RGBA, DXT1, DXT3 and PALN "
        "textures, with and without mipmaps, and one entry of an unknown kind.\n";
    WriteWholeFile(
        stage.Path() / names[1],
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(readme.data()), readme.size()));
    WriteNewArchive(archive, stage.Path(), names, "the demo archive");
    out << DisplayName(archive) << '\n';
}

} // namespace quornel::cli
