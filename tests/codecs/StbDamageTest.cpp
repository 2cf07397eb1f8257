// The stb_image formats as other programs write them and as damage leaves them: a top-down BMP and a
// right-to-left Targa come out the right way round; a file cut in its pixels, and the kinds stb_image would
// misread or name vaguely, are refused with their reason.
#include "codecs/Picture.h"
#include "codecs/PictureFixtures.h"
#include "common/Error.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <functional>
#include <optional>

namespace quornel::test {
namespace {

// Appends what stb_image_write hands over, possibly in many pieces. Bytes already in the vector
// stay in front, which the case with fill bytes before its JPEG relies on.
void Collect(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// Sets each fourth byte of its own copy to 255, the alpha that the files without an alpha channel
// decode to.
RgbaPicture Opaque(RgbaPicture p) {
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
        p.rgba[i] = 255;
    }
    return p;
}

// Drops alpha and packs three bytes a pixel with no padding between rows, the layout the stb
// writers take: 7 x 5 pixels give 105 bytes.
std::vector<std::uint8_t> Rgb(const RgbaPicture& p) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        rgb.insert(rgb.end(), p.rgba.begin() + i, p.rgba.begin() + i + 3);
    }
    return rgb;
}

// Three components make a 24-bit file, stored from the bottom row up, with each row padded to a
// multiple of four bytes.
std::vector<std::uint8_t> Bmp24(const RgbaPicture& p) {
    std::vector<std::uint8_t> file;
    const std::vector<std::uint8_t> rgb = Rgb(p);
    stbi_write_bmp_to_func(Collect, &file, static_cast<int>(p.width), static_cast<int>(p.height), 3,
                           rgb.data());
    return file;
}

// The run-length switch is a global of stb_image_write, so it is set on every call; otherwise one
// case's choice would carry over to the next.
std::vector<std::uint8_t> Tga24(const RgbaPicture& p, bool rle) {
    std::vector<std::uint8_t> file;
    const std::vector<std::uint8_t> rgb = Rgb(p);
    stbi_write_tga_with_rle = rle ? 1 : 0;
    stbi_write_tga_to_func(Collect, &file, static_cast<int>(p.width), static_cast<int>(p.height), 3,
                           rgb.data());
    return file;
}

// drop must not exceed the file's size, as the unsigned subtraction would wrap to a huge length.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> file, std::size_t drop) {
    file.resize(file.size() - drop);
    return file;
}

// Overwrites two bytes of a PSD header, whose numbers are big-endian; pos + 1 must lie inside the
// file.
void Put16Be(std::vector<std::uint8_t>& file, std::size_t pos, std::uint16_t v) {
    file[pos] = static_cast<std::uint8_t>(v >> 8);
    file[pos + 1] = static_cast<std::uint8_t>(v);
}

// Must stay above kCases, which copies it while the table is set up: objects in one source file
// are initialised in the order they are written.
const RgbaPicture kPicture = Opaque(PatternPicture(7, 5));

// What ProgressiveJpeg must decode to: with all coefficients zero, only JPEG's level shift of 128
// remains in each sample.
RgbaPicture MidGrey8x8() {
    RgbaPicture p{8, 8, {}};
    for (int i = 0; i < 64; ++i) {
        p.rgba.insert(p.rgba.end(), {128, 128, 128, 255});
    }
    return p;
}

// One file and its outcome. When expected is set, the picture must match exactly and text is not
// looked at; otherwise text is the start of the refusal.
struct StbDamage {
    const char* name;
    std::function<std::vector<std::uint8_t>()> file;
    PictureFormat format;
    std::optional<RgbaPicture> expected; // decoded to this, or refused with text
    const char* text;
};

void PrintTo(const StbDamage& r, std::ostream* os) {
    *os << r.name;
}

