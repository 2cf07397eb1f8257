// Hands libzip one file as the pieced deflate stream of Deflate.h, made while libzip reads it: changed
// segments are read from the file and compressed on worker threads a few segments ahead of the reader,
// unchanged ones are copied as they were from the old entry's compressed bytes. Neither the file nor the
// compressed stream is ever held whole: each worker holds one segment and its compressed bytes, the
// reader the segment it hands out. When the last byte has been read, the source
// hands over the entry's new record (SegmentRecord.h). Internal to archive/.
#pragma once

#include "archive/SegmentRecord.h"
#include "common/Error.h"

#include <zip.h>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace quornel {

// The pieces a stream copied from the old entry are not what its record says: the entry is to be
// compressed whole instead.
class ReuseRefused : public Error {
public:
    using Error::Error;
};

// The CRC-32 of each piece of the first size bytes of the file, read in order. Throws Error.
std::vector<std::uint32_t> SegmentCrcs(const std::filesystem::path& file, std::uint64_t size,
                                       std::uint32_t segmentSize);

class SegmentedSource {
public:
    // Reads out.size() bytes of the old entry's compressed stream from offset on; offsets only go forward.
    // Throws Error.
    using OldReader = std::function<void(std::uint64_t offset, std::span<std::uint8_t> out)>;

    // The first size bytes of file in pieces of segmentSize, crcs from SegmentCrcs. A piece read again
    // with another CRC fails the read: the file changed meanwhile.
    SegmentedSource(std::filesystem::path file, std::uint64_t size, std::uint32_t segmentSize,
                    std::vector<std::uint32_t> crcs, std::time_t mtime);
    ~SegmentedSource();
    SegmentedSource(const SegmentedSource&) = delete;
    SegmentedSource& operator=(const SegmentedSource&) = delete;

    // Segment i is copied from the old entry: its compressed bytes start at oldOffset there and must have
    // facts.compLength bytes of CRC facts.compCrc (Error while reading otherwise).
    void Reuse(std::size_t i, std::uint64_t oldOffset, const SegmentFacts& facts);
    void SetOldReader(OldReader reader) { oldReader_ = std::move(reader); }
    // Whether the copied pieces hold what the record says, asked (and waited for) once the last byte is
    // read, before the stream ends: false fails the read with ReuseRefused.
    void SetReuseCheck(std::function<bool()> check) { reuseCheck_ = std::move(check); }
    std::size_t Reused() const;

    // The CRC-32 of the whole data.
    std::uint32_t Crc() const { return crc_; }
    // The new stream's pieces as known before it is made: sizes and CRCs, no compressed facts yet.
    const SegmentRecord& Layout() const { return record_; }

    // A new libzip source over this object, which must outlive it. nullptr with error set on failure.
    zip_source_t* Create(zip_error_t* error);
    // Why a read failed: the exception raised inside the source, or nullptr.
    std::exception_ptr Failure() const { return failure_; }

    // Called on the reading thread with the number of uncompressed bytes handed out so far.
    std::function<void(std::uint64_t done)> OnProgress;
    // Called on the reading thread once the last byte has been read, with the record of the new stream.
    std::function<void(const SegmentRecord& record)> OnComplete;

private:
    struct Slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        bool ready = false;
    };

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
    void Open();
    void Stop();
    void Work();
    std::size_t Read(std::uint8_t* out, std::size_t length);
    void NextSegment();

    std::filesystem::path file_;
    SegmentRecord record_;
    std::vector<bool> reuse_;
    std::vector<std::uint64_t> oldOffset_;
    std::uint32_t crc_ = 0;
    std::time_t mtime_;
    OldReader oldReader_;
    std::function<bool()> reuseCheck_;
    zip_error_t error_{};
    std::exception_ptr failure_;
    bool complete_ = false;

    // The reader's side.
    std::size_t segment_ = 0;    // the next segment to hand out
    std::uint64_t compSize_ = 0; // bytes handed out so far
    std::uint64_t done_ = 0;     // uncompressed bytes of the segments handed out
    std::unique_ptr<std::uint8_t[]> current_;
    std::vector<std::uint8_t> copied_; // an unchanged segment's bytes
    std::span<const std::uint8_t> pending_;

    // Shared with the workers, under lock_.
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::size_t> toCompress_;
    std::size_t nextToCompress_ = 0;
    std::size_t outstanding_ = 0; // taken by a worker and not yet by the reader
    std::size_t window_ = 1;
    std::vector<Slot> slots_;
    bool stop_ = false;
    std::exception_ptr workerFailure_;
    std::vector<std::jthread> workers_;
};

} // namespace quornel
