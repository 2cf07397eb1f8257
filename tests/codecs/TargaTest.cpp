/*
 * Checks how TSaveImage32, which holds colours, and TSaveImage, which holds palette indices, read
 * and write uncompressed 32-bit Targa files and convert to and from bitmaps. Most reading tests
 * build a picture as rows from the top, encode it with the Targa helpers, load it into an image
 * and turn the image back into rows for comparison. Others compare saved bytes, palette numbering
 * or exact error texts. Tests that touch the disk use their own temporary folder, and the
 * parameterised loading tests run each case through a file and through memory.
 */
#include "codecs/Targa.h"

#include "common/FileStream.h"
#include "support/CaseName.h"
#include "support/SystemText.h"
#include "support/TargaBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quornel {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

} // namespace

// Lives in the namespace of the colour type so that the test framework finds it by
// argument-dependent lookup. The channels are widened to int because a byte would be printed as a
// character.
void PrintTo(const TColorRGBA& c, std::ostream* os) {
    *os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
}

namespace {

// The two image classes word the same header refusal differently, so a test must pick the text by
// class.
constexpr char kRefused32[] = "Source file is not an uncompressed Targa 32bpp (w/alpha channel) file";
constexpr char kRefusedPalette[] = "Source file is not a Targa 32bpp (w/alpha channel) file";
constexpr char kTooManyColors[] = "More than 256 unique colors. (Unsupported)";

// A picture as rows from the top.
using Picture = std::vector<std::vector<TColorRGBA>>;

// Blue counts the pixels, x + y * w, so no two colours are equal while the picture has at most 256
// pixels; beyond that the bytes wrap. In a 3 x 2 picture with seed 0, column 2 of row 1 is (20,
// 21, 5, 253). The seed shifts red and alpha only.
Picture MakePicture(int w, int h, int seed = 0) {
    Picture p(static_cast<std::size_t>(h), std::vector<TColorRGBA>(static_cast<std::size_t>(w)));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            p[y][x] =
                TColorRGBA{static_cast<std::uint8_t>(x * 10 + seed), static_cast<std::uint8_t>(y * 20 + 1),
                           static_cast<std::uint8_t>(x + y * w), static_cast<std::uint8_t>(255 - x - seed)};
        }
    }
    return p;
}

using TgaFields = test::TgaHeaderFields;

Bytes Header(const TgaFields& f) {
    return test::TgaHeader(f);
}

Bytes Footer() {
    return test::TgaFooter();
}

// A Targa pixel is stored blue first, so the red and blue channels change places here.
void AppendBgra(Bytes& out, const TColorRGBA& c) {
    out.insert(out.end(), {c.b, c.g, c.r, c.a});
}

// Flattens the rows from the top and leaves the storage order to the helper, which follows the
// descriptor. The width is taken from the first row, so all rows must have equal length, and a
// picture without rows is written with width 0.
Bytes MakeTga(const Picture& p, std::uint8_t descriptor, bool footer = true) {
    std::vector<TColorRGBA> topFirst;
    for (const auto& row : p) {
        topFirst.insert(topFirst.end(), row.begin(), row.end());
    }
    return test::TgaBytes(static_cast<std::uint16_t>(p.empty() ? 0 : p[0].size()),
                          static_cast<std::uint16_t>(p.size()), topFirst, descriptor, footer);
}

// The picture stored from the corner named by the descriptor's origin bits (0x00, 0x10, 0x20, 0x30).
Bytes PixelsInFileOrder(const Picture& p, std::uint8_t origin) {
    // The footer is left out so that everything behind the header is pixel data, and no length has
    // to be worked out.
    const Bytes file = MakeTga(p, origin, false);
    return Bytes(file.begin() + test::kTgaHeader, file.end());
}

// Images are addressed column first and a Picture row first, so the indices swap here. Empty sizes
// work too: width 0 with height 4 gives four empty rows, while height 0 gives none.
Picture PictureOf(const TSaveImage32& img) {
    Picture p(static_cast<std::size_t>(img.Height()),
              std::vector<TColorRGBA>(static_cast<std::size_t>(img.Width())));
    for (int y = 0; y < img.Height(); ++y) {
        for (int x = 0; x < img.Width(); ++x) {
            p[y][x] = img.Pixels[x][y];
        }
    }
    return p;
}

// Replaces each index by its colour, so two images compare equal when they look the same, however
// their palettes are numbered. The index check adds its failure to whichever test is running.
Picture PictureOf(const TSaveImage& img) {
    Picture p(static_cast<std::size_t>(img.Height()),
              std::vector<TColorRGBA>(static_cast<std::size_t>(img.Width())));
    for (int y = 0; y < img.Height(); ++y) {
        for (int x = 0; x < img.Width(); ++x) {
            const std::uint8_t index = img.Pixels[x][y];
            EXPECT_LT(index, img.PaletteSize());
            p[y][x] = img.Palette()[index];
        }
    }
    return p;
}

// A readable test name from a row's reason.
std::string NameOf(const std::string& reason, bool fromFile) {
    // Each run of letters and digits starts with a capital and everything else is dropped, as the
    // framework does not accept punctuation in names. "top-left, 0 alpha bits" read from a file
    // becomes TopLeft0AlphaBits_File. Reasons that differ only in punctuation would collide.
    std::string out;
    bool upper = true;
    for (const char ch : reason) {
        // The cast matters because the character functions are undefined for negative values,
        // which a plain char can have.
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
            upper = false;
        } else {
            upper = true;
        }
    }
    return out + (fromFile ? "_File" : "_Memory");
}

