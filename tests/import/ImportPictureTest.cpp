// The converting import: a picture into each kind (the RGBA chain as the Targa import writes it, DXT levels
// within a PSNR of that chain, PALN with its palette padded), the routing by extension and --convert, and
// refusals that leave the TEX file byte for byte unchanged.
#include "import/ImportPicture.h"
#include "codecs/Dxt.h"
#include "codecs/PictureFixtures.h"
#include "codecs/Png.h"
#include "codecs/XboxSwizzle.h"
#include "import/ImportCommand.h"
#include "import/Importers.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <functional>

namespace quornel::test {
namespace {

// Regroups the bytes four by four into the colours that TgaBytes takes, so one picture can be
// written both as PNG and as Targa.
std::vector<TColorRGBA> Colours(const RgbaPicture& p) {
    std::vector<TColorRGBA> out;
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        out.push_back({p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], p.rgba[i + 3]});
    }
    return out;
}

void WritePng(const std::filesystem::path& path, const RgbaPicture& p) {
    WriteBytes(path, EncodePng(p));
}

// The level data of a built entry's payload, level by level, by the sizes the levels take.
std::vector<std::vector<std::uint8_t>> Levels(const std::vector<std::uint8_t>& bytes, std::size_t pos,
                                              const std::vector<std::size_t>& sizes) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t size : sizes) {
        // pos stands at the level's 4-byte size, so the data starts 4 further on. For sizes 256
        // and 64 the slices start at pos + 4 and pos + 264. The stored sizes are stepped over, not
        // checked.
        out.push_back(Slice(bytes, pos + 4, size));
        pos += 4 + size;
    }
    return out;
}

class RgbaFromPicture : public ::testing::TestWithParam<bool> {};

// The same picture as PNG and as Targa gives the same TEX bytes: level 1, every mipmap, Xbox order.
TEST_P(RgbaFromPicture, WritesWhatTheTargaImportWrites) {
    const bool xbox = GetParam();
    // Five levels take 24x16 down to 1x1 and pass through the odd width 3, where the two imports
    // could differ in how they halve.
    const RgbaPicture p = PatternPicture(24, 16, 11);
    TexOnDisk viaPng(LayoutOf({RgbaEntry("wall", 24, 16, 5)}));
    TexOnDisk viaTga(LayoutOf({RgbaEntry("wall", 24, 16, 5)}));
    WritePng(viaPng / "wall.png", p);
    WriteBytes(viaTga / "wall.tga", TgaBytes(24, 16, Colours(p)));
    RecordingReporter a;
    RecordingReporter b;
    ASSERT_TRUE(ImportEntry(viaPng.Stream(), a, xbox, TexKind::Rgba, viaPng.Offset(), viaPng / "wall.png"));
    ImportTgaToRgba(viaTga.Stream(), b, xbox, viaTga.Offset(), viaTga / "wall.tga");
    EXPECT_TRUE(a.Errors().empty()) << Joined(a.events);
    EXPECT_EQ(viaPng.Bytes(), viaTga.Bytes());
    // Equal files alone would prove nothing if neither import had written.
    EXPECT_FALSE(viaPng.Unchanged());
    EXPECT_EQ(a.Statuses().front(), "PNG->RGBA: [1/4] Reading PNG picture...");
    EXPECT_EQ(a.Statuses().back(), "PNG->RGBA: Done! (Import successful)");
}

INSTANTIATE_TEST_SUITE_P(Picture, RgbaFromPicture, ::testing::Bool(), [](const auto& row) {
    return row.param ? std::string("Xbox") : std::string("Linear");
});

// kind is 1 for DXT1 and 3 for DXT3. mips counts all the levels, the full-size one included: 32x16
// has 6, from 32x16 down to 1x1.
struct DxtRow {
    const char* name;
    int kind;
    std::uint16_t w;
    std::uint16_t h;
    std::uint32_t mips;
};

void PrintTo(const DxtRow& r, std::ostream* os) {
    *os << r.name;
}

class DxtFromPicture : public ::testing::TestWithParam<DxtRow> {};

