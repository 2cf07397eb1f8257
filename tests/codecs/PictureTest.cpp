// Picture decoding to RGBA rows from the top: every PNG colour type and depth written by libpng, the formats
// stb_image reads, the DDS main image; the size and damage refusals; the PNG writer's round trip.
#include "codecs/Picture.h"
#include "codecs/Dxt.h"
#include "codecs/PictureFixtures.h"
#include "codecs/Png.h"
#include "common/Error.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <functional>

namespace quornel::test {
namespace {

// Takes ints so that the tables can list plain numbers without a cast on each one. A value must
// lie in 0 to 255, as the cast keeps only its low eight bits.
std::vector<std::uint8_t> Row(std::initializer_list<int> samples) {
    std::vector<std::uint8_t> r;
    for (int s : samples) {
        r.push_back(static_cast<std::uint8_t>(s));
    }
    return r;
}

// A file together with the picture it must decode to, made in one step from the same samples so
// that the two cannot drift apart.
struct Made {
    std::vector<std::uint8_t> file;
    RgbaPicture expected;
};

// make is a function, so the file is written when its test runs and not while the table is set up
// at program start.
struct PngCase {
    const char* name;
    std::function<Made()> make;
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const PngCase& r, std::ostream* os) {
    *os << r.name;
}

// Each row writes a 3 x 2 picture (5 x 4 for the interlaced one) in one PNG layout and says what it shows.
const PngCase kPngCases[] = {
    {"Rgba8",
     [] {
         // A seed other than 255 gives the pixels differing alpha values, so a decoder that drops
         // or fixes alpha fails here.
         const RgbaPicture p = PatternPicture(3, 2, 9);
         std::vector<std::vector<std::uint8_t>> rows;
         for (std::uint32_t y = 0; y < 2; ++y) {
             // A row is 3 pixels of 4 bytes, so row 1 covers bytes 12 to 23 of the picture.
             rows.emplace_back(p.rgba.begin() + y * 12, p.rgba.begin() + (y + 1) * 12);
         }
         // The empty braces take the defaults of PngLayout: RGBA, 8 bits, not interlaced.
         return Made{WritePngRows(3, 2, {}, rows), p};
     }},
    {"Rgb8IsOpaque",
     [] {
         // Each triple in the file must come back with 255 added as its alpha: 1, 2, 3 becomes 1,
         // 2, 3, 255.
         return Made{
             WritePngRows(3, 2, {PNG_COLOR_TYPE_RGB, 8, false, {}, {}},
                          {Row({1, 2, 3, 4, 5, 6, 7, 8, 9}), Row({10, 11, 12, 13, 14, 15, 16, 17, 18})}),
             {3, 2, Row({1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255,
                         10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255})}};
     }},
    {"Grey4BitsExpanded",
     [] {
         // 4-bit samples 0, 5, 15 / 1, 2, 3, packed two a byte.
         return Made{WritePngRows(3, 2, {PNG_COLOR_TYPE_GRAY, 4, false, {}, {}},
                                  {Row({0x05, 0xF0}), Row({0x12, 0x30})}),
                     {3, 2, Row({0,  0,  0,  255, 85, 85, 85, 255, 255, 255, 255, 255,
                                 17, 17, 17, 255, 34, 34, 34, 255, 51,  51,  51,  255})}};
     }},
    {"GreyAlpha16Scaled",
     [] {
         // Samples v * 257 scale to exactly v.
         std::vector<std::vector<std::uint8_t>> rows(2);
         for (int y = 0; y < 2; ++y) {
             for (int x = 0; x < 3; ++x) {
                 // Grey stays within 0 to 180 and alpha within 130 to 250, so both fit a byte.
                 // Pushing each byte twice writes the 16-bit sample v * 257: 40 becomes 0x2828,
                 // which is 10280.
                 const int g = 40 * x + 100 * y;
                 const int a = 250 - 60 * x;
                 rows[y].insert(rows[y].end(),
                                {std::uint8_t(g), std::uint8_t(g), std::uint8_t(a), std::uint8_t(a)});
             }
         }
         RgbaPicture e{3, 2, {}};
         // The same formulas with grey repeated for red, green and blue: the pixel at x = 1, y = 1
         // is 140, 140, 140, 190.
         for (int y = 0; y < 2; ++y) {
             for (int x = 0; x < 3; ++x) {
                 const auto g = std::uint8_t(40 * x + 100 * y);
                 e.rgba.insert(e.rgba.end(), {g, g, g, std::uint8_t(250 - 60 * x)});
             }
         }
         return Made{WritePngRows(3, 2, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {}, {}}, rows), e};
     }},
    {"PaletteWithTransparency",
     [] {
         // Three colours but only two alpha values: a palette entry beyond the end of tRNS is
         // opaque, so index 2 must decode to 9, 8, 7, 255.
         PngLayout layout{PNG_COLOR_TYPE_PALETTE, 8, false, {{255, 0, 0}, {0, 0, 255}, {9, 8, 7}}, {0, 128}};
         return Made{WritePngRows(3, 2, layout, {Row({0, 1, 2}), Row({2, 2, 0})}),
                     {3, 2, Row({255, 0, 0, 0,   0, 0, 255, 128, 9,   8, 7, 255,
                                 9,   8, 7, 255, 9, 8, 7,   255, 255, 0, 0, 0})}};
     }},
    {"InterlacedRgba",
     [] {
         // At 5 x 4 the third Adam7 pass, which begins at row 4, has no rows, so the decoder must
         // cope with an empty pass. libpng gets whole rows here and splits them into passes
         // itself.
         const RgbaPicture p = PatternPicture(5, 4, 3);
         std::vector<std::vector<std::uint8_t>> rows;
         for (std::uint32_t y = 0; y < 4; ++y) {
             rows.emplace_back(p.rgba.begin() + y * 20, p.rgba.begin() + (y + 1) * 20);
         }
         return Made{WritePngRows(5, 4, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}}, rows), p};
     }},
};