// Returns the text of the exception, or a fixed phrase when none is thrown, so that a comparison
// with an expected message fails instead of passing when the call succeeds.
std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Loading through a file and from memory must agree; every test runs both.
enum class Source { File, Memory };

void PrintTo(Source s, std::ostream* os) {
    *os << (s == Source::File ? "from a file" : "from memory");
}

// Works for both image classes. The file route reuses one name within the folder, so a second load
// in the same test overwrites the first file before reading it.
template <class Image>
void Load(Image& img, const Bytes& file, Source source, const TempDir& dir) {
    if (source == Source::Memory) {
        img.LoadFromTgaMemory(file);
        return;
    }
    const auto path = dir / "in.tga";
    WriteBytes(path, file);
    img.LoadFromTga(path);
}

// ---- origin corners ----

struct OriginRow {
    // Bit 4 set means columns start at the right, bit 5 that rows start at the top, and the low
    // four bits count alpha bits. So 0x38 is top-right with 8 alpha bits.
    std::uint8_t descriptor;
    const char* name;
};

void PrintTo(const OriginRow& r, std::ostream* os) {
    *os << r.name;
}

class OriginTest : public ::testing::TestWithParam<std::tuple<OriginRow, Source>> {
protected:
    // A fixture member, so each parameter combination gets a fresh folder that lasts for the whole
    // test body.
    TempDir dir;
};

TEST_P(OriginTest, BothClassesPlaceThePictureUprightWhateverTheCorner) {
    const auto [row, source] = GetParam();
    // Unequal sides and six different colours make a flip, a mirror or swapped axes show up as a
    // difference.
    const Picture picture = MakePicture(3, 2);
    const Bytes file = MakeTga(picture, row.descriptor);

    TSaveImage32 rgba;
    Load(rgba, file, source, dir);
    EXPECT_EQ(rgba.Width(), 3);
    EXPECT_EQ(rgba.Height(), 2);
    EXPECT_EQ(PictureOf(rgba), picture) << row.name;

    TSaveImage paletted;
    Load(paletted, file, source, dir);
    EXPECT_EQ(paletted.Width(), 3);
    EXPECT_EQ(paletted.Height(), 2);
    EXPECT_EQ(PictureOf(paletted), picture) << row.name << ": not upside down, not mirrored";

    // Colours are numbered in the order they occur in the file, whatever the corner.
    const Bytes px = PixelsInFileOrder(picture, row.descriptor & 0x30);
    // All six colours differ, so there is one entry per pixel. This is an assertion because the
    // loop below indexes the palette up to 5.
    ASSERT_EQ(paletted.PaletteSize(), 6);
    EXPECT_EQ(paletted.ColorCount(), 6);
    for (int i = 0; i < 6; ++i) {
        // Rebuilds the colour from its blue, green, red, alpha bytes. For a bottom-left file entry
        // 0 is the left pixel of the lower row, (0, 21, 3, 255), although the image itself is kept
        // from the top.
        const TColorRGBA inFile{px[i * 4 + 2], px[i * 4 + 1], px[i * 4], px[i * 4 + 3]};
        EXPECT_EQ(paletted.Palette()[i], inFile) << row.name << " entry " << i;
    }
}

// Six descriptors times two sources give twelve tests.
INSTANTIATE_TEST_SUITE_P(
    Corners, OriginTest,
    ::testing::Combine(::testing::Values(OriginRow{0x08, "bottom-left"}, OriginRow{0x18, "bottom-right"},
                                         OriginRow{0x28, "top-left"}, OriginRow{0x38, "top-right"},
                                         // Alpha bit count and the two reserved bits are not looked at.
                                         OriginRow{0x20, "top-left, 0 alpha bits"},
                                         OriginRow{0xC3, "bottom-left, reserved bits set"}),
                       ::testing::Values(Source::File, Source::Memory)),
    [](const auto& item) {
        return NameOf(std::get<0>(item.param).name, std::get<1>(item.param) == Source::File);
    });

// ---- round trips ----

struct SizeRow {
    int w;
    int h;
};

void PrintTo(const SizeRow& r, std::ostream* os) {
    *os << r.w << " x " << r.h;
}

class RoundTripTest : public ::testing::TestWithParam<SizeRow> {
protected:
    TempDir dir;
};

TEST_P(RoundTripTest, TrueColourSavesAndReadsBackTheSamePixelsAlphaIncluded) {
    const auto [w, h] = GetParam();
    TSaveImage32 out;
    out.Init(w, h);
    // The expected rows are kept apart from the image, so reading back is checked against
    // independent data and not against what was saved.
    const Picture picture = MakePicture(w, h, 7);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            out.Pixels[x][y] = picture[y][x];
        }
    }
    const auto path = dir / "rt.tga";
    out.SaveToTga(path);
    // Header, four bytes per pixel and footer: a 2 x 3 picture takes 18 + 24 + 26 = 68 bytes. The
    // width is cast first so that the product is computed as a size.
    EXPECT_EQ(ReadBytes(path).size(), 18u + static_cast<std::size_t>(w) * h * 4 + 26u);

    TSaveImage32 in;
    in.LoadFromTga(path);
    // Dimensions are checked apart from the pixels because an empty picture must keep them: 0 x 4
    // has to come back with height 4.
    EXPECT_EQ(in.Width(), w);
    EXPECT_EQ(in.Height(), h);
    EXPECT_EQ(PictureOf(in), picture);
}

