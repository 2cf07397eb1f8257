// Reading an entry written in pieces: any read inflates only the pieces that hold its bytes, and a record
// that lies about them leaves the reads as correct as a plain inflate from the start.
#include "archive/PieceReader.h"
#include "archive/Deflate.h"
#include "archive/SegmentRecord.h"
#include "archive/ZipMaster.h"
#include "common/ByteIo.h"
#include "common/Error.h"

#include "archive/ArchiveFixtures.h"
#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <functional>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

const std::string kTex = "Data/RoadPack.TEX";
// The fixture's entry size, the record length check in DamageRecord and the loop in
// AgreeCompressedCrcs all build on this count, so they change together.
constexpr std::size_t kPieces = 5;

// Offset of piece i's fields in the record. As the tests below use them, the compressed length is
// at +0, the uncompressed CRC at +4 and the compressed CRC at +8. PieceAt(kPieces) is one past the
// last piece, which is the length of the whole record.
std::size_t PieceAt(std::size_t i) {
    return kSegmentRecordHeader + kSegmentRecordPerSegment * i;
}

// The entry's record as libzip hands it over, for damaging.
std::vector<std::uint8_t> RecordBytes(zip_t* za, zip_uint64_t index) {
    zip_uint16_t length = 0;
    const zip_uint8_t* bytes =
        zip_file_extra_field_get_by_id(za, index, kSegmentRecordId, 0, &length, ZIP_FL_CENTRAL);
    // Copied because the bytes belong to libzip and DamageRecord deletes the field before it
    // writes the changed record. An entry without the field gives an empty vector.
    return bytes ? std::vector<std::uint8_t>(bytes, bytes + length) : std::vector<std::uint8_t>{};
}

// An archive by libzip whose TEX entry of five pieces (the last one short) we then updated, which wrote
// its record.
class PieceReading : public ::testing::Test {
protected:
    void SetUp() override {
        // Four full pieces and 4321 bytes more make the fifth, short one. The archive starts out
        // with a different TEX of 1000 bytes, which Add then replaces with this one from temp_.
        tex_ = TextureLike((kPieces - 1) * kDeflatePiece + 4321, 7);
        MakeLibzipArchive(archive_, {{"RoadPack.txt", TextBytes("readme\n")}, {kTex, TextureLike(1000, 1)}});
        fs::create_directories(temp_ / "Data");
        WriteBytes(temp_ / kTex, tex_);
        zip_.SetZipFileName(archive_);
        zip_.SetRootDir(temp_);
        zip_.FSpecArgs() = {kTex};
        zip_.Add();
        ASSERT_EQ(zip_.SuccessCnt(), 1);
    }

    // Has libzip write the record changed by damage, every entry's data copied as it is.
    void DamageRecord(
        const std::function<void(std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&)>& damage) {
        // The TEX is the second entry, after the readme. Its compressed bytes are taken before
        // libzip opens the archive to rewrite it.
        const std::vector<std::uint8_t> stream = ReadStoredEntries(archive_).at(1).compressed;
        int err = 0;
        zip_t* za = zip_open(Utf8Name(archive_).c_str(), 0, &err);
        ASSERT_NE(za, nullptr);
        const auto index = static_cast<zip_uint64_t>(zip_name_locate(za, kTex.c_str(), 0));
        std::vector<std::uint8_t> record = RecordBytes(za, index);
        // The damage functions index the record without checking bounds, so its length has to be
        // exactly that of five pieces first.
        ASSERT_EQ(record.size(), PieceAt(kPieces));
        damage(record, stream);
        // ZIP_EXTRA_FIELD_NEW adds a field instead of replacing one, so without this the intact
        // record would stay beside the damaged one.
        zip_file_extra_field_delete_by_id(za, index, kSegmentRecordId, ZIP_EXTRA_FIELD_ALL, ZIP_FL_CENTRAL);
        ASSERT_EQ(zip_file_extra_field_set(za, index, kSegmentRecordId, ZIP_EXTRA_FIELD_NEW, record.data(),
                                           static_cast<zip_uint16_t>(record.size()), ZIP_FL_CENTRAL),
                  0);
        ASSERT_EQ(zip_close(za), 0);
        // libzip writes the changed archive only in zip_close, so zip_ is pointed at it again
        // after that.
        zip_.SetZipFileName(archive_);
    }

