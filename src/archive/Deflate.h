// Deflate with libdeflate, fast on large files: the data is cut into pieces of a fixed size that are
// compressed at the same time on the machine's cores and joined into one ordinary deflate stream (each
// piece but the last has its final-block flag cleared and ends with an empty stored block, which brings
// the next piece to a byte boundary). Every piece is compressed on its own, so a piece whose bytes did not
// change compresses to the same bytes again. The result depends only on the data, never on the number of
// cores. Internal to archive/.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace quornel {

// 256 KiB pieces cost 0.09-0.11 % in size against one stream on texture-like data (2 MiB: 0.01 %, 128 KiB:
// 0.22 %), and an update that recompresses one changed piece stays short.
inline constexpr std::size_t kDeflatePiece = std::size_t{256} << 10;
// libdeflate's level for every piece: entries are added at level 9. (On 64 MiB of texture-like data level 5
// is as small, 0.96x zip -9's stream against 0.97x, in a third of the time; the level stays the archive's
// fixed setting for every kind of file.)
inline constexpr int kDeflateLevel = 9;
// At most this many pieces: larger data gets larger pieces.
inline constexpr std::size_t kMaxDeflatePieces = 4096;

// The piece size for data of size bytes: kDeflatePiece, or the smallest multiple of it that keeps the
// count within kMaxDeflatePieces.
std::uint32_t DeflatePieceSize(std::uint64_t size);

// Where a whole raw deflate stream's final block starts and where the stream ends, in bits from its first
// byte, and how many bytes it inflates to.
struct DeflateShape {
    std::uint64_t finalHeader = 0;
    std::uint64_t end = 0;
    std::uint64_t inflated = 0;
};

// Walks a raw deflate stream block by block, decoding its codes without writing any output. Keeps its
// decoding tables between walks; one per thread.
class DeflateWalker {
public:
    DeflateWalker();
    ~DeflateWalker();
    DeflateWalker(const DeflateWalker&) = delete;
    DeflateWalker& operator=(const DeflateWalker&) = delete;

    // nullopt for a stream that is not whole and valid: a damaged block or code, a distance reaching before
    // the first byte, no final block, or bytes after it.
    std::optional<DeflateShape> Walk(std::span<const std::uint8_t> stream);

private:
    friend class BlockWalker;
    struct Tables;
    std::unique_ptr<Tables> tables_;
};

// Compresses one piece at a time at kDeflateLevel; one per thread.
class PieceCompressor {
public:
    PieceCompressor();
    ~PieceCompressor();
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // The most bytes Compress writes for a piece of length bytes.
    std::size_t Bound(std::size_t length) const;
    // Writes the piece's deflate stream to out, which holds at least Bound(piece.size()) bytes, and returns
    // its length. The last piece ends in the final block; any other has no final block and ends with an
    // empty stored block, so that the next piece's stream may follow it.
    std::size_t Compress(std::span<const std::uint8_t> piece, bool last, std::uint8_t* out,
                         std::size_t capacity);

private:
    libdeflate_compressor* compressor_ = nullptr;
    DeflateWalker walker_;
};

// How many threads compress that many pieces at once, the caller's included.
std::size_t WorkerThreads(std::size_t pieces);

// The raw deflate stream of data, in pieces of DeflatePieceSize(data.size()). progress, if given, is called
// on the caller's thread only, with the number of input bytes compressed so far; an exception it throws
// stops the work and leaves the call.
std::vector<std::uint8_t> DeflateInPieces(std::span<const std::uint8_t> data,
                                          const std::function<void(std::uint64_t done)>& progress = {});

} // namespace quornel
