// DDS to DXT import: accepted files, every refusal (each leaving the TEX file as it was), and the progress.
#include "import/Importers.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace quornel::test {
namespace {

// A DXT entry and a TEX file with other entries around it, so that a stray write would show.
struct DxtCase {
    // The digit in DXT1 or DXT3. The helpers below take 1 for DXT1 and any other value for DXT3.
    int kind = 1;
    std::uint16_t width = 8;
    std::uint16_t height = 8;
    // Kept apart from the number of levelSizes, so that a header can state a count of 0 while the
    // entry still has one level.
    std::uint32_t mipCount = 1;
    // An 8x8 picture has 2x2 blocks of 4x4 texels, and a DXT1 block takes 8 bytes: 32 in all.
    std::vector<std::uint32_t> levelSizes{32};
};

// The entry under test is always number 1 of the three, which is why the tests pass tex.Offset(1).
TexLayout DxtLayout(const DxtCase& c) {
    TexEntrySpec e = DxtEntry("dxt", c.kind, c.width, c.height, c.levelSizes);
    e.mipCount = c.mipCount;
    return LayoutOf({RgbaEntry("before", 2, 2), e, RgbaEntry("after", 2, 2)});
}

// New level data for the DDS file: different from what the entry holds.
std::vector<std::uint8_t> NewData(const std::vector<std::uint32_t>& levelSizes) {
    std::size_t total = 0;
    for (const auto s : levelSizes) {
        total += s;
    }
    // One run of bytes across all levels, so a level copied from the wrong place in the file
    // usually shows as wrong bytes.
    return PatternBytes(total, 99);
}

// The DDS file the export would write for the entry, with new level data.
std::vector<std::uint8_t> MatchingDds(const DxtCase& c) {
    return DdsBytes(MakeDxtDdsHeader((c.kind == 1 ? DxtFormat::Dxt1 : DxtFormat::Dxt3), c.width, c.height,
                                     c.levelSizes.front(), c.mipCount),
                    NewData(c.levelSizes));
}

// The entry's levels as the TEX file holds them after a successful import of MatchingDds.
std::vector<std::uint8_t> Imported(const TexOnDisk& tex, const DxtCase& c) {
    // Starts from the original file and replaces only the level data. Comparing the whole file
    // with this also proves that the headers, the size fields and both neighbour entries kept
    // their bytes.
    auto expected = tex.Original();
    const auto data = NewData(c.levelSizes);
    std::size_t pos = PayloadPos(tex.Offset(1), "dxt");
    std::size_t from = 0;
    for (const auto s : c.levelSizes) {
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(from),
                  data.begin() + static_cast<std::ptrdiff_t>(from + s),
                  expected.begin() + static_cast<std::ptrdiff_t>(pos + 4));
        // In the TEX file each level has its 4-byte size in front, in the DDS file the levels
        // follow each other directly, so the two positions move by different steps. For sizes 64,
        // 0 and 16 the third level is read from byte 64 of the data and lands 76 bytes into the
        // payload (4 + 64 + 4 + 4).
        pos += 4 + s;
        from += s;
    }
    return expected;
}

// Only gives the texts without their kind in front, so the callers compare with "12" and not with
// "progress: 12".
std::vector<std::string> Progress(const RecordingReporter& r) {
    return r.Only("progress");
}