    // Reads across piece boundaries, inside one piece, whole pieces and the end, in no order.
    void ExpectReadsGiveTheEntry(ByteSource& source) {
        const std::uint64_t piece = kDeflatePiece;
        const std::uint64_t size = tex_.size();
        ASSERT_EQ(source.Size(), size);
        // Only one of the reads below is announced, and it comes fifth, so the others show that a
        // read needs no announcement.
        source.WillRead({{piece * 3 + 10, 200}});
        // The second range takes the last 100 bytes of piece 0 and the first 200 of piece 1. The
        // one from 5 over three pieces' length ends 5 bytes into piece 3, so it touches four
        // pieces and covers only two of them whole.
        const std::vector<ByteRange> reads = {{size - 10, 10}, {piece - 100, 300},    {0, 36},
                                              {piece, piece},  {piece * 3 + 10, 200}, {5, piece * 3},
                                              {0, size},       {piece * 2 + 7, 1}};
        for (const ByteRange& r : reads) {
            std::vector<std::uint8_t> got(r.length);
            source.ReadExactAt(r.offset, got);
            EXPECT_TRUE(
                std::equal(got.begin(), got.end(), tex_.begin() + static_cast<std::ptrdiff_t>(r.offset)))
                << "at " << r.offset << ", " << r.length << " bytes";
        }
        // At the end ReadAt gives what is left, 5 of the 20 bytes and then none, while ReadExactAt
        // throws when it cannot fill the buffer.
        std::vector<std::uint8_t> tail(20);
        EXPECT_EQ(source.ReadAt(size - 5, tail), 5u);
        EXPECT_EQ(source.ReadAt(size, tail), 0u);
        EXPECT_THROW(source.ReadExactAt(size - 5, tail), Error);
    }

    // Declared first because archive_ and temp_ are built from it. It is also destroyed last,
    // after zip_.
    TempDir dir_;
    fs::path archive_ = dir_ / "RoadPack.zip";
    fs::path temp_ = dir_ / "Temp";
    std::vector<std::uint8_t> tex_;
    ZipMaster zip_;
};

TEST_F(PieceReading, ReadsPieceByPieceInAnyOrder) {
    auto source = zip_.OpenPieces(kTex);
    ASSERT_NE(source, nullptr) << "the record agrees with the entry";
    ExpectReadsGiveTheEntry(*source);
    // Right bytes alone would not show that the pieces were used, since a plain inflate from the
    // start gives the same ones.
    EXPECT_FALSE(dynamic_cast<PieceReader&>(*source).FellBack());
}

TEST(PieceReadingOthers, AnEntryOfAnotherProgramHasNoPieces) {
    TempDir dir;
    const fs::path archive = dir / "RoadPack.zip";
    const auto tex = TextureLike(3 * kDeflatePiece, 3);
    MakeLibzipArchive(archive, {{"RoadPack.txt", TextBytes("readme\n")}, {kTex, tex}});
    ZipMaster zip;
    zip.SetZipFileName(archive);
    // With no record there are no pieces to open, yet OpenEntry still reads the entry whole.
    EXPECT_EQ(zip.OpenPieces(kTex), nullptr);
    const auto source = zip.OpenEntry(kTex);
    std::vector<std::uint8_t> got(tex.size());
    source->ReadExactAt(0, got);
    EXPECT_EQ(got, tex);
}

struct LieRow {
    const char* reason;
    // Changes the record, given the entry's compressed bytes.
    std::function<void(std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&)> damage;
    bool pieces; // whether the record still agrees with the entry, so that the pieces are tried
};

void PrintTo(const LieRow& row, std::ostream* os) {
    *os << row.reason;
}

// The compressed CRCs made to agree with the stream as cut at the (damaged) recorded lengths.
void AgreeCompressedCrcs(std::vector<std::uint8_t>& record, const std::vector<std::uint8_t>& stream) {
    // Each piece starts where the recorded lengths before it end, so a moved cut shifts the start
    // of the next piece too.
    std::size_t at = 0;
    for (std::size_t i = 0; i < kPieces; ++i) {
        const std::uint32_t length = LoadU32(&record[PieceAt(i)]);
        StoreU32(&record[PieceAt(i) + 8], static_cast<std::uint32_t>(crc32(0, stream.data() + at, length)));
        at += length;
    }
}