const StbDamage kCases[] = {
    {"BmpStoredTopRowFirst",
     [] {
         // A negative height: the rows are stored from the top, as Windows' own tools may write them.
         std::vector<std::uint8_t> file = Bmp24(kPicture);
         // Byte 10 of a BMP holds the offset of its first pixel row.
         const std::size_t offset = LoadU32(file.data() + 10);
         // Rounds the row up to a multiple of four: 7 pixels take 21 bytes, and (21 + 3) / 4 * 4
         // is 24.
         const std::size_t stride = (kPicture.width * 3 + 3) / 4 * 4;
         // A copy of the rows is needed because they are written back in reverse over the same
         // bytes; reading from the file itself would pick up rows already replaced.
         std::vector<std::uint8_t> rows(file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
         for (std::size_t y = 0; y < kPicture.height; ++y) {
             std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>((kPicture.height - 1 - y) * stride),
                         stride, file.begin() + static_cast<std::ptrdiff_t>(offset + y * stride));
         }
         // The height is made signed before it is negated, so 5 is stored as the two's complement
         // of -5, 0xFFFFFFFB.
         StoreU32(file.data() + 22, static_cast<std::uint32_t>(-static_cast<std::int32_t>(kPicture.height)));
         return file;
     },
     PictureFormat::Bmp, kPicture, ""},
    {"TargaStoredRightToLeft",
     [] {
         RgbaPicture mirrored = kPicture;
         for (std::uint32_t y = 0; y < kPicture.height; ++y) {
             for (std::uint32_t x = 0; x < kPicture.width; ++x) {
                 // Pixel x of the mirrored row comes from 6 - x, so the file holds each row back
                 // to front.
                 std::copy_n(kPicture.rgba.begin() + (y * kPicture.width + (kPicture.width - 1 - x)) * 4, 4,
                             mirrored.rgba.begin() + (y * kPicture.width + x) * 4);
             }
         }
         std::vector<std::uint8_t> file = Tga24(mirrored, false);
         // Bit 0x10 of the descriptor byte says that rows run from right to left. Together with
         // the mirrored pixels it describes kPicture again.
         file[17] |= 0x10;
         return file;
     },
     PictureFormat::Targa, kPicture, ""},
    {"BmpCutInItsPixels", [] { return Cut(Bmp24(kPicture), 10); }, PictureFormat::Bmp, std::nullopt,
     "Cannot read the BMP picture: the file ends before its pixels do"},
    {"TargaCutInItsPixels", [] { return Cut(Tga24(kPicture, false), 1); }, PictureFormat::Targa, std::nullopt,
     "Cannot read the TGA picture: the file ends before its pixels do"},
    {"RunLengthTargaCut", [] { return Cut(Tga24(kPicture, true), 5); }, PictureFormat::Targa, std::nullopt,
     "Cannot read the TGA picture: the file ends before its pixels do"},
    {"PsdCutInItsPixels", [] { return Cut(PsdBytes(kPicture, false), 20); }, PictureFormat::Psd, std::nullopt,
     "Cannot read the PSD picture: the file ends before its pixels do"},
    {"Psd16BitRunLength",
     [] {
         // stb_image reads such a composite as 8-bit runs: noise where the picture should be.
         std::vector<std::uint8_t> file = PsdBytes(kPicture, false);
         // Byte 22 holds the bits per channel and byte 38 the compression, where 1 means RLE. The
         // second offset holds because PsdBytes writes its three sections between them empty.
         Put16Be(file, 22, 16);
         Put16Be(file, 38, 1);
         return file;
     },
     PictureFormat::Psd, std::nullopt,
     "Cannot read the PSD picture: a 16-bit file is read only uncompressed, and this one is RLE-compressed"},
    {"PsdInGrayscaleMode",
     [] {
         std::vector<std::uint8_t> file = PsdBytes(kPicture, false);
         // Byte 24 is the colour mode: PsdBytes writes 3 for RGB, and 1 stands for grayscale.
         Put16Be(file, 24, 1);
         return file;
     },
     PictureFormat::Psd, std::nullopt,
     "Cannot read the PSD picture: only RGB files are read, and this one is in Grayscale mode"},
    {"BmpRunLengthEncoded",
     [] {
         std::vector<std::uint8_t> file = Bmp24(kPicture);
         // Byte 30 is the compression field, where 1 means 8-bit run-length coding. The pixels
         // remain uncompressed, so the refusal has to come from the header.
         StoreU32(file.data() + 30, 1);
         return file;
     },
     PictureFormat::Bmp, std::nullopt,
     "Cannot read the BMP picture: run-length encoded (RLE) BMP files are not read"},
    {"JpegBehindFillBytesTakenForATarga",
     [] {
         // No JPEG signature, so a Targa by its name; stb_image itself would read a JPEG of another size.
         std::vector<std::uint8_t> file = {0xFF, 0xFF};
         const std::vector<std::uint8_t> rgb = Rgb(kPicture);
         stbi_write_jpg_to_func(Collect, &file, 7, 5, 3, rgb.data(), 90);
         return file;
     },
     PictureFormat::Targa, std::nullopt,
     "Cannot read the TGA picture: the file holds no Targa picture of the size its header gives"},
    {"JpegArithmeticCoded",
     [] {
         std::vector<std::uint8_t> file;
         const std::vector<std::uint8_t> rgb = Rgb(kPicture);
         stbi_write_jpg_to_func(Collect, &file, 7, 5, 3, rgb.data(), 90);
         // Starts behind the two-byte start marker and turns the baseline frame marker 0xC0 into
         // 0xC9, which announces arithmetic coding. Only that one marker changes, so it alone must
         // lead to the refusal.
         for (std::size_t i = 2; i + 1 < file.size(); ++i) {
             if (file[i] == 0xFF && file[i + 1] == 0xC0) {
                 file[i + 1] = 0xC9;
                 break;
             }
         }
         return file;
     },
     PictureFormat::Jpeg, std::nullopt,
     "Cannot read the JPEG picture: arithmetic-coded JPEG files are not read"},
    {"JpegOfAHundredScans", [] { return ProgressiveJpeg(100); }, PictureFormat::Jpeg, MidGrey8x8(), ""},
    // stb_image walks every block in every scan: 400 000 scans of a few bytes each took two minutes.
    {"JpegOfMoreScans", [] { return ProgressiveJpeg(101); }, PictureFormat::Jpeg, std::nullopt,
     "Cannot read the JPEG picture: it is written in more than 100 scans (a progressive JPEG takes about "
     "10), which is not read; save it again as a baseline JPEG or as PNG"},
};