// The rows a PNG hands over one by one, put together; counts the calls out of order.
class RowCollector : public PngRowSink {
public:
    // Filled only by Begin and Row. A missing row does not count as misordered; it shows as an
    // rgba shorter than expected.
    RgbaPicture picture;
    // The number of calls that broke the order, 0 for a correct decoder: a second Begin, a Row
    // before Begin, or a Row whose y is not the next one.
    int misordered = 0;
    void Begin(std::uint32_t width, std::uint32_t height) override {
        misordered += begun_ ? 1 : 0;
        begun_ = true;
        // The size is taken but no pixels are set aside, so rgba holds just the rows that really
        // arrived.
        picture = RgbaPicture{width, height, {}};
    }
    void Row(std::uint32_t y, const std::uint8_t* rgba) override {
        // next_ counts calls and does not jump to the row received, so rows 0, 2, 1 count as two
        // misordered calls.
        misordered += begun_ && y == next_ ? 0 : 1;
        ++next_;
        // The row is copied at once, so the collector does not depend on the decoder keeping its
        // buffer. The length comes from the width given to Begin.
        picture.rgba.insert(picture.rgba.end(), rgba, rgba + std::size_t{picture.width} * 4);
    }

private:
    bool begun_ = false;
    // The y that the next Row call must carry.
    std::uint32_t next_ = 0;
};

class PngLayouts : public ::testing::TestWithParam<PngCase> {};

// Decodes each file twice, through DecodePicture as a whole and through DecodePng row by row, and
// holds both to the same expected picture.
TEST_P(PngLayouts, DecodeToRgbaRowsFromTheTop) {
    const Made made = GetParam().make();
    // WritePngRows returns an empty vector when libpng reports an error, so a failure to make the
    // file stops here and is not taken for a decoding fault.
    ASSERT_FALSE(made.file.empty());
    const RgbaPicture got = DecodePicture(made.file, SniffPicture(made.file, "x.png"));
    // The sizes are checked apart from the samples because 3 x 2 and 2 x 3 pictures both hold 24
    // bytes.
    EXPECT_EQ(got.width, made.expected.width);
    EXPECT_EQ(got.height, made.expected.height);
    EXPECT_EQ(got.rgba, made.expected.rgba);
    RowCollector rows;
    DecodePng(made.file, rows);
    EXPECT_EQ(rows.misordered, 0);
    EXPECT_EQ(rows.picture.height, made.expected.height);
    EXPECT_EQ(rows.picture.rgba, made.expected.rgba);
}

// The case's name ends the test's name, so names in the table must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Png, PngLayouts, ::testing::ValuesIn(kPngCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PngWriter, RoundTripsEverySizeAndAlpha) {
    // The first pair spells out the type that the bare braces after it take on. The sizes cover a
    // single pixel, a tall picture and a wide one.
    for (const auto& [w, h] : {std::pair{1u, 1u}, {3u, 5u}, {17u, 2u}}) {
        const RgbaPicture p = PatternPicture(w, h, 77);
        const RgbaPicture back = DecodePng(EncodePng(p));
        EXPECT_EQ(back.width, w);
        EXPECT_EQ(back.height, h);
        EXPECT_EQ(back.rgba, p.rgba) << w << "x" << h;
    }
    // A picture without pixels must be refused with Error, not written as a file.
    EXPECT_THROW(EncodePng(RgbaPicture{}), Error);
}

