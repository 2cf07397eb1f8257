// Updates that copy the unchanged pieces of an entry from the old archive: whatever the old entry holds,
// the new one is byte for byte what a whole compression gives, with a record that agrees with it.
#include "archive/Deflate.h"
#include "archive/SegmentRecord.h"
#include "archive/ZipMaster.h"
#include "common/Error.h"

#include "archive/ArchiveFixtures.h"
#include "archive/OtherReaders.h"
#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <functional>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

const std::string kTex = "Data/CarsPack.TEX";

// The record bytes of the entry, read with libzip; empty when there is none.
std::vector<std::uint8_t> RecordBytes(const fs::path& archive, const std::string& name) {
    int err = 0;
    zip_t* za = zip_open(Utf8Name(archive).c_str(), ZIP_RDONLY, &err);
    std::vector<std::uint8_t> out;
    const zip_int64_t index = za ? zip_name_locate(za, name.c_str(), 0) : -1;
    zip_uint16_t length = 0;
    const zip_uint8_t* bytes =
        index < 0 ? nullptr
                  : zip_file_extra_field_get_by_id(za, static_cast<zip_uint64_t>(index), kSegmentRecordId, 0,
                                                   &length, ZIP_FL_CENTRAL);
    if (bytes) {
        out.assign(bytes, bytes + length);
    }
    if (za) {
        zip_discard(za);
    }
    return out;
}

// Has libzip write the entry's record as given, every entry's data copied as it is.
void SetRecordBytes(const fs::path& archive, const std::string& name,
                    const std::vector<std::uint8_t>& record) {
    int err = 0;
    zip_t* za = zip_open(Utf8Name(archive).c_str(), 0, &err);
    ASSERT_NE(za, nullptr);
    const auto index = static_cast<zip_uint64_t>(zip_name_locate(za, name.c_str(), 0));
    zip_file_extra_field_delete_by_id(za, index, kSegmentRecordId, ZIP_EXTRA_FIELD_ALL, ZIP_FL_CENTRAL);
    ASSERT_EQ(zip_file_extra_field_set(za, index, kSegmentRecordId, ZIP_EXTRA_FIELD_NEW, record.data(),
                                       static_cast<zip_uint16_t>(record.size()), ZIP_FL_CENTRAL),
              0);
    ASSERT_EQ(zip_close(za), 0);
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::uint32_t GetU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= std::uint32_t{bytes.at(at + i)} << (8 * i);
    }
    return v;
}

// Where the facts of piece i start in the record.
constexpr std::size_t PieceAt(std::size_t i) {
    return kSegmentRecordHeader + kSegmentRecordPerSegment * i;
}

// Pieces 2 and 4 of tex change. The record gives piece 2 the new file's CRC, so that it looks unchanged
// in the run of copied pieces 0 to 3, and piece 4, compressed again anyway, a CRC that keeps the entry's.
void LieAboutPieceTwo(std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& tex) {
    tex[2 * kDeflatePiece + 100] ^= 1;
    tex[4 * kDeflatePiece + 100] ^= 1;
    const auto pieceCrc = [&](std::size_t i) {
        return static_cast<std::uint32_t>(crc32(0, &tex[i * kDeflatePiece], kDeflatePiece));
    };
    const std::uint32_t lie = pieceCrc(2) ^ GetU32(record, PieceAt(2) + 4);
    PutU32(record, PieceAt(2) + 4, pieceCrc(2));
    // Shifted past pieces 3 and 4, the lie in piece 2 cancels the one in piece 4.
    PutU32(record, PieceAt(4) + 4,
           GetU32(record, PieceAt(4) + 4) ^
               static_cast<std::uint32_t>(crc32_combine(lie, 0, 2 * kDeflatePiece)));
}

