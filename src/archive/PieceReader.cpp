/*
 * Reads any byte range of a deflated zip entry by inflating just the pieces that hold it, guided
 * by a record in the entry's extra field that gives each piece's lengths and checksums. RecordOf
 * obtains that record and a PieceReader is built from it. Compressed bytes are fetched through one
 * libzip handle on the caller's thread into a shared buffer; only the inflating is spread over
 * threads. ReadAt takes bytes from ranges kept by WillRead, from a small cache of whole pieces, or
 * straight into the caller's buffer. The first piece that fails a check during a read switches the
 * reader for good to the plain source that fallback_ supplies.
 */
#include "archive/PieceReader.h"

#include "archive/Deflate.h"
#include "common/Error.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

namespace quornel {

namespace {

// A list reads the header, the table and one entry header after another: a few pieces kept cover the
// reads that fall into a piece again.
constexpr std::size_t kCachedPieces = 4;

// What makes a piece's stream a whole one: a final empty stored block (BFINAL 1, BTYPE 00, LEN 0, NLEN
// 0xFFFF). The piece itself ends on a byte boundary with a non-final empty stored block.
constexpr std::array<std::uint8_t, 5> kFinalStoredBlock = {0x01, 0x00, 0x00, 0xFF, 0xFF};
// Just LEN 0 and NLEN 0xFFFF: the block's three header bits can share a byte with the end of the
// data before them, so that byte has no fixed value to compare.
constexpr std::array<std::uint8_t, 4> kEmptyStoredTail = {0x00, 0x00, 0xFF, 0xFF};

} // namespace

// Yields nullopt unless the entry is deflated, not encrypted and carries exactly one record. With
// two records the lookup would silently take the first, hence the count. The entry's present sizes
// and CRC go to the parser along with the record's bytes.
std::optional<SegmentRecord> RecordOf(zip_t* za, zip_uint64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if (zip_stat_index(za, index, 0, &st) != 0 || (st.valid & kNeeded) != kNeeded ||
        st.comp_method != ZIP_CM_DEFLATE ||
        ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)) {
        return std::nullopt;
    }
    zip_uint16_t length = 0;
    const zip_uint8_t* bytes =
        zip_file_extra_field_get_by_id(za, index, kSegmentRecordId, 0, &length, ZIP_FL_CENTRAL);
    if (!bytes || zip_file_extra_fields_count_by_id(za, index, kSegmentRecordId, ZIP_FL_CENTRAL) != 1) {
        return std::nullopt;
    }
    return ParseSegmentRecord(std::span<const std::uint8_t>(bytes, length), {st.size, st.comp_size, st.crc});
}

// Succeeds only if the stream is used up to its last byte, fills out exactly and matches crc. out
// must therefore have the piece's exact inflated length; on failure its contents are not to be
// used.
bool InflatePiece(libdeflate_decompressor* inflater, std::span<const std::uint8_t> compressed, bool last,
                  std::uint32_t crc, std::span<std::uint8_t> out) {
    std::vector<std::uint8_t> whole;
    std::span<const std::uint8_t> stream = compressed;
    // A piece before the last has no final block, and libdeflate would run out of input looking
    // for one. The tail check shows that the piece stops at a byte boundary, where the final block
    // can be appended: 100 compressed bytes become a stream of 105.
    if (!last) {
        if (compressed.size() < kEmptyStoredTail.size() ||
            !std::equal(kEmptyStoredTail.begin(), kEmptyStoredTail.end(),
                        compressed.end() - static_cast<std::ptrdiff_t>(kEmptyStoredTail.size()))) {
            return false;
        }
        whole.reserve(compressed.size() + kFinalStoredBlock.size());
        whole.assign(compressed.begin(), compressed.end());
        whole.insert(whole.end(), kFinalStoredBlock.begin(), kFinalStoredBlock.end());
        stream = whole;
    }
    // libdeflate refuses a reference before the first byte it wrote: the piece must stand on its own.
    std::size_t in = 0;
    std::size_t produced = 0;
    if (libdeflate_deflate_decompress_ex(inflater, stream.data(), stream.size(), out.data(), out.size(), &in,
                                         &produced) != LIBDEFLATE_SUCCESS) {
        return false;
    }
    // Success from libdeflate is not enough: it stops at the first final block even if input is
    // left over, and reports a short output through produced instead of failing.
    return in == stream.size() && produced == out.size() &&
           libdeflate_crc32(0, out.data(), out.size()) == crc;
}

