// A damaged or crafted TEX file whose entry, walked as its importer walks it, runs over the next entry's
// header: every import into it is refused and the file keeps every byte, the next entry included.
#include "codecs/Png.h"
#include "import/ImportCommand.h"
#include "support/CaseName.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace quornel::test {
namespace {

struct OverlapRow {
    std::string name;
    std::function<TexEntrySpec()> entry; // its data runs on into the entry after it
    TexKind kind;
    std::uint16_t width;
    std::uint16_t height;
};

void PrintTo(const OverlapRow& r, std::ostream* os) {
    *os << r.name;
}

const OverlapRow kRows[] = {
    {"RgbaLevelsLaidOutByTheHalvingRule",
     [] {
         // Level 2 (2x2, 16 bytes) by the halving rule, whatever the stored size field says: 3 bytes stored.
         TexEntrySpec e = RgbaEntry("over", 4, 4, 1);
         e.mipCount = 2;
         const std::vector<std::uint8_t> level2 = LevelRecord(3, {1, 2, 3});
         e.payload.insert(e.payload.end(), level2.begin(), level2.end());
         return e;
     },
     TexKind::Rgba, 4, 4},
    {"DxtLevelSizeFieldTooLarge",
     [] {
         // A DDS file of that linear size goes in whole: 40 bytes.
         TexEntrySpec e = DxtEntry("over", 1, 4, 4, {8});
         e.payload[0] = 40; // LevelSize 40 for 8 bytes stored
         return e;
     },
     TexKind::Dxt1, 4, 4},
    {"PalnPaletteCountTooLarge",
     [] {
         TexEntrySpec e = PalnEntry("over", 2, 2, 2);
         e.payload[4 + 4] = 30; // PaletteCount 30 for 2 colours stored
         return e;
     },
     TexKind::Paln, 2, 2},
};

class OverlapRefusals : public ::testing::TestWithParam<OverlapRow> {};

TEST_P(OverlapRefusals, ImportIsRefusedAndTheNextEntryKeepsItsBytes) {
    const OverlapRow& row = GetParam();
    TexOnDisk tex(LayoutOf({row.entry(), RgbaEntry("next", 8, 8)}));
    RgbaPicture picture{row.width, row.height,
                        std::vector<std::uint8_t>(std::size_t{row.width} * row.height * 4, 9)};
    for (std::size_t i = 0; i < picture.rgba.size(); i += 8) {
        picture.rgba[i] = 200; // two colours, for the PALN entry
    }
    auto file = tex / "edit.png";
    WriteWholeFile(file, EncodePng(picture));
    if (row.kind == TexKind::Dxt1) {
        file = tex / "edit.dds";
        const auto header = EncodeDdsFileHeader(MakeDxtDdsHeader(DxtFormat::Dxt1, 4, 4, 40, 1));
        std::vector<std::uint8_t> dds(header.begin(), header.end());
        dds.resize(dds.size() + 40, 0x55);
        WriteWholeFile(file, dds);
    }
    RecordingReporter reporter;
    EXPECT_TRUE(ImportEntry(tex.Stream(), reporter, false, row.kind, tex.Offset(0), file));
    ASSERT_EQ(reporter.Errors().size(), 1u);
    EXPECT_EQ(reporter.Errors()[0], "Error: The data of \"over\" runs over the entry at offset " +
                                        std::to_string(tex.Offset(1)) +
                                        ": the TEX file is damaged, and the import would overwrite it.");
    EXPECT_TRUE(tex.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(Damaged, OverlapRefusals, ::testing::ValuesIn(kRows), NamedBy<&OverlapRow::name>());

} // namespace
} // namespace quornel::test
