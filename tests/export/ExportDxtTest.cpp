// DXT entry to DDS: the header field by field, the level data, refusals before the file exists.
#include "export/Exporters.h"
#include "support/CaseName.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

namespace quornel::test {
namespace {

struct HeaderRow {
    // Goes unchanged into the entry and into the expected header, so a count of 0 must come out as
    // 0, not 1, although one level is stored.
    std::uint32_t mipCount;
    std::vector<std::uint32_t> levelSizes; // what the entry stores (LevelCount(mipCount) of them)
    int kind;
    // 0x81007 sets the caps, height, width, pixel format and linear size bits; 0xA1007 adds the
    // mipmap count bit 0x20000. Counts 0 and 1 expect the first value, 2 and 3 the second.
    std::uint32_t flags;
    // 0x1000 is the texture bit alone; 0x401008 adds the complex and mipmap bits, so it goes with
    // flags 0xA1007.
    std::uint32_t caps;
    // Whole texts in sending order. The main image has its own line and the levels after it are
    // numbered from 2.
    std::vector<std::string> statuses;
};

void PrintTo(const HeaderRow& r, std::ostream* os) {
    *os << "DXT" << r.kind << ", MipCount " << r.mipCount;
}

class DdsHeaderTest : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(DdsHeaderTest, EveryFieldAndTheLevelData) {
    const HeaderRow& row = GetParam();
    // The stored sizes need not fit the picture: 256x128 in DXT1 would take 64 * 32 blocks * 8 =
    // 16384 bytes, yet rows store 64 or 32768. The export has to take the lengths from the entry.
    TexEntrySpec e = DxtEntry("d", row.kind, 256, 128, row.levelSizes);
    e.mipCount = row.mipCount;
    TexOnDisk tex(LayoutOf({e}));
    RecordingReporter reporter;
    const auto target = tex / "out.dds";
    ExportDxtToDds(tex.Stream(), reporter, (row.kind == 1 ? DxtFormat::Dxt1 : DxtFormat::Dxt3), tex.Offset(),
                   target);
    EXPECT_EQ(reporter.Statuses(), row.statuses);
    EXPECT_TRUE(reporter.Errors().empty());

