// Export then import: the TEX file comes back byte for byte, for every kind and both Xbox modes.
#include "codecs/XboxSwizzle.h"
#include "export/ExportCommand.h"
#include "export/Exporters.h"
#include "import/ImportCommand.h"
#include "import/Importers.h"
#include "support/CaseName.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace quornel::test {
namespace {

struct RoundTripRow {
    const char* name;
    std::function<TexEntrySpec()> make; // made inside the test, so that a failure stays in its own case
    bool xbox;
};

void PrintTo(const RoundTripRow& r, std::ostream* os) {
    *os << r.name;
}

class RoundTripTest : public ::testing::TestWithParam<RoundTripRow> {};

TEST_P(RoundTripTest, ExportThenImportLeavesTheTexFileUnchanged) {
    const RoundTripRow& row = GetParam();
    const TexEntrySpec entry = row.make();
    TexOnDisk tex(LayoutOf({RgbaEntry("before", 3, 3), entry, DxtEntry("after", 3, 4, 4, {16})}));
    const ExportItem item{tex.Offset(1), entry.name, KindOfTag(entry.tag)};
    const auto file = tex / SuggestedFileName(item);
    RecordingReporter reporter;
    ASSERT_TRUE(ExportEntry(tex.Stream(), reporter, row.xbox, item, file));
    ASSERT_TRUE(ImportEntry(tex.Stream(), reporter, row.xbox, item.kind, item.offset, file));
    EXPECT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    EXPECT_TRUE(tex.Unchanged());
}

TexEntrySpec Dxt(int kind, std::uint32_t mipCount, std::vector<std::uint32_t> sizes) {
    TexEntrySpec e = DxtEntry("dxt", kind, 16, 8, sizes);
    e.mipCount = mipCount;
    return e;
}

// Every palette colour used, distinct and numbered in the order a bottom-left Targa meets them (bottom row
// first), so that the import gives back the same palette and indices.
TexEntrySpec FirstOccurrencePaln(bool xbox) {
    const std::uint16_t w = 4;
    const std::uint16_t h = 4;
    std::vector<std::uint8_t> indices(16);
    std::uint8_t next = 0;
    for (int r = 0; r < h; ++r) {
        const int y = h - 1 - r;
        for (int x = 0; x < w; ++x) {
            // Every other pixel a new colour, the rest colour 0 (the file's first pixel).
            indices[static_cast<std::size_t>(y * w + x)] = (x + r) % 2 == 0 ? next++ : 0;
        }
    }
    std::vector<std::uint8_t> palette = PatternBytes(std::size_t{next} * 4, 60);
    std::vector<std::uint8_t> stored = indices;
    if (xbox) {
        SwizzleLevel(indices, stored, w, h, 1, false);
    }
    TexEntrySpec e;
    e.tag = kTagPaln;
    e.name = "pal/x";
    e.width = w;
    e.height = h;
    e.mipCount = 3; // not consulted
    e.payload = PalnPayload(stored, palette);
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RoundTripTest,
    ::testing::Values(RoundTripRow{"Dxt1MipCount0", [] { return Dxt(1, 0, {64}); }, false},
                      RoundTripRow{"Dxt1MipCount1", [] { return Dxt(1, 1, {64}); }, true},
                      RoundTripRow{"Dxt3MipCount3",
                                   [] {
                                       return Dxt(3, 3, {128, 32, 16});
                                   },
                                   false},
                      RoundTripRow{"Dxt3MipCount3Xbox",
                                   [] {
                                       return Dxt(3, 3, {128, 32, 16});
                                   },
                                   true},
                      RoundTripRow{"RgbaMipCount1", [] { return RgbaEntry("rgba", 7, 5, 1); }, false},
                      RoundTripRow{"RgbaMipCount1Xbox", [] { return RgbaEntry("rgba", 7, 5, 1); }, true},
                      RoundTripRow{"RgbaMipCount0", [] { return RgbaEntry("rgba", 16, 8, 0); }, false},
                      RoundTripRow{"RgbaMipCount0Xbox", [] { return RgbaEntry("rgba", 16, 8, 0); }, true},
                      RoundTripRow{"Paln", [] { return FirstOccurrencePaln(false); }, false},
                      RoundTripRow{"PalnXbox", [] { return FirstOccurrencePaln(true); }, true}),
    [](const ::testing::TestParamInfo<RoundTripRow>& item) { return std::string(item.param.name); });

class RgbaMipmapRoundTripTest : public ::testing::TestWithParam<bool> {};

// With mipmaps the main image comes back unchanged and the other levels are recomputed from it.
TEST_P(RgbaMipmapRoundTripTest, MainImageComesBackMipmapsAreRecomputed) {
    const bool xbox = GetParam();
    TexOnDisk tex(LayoutOf({RgbaEntry("rgba", 8, 8, 4)}));
    RecordingReporter reporter;
    ExportRgbaToTga(tex.Stream(), reporter, xbox, tex.Offset(), tex / "a.tga");
    ImportTgaToRgba(tex.Stream(), reporter, xbox, tex.Offset(), tex / "a.tga");
    ASSERT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    const auto after = tex.Bytes();
    ASSERT_EQ(after.size(), tex.Original().size());
    const std::size_t level1End = PayloadPos(tex.Offset(), "rgba") + 4 + 8 * 8 * 4;
    EXPECT_EQ(Slice(after, 0, level1End), Slice(tex.Original(), 0, level1End));
    // A second round trip changes nothing more: the mipmaps follow from level 1 alone.
    ExportRgbaToTga(tex.Stream(), reporter, xbox, tex.Offset(), tex / "b.tga");
    ImportTgaToRgba(tex.Stream(), reporter, xbox, tex.Offset(), tex / "b.tga");
    EXPECT_EQ(tex.Bytes(), after);
}

INSTANTIATE_TEST_SUITE_P(XboxModes, RgbaMipmapRoundTripTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Xbox" : "Pc"; });

} // namespace
} // namespace quornel::test