TEST(ImportDdsToDxtTest, NineLevelsWithTextsAndPercentagesInOrder) {
    // Real DXT1 sizes: 256x256 is 64x64 blocks of 8 bytes, 32768 in all, and each level takes a
    // quarter of the one before. From 4x4 down the size stays at 8, since 2x2 and 1x1 still fill a
    // whole block.
    const DxtCase c{1, 256, 256, 9, {32768, 8192, 2048, 512, 128, 32, 8, 8, 8}};
    TexOnDisk tex(DxtLayout(c));
    const auto dds = tex / "in.dds";
    WriteBytes(dds, MatchingDds(c));
    RecordingReporter reporter;
    ImportDdsToDxt(tex.Stream(), reporter, DxtFormat::Dxt1, tex.Offset(1), dds);
    std::vector<std::string> expected = {
        "status: DDS->DXT1: [1/3] Reading DDS file...", "status: DDS->DXT1: [2/3] Reading TEX file...",
        "caption: Copying data... %d%%",
        "status: DDS->DXT1: [3/3] Copying main image data (32768 bytes) to TEX file...", "progress: 11"};
    // Level n of 9 shows n * 100 / 9, rounded: level 2 is 22.2 and gives 22, level 5 is 55.6 and
    // gives 56. The list starts at level 2, hence the index n - 2 below.
    const std::vector<std::string> percents = {"22", "33", "44", "56", "67", "78", "89", "100"};
    for (std::size_t n = 2; n <= 9; ++n) {
        expected.push_back("status: DDS->DXT1: [3/3] Copying mipmap level " + std::to_string(n) + " data (" +
                           std::to_string(c.levelSizes[n - 1]) + " bytes) to TEX file...");
        expected.push_back("progress: " + percents[n - 2]);
    }
    // The last level has already shown 100; the closing step shows it once more, whatever the
    // number of levels.
    expected.push_back("progress: 100");
    expected.push_back("status: DDS->DXT1: Done! (Import successfull)");
    EXPECT_EQ(reporter.events, expected) << Joined(reporter.events);
    EXPECT_EQ(tex.Bytes(), Imported(tex, c));
}

TEST(ImportDdsToDxtTest, EightLevelsRoundHalvesToEven) {
    const DxtCase c{3, 16, 16, 8, {256, 64, 16, 16, 16, 16, 16, 16}};
    TexOnDisk tex(DxtLayout(c));
    WriteBytes(tex / "in.dds", MatchingDds(c));
    RecordingReporter reporter;
    ImportDdsToDxt(tex.Stream(), reporter, DxtFormat::Dxt3, tex.Offset(1), tex / "in.dds");
    // Eight levels make steps of 12.5, so every odd level falls on a half: 12.5 goes down to 12,
    // 37.5 up to 38, 62.5 down to 62 and 87.5 up to 88. Rounding halves up would give 13 and 63.
    EXPECT_EQ(Progress(reporter),
              (std::vector<std::string>{"12", "25", "38", "50", "62", "75", "88", "100", "100"}));
    EXPECT_EQ(tex.Bytes(), Imported(tex, c));
}

TEST(ImportDdsToDxtTest, MipCountZeroCopiesTheOneLevelAndShowsDone) {
    const DxtCase c{1, 8, 8, 0, {32}};
    TexOnDisk tex(DxtLayout(c));
    WriteBytes(tex / "in.dds", MatchingDds(c));
    RecordingReporter reporter;
    ImportDdsToDxt(tex.Stream(), reporter, DxtFormat::Dxt1, tex.Offset(1), tex / "in.dds");
    // A count of 0 is treated as one level: its copy shows 100, where a division by the stated
    // count would have no result, and the closing 100 follows.
    EXPECT_EQ(Progress(reporter), (std::vector<std::string>{"100", "100"}));
    EXPECT_EQ(reporter.Statuses().back(), "DDS->DXT1: Done! (Import successfull)");
    EXPECT_EQ(tex.Bytes(), Imported(tex, c));
}

TEST(ImportDdsToDxtTest, EntryWithoutMipmapsTakesOnlyTheMainImageOfALongerFile) {
    const DxtCase entry{1, 8, 8, 1, {32}};
    TexOnDisk tex(DxtLayout(entry));
    // A nine-level DDS file: neither its flag nor its count is looked at.
    const DxtCase file{1, 8, 8, 9, {32, 8, 8, 8, 8, 8, 8, 8, 8}};
    WriteBytes(tex / "in.dds", MatchingDds(file));
    RecordingReporter reporter;
    ImportDdsToDxt(tex.Stream(), reporter, DxtFormat::Dxt1, tex.Offset(1), tex / "in.dds");
    EXPECT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    // Both cases fill their data from the same pattern, so the 32 bytes expected here are the
    // first 32 of the longer file's data. The other eight levels must leave no trace in the TEX
    // file.
    EXPECT_EQ(tex.Bytes(), Imported(tex, entry));
}

