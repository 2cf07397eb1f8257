#include "archive/Deflate.h"

#include "common/Error.h"
#include "common/platform/Platform.h"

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

constexpr unsigned kMaxCodeBits = 15;

// The walk's tables say, for the stream's next bits, how many bits to take and what they held, never the
// symbols themselves, since nothing is written out.
//
// A literal/length entry: bits 0-7, the bits taken (a length's extra bits included); bits 8-11, the
// literals decoded before its last code; for a length, its base in bits 12-20 and its number of extra bits
// in bits 21-23; and the flags below. An entry below kMatch is literals only. The first level joins the
// codes one index decodes whole: for literals of 3, 4 and 2 bits, the 11-bit index xx 00 0101 101 (the
// stream's first bit on the right) takes three literals and 9 bits in one lookup, whatever its top two.
// A distance entry: bits 0-7, the bits taken with the extra bits; bits 8-11, the extra bits; bits 12-27,
// the base.
// A kSub entry (a code longer than the first level) has its second level's width in bits 8-11 and its start
// in bits 12-27; the second level's entries hold one code each.
constexpr std::uint32_t kMatch = 1u << 28; // ends in a length: a distance follows
constexpr std::uint32_t kEnd = 1u << 29;   // ends in the end-of-block code
constexpr std::uint32_t kSub = 1u << 30;
constexpr std::uint32_t kBad = 1u << 31; // no code starts so, or one that may not appear (286, 287, 30, 31)

constexpr unsigned kLiteralBits = 11;
constexpr unsigned kDistanceBits = 8;
constexpr unsigned kLengthCodeBits = 7; // the code of the code lengths has no longer code
// At most one second level per symbol of a longer code, each of at most 2^(15 - first level) entries.
constexpr std::size_t kLiteralEntries = (1u << kLiteralBits) + 288 * (1u << (kMaxCodeBits - kLiteralBits));
constexpr std::size_t kDistanceEntries = (1u << kDistanceBits) + 32 * (1u << (kMaxCodeBits - kDistanceBits));

// At most 28 bits: bits 6 and 7 stay 0, which lets a shift take the entry as it is (x86 masks the count).
constexpr std::uint32_t Taken(std::uint32_t entry) {
    return entry & 63u;
}

constexpr std::uint32_t Field(std::uint32_t entry, unsigned shift, unsigned bits) {
    return (entry >> shift) & ((1u << bits) - 1);
}

// The entry of one literal/length symbol of a code of length bits.
std::uint32_t LiteralEntry(unsigned symbol, unsigned length) {
    static constexpr std::array<std::uint16_t, 29> kBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                            15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                            67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::array<std::uint8_t, 29> kExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    if (symbol < 256) {
        return 1u << 8 | length;
    }
    if (symbol == 256) {
        return kEnd | length;
    }
    if (symbol - 257 >= kBase.size()) {
        return kBad;
    }
    const unsigned extra = kExtra[symbol - 257];
    return kMatch | extra << 21 | std::uint32_t{kBase[symbol - 257]} << 12 | (length + extra);
}

std::uint32_t DistanceEntry(unsigned symbol, unsigned length) {
    static constexpr std::array<std::uint16_t, 30> kBase = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    if (symbol >= kBase.size()) {
        return kBad;
    }
    const unsigned extra = symbol < 4 ? 0 : symbol / 2 - 1;
    return std::uint32_t{kBase[symbol]} << 12 | extra << 8 | (length + extra);
}

std::uint32_t LengthCodeEntry(unsigned symbol, unsigned length) {
    return symbol << 8 | length;
}

