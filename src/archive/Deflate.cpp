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

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// Turns a complete deflate stream into one that another stream may follow: the final-block flag of its last
// block is cleared, and an empty stored block after the last block ends the stream on a byte boundary.
// The stream is walked block by block with zlib, which tells where each block starts to the bit.
void MakeJoinable(std::vector<std::uint8_t>& stream, std::vector<std::uint8_t>& scratch) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        throw Error("Out of memory.");
    }
    zs.next_in = stream.data();
    zs.avail_in = static_cast<uInt>(stream.size());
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
            const std::size_t consumed = stream.size() - zs.avail_in;
            if (zs.data_type & 64) {
                ended = true;
            } else {
                headerByte = unused ? consumed - 1 : consumed;
                headerBit = static_cast<std::uint8_t>(unused ? 0x100u >> unused : 1u);
            }
        }
    }
    const bool whole = ended && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!whole || headerByte >= stream.size()) {
        throw Error("Internal error: the compressed data could not be joined.");
    }
    stream[headerByte] = static_cast<std::uint8_t>(stream[headerByte] & ~headerBit);
    // The empty stored block: its three header bits in the unused bits (or a new byte), then the alignment
    // and LEN = 0, NLEN = 0xFFFF.
    if (unused) {
        stream.back() = static_cast<std::uint8_t>(stream.back() & ((0x100u >> unused) - 1));
    }
    if (unused < 3) {
        stream.push_back(0);
    }
    stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
}

} // namespace

std::vector<std::uint8_t> DeflateLevel9(std::span<const std::uint8_t> data,
                                        const std::function<void(std::uint64_t done)>& progress) {
    const std::size_t pieces = std::max<std::size_t>(1, (data.size() + kDeflatePiece - 1) / kDeflatePiece);
    std::vector<std::vector<std::uint8_t>> out(pieces);
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    std::exception_ptr failure;

    // Each thread takes the next piece until none is left; only the caller's thread reports progress.
    const auto work = [&](bool caller) {
        try {
            Compressor compressor(libdeflate_alloc_compressor(kLevel));
            if (!compressor) {
                throw Error("Out of memory.");
            }
            std::vector<std::uint8_t> scratch;
            for (std::size_t i = next++; i < pieces && !stop; i = next++) {
                const auto piece =
                    data.subspan(i * kDeflatePiece, std::min(kDeflatePiece, data.size() - i * kDeflatePiece));
                std::vector<std::uint8_t>& stream = out[i];
                stream.resize(libdeflate_deflate_compress_bound(compressor.get(), piece.size()));
                const std::size_t n = libdeflate_deflate_compress(compressor.get(), piece.data(),
                                                                  piece.size(), stream.data(), stream.size());
                if (n == 0) {
                    throw Error("Internal error: the data could not be compressed.");
                }
                stream.resize(n);
                if (i + 1 < pieces) {
                    scratch.resize(64 * 1024);
                    MakeJoinable(stream, scratch);
                }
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
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t helpers = std::min<std::size_t>({cores, kMaxThreads, pieces}) - 1;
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

} // namespace quornel
