// What the fuzz targets of the piece record share: a damaged record put in place of an entry's own, and
// the compressed CRCs of a record made to agree with the stream as its (damaged) lengths cut it.
#pragma once

#include "FuzzSupport.h"
#include "archive/SegmentRecord.h"
#include "common/ByteIo.h"

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quornel::fuzz {

// Whether libzip could write the archive with this record in place of the entry's own.
inline bool SetRecord(const std::filesystem::path& archive, const std::string& entry,
                      const std::vector<std::uint8_t>& record) {
    int err = 0;
    zip_t* za = zip_open(archive.string().c_str(), 0, &err);
    QUORNEL_FUZZ_CHECK(za != nullptr);
    const auto index = static_cast<zip_uint64_t>(zip_name_locate(za, entry.c_str(), 0));
    zip_file_extra_field_delete_by_id(za, index, kSegmentRecordId, ZIP_EXTRA_FIELD_ALL, ZIP_FL_CENTRAL);
    if (zip_file_extra_field_set(za, index, kSegmentRecordId, ZIP_EXTRA_FIELD_NEW, record.data(),
                                 static_cast<zip_uint16_t>(record.size()), ZIP_FL_CENTRAL) != 0 ||
        zip_close(za) != 0) {
        zip_discard(za);
        return false;
    }
    return true;
}

// Piece i's facts: its compressed length, CRC and compressed CRC, 12 bytes from 30 + 12 i on.
inline void AgreeCompressedCrcs(std::vector<std::uint8_t>& record, const std::vector<std::uint8_t>& stream) {
    std::size_t at = 0;
    for (std::size_t p = kSegmentRecordHeader; p + kSegmentRecordPerSegment <= record.size();
         p += kSegmentRecordPerSegment) {
        const std::uint32_t length = LoadU32(&record[p]);
        if (length > stream.size() - at) {
            break;
        }
        StoreU32(&record[p + 8], static_cast<std::uint32_t>(crc32(0, stream.data() + at, length)));
        at += length;
    }
}

// The archive back to base with record (its compressed CRCs first made to agree, in record, when agree) in
// place of the entry's own; false when libzip cannot write such a record, which no archive can then hold
// either.
inline bool PutRecord(const std::filesystem::path& archive, const std::vector<std::uint8_t>& base,
                      const std::string& entry, std::vector<std::uint8_t>& record,
                      const std::vector<std::uint8_t>& stream, bool agree) {
    if (agree) {
        AgreeCompressedCrcs(record, stream);
    }
    WriteFile(archive, base);
    return SetRecord(archive, entry, record);
}

} // namespace quornel::fuzz
