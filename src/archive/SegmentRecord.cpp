#include "archive/SegmentRecord.h"

#include "common/ByteIo.h"
#include "common/Error.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>

namespace quornel {

namespace {

// A segment this small would make the record larger than the data it saves compressing.
constexpr std::uint32_t kMinSegmentSize = 4096;

void U64(ByteWriter& out, std::uint64_t v) {
    out.U32(static_cast<std::uint32_t>(v));
    out.U32(static_cast<std::uint32_t>(v >> 32));
}

std::uint64_t U64(ByteReader& in) {
    const std::uint64_t low = in.U32();
    return low | std::uint64_t{in.U32()} << 32;
}

// A piece but the last ends with an empty stored block: its LEN and NLEN, byte aligned.
constexpr std::array<std::uint8_t, 4> kPieceEnd = {0x00, 0x00, 0xFF, 0xFF};
// A final empty stored block, put behind such a piece so that it inflates as a stream of its own. Its
// first bits are only taken as a block header when the piece ends on a byte boundary: from the all-ones
// bits of a last 0xFF byte they make a reserved block type, or a block that ends before these bytes do.
constexpr std::array<std::uint8_t, 5> kFinalEmptyBlock = {0x01, 0x00, 0x00, 0xFF, 0xFF};

} // namespace

struct PieceCheck::State {
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    std::unique_ptr<libdeflate_decompressor, Free> inflater{libdeflate_alloc_decompressor()};
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
};

PieceCheck::PieceCheck() : state_(std::make_unique<State>()) {
    if (!state_->inflater) {
        throw Error("Out of memory.");
    }
}

PieceCheck::~PieceCheck() = default;

bool PieceCheck::IsPiece(std::span<const std::uint8_t> compressed, bool last, std::uint32_t length,
                         std::uint32_t crc) {
    if (!last && (compressed.size() < kPieceEnd.size() ||
                  !std::equal(kPieceEnd.begin(), kPieceEnd.end(), compressed.end() - kPieceEnd.size()))) {
        return false;
    }
    std::vector<std::uint8_t>& in = state_->in;
    in.assign(compressed.begin(), compressed.end());
    if (!last) {
        in.insert(in.end(), kFinalEmptyBlock.begin(), kFinalEmptyBlock.end());
    }
    state_->out.resize(length);
    std::size_t used = 0;
    std::size_t made = 0;
    // Every byte taken, and not one more made: a piece that ends early or late is no piece.
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
        state_->inflater.get(), in.data(), in.size(), state_->out.data(), length, &used, &made);
    return result == LIBDEFLATE_SUCCESS && used == in.size() && made == length &&
           libdeflate_crc32(0, state_->out.data(), made) == crc;
}

std::uint32_t SegmentRecord::Length(std::size_t i) const {
    const std::uint64_t offset = Offset(i);
    return offset >= entry.size
               ? 0
               : static_cast<std::uint32_t>(std::min<std::uint64_t>(segmentSize, entry.size - offset));
}

std::size_t SegmentCount(std::uint64_t size, std::uint32_t segmentSize) {
    if (size == 0 || segmentSize == 0) {
        return 1;
    }
    return static_cast<std::size_t>((size + segmentSize - 1) / segmentSize);
}

std::uint32_t CombineCrc(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
    return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

std::vector<std::uint8_t> EncodeSegmentRecord(const SegmentRecord& record) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kSegmentRecordHeader + kSegmentRecordPerSegment * record.segments.size());
    ByteWriter out(bytes);
    out.U16(kSegmentRecordVersion);
    out.U32(record.segmentSize);
    out.U32(static_cast<std::uint32_t>(record.segments.size()));
    U64(out, record.entry.size);
    U64(out, record.entry.compSize);
    out.U32(record.entry.crc);
    for (const SegmentFacts& segment : record.segments) {
        out.U32(segment.compLength);
        out.U32(segment.crc);
        out.U32(segment.compCrc);
    }
    return bytes;
}

std::optional<SegmentRecord> ParseSegmentRecord(std::span<const std::uint8_t> bytes,
                                                const RecordedEntry& entry) {
    ByteReader in(bytes);
    SegmentRecord record;
    const std::uint16_t version = in.U16();
    record.segmentSize = in.U32();
    const std::uint32_t count = in.U32();
    record.entry.size = U64(in);
    record.entry.compSize = U64(in);
    record.entry.crc = in.U32();
    if (!in.Ok() || version != kSegmentRecordVersion || record.segmentSize < kMinSegmentSize || count == 0 ||
        count > kMaxRecordSegments || in.Remaining() != std::size_t{count} * kSegmentRecordPerSegment ||
        record.entry.size != entry.size || record.entry.compSize != entry.compSize ||
        record.entry.crc != entry.crc || count != SegmentCount(entry.size, record.segmentSize)) {
        return std::nullopt;
    }
    record.segments.resize(count);
    std::uint64_t compressed = 0;
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        SegmentFacts& segment = record.segments[i];
        segment.compLength = in.U32();
        segment.crc = in.U32();
        segment.compCrc = in.U32();
        if (segment.compLength == 0) {
            return std::nullopt;
        }
        compressed += segment.compLength;
        crc = i == 0 ? segment.crc : CombineCrc(crc, segment.crc, record.Length(i));
    }
    if (!in.Ok() || compressed != entry.compSize || crc != entry.crc) {
        return std::nullopt;
    }
    return record;
}

} // namespace quornel