TEST_P(RoundTripTest, PaletteSavesAsTrueColourAndReadsBackTheSameColours) {
    const auto [w, h] = GetParam();
    TSaveImage out;
    out.Init(w, h, 5);
    for (int i = 0; i < 5; ++i) {
        out.Palette()[i] =
            TColorRGBA{static_cast<std::uint8_t>(i * 50), 3, static_cast<std::uint8_t>(200 - i), 128};
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The remainder keeps each index within the five entries; neighbouring pixels differ,
            // since a step right adds 3 and a step down adds 1.
            out.Pixels[x][y] = static_cast<std::uint8_t>((x * 3 + y) % 5);
        }
    }
    const auto path = dir / "rt.tga";
    out.SaveToTga(path);

    TSaveImage in;
    in.LoadFromTga(path);
    EXPECT_EQ(in.Width(), w);
    EXPECT_EQ(in.Height(), h);
    // Colours are compared and not indices, because loading numbers the palette afresh in file
    // order.
    EXPECT_EQ(PictureOf(in), PictureOf(out));
    // Colours that no pixel uses are lost in a true-colour file: the 1 x 1 picture comes back with
    // one entry, not five. After a load the palette is exactly as long as the number of colours
    // found.
    EXPECT_LE(in.PaletteSize(), 5);
    EXPECT_EQ(in.ColorCount(), in.PaletteSize());
}

// Width 300 needs both bytes of its header field, and the sizes with a zero test files that have
// no pixels at all.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripTest,
                         ::testing::Values(SizeRow{1, 1}, SizeRow{2, 3}, SizeRow{5, 1}, SizeRow{1, 7},
                                           SizeRow{300, 2}, SizeRow{0, 0}, SizeRow{0, 4}, SizeRow{6, 0},
                                           // More than one write chunk of pixel data.
                                           SizeRow{700, 400}),
                         [](const ::testing::TestParamInfo<SizeRow>& p) {
                             return std::to_string(p.param.w) + "x" + std::to_string(p.param.h);
                         });

// ---- palette numbering ----

TEST(TSaveImageTest, ABACGivesPaletteABCNumberedFromTheBottomLeft) {
    const TColorRGBA a{1, 2, 3, 4}, b{5, 6, 7, 8}, c{9, 10, 11, 12};
    Bytes file = Header(TgaFields{.width = 2, .height = 2});
    // Pixels are appended in file order, so a, b form the bottom row and a, c the top row.
    for (const auto& color : {a, b, a, c}) {
        AppendBgra(file, color);
    }
    TSaveImage img;
    img.LoadFromTgaMemory(file);
    ASSERT_EQ(img.PaletteSize(), 3);
    EXPECT_EQ(img.ColorCount(), 3);
    EXPECT_EQ(img.Palette()[0], a);
    EXPECT_EQ(img.Palette()[1], b);
    EXPECT_EQ(img.Palette()[2], c);
    // Row 1 is the bottom one and was read first, so it holds 0 and 1. The top row reuses 0 for
    // the repeated colour and introduces 2.
    EXPECT_EQ(img.Pixels[0][1], 0);
    EXPECT_EQ(img.Pixels[1][1], 1);
    EXPECT_EQ(img.Pixels[0][0], 0);
    EXPECT_EQ(img.Pixels[1][0], 2);
}

struct ColourCountRow {
    // The file has one pixel more than this, repeating the first colour.
    int distinct;
    bool alphaOnly; // colours differ only in alpha
    bool accepted;
};

void PrintTo(const ColourCountRow& r, std::ostream* os) {
    *os << r.distinct << (r.alphaOnly ? " colours differing in alpha only" : " colours");
}

class ColourCountTest : public ::testing::TestWithParam<ColourCountRow> {};