PieceReader::PieceReader(std::unique_ptr<ArchiveSource> source, ZipHandle za, zip_uint64_t index,
                         SegmentRecord record, std::string name, Fallback fallback)
    : source_(std::move(source)), za_(std::move(za)), index_(index), record_(std::move(record)),
      name_(std::move(name)), fallback_(std::move(fallback)) {
    std::uint64_t at = 0;
    // Running sums of the compressed lengths: pieces of 100, 80 and 120 bytes start at 0, 100 and
    // 180 in the entry's compressed data.
    compOffsets_.reserve(record_.segments.size());
    for (const SegmentFacts& facts : record_.segments) {
        compOffsets_.push_back(at);
        at += facts.compLength;
    }
    inflater_ = libdeflate_alloc_decompressor();
    if (!inflater_) {
        throw Error("Out of memory.");
    }
}

PieceReader::~PieceReader() {
    libdeflate_free_decompressor(inflater_);
}

// Fills packed_ with the compressed bytes of count neighbouring pieces and checks each against its
// own CRC before anything is inflated. count must be at least 1. Each call overwrites packed_, so
// a caller uses the bytes or swaps them out before the next one.
bool PieceReader::ReadCompressed(std::size_t first, std::size_t count) {
    if (!zf_) {
        // ZIP_FL_COMPRESSED makes libzip hand out the raw deflate bytes, so positions in this
        // handle are the ones in compOffsets_.
        zf_.reset(zip_fopen_index(za_.get(), index_, ZIP_FL_COMPRESSED));
        if (!zf_) {
            return false;
        }
    }
    const std::size_t last = first + count - 1;
    packed_.resize(static_cast<std::size_t>(compOffsets_[last] + record_.segments[last].compLength -
                                            compOffsets_[first]));
    if (zip_fseek(zf_.get(), static_cast<zip_int64_t>(compOffsets_[first]), SEEK_SET) != 0) {
        return false;
    }
    std::size_t got = 0;
    // zip_fread may deliver less than asked. Zero or an error before the buffer is full means that
    // the data ends early or cannot be read.
    while (got < packed_.size()) {
        const zip_int64_t n = zip_fread(zf_.get(), packed_.data() + got, packed_.size() - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    for (std::size_t i = first; i <= last; ++i) {
        if (libdeflate_crc32(0, packed_.data() + (compOffsets_[i] - compOffsets_[first]),
                             record_.segments[i].compLength) != record_.segments[i].compCrc) {
            return false;
        }
    }
    return true;
}

bool PieceReader::ReadPiece(std::size_t piece, std::span<std::uint8_t> out) {
    return ReadCompressed(piece, 1) && InflatePiece(inflater_, packed_, piece + 1 == record_.segments.size(),
                                                    record_.segments[piece].crc, out);
}

// Calls work once for each index below count; threads draw the next index from a shared counter,
// so a slow piece holds up only its own thread. Calls overlap and come in no fixed order, so work
// may write only to what belongs to its index.
void PieceReader::RunOnThreads(std::size_t count,
                               const std::function<void(std::size_t, libdeflate_decompressor*)>& work) {
    std::atomic<std::size_t> next{0};
    const auto run = [&](libdeflate_decompressor* inflater) {
        for (std::size_t k = next++; k < count; k = next++) {
            work(k, inflater);
        }
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < WorkerThreads(count); ++t) {
        try {
            // A decompressor cannot serve two threads at once, so each helper allocates its own. A
            // helper that gets none simply ends, and the caller's thread, which uses inflater_,
            // still draws the remaining indices.
            helpers.emplace_back([&] {
                std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> own(
                    libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
                if (own) {
                    run(own.get());
                }
            });
        } catch (const std::system_error&) {
            break; // no more threads to be had: the others do the rest
        }
    }
    run(inflater_);
} // the helpers are joined here

bool PieceReader::ReadPieces(std::size_t first, std::size_t count, std::span<std::uint8_t> out) {
    if (!ReadCompressed(first, count)) {
        return false;
    }
    std::atomic<bool> good{true};
    RunOnThreads(count, [&](std::size_t k, libdeflate_decompressor* inflater) {
        const std::size_t i = first + k;
        const auto packed = std::span<const std::uint8_t>(packed_).subspan(
            static_cast<std::size_t>(compOffsets_[i] - compOffsets_[first]), record_.segments[i].compLength);
        const auto into = out.subspan(static_cast<std::size_t>(record_.Offset(i) - record_.Offset(first)),
                                      record_.Length(i));
        // After one bad piece the rest are skipped, since the whole result is discarded anyway.
        if (good && !InflatePiece(inflater, packed, i + 1 == record_.segments.size(), record_.segments[i].crc,
                                  into)) {
            good = false;
        }
    });
    return good;
}

// Keeps the least recently used piece at the front and the latest at the back: a hit on 2 in 5, 2,
// 7, 9 leaves 5, 7, 9, 2. The pointer holds only until the next call or FallBack, as both change
// cache_.
const PieceReader::Cached* PieceReader::CachedPiece(std::size_t piece) {
    const auto hit =
        std::find_if(cache_.begin(), cache_.end(), [&](const Cached& c) { return c.piece == piece; });
    if (hit != cache_.end()) {
        std::rotate(hit, hit + 1, cache_.end());
        return &cache_.back();
    }
    Cached fresh;
    if (cache_.size() == kCachedPieces) {
        // The evicted entry's buffer is reused for the new piece, which usually saves an
        // allocation.
        fresh = std::move(cache_.front());
        cache_.erase(cache_.begin());
    }
    fresh.piece = piece;
    fresh.bytes.resize(record_.Length(piece));
    if (!ReadPiece(piece, fresh.bytes)) {
        return nullptr;
    }
    cache_.push_back(std::move(fresh));
    return &cache_.back();
}

// Once plain_ is set, ReadAt and WillRead go straight to it. It is told the ranges announced so
// far, which wanted_ has collected for this moment.
void PieceReader::FallBack() {
    cache_.clear();
    kept_.clear();
    zf_.reset();
    plain_ = fallback_();
    plain_->WillRead(wanted_);
    wanted_.clear();
}

std::size_t PieceReader::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (plain_) {
        return plain_->ReadAt(offset, buffer);
    }
    const std::uint64_t size = Size();
    if (offset >= size || buffer.empty()) {
        return 0;
    }
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
    // Finds the last kept range starting at or before offset. It serves the read only if it covers
    // all of it; otherwise the pieces are read below.
    const auto kept = std::upper_bound(kept_.begin(), kept_.end(), offset,
                                       [](std::uint64_t at, const Kept& k) { return at < k.offset; });
    if (kept != kept_.begin()) {
        const Kept& k = *std::prev(kept);
        if (offset + length <= k.offset + k.bytes.size()) {
            std::memcpy(buffer.data(), k.bytes.data() + (offset - k.offset), length);
            return length;
        }
    }
    // With pieces of 100 bytes and an entry of 350, a read of 260 bytes at 50 copies 50 from
    // cached piece 0, inflates pieces 1 and 2 together into the next 200, and copies the last 10
    // from cached piece 3.
    std::size_t done = 0;
    while (done < length) {
        const std::uint64_t at = offset + done;
        const auto piece = static_cast<std::size_t>(at / record_.segmentSize);
        const std::uint64_t start = record_.Offset(piece);
        const std::uint32_t pieceLength = record_.Length(piece);
        const auto skip = static_cast<std::size_t>(at - start);
        const std::size_t count = std::min<std::size_t>(pieceLength - skip, length - done);
        const std::span<std::uint8_t> into = buffer.subspan(done, count);
        // Whole pieces go straight where they are wanted, a run of them inflated on several threads.
        std::size_t whole = 0;
        while (skip == 0 && piece + whole < record_.segments.size() &&
               record_.Offset(piece + whole) + record_.Length(piece + whole) <= offset + length) {
            ++whole;
        }
        bool good = false;
        if (whole > 1) {
            const auto bytes = static_cast<std::size_t>(record_.Offset(piece + whole - 1) +
                                                        record_.Length(piece + whole - 1) - at);
            if (!ReadPieces(piece, whole, buffer.subspan(done, bytes))) {
                FallBack();
                // Starts over from offset, not from done, so the plain source overwrites whatever
                // the failed attempt left in the buffer.
                return plain_->ReadAt(offset, buffer);
            }
            done += bytes;
            continue;
        }
        // A single whole piece is inflated in place and bypasses the cache, which is for pieces
        // read in part.
        if (count == pieceLength) {
            good = ReadPiece(piece, into);
        } else if (const Cached* cached = CachedPiece(piece)) {
            std::memcpy(into.data(), cached->bytes.data() + skip, count);
            good = true;
        }
        if (!good) {
            FallBack();
            return plain_->ReadAt(offset, buffer);
        }
        done += count;
    }
    return length;
}

// A range that runs past the entry's end gives a short count and so throws as well; an empty
// buffer passes.
void PieceReader::ReadExactAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (ReadAt(offset, buffer) != buffer.size()) {
        throw Error("Cannot read the entry \"" + name_ + "\": the archive is damaged.");
    }
}

// Only a hint: it reports no failure, and a read works without it.
void PieceReader::WillRead(const std::vector<ByteRange>& ranges) {
    if (plain_) {
        plain_->WillRead(ranges);
        return;
    }
    wanted_.insert(wanted_.end(), ranges.begin(), ranges.end());
    // The pieces that hold them, inflated a batch at once, one per thread; of each only the bytes asked
    // for are kept.
    std::vector<std::size_t> pieces;
    for (const ByteRange& r : ranges) {
        if (r.length == 0 || r.offset >= Size()) {
            continue;
        }
        const std::uint64_t end = std::min(Size(), r.offset + r.length);
        // Ranges are mapped to pieces: with pieces of 100 bytes, 30 bytes at 90 end at 120 and
        // need pieces 0 and 1.
        for (std::uint64_t p = r.offset / record_.segmentSize; p * record_.segmentSize < end; ++p) {
            pieces.push_back(static_cast<std::size_t>(p));
        }
    }
    std::sort(pieces.begin(), pieces.end());
    // Ranges often share a piece; this way it is inflated once.
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    // A lone piece gains nothing from threads, so it is left to the read itself.
    if (pieces.size() < 2) {
        return;
    }
    const std::size_t threads = WorkerThreads(pieces.size());
    std::vector<std::vector<std::uint8_t>> packed(threads);
    std::vector<std::vector<std::uint8_t>> bytes(threads);
    for (std::size_t from = 0; from < pieces.size(); from += threads) {
        const std::size_t count = std::min(threads, pieces.size() - from);
        for (std::size_t k = 0; k < count; ++k) {
            if (!ReadCompressed(pieces[from + k], 1)) {
                return; // the reads find out again, and fall back
            }
            // Saves the bytes from the next ReadCompressed, and gives packed_ an older buffer to
            // fill.
            packed[k].swap(packed_);
        }
        // char and not bool: vector<bool> packs its elements into shared words, which threads
        // could not set independently.
        std::vector<char> good(count, 0);
        const auto work = [&](std::size_t k, libdeflate_decompressor* inflater) {
            const std::size_t i = pieces[from + k];
            bytes[k].resize(record_.Length(i));
            good[k] = InflatePiece(inflater, packed[k], i + 1 == record_.segments.size(),
                                   record_.segments[i].crc, bytes[k]);
        };
        RunOnThreads(count, work);
        for (std::size_t k = 0; k < count; ++k) {
            if (!good[k]) {
                return;
            }
            const std::size_t i = pieces[from + k];
            for (const ByteRange& r : ranges) {
                // Cuts the range to this piece and to the entry's end. The 30 bytes at 90 are kept
                // as 90 to 100 and 100 to 120, so a read across that border goes through the
                // pieces.
                const std::uint64_t lo = std::max(r.offset, record_.Offset(i));
                const std::uint64_t hi =
                    std::min({r.offset + r.length, Size(), record_.Offset(i) + record_.Length(i)});
                if (lo < hi) {
                    Kept kept;
                    kept.offset = lo;
                    kept.bytes.assign(bytes[k].begin() + static_cast<std::ptrdiff_t>(lo - record_.Offset(i)),
                                      bytes[k].begin() + static_cast<std::ptrdiff_t>(hi - record_.Offset(i)));
                    kept_.push_back(std::move(kept));
                }
            }
        }
    }
    // ReadAt's binary search needs offset order, while ranges may come in any order and add to
    // those of earlier calls.
    std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.offset < b.offset; });
}

} // namespace quornel
