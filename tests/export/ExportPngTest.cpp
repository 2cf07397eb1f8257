// PNG export: every kind to RGBA rows from the top (DXT decoded, PALN expanded, Xbox order undone), every
// level with allLevels, the tag and level refusals, and no temporary file left beside the target.
#include "export/ExportPng.h"
#include "codecs/Dxt.h"
#include "codecs/Png.h"
#include "codecs/XboxSwizzle.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace quornel::test {
namespace {

// Gives the rows as RGBA from the top, the form in which PngRow states its expected pixels.
RgbaPicture ReadPng(const std::filesystem::path& path) {
    return DecodePng(ReadBytes(path));
}

struct PngRow {
    const char* name;
    bool xbox;
    // The entry, and the RGBA rows the PNG file must show.
    std::function<std::pair<TexEntrySpec, std::vector<std::uint8_t>>()> make;
};

void PrintTo(const PngRow& r, std::ostream* os) {
    *os << r.name << (r.xbox ? ", Xbox" : "");
}

// The functions run inside the test, so the entries are built there and not while this table is
// initialised.
const PngRow kRows[] = {
    {"Rgba", false,
     [] {
         // Two levels are stored, but the expected pixels are the 5 * 3 * 4 = 60 bytes after the
         // first size field: without allLevels just the main image is exported.
         TexEntrySpec e = RgbaEntry("e", 5, 3, 2);
         return std::pair{e, Slice(e.payload, 4, 5 * 3 * 4)};
     }},
    {"RgbaXbox", true,
     [] {
         TexEntrySpec e = RgbaEntry("e", 8, 4);
         // Copied before the payload is replaced by its swizzled form, since these linear pixels
         // are what the PNG must show.
         const auto linear = Slice(e.payload, 4, 8 * 4 * 4);
         e.payload = LevelRecord(8 * 4 * 4, Swizzled(linear, 8, 4, 4));
         return std::pair{e, linear};
     }},
    {"Dxt1", false,
     [] {
         TexEntrySpec e = DxtEntry("e", 1, 8, 4, {16, 8});
         return std::pair{e, DecompressDxt(BlockFormat::Dxt1, Slice(e.payload, 4, 16), 8, 4)};
     }},
    {"Dxt3XboxIsNeverSwizzled", true,
     [] {
         // The option is on, yet the block is decoded exactly as stored: for DXT it must change
         // nothing.
         TexEntrySpec e = DxtEntry("e", 3, 4, 4, {16});
         return std::pair{e, DecompressDxt(BlockFormat::Dxt3, Slice(e.payload, 4, 16), 4, 4)};
     }},
    {"PalnXboxIndicesOnly", true, XboxPalnEntry},
};

class ExportPngKinds : public ::testing::TestWithParam<PngRow> {};

TEST_P(ExportPngKinds, ThePngShowsTheMainImage) {
    const auto [entry, rgba] = GetParam().make();
    // The entry under test comes second, so an export that ignored the offset would read the 2x2
    // one in front of it.
    TexOnDisk tex(LayoutOf({RgbaEntry("before", 2, 2), entry}));
    RecordingReporter reporter;
    const auto target = tex / "out.png";
    const auto written =
        ExportToPng(tex.Stream(), reporter, GetParam().xbox, KindOfTag(entry.tag), tex.Offset(1), target);
    ASSERT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    EXPECT_EQ(written, std::vector<std::filesystem::path>{target});
    const RgbaPicture png = ReadPng(target);
    EXPECT_EQ(png.width, entry.width);
    EXPECT_EQ(png.height, entry.height);
    EXPECT_EQ(png.rgba, rgba);
    EXPECT_TRUE(tex.Unchanged());
    // Counts whatever is in the folder, so a leftover is found under any name.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(tex.Dir().Path())) {
        ++files;
    }
    EXPECT_EQ(files, 2u) << "the TEX file and the PNG file, no temporary file";
}

INSTANTIATE_TEST_SUITE_P(Png, ExportPngKinds, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ExportPng, EveryLevelGoesToItsOwnFile) {
    const TexEntrySpec e = RgbaEntry("e", 8, 2, 4);
    TexOnDisk tex(LayoutOf({e}));
    RecordingReporter reporter;
    const auto written =
        ExportToPng(tex.Stream(), reporter, false, TexKind::Rgba, tex.Offset(), tex / "wall.png", true);
    ASSERT_EQ(written.size(), 4u) << Joined(reporter.events);
    // Numbering starts at 1 and the main level gets a suffix too, so the plain name wall.png is
    // not used.
    EXPECT_EQ(written[0], tex / "wall_mip1.png");
    EXPECT_EQ(written[3], tex / "wall_mip4.png");
    EXPECT_FALSE(std::filesystem::exists(tex / "wall.png"));
    // Both sides halve but stop at 1: the height goes 2, 1, 1, 1 while the width goes on to 1.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    std::size_t pos = 0;
    for (std::size_t n = 0; n < 4; ++n) {
        const RgbaPicture png = ReadPng(written[n]);
        EXPECT_EQ(png.width, sizes[n].first);
        EXPECT_EQ(png.height, sizes[n].second);
        EXPECT_EQ(png.rgba, Slice(e.payload, pos + 4, png.rgba.size())) << "level " << n + 1;
        // Steps over the size field and the level: 8 * 2 * 4 = 64 bytes move pos to 68, the next
        // 32 to 104, then 8 to 116.
        pos += 4 + png.rgba.size();
    }
    EXPECT_EQ(reporter.Statuses().back(), "RGBA->PNG: Done! (Export successful)");
}

TEST(ExportPng, RefusalsWriteNoFile) {
    // An 8x8 DXT1 level takes 4 blocks * 8 = 32 bytes and this one stores 16. The DDS export
    // copies stored sizes as they are, but decoding needs the full level.
    TexOnDisk tex(LayoutOf({DxtEntry("small", 1, 8, 8, {16}), RgbaEntry("rgba", 2, 2)}));
    RecordingReporter reporter;
    try {
        ExportToPng(tex.Stream(), reporter, false, TexKind::Dxt1, tex.Offset(1), tex / "a.png");
        FAIL() << "a tag mismatch is raised";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Not an DXT1 texture!");
    }
    EXPECT_TRUE(
        ExportToPng(tex.Stream(), reporter, false, TexKind::Dxt1, tex.Offset(0), tex / "b.png").empty());
    // One reporter serves both calls, so a single error here also shows that the tag mismatch was
    // thrown without being reported.
    EXPECT_EQ(reporter.Errors(),
              std::vector<std::string>{
                  "Error: The level of \"small\" holds 16 bytes, but a 8x8 DXT1 level takes 32."});
    EXPECT_FALSE(std::filesystem::exists(tex / "a.png"));
    EXPECT_FALSE(std::filesystem::exists(tex / "b.png"));
}

} // namespace
} // namespace quornel::test