TEST_P(ColourCountTest, AtMost256DistinctColoursRead) {
    const auto row = GetParam();
    // One row of distinct colours, then a repeat of the first, so the count is of distinct colours.
    Bytes file = Header(TgaFields{.width = static_cast<std::uint16_t>(row.distinct + 1), .height = 1});
    for (int i = 0; i <= row.distinct; ++i) {
        // The last pass has i equal to the count, so k wraps to 0 and the first colour comes
        // again. With 256 colours the file has 257 pixels and must still be accepted.
        const int k = i % row.distinct;
        // Alpha is one byte, so this variant can tell at most 256 colours apart. The other one
        // spills into green: k = 256 gives (0, 1, 0, 255), which still differs from k = 0.
        const TColorRGBA color = row.alphaOnly ? TColorRGBA{7, 7, 7, static_cast<std::uint8_t>(k)}
                                               : TColorRGBA{static_cast<std::uint8_t>(k),
                                                            static_cast<std::uint8_t>(k >> 8), 0, 255};
        AppendBgra(file, color);
    }
    TSaveImage img;
    if (row.accepted) {
        img.LoadFromTgaMemory(file);
        EXPECT_EQ(img.PaletteSize(), row.distinct);
        EXPECT_EQ(img.ColorCount(), row.distinct);
        // The repeat finds entry 0 instead of adding one. The pixel before it holds the highest
        // index, 255 in the largest accepted case, which just fits the one-byte pixel.
        EXPECT_EQ(img.Pixels[row.distinct][0], 0);
        EXPECT_EQ(img.Pixels[row.distinct - 1][0], row.distinct - 1);
    } else {
        try {
            img.LoadFromTgaMemory(file);
            FAIL() << "read " << row.distinct << " colours";
        } catch (const ESIBadFormat& e) {
            EXPECT_STREQ(e.what(), kTooManyColors);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ColourCountTest,
                         ::testing::Values(ColourCountRow{1, false, true}, ColourCountRow{255, false, true},
                                           ColourCountRow{256, false, true},
                                           ColourCountRow{257, false, false},
                                           ColourCountRow{256, true, true}),
                         [](const ::testing::TestParamInfo<ColourCountRow>& p) {
                             return std::to_string(p.param.distinct) +
                                    (p.param.alphaOnly ? "DifferingInAlphaOnly" : "Colours");
                         });

TEST(TSaveImageTest, AlphaAloneMakesADistinctColour) {
    Bytes file = Header(TgaFields{.width = 2, .height = 1});
    // The colour channels agree, so a search that ignored alpha would merge the two pixels into
    // one entry.
    AppendBgra(file, TColorRGBA{10, 20, 30, 255});
    AppendBgra(file, TColorRGBA{10, 20, 30, 0});
    TSaveImage img;
    img.LoadFromTgaMemory(file);
    EXPECT_EQ(img.PaletteSize(), 2);
}

TEST(TSaveImageTest, AddColorReturnsTheFirstEqualEntryOrANewOne) {
    TSaveImage img;
    img.Init(1, 1, 256);
    // The first colour gets index 0 although the palette already has 256 zeroed entries: new
    // colours are numbered by the count of those added, not by the palette's length.
    EXPECT_EQ(img.AddColor(1, 2, 3, 4), 0);
    EXPECT_EQ(img.AddColor(1, 2, 3, 5), 1);
    EXPECT_EQ(img.AddColor(1, 2, 3, 4), 0);
    EXPECT_EQ(img.ColorCount(), 2);
    EXPECT_EQ(img.PaletteSize(), 256) << "AddColor does not cut the palette";
    EXPECT_EQ(img.Palette()[1], (TColorRGBA{1, 2, 3, 5}));
}

TEST(TSaveImageTest, AddColorGrowsAPaletteInitialisedSmallerInsteadOfWritingPastIt) {
    TSaveImage img;
    img.Init(1, 1, 1);
    EXPECT_EQ(img.AddColor(1, 1, 1, 1), 0);
    // The single entry is taken, so the palette has to grow from 1 to 2 before the colour is
    // stored.
    EXPECT_EQ(img.AddColor(2, 2, 2, 2), 1);
    EXPECT_EQ(img.PaletteSize(), 2);
    EXPECT_EQ(img.Palette()[1], (TColorRGBA{2, 2, 2, 2}));
}

TEST(TSaveImageTest, ReadingSeveralTimesStartsAFreshPalette) {
    TSaveImage img;
    // Leaves sixteen colours behind. If the second load kept them, its only colour would be
    // numbered 16 and the palette would have 17 entries.
    img.LoadFromTgaMemory(MakeTga(MakePicture(4, 4, 1), 8));
    img.LoadFromTgaMemory(MakeTga(Picture{{TColorRGBA{1, 1, 1, 1}}}, 8));
    EXPECT_EQ(img.PaletteSize(), 1);
    EXPECT_EQ(img.Palette()[0], (TColorRGBA{1, 1, 1, 1}));
}

// ---- refused and accepted files ----

struct FileRow {
    const char* reason;
    std::function<Bytes()> make;
    // Empty when the file reads; "HEADER" stands for the reading class's header text.
    std::string error;
};

void PrintTo(const FileRow& r, std::ostream* os) {
    *os << r.reason;
}

// Appends filler whose values do not matter. The byte count is the caller's choice, so a row can
// supply exactly enough data, too little or too much independently of its header.
Bytes WithFields(TgaFields f, std::size_t pixelBytes) {
    Bytes b = Header(f);
    b.resize(b.size() + pixelBytes, 0x55);
    return b;
}

// The texts fix the order of the checks: header length, then format fields, then the pixel limit,
// then the amount of data. Rows that test a format field bring enough pixel bytes, so nothing else
// can be the cause. The limit is inclusive: 16384 * 16384 = 268435456 passes and fails only for
// its missing 1073741824 bytes, while one row more is too large. 65535 * 65535 exceeds 32-bit
// signed range, so the product needs a wider type.
const FileRow kFiles[] = {
    {"run-length encoded, else readable",
     [] { return WithFields({.imageType = 10, .width = 2, .height = 2}, 16); }, "HEADER"},
    {"24-bit pixels", [] { return WithFields({.width = 2, .height = 2, .depth = 24, .descriptor = 0}, 12); },
     "HEADER"},
    {"16-bit pixels", [] { return WithFields({.width = 2, .height = 2, .depth = 16, .descriptor = 1}, 8); },
     "HEADER"},
    {"colour-mapped",
     [] { return WithFields({.colorMapType = 1, .imageType = 1, .width = 2, .height = 2}, 16); }, "HEADER"},
    {"colour map declared on a true-colour file",
     [] { return WithFields({.colorMapType = 1, .width = 2, .height = 2}, 16); }, "HEADER"},
    {"image ID present", [] { return WithFields({.idLength = 1, .width = 2, .height = 2}, 17); }, "HEADER"},
    {"grey scale", [] { return WithFields({.imageType = 3, .width = 2, .height = 2}, 16); }, "HEADER"},
    {"empty file", [] { return Bytes{}; }, "Targa file too short: 0 bytes, the header needs 18"},
    {"header cut short",
     [] {
         Bytes b = Header({.width = 2, .height = 2});
         b.pop_back();
         return b;
     },
     "Targa file too short: 17 bytes, the header needs 18"},
    // The size checks come after the header checks: a cut-short RLE file is refused as RLE.
    {"RLE header only", [] { return Header({.imageType = 10, .width = 2, .height = 2}); }, "HEADER"},
    {"pixel data one byte short", [] { return WithFields({.width = 2, .height = 2}, 15); },
     "Targa file too short: 2x2 pixels need 16 bytes of pixel data, only 15 present"},
    {"header only", [] { return Header({.width = 3, .height = 1}); },
     "Targa file too short: 3x1 pixels need 12 bytes of pixel data, only 0 present"},
    {"largest picture held, no pixel data", [] { return Header({.width = 16384, .height = 16384}); },
     "Targa file too short: 16384x16384 pixels need 1073741824 bytes of pixel data, only 0 present"},
    {"huge dimensions", [] { return WithFields({.width = 65535, .height = 65535}, 64); },
     "Targa picture too large: 65535x65535 pixels (at most 268435456 pixels)"},
    {"one row above the limit", [] { return Header({.width = 16384, .height = 16385}); },
     "Targa picture too large: 16384x16385 pixels (at most 268435456 pixels)"},
    {"no footer", [] { return WithFields({.width = 2, .height = 2}, 16); }, ""},
    {"junk after the pixels", [] { return WithFields({.width = 2, .height = 2}, 100); }, ""},
    {"0 alpha bits declared", [] { return WithFields({.width = 1, .height = 1, .descriptor = 0}, 4); }, ""},
    {"colour-map and origin fields ignored",
     [] {
         Bytes b = WithFields({.width = 1, .height = 1}, 4);
         // Covers the colour-map specification and the picture origin, bytes 3 to 11. It must stop
         // before 12, where the width begins.
         for (int i = 3; i < 12; ++i) {
             b[i] = 0xEE;
         }
         return b;
     },
     ""},
    {"width 0", [] { return Header({.width = 0, .height = 9}); }, ""},
};

class FileTest : public ::testing::TestWithParam<std::tuple<FileRow, Source>> {
protected:
    TempDir dir;
};

TEST_P(FileTest, BothClassesAcceptOrRefuseWithTheirText) {
    const auto& [row, source] = GetParam();
    // Built once, so both classes are judged on identical bytes.
    const Bytes file = row.make();
    // Format refusals have a text for each class, while the size refusals are worded the same for
    // both.
    const bool header = row.error == "HEADER";
    const std::string error32 = header ? kRefused32 : row.error;
    const std::string errorPalette = header ? kRefusedPalette : row.error;

    TSaveImage32 rgba;
    TSaveImage paletted;
    // For readable rows only acceptance is tested; the pixels are compared in the origin and
    // round-trip tests.
    if (row.error.empty()) {
        EXPECT_NO_THROW(Load(rgba, file, source, dir)) << row.reason;
        EXPECT_NO_THROW(Load(paletted, file, source, dir)) << row.reason;
        return;
    }
    try {
        Load(rgba, file, source, dir);
        // Records the failure without leaving the test, so the paletted class is still checked
        // afterwards; FAIL would return here.
        ADD_FAILURE() << row.reason << ": TSaveImage32 read it";
    } catch (const ESIBadFormat& e) {
        EXPECT_EQ(e.what(), error32) << row.reason;
    }
    try {
        Load(paletted, file, source, dir);
        ADD_FAILURE() << row.reason << ": TSaveImage read it";
    } catch (const ESIBadFormat& e) {
        EXPECT_EQ(e.what(), errorPalette) << row.reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileTest,
                         ::testing::Combine(::testing::ValuesIn(kFiles),
                                            ::testing::Values(Source::File, Source::Memory)),
                         [](const auto& item) {
                             return NameOf(std::get<0>(item.param).reason,
                                           std::get<1>(item.param) == Source::File);
                         });

TEST(TgaFileTest, ZeroAlphaBitsStillTakesTheFourthByteAsAlpha) {
    Bytes file = Header({.width = 1, .height = 1, .descriptor = 0});
    // The descriptor declares no alpha bits, yet 77 must survive and not be replaced by opaque or
    // zero.
    AppendBgra(file, TColorRGBA{1, 2, 3, 77});
    TSaveImage32 img;
    img.LoadFromTgaMemory(file);
    EXPECT_EQ(img.Pixels[0][0], (TColorRGBA{1, 2, 3, 77}));
}

TEST(TgaFileTest, AMissingFileIsAnErrorNamingIt) {
    TempDir dir;
    const auto path = dir / "missing.tga";
    // Both messages are collected first and then held to the same requirements, so the two classes
    // cannot drift apart in their wording.
    for (const auto& msg : {Message([&] { TSaveImage32().LoadFromTga(path); }),
                            Message([&] { TSaveImage().LoadFromTga(path); })}) {
        // Looks for parts and not for the whole text, leaving the words around the file name and
        // the system's reason free.
        EXPECT_NE(msg.find("Cannot open file \"" + DisplayName(path) + "\""), std::string::npos) << msg;
        EXPECT_NE(msg.find(quornel::test::MissingFileText()), std::string::npos) << msg;
    }
}

// ---- bytes written ----

TEST(TgaWriteTest, HeaderFieldsBottomRowFirstAndTheFooter) {
    // A 2 x 2 picture: row 0 (top) is P, Q; row 1 is R, S.
    const TColorRGBA p{10, 20, 30, 40}, q{50, 60, 70, 80}, r{1, 2, 3, 4}, s{5, 6, 7, 8};
    TSaveImage32 img;
    img.Init(2, 2);
    img.Pixels[0][0] = p;
    img.Pixels[1][0] = q;
    img.Pixels[0][1] = r;
    img.Pixels[1][1] = s;
    TempDir dir;
    img.SaveToTga(dir / "out.tga");

    // Type 2 is uncompressed true colour, width and height are 2, the depth is 32, and descriptor
    // 8 means bottom-left with 8 alpha bits.
    Bytes expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8};
    // The lower row r, s comes first in the file. With the header and footer this makes 18 + 16 +
    // 26 = 60 bytes.
    for (const auto& c : {r, s, p, q}) {
        AppendBgra(expected, c);
    }
    const Bytes footer = Footer();
    expected.insert(expected.end(), footer.begin(), footer.end());
    EXPECT_EQ(ReadBytes(dir / "out.tga"), expected);
}

TEST(TgaWriteTest, TwoByOneTexelsComeOutBlueGreenRedAlpha) {
    TSaveImage32 img;
    img.Init(2, 1);
    img.Pixels[0][0] = TColorRGBA{10, 20, 30, 40};
    img.Pixels[1][0] = TColorRGBA{50, 60, 70, 80};
    TempDir dir;
    img.SaveToTga(dir / "out.tga");
    const Bytes file = ReadBytes(dir / "out.tga");
    // An assertion, because the slice below would otherwise reach past the end of a shorter file.
    ASSERT_EQ(file.size(), 18u + 8u + 26u);
    EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 26), (Bytes{30, 20, 10, 40, 70, 60, 50, 80}));
}

