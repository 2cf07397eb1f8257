// Damages the record of a TEX entry of three pieces that Quornel wrote, as fuzz_piece_record does, then
// reads the entry through the archive's entry reader at places the input chooses. Whatever the record
// says, every read gives the entry's own bytes: a lying record only costs an inflate from the start.
#include "FuzzSupport.h"
#include "RecordDamage.h"
#include "archive/Deflate.h"
#include "archive/SegmentRecord.h"
#include "archive/ZipMaster.h"
#include "common/ByteIo.h"
#include "common/Error.h"
#include "tex/ByteSource.h"

#include "archive/ArchiveFixtures.h"

#include <zip.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quornel;

const std::string kTex = "Data/FUZZPACK.TEX";

struct Fixture {
    fs::path root = fuzz::WorkDir() / "Temp";
    fs::path archive = fuzz::WorkDir() / "FUZZPACK.zip";
    std::vector<std::uint8_t> tex;
    std::vector<std::uint8_t> base;   // our archive of tex
    std::vector<std::uint8_t> record; // its record
    std::vector<std::uint8_t> stream; // the entry's compressed bytes

    Fixture() {
        fs::create_directories(root / "Data");
        tex.resize(2 * kDeflatePiece + 1000);
        for (std::size_t i = 0; i < tex.size(); ++i) {
            tex[i] = static_cast<std::uint8_t>((i >> 12) * 37 + (i & 7));
        }
        test::MakeLibzipArchive(archive, {{"FUZZPACK.txt", test::TextBytes("readme\n")}, {kTex, {1, 2, 3}}});
        fuzz::WriteFile(root / kTex, tex);
        ZipMaster zip;
        zip.SetZipFileName(archive);
        zip.SetRootDir(root);
        zip.FSpecArgs() = {kTex};
        zip.Add();
        QUORNEL_FUZZ_CHECK(zip.SuccessCnt() == 1);
        base = fuzz::ReadFile(archive);
        int err = 0;
        zip_t* za = zip_open(archive.string().c_str(), ZIP_RDONLY, &err);
        QUORNEL_FUZZ_CHECK(za != nullptr);
        zip_uint16_t length = 0;
        const zip_uint8_t* bytes = zip_file_extra_field_get_by_id(
            za, static_cast<zip_uint64_t>(zip_name_locate(za, kTex.c_str(), 0)), kSegmentRecordId, 0, &length,
            ZIP_FL_CENTRAL);
        QUORNEL_FUZZ_CHECK(bytes != nullptr);
        record.assign(bytes, bytes + length);
        zip_discard(za);
        stream = test::ReadStoredEntries(archive).at(1).compressed;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture f;
    // data[0]: bit 0 the input's rest is the record itself; bit 1 the compressed CRCs made to agree with
    // the stream as the record cuts it. data[1]: how many of the following bytes damage the record (pairs
    // of place and bits), the rest are reads (pairs of a place and a length, each in 256ths of the entry).
    std::vector<std::uint8_t> record = f.record;
    std::size_t at = 2;
    if (size > 1) {
        const std::size_t damage = std::min<std::size_t>(data[1], size - 2);
        if (data[0] & 1) {
            record.assign(data + 2, data + 2 + damage);
        } else {
            for (std::size_t i = 2; i + 1 < 2 + damage; i += 2) {
                record[data[i] % record.size()] ^= data[i + 1];
            }
        }
        at = 2 + damage;
    }
    if (!fuzz::PutRecord(f.archive, f.base, kTex, record, f.stream, size > 0 && (data[0] & 2))) {
        return 0;
    }
    ZipMaster zip;
    zip.SetZipFileName(f.archive);
    QUORNEL_FUZZ_CHECK(zip.ErrCode() == kZipOk);
    try {
        const auto source = zip.OpenEntry(kTex);
        QUORNEL_FUZZ_CHECK(source->Size() == f.tex.size());
        const std::uint64_t unit = f.tex.size() / 256;
        for (std::size_t i = at; i + 1 < size; i += 2) {
            const std::uint64_t offset = data[i] * unit + data[i + 1] % 7;
            const std::uint64_t length =
                std::min<std::uint64_t>(data[i + 1] * unit + 1, f.tex.size() - offset);
            std::vector<std::uint8_t> got(length);
            source->ReadExactAt(offset, got);
            QUORNEL_FUZZ_CHECK(
                std::equal(got.begin(), got.end(), f.tex.begin() + static_cast<std::ptrdiff_t>(offset)));
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz::Fail("a read of the entry failed");
    }
    return 0;
}
