/*
 * Feeds libzip a deflate stream one segment at a time, from two suppliers: workers that compress
 * changed segments out of the file, and a reader callback that copies unchanged ones from the old
 * entry. SegmentCrcs runs first, its CRCs go to the constructor, and Reuse marks segments before
 * libzip opens the source. From then on libzip drives everything through Callback: opening starts
 * the workers, reading takes the segments in order, closing stops the workers. The slots and
 * counters under lock_ tie the two sides together, and failures on either side end up in failure_.
 */
#include "archive/SegmentedSource.h"

#include "archive/Deflate.h"
#include "common/Error.h"
#include "common/FileStream.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace quornel {

// ParseSegmentRecord refuses more than kMaxRecordSegments segments, so a stream cut into more
// pieces would carry a record that is never accepted.
static_assert(kMaxDeflatePieces <= kMaxRecordSegments, "every pieced stream has room for its record");

// One forward pass without seeking. A size of 10000 with segments of 4096 gives pieces of 4096,
// 4096 and 1808 bytes; an empty file still gives one CRC, that of no bytes, which is 0.
std::vector<std::uint32_t> SegmentCrcs(const std::filesystem::path& file, std::uint64_t size,
                                       std::uint32_t segmentSize) {
    FileStream in(file, FileStream::Mode::Read);
    std::vector<std::uint32_t> crcs(SegmentCount(size, segmentSize));
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(segmentSize, size)));
    for (std::size_t i = 0; i < crcs.size(); ++i) {
        const std::uint64_t at = std::uint64_t{segmentSize} * i;
        // The inner min keeps the unsigned subtraction from wrapping.
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(segmentSize, size - std::min(at, size)));
        in.ReadExact(std::span<std::uint8_t>(piece).first(n));
        crcs[i] = static_cast<std::uint32_t>(libdeflate_crc32(0, piece.data(), n));
    }
    return crcs;
}

SegmentedSource::SegmentedSource(std::filesystem::path file, std::uint64_t size, std::uint32_t segmentSize,
                                 std::vector<std::uint32_t> crcs, std::time_t mtime)
    : file_(std::move(file)), mtime_(mtime) {
    zip_error_init(&error_);
    // segmentSize and entry.size must be set before the loop, because Length(i) is worked out from
    // them.
    record_.segmentSize = segmentSize;
    record_.entry.size = size;
    record_.segments.resize(crcs.size());
    for (std::size_t i = 0; i < crcs.size(); ++i) {
        record_.segments[i].crc = crcs[i];
        // crc_ starts at 0, the CRC of no bytes, so the first round yields crcs[0] itself and each
        // later one appends a segment.
        crc_ = CombineCrc(crc_, crcs[i], record_.Length(i));
    }
    reuse_.assign(crcs.size(), false);
    oldOffset_.assign(crcs.size(), 0);
}

SegmentedSource::~SegmentedSource() {
    Stop();
    zip_error_fini(&error_);
}

void SegmentedSource::Reuse(std::size_t i, std::uint64_t oldOffset, const SegmentFacts& facts) {
    // at() rejects an index out of range before the unchecked accesses below. The mark counts from
    // the next Open, which builds the work list; the segment's uncompressed CRC stays the one
    // given to the constructor.
    reuse_.at(i) = true;
    oldOffset_[i] = oldOffset;
    record_.segments[i].compLength = facts.compLength;
    record_.segments[i].compCrc = facts.compCrc;
}

std::size_t SegmentedSource::Reused() const {
    return static_cast<std::size_t>(std::count(reuse_.begin(), reuse_.end(), true));
}

zip_source_t* SegmentedSource::Create(zip_error_t* error) {
    return zip_source_function_create(&SegmentedSource::Callback, this, error);
}