TEST(TgaWriteTest, WidthAndHeightAreLittleEndian) {
    TSaveImage32 img;
    // 258 is 1 * 256 + 2, so the low byte 2 comes before the high byte 1; a width with equal bytes
    // could not show the order.
    img.Init(258, 1);
    TempDir dir;
    img.SaveToTga(dir / "out.tga");
    const Bytes file = ReadBytes(dir / "out.tga");
    EXPECT_EQ(file[12], 2);
    EXPECT_EQ(file[13], 1);
    EXPECT_EQ(file[14], 1);
    EXPECT_EQ(file[15], 0);
}

TEST(TgaWriteTest, PaletteExampleWritesEachIndexAsItsColour) {
    TSaveImage img;
    img.Init(2, 2, 2);
    img.Palette()[0] = TColorRGBA{255, 0, 0, 255};
    img.Palette()[1] = TColorRGBA{0, 0, 255, 128};
    img.Pixels[0][0] = 0;
    img.Pixels[1][0] = 1;
    img.Pixels[0][1] = 1;
    img.Pixels[1][1] = 0;
    TempDir dir;
    img.SaveToTga(dir / "out.tga");
    const Bytes file = ReadBytes(dir / "out.tga");
    ASSERT_EQ(file.size(), 18u + 16u + 26u);
    EXPECT_EQ(file[17], 8);
    // The bottom row goes first with indices 1, 0, then the top row with 0, 1. Entry 1 is blue
    // with alpha 128 and is stored as 255, 0, 0, 128.
    EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 34),
              (Bytes{255, 0, 0, 128, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 128}));
}

