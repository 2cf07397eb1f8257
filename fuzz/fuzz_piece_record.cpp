// Damages the record of a TEX entry of three pieces that Quornel wrote, then updates the entry after one
// piece changed. The input is a list of damages to the real record: bytes flipped at chosen places, the
// record cut short or lengthened, or (first byte odd) the input itself taken as the record; with the first
// byte's second bit set, each piece's compressed CRC is then made to agree with the old stream's bytes at
// the place the damaged lengths name, as a lying record would have it. Whatever the
// record says, the update succeeds and its entry is byte for byte the whole compression of the new file,
// with a record that agrees with it.
#include "FuzzSupport.h"
#include "RecordDamage.h"
#include "archive/Deflate.h"
#include "archive/SegmentRecord.h"
#include "archive/ZipMaster.h"
#include "common/ByteIo.h"
#include "common/Error.h"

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

std::vector<std::uint8_t> RecordOf(const fs::path& archive) {
    int err = 0;
    zip_t* za = zip_open(archive.string().c_str(), ZIP_RDONLY, &err);
    QUORNEL_FUZZ_CHECK(za != nullptr);
    const zip_int64_t index = zip_name_locate(za, kTex.c_str(), 0);
    QUORNEL_FUZZ_CHECK(index >= 0);
    zip_uint16_t length = 0;
    const zip_uint8_t* bytes = zip_file_extra_field_get_by_id(za, static_cast<zip_uint64_t>(index),
                                                              kSegmentRecordId, 0, &length, ZIP_FL_CENTRAL);
    std::vector<std::uint8_t> out;
    if (bytes) {
        out.assign(bytes, bytes + length);
    }
    zip_discard(za);
    return out;
}

void Update(const fs::path& archive, const fs::path& root, ZipMaster& zip) {
    zip.SetZipFileName(archive);
    QUORNEL_FUZZ_CHECK(zip.ErrCode() == kZipOk);
    zip.SetRootDir(root);
    zip.FSpecArgs() = {kTex};
    zip.Add();
    QUORNEL_FUZZ_CHECK(zip.SuccessCnt() == 1);
}

struct Fixture {
    fs::path root = fuzz::WorkDir() / "Temp";
    fs::path archive = fuzz::WorkDir() / "FUZZPACK.zip";
    std::vector<std::uint8_t> base;   // our archive of the old file
    std::vector<std::uint8_t> record; // its record
    std::vector<std::uint8_t> tex;    // the new file: its short last piece changed, the cheapest to compress
    std::vector<std::uint8_t> whole;  // the whole compression of the new file
    std::vector<std::uint8_t> stream; // the old entry's compressed bytes

    Fixture() {
        fs::create_directories(root / "Data");
        // Runs of 4 KiB: every fallback compresses the whole file again, which this keeps quick.
        std::vector<std::uint8_t> old(2 * kDeflatePiece + 1000);
        for (std::size_t i = 0; i < old.size(); ++i) {
            old[i] = static_cast<std::uint8_t>((i >> 12) * 37);
        }
        test::MakeLibzipArchive(archive, {{"FUZZPACK.txt", test::TextBytes("readme\n")}, {kTex, old}});
        fuzz::WriteFile(root / kTex, old);
        ZipMaster zip;
        Update(archive, root, zip);
        base = fuzz::ReadFile(archive);
        record = RecordOf(archive);
        stream = test::ReadStoredEntries(archive).at(1).compressed;
        QUORNEL_FUZZ_CHECK(record.size() == kSegmentRecordHeader + 3 * kSegmentRecordPerSegment);
        tex = old;
        tex[2 * kDeflatePiece + 5] ^= 0x5A;
        fuzz::WriteFile(root / kTex, tex);
        whole = DeflateInPieces(tex);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture f;
    std::vector<std::uint8_t> record = f.record;
    if (size > 0 && (data[0] & 1)) {
        record.assign(data + 1, data + std::min<std::size_t>(size, 60000));
    } else if (size > 0) {
        // data[1]: a length change (signed); then pairs of a place and the bits to flip there.
        if (size > 1) {
            const int change = static_cast<std::int8_t>(data[1]);
            record.resize(
                static_cast<std::size_t>(std::max<int>(0, static_cast<int>(record.size()) + change)),
                data[0]);
        }
        for (std::size_t i = 2; i + 1 < size && !record.empty(); i += 2) {
            record[data[i] % record.size()] ^= data[i + 1];
        }
    }
    if (!fuzz::PutRecord(f.archive, f.base, kTex, record, f.stream, size > 0 && (data[0] & 2))) {
        return 0;
    }
    ZipMaster zip;
    try {
        Update(f.archive, f.root, zip);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz::Fail("the update failed");
    }
    const auto entries = test::ReadStoredEntries(f.archive);
    QUORNEL_FUZZ_CHECK(entries.size() == 2 && entries[1].compressed == f.whole);
    QUORNEL_FUZZ_CHECK(ParseSegmentRecord(RecordOf(f.archive),
                                          {entries[1].size, entries[1].compressed.size(), entries[1].crc}));
    // Damage to the facts of the changed piece alone may leave the two others to be copied.
    QUORNEL_FUZZ_CHECK(record == f.record ? zip.ReusedPieces() == 2 : zip.ReusedPieces() <= 2);
    return 0;
}
