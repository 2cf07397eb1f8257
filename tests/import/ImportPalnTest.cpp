// Targa to PALN import: palette in order of first occurrence, Xbox order of the indices, and refusals.
#include "codecs/XboxSwizzle.h"
#include "import/Importers.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quornel::test {
namespace {

// A picture with `colours` distinct colours, each pixel a different one while they last.
std::vector<TColorRGBA> ColourPicture(std::uint32_t w, std::uint32_t h, std::uint32_t colours) {
    std::vector<TColorRGBA> pixels(std::size_t{w} * h);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The colour number starts again at 0 after the last colour, so the picture has all of
        // them only when it has at least that many pixels.
        const auto c = static_cast<std::uint32_t>(i % colours);
        // The first byte alone tells 256 colours apart. Colour 256 wraps to the first three bytes
        // of colour 0 (0, 255, 0) and differs from it only in the last, 129 against 1, which is
        // what lets the 257-colour refusal work.
        pixels[i] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c),
                     static_cast<std::uint8_t>(c * 7), static_cast<std::uint8_t>(c / 2 + 1)};
    }
    return pixels;
}

// The palette and indices a bottom-left Targa of the picture must give: colours numbered as they first occur
// in file order, the bottom row first.
void ExpectedPaln(const std::vector<TColorRGBA>& topFirst, std::uint32_t w, std::uint32_t h,
                  std::vector<std::uint8_t>& indices, std::vector<std::uint8_t>& palette) {
    std::vector<TColorRGBA> colours;
    indices.assign(std::size_t{w} * h, 0);
    for (std::uint32_t r = 0; r < h; ++r) {
        // r counts rows as the file stores them and y as the picture does: with h = 2, file row 0
        // is picture row 1.
        const std::uint32_t y = h - 1 - r;
        for (std::uint32_t x = 0; x < w; ++x) {
            const TColorRGBA& p = topFirst[std::size_t{y} * w + x];
            const auto it = std::find(colours.begin(), colours.end(), p);
            // Taken before the push_back, which may invalidate it. For a new colour the index
            // equals the old number of colours, the very place the colour is then stored.
            const auto index = static_cast<std::size_t>(it - colours.begin());
            if (it == colours.end()) {
                colours.push_back(p);
            }
            // Numbering follows the file's rows, but the index is stored at the pixel's top-first
            // place. The cast to one byte holds for at most 256 colours.
            indices[std::size_t{y} * w + x] = static_cast<std::uint8_t>(index);
        }
    }
    palette = LevelBytes(colours);
}

// A PALN entry between two RGBA entries, so that a write outside its own data shows up in a
// neighbour when whole files are compared. Each import goes to entry 1.
struct Fixture {
    Fixture(std::uint16_t w, std::uint16_t h, std::uint32_t paletteCount)
        : width(w), height(h), tex(LayoutOf({RgbaEntry("before", 2, 2), PalnEntry("pal", w, h, paletteCount),
                                             RgbaEntry("after", 2, 2)})) {}

    void Import(const std::vector<std::uint8_t>& tga, bool xbox = false) {
        WriteBytes(tex / "in.tga", tga);
        ImportTgaToPaln(tex.Stream(), reporter, xbox, tex.Offset(1), tex / "in.tga");
    }
    // The index data follows the 4-byte size of the level.
    std::size_t IndexPos() const { return PayloadPos(tex.Offset(1), "pal") + 4; }
    // Past one index byte per pixel and the 4-byte colour count: for 16x16 the palette starts 260
    // bytes after the indices.
    std::size_t PalettePos() const { return IndexPos() + std::size_t{width} * height + 4; }
    // Builds the expected file from the original bytes and replaces just the indices and the
    // palette. Comparing with it therefore also proves that the stored level size, the colour
    // count and the neighbours were left as they were.
    std::vector<std::uint8_t> With(const std::vector<std::uint8_t>& indices,
                                   const std::vector<std::uint8_t>& palette) const {
        auto bytes = tex.Original();
        std::copy(indices.begin(), indices.end(), bytes.begin() + static_cast<std::ptrdiff_t>(IndexPos()));
        std::copy(palette.begin(), palette.end(), bytes.begin() + static_cast<std::ptrdiff_t>(PalettePos()));
        return bytes;
    }