// The flag changes under the lock so that a worker about to wait cannot miss the wake-up. The join
// comes after the lock is released, since workers need it to finish; one in the middle of a
// segment completes it first.
void SegmentedSource::Stop() {
    {
        const std::lock_guard<std::mutex> lock(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    workers_.clear(); // joined
}

void SegmentedSource::Open() {
    // Joining old workers first lets the shared state below be reset without the lock, and the
    // stream start again from segment 0.
    Stop();
    stop_ = false;
    failure_ = nullptr;
    workerFailure_ = nullptr;
    complete_ = false;
    segment_ = 0;
    compSize_ = 0;
    done_ = 0;
    pending_ = {};
    current_.reset();
    slots_.clear();
    slots_.resize(record_.segments.size());
    toCompress_.clear();
    for (std::size_t i = 0; i < reuse_.size(); ++i) {
        if (!reuse_[i]) {
            toCompress_.push_back(i);
        }
    }
    nextToCompress_ = 0;
    outstanding_ = 0;
    if (toCompress_.empty()) {
        return;
    }
    // One segment ahead per worker: the reader takes them in order as fast as libzip writes them.
    const std::size_t threads = WorkerThreads(toCompress_.size());
    // Segments are taken in ascending order, so the window cannot fill up with later ones while
    // the reader waits for an earlier one.
    window_ = threads;
    try {
        for (std::size_t t = 0; t < threads; ++t) {
            workers_.emplace_back([this] { Work(); });
        }
    } catch (const std::system_error&) {
        if (workers_.empty()) {
            throw Error("Out of memory.");
        }
        // The workers started do the work.
    }
}

// Each worker has its own compressor, file handle and buffer, so seeks don't disturb one another
// and the lock is held only to take a segment and to deliver it.
void SegmentedSource::Work() {
    try {
        PieceCompressor compressor;
        FileStream in(file_, FileStream::Mode::Read);
        std::vector<std::uint8_t> piece(record_.segmentSize);
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(lock_);
                changed_.wait(lock, [&] {
                    return stop_ || workerFailure_ || nextToCompress_ == toCompress_.size() ||
                           outstanding_ < window_;
                });
                if (stop_ || workerFailure_ || nextToCompress_ == toCompress_.size()) {
                    return;
                }
                i = toCompress_[nextToCompress_++];
                ++outstanding_;
            }
            const auto bytes = std::span<std::uint8_t>(piece).first(record_.Length(i));
            in.Seek(record_.Offset(i));
            in.ReadExact(bytes);
            // The CRC of the whole was combined from these values and is declared to libzip
            // beforehand, so other bytes must not get into the stream.
            if (libdeflate_crc32(0, bytes.data(), bytes.size()) != record_.segments[i].crc) {
                throw Error("The file " + DisplayName(file_) + " changed while it was being stored.");
            }
            const std::size_t capacity = compressor.Bound(bytes.size());
            // Left uninitialised: only the pages the stream fills are ever touched.
            std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[capacity]);
            // The flag is true for the last segment alone, which ends the deflate stream; the
            // others must leave it open for the next piece.
            const std::size_t size =
                compressor.Compress(bytes, i + 1 == record_.segments.size(), stream.get(), capacity);
            const auto compCrc = static_cast<std::uint32_t>(libdeflate_crc32(0, stream.get(), size));
            {
                const std::lock_guard<std::mutex> lock(lock_);
                record_.segments[i].compLength = static_cast<std::uint32_t>(size);
                record_.segments[i].compCrc = compCrc;
                slots_[i].bytes = std::move(stream);
                slots_[i].size = size;
                slots_[i].ready = true;
            }
            changed_.notify_all();
        }
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(lock_);
            // The first failure is kept for the reader. An exception leaving the thread function
            // would end the program.
            if (!workerFailure_) {
                workerFailure_ = std::current_exception();
            }
        }
        changed_.notify_all();
    }
}