// Every level is the level the RGBA import computes from the same picture, block-compressed.
TEST_P(DxtFromPicture, EveryLevelIsTheLanczosChainCompressed) {
    const DxtRow& row = GetParam();
    const BlockFormat format = row.kind == 1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
    std::vector<std::uint32_t> sizes;
    std::vector<std::size_t> rgbaSizes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dims;
    std::uint32_t w = row.w;
    std::uint32_t h = row.h;
    for (std::uint32_t n = 0; n < row.mips; ++n) {
        // Sizes for the same level in both forms: the DXT entry stores whole 4x4 blocks, the RGBA
        // entry 4 bytes per pixel. A 32x16 DXT1 level takes 8 * 4 blocks of 8 bytes, 256, against
        // 2048 as RGBA.
        sizes.push_back(static_cast<std::uint32_t>(DxtLevelBytes(format, w, h)));
        rgbaSizes.push_back(std::size_t{w} * h * 4);
        dims.emplace_back(w, h);
        // Changes w and h in place, so this has to come after the sizes and dimensions of the
        // current level are noted.
        HalveLevel(w, h);
    }
    // Smooth colours, opaque: what block compression is made for.
    RgbaPicture p = PatternPicture(row.w, row.h, 255);
    // The third channel becomes the mean of the first two, so the colours of a block lie closer
    // together and the PSNR limit below can be met.
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        p.rgba[i + 2] = static_cast<std::uint8_t>((p.rgba[i] + p.rgba[i + 1]) / 2);
    }
    TexOnDisk tex(LayoutOf({DxtEntry("dxt", row.kind, row.w, row.h, sizes)}));
    // An RGBA entry of the same dimensions and level count, filled from the same PNG, supplies the
    // uncompressed levels to compare with.
    TexOnDisk chain(LayoutOf({RgbaEntry("rgba", row.w, row.h, row.mips)}));
    WritePng(tex / "in.png", p);
    RecordingReporter reporter;
    const TexKind kind = row.kind == 1 ? TexKind::Dxt1 : TexKind::Dxt3;
    ASSERT_TRUE(ImportEntry(tex.Stream(), reporter, false, kind, tex.Offset(), tex / "in.png"));
    ASSERT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    ImportPicture(chain.Stream(), reporter, false, TexKind::Rgba, chain.Offset(), tex / "in.png");

    const auto blocks = Levels(tex.Bytes(), PayloadPos(tex.Offset(), "dxt"),
                               std::vector<std::size_t>(sizes.begin(), sizes.end()));
    const auto expected = Levels(chain.Bytes(), PayloadPos(chain.Offset(), "rgba"), rgbaSizes);
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        const auto [lw, lh] = dims[n];
        // Byte for byte, so each level must be compressed from the RGBA chain and not from the
        // decoded blocks of the level above it, which would carry compression errors downwards.
        EXPECT_EQ(blocks[n], CompressDxt(format, expected[n], lw, lh, 1)) << "level " << n + 1;
    }
    const RgbaPicture level1{row.w, row.h, DecompressDxt(format, blocks[0], row.w, row.h)};
    // The comparison above uses the same compressor on both sides and would miss a fault in it.
    // Decoding level 1 and measuring it against the source picture ties the blocks to the real
    // colours.
    EXPECT_GT(Psnr(level1, p, true), 25.0);
    EXPECT_EQ(tex.Bytes().size(), tex.Original().size());
}

// 13x7 takes 4x2 blocks, the last column and row only partly filled. 260x132 makes 65 * 33 = 2145
// blocks, and its third level, 65x33 pixels, is no multiple of 4 either way.
INSTANTIATE_TEST_SUITE_P(Picture, DxtFromPicture,
                         ::testing::Values(DxtRow{"Dxt1WithMipmaps", 1, 32, 16, 6},
                                           DxtRow{"Dxt3WithMipmaps", 3, 32, 32, 6},
                                           DxtRow{"Dxt1OddSizeOneLevel", 1, 13, 7, 1},
                                           // Enough blocks for level 1 to be shared out as the PNG is read.
                                           DxtRow{"Dxt3ManyBlocksOddSize", 3, 260, 132, 4}),
                         [](const auto& row) { return std::string(row.param.name); });