    std::uint16_t width, height;
    TexOnDisk tex;
    RecordingReporter reporter;
};

TEST(ImportTgaToPalnTest, AllTwoHundredFiftySixColoursReplaced) {
    // The palette must match the picture's colour count exactly, so 256 pixels of 256 colours fill
    // both the largest palette and every index value from 0 to 255.
    Fixture f(16, 16, 256);
    const auto picture = ColourPicture(16, 16, 256);
    f.Import(TgaBytes(16, 16, picture));
    EXPECT_EQ(
        f.reporter.events,
        (std::vector<std::string>{"status: TGA->PALN: [1/5] Reading TGA file...",
                                  "status: TGA->PALN: [2/5] Reading TEX file...",
                                  "status: TGA->PALN: [3/5] Converting data to PALN...",
                                  "status: TGA->PALN: [4/5] Writing PALN data to TEX file (256 bytes)...",
                                  "status: TGA->PALN: [4/5] Writing PALN palette to TEX file (1024 bytes)...",
                                  "status: TGA->PALN: [5/5] Done! (Import successfull)"}));
    std::vector<std::uint8_t> indices, palette;
    ExpectedPaln(picture, 16, 16, indices, palette);
    // The whole file is compared, not just the entry.
    EXPECT_EQ(f.tex.Bytes(), f.With(indices, palette));
}

TEST(ImportTgaToPalnTest, PaletteEntryKeepsItsByteOrder) {
    Fixture f(2, 1, 2);
    f.Import(TgaBytes(2, 1, {{10, 20, 30, 255}, {1, 2, 3, 4}}));
    // With a single row, file order and picture order agree, so the first pixel's colour must come
    // first in the palette.
    EXPECT_EQ(Slice(f.tex.Bytes(), f.PalettePos(), 8),
              (std::vector<std::uint8_t>{10, 20, 30, 255, 1, 2, 3, 4}));
    EXPECT_EQ(Slice(f.tex.Bytes(), f.IndexPos(), 2), (std::vector<std::uint8_t>{0, 1}));
}

TEST(ImportTgaToPalnTest, ColoursDifferingOnlyInAlphaAreTwo) {
    Fixture f(2, 2, 2);
    f.Import(TgaBytes(2, 2, {{5, 5, 5, 0}, {5, 5, 5, 255}, {5, 5, 5, 255}, {5, 5, 5, 0}}));
    EXPECT_TRUE(f.reporter.Errors().empty()) << Joined(f.reporter.events);
    // File order starts at the bottom row: (5, 5, 5, 255) comes first.
    EXPECT_EQ(Slice(f.tex.Bytes(), f.PalettePos(), 8), (std::vector<std::uint8_t>{5, 5, 5, 255, 5, 5, 5, 0}));
    // The bottom row (255, 0) in alpha numbers 255 as 0 and 0 as 1. The top row (0, 255) then
    // reads 1, 0 and the bottom row 0, 1.
    EXPECT_EQ(Slice(f.tex.Bytes(), f.IndexPos(), 4), (std::vector<std::uint8_t>{1, 0, 0, 1}));
}

TEST(ImportTgaToPalnTest, XboxSwizzlesTheIndicesOnly) {
    Fixture plain(8, 4, 5);
    Fixture xbox(8, 4, 5);
    const auto picture = ColourPicture(8, 4, 5);
    plain.Import(TgaBytes(8, 4, picture));
    xbox.Import(TgaBytes(8, 4, picture), true);
    const auto linear = Slice(plain.tex.Bytes(), plain.IndexPos(), 32);
    std::vector<std::uint8_t> swizzled(32);
    // The expected Xbox order is made from the plain import's indices, one byte per pixel. The
    // last argument, false, goes from linear to swizzled; true would go back.
    SwizzleLevel(linear, swizzled, 8, 4, 1, false);
    // Without this check the next one could pass even if swizzling moved nothing at this size.
    EXPECT_NE(swizzled, linear);
    EXPECT_EQ(Slice(xbox.tex.Bytes(), xbox.IndexPos(), 32), swizzled);
    // Five colours of 4 bytes, the same in both files: the palette stays in linear order.
    EXPECT_EQ(Slice(xbox.tex.Bytes(), xbox.PalettePos(), 20),
              Slice(plain.tex.Bytes(), plain.PalettePos(), 20));
    EXPECT_EQ(xbox.reporter.Statuses().at(3),
              "TGA->PALN: [4/5] Writing Xbox PALN data to TEX file (32 bytes)...");
}

