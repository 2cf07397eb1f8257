#include "archive/Deflate.h"

#include "common/Error.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace quornel {

namespace {

constexpr unsigned kMaxThreads = 16;

} // namespace

// Walks a complete raw deflate stream block by block, decoding its Huffman codes without producing any
// output, to find where its final block starts and where the stream ends, to the bit. Refuses (false) any
// stream that is not whole and valid.
class BlockWalker {
public:
    BlockWalker(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Walk(std::uint64_t& finalHeader, std::uint64_t& end) {
        for (;;) {
            Refill();
            const std::uint64_t header = BitPosition();
            const bool last = Take(1) != 0;
            const unsigned type = static_cast<unsigned>(Take(2));
            bool ok = false;
            if (type == 0) {
                ok = Stored();
            } else if (type == 1) {
                ok = Fixed();
            } else if (type == 2) {
                ok = Dynamic();
            }
            if (!ok || BitPosition() > std::uint64_t{size_} * 8) {
                return false;
            }
            if (last) {
                finalHeader = header;
                end = BitPosition();
                return true;
            }
        }
    }

private:
    static constexpr unsigned kMaxBits = 15;
    static constexpr unsigned kTableBits = 10;

    // A canonical Huffman code: a lookup table for codes of up to kTableBits bits (bit-reversed, as the
    // stream stores them; entry symbol << 4 | length, 0 for a longer code) and the counts and sorted
    // symbols that decode any code a bit at a time.
    struct Code {
        std::array<std::uint16_t, 1u << kTableBits> table{};
        std::array<std::uint16_t, kMaxBits + 1> count{};
        std::array<std::uint16_t, 320> symbol{};

        bool Build(const std::uint8_t* lengths, unsigned n) {
            count.fill(0);
            table.fill(0);
            for (unsigned i = 0; i < n; ++i) {
                ++count[lengths[i]];
            }
            count[0] = 0;
            int left = 1;
            for (unsigned len = 1; len <= kMaxBits; ++len) {
                left = left * 2 - count[len];
                if (left < 0) {
                    return false; // over-subscribed
                }
            }
            std::array<std::uint16_t, kMaxBits + 2> offset{};
            for (unsigned len = 1; len <= kMaxBits; ++len) {
                offset[len + 1] = static_cast<std::uint16_t>(offset[len] + count[len]);
            }
            std::array<std::uint32_t, kMaxBits + 1> next{};
            std::uint32_t code = 0;
            for (unsigned len = 1; len <= kMaxBits; ++len) {
                code = (code + count[len - 1]) << 1;
                next[len] = code;
            }
            next[0] = 0;
            for (unsigned i = 0; i < n; ++i) {
                const unsigned len = lengths[i];
                if (len == 0) {
                    continue;
                }
                symbol[offset[len]++] = static_cast<std::uint16_t>(i);
                const std::uint32_t c = next[len]++;
                if (len <= kTableBits) {
                    std::uint32_t reversed = 0;
                    for (unsigned b = 0; b < len; ++b) {
                        reversed |= ((c >> b) & 1u) << (len - 1 - b);
                    }
                    for (std::uint32_t at = reversed; at < table.size(); at += 1u << len) {
                        table[at] = static_cast<std::uint16_t>(i << 4 | len);
                    }
                }
            }
            return true;
        }
    };

    std::uint64_t BitPosition() const { return std::uint64_t{next_} * 8 - bits_; }

    static std::uint64_t LoadU64(const std::uint8_t* p) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if constexpr (std::endian::native == std::endian::big) {
            std::uint64_t swapped = 0;
            for (unsigned i = 0; i < 8; ++i) {
                swapped |= ((word >> (8 * i)) & 0xFF) << (8 * (7 - i));
            }
            word = swapped;
        }
        return word;
    }