TEST(ImportDdsToDxtTest, LevelOfSizeZeroCopiesNothing) {
    // The empty level in the middle still has its size field in the TEX file. It must be stepped
    // over, or the third level would land 4 bytes too early.
    const DxtCase c{3, 8, 8, 3, {64, 0, 16}};
    TexOnDisk tex(DxtLayout(c));
    WriteBytes(tex / "in.dds", MatchingDds(c));
    RecordingReporter reporter;
    ImportDdsToDxt(tex.Stream(), reporter, DxtFormat::Dxt3, tex.Offset(1), tex / "in.dds");
    EXPECT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    EXPECT_EQ(tex.Bytes(), Imported(tex, c));
}

TEST(ImportDdsToDxtTest, FileThatCannotBeOpenedIsRaised) {
    const DxtCase c;
    TexOnDisk tex(DxtLayout(c));
    RecordingReporter reporter;
    // A file that can't be opened is thrown as an Error to the caller, unlike the refusals below,
    // which go to the reporter and return normally. It is opened before the first status, so no
    // message has been shown yet.
    EXPECT_THROW(ImportDdsToDxt(tex.Stream(), reporter, DxtFormat::Dxt1, tex.Offset(1), tex / "missing.dds"),
                 Error);
    EXPECT_TRUE(reporter.events.empty());
    EXPECT_TRUE(tex.Unchanged());
}

struct RefusalRow {
    const char* name;
    DxtCase entry;
    // Chooses the importer and the digit in the expected status texts. It has to fit entry.kind,
    // from which the entry and the DDS header are built.
    char kindDigit;
    // Builds the DDS file from the row's own entry, so each row only has to say how its file
    // departs from one that would be accepted.
    std::function<std::vector<std::uint8_t>(const DxtCase&)> file;
    // The text without the "Error: " prefix, which the test puts in front.
    std::string error;
    bool beforeTex; // refused before the TEX file is read
};

void PrintTo(const RefusalRow& r, std::ostream* os) {
    *os << r.name;
}

// Starts from the header that fits the entry and lets the caller spoil it, so the refusal comes
// from that change alone. dataBytes counts the image data without the header; its default SIZE_MAX
// means that the data stays whole.
std::vector<std::uint8_t> WithHeader(const DxtCase& c, const std::function<void(DdsHeader&)>& change,
                                     std::size_t dataBytes = SIZE_MAX) {
    DdsHeader h = MakeDxtDdsHeader((c.kind == 1 ? DxtFormat::Dxt1 : DxtFormat::Dxt3), c.width, c.height,
                                   c.levelSizes.front(), c.mipCount);
    change(h);
    auto data = NewData(c.levelSizes);
    if (dataBytes != SIZE_MAX) {
        data.resize(dataBytes);
    }
    return DdsBytes(h, data);
}

// Cuts the whole file, header included, unlike dataBytes above. The magic and the header take 128
// bytes, so 127 is one byte short of a full header.
std::vector<std::uint8_t> FirstBytes(const DxtCase& c, std::size_t n) {
    auto bytes = MatchingDds(c);
    bytes.resize(n);
    return bytes;
}

// These level sizes are far smaller than 256x256 texels need. That is enough here, because the
// importer compares the file's linear size with the size stored in the entry and not with one
// worked out from width and height.
const DxtCase kNine{1, 256, 256, 9, {64, 16, 8, 8, 8, 8, 8, 8, 8}};
const DxtCase kFive{1, 16, 16, 5, {128, 32, 8, 8, 8}};
const DxtCase k256{1, 256, 256, 1, {32}};
const DxtCase k256Dxt3{3, 256, 256, 1, {32}};

class ImportDdsRefusalTest : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ImportDdsRefusalTest, RefusedWithItsTextAndTheTexFileUnchanged) {
    const RefusalRow& row = GetParam();
    TexOnDisk tex(DxtLayout(row.entry));
    WriteBytes(tex / "in.dds", row.file(row.entry));
    RecordingReporter reporter;
    ImportDdsToDxt(tex.Stream(), reporter, row.kindDigit == '1' ? DxtFormat::Dxt1 : DxtFormat::Dxt3,
                   tex.Offset(1), tex / "in.dds");
    const std::string k(1, row.kindDigit);
    std::vector<std::string> expected = {"status: DDS->DXT" + k + ": [1/3] Reading DDS file..."};
    // A file that is no DDS file stops after the first status. Since the whole list of events is
    // compared, a refusal that comes too early or too late fails the test even with the right
    // text.
    if (!row.beforeTex) {
        expected.push_back("status: DDS->DXT" + k + ": [2/3] Reading TEX file...");
    }
    // Each refusal is told twice, first as a status and then as an error, with the same text.
    expected.push_back("status: Error: " + row.error);
    expected.push_back("error: Error: " + row.error);
    EXPECT_EQ(reporter.events, expected) << Joined(reporter.events);
    EXPECT_TRUE(tex.Unchanged());
}

