#include "archive/ResourceArchive.h"
#include "archive/ZipMaster.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "tex/ByteSource.h"
#include "tex/Catalogue.h"
#include "tex/TexWriter.h"

#include "archive/ArchiveFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// Entries of several sizes and kinds, one with a name longer than the first read of a header takes, and
// large payloads between them: most of the file is bytes the catalogue never needs.
std::vector<std::uint8_t> SpreadTex() {
    std::vector<NewTexEntry> entries;
    for (std::uint32_t i = 0; i < 12; ++i) {
        std::vector<std::uint8_t> payload;
        const std::uint16_t side = static_cast<std::uint16_t>(64 << (i % 3));
        AppendLevel(payload, TextureLike(std::size_t{side} * side * 4, i + 1));
        std::string name = "tex/" + std::to_string(i);
        if (i == 5) {
            name += std::string(300, 'n');
        }
        entries.push_back({i % 2 ? "1TXD" : "ABGR", static_cast<std::uint32_t>(payload.size()), i, side, side,
                           1, name, payload});
    }
    return BuildTexFile(entries);
}

void ExpectSameCatalogue(const Catalogue& a, const Catalogue& b) {
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        const CatalogueRow& x = a.rows[i];
        const CatalogueRow& y = b.rows[i];
        EXPECT_EQ(std::tie(x.offset, x.name, x.type, x.size, x.index, x.width, x.height, x.mipCount),
                  std::tie(y.offset, y.name, y.type, y.size, y.index, y.width, y.height, y.mipCount))
            << "row " << i;
    }
    EXPECT_EQ(a.doneText, b.doneText);
    EXPECT_EQ(a.total, b.total);
}

class InflatedEntry : public ::testing::Test {
protected:
    void SetUp() override {
        tex_ = SpreadTex();
        MakeLibzipArchive(archive_,
                          {{"Spread_readme.txt", TextBytes("readme\n")}, {"Data/Spread.TEX", tex_}});
    }

    TempDir dir_;
    fs::path archive_ = dir_ / "Spread.zip";
    std::vector<std::uint8_t> tex_;
};

// The catalogue read from the entry as it inflates is the one read from the extracted file, and nothing
// is written on the way.
TEST_F(InflatedEntry, CatalogueMatchesTheExtractedFileAndWritesNothing) {
    ResourceArchive archive;
    archive.Open(archive_);
    const auto before = ListTree(dir_.Path());
    NullReporter quiet;
    const Catalogue inflated = ReadCatalogue(*archive.OpenTex(), TypeFilters{}, quiet);
    EXPECT_EQ(ListTree(dir_.Path()), before);

    const fs::path file = dir_ / "plain.tex";
    WriteWholeFile(file, tex_);
    FileStream stream(file, FileStream::Mode::Read);
    const Catalogue plain = ReadCatalogue(stream, TypeFilters{}, quiet);
    ASSERT_EQ(plain.total, 12u);
    ExpectSameCatalogue(inflated, plain);
}

// Reads in any order, before, inside and after the announced ranges, give the entry's bytes: a read
// behind the stream starts it again.
TEST_F(InflatedEntry, ReadsInAnyOrderGiveTheEntrysBytes) {
    ZipMaster zip;
    zip.SetZipFileName(archive_);
    const auto source = zip.OpenEntry("Data/Spread.TEX");
    ASSERT_EQ(source->Size(), tex_.size());
    const std::uint64_t size = tex_.size();
    source->WillRead({{size / 2, 100}, {size / 4, 5000}});
    const std::vector<ByteRange> reads = {{size - 10, 10}, {size / 4 + 10, 3000}, {0, 36},
                                          {size / 2, 100}, {size / 3, 70000},     {7, 1}};
    for (const ByteRange& r : reads) {
        std::vector<std::uint8_t> got(r.length);
        source->ReadExactAt(r.offset, got);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), tex_.begin() + static_cast<std::ptrdiff_t>(r.offset)))
            << "at " << r.offset;
    }
    std::vector<std::uint8_t> tail(20);
    EXPECT_EQ(source->ReadAt(size - 5, tail), 5u);
    EXPECT_EQ(source->ReadAt(size, tail), 0u);
    EXPECT_THROW(source->ReadExactAt(size - 5, tail), Error);
}

} // namespace

// leak-f7b838f7 (fuzz_archive): an entry whose raw stream cannot be opened made the reader throw from its
// constructor after the inflater was set up, and the inflater's memory was never given back (LeakSanitizer).
TEST(InflatedEntryRegression, AnEntryThatCannotBeOpenedLeaksNothing) {
    const char* kArchive =
        "UEsDBBQAAgAIAOaOlV2S47u1GgAAACwBAAAAZAAKAGVtbzAxLnRleBNgYGAQUGBgYAbSLFB2HBBfAGI3RYZRgAQAUEsBAj8DFAAC"
        "AA"
        "gA5o6VXZLju7UaAAAALAEAAAoAAAAAAAAAAAAAALZ2HBBfAGI3bW8wMS50ZXhQSwUGAAAAAAEAAQA4AAAAQgAAAAAAanVuaw==";
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char* c = kArchive; *c != '\0' && *c != '='; ++c) {
        bits = (bits << 6) |
               static_cast<std::uint32_t>(
                   std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", *c) -
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        if ((count += 6) >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    TempDir dir;
    const fs::path path = dir / "demo01.zip";
    WriteBytes(path, bytes);
    ZipMaster zip;
    zip.SetZipFileName(path);
    ASSERT_GT(zip.Count(), 0u);
    for (std::size_t i = 0; i < zip.Count(); ++i) {
        try {
            auto source = zip.OpenEntry(zip.EntryName(i));
            std::vector<std::uint8_t> head(36);
            source->ReadAt(0, head);
        } catch (const Error&) {
        }
    }
}