class StbDamages : public ::testing::TestWithParam<StbDamage> {};

// Each case either decodes to its expected picture and returns early, or must throw Error with a
// message that begins with its text.
TEST_P(StbDamages, DecodeTheRightWayRoundOrRefuseWithTheReason) {
    const std::vector<std::uint8_t> file = GetParam().file();
    // Here the name does say Targa, so the BMP, PSD and JPEG cases must be recognised by their
    // bytes in spite of it, while the JPEG behind fill bytes falls to its name.
    ASSERT_EQ(SniffPicture(file, "x.tga"), GetParam().format);
    if (GetParam().expected) {
        const RgbaPicture got = DecodePicture(file, GetParam().format);
        EXPECT_EQ(got.width, GetParam().expected->width);
        EXPECT_EQ(got.height, GetParam().expected->height);
        EXPECT_EQ(got.rgba, GetParam().expected->rgba);
        return;
    }
    try {
        DecodePicture(file, GetParam().format);
        FAIL() << "decoded";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(GetParam().text, 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Stb, StbDamages, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A Targa saved under another name is still taken for one by its header, which must agree with the file.
TEST(SniffPicture, TakesATargaByItsHeaderUnderAnyName) {
    const std::vector<std::uint8_t> plain = Tga24(kPicture, false);
    const std::vector<std::uint8_t> rle = Tga24(kPicture, true);
    std::vector<std::uint8_t> mapped = plain;
    mapped[1] = 1; // a colour map with a true-colour image type
    // The header asks for 7 x 5 pixels of 3 bytes, 105 in all; with one byte missing, header and
    // file no longer agree.
    const std::vector<std::uint8_t> cut = Cut(plain, 1);
    const std::vector<std::uint8_t> text(64, 'x');
    const struct {
        const char* what;
        // A reference to one of the vectors above, which therefore have to outlive the table.
        const std::vector<std::uint8_t>& file;
        const char* name;
        PictureFormat format;
    } rows[] = {
        {"plain", plain, "wall.png", PictureFormat::Targa},
        {"run-length", rle, "wall.bmp", PictureFormat::Targa},
        {"cut", cut, "wall.png", PictureFormat::Unknown},
        {"self-contradicting", mapped, "wall.png", PictureFormat::Unknown},
        {"text", text, "notes.png", PictureFormat::Unknown},
        {"cut under its own name", cut, "wall.TGA", PictureFormat::Targa},
    };
    // The cut file appears twice: unknown as "wall.png", yet a Targa as "wall.TGA", where the
    // extension decides, in capitals too.
    for (const auto& row : rows) {
        EXPECT_EQ(SniffPicture(row.file, row.name), row.format) << row.what;
    }
    // The format found under the wrong name must also lead to the right picture.
    EXPECT_EQ(DecodePicture(plain, SniffPicture(plain, "wall.png")).rgba, kPicture.rgba);
}

} // namespace
} // namespace quornel::test