// The rows with beforeTex true fail the test for being a DDS file at all; the others, the flags
// check included, come after the TEX file's status. A missing mipmap flag is refused with the same
// text as a wrong count, which is why one row reads "9 mipmap level expected" and "9 found"
// together.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ImportDdsRefusalTest,
    ::testing::Values(
        RefusalRow{"NotADdsFile", k256, '1', [](const DxtCase&) { return PatternBytes(300); },
                   "Source file is not a DDS file!", true},
        RefusalRow{"ShorterThan80Bytes", k256, '1', [](const DxtCase& c) { return FirstBytes(c, 60); },
                   "Source file is not a DDS file!", true},
        // The pixel format's dwSize byte 32 is the 77th byte: zero-filled, this file would pass the check.
        RefusalRow{"SeventySevenBytes", k256, '1', [](const DxtCase& c) { return FirstBytes(c, 77); },
                   "Source file is not a DDS file!", true},
        RefusalRow{"HeaderOneByteShort", k256, '1', [](const DxtCase& c) { return FirstBytes(c, 127); },
                   "Source file is not a DDS file!", true},
        RefusalRow{"EmptyFile", k256, '1', [](const DxtCase&) { return std::vector<std::uint8_t>{}; },
                   "Source file is not a DDS file!", true},
        RefusalRow{"MagicWithNul", k256, '1',
                   [](const DxtCase& c) {
                       auto b = MatchingDds(c);
                       // The fourth byte of the magic "DDS " is a space. All four bytes must be
                       // compared, since a check of the three letters would let this file pass.
                       b[3] = 0;
                       return b;
                   },
                   "Source file is not a DDS file!", true},
        RefusalRow{"HeaderSize123", k256, '1',
                   [](const DxtCase& c) { return WithHeader(c, [](DdsHeader& h) { h.dwSize = 123; }); },
                   "Source file is not a DDS file!", true},
        RefusalRow{"PixelFormatSize31", k256, '1',
                   [](const DxtCase& c) { return WithHeader(c, [](DdsHeader& h) { h.ddspf.dwSize = 31; }); },
                   "Source file is not a DDS file!", true},
        RefusalRow{"NoLinearSizeFlag", k256, '1',
                   [](const DxtCase& c) { return WithHeader(c, [](DdsHeader& h) { h.dwFlags = 0x1007; }); },
                   "Bad flags in DDS file!", false},
        RefusalRow{"MipCountMismatch", kNine, '1',
                   [](const DxtCase& c) { return WithHeader(c, [](DdsHeader& h) { h.dwMipMapCount = 1; }); },
                   "9 mipmap level expected in DDS file (1 found)!", false},
        RefusalRow{"MipMapCountFlagMissing", kNine, '1',
                   [](const DxtCase& c) { return WithHeader(c, [](DdsHeader& h) { h.dwFlags = 0x81007; }); },
                   "9 mipmap level expected in DDS file (9 found)!", false},
        RefusalRow{"WrongSize", k256, '1',
                   [](const DxtCase& c) { return WithHeader(c, [](DdsHeader& h) { h.dwWidth = 512; }); },
                   "DDS texture is 512x256 (256x256 expected)", false},
        RefusalRow{"WrongHeight", k256, '1',
                   [](const DxtCase& c) { return WithHeader(c, [](DdsHeader& h) { h.dwHeight = 128; }); },
                   "DDS texture is 256x128 (256x256 expected)", false},
        RefusalRow{
            "WrongLinearSize", k256, '1',
            [](const DxtCase& c) { return WithHeader(c, [](DdsHeader& h) { h.dwPitchOrLinearSize = 64; }); },
            "DDS Main Image linear size unexpected 64 (32 expected)", false},
        RefusalRow{
            "Dxt1FileForDxt3Entry", k256Dxt3, '3',
            [](const DxtCase& c) { return WithHeader(c, [](DdsHeader& h) { h.ddspf.dwFourCC[3] = '1'; }); },
            "DXT3 compression expected in DDS file (incompatible format found)", false},
        RefusalRow{"FourCcAndAlphaPixels", k256, '1',
                   [](const DxtCase& c) { return WithHeader(c, [](DdsHeader& h) { h.ddspf.dwFlags = 5; }); },
                   "DXT1 compression expected in DDS file (incompatible format found)", false},
        RefusalRow{"FourCcWithNul", k256, '1',
                   [](const DxtCase& c) {
                       // The first three letters fit and the digit is a zero byte, so a comparison
                       // that stops at the end of a C string must not take this for DXT1.
                       return WithHeader(c, [](DdsHeader& h) { h.ddspf.dwFourCC = {'D', 'X', 'T', 0}; });
                   },
                   "DXT1 compression expected in DDS file (incompatible format found)", false},
        // Ends inside level 3 of 5: refused before any write instead of leaving levels 1 and 2 replaced.
        RefusalRow{"EndsInsideLevelThreeOfFive", kFive, '1',
                   [](const DxtCase& c) {
                       // 128 is the size of level 1 here, not of the header: levels 1 and 2 are
                       // whole and level 3 has 3 of its 8 bytes. That makes 163, against 128 + 32
                       // + 8 + 8 + 8 = 184 for all five.
                       return WithHeader(
                           c, [](DdsHeader&) {}, 128 + 32 + 3);
                   },
                   "DDS file too short: it holds 163 bytes of image data, 184 expected", false},
        RefusalRow{"HeaderOnly", k256, '1',
                   [](const DxtCase& c) {
                       // The header is whole and fits the entry, so the file passes every check on
                       // the header and is refused only for its missing data.
                       return WithHeader(
                           c, [](DdsHeader&) {}, 0);
                   },
                   "DDS file too short: it holds 0 bytes of image data, 32 expected", false}),
    [](const ::testing::TestParamInfo<RefusalRow>& item) { return std::string(item.param.name); });