// Read calls this only when pending_ is empty, so the previous segment's buffer can be released or
// overwritten.
void SegmentedSource::NextSegment() {
    const std::size_t i = segment_;
    current_.reset();
    if (reuse_[i]) {
        const SegmentFacts& facts = record_.segments[i];
        copied_.resize(facts.compLength);
        if (!oldReader_) {
            throw Error("Internal error: no old entry to copy from.");
        }
        try {
            // ReuseRefused is itself an Error, so it has to be caught before the general handler.
            oldReader_(oldOffset_[i], copied_);
        } catch (const ReuseRefused&) {
            throw;
        } catch (const Error& e) {
            throw ReuseRefused(e.what()); // a record whose pieces run past the entry's end
        }
        if (libdeflate_crc32(0, copied_.data(), copied_.size()) != facts.compCrc) {
            throw ReuseRefused("The archive's entry changed while it was copied.");
        }
        pending_ = copied_;
    } else {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return slots_[i].ready || workerFailure_; });
        // Readiness is tested before failure: a finished segment is still handed out when another
        // worker has failed.
        if (!slots_[i].ready) {
            std::rethrow_exception(workerFailure_);
        }
        current_ = std::move(slots_[i].bytes);
        pending_ = std::span<const std::uint8_t>(current_.get(), slots_[i].size);
        slots_[i].size = 0;
        slots_[i].ready = false;
        // Frees a place in the window, which a worker may be waiting for.
        --outstanding_;
        lock.unlock();
        changed_.notify_all();
    }
    ++segment_;
    // Counts the segment when it is taken up, before its bytes are given out: 4096, 8192, 10000 in
    // the example of SegmentCrcs.
    done_ += record_.Length(i);
    if (OnProgress) {
        OnProgress(done_);
    }
}

// Fills the buffer across segment borders, so a short count means the end of the stream. The
// closing steps run on the call that finds nothing left, and complete_ keeps them from running
// twice.
std::size_t SegmentedSource::Read(std::uint8_t* out, std::size_t length) {
    std::size_t given = 0;
    while (given < length) {
        if (pending_.empty()) {
            if (segment_ == record_.segments.size()) {
                break;
            }
            NextSegment();
            continue;
        }
        const std::size_t n = std::min(length - given, pending_.size());
        std::memcpy(out + given, pending_.data(), n);
        pending_ = pending_.subspan(n);
        given += n;
    }
    compSize_ += given;
    if (given == 0 && !complete_) {
        // Asked before complete_ is set, so a refused stream never reaches OnComplete.
        if (reuseCheck_ && !reuseCheck_()) {
            throw ReuseRefused("The pieces copied from the archive's entry are not what its record says.");
        }
        complete_ = true;
        current_.reset();
        copied_ = {};
        // No segment is left to take, so the workers return by themselves; joining them precedes
        // the last changes to record_.
        workers_.clear();
        record_.entry.compSize = compSize_;
        record_.entry.crc = crc_;
        if (OnComplete) {
            OnComplete(record_);
        }
    }
    return given;
}

// Exceptions must not pass through libzip's C code: the handler keeps the original for Failure()
// and gives libzip a general error and -1.
zip_int64_t SegmentedSource::Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<SegmentedSource*>(state);
    try {
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        case ZIP_SOURCE_OPEN:
            self->Open();
            return 0;
        case ZIP_SOURCE_READ:
            // At most 1 GiB is given per call, which fits both size_t and the signed result.
            return static_cast<zip_int64_t>(
                self->Read(static_cast<std::uint8_t*>(data),
                           static_cast<std::size_t>(std::min<zip_uint64_t>(len, 1u << 30))));
        case ZIP_SOURCE_CLOSE:
            self->Stop();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error_);
            if (!st) {
                return -1;
            }
            zip_stat_init(st);
            // The declared method makes libzip copy the stream as it is. The compressed size is known at
            // the end only: libzip counts what it copies and writes the local header again.
            st->size = self->record_.entry.size;
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            // Known since the constructor, so it can be declared before any data is read.
            st->crc = self->crc_;
            st->mtime = self->mtime_;
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC |
                        ZIP_STAT_MTIME;
            if (self->complete_) {
                st->comp_size = self->compSize_;
                st->valid |= ZIP_STAT_COMP_SIZE;
            }
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error_, data, len);
        // Nothing is deleted: the object belongs to the caller, not to the libzip source.
        case ZIP_SOURCE_FREE:
            return 0;
        default:
            zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    } catch (...) {
        self->failure_ = std::current_exception();
        zip_error_set(&self->error_, ZIP_ER_INTERNAL, 0);
        return -1;
    }
}

} // namespace quornel