TEST(TgaWriteTest, AnEmptyPictureIsHeaderAndFooterOnly) {
    TempDir dir;
    TSaveImage32 rgba;
    rgba.Init(0, 0);
    rgba.SaveToTga(dir / "a.tga");
    // Just the 18 header and 26 footer bytes.
    EXPECT_EQ(ReadBytes(dir / "a.tga").size(), 44u);
    TSaveImage paletted;
    // An empty palette is acceptable here because there is no pixel whose index could fall outside
    // it.
    paletted.Init(5, 0, 0);
    paletted.SaveToTga(dir / "b.tga");
    EXPECT_EQ(ReadBytes(dir / "b.tga").size(), 44u);
}

TEST(TgaWriteTest, AFileReadFromAnotherCornerIsWrittenBottomLeftWithTheFooter) {
    const Picture picture = MakePicture(3, 2);
    for (const std::uint8_t descriptor : {0x38, 0x20, 0x10}) {
        TempDir dir;
        TSaveImage32 rgba;
        // Loaded without a footer and compared with a file that has one, so the footer must come
        // from saving and not from the source. Descriptor 0x20 also declares no alpha bits, yet 8
        // is written.
        rgba.LoadFromTgaMemory(MakeTga(picture, descriptor, false));
        rgba.SaveToTga(dir / "a.tga");
        EXPECT_EQ(ReadBytes(dir / "a.tga"), MakeTga(picture, 8)) << int{descriptor};
        TSaveImage paletted;
        paletted.LoadFromTgaMemory(MakeTga(picture, descriptor, false));
        paletted.SaveToTga(dir / "b.tga");
        EXPECT_EQ(ReadBytes(dir / "b.tga"), MakeTga(picture, 8)) << int{descriptor};
    }
}