// Fills table, a first level of 2^first entries and the second levels after it, for the canonical code of
// lengths[0..n); entry(symbol, length) makes the entry of one code. False for an over-subscribed code. An
// incomplete code is kept (a block with one distance code has one): what no code starts with is kBad.
template <typename MakeEntry>
bool BuildTable(const std::uint8_t* lengths, unsigned n, unsigned first, std::uint32_t* table,
                std::size_t capacity, MakeEntry entry) {
    std::array<std::uint16_t, kMaxCodeBits + 1> count{};
    for (unsigned i = 0; i < n; ++i) {
        ++count[lengths[i]];
    }
    count[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = left * 2 - count[len];
        if (left < 0) {
            return false;
        }
    }
    std::array<std::uint32_t, kMaxCodeBits + 1> next{};
    std::uint32_t code = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    const std::uint32_t size = 1u << first;
    std::fill(table, table + size, kBad);
    struct Long {
        std::uint16_t symbol;
        std::uint16_t length;
        std::uint32_t reversed;
    };
    std::array<Long, 320> longs;
    unsigned longCount = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned len = lengths[i];
        if (len == 0) {
            continue;
        }
        // The stream holds a code from its first bit: reversed, the low bits index the table.
        const std::uint32_t c = next[len]++;
        std::uint32_t reversed = 0;
        for (unsigned b = 0; b < len; ++b) {
            reversed |= ((c >> b) & 1u) << (len - 1 - b);
        }
        if (len <= first) {
            const std::uint32_t e = entry(i, len);
            for (std::uint32_t at = reversed; at < size; at += 1u << len) {
                table[at] = e;
            }
        } else {
            longs[longCount++] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(len), reversed};
        }
    }
    // A second level for each first-level index that starts a longer code, as wide as its longest code
    // (no shorter code can start there, the code not being over-subscribed).
    for (unsigned k = 0; k < longCount; ++k) {
        std::uint32_t& head = table[longs[k].reversed & (size - 1)];
        const std::uint32_t width = longs[k].length - first;
        head = head == kBad ? kSub | width << 8 : std::max(head, kSub | width << 8);
    }
    std::size_t used = size;
    for (unsigned k = 0; k < longCount; ++k) {
        std::uint32_t& head = table[longs[k].reversed & (size - 1)];
        if (Field(head, 12, 16) == 0) {
            const std::size_t width = Field(head, 8, 4);
            if (used + (std::size_t{1} << width) > capacity) {
                return false;
            }
            std::fill(table + used, table + used + (std::size_t{1} << width), kBad);
            head |= static_cast<std::uint32_t>(used) << 12;
            used += std::size_t{1} << width;
        }
    }
    for (unsigned k = 0; k < longCount; ++k) {
        const std::uint32_t head = table[longs[k].reversed & (size - 1)];
        std::uint32_t* const second = table + Field(head, 12, 16);
        const std::uint32_t e = entry(longs[k].symbol, longs[k].length);
        for (std::uint32_t at = longs[k].reversed >> first; at < 1u << Field(head, 8, 4);
             at += 1u << (longs[k].length - first)) {
            second[at] = e;
        }
    }
    return true;
}

// Joins each first-level literal with the codes after it that the same index decodes whole: more literals,
// then at most one length (with its extra bits) or the end code. From the top down, so that the shorter
// index each join looks up (the bits left after the literal) still holds its single code. shortest is the
// code's shortest length: an index with fewer bits left holds its single literal.
void JoinCodes(std::uint32_t* table, unsigned first, unsigned shortest) {
    for (std::uint32_t i = 1u << first; i-- > 0;) {
        std::uint32_t joined = table[i];
        if (joined >= kMatch || Taken(joined) + shortest > first) {
            continue;
        }
        unsigned taken = Taken(joined);
        unsigned literals = 1;
        while (taken + shortest <= first) {
            const std::uint32_t e = table[i >> taken];
            if (e & (kSub | kBad)) {
                break;
            }
            const unsigned codeBits = Taken(e) - ((e & kMatch) ? Field(e, 21, 3) : 0);
            if (codeBits > first - taken) {
                break;
            }
            if (e < kMatch) {
                taken += codeBits;
                ++literals;
                joined = literals << 8 | taken;
                continue;
            }
            joined = (e & ~0xFFFu) | literals << 8 | (taken + Taken(e));
            break;
        }
        table[i] = joined;
    }
}

} // namespace

struct DeflateWalker::Tables {
    std::array<std::uint32_t, kLiteralEntries> literals;
    std::array<std::uint32_t, kDistanceEntries> distances;
    std::array<std::uint32_t, 1u << kLengthCodeBits> lengths;
};

// One walk of one stream, through the walker's tables.
class BlockWalker {
public:
    BlockWalker(const std::uint8_t* data, std::size_t size, DeflateWalker::Tables& tables)
        : data_(data), size_(size), tables_(tables) {}

    std::optional<DeflateShape> Walk() {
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
                return std::nullopt;
            }
            if (last) {
                // Whole: the stream's last byte holds its end.
                if ((BitPosition() + 7) / 8 != size_) {
                    return std::nullopt;
                }
                return DeflateShape{header, BitPosition(), inflated_};
            }
        }
    }