// An archive made by Info-ZIP (no record), its TEX entry of six pieces updated once by us (which writes
// the record), and the TEX file ready to be changed for the next update.
class PieceReuse : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_ / "Data");
        const std::vector<FixtureFile> files = {
            {"CarsPack.txt", TextBytes("readme of the pack\n")},
            {kTex, TextureLike(5 * kDeflatePiece + 777, 21)},
            {"CarsPack.bin", TextureLike(30000, 5)},
        };
        MakeInfoZipArchive(archive_, dir_ / "src", files);
        tex_ = TextureLike(5 * kDeflatePiece + 777, 22);
        Update();
        EXPECT_EQ(zip_.ReusedPieces(), 0u) << "an archive of another program has no record";
        ExpectWholeCompression();
        others_ = ReadStoredEntries(archive_);
    }

    // The TEX entry extracted as the window's Open extracts it, and what the extraction proved handed
    // to the next update, the archive vouched for as a ResourceArchive vouches for it.
    std::vector<std::uint8_t> ExtractAndTrust() {
        zip_.SetZipFileName(archive_);
        zip_.SetExtrBaseDir(dir_ / "Out");
        zip_.FSpecArgs() = {kTex};
        zip_.Extract();
        zip_.TrustProven(zip_.LastProven());
        zip_.StillTheSame = [](const fs::path&) { return true; };
        return ReadBytes(dir_ / "Out" / kTex);
    }

    void Update() {
        WriteBytes(temp_ / kTex, tex_);
        zip_.SetZipFileName(archive_);
        ASSERT_EQ(zip_.ErrCode(), kZipOk);
        zip_.SetRootDir(temp_);
        zip_.FSpecArgs() = {kTex};
        zip_.Add();
        ASSERT_EQ(zip_.SuccessCnt(), 1);
    }

    // The TEX entry is what a whole compression of the file gives, its record agrees with it, and every
    // reader accepts the archive.
    void ExpectWholeCompression() {
        const auto entries = ReadStoredEntries(archive_);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[1].compressed, DeflateInPieces(tex_)) << "byte for byte a whole compression";
        EXPECT_EQ(ReadEntryData(archive_, kTex), tex_);
        if (tex_.size() <= kDeflatePiece) {
            EXPECT_TRUE(RecordBytes(archive_, kTex).empty()) << "one piece has nothing to copy: no record";
        } else {
            const auto record = ParseSegmentRecord(
                RecordBytes(archive_, kTex), {entries[1].size, entries[1].compressed.size(), entries[1].crc});
            ASSERT_TRUE(record) << "the entry has a record that agrees with it";
            EXPECT_EQ(record->segments.size(), SegmentCount(tex_.size(), kDeflatePiece));
        }
        for (std::size_t i : {0u, 2u}) {
            if (!others_.empty()) {
                EXPECT_TRUE(entries[i] == others_[i]) << entries[i].name << " kept byte for byte";
            }
        }
        ExpectReadableByOtherTools(archive_);
    }

    TempDir dir_;
    fs::path archive_ = dir_ / "CarsPack.zip";
    fs::path temp_ = dir_ / "Temp";
    std::vector<std::uint8_t> tex_;
    std::vector<StoredEntry> others_;
    ZipMaster zip_;
};

struct ChangeRow {
    const char* reason;
    std::function<void(std::vector<std::uint8_t>&)> change;
    std::size_t reused; // of the six pieces
};

void PrintTo(const ChangeRow& row, std::ostream* os) {
    *os << row.reason;
}

class PieceReuseChange : public PieceReuse, public ::testing::WithParamInterface<ChangeRow> {};

TEST_P(PieceReuseChange, CopiesTheUnchangedPiecesAndGivesAWholeCompressionsBytes) {
    GetParam().change(tex_);
    Update();
    EXPECT_EQ(zip_.ReusedPieces(), GetParam().reused);
    ExpectWholeCompression();
}