const LieRow kLieRows[] = {
    {"a compressed CRC that is not the piece's", [](auto& r, auto&) { r[PieceAt(2) + 8] ^= 1; }, true},
    {"the cut between two pieces moved, its compressed CRCs agreeing",
     [](auto& r, auto& s) {
         // Three bytes go from piece 1 to piece 2, so the lengths still add up to the same total.
         // The CRCs are recomputed only after both lengths have changed, which leaves the cut
         // itself as the only lie.
         StoreU32(&r[PieceAt(1)], LoadU32(&r[PieceAt(1)]) - 3);
         StoreU32(&r[PieceAt(2)], LoadU32(&r[PieceAt(2)]) + 3);
         AgreeCompressedCrcs(r, s);
     },
     true},
    {"the uncompressed CRCs of two pieces swapped, which their combination no longer gives",
     [](auto& r, auto&) {
         // Bytes 4 to 7 of a piece hold its uncompressed CRC. Combining CRCs depends on their
         // order, so the swapped pair gives another value for the whole entry.
         for (std::size_t k = 4; k < 8; ++k) {
             std::swap(r[PieceAt(0) + k], r[PieceAt(1) + k]);
         }
     },
     false},
    {"another version", [](auto& r, auto&) { r[0] = 2; }, false},
};

class LyingRecord : public PieceReading, public ::testing::WithParamInterface<LieRow> {};

TEST_P(LyingRecord, ReadsAsAPlainInflate) {
    DamageRecord(GetParam().damage);
    EXPECT_EQ(zip_.OpenPieces(kTex) != nullptr, GetParam().pieces);
    auto source = zip_.OpenEntry(kTex);
    ExpectReadsGiveTheEntry(*source);
    // A record refused at opening may leave another kind of reader, which has no pieces to fall
    // back from. FellBack is asked after the reads, because a record that agrees at opening shows
    // its lie only when its pieces are read.
    if (auto* pieces = dynamic_cast<PieceReader*>(source.get())) {
        EXPECT_TRUE(pieces->FellBack());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LyingRecord, ::testing::ValuesIn(kLieRows), NamedBy<&LieRow::reason>());

// Cuts that are no piece's are refused even where their CRCs would agree.
TEST(InflatePieceTest, RefusesWhatIsNotOnePieceOfTheStream) {
    const auto data = TextureLike(2 * kDeflatePiece, 11);
    const auto stream = DeflateInPieces(data);
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    const auto first = std::span<const std::uint8_t>(data).first(kDeflatePiece);
    const std::uint32_t crc = libdeflate_crc32(0, first.data(), first.size());
    std::vector<std::uint8_t> out(kDeflatePiece);
    // The first piece ends where the empty stored block after it ends.
    std::size_t cut = 0;
    // The empty stored block ends in 00 00 FF FF, its length and the complement. With the marker
    // at bytes 96 to 99, at is 100 and first(100) includes it. The same four bytes can also turn
    // up inside compressed data, so a match counts only if the piece inflates to the expected CRC.
    for (std::size_t at = 4; at < stream.size(); ++at) {
        if (stream[at - 4] == 0 && stream[at - 3] == 0 && stream[at - 2] == 0xFF && stream[at - 1] == 0xFF &&
            InflatePiece(inflater.get(), std::span(stream).first(at), false, crc, out)) {
            cut = at;
            break;
        }
    }
    ASSERT_GT(cut, 0u);
    // The search stops at the first success, so out still holds what that call inflated.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    const auto whole = std::span<const std::uint8_t>(stream);
    EXPECT_FALSE(InflatePiece(inflater.get(), whole.first(cut), true, crc, out)) << "not the final block";
    EXPECT_FALSE(InflatePiece(inflater.get(), whole.first(cut - 1), false, crc, out)) << "cut short";
    EXPECT_FALSE(InflatePiece(inflater.get(), whole.first(cut), false, crc ^ 1, out)) << "another CRC";
    const std::uint32_t secondCrc = libdeflate_crc32(0, data.data() + kDeflatePiece, kDeflatePiece);
    // The data is exactly two pieces long, so everything after the cut is the last piece and
    // carries the final block.
    EXPECT_TRUE(InflatePiece(inflater.get(), whole.subspan(cut), true, secondCrc, out)) << "the last piece";
    EXPECT_FALSE(InflatePiece(inflater.get(), whole.subspan(cut), false, secondCrc, out)) << "not the last";
    // One byte early, the span starts with the closing FF of the first piece's marker instead of a
    // block header.
    EXPECT_FALSE(InflatePiece(inflater.get(), whole.subspan(cut - 1), true, secondCrc, out)) << "cut early";
}

} // namespace