TEST(TgaWriteTest, SavingReplacesAnExistingFile) {
    TempDir dir;
    // Much longer than the 48 bytes of the new file, so old content left at the end would show in
    // the size.
    WriteBytes(dir / "out.tga", Bytes(5000, 0xAB));
    TSaveImage32 img;
    img.Init(1, 1);
    img.SaveToTga(dir / "out.tga");
    EXPECT_EQ(ReadBytes(dir / "out.tga").size(), 18u + 4u + 26u);
}

// ---- failures while saving ----

TEST(TgaWriteTest, AnIndexOutsideThePaletteIsAnErrorAndNoFileIsWritten) {
    TSaveImage img;
    img.Init(3, 2, 4);
    // The palette has entries 0 to 3, so 4 is the first index outside it. The other pixels are
    // still 0 from Init, which makes this the only one to be named.
    img.Pixels[2][1] = 4;
    TempDir dir;
    const auto path = dir / "out.tga";
    EXPECT_EQ(Message([&] { img.SaveToTga(path); }),
              "Palette index 4 of pixel (2, 1) is outside the palette of 4 colors");
    // The indices therefore have to be checked before the file is created; a check during writing
    // would leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(path));

    TSaveImage empty;
    // A new picture is filled with index 0, and with no entries even that is outside.
    empty.Init(1, 1, 0);
    EXPECT_EQ(Message([&] { empty.SaveToTga(path); }),
              "Palette index 0 of pixel (0, 0) is outside the palette of 0 colors");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TgaWriteTest, AFileThatCannotBeCreatedIsAnErrorNamingIt) {
    // A regular file used as a folder fails for root too.
    TempDir dir;
    WriteBytes(dir / "plain", Bytes{1});
    const auto path = dir / "plain" / "out.tga";
    TSaveImage32 rgba;
    rgba.Init(1, 1);
    TSaveImage paletted;
    paletted.Init(1, 1, 1);
    for (const auto& msg :
         {Message([&] { rgba.SaveToTga(path); }), Message([&] { paletted.SaveToTga(path); })}) {
        // Only the start is compared, because the reason behind it is the system's and differs
        // between platforms; the length check then makes sure that a reason is there.
        EXPECT_EQ(msg.rfind("Cannot create file \"" + DisplayName(path) + "\". ", 0), 0u) << msg;
        EXPECT_GT(msg.size(), ("Cannot create file \"" + DisplayName(path) + "\". ").size())
            << "a reason follows";
    }
}

TEST(TgaWriteTest, AFailedWriteIsReportedAsAFailure) {
    // Every write to /dev/full fails with "no space left".
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    TSaveImage32 small;
    // This file has only 60 bytes, so with buffered writing the error may not appear until the
    // data is flushed or closed, and it must be reported then as well.
    small.Init(2, 2);
    TSaveImage32 large; // more than one write chunk
    large.Init(1024, 512);
    TSaveImage paletted;
    paletted.Init(2, 2, 1);
    for (const auto& msg :
         {Message([&] { small.SaveToTga("/dev/full"); }), Message([&] { large.SaveToTga("/dev/full"); }),
          Message([&] { paletted.SaveToTga("/dev/full"); })}) {
        EXPECT_EQ(msg.rfind("Cannot write to file \"/dev/full\". ", 0), 0u) << msg;
    }
}

TEST(TgaWriteTest, APictureWiderThanTargaAllowsIsRefusedBeforeTheFileIsCreated) {
    TSaveImage32 img;
    // Within the pixel limit, so Init accepts it, but 65536 does not fit the 16-bit width field
    // and would wrap to 0.
    img.Init(65536, 1);
    TempDir dir;
    EXPECT_EQ(Message([&] { img.SaveToTga(dir / "wide.tga"); }),
              "Cannot save a 65536x1 picture as a Targa file (at most 65535x65535)");
    EXPECT_FALSE(std::filesystem::exists(dir / "wide.tga"));
}

// ---- Init and addressing ----

