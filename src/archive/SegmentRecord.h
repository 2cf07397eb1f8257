// The record of an entry written as a segmented deflate stream (docs/segment-record.md): for each segment,
// the CRC-32 of its uncompressed bytes, the length and CRC-32 of its compressed bytes. It lives in a
// private extra field of the entry's central directory header, so it moves and goes with the entry, and
// is trusted only while it agrees with the entry's own sizes and CRC. Internal to archive/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quornel {

// The extra field's header ID: "QS" in the file.
inline constexpr std::uint16_t kSegmentRecordId = 0x5351;
inline constexpr std::uint16_t kSegmentRecordVersion = 1;
inline constexpr std::size_t kSegmentRecordHeader = 30;
inline constexpr std::size_t kSegmentRecordPerSegment = 12;
// A central header holds at most 64 KiB of extra fields in all; this leaves room for the others.
inline constexpr std::size_t kMaxRecordSegments = 4096;

struct SegmentFacts {
    std::uint32_t compLength = 0; // compressed bytes of the segment
    std::uint32_t crc = 0;        // CRC-32 of its uncompressed bytes
    std::uint32_t compCrc = 0;    // CRC-32 of its compressed bytes
};

// What the central directory says of the entry the record belongs to.
struct RecordedEntry {
    std::uint64_t size = 0;
    std::uint64_t compSize = 0;
    std::uint32_t crc = 0;
};

// Segment i covers the uncompressed bytes [i * segmentSize, min((i + 1) * segmentSize, size)) and the
// compressed bytes that follow those of segments 0 .. i-1: the offsets are implied, never stored.
struct SegmentRecord {
    std::uint32_t segmentSize = 0;
    RecordedEntry entry;
    std::vector<SegmentFacts> segments;

    std::uint64_t Offset(std::size_t i) const { return std::uint64_t{segmentSize} * i; }
    std::uint32_t Length(std::size_t i) const;
};

// How many segments of segmentSize cover size bytes (an empty entry has one, empty).
std::size_t SegmentCount(std::uint64_t size, std::uint32_t segmentSize);

// The extra field's data.
std::vector<std::uint8_t> EncodeSegmentRecord(const SegmentRecord& record);

// The record in bytes when they are a whole record, of the current version, that agrees with entry:
// sizes, CRCs (combined) and lengths add up. nullopt for anything else, which is never an error: the
// entry is then compressed whole again.
std::optional<SegmentRecord> ParseSegmentRecord(std::span<const std::uint8_t> bytes,
                                                const RecordedEntry& entry);

// Checks that old compressed bytes are one piece of a pieced stream, as a record says, before they are
// copied into a new stream: the CRCs of a record vouch for its bytes, not for where it cuts the stream.
class PieceCheck {
public:
    PieceCheck();
    ~PieceCheck();
    PieceCheck(const PieceCheck&) = delete;
    PieceCheck& operator=(const PieceCheck&) = delete;

    // Whether compressed is complete deflate blocks that refer to nothing before them and inflate to
    // length bytes of CRC-32 crc, ending on a byte boundary with the empty stored block (last false) or
    // with the final block (last true): what the next piece may follow, or the stream's end.
    bool IsPiece(std::span<const std::uint8_t> compressed, bool last, std::uint32_t length,
                 std::uint32_t crc);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The CRC-32 of two byte runs one after the other, from the CRC of each and the length of the second.
std::uint32_t CombineCrc(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

} // namespace quornel