// Decoding ends with the last row: compressed data running on behind it (a small file can carry gigabytes
// of zeros there) is not inflated, and a file that ends inside it still gives its picture.
TEST(PngReader, StopsAfterTheLastRow) {
    for (const bool interlaced : {false, true}) {
        // The small sizes leave some Adam7 passes empty. At 1 x 1 only the first pass holds a row,
        // so the last row of the stream is not always in the seventh pass.
        for (const auto& [w, h] : {std::pair{32u, 16u}, {1u, 1u}, {1u, 7u}, {5u, 4u}, {9u, 9u}, {3u, 2u}}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (interlaced ? " interlaced" : ""));
            const RgbaPicture p = PatternPicture(w, h, 5);
            // The trailer spans several stored blocks, as one holds at most 65535 bytes: the 32 x
            // 16 picture has 16 rows of 129 bytes, and 2064 + 200000 bytes take four blocks.
            const std::vector<std::uint8_t> file = PngRunningOnPastItsRows(p, interlaced, 200000);
            EXPECT_EQ(DecodePicture(file, PictureFormat::Png).rgba, p.rgba);
            RowCollector rows;
            DecodePng(file, rows);
            EXPECT_EQ(rows.misordered, 0);
            EXPECT_EQ(rows.picture.rgba, p.rgba);
            // Without its trailer but cut in its last row, the file is still refused.
            std::vector<std::uint8_t> cut = PngRunningOnPastItsRows(p, interlaced, 0);
            // The last four bytes are the CRC of the IDAT chunk, so dropping six also takes the
            // last two bytes of the last row.
            cut.resize(cut.size() - 6);
            EXPECT_THROW(DecodePicture(cut, PictureFormat::Png), Error);
        }
    }
}

// The write callback of stb_image_write, whose signature is fixed by that library. It may be
// called many times for one file, so it appends; context must point to the vector being filled.
void Collect(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// One file made by stb_image_write or PsdBytes. format is both what SniffPicture must answer and
// what DecodePicture is then told. A tolerance of 0 asks for exact samples.
struct StbCase {
    const char* name;
    std::function<Made()> make;
    PictureFormat format;
    int tolerance; // per sample: JPEG is lossy
};

void PrintTo(const StbCase& r, std::ostream* os) {
    *os << r.name;
}

// Works on its own copy. Formats stored without alpha decode to 255, so their expected pictures
// must be opaque as well.
RgbaPicture Opaque(RgbaPicture p) {
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
        p.rgba[i] = 255;
    }
    return p;
}

const StbCase kStbCases[] = {
    {"Bmp24BottomUp",
     [] {
         // Seven pixels of 3 bytes make 21, which BMP pads to 24 per row, so a reader that forgets
         // the padding shears the picture.
         const RgbaPicture p = Opaque(PatternPicture(7, 5));
         std::vector<std::uint8_t> rgb;
         for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
             rgb.insert(rgb.end(), p.rgba.begin() + i, p.rgba.begin() + i + 3);
         }
         Made m{{}, p};
         stbi_write_bmp_to_func(Collect, &m.file, 7, 5, 3, rgb.data());
         return m;
     },
     PictureFormat::Bmp, 0},
    {"TargaRunLengthEncoded",
     [] {
         // With three colours the y * 3 in FewColours drops out, so each row has the colours 0, 0,
         // 1, 1, 2, 2, 0, 0, 1: pairs that can be stored as runs. Colour 0 has alpha 128, so alpha
         // is tested too.
         const RgbaPicture p = FewColours(9, 4, 3);
         Made m{{}, p};
         // A global of stb_image_write, set here so that the case does not depend on its earlier
         // value.
         stbi_write_tga_with_rle = 1;
         stbi_write_tga_to_func(Collect, &m.file, 9, 4, 4, p.rgba.data());
         return m;
     },
     PictureFormat::Targa, 0},
    {"PsdWithAlpha",
     [] {
         // Photoshop's composite holds partly transparent colours matted against white, which stb_image takes
         // out again; alpha 0 and 255 are kept exactly.
         RgbaPicture p = PatternPicture(6, 3, 5);
         // Forces each alpha to an end of the range: the first pixel's 5 becomes 0, and the 129 at
         // x = 4 in the top row becomes 255.
         for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
             p.rgba[i] = p.rgba[i] < 128 ? 0 : 255;
         }
         return Made{PsdBytes(p, true), p};
     },
     PictureFormat::Psd, 0},
    {"PsdWithoutAlpha",
     [] {
         // The file gets three colour planes and no fourth, so the decoder has to supply the 255.
         const RgbaPicture p = Opaque(PatternPicture(6, 3));
         return Made{PsdBytes(p, false), p};
     },
     PictureFormat::Psd, 0},
    {"Jpeg",
     [] {
         // Flat quadrants: a JPEG keeps them within a few levels.
         RgbaPicture p{16, 16, std::vector<std::uint8_t>(16 * 16 * 4)};
         // The quadrants meet at 8, the edge of JPEG's 8 x 8 blocks, so no block contains a step
         // from one colour to another, which would blur.
         for (std::uint32_t y = 0; y < 16; ++y) {
             for (std::uint32_t x = 0; x < 16; ++x) {
                 std::uint8_t* q = p.rgba.data() + (y * 16 + x) * 4;
                 q[0] = x < 8 ? 220 : 20;
                 q[1] = y < 8 ? 200 : 40;
                 q[2] = 90;
                 q[3] = 255;
             }
         }
         Made m{{}, p};
         // JPEG stores no alpha: the fourth component is ignored by the writer, and the expected
         // 255 is added in decoding.
         stbi_write_jpg_to_func(Collect, &m.file, 16, 16, 4, p.rgba.data(), 100);
         return m;
     },
     PictureFormat::Jpeg, 12},
};