TEST(InitTest, NewPicturesAreZeroAndAddressedColumnThenRow) {
    TSaveImage32 rgba;
    rgba.Init(3, 2);
    EXPECT_EQ(rgba.Width(), 3);
    EXPECT_EQ(rgba.Height(), 2);
    ASSERT_EQ(rgba.Pixels.Data().size(), 6u);
    for (const auto& c : rgba.Pixels.Data()) {
        EXPECT_EQ(c, TColorRGBA{});
    }
    // Pixels[x][y] is the flat buffer's element y * Width + x, top row first.
    rgba.Pixels[2][1] = TColorRGBA{9, 9, 9, 9};
    EXPECT_EQ(rgba.Pixels.Data()[1 * 3 + 2], (TColorRGBA{9, 9, 9, 9}));
    // Comparing addresses shows that both ways of access reach the same element and that neither
    // hands out a copy.
    EXPECT_EQ(&rgba.Pixels(2, 1), &rgba.Pixels[2][1]);

    TSaveImage paletted;
    paletted.Init(2, 4, 7);
    // The length asked for and the number of colours added are separate counts: seven zeroed
    // entries exist, but none has been added yet.
    EXPECT_EQ(paletted.PaletteSize(), 7);
    EXPECT_EQ(paletted.ColorCount(), 0);
    for (const auto& c : paletted.Palette()) {
        EXPECT_EQ(c, TColorRGBA{});
    }
    paletted.Pixels[1][3] = 5;
    // Row 3 times width 2 plus column 1 is element 7, the last of the eight.
    EXPECT_EQ(paletted.Pixels.Data()[3 * 2 + 1], 5);
}

TEST(InitTest, ImpossibleSizesAreRefused) {
    TSaveImage32 rgba;
    EXPECT_EQ(Message([&] { rgba.Init(-1, 2); }), "Invalid picture size -1x2");
    // The product is 2 to the power of 32, which wraps to 0 in 32-bit arithmetic and would then
    // pass as an empty picture, so the limit needs a wider calculation.
    EXPECT_EQ(Message([&] { rgba.Init(65536, 65536); }),
              "Picture too large: 65536x65536 pixels (at most 268435456 pixels)");
    TSaveImage paletted;
    EXPECT_EQ(Message([&] { paletted.Init(1, 1, -1); }), "Invalid palette size -1");
    EXPECT_EQ(Message([&] { paletted.Init(2, -3, 1); }), "Invalid picture size 2x-3");
}

// ---- bitmaps ----

TEST(BitmapTest, CreateBitmapCopiesColoursTopRowFirstAndDropsAlpha) {
    TSaveImage32 img;
    img.Init(2, 2);
    img.Pixels[0][0] = TColorRGBA{1, 2, 3, 4};
    img.Pixels[1][0] = TColorRGBA{5, 6, 7, 8};
    img.Pixels[0][1] = TColorRGBA{9, 10, 11, 12};
    img.Pixels[1][1] = TColorRGBA{13, 14, 15, 16};
    const TBitmap24 bitmap = img.CreateBitmap();
    EXPECT_EQ(bitmap.Width(), 2u);
    EXPECT_EQ(bitmap.Height(), 2u);
    // Blue, green, red for each pixel, with the rows directly behind one another: 2 * 3 = 6 bytes
    // a row without padding.
    EXPECT_EQ(bitmap.Bits(), (Bytes{3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13}));
}

TEST(BitmapTest, LoadFromBitmapTakesColoursAndLeavesAlphaZero) {
    TBitmap24 bitmap(3, 1);
    // The bytes are in blue, green, red order, so 3, 2, 1 is read as red 1, green 2, blue 3. A
    // bitmap has no alpha to give, and the result is 0, not opaque.
    bitmap.Bits() = {3, 2, 1, 6, 5, 4, 9, 8, 7};
    TSaveImage32 img;
    img.LoadFromBitmap(bitmap);
    EXPECT_EQ(img.Width(), 3);
    EXPECT_EQ(img.Height(), 1);
    EXPECT_EQ(img.Pixels[0][0], (TColorRGBA{1, 2, 3, 0}));
    EXPECT_EQ(img.Pixels[1][0], (TColorRGBA{4, 5, 6, 0}));
    EXPECT_EQ(img.Pixels[2][0], (TColorRGBA{7, 8, 9, 0}));
}

TEST(BitmapTest, ABitmapRoundTripKeepsEveryColour) {
    for (const auto& [w, h] : {SizeRow{1, 1}, SizeRow{5, 3}, SizeRow{2, 9}, SizeRow{0, 0}, SizeRow{4, 0}}) {
        TSaveImage32 img;
        img.Init(w, h);
        const Picture picture = MakePicture(w, h, 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                img.Pixels[x][y] = picture[y][x];
            }
        }
        const TBitmap24 bitmap = img.CreateBitmap();
        // Widths such as 5, with 15 bytes a row, would reveal any padding: 5 x 3 must take exactly
        // 45 bytes.
        ASSERT_EQ(bitmap.Bits().size(), static_cast<std::size_t>(w) * h * 3);
        TSaveImage32 back;
        back.LoadFromBitmap(bitmap);
        ASSERT_EQ(back.Width(), w);
        ASSERT_EQ(back.Height(), h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                TColorRGBA expected = picture[y][x];
                // The bitmap dropped the alpha, so only the three colour channels of the original
                // can be expected back.
                expected.a = 0;
                EXPECT_EQ(back.Pixels[x][y], expected) << w << "x" << h << " at " << x << "," << y;
            }
        }
        // A second conversion must give the same bytes, which shows that nothing but alpha is lost
        // on the way. For the empty sizes the loops do nothing, and this compares two empty
        // buffers.
        EXPECT_EQ(back.CreateBitmap().Bits(), bitmap.Bits());
    }
}

} // namespace
} // namespace quornel
