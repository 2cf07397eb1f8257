#include "archive/Deflate.h"

#include "common/Error.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace quornel {

namespace {

constexpr int kLevel = 9;
constexpr unsigned kMaxThreads = 16;

} // namespace

// Walks a complete deflate stream block by block with zlib, which tells where each block starts to the bit.
struct PieceCompressor::Joiner {
    z_stream zs{};
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(32 * 1024);

    Joiner() {
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
            throw Error("Out of memory.");
        }
    }
    ~Joiner() { inflateEnd(&zs); }
    Joiner(const Joiner&) = delete;
    Joiner& operator=(const Joiner&) = delete;

    // Turns the complete stream out[0, size) into one that another stream may follow: the final-block flag
    // of its last block is cleared, and an empty stored block after the last block ends the stream on a
    // byte boundary. Returns the new size; capacity must leave room for 5 more bytes.
    std::size_t MakeJoinable(std::uint8_t* stream, std::size_t size, std::size_t capacity) {
        inflateReset(&zs);
        zs.next_in = stream;
        zs.avail_in = static_cast<uInt>(size);
        std::size_t headerByte = 0; // where the block being decoded starts: its final-block flag
        std::uint8_t headerBit = 1;
        bool ended = false;
        unsigned unused = 0; // bits after the final block's end-of-block code in the last byte
        while (!ended) {
            zs.next_out = scratch.data();
            zs.avail_out = static_cast<uInt>(scratch.size());
            const int ret = inflate(&zs, Z_BLOCK);
            if (ret != Z_OK) {
                break;
            }
            if (zs.data_type & 128) {
                // Just after an end-of-block code. Either the final block ended, or the next block's header
                // starts at the next unused bit.
                unused = static_cast<unsigned>(zs.data_type) & 7;
                const std::size_t consumed = size - zs.avail_in;
                if (zs.data_type & 64) {
                    ended = true;
                } else {
                    headerByte = unused ? consumed - 1 : consumed;
                    headerBit = static_cast<std::uint8_t>(unused ? 0x100u >> unused : 1u);
                }
            }
        }
        const bool whole = ended && zs.avail_in == 0;
        if (!whole || headerByte >= size || capacity < size + 5) {
            throw Error("Internal error: the compressed data could not be joined.");
        }
        stream[headerByte] = static_cast<std::uint8_t>(stream[headerByte] & ~headerBit);
        // The empty stored block: its three header bits in the unused bits (or a new byte), then the
        // alignment and LEN = 0, NLEN = 0xFFFF.
        if (unused) {
            stream[size - 1] = static_cast<std::uint8_t>(stream[size - 1] & ((0x100u >> unused) - 1));
        }
        if (unused < 3) {
            stream[size++] = 0;
        }
        for (const std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) {
            stream[size++] = b;
        }
        return size;
    }
};

std::uint32_t DeflatePieceSize(std::uint64_t size) {
    const std::uint64_t pieces = (size + kDeflatePiece - 1) / kDeflatePiece;
    const std::uint64_t factor =
        std::max<std::uint64_t>(1, (pieces + kMaxDeflatePieces - 1) / kMaxDeflatePieces);
    return static_cast<std::uint32_t>(kDeflatePiece * factor);
}

PieceCompressor::PieceCompressor()
    : compressor_(libdeflate_alloc_compressor(kLevel)), joiner_(std::make_unique<Joiner>()) {
    if (!compressor_) {
        throw Error("Out of memory.");
    }
}

PieceCompressor::~PieceCompressor() {
    libdeflate_free_compressor(compressor_);
}

std::size_t PieceCompressor::Bound(std::size_t length) const {
    return libdeflate_deflate_compress_bound(compressor_, length) + 5;
}

std::size_t PieceCompressor::Compress(std::span<const std::uint8_t> piece, bool last, std::uint8_t* out,
                                      std::size_t capacity) {
    const std::size_t n = libdeflate_deflate_compress(compressor_, piece.data(), piece.size(), out, capacity);
    if (n == 0) {
        throw Error("Internal error: the data could not be compressed.");
    }
    return last ? n : joiner_->MakeJoinable(out, n, capacity);
}

std::vector<std::uint8_t> DeflateLevel9(std::span<const std::uint8_t> data,
                                        const std::function<void(std::uint64_t done)>& progress) {
    const std::size_t pieceSize = DeflatePieceSize(data.size());
    const std::size_t pieces = std::max<std::size_t>(1, (data.size() + pieceSize - 1) / pieceSize);
    std::vector<std::vector<std::uint8_t>> out(pieces);
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    std::exception_ptr failure;

    // Each thread takes the next piece until none is left; only the caller's thread reports progress.
    const auto work = [&](bool caller) {
        try {
            PieceCompressor compressor;
            for (std::size_t i = next++; i < pieces && !stop; i = next++) {
                const auto piece =
                    data.subspan(i * pieceSize, std::min(pieceSize, data.size() - i * pieceSize));
                std::vector<std::uint8_t>& stream = out[i];
                stream.resize(compressor.Bound(piece.size()));
                stream.resize(compressor.Compress(piece, i + 1 == pieces, stream.data(), stream.size()));
                done += piece.size();
                if (caller && progress) {
                    progress(done);
                }
            }
        } catch (...) {
            stop = true;
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };

    {
        const std::size_t helpers = WorkerThreads(pieces) - 1;
        std::vector<std::jthread> threads;
        try {
            for (std::size_t t = 0; t < helpers; ++t) {
                threads.emplace_back(work, false);
            }
        } catch (const std::system_error&) {
            // No more threads to be had: the ones started and the caller do the work.
        }
        work(true);
    } // the helpers are joined here
    if (failure) {
        std::rethrow_exception(failure);
    }

    std::size_t total = 0;
    for (const auto& stream : out) {
        total += stream.size();
    }
    std::vector<std::uint8_t> joined;
    joined.reserve(total);
    for (const auto& stream : out) {
        joined.insert(joined.end(), stream.begin(), stream.end());
    }
    return joined;
}

std::size_t WorkerThreads(std::size_t pieces) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min<std::size_t>({cores, kMaxThreads, pieces}));
}

} // namespace quornel