const ChangeRow kChangeRows[] = {
    {"nothing changed", [](auto&) {}, 6},
    {"one byte of a middle piece", [](auto& t) { t[2 * kDeflatePiece + 100] ^= 1; }, 5},
    {"a texture across a piece boundary",
     [](auto& t) {
         for (std::size_t i = kDeflatePiece - 20000; i < kDeflatePiece + 23000; ++i) {
             t[i] = static_cast<std::uint8_t>(i * 7);
         }
     },
     4},
    {"the first and the last byte", [](auto& t) { t.front() ^= 1, t.back() ^= 1; }, 4},
    {"grown by a piece: the old last piece ends no longer",
     [](auto& t) { t.resize(t.size() + kDeflatePiece, 0x11); }, 5},
    {"shrunk to four pieces", [](auto& t) { t.resize(3 * kDeflatePiece + 5); }, 3},
    {"shrunk to one piece: no record any more", [](auto& t) { t.resize(1000); }, 0},
    {"every piece", [](auto& t) { t = TextureLike(t.size(), 99); }, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, PieceReuseChange, ::testing::ValuesIn(kChangeRows),
                         quornel::test::NamedBy<&ChangeRow::reason>());

// A record that does not agree with its entry, or whose old bytes are not what it says, is never used:
// the entry is compressed whole, and gets a record that agrees again.
struct DamageRow {
    const char* reason;
    std::function<void(std::vector<std::uint8_t>&)> damage;
};

void PrintTo(const DamageRow& row, std::ostream* os) {
    *os << row.reason;
}

class DamagedRecord : public PieceReuse, public ::testing::WithParamInterface<DamageRow> {};

TEST_P(DamagedRecord, IsNeverUsed) {
    auto record = RecordBytes(archive_, kTex);
    ASSERT_EQ(record.size(), PieceAt(6));
    GetParam().damage(record);
    SetRecordBytes(archive_, kTex, record);
    tex_[3 * kDeflatePiece] ^= 1;
    Update();
    EXPECT_EQ(zip_.ReusedPieces(), 0u);
    ExpectWholeCompression();
}

const DamageRow kDamageRows[] = {
    {"another version", [](auto& r) { r[0] ^= 3; }},
    {"half the piece size", [](auto& r) { PutU32(r, 2, kDeflatePiece / 2); }},
    {"a piece size of zero", [](auto& r) { PutU32(r, 2, 0); }},
    {"one piece more counted", [](auto& r) { PutU32(r, 6, 7); }},
    {"a piece count past the end", [](auto& r) { PutU32(r, 6, 0xFFFFFFFF); }},
    {"another uncompressed size", [](auto& r) { PutU32(r, 10, GetU32(r, 10) + 1); }},
    {"an uncompressed size past 4 GiB", [](auto& r) { r[14] = 1; }},
    {"another compressed size", [](auto& r) { PutU32(r, 18, GetU32(r, 18) - 1); }},
    {"another entry CRC", [](auto& r) { r[26] ^= 0x80; }},
    {"compressed lengths moved between pieces, the sum kept",
     [](auto& r) {
         PutU32(r, PieceAt(1), GetU32(r, PieceAt(1)) + 3);
         PutU32(r, PieceAt(2), GetU32(r, PieceAt(2)) - 3);
     }},
    {"a compressed length of zero",
     [](auto& r) {
         PutU32(r, PieceAt(1), GetU32(r, PieceAt(1)) + GetU32(r, PieceAt(0)));
         PutU32(r, PieceAt(0), 0);
     }},
    {"a piece's CRC", [](auto& r) { r[PieceAt(4) + 4] ^= 1; }},
    {"two pieces' CRCs swapped",
     [](auto& r) {
         const std::uint32_t a = GetU32(r, PieceAt(0) + 4);
         PutU32(r, PieceAt(0) + 4, GetU32(r, PieceAt(1) + 4));
         PutU32(r, PieceAt(1) + 4, a);
     }},
    {"a piece's compressed CRC", [](auto& r) { r[PieceAt(5) + 8] ^= 1; }},
    {"one byte short", [](auto& r) { r.pop_back(); }},
    {"one byte more", [](auto& r) { r.push_back(0); }},
    {"only the header", [](auto& r) { r.resize(kSegmentRecordHeader); }},
    {"empty", [](auto& r) { r.clear(); }},
};

INSTANTIATE_TEST_SUITE_P(Rows, DamagedRecord, ::testing::ValuesIn(kDamageRows),
                         quornel::test::NamedBy<&DamageRow::reason>());

// A record that moves a cut between two pieces, the compressed CRCs of both made to agree with the bytes
// it now names, and the sizes and CRCs of the entry kept: a copy of either beside a piece compressed again
// would start or end in the middle of a block. Inside a run of copied pieces the old bytes follow each
// other as they were, wherever the record cuts them.
struct MovedCutRow {
    const char* reason;
    std::size_t before; // the cut between this piece and the next one moves
    int by;             // compressed bytes, later when positive
    std::size_t changed;
    std::size_t reused = 0;
};

void PrintTo(const MovedCutRow& row, std::ostream* os) {
    *os << row.reason;
}

class MovedCut : public PieceReuse, public ::testing::WithParamInterface<MovedCutRow> {};

TEST_P(MovedCut, IsCopiedOnlyInsideARunOfCopiedPieces) {
    const MovedCutRow& row = GetParam();
    const auto compressed = ReadStoredEntries(archive_)[1].compressed;
    auto record = RecordBytes(archive_, kTex);
    ASSERT_EQ(record.size(), PieceAt(6));
    std::size_t start = 0;
    for (std::size_t i = 0; i < row.before; ++i) {
        start += GetU32(record, PieceAt(i));
    }
    const std::uint32_t first = GetU32(record, PieceAt(row.before)) + row.by;
    const std::uint32_t second = GetU32(record, PieceAt(row.before + 1)) - row.by;
    PutU32(record, PieceAt(row.before), first);
    PutU32(record, PieceAt(row.before + 1), second);
    PutU32(record, PieceAt(row.before) + 8, static_cast<std::uint32_t>(crc32(0, &compressed[start], first)));
    PutU32(record, PieceAt(row.before + 1) + 8,
           static_cast<std::uint32_t>(crc32(0, &compressed[start + first], second)));
    SetRecordBytes(archive_, kTex, record);
    tex_[row.changed * kDeflatePiece + 10] ^= 1;
    Update();
    EXPECT_EQ(zip_.ReusedPieces(), row.reused);
    ExpectWholeCompression();
}

const MovedCutRow kMovedCutRows[] = {
    {"a cut moved early, the piece after it changed", 0, -37, 1},
    {"a cut moved late, the piece after it changed", 0, 37, 1},
    {"a cut moved late onto the next piece's first byte, the piece before it changed", 2, 1, 2},
    {"the last piece's start moved early, the piece before it changed", 4, -5, 4},
    {"a cut moved inside a run of copied pieces", 3, 37, 1, 5},
};

INSTANTIATE_TEST_SUITE_P(Rows, MovedCut, ::testing::ValuesIn(kMovedCutRows),
                         quornel::test::NamedBy<&MovedCutRow::reason>());

TEST_F(PieceReuse, OldCompressedBytesThatDisagreeWithTheRecordAreNeverCopied) {
    // A byte of the second piece's compressed data flipped in the archive itself: the record still agrees
    // with the entry's directory facts, but not with its bytes.
    const auto compressed = ReadStoredEntries(archive_)[1].compressed;
    auto bytes = ReadBytes(archive_);
    const auto at = std::search(bytes.begin(), bytes.end(), compressed.begin(), compressed.begin() + 64);
    ASSERT_NE(at, bytes.end());
    const auto record = RecordBytes(archive_, kTex);
    at[GetU32(record, PieceAt(0)) + 10] ^= 0x40;
    WriteBytes(archive_, bytes);
    tex_[4 * kDeflatePiece] ^= 1;
    Update();
    EXPECT_EQ(zip_.ReusedPieces(), 0u);
    ExpectWholeCompression();
}

TEST_F(PieceReuse, AnotherProgramsReplacementKeepsTheRecordButNotTheFactsItAgreesWith) {
    // libzip keeps an entry's extra fields when another program replaces its data.
    int err = 0;
    zip_t* za = zip_open(Utf8Name(archive_).c_str(), 0, &err);
    ASSERT_NE(za, nullptr);
    const auto other = TextureLike(tex_.size(), 23);
    const auto index = static_cast<zip_uint64_t>(zip_name_locate(za, kTex.c_str(), 0));
    ASSERT_EQ(zip_file_replace(za, index, zip_source_buffer(za, other.data(), other.size(), 0), 0), 0);
    ASSERT_EQ(zip_close(za), 0);
    ASSERT_FALSE(RecordBytes(archive_, kTex).empty()) << "the stale record is still there";
    Update();
    EXPECT_EQ(zip_.ReusedPieces(), 0u);
    ExpectWholeCompression();
}

TEST_F(PieceReuse, ARecordLyingAboutAPieceInsideARunIsCaughtByInflatingIt) {
    auto record = RecordBytes(archive_, kTex);
    ASSERT_EQ(record.size(), PieceAt(6));
    LieAboutPieceTwo(record, tex_);
    SetRecordBytes(archive_, kTex, record);
    const auto entry = ReadStoredEntries(archive_)[1];
    ASSERT_TRUE(
        ParseSegmentRecord(RecordBytes(archive_, kTex), {entry.size, entry.compressed.size(), entry.crc}))
        << "the lying record agrees with the entry";
    Update();
    EXPECT_EQ(zip_.ReusedPieces(), 0u);
    ExpectWholeCompression();
}

// An extraction inflates the pieces of an entry with a record each on its own: bytes the same as a whole
// inflate's whatever the record says, every piece proven only when each is what the record says, and an
// update then copies proven pieces without inflating them again and checks any other as before.
struct ProofRow {
    const char* reason;
    // Changes the record (given the entry's compressed bytes) and the TEX file for the next update.
    std::function<void(std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&,
                       std::vector<std::uint8_t>&)>
        change;
    bool proven;
    std::size_t reused;
};

void PrintTo(const ProofRow& row, std::ostream* os) {
    *os << row.reason;
}

class ProofAtExtraction : public PieceReuse, public ::testing::WithParamInterface<ProofRow> {};

TEST_P(ProofAtExtraction, GivesTheEntrysBytesAndSparesTheUpdateOnlyWhatItProved) {
    const ProofRow& row = GetParam();
    const auto entry = tex_;
    auto record = RecordBytes(archive_, kTex);
    ASSERT_EQ(record.size(), PieceAt(6));
    row.change(record, ReadStoredEntries(archive_)[1].compressed, tex_);
    SetRecordBytes(archive_, kTex, record);
    EXPECT_EQ(ExtractAndTrust(), entry) << "byte for byte the entry";
    EXPECT_EQ(zip_.LastProven() != nullptr, row.proven);
    Update();
    EXPECT_EQ(zip_.ReusedPieces(), row.reused);
    EXPECT_EQ(zip_.VerifiedPieces(), row.proven ? 0u : row.reused);
    ExpectWholeCompression();
}

const ProofRow kProofRows[] = {
    {"a record that agrees with its pieces", [](auto&, auto&, auto& tex) { tex[4 * kDeflatePiece] ^= 1; },
     true, 5},
    {"a piece's CRC that is the next file's, made up for by a later piece",
     [](auto& r, auto&, auto& tex) { LieAboutPieceTwo(r, tex); }, false, 0},
    {"a cut moved inside a run of copied pieces, its compressed CRCs agreeing",
     [](auto& r, auto& compressed, auto& tex) {
         std::size_t start = 0;
         for (std::size_t i = 0; i < 3; ++i) {
             start += GetU32(r, PieceAt(i));
         }
         const std::uint32_t first = GetU32(r, PieceAt(3)) + 37;
         const std::uint32_t second = GetU32(r, PieceAt(4)) - 37;
         PutU32(r, PieceAt(3), first);
         PutU32(r, PieceAt(4), second);
         PutU32(r, PieceAt(3) + 8, static_cast<std::uint32_t>(crc32(0, &compressed[start], first)));
         PutU32(r, PieceAt(4) + 8, static_cast<std::uint32_t>(crc32(0, &compressed[start + first], second)));
         tex[kDeflatePiece + 10] ^= 1;
     },
     false, 5},
};

INSTANTIATE_TEST_SUITE_P(Rows, ProofAtExtraction, ::testing::ValuesIn(kProofRows),
                         quornel::test::NamedBy<&ProofRow::reason>());

// A piece whose stream refers back into the piece before it: whole, the entry inflates, but that piece is
// no piece of its own. The extraction proves nothing, and the update refuses to copy it.
TEST_F(PieceReuse, APieceReferringBackIsNeverProvenNorCopied) {
    // Pieces of one 16 KiB block repeated, so that a piece compressed with the end of the one before it as
    // its dictionary refers back from its first byte.
    std::vector<std::uint8_t> block = TextureLike(16 * 1024, 9);
    tex_.clear();
    while (tex_.size() < 5 * kDeflatePiece + 777) {
        tex_.insert(tex_.end(), block.begin(), block.end());
    }
    tex_.resize(5 * kDeflatePiece + 777);
    Update();
    const auto entry = tex_;
    const auto compressed = ReadStoredEntries(archive_)[1].compressed;
    auto record = RecordBytes(archive_, kTex);
    ASSERT_EQ(record.size(), PieceAt(6));
    const std::uint32_t length = GetU32(record, PieceAt(1));
    ASSERT_EQ(length, GetU32(record, PieceAt(0))) << "pieces 0 and 1 compress alike";
    // Piece 1 again, with the dictionary, of exactly its length: padded with empty stored blocks.
    std::vector<std::uint8_t> referring;
    for (int level = 1; level <= 9 && referring.empty(); ++level) {
        for (int memLevel = 1; memLevel <= 9 && referring.empty(); ++memLevel) {
            z_stream z{};
            ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, Z_DEFAULT_STRATEGY), Z_OK);
            deflateSetDictionary(&z, &tex_[kDeflatePiece - 32768], 32768);
            std::vector<std::uint8_t> out(2 * kDeflatePiece);
            z.next_in = &tex_[kDeflatePiece];
            z.avail_in = kDeflatePiece;
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, Z_SYNC_FLUSH);
            out.resize(out.size() - z.avail_out);
            deflateEnd(&z);
            if (out.size() <= length && (length - out.size()) % 5 == 0) {
                // The sync flush ends it on a byte boundary: empty stored blocks after it keep its end.
                while (out.size() < length) {
                    out.insert(out.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
                }
                referring = out;
            }
        }
    }
    ASSERT_FALSE(referring.empty()) << "no compression of piece 1 fits its length";
    auto bytes = ReadBytes(archive_);
    const auto at = std::search(bytes.begin(), bytes.end(), compressed.begin(), compressed.begin() + 64);
    ASSERT_NE(at, bytes.end());
    std::copy(referring.begin(), referring.end(), at + GetU32(record, PieceAt(0)));
    WriteBytes(archive_, bytes);
    PutU32(record, PieceAt(1) + 8, static_cast<std::uint32_t>(crc32(0, referring.data(), length)));
    SetRecordBytes(archive_, kTex, record);
    ASSERT_EQ(ReadEntryData(archive_, kTex), entry) << "whole, the entry still inflates";

    EXPECT_EQ(ExtractAndTrust(), entry);
    EXPECT_EQ(zip_.LastProven(), nullptr);
    tex_[4 * kDeflatePiece] ^= 1;
    Update();
    EXPECT_EQ(zip_.ReusedPieces(), 0u);
    ExpectWholeCompression();
}

TEST_F(PieceReuse, AFileChangedWhileItIsStoredLeavesTheArchiveAsItWas) {
    // The pieces' CRCs are taken first; the file changes before its pieces are read again to be compressed.
    tex_[4 * kDeflatePiece] ^= 1;
    const auto before = ReadBytes(archive_);
    zip_.OnProgress = [&](ProgressType type, const std::string&, std::uint64_t) {
        if (type == ProgressType::NewFile) {
            auto changed = tex_;
            changed[4 * kDeflatePiece + 1] ^= 1;
            WriteBytes(temp_ / kTex, changed);
        }
    };
    try {
        Update();
        ADD_FAILURE() << "the update succeeded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("changed while it was being stored"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(ReadBytes(archive_), before);
}

} // namespace