// The Targa's origin corner decides where each file pixel lies in the picture, so every corner stores the
// same picture in the entry: the colour that palette[index] gives each pixel is the picture's own. Only the
// numbering follows file order, and a bottom-left file numbers from the bottom row.
class ImportPalnOriginTest : public ::testing::TestWithParam<std::uint8_t> {};

// Bits 4 and 5 of the Targa descriptor give the corner: 0x08 gives 0, 0x18 gives 1, 0x28 gives 2
// and 0x38 gives 3. The names become part of the test names, so they must be distinct and free of
// punctuation.
std::string CornerName(const ::testing::TestParamInfo<std::uint8_t>& item) {
    static const char* const kNames[] = {"BottomLeft", "BottomRight", "TopLeft", "TopRight"};
    return kNames[(item.param >> 4) & 3];
}

TEST_P(ImportPalnOriginTest, EveryCornerStoresThePictureTheRightWayUp) {
    const std::uint8_t descriptor = GetParam();
    const std::uint16_t w = 3;
    const std::uint16_t h = 2;
    // Six distinct colours, so a flipped or mirrored picture cannot match by chance.
    const auto picture = ColourPicture(w, h, 6);
    Fixture f(w, h, 6);
    f.Import(TgaBytes(w, h, picture, descriptor));
    ASSERT_TRUE(f.reporter.Errors().empty()) << Joined(f.reporter.events);
    const auto bytes = f.tex.Bytes();
    const auto indices = Slice(bytes, f.IndexPos(), std::size_t{w} * h);
    const auto palette = Slice(bytes, f.PalettePos(), 6 * 4);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::size_t c = std::size_t{indices[i]} * 4;
        // Stops the test before a wrong index reads past the 24 palette bytes.
        ASSERT_LT(c + 3, palette.size());
        const TColorRGBA stored{palette[c], palette[c + 1], palette[c + 2], palette[c + 3]};
        // Each pixel is looked up through the stored palette, so the check holds whatever order
        // the colours were numbered in.
        EXPECT_EQ(stored, picture[i])
            << "pixel (" << i % w << ", " << i / w << "), descriptor " << static_cast<int>(descriptor);
    }
    // ExpectedPaln numbers from the bottom row, left to right, which is the file order of this
    // corner alone.
    if (descriptor == 0x08) {
        std::vector<std::uint8_t> expectedIndices, expectedPalette;
        ExpectedPaln(picture, w, h, expectedIndices, expectedPalette);
        EXPECT_EQ(indices, expectedIndices);
        EXPECT_EQ(palette, expectedPalette);
    }
}

INSTANTIATE_TEST_SUITE_P(Corners, ImportPalnOriginTest,
                         ::testing::Values(std::uint8_t{0x08}, std::uint8_t{0x18}, std::uint8_t{0x28},
                                           std::uint8_t{0x38}),
                         CornerName);

// A Targa and an entry that do not go together. texRead says whether the refusal comes after the
// second status line, that is, once the entry has been read. tga is a function so that the bytes
// are made when the test runs.
struct RefusalRow {
    const char* name;
    std::uint16_t w, h;
    std::uint32_t paletteCount;
    std::function<std::vector<std::uint8_t>()> tga;
    std::string error;
    bool texRead;
};

// Found by GoogleTest when it prints a parameter; without it the row would be shown as raw bytes.
void PrintTo(const RefusalRow& r, std::ostream* os) {
    *os << r.name;
}