TEST(ImportDdsToDxtTest, LevelChainPastTheEndOfTheTexFileIsRefusedUnchanged) {
    // The entry claims three levels but the TEX file ends inside the third.
    TexEntrySpec e = DxtEntry("dxt", 1, 8, 8, {32, 8, 8});
    // The third level keeps its size field of 8, but only 5 bytes of its data are left before the
    // file ends. No entry follows whose bytes could stand in for the rest.
    e.payload.resize(e.payload.size() - 3);
    TexOnDisk tex(LayoutOf({e}));
    // The DDS file is complete and fits the entry, so the refusal can only come from the TEX side.
    WriteBytes(tex / "in.dds", MatchingDds({1, 8, 8, 3, {32, 8, 8}}));
    RecordingReporter reporter;
    ImportDdsToDxt(tex.Stream(), reporter, DxtFormat::Dxt1, tex.Offset(), tex / "in.dds");
    EXPECT_EQ(reporter.Errors(),
              (std::vector<std::string>{
                  "Error: Mipmap level 3 of 3 of \"dxt\" runs past the end of the TEX file."}));
    // Levels 1 and 2 do fit, yet they too keep their old bytes: the whole chain is checked before
    // the first level is written.
    EXPECT_TRUE(tex.Unchanged());
}

TEST(ImportDdsToDxtTest, EntryHeaderCutShortIsReported) {
    const DxtCase c;
    TexOnDisk tex(DxtLayout(c));
    WriteBytes(tex / "in.dds", MatchingDds(c));
    RecordingReporter reporter;
    const auto size = static_cast<std::uint32_t>(tex.Original().size());
    // Only 10 bytes lie between this offset and the end of the file, too few for an entry's
    // header. It must end in one reported error and not in an exception.
    ImportDdsToDxt(tex.Stream(), reporter, DxtFormat::Dxt1, size - 10, tex / "in.dds");
    ASSERT_EQ(reporter.Errors().size(), 1u) << Joined(reporter.events);
    EXPECT_TRUE(tex.Unchanged());
}

} // namespace
} // namespace quornel::test