    const auto dds = ReadBytes(target);
    std::size_t dataBytes = 0;
    for (const auto s : row.levelSizes) {
        dataBytes += s;
    }
    // Fatal on a mismatch, because the reads below index into the 128 header bytes and would run
    // outside a shorter file. For sizes 32768, 8192 and 2048 the total is 128 + 43008 = 43136.
    ASSERT_EQ(dds.size(), 128 + dataBytes);
    EXPECT_EQ(std::string(dds.begin(), dds.begin() + 4), "DDS ");
    // Works for one-digit kinds, which is all the rows use.
    const std::string digit(1, static_cast<char>('0' + row.kind));
    // Offset -> value, every u32 of the 128 bytes; what is not listed is 0.
    std::vector<std::uint32_t> expected(32, 0);
    expected[1] = 124;
    expected[2] = row.flags;
    expected[3] = 128; // dwHeight
    expected[4] = 256; // dwWidth
    // The linear size is the stored length of the first level, not a value computed from width and
    // height; the row storing 100 bytes expects 100.
    expected[5] = row.levelSizes.front();
    expected[7] = row.mipCount;
    // Words 19 to 21 belong to the pixel format: its size of 32, the flag 4 saying that a FourCC
    // is present, then the FourCC itself.
    expected[19] = 32;
    expected[20] = 4;
    expected[27] = row.caps;
    // Word 0 is the magic, compared above as text. Word 21 is text too, so it is compared as
    // characters and its 0 in the table is never used.
    for (std::size_t i = 1; i < 32; ++i) {
        if (i == 21) {
            EXPECT_EQ(std::string(dds.begin() + 84, dds.begin() + 88), "DXT" + digit);
            continue;
        }
        EXPECT_EQ(U32At(dds, i * 4), expected[i]) << "field at byte " << i * 4;
    }
    // Level data back to back without size fields.
    const auto payload = e.payload;
    std::vector<std::uint8_t> levels;
    std::size_t pos = 0;
    for (const auto s : row.levelSizes) {
        // In the payload a 4-byte size stands before the bytes of a level, hence pos + 4. With
        // sizes 32768 and 8192 the data starts at 4 and at 32772 + 4 = 32776.
        levels.insert(levels.end(), payload.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                      payload.begin() + static_cast<std::ptrdiff_t>(pos + 4 + s));
        pos += 4 + s;
    }
    EXPECT_EQ(Slice(dds, 128, dds.size() - 128), levels);
    EXPECT_TRUE(tex.Unchanged());
}

// The last row has a second level of 0 bytes: it still gets its status line but adds nothing, so
// that file is 128 + 100 = 228 bytes.
INSTANTIATE_TEST_SUITE_P(
    MipCounts, DdsHeaderTest,
    ::testing::Values(
        HeaderRow{0,
                  {64},
                  1,
                  0x81007,
                  0x1000,
                  {"DXT1->DDS: [1/3] Reading DXT1 header in TEX file...",
                   "DXT1->DDS: [2/3] Writing DDS Header...", "DXT1->DDS: [3/3] Writing Main Image Data...",
                   "DXT1->DDS: Done! (Export successfull)"}},
        HeaderRow{1,
                  {64},
                  3,
                  0x81007,
                  0x1000,
                  {"DXT3->DDS: [1/3] Reading DXT3 header in TEX file...",
                   "DXT3->DDS: [2/3] Writing DDS Header...", "DXT3->DDS: [3/3] Writing Main Image Data...",
                   "DXT3->DDS: Done! (Export successfull)"}},
        HeaderRow{3,
                  {32768, 8192, 2048},
                  1,
                  0xA1007,
                  0x401008,
                  {"DXT1->DDS: [1/3] Reading DXT1 header in TEX file...",
                   "DXT1->DDS: [2/3] Writing DDS Header...", "DXT1->DDS: [3/3] Writing Main Image Data...",
                   "DXT1->DDS: [3/3] Writing MipMap level 2 Image Data...",
                   "DXT1->DDS: [3/3] Writing MipMap level 3 Image Data...",
                   "DXT1->DDS: Done! (Export successfull)"}},
        HeaderRow{2,
                  {100, 0},
                  3,
                  0xA1007,
                  0x401008,
                  {"DXT3->DDS: [1/3] Reading DXT3 header in TEX file...",
                   "DXT3->DDS: [2/3] Writing DDS Header...", "DXT3->DDS: [3/3] Writing Main Image Data...",
                   "DXT3->DDS: [3/3] Writing MipMap level 2 Image Data...",
                   "DXT3->DDS: Done! (Export successfull)"}}),
    [](const ::testing::TestParamInfo<HeaderRow>& p) {
        // GoogleTest needs unique names within a suite, so two rows may not share both kind and
        // count.
        return "Dxt" + std::to_string(p.param.kind) + "MipCount" + std::to_string(p.param.mipCount);
    });

TEST(MakeDxtDdsHeaderTest, MipCountComparedUnsigned) {
    // As a signed number 0xFFFFFFFF is -1 and would fail a test for more than one level, giving
    // flags 0x81007 and caps 0x1000 instead.
    const DdsHeader h = MakeDxtDdsHeader(DxtFormat::Dxt1, 4, 4, 8, 0xFFFFFFFFu);
    EXPECT_EQ(h.dwFlags, 0xA1007u);
    EXPECT_EQ(h.dwCaps, 0x401008u);
    EXPECT_EQ(h.dwMipMapCount, 0xFFFFFFFFu);
}

TEST(DdsFileHeaderTest, DecodeReadsWhatEncodeWrote) {
    // Width and height differ so that swapping them in either direction of the conversion shows
    // up.
    const auto bytes = EncodeDdsFileHeader(MakeDxtDdsHeader(DxtFormat::Dxt3, 512, 256, 131072, 10));
    const DdsFileHeader f = DecodeDdsFileHeader(bytes);
    EXPECT_EQ(f.magic, "DDS ");
    EXPECT_EQ(f.header.dwWidth, 512u);
    EXPECT_EQ(f.header.dwHeight, 256u);
    EXPECT_EQ(f.header.dwPitchOrLinearSize, 131072u);
    EXPECT_EQ(f.header.dwMipMapCount, 10u);
    EXPECT_EQ(FourCCText(f.header.ddspf.dwFourCC), "DXT3");
}

TEST(DdsFileHeaderTest, FourCcEndsAtItsFirstNul) {
    EXPECT_EQ(FourCCText({'D', 'X', 0, '1'}), "DX");
    EXPECT_EQ(FourCCText({0, 'X', 'T', '1'}), "");
}

// The kind is the format asked of the export; the tags are what the entry carries. In the first
// row the first tag fits DXT1 and the second does not, so both must be checked.
struct TagRow {
    int kind;
    std::string tag, tag2;
    std::string error;
};

void PrintTo(const TagRow& r, std::ostream* os) {
    *os << "DXT" << r.kind << " tagged " << r.tag;
}

class ExportDxtTagTest : public ::testing::TestWithParam<TagRow> {};

TEST_P(ExportDxtTagTest, MismatchIsRaisedBeforeAnyFile) {
    const TagRow& row = GetParam();
    TexEntrySpec e = DxtEntry("d", 1, 4, 4, {8});
    // The entry is built as valid DXT1 and just its tags are replaced, so nothing else in it can
    // cause the refusal.
    e.tag = row.tag;
    e.tag2 = row.tag2;
    TexOnDisk tex(LayoutOf({e}));
    RecordingReporter reporter;
    try {
        ExportDxtToDds(tex.Stream(), reporter, (row.kind == 1 ? DxtFormat::Dxt1 : DxtFormat::Dxt3),
                       tex.Offset(), tex / "out.dds");
        FAIL() << "no error raised";
    } catch (const Error& err) {
        EXPECT_EQ(err.what(), row.error);
    }
    EXPECT_FALSE(std::filesystem::exists(tex / "out.dds"));
    // A mismatch is thrown, not reported: the one status sent before it stays the last, with no
    // error status following.
    EXPECT_EQ(reporter.Statuses().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Tags, ExportDxtTagTest,
                         ::testing::Values(TagRow{1, "1TXD", "3TXD", "Not an DXT1 texture!"},
                                           TagRow{1, "3TXD", "3TXD", "Not an DXT1 texture!"},
                                           TagRow{3, "1TXD", "1TXD", "Not an DXT3 texture!"},
                                           TagRow{3, "ABGR", "ABGR", "Not an DXT3 texture!"}),
                         [](const ::testing::TestParamInfo<TagRow>& p) {
                             return "Dxt" + std::to_string(p.param.kind) + "Tagged" + p.param.tag;
                         });

struct ChainRow {
    std::uint32_t mipCount;
    std::vector<std::uint32_t> storedSizes;
    // Three levels of 8 bytes make 3 * 12 = 36 payload bytes, so a cut of 1 removes the last byte
    // of level 3. Two levels make 24, and a cut of 10 leaves 14: level 2 starts at 12 and even its
    // size field is incomplete.
    std::size_t cut; // bytes taken off the end of the payload
    // Also names the test through NamedBy, so the texts must differ between rows.
    std::string error;
};

void PrintTo(const ChainRow& r, std::ostream* os) {
    *os << r.error;
}

class ExportDxtChainTest : public ::testing::TestWithParam<ChainRow> {};

TEST_P(ExportDxtChainTest, ChainPastTheEndIsRefusedBeforeTheFileIsCreated) {
    const ChainRow& row = GetParam();
    TexEntrySpec e = DxtEntry("dmg", 1, 4, 4, row.storedSizes);
    e.mipCount = row.mipCount;
    e.payload.resize(e.payload.size() - row.cut);
    TexOnDisk tex(LayoutOf({e}));
    RecordingReporter reporter;
    const auto target = tex / "out.dds";
    // Opening the target for writing would empty it, so these two bytes survive only if the whole
    // chain is checked first.
    WriteBytes(target, {9, 9});
    ExportDxtToDds(tex.Stream(), reporter, DxtFormat::Dxt1, tex.Offset(), target);
    // Unlike a wrong tag, a broken chain does not throw. The same text goes out twice, first as a
    // status and then as an error.
    EXPECT_EQ(reporter.events,
              (std::vector<std::string>{"status: DXT1->DDS: [1/3] Reading DXT1 header in TEX file...",
                                        "status: Error: " + row.error, "error: Error: " + row.error}));
    EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{9, 9}));
}

INSTANTIATE_TEST_SUITE_P(
    Chains, ExportDxtChainTest,
    ::testing::Values(
        ChainRow{
            0xFFFFFFFFu, {8}, 0, "\"dmg\" claims 4294967295 mipmap levels, more than the TEX file can hold."},
        ChainRow{3, {8, 8, 8}, 1, "Mipmap level 3 of 3 of \"dmg\" runs past the end of the TEX file."},
        ChainRow{1, {8}, 1, "Mipmap level 1 of 1 of \"dmg\" runs past the end of the TEX file."},
        ChainRow{2, {8, 8}, 10, "Mipmap level 2 of 2 of \"dmg\" runs past the end of the TEX file."}),
    NamedBy<&ChainRow::error>());

// Levels larger than the export's write buffer, and levels ending on either side of a buffer boundary: the
// file is the header and the level bytes, nothing lost or doubled where one write ends and the next begins.
TEST(ExportDxtToDdsTest, LevelsLargerThanOneWriteComeOutWhole) {
    // The levels end at 4 MiB + 3, 4 MiB + 4 and 5 MiB - 3, counted over the level bytes alone.
    const std::vector<std::uint32_t> sizes = {(4u << 20) + 3, 1, (1u << 20) - 7};
    TexEntrySpec e = DxtEntry("big", 3, 2048, 2048, sizes);
    TexOnDisk tex(LayoutOf({e}));
    RecordingReporter reporter;
    const auto target = tex / "out.dds";
    ExportDxtToDds(tex.Stream(), reporter, DxtFormat::Dxt3, tex.Offset(), target);
    ASSERT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    // Built with the exporter's own header functions, so this test is about the level bytes;
    // DdsHeaderTest checks the header values.
    const auto header = EncodeDdsFileHeader(MakeDxtDdsHeader(DxtFormat::Dxt3, 2048, 2048, sizes[0], 3));
    std::vector<std::uint8_t> expected(header.begin(), header.end());
    std::size_t pos = 0;
    for (const auto s : sizes) {
        expected.insert(expected.end(), e.payload.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                        e.payload.begin() + static_cast<std::ptrdiff_t>(pos + 4 + s));
        pos += 4 + s;
    }
    EXPECT_TRUE(ReadWholeFile(target) == expected) << "the DDS file differs from header plus level bytes";
}

TEST(ExportDxtToDdsTest, ExistingFileIsReplaced) {
    TexOnDisk tex(LayoutOf({DxtEntry("d", 1, 4, 4, {8})}));
    const auto target = tex / "out.dds";
    WriteBytes(target, std::vector<std::uint8_t>(1000, 7));
    RecordingReporter reporter;
    ExportDxtToDds(tex.Stream(), reporter, DxtFormat::Dxt1, tex.Offset(), target);
    // 128 header bytes plus one 8-byte block. A target opened without truncation would keep its
    // 1000 bytes.
    EXPECT_EQ(ReadBytes(target).size(), 136u);
}

TEST(ExportDxtToDdsTest, TargetThatCannotBeCreatedIsRaisedWithItsName) {
    TexOnDisk tex(LayoutOf({DxtEntry("d", 1, 4, 4, {8})}));
    WriteBytes(tex / "file", {0});
    // A path below a regular file cannot be opened, whatever rights the test runs with.
    const auto target = tex / "file" / "out.dds";
    RecordingReporter reporter;
    try {
        ExportDxtToDds(tex.Stream(), reporter, DxtFormat::Dxt1, tex.Offset(), target);
        FAIL() << "no error raised";
    } catch (const Error& err) {
        const std::string text = err.what();
        EXPECT_NE(text.find(DisplayName(target)), std::string::npos) << text;
        // More than 20 characters beyond the name are required, so a message made of little but
        // the path fails.
        EXPECT_GT(text.size(), DisplayName(target).size() + 20) << "the system's reason is missing: " << text;
    }
    // This failure reaches the caller as an exception and must not be reported a second time.
    EXPECT_TRUE(reporter.Errors().empty());
}

TEST(ExportDxtToDdsTest, FailedWriteIsReportedNotDone) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full to make writes fail";
    }
    TexOnDisk tex(LayoutOf({DxtEntry("d", 3, 4, 4, {16, 8})}));
    RecordingReporter reporter;
    // /dev/full opens normally and fails on writing. The output is just 128 + 16 + 8 = 152 bytes,
    // which a buffer can hold back until flush or close, so success may not be announced before
    // that.
    ExportDxtToDds(tex.Stream(), reporter, DxtFormat::Dxt3, tex.Offset(), "/dev/full");
    ASSERT_EQ(reporter.Errors().size(), 1u) << Joined(reporter.events);
    EXPECT_NE(reporter.Errors()[0].find("Cannot write to file \"/dev/full\""), std::string::npos)
        << reporter.Errors()[0];
    for (const auto& s : reporter.Statuses()) {
        EXPECT_EQ(s.find("Done!"), std::string::npos) << s;
    }
}

} // namespace
} // namespace quornel::test