class PalnFromPicture : public ::testing::TestWithParam<bool> {};

TEST_P(PalnFromPicture, ColoursInOrderOfAppearancePaletteZeroPadded) {
    const bool xbox = GetParam();
    // Five colours for a palette of 16: fewer is accepted here, while the Targa import insists on
    // the exact number.
    const RgbaPicture p = FewColours(8, 4, 5);
    TexOnDisk tex(LayoutOf({PalnEntry("pal", 8, 4, 16)}));
    WritePng(tex / "in.png", p);
    RecordingReporter reporter;
    ASSERT_TRUE(ImportEntry(tex.Stream(), reporter, xbox, TexKind::Paln, tex.Offset(), tex / "in.png"));
    ASSERT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    const auto bytes = tex.Bytes();
    const std::size_t pos = PayloadPos(tex.Offset(), "pal");
    std::vector<std::uint8_t> indices = Slice(bytes, pos + 4, 32);
    // Swizzled indices are put back in linear order first, so that the same pixel checks serve
    // both cases. The palette is read the same way in both, since only the indices change order.
    if (xbox) {
        std::vector<std::uint8_t> linear(32);
        SwizzleLevel(indices, linear, 8, 4, 1, true);
        indices = linear;
    }
    const auto palette = Slice(bytes, pos + 4 + 32 + 4, 16 * 4);
    // Numbering starts at the picture's top-left pixel, unlike a bottom-left Targa, which numbers
    // from the bottom row.
    EXPECT_EQ(indices[0], 0);
    for (std::size_t i = 0; i < 32; ++i) {
        // Any index from 5 up would point into the padding; stopping here also keeps the palette
        // lookup inside its 64 bytes.
        ASSERT_LT(indices[i], 5);
        ASSERT_TRUE(
            std::equal(p.rgba.begin() + i * 4, p.rgba.begin() + i * 4 + 4, palette.begin() + indices[i] * 4))
            << "pixel " << i;
    }
    // The 11 entries left over, 44 bytes, must be zeroed and not keep the colours of the old
    // palette.
    EXPECT_TRUE(std::all_of(palette.begin() + 5 * 4, palette.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(U32At(bytes, pos + 4 + 32), 16u); // PaletteCount is never written
}

INSTANTIATE_TEST_SUITE_P(Picture, PalnFromPicture, ::testing::Bool(), [](const auto& row) {
    return row.param ? std::string("Xbox") : std::string("Linear");
});

// An entry, a file that it must not accept, and how the message starts. entry and bytes are
// functions, so each picture is built only when its own test runs.
struct RefusalRow {
    const char* name;
    std::function<TexEntrySpec()> entry;
    TexKind kind;
    const char* file;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* error;
};

void PrintTo(const RefusalRow& r, std::ostream* os) {
    *os << r.name;
}

const RefusalRow kRefusals[] = {
    {"WrongSize", [] { return RgbaEntry("e", 16, 8, 3); }, TexKind::Rgba, "in.png",
     [] { return EncodePng(PatternPicture(8, 16)); }, "Error: Wrong picture size 8x16 [should be 16x8]"},
    // Refused by its header: its gigabyte of pixels is never made (the data would have said it is damaged).
    {"WrongSizeSeenInTheHeader", [] { return RgbaEntry("e", 16, 8, 3); }, TexKind::Rgba, "in.png",
     [] {
         auto f = EncodePng(PatternPicture(1, 1));
         // The PNG width is at byte 16 and the height at byte 20, after the signature and the
         // header chunk's length and type. StoreU32 puts the low byte first, giving 00 00 40 00,
         // which PNG reads as 0x4000 = 16384.
         StoreU32(f.data() + 16, 0x00400000u); // 16384, big-endian
         StoreU32(f.data() + 20, 0x00400000u);
         // The header chunk's CRC has to match the new size, or the file could be refused as
         // damaged instead. It covers the chunk's type and 13 data bytes, 12 to 28, and is stored
         // at 29.
         std::uint32_t crc = 0xFFFFFFFFu;
         for (std::size_t i = 12; i < 29; ++i) {
             crc ^= f[i];
             for (int k = 0; k < 8; ++k) {
                 // One bit of the CRC-32: the subtraction makes a mask of all ones when the low
                 // bit is set, and of zeros otherwise, so the polynomial is mixed in only when
                 // needed.
                 crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
             }
         }
         crc ^= 0xFFFFFFFFu;
         for (int k = 0; k < 4; ++k) {
             // PNG stores the CRC high byte first: the shifts are 24, 16, 8 and 0.
             f[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
         }
         return f;
     },
     "Error: Wrong picture size 16384x16384 [should be 16x8]"},
    {"TooManyColours", [] { return PalnEntry("e", 8, 4, 16); }, TexKind::Paln, "in.png",
     [] { return EncodePng(PatternPicture(8, 4)); },
     "Error: The picture has 32 colors, but \"e\" takes at most 16. Reduce it to 16 colors in your image "
     "editor "
     "(an indexed palette of 16 colors) and import it again."},
    {"DamagedPng", [] { return DxtEntry("e", 1, 8, 8, {32}); }, TexKind::Dxt1, "in.png",
     [] {
         auto f = EncodePng(PatternPicture(8, 8));
         // The closing IEND chunk is 12 bytes long, so cutting 20 also takes the end of the chunk
         // before it.
         f.resize(f.size() - 20);
         return f;
     },
     "Error: Cannot read the PNG picture: "},
    {"WrongSizeIntoDxt", [] { return DxtEntry("e", 1, 16, 8, {64}); }, TexKind::Dxt1, "in.png",
     [] { return EncodePng(PatternPicture(8, 16)); }, "Error: Wrong picture size 8x16 [should be 16x8]"},
    // Cut halfway: its first rows are compressed while it is read.
    {"PngCutWhileCompressed", [] { return DxtEntry("e", 1, 256, 128, {16384}); }, TexKind::Dxt1, "in.png",
     [] {
         // 256x128 is 64 * 32 blocks of 8 bytes, the 16384 of the entry. The size is right and the
         // first rows are readable, so the damage shows only after work has begun; the unchanged
         // file proves that no blocks were written before the whole picture was read.
         auto f = EncodePng(PatternPicture(256, 128, 5));
         f.resize(f.size() / 2);
         return f;
     },
     "Error: Cannot read the PNG picture: "},
    {"DxtLevelStoredTooSmall",
     [] {
         // Level 1 is right: 8x8 is four blocks of 16 bytes. Level 2 is a single block, but 8
         // bytes are stored for it. The refusal must come before level 1 is written.
         return DxtEntry("e", 3, 8, 8, {64, 8});
     },
     TexKind::Dxt3, "in.png", [] { return EncodePng(PatternPicture(8, 8)); },
     "Error: Mipmap level 2 of \"e\" holds 8 bytes, but a 4x4 DXT3 level takes 16."},
    {"NotAPicture", [] { return RgbaEntry("e", 4, 4); }, TexKind::Rgba, "in.bmp",
     [] { return std::vector<std::uint8_t>(64, 'z'); },
     "Error: \"in.bmp\" is not a PNG, PSD, BMP, JPEG, Targa or DDS picture."},
    {"DdsOfAnotherFormatIntoRgba", [] { return RgbaEntry("e", 4, 4); }, TexKind::Rgba, "in.dds",
     [] {
         // Starts from a valid DXT1 header and changes the format flags alone, so the size matches
         // the entry and the format is the only reason to refuse.
         DdsHeader h = MakeDxtDdsHeader(DxtFormat::Dxt1, 4, 4, 8, 1);
         h.ddspf.dwFlags = 0x40; // uncompressed RGB
         const auto s = EncodeDdsFileHeader(h);
         std::vector<std::uint8_t> f(s.begin(), s.end());
         f.resize(f.size() + 64);
         return f;
     },
     "Error: Cannot read the DDS picture: only DXT1, DXT3 and DXT5 files are read (this one is not "
     "block-compressed)"},
};

class PictureRefusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(PictureRefusal, LeavesTheTexFileUnchanged) {
    const RefusalRow& row = GetParam();
    TexOnDisk tex(LayoutOf({RgbaEntry("before", 2, 2), row.entry()}));
    WriteBytes(tex / row.file, row.bytes());
    RecordingReporter reporter;
    // The result is true even for a refused import, so success has to be judged by the reported
    // errors.
    ASSERT_TRUE(ImportEntry(tex.Stream(), reporter, true, row.kind, tex.Offset(1), tex / row.file));
    ASSERT_EQ(reporter.Errors().size(), 1u) << Joined(reporter.events);
    // rfind from position 0 tests for a prefix. Some rows give only the start of the message, as
    // the PNG reader's own reason follows it.
    EXPECT_EQ(reporter.Errors()[0].rfind(row.error, 0), 0u) << reporter.Errors()[0];
    EXPECT_TRUE(tex.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(Picture, PictureRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// A file of several gigabytes is refused by its size before anything of it is read.
TEST(PictureFileSize, LargerThanAnyPictureIsNotRead) {
    TexOnDisk tex(LayoutOf({RgbaEntry("e", 4, 4)}));
    WriteBytes(tex / "huge.png", EncodePng(PatternPicture(4, 4)));
    // The file begins with a good PNG of the right size, so nothing but its length can cause the
    // refusal. One byte over 2 GiB is the 2147483649 in the message.
    std::filesystem::resize_file(tex / "huge.png", kMaxPictureFileBytes + 1); // sparse: nothing is written
    RecordingReporter reporter;
    ImportEntry(tex.Stream(), reporter, false, TexKind::Rgba, tex.Offset(), tex / "huge.png");
    EXPECT_EQ(reporter.Errors(),
              std::vector<std::string>{"Error: The file \"huge.png\" holds 2147483649 bytes; "
                                       "picture files up to 2 GiB are read."});
    EXPECT_TRUE(tex.Unchanged());
}

// Which import a file takes: by extension, and with --convert also a file the kind's own import refuses.
TEST(ImportRouting, ExtensionAndConvertChooseTheImport) {
    const RgbaPicture p = PatternPicture(8, 8);
    TexOnDisk tex(LayoutOf({DxtEntry("d3", 3, 8, 8, {64}), RgbaEntry("rgba", 8, 8)}));
    // A DXT1 DDS file for a DXT3 entry: refused by the DDS import, converted when asked.
    const auto blocks = CompressDxt(BlockFormat::Dxt1, p.rgba, 8, 8);
    WriteBytes(tex / "dxt1.dds", DdsBytes(MakeDxtDdsHeader(DxtFormat::Dxt1, 8, 8, 64, 1), blocks));
    RecordingReporter plain;
    // With no last argument the file goes to the DDS import, which takes only the entry's own
    // format.
    ImportEntry(tex.Stream(), plain, false, TexKind::Dxt3, tex.Offset(0), tex / "dxt1.dds");
    EXPECT_EQ(
        plain.Errors(),
        std::vector<std::string>{"Error: DXT3 compression expected in DDS file (incompatible format found)"});
    EXPECT_TRUE(tex.Unchanged());
    RecordingReporter converted;
    // The same file again; only the last argument, which allows conversion, differs.
    ImportEntry(tex.Stream(), converted, false, TexKind::Dxt3, tex.Offset(0), tex / "dxt1.dds", true);
    EXPECT_TRUE(converted.Errors().empty()) << Joined(converted.events);
    EXPECT_EQ(converted.Statuses().front(), "DDS->DXT3: [1/4] Reading DDS picture...");

    // A run-length Targa: the Targa import's own refusal, unless converted.
    std::vector<std::uint8_t> rle;
    // A global switch of stb_image_write: nonzero makes the writer use run-length packets.
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(
        [](void* out, void* data, int size) {
            // The writer may hand over the file in several pieces, so each one is appended to what
            // came before.
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
            bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data),
                          static_cast<std::uint8_t*>(data) + size);
        },
        &rle, 8, 8, 4, p.rgba.data());
    WriteBytes(tex / "rle.tga", rle);
    RecordingReporter tga;
    ImportEntry(tex.Stream(), tga, false, TexKind::Rgba, tex.Offset(1), tex / "rle.tga");
    EXPECT_EQ(tga.Errors(),
              std::vector<std::string>{
                  "Error: Source file is not an uncompressed Targa 32bpp (w/alpha channel) file"});
    RecordingReporter tgaConverted;
    ImportEntry(tex.Stream(), tgaConverted, false, TexKind::Rgba, tex.Offset(1), tex / "rle.tga", true);
    EXPECT_TRUE(tgaConverted.Errors().empty()) << Joined(tgaConverted.events);
    EXPECT_EQ(tgaConverted.Statuses().front(), "TGA->RGBA: [1/4] Reading TGA picture...");
    // The 8 * 8 * 4 bytes must equal the source picture: rows the right way up, channels in order.
    EXPECT_EQ(Slice(tex.Bytes(), PayloadPos(tex.Offset(1), "rgba") + 4, 256), p.rgba);

    // A plain Targa for a DXT entry takes the converting import by its extension alone.
    WriteBytes(tex / "plain.tga", TgaBytes(8, 8, Colours(p)));
    RecordingReporter toDxt;
    // No conversion is asked for, yet the Targa is converted. Entry 0 already holds the earlier
    // conversion, so the errors and the final status are checked here, not an unchanged file.
    ImportEntry(tex.Stream(), toDxt, false, TexKind::Dxt3, tex.Offset(0), tex / "plain.tga");
    EXPECT_TRUE(toDxt.Errors().empty()) << Joined(toDxt.events);
    EXPECT_EQ(toDxt.Statuses().back(), "TGA->DXT3: Done! (Import successful)");
}

// A plain Targa of fewer colours than a PALN entry's palette: the PALN import's own refusal, unless converted
// (the palette then padded); one of exactly that many colours keeps the PALN import when converting too.
TEST(ImportRouting, ConvertTakesATargaOfFewerColoursIntoPaln) {
    // Both pictures have 64 pixels and fit the entry's size; only the number of colours, 5 or 16
    // for a palette of 16, decides between the imports.
    const RgbaPicture few = FewColours(16, 4, 5);
    const RgbaPicture full = FewColours(16, 4, 16);
    TexOnDisk tex(LayoutOf({PalnEntry("pal", 16, 4, 16)}));
    WriteBytes(tex / "few.tga", TgaBytes(16, 4, Colours(few)));
    WriteBytes(tex / "full.tga", TgaBytes(16, 4, Colours(full)));
    RecordingReporter plain;
    ImportEntry(tex.Stream(), plain, false, TexKind::Paln, tex.Offset(), tex / "few.tga");
    EXPECT_EQ(plain.Errors(),
              std::vector<std::string>{"Error: Wrong number of unique colors in TGA : 5 [should be 16]"});
    // Checked before the converting import below, which does write to this file.
    EXPECT_TRUE(tex.Unchanged());
    RecordingReporter converted;
    ImportEntry(tex.Stream(), converted, false, TexKind::Paln, tex.Offset(), tex / "few.tga", true);
    EXPECT_TRUE(converted.Errors().empty()) << Joined(converted.events);
    EXPECT_EQ(converted.Statuses().front(), "TGA->PALN: [1/4] Reading TGA picture...");
    RecordingReporter own;
    ImportEntry(tex.Stream(), own, false, TexKind::Paln, tex.Offset(), tex / "full.tga", true);
    EXPECT_TRUE(own.Errors().empty()) << Joined(own.events);
    // The first status tells which import ran: the PALN import counts five steps, the converting
    // one four. Asking for conversion must not replace an import that already accepts the file.
    EXPECT_EQ(own.Statuses().front(), "TGA->PALN: [1/5] Reading TGA file...");
}

} // namespace
} // namespace quornel::test