class ImportPalnRefusalTest : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ImportPalnRefusalTest, RefusedAndUnchanged) {
    const RefusalRow& row = GetParam();
    Fixture f(row.w, row.h, row.paletteCount);
    f.Import(row.tga());
    std::vector<std::string> expected = {"status: TGA->PALN: [1/5] Reading TGA file..."};
    if (row.texRead) {
        expected.push_back("status: TGA->PALN: [2/5] Reading TEX file...");
    }
    // A refusal is reported twice, as a status and then as an error, and nothing may follow it.
    expected.push_back("status: Error: " + row.error);
    expected.push_back("error: Error: " + row.error);
    EXPECT_EQ(f.reporter.events, expected) << Joined(f.reporter.events);
    EXPECT_TRUE(f.tex.Unchanged());
}

// Each row is wrong in one way only. 16x17 gives 272 pixels, enough for 257 colours, and is
// refused before the TEX file is read, so its size never matters. The 4x3 picture has the four
// colours the palette asks for, which leaves the resolution as the only reason.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ImportPalnRefusalTest,
    ::testing::Values(RefusalRow{"TwoHundredOfTwoHundredFiftySix", 16, 16, 256,
                                 [] { return TgaBytes(16, 16, ColourPicture(16, 16, 200)); },
                                 "Wrong number of unique colors in TGA : 200 [should be 256]", true},
                      RefusalRow{"MoreThan256", 16, 17, 256,
                                 [] { return TgaBytes(16, 17, ColourPicture(16, 17, 257)); },
                                 "More than 256 unique colors. (Unsupported)", false},
                      RefusalRow{"ResolutionShort", 4, 4, 4,
                                 [] { return TgaBytes(4, 3, ColourPicture(4, 3, 4)); },
                                 "Wrong TGA resolution 4x3 [should be 4x4]", true},
                      RefusalRow{"NotATarga", 4, 4, 4, [] { return PatternBytes(100); },
                                 "Source file is not a Targa 32bpp (w/alpha channel) file", false}),
    [](const ::testing::TestParamInfo<RefusalRow>& item) { return std::string(item.param.name); });

// A change to an otherwise good entry, made before the file is built, and the message it must lead
// to.
struct DamageRow {
    const char* name;
    std::function<void(TexEntrySpec&)> damage;
    std::string error;
};

void PrintTo(const DamageRow& r, std::ostream* os) {
    *os << r.name;
}

class ImportPalnDamageTest : public ::testing::TestWithParam<DamageRow> {};

TEST_P(ImportPalnDamageTest, DamagedEntryIsRefusedUnchanged) {
    const DamageRow& row = GetParam();
    TexEntrySpec e = PalnEntry("pal", 2, 2, 2);
    row.damage(e);
    // The entry is the only one, so a payload cut short ends the file too, with no following entry
    // to supply the lost bytes.
    TexOnDisk tex(LayoutOf({e}));
    WriteBytes(tex / "in.tga", TgaBytes(2, 2, ColourPicture(2, 2, 2)));
    RecordingReporter reporter;
    ImportTgaToPaln(tex.Stream(), reporter, false, tex.Offset(), tex / "in.tga");
    EXPECT_EQ(reporter.Errors(), (std::vector<std::string>{"Error: " + row.error}))
        << Joined(reporter.events);
    EXPECT_TRUE(tex.Unchanged());
}

// The good payload is 20 bytes: level size 4, indices 4, colour count 4 and palette 8. The first
// row stores 3 as the level size where 2x2 needs 4, the second drops the last palette byte, and
// the third keeps 10 bytes, which ends the file halfway through the colour count.
INSTANTIATE_TEST_SUITE_P(
    Damage, ImportPalnDamageTest,
    ::testing::Values(DamageRow{"LevelSizeNotWidthTimesHeight",
                                [](TexEntrySpec& e) { StoreU32(e.payload.data(), 3); },
                                "The PALN index data of \"pal\" holds 3 bytes, but 2x2 pixels need 4."},
                      DamageRow{"PaletteCutShort", [](TexEntrySpec& e) { e.payload.pop_back(); },
                                "The PALN data of \"pal\" runs past the end of the TEX file."},
                      DamageRow{"PaletteCountMissing", [](TexEntrySpec& e) { e.payload.resize(4 + 4 + 2); },
                                "The PALN data of \"pal\" runs past the end of the TEX file."}),
    [](const ::testing::TestParamInfo<DamageRow>& item) { return std::string(item.param.name); });

} // namespace
} // namespace quornel::test
