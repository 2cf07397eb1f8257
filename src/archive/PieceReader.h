// Random access into an entry written in pieces (docs/segment-record.md): each read inflates only the
// pieces that hold its bytes, each on its own, checked against the record as an update checks the pieces
// it copies. A piece that fails, or an entry without a record that agrees with it, is read by inflating
// from the start instead: the bytes are the same either way. Internal to archive/.
#pragma once

#include "archive/ArchiveSource.h"
#include "archive/LibzipHandles.h"
#include "archive/SegmentRecord.h"
#include "tex/ByteSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct libdeflate_decompressor;

namespace quornel {

// The record of the entry at index when it has one that agrees with the entry, else nullopt.
std::optional<SegmentRecord> RecordOf(zip_t* za, zip_uint64_t index);

// The uncompressed bytes of one piece, inflated on its own from compressed into out (out.size() is the
// piece's length): whether they are what the record says of the piece, ending where it says.
bool InflatePiece(libdeflate_decompressor* inflater, std::span<const std::uint8_t> compressed, bool last,
                  std::uint32_t crc, std::span<std::uint8_t> out);

class PieceReader final : public ByteSource {
public:
    using Fallback = std::function<std::unique_ptr<ByteSource>()>;

    // source is the one za reads the archive through; fallback opens the entry to be inflated from the start.
    PieceReader(std::unique_ptr<ArchiveSource> source, ZipHandle za, zip_uint64_t index, SegmentRecord record,
                std::string name, Fallback fallback);
    ~PieceReader() override;
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    std::uint64_t Size() const override { return record_.entry.size; }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    void ReadExactAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    void WillRead(const std::vector<ByteRange>& ranges) override;

    // Whether a piece failed and the entry is now read from the start (for tests).
    bool FellBack() const { return plain_ != nullptr; }

private:
    // Bytes announced through WillRead, inflated ahead.
    struct Kept {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    struct Cached {
        std::size_t piece = 0;
        std::vector<std::uint8_t> bytes;
    };

    // The compressed bytes of count pieces from first into packed_, each of its recorded CRC.
    bool ReadCompressed(std::size_t first, std::size_t count);
    // The piece's bytes into out (its whole length); false when the piece is not what the record says.
    bool ReadPiece(std::size_t piece, std::span<std::uint8_t> out);
    // The same for count pieces from first, inflated at once on several threads.
    bool ReadPieces(std::size_t first, std::size_t count, std::span<std::uint8_t> out);
    // work(k, inflater) for every k below count, on as many threads as pay, each with its own inflater.
    void RunOnThreads(std::size_t count,
                      const std::function<void(std::size_t, libdeflate_decompressor*)>& work);
    const Cached* CachedPiece(std::size_t piece);
    void FallBack();

    // Declared before the archive handle: libzip uses it until the handle is gone.
    std::unique_ptr<ArchiveSource> source_;
    ZipHandle za_;
    EntryHandle zf_;
    zip_uint64_t index_ = 0;
    SegmentRecord record_;
    std::vector<std::uint64_t> compOffsets_; // where each piece's compressed bytes begin in the entry
    std::string name_;
    Fallback fallback_;
    std::unique_ptr<ByteSource> plain_;
    std::vector<ByteRange> wanted_; // told before the fallback, told it again
    libdeflate_decompressor* inflater_ = nullptr;
    std::vector<std::uint8_t> packed_;
    std::vector<Cached> cache_; // most recently used last
    std::vector<Kept> kept_;    // by offset
};

} // namespace quornel