class StbFormats : public ::testing::TestWithParam<StbCase> {};

TEST_P(StbFormats, DecodeToRgbaRowsFromTheTop) {
    const Made made = GetParam().make();
    // Each file is named "x.tga", so BMP, PSD and JPEG files must be recognised by their bytes
    // against their name.
    ASSERT_EQ(SniffPicture(made.file, "x.tga"), GetParam().format);
    const RgbaPicture got = DecodePicture(made.file, GetParam().format);
    // These stop the test on a mismatch, since the loop below indexes the expected samples by the
    // size of the decoded ones.
    ASSERT_EQ(got.width, made.expected.width);
    ASSERT_EQ(got.height, made.expected.height);
    for (std::size_t i = 0; i < got.rgba.size(); ++i) {
        // ASSERT ends the test at the first byte out of tolerance, so one wrong picture does not
        // print a failure for each of its samples.
        ASSERT_NEAR(got.rgba[i], made.expected.rgba[i], GetParam().tolerance) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Stb, StbFormats, ::testing::ValuesIn(kStbCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DdsPicture, MainImageOfEachBlockFormatDecodes) {
    const RgbaPicture p = PatternPicture(8, 4, 255);
    for (const auto& [code, format] : {std::pair{'1', BlockFormat::Dxt1}, {'3', BlockFormat::Dxt3}}) {
        // 8 x 4 pixels are two 4 x 4 blocks: 16 bytes as DXT1, 32 as DXT3.
        const std::vector<std::uint8_t> blocks = CompressDxt(format, p.rgba, 8, 4, 1);
        DdsHeader h = MakeDxtDdsHeader(code == '1' ? DxtFormat::Dxt1 : DxtFormat::Dxt3, 8, 4,
                                       static_cast<std::uint32_t>(blocks.size()), 1);
        const auto start = EncodeDdsFileHeader(h);
        std::vector<std::uint8_t> file(start.begin(), start.end());
        file.insert(file.end(), blocks.begin(), blocks.end());
        const RgbaPicture got = DecodePicture(file, SniffPicture(file, "x.dds"));
        // Block compression loses detail, so the result is held against DecompressDxt over the
        // same blocks and not against the source picture.
        EXPECT_EQ(got.rgba, DecompressDxt(format, blocks, 8, 4)) << code;
        // One byte short of its main image, the file must be refused.
        file.pop_back();
        EXPECT_THROW(DecodePicture(file, PictureFormat::Dds), Error);
    }
}

// A file that must be refused. text is the start the message must have, so the wording that
// follows from a library can be left out.
struct Refusal {
    const char* name;
    std::function<std::vector<std::uint8_t>()> file;
    PictureFormat format;
    const char* text;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

// The smallest valid file, as the base for headers that are then made false.
std::vector<std::uint8_t> SmallPng() {
    return EncodePng(PatternPicture(1, 1));
}

// Writes a real 2 x 2 BMP, then overwrites the width at byte 18 and the height at byte 22 of its
// header. The pixels stay as they are, so a larger claim has no data behind it; claiming 2 x 2
// gives an intact file.
std::vector<std::uint8_t> BmpClaiming(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> file;
    const RgbaPicture p = Opaque(PatternPicture(2, 2));
    stbi_write_bmp_to_func(Collect, &file, 2, 2, 4, p.rgba.data());
    StoreU32(file.data() + 18, w);
    StoreU32(file.data() + 22, h);
    return file;
}

// The size cases exceed the limit of 16384 in one direction only, so width and height must each be
// checked: a test of the pixel count alone would let 1 x 1000000 through.
const Refusal kRefusals[] = {
    {"PngWiderThanTheLimit", [] { return PngClaiming(SmallPng(), 16385, 1); }, PictureFormat::Png,
     "The PNG picture is 16385x1 pixels; pictures up to 16384 pixels wide and high are read."},
    {"PngOfAMillionRows", [] { return PngClaiming(SmallPng(), 1, 1000000); }, PictureFormat::Png,
     "The PNG picture is 1x1000000 pixels; pictures up to 16384 pixels wide and high are read."},
    {"PngCutInItsImageData",
     [] {
         auto f = EncodePng(PatternPicture(64, 64, 3));
         f.resize(f.size() / 2);
         return f;
     },
     PictureFormat::Png, "Cannot read the PNG picture: "},
    {"PngWithBadHeaderCrc",
     [] {
         auto f = SmallPng();
         // Byte 20 is the top byte of the height in IHDR, so 1 becomes 16777217. The CRC is left
         // stale, and the expected text shows that this is reported and not the size.
         f[20] ^= 1;
         return f;
     },
     PictureFormat::Png, "Cannot read the PNG picture: IHDR: CRC error"},
    {"BmpHigherThanTheLimit", [] { return BmpClaiming(2, 20000); }, PictureFormat::Bmp,
     "The BMP picture is 2x20000 pixels; pictures up to 16384 pixels wide and high are read."},
    {"BmpCut",
     [] {
         auto f = BmpClaiming(2, 2);
         // Thirty bytes end inside the BMP's headers, before any pixel.
         f.resize(30);
         return f;
     },
     PictureFormat::Bmp, "Cannot read the BMP picture: "},
    {"DdsOfAnotherFormat",
     [] {
         DdsHeader h = MakeDxtDdsHeader(DxtFormat::Dxt1, 4, 4, 8, 1);
         // The header is a regular DXT1 one except for its four-letter code, which the message
         // must quote.
         h.ddspf.dwFourCC = {'A', 'T', 'I', '2'};
         const auto s = EncodeDdsFileHeader(h);
         std::vector<std::uint8_t> f(s.begin(), s.end());
         f.resize(f.size() + 16);
         return f;
     },
     PictureFormat::Dds,
     "Cannot read the DDS picture: only DXT1, DXT3 and DXT5 files are read (this one holds ATI2)"},
    {"DdsWiderThanTheLimit",
     [] {
         // Only the header is returned, with no block behind it, so the size must be refused
         // before the missing data is noticed.
         const auto s = EncodeDdsFileHeader(MakeDxtDdsHeader(DxtFormat::Dxt3, 65536, 4, 8, 1));
         return std::vector<std::uint8_t>(s.begin(), s.end());
     },
     PictureFormat::Dds,
     "The DDS picture is 65536x4 pixels; pictures up to 16384 pixels wide and high are read."},
    {"UnknownFormat", [] { return std::vector<std::uint8_t>(40, 'x'); }, PictureFormat::Unknown,
     "Not a PNG, PSD, BMP, JPEG, Targa or DDS picture."},
};

class PictureRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(PictureRefusals, RaiseTheirText) {
    const std::vector<std::uint8_t> file = GetParam().file();
    // The name gives no hint, so the format must come from the bytes, and for forty letters x it
    // must stay Unknown.
    ASSERT_EQ(SniffPicture(file, "x.bin"), GetParam().format);
    try {
        DecodePicture(file, GetParam().format);
        // FAIL returns from the test and does not throw, so the handler below does not take it for
        // a refusal.
        FAIL() << "decoded";
    } catch (const Error& e) {
        // Searching backwards from position 0 can match only there, so this checks that the
        // message begins with the text.
        EXPECT_EQ(std::string(e.what()).rfind(GetParam().text, 0), 0u) << e.what();
    }
    // PNG has a second entry point that hands rows to a sink; it must refuse the same files with
    // the same words.
    if (GetParam().format == PictureFormat::Png) {
        // Row by row, the same refusal.
        RowCollector rows;
        try {
            DecodePng(file, rows);
            FAIL() << "decoded row by row";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(GetParam().text, 0), 0u) << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quornel::test