    // At least 56 bits in the buffer; past the end of the data come zeros, which BitPosition shows.
    void Refill() {
        if (next_ + 8 <= size_) {
            // Eight bytes at once: the bits above the whole bytes counted are the stream's next bits,
            // which the next refill ORs in again unchanged.
            buffer_ |= LoadU64(data_ + next_) << bits_;
            next_ += (63 - bits_) / 8;
            bits_ |= 56;
            return;
        }
        while (bits_ <= 56) {
            const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
            buffer_ |= byte << bits_;
            bits_ += 8;
            ++next_;
        }
    }

    std::uint64_t Take(unsigned n) {
        const std::uint64_t v = buffer_ & ((std::uint64_t{1} << n) - 1);
        buffer_ >>= n;
        bits_ -= n;
        return v;
    }

    // The next symbol of code, or -1. Needs 15 bits in the buffer.
    int Decode(const Code& code) {
        const std::uint16_t entry = code.table[buffer_ & ((1u << kTableBits) - 1)];
        if (entry != 0) {
            Take(entry & 15u);
            return entry >> 4;
        }
        int c = 0;
        int first = 0;
        int index = 0;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            c |= static_cast<int>(Take(1));
            const int count = code.count[len];
            if (c - count < first) {
                return code.symbol[static_cast<std::size_t>(index + (c - first))];
            }
            index += count;
            first = (first + count) << 1;
            c <<= 1;
        }
        return -1;
    }

    bool Stored() {
        Take(bits_ % 8); // to the byte boundary
        Refill();
        const auto length = static_cast<std::uint32_t>(Take(16));
        const auto inverse = static_cast<std::uint32_t>(Take(16));
        if ((length ^ 0xFFFFu) != inverse) {
            return false;
        }
        // The buffer holds whole bytes now: skip them, then the rest in the data.
        const std::uint64_t position = BitPosition() + std::uint64_t{length} * 8;
        if (position > std::uint64_t{size_} * 8) {
            return false;
        }
        next_ = static_cast<std::size_t>(position / 8);
        buffer_ = 0;
        bits_ = 0;
        return true;
    }

    bool Fixed() {
        std::array<std::uint8_t, 288 + 32> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
        std::fill(lengths.begin() + 288, lengths.end(), 5);
        return literals_.Build(lengths.data(), 288) && distances_.Build(lengths.data() + 288, 32) &&
               Symbols();
    }

    bool Dynamic() {
        static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
        Refill();
        const unsigned literals = static_cast<unsigned>(Take(5)) + 257;
        const unsigned distances = static_cast<unsigned>(Take(5)) + 1;
        const unsigned codeLengths = static_cast<unsigned>(Take(4)) + 4;
        if (literals > 286 || distances > 30) {
            return false;
        }
        std::array<std::uint8_t, 19> lengthLengths{};
        for (unsigned i = 0; i < codeLengths; ++i) {
            Refill();
            lengthLengths[kOrder[i]] = static_cast<std::uint8_t>(Take(3));
        }
        if (!lengths_.Build(lengthLengths.data(), 19)) {
            return false;
        }
        std::array<std::uint8_t, 286 + 30> lengths{};
        for (unsigned i = 0; i < literals + distances;) {
            Refill();
            const int symbol = Decode(lengths_);
            if (symbol < 0) {
                return false;
            }
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t value = 0;
            unsigned repeat = 0;
            if (symbol == 16) {
                if (i == 0) {
                    return false;
                }
                value = lengths[i - 1];
                repeat = 3 + static_cast<unsigned>(Take(2));
            } else if (symbol == 17) {
                repeat = 3 + static_cast<unsigned>(Take(3));
            } else {
                repeat = 11 + static_cast<unsigned>(Take(7));
            }
            if (i + repeat > literals + distances) {
                return false;
            }
            std::fill(lengths.begin() + i, lengths.begin() + i + repeat, value);
            i += repeat;
        }
        if (lengths[256] == 0) {
            return false; // no end-of-block code
        }
        return literals_.Build(lengths.data(), literals) &&
               distances_.Build(lengths.data() + literals, distances) && Symbols();
    }

    // The block's symbols up to its end-of-block code. The hot loop of the walk: the reader's state is
    // kept in locals, which the compiler keeps in registers (the data's bytes could alias the members).
    bool Symbols() {
        static constexpr std::array<std::uint8_t, 29> kLengthExtra = {
            0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static constexpr std::array<std::uint8_t, 30> kDistanceExtra = {
            0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        const std::uint64_t limit = std::uint64_t{size_} * 8;
        const std::uint8_t* const data = data_;
        const std::size_t size = size_;
        std::size_t next = next_;
        std::uint64_t buffer = buffer_;
        unsigned bits = bits_;
        const auto refill = [&] {
            if (next + 8 <= size) {
                buffer |= LoadU64(data + next) << bits;
                next += (63 - bits) / 8;
                bits |= 56;
                return;
            }
            while (bits <= 56) {
                const std::uint64_t byte = next < size ? data[next] : 0;
                buffer |= byte << bits;
                bits += 8;
                ++next;
            }
        };
        const auto take = [&](unsigned n) {
            buffer >>= n;
            bits -= n;
        };
        // A code of more than kTableBits bits (or none) goes the slow way, through the members.
        const auto decode = [&](const Code& code) {
            const std::uint16_t entry = code.table[buffer & ((1u << kTableBits) - 1)];
            if (entry != 0) {
                take(entry & 15u);
                return static_cast<int>(entry >> 4);
            }
            next_ = next;
            buffer_ = buffer;
            bits_ = bits;
            const int symbol = Decode(code);
            next = next_;
            buffer = buffer_;
            bits = bits_;
            return symbol;
        };
        bool ok = false;
        for (;;) {
            // Past the end only zeros come: a stream that never ends is refused here.
            if (std::uint64_t{next} * 8 - bits > limit) {
                break;
            }
            refill();
            // A code takes at most 15 bits and a refill leaves at least 56: three codes fit between refills.
            int symbol = decode(literals_);
            for (int more = 0; more < 2 && symbol >= 0 && symbol < 256; ++more) {
                symbol = decode(literals_);
            }
            if (symbol < 0) {
                break;
            }
            if (symbol < 256) {
                continue;
            }
            if (symbol == 256) {
                ok = true;
                break;
            }
            if (symbol - 257 >= 29) {
                break;
            }
            take(kLengthExtra[static_cast<std::size_t>(symbol - 257)]);
            refill();
            const int distance = decode(distances_);
            if (distance < 0 || distance >= 30) {
                break;
            }
            take(kDistanceExtra[static_cast<std::size_t>(distance)]);
        }
        next_ = next;
        buffer_ = buffer;
        bits_ = bits;
        return ok;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;     // the next byte to enter the buffer
    std::uint64_t buffer_ = 0; // bits not yet taken, the next in the lowest bit
    unsigned bits_ = 0;
    Code lengths_;
    Code literals_;
    Code distances_;
};

// Turns a complete stream into one that another stream may follow: the final-block flag of its last block
// is cleared, and an empty stored block after the last block ends the stream on a byte boundary.
struct PieceCompressor::Joiner {
    // Returns the new size; capacity must leave room for 5 more bytes.
    std::size_t MakeJoinable(std::uint8_t* stream, std::size_t size, std::size_t capacity) {
        std::uint64_t header = 0;
        std::uint64_t end = 0;
        BlockWalker walker(stream, size);
        if (!walker.Walk(header, end) || (end + 7) / 8 != size || capacity < size + 5) {
            throw Error("Internal error: the compressed data could not be joined.");
        }
        stream[header / 8] = static_cast<std::uint8_t>(stream[header / 8] & ~(1u << (header % 8)));
        // The empty stored block: its three header bits in the unused bits (or a new byte), then the
        // alignment and LEN = 0, NLEN = 0xFFFF.
        const auto unused = static_cast<unsigned>((8 - end % 8) % 8);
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
    : compressor_(libdeflate_alloc_compressor(kDeflateLevel)), joiner_(std::make_unique<Joiner>()) {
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

std::vector<std::uint8_t> DeflateInPieces(std::span<const std::uint8_t> data,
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
