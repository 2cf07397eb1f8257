#include "archive/ZipMaster.h"
#include "common/Error.h"

#include "archive/ArchiveFixtures.h"
#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// A raw deflate stream of copies of piece, each piece compressed once and repeated: a small archive that
// expands to any size, without compressing gigabytes in the test.
struct Bomb {
    std::vector<std::uint8_t> deflated;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

Bomb MakeBomb(const std::vector<std::uint8_t>& piece, std::uint64_t copies) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<std::uint8_t> packed(deflateBound(&z, piece.size()) + 64);
    z.next_in = const_cast<Bytef*>(piece.data());
    z.avail_in = static_cast<uInt>(piece.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    // A sync flush ends the piece on a byte boundary without a final block: copies join into one stream.
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    packed.resize(packed.size() - z.avail_out);
    deflateEnd(&z);

    Bomb bomb;
    const uLong pieceCrc = crc32(0, piece.data(), static_cast<uInt>(piece.size()));
    bomb.deflated.reserve(packed.size() * copies + 2);
    uLong crc = 0;
    for (std::uint64_t i = 0; i < copies; ++i) {
        bomb.deflated.insert(bomb.deflated.end(), packed.begin(), packed.end());
        crc = crc32_combine(crc, pieceCrc, static_cast<z_off_t>(piece.size()));
    }
    // An empty final block of fixed codes.
    bomb.deflated.push_back(0x03);
    bomb.deflated.push_back(0x00);
    bomb.size = piece.size() * copies;
    bomb.crc = static_cast<std::uint32_t>(crc);
    return bomb;
}

// Hands libzip the stream as already deflated, so that it is written as it is.
zip_int64_t BombSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    static std::uint64_t pos = 0;
    const auto* bomb = static_cast<const Bomb*>(state);
    switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_OPEN:
        pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(len, bomb->deflated.size() - pos));
        std::memcpy(data, bomb->deflated.data() + pos, n);
        pos += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = bomb->size;
        st->comp_size = bomb->deflated.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->crc = bomb->crc;
        st->mtime = 1600000000;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD |
                    ZIP_STAT_CRC | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    default:
        return -1;
    }
}

void WriteBombArchive(const fs::path& archive, const std::string& name, const Bomb& bomb) {
    int err = 0;
    zip_t* za = zip_open(Utf8Name(archive).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    zip_source_t* src = zip_source_function(za, &BombSource, const_cast<Bomb*>(&bomb));
    ASSERT_GE(zip_file_add(za, name.c_str(), src, 0), 0);
    ASSERT_EQ(zip_close(za), 0);
}

struct BombCase {
    std::string name;
    std::vector<std::uint8_t> piece;
    std::uint64_t copies;
    std::string refusal; // part of the error text
};

std::vector<std::uint8_t> Zeros(std::size_t size) {
    return std::vector<std::uint8_t>(size, 0);
}

// Zeros with a random byte every 2 KiB: about 500:1, under the ratio bound.
std::vector<std::uint8_t> SparseNoise(std::size_t size) {
    std::vector<std::uint8_t> data(size, 0);
    const auto noise = TextureLike(size / 2048 + 1, 7);
    for (std::size_t i = 0; i < size; i += 2048) {
        data[i] = noise[i / 2048];
    }
    return data;
}

class ExpansionBound : public ::testing::TestWithParam<BombCase> {};

// A tiny archive that would expand far beyond any texture container is refused before anything is
// written, and leaves nothing behind.
TEST_P(ExpansionBound, RefusesBeforeWriting) {
    const BombCase& c = GetParam();
    TempDir dir;
    const fs::path archive = dir / "Bomb.zip";
    const Bomb bomb = MakeBomb(c.piece, c.copies);
    WriteBombArchive(archive, "Bomb.TEX", bomb);
    ASSERT_LT(fs::file_size(archive), bomb.size / 100) << "the fixture is a small archive";

    ZipMaster zip;
    zip.SetZipFileName(archive);
    ASSERT_EQ(zip.ErrCode(), kZipOk);
    zip.SetExtrBaseDir(dir / "Temp");
    zip.FSpecArgs() = {"Bomb.TEX"};
    const auto before = ListTree(dir.Path());
    try {
        zip.Extract();
        ADD_FAILURE() << "an entry of " << bomb.size << " bytes from " << bomb.deflated.size()
                      << " was extracted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("\"Bomb.TEX\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(ListTree(dir.Path()), before) << "nothing is written";
    EXPECT_EQ(zip.SuccessCnt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Archives, ExpansionBound,
                         ::testing::Values(BombCase{"ZerosPastTheRatio", Zeros(std::size_t{1} << 20), 128,
                                                    "times its stored size"},
                                           BombCase{"PastTheAbsoluteSize", SparseNoise(std::size_t{1} << 20),
                                                    4097, "GiB a TEX file"}),
                         NamedBy<&BombCase::name>());

// Data nearly as flat past the size the ratio is checked from still extracts.
TEST(ExpansionBoundLimits, FlatDataPasses) {
    TempDir dir;
    const fs::path archive = dir / "Flat.zip";
    const Bomb bomb = MakeBomb(SparseNoise(std::size_t{1} << 20), 80); // 80 MiB at about 500:1
    WriteBombArchive(archive, "Flat.TEX", bomb);
    ZipMaster zip;
    zip.SetZipFileName(archive);
    zip.SetExtrBaseDir(dir / "Temp");
    zip.FSpecArgs() = {"Flat.TEX"};
    zip.Extract();
    EXPECT_EQ(fs::file_size(dir / "Temp" / "Flat.TEX"), bomb.size);
}

} // namespace