private:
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
    static void Refill(const std::uint8_t* data, std::size_t size, std::size_t& next, std::uint64_t& buffer,
                       unsigned& bits) {
        if (next + 8 <= size) {
            // Eight bytes at once: the bits above the whole bytes counted are the stream's next bits,
            // which the next refill ORs in again unchanged.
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
    }

    void Refill() { Refill(data_, size_, next_, buffer_, bits_); }

    std::uint64_t Take(unsigned n) {
        const std::uint64_t v = buffer_ & ((std::uint64_t{1} << n) - 1);
        buffer_ >>= n;
        bits_ -= n;
        return v;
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
        inflated_ += length;
        return true;
    }

    bool Codes(const std::uint8_t* lengths, unsigned literals, unsigned distances) {
        if (!BuildTable(lengths, literals, kLiteralBits, tables_.literals.data(), tables_.literals.size(),
                        LiteralEntry) ||
            !BuildTable(lengths + literals, distances, kDistanceBits, tables_.distances.data(),
                        tables_.distances.size(), DistanceEntry)) {
            return false;
        }
        unsigned shortest = kMaxCodeBits;
        for (unsigned i = 0; i < literals; ++i) {
            if (lengths[i] != 0) {
                shortest = std::min<unsigned>(shortest, lengths[i]);
            }
        }
        JoinCodes(tables_.literals.data(), kLiteralBits, shortest);
        return Symbols();
    }

    bool Fixed() {
        std::array<std::uint8_t, 288 + 32> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
        std::fill(lengths.begin() + 288, lengths.end(), 5);
        return Codes(lengths.data(), 288, 32);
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
        if (!BuildTable(lengthLengths.data(), 19, kLengthCodeBits, tables_.lengths.data(),
                        tables_.lengths.size(), LengthCodeEntry)) {
            return false;
        }
        std::array<std::uint8_t, 286 + 30> lengths{};
        for (unsigned i = 0; i < literals + distances;) {
            Refill();
            const std::uint32_t e = tables_.lengths[buffer_ & ((1u << kLengthCodeBits) - 1)];
            if (e & kBad) {
                return false;
            }
            Take(Taken(e));
            const unsigned symbol = e >> 8;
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
        return Codes(lengths.data(), literals, distances);
    }

    // The reader's state while a block's symbols are walked, kept in locals that the compiler keeps in
    // registers (the data's bytes could alias the members).
    struct Reader {
        std::size_t next;
        std::uint64_t buffer;
        unsigned bits;
        std::uint64_t inflated;
        std::uint32_t entry; // the literal/length entry of the next bits, looked up ahead
    };

    // The block's symbols up to its end-of-block code: true at its end, false for a damaged block. The
    // careful walk takes the last bytes, which may run out (zeros come after them).
    bool Symbols() {
        Reader r{next_, buffer_, bits_, inflated_, 0};
        Refill(data_, size_, r.next, r.buffer, r.bits);
        r.entry = tables_.literals[r.buffer & ((1u << kLiteralBits) - 1)];
        int done = Run<true>(r);
        if (done < 0) {
            done = Run<false>(r);
        }
        next_ = r.next;
        buffer_ = r.buffer;
        bits_ = r.bits;
        inflated_ = r.inflated;
        return done > 0;
    }

    // The hot loop of the walk: 1 at the end of the block, 0 for a damaged block, -1 where the quick walk
    // (kQuick, which reads eight bytes at a time without looking for the end) comes within 16 bytes of the
    // end of the data.
    template <bool kQuick>
    int Run(Reader& r) const {
        const std::uint64_t limit = std::uint64_t{size_} * 8;
        const std::uint8_t* const data = data_;
        const std::size_t size = size_;
        const std::uint32_t* const literals = tables_.literals.data();
        const std::uint32_t* const distances = tables_.distances.data();
        std::size_t next = r.next;
        std::uint64_t buffer = r.buffer;
        unsigned bits = r.bits;
        std::uint64_t inflated = r.inflated;
        std::uint32_t entry = r.entry;
        const auto refill = [&] {
            if constexpr (kQuick) {
                // Eight bytes at once: the bits above the whole bytes counted are the stream's next bits,
                // which the next refill ORs in again unchanged.
                buffer |= LoadU64(data + next) << bits;
                next += (63 - bits) / 8;
                bits |= 56;
            } else {
                Refill(data, size, next, buffer, bits);
            }
        };
        const auto take = [&](std::uint32_t e) {
            buffer >>= Taken(e);
            bits -= Taken(e);
        };
        // The extra bits of a length or distance are the last ones its entry takes.
        const auto value = [&](std::uint32_t base, std::uint32_t e, unsigned extra) {
            return base + static_cast<std::uint32_t>((buffer >> (Taken(e) - extra)) & ((1u << extra) - 1));
        };
        constexpr std::uint64_t kLiteralMask = (1u << kLiteralBits) - 1;
        constexpr std::uint64_t kDistanceMask = (1u << kDistanceBits) - 1;
        int done = 0;
        for (;;) {
            if constexpr (kQuick) {
                if (next + 16 > size) {
                    done = -1;
                    break;
                }
            } else if (std::uint64_t{next} * 8 - bits > limit) {
                break; // past the end only zeros come: a stream that never ends is refused here
            }
            // entry was looked up from the bits before this refill, which leaves at least 56: three
            // first-level entries take at most 33, two and a length at most 22 + 20.
            refill();
            if (entry < kMatch) {
                take(entry);
                inflated += Field(entry, 8, 4);
                entry = literals[buffer & kLiteralMask];
                if (entry < kMatch) {
                    take(entry);
                    inflated += Field(entry, 8, 4);
                    entry = literals[buffer & kLiteralMask];
                    if (entry < kMatch) {
                        take(entry);
                        inflated += Field(entry, 8, 4);
                        entry = literals[buffer & kLiteralMask];
                        continue;
                    }
                }
            }
            if (entry & kSub) {
                entry = literals[Field(entry, 12, 16) +
                                 ((buffer >> kLiteralBits) & ((1u << Field(entry, 8, 4)) - 1))];
                if (entry < kMatch) {
                    take(entry);
                    ++inflated;
                    entry = literals[buffer & kLiteralMask];
                    continue;
                }
            }
            if (entry & kBad) {
                break;
            }
            inflated += Field(entry, 8, 4);
            if (entry & kEnd) {
                take(entry);
                done = 1;
                break;
            }
            const std::uint32_t length = value(Field(entry, 12, 9), entry, Field(entry, 21, 3));
            take(entry);
            // At least 14 bits are left for the first level; the rest comes with the refill.
            std::uint32_t d = distances[buffer & kDistanceMask];
            refill();
            if (d & kSub) {
                d = distances[Field(d, 12, 16) + ((buffer >> kDistanceBits) & ((1u << Field(d, 8, 4)) - 1))];
            }
            if ((d & kBad) || value(Field(d, 12, 16), d, Field(d, 8, 4)) > inflated) {
                break;
            }
            take(d);
            inflated += length;
            entry = literals[buffer & kLiteralMask];
        }
        r = Reader{next, buffer, bits, inflated, entry};
        return done;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    DeflateWalker::Tables& tables_;
    std::size_t next_ = 0;     // the next byte to enter the buffer
    std::uint64_t buffer_ = 0; // bits not yet taken, the next in the lowest bit
    unsigned bits_ = 0;
    std::uint64_t inflated_ = 0;
};

DeflateWalker::DeflateWalker() : tables_(std::make_unique<Tables>()) {}

DeflateWalker::~DeflateWalker() = default;

std::optional<DeflateShape> DeflateWalker::Walk(std::span<const std::uint8_t> stream) {
    return BlockWalker(stream.data(), stream.size(), *tables_).Walk();
}

namespace {

// Turns a complete stream of a piece of inflated bytes into one that another stream may follow: the
// final-block flag of its last block is cleared, and an empty stored block after the last block ends the
// stream on a byte boundary. Returns the new size; capacity must leave room for 5 more bytes.
std::size_t MakeJoinable(DeflateWalker& walker, std::uint8_t* stream, std::size_t size, std::size_t capacity,
                         std::size_t inflated) {
    const auto shape = walker.Walk(std::span<const std::uint8_t>(stream, size));
    if (!shape || shape->inflated != inflated || capacity < size + 5) {
        throw Error("Internal error: the compressed data could not be joined.");
    }
    const std::uint64_t header = shape->finalHeader;
    const std::uint64_t end = shape->end;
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

} // namespace

std::uint32_t DeflatePieceSize(std::uint64_t size) {
    const std::uint64_t pieces = (size + kDeflatePiece - 1) / kDeflatePiece;
    const std::uint64_t factor =
        std::max<std::uint64_t>(1, (pieces + kMaxDeflatePieces - 1) / kMaxDeflatePieces);
    return static_cast<std::uint32_t>(kDeflatePiece * factor);
}

PieceCompressor::PieceCompressor() : compressor_(libdeflate_alloc_compressor(kDeflateLevel)) {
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
    return last ? n : MakeJoinable(walker_, out, n, capacity, piece.size());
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
    std::uint64_t reported = 0;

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
                    reported = done;
                    progress(reported);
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
    // The helpers may have taken every piece before the caller took one: the end is reported all the same.
    if (progress && reported != done) {
        progress(done);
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
    const unsigned cores = platform::UsableCores();
    return std::max<std::size_t>(1, std::min<std::size_t>({cores, kMaxThreads, pieces}));
}

} // namespace quornel
