// The block walk that makes a piece's stream joinable: it must find the final block and the end of every
// whole, valid stream exactly as zlib's inflate does, and refuse every damaged or cut one, whatever part of
// its tables (a first-level entry, a longer code's second level, joined literals) the damage lands in.
#include "archive/Deflate.h"

#include "archive/ArchiveFixtures.h"
#include "archive/ZlibWalk.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace quornel;
using namespace quornel::test;

namespace {

// A raw deflate stream written bit by bit, as a test needs it to be, damage included.
class StreamWriter {
public:
    // Bits from the value's lowest, as the stream's header fields and extra bits are stored.
    void Put(std::uint32_t value, unsigned n) {
        // A new zero byte is added only when a bit needs one, so the last byte holds at least one
        // written bit and the rest of it stays 0. Put(1, 1) and then Put(2, 2) set bits 0 and 2 of
        // the first byte, which becomes 5.
        for (unsigned i = 0; i < n; ++i) {
            if (used_ % 8 == 0) {
                bytes_.push_back(0);
            }
            bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | ((value >> i) & 1u) << (used_ % 8));
            ++used_;
        }
    }
    // A Huffman code goes from its highest bit.
    void PutCode(std::uint32_t code, unsigned n) {
        // Each turn hands Put one bit, from bit n - 1 down to bit 0. Put masks the rest, so bits
        // of the code above n are dropped, and a code of 0 bits writes nothing.
        for (unsigned i = n; i-- > 0;) {
            Put(code >> i, 1);
        }
    }

    // The length, its complement and the number of bytes that really follow are separate
    // arguments, so a row can make one of them disagree with the others.
    void Stored(bool final, std::uint16_t length, std::uint16_t inverse, std::size_t bytes) {
        Put(final, 1);
        Put(0, 2);
        // The length field starts on a byte boundary. The bits left in the header's byte are
        // skipped as zeros: after 3 bits in a first byte, used_ goes from 3 to 8 and the next Put
        // adds a byte.
        used_ = bytes_.size() * 8;
        Put(length, 16);
        Put(inverse, 16);
        for (std::size_t i = 0; i < bytes; ++i) {
            // Put keeps the low 8 bits, so the pattern 0, 7, 14 and so on wraps at i = 37, where
            // 259 is written as 3.
            Put(static_cast<std::uint32_t>(i * 7), 8);
        }
    }

    // A block of a code given by its lengths; a dynamic block's header sends them with a code of the code
    // lengths in which 0-15 all take 4 bits.
    void Block(bool final, bool fixed, const std::vector<std::uint8_t>& literals,
               const std::vector<std::uint8_t>& distances) {
        // The final bit comes first, then the type in 2 bits: 1 for the fixed code, 2 for a
        // dynamic one. A stored block has type 0, and 3 is reserved.
        Put(final, 1);
        Put(fixed ? 1 : 2, 2);
        if (!fixed) {
            std::array<std::uint8_t, 19> lengthCode{};
            // Sixteen codes of 4 bits fill the code exactly, and canonical numbering gives each
            // length its own value as its code. That is why PutCode(length, 4) below needs no
            // table. The repeat codes 16 to 18 keep length 0 and are not used.
            std::fill(lengthCode.begin(), lengthCode.begin() + 16, 4);
            Header(static_cast<unsigned>(literals.size()), static_cast<unsigned>(distances.size()),
                   lengthCode);
            // The lengths form one run, literals first and then distances, with no mark between
            // them. The reader splits the run by the two counts in the header.
            for (const auto lengths : {&literals, &distances}) {
                for (const std::uint8_t length : *lengths) {
                    PutCode(length, 4);
                }
            }
        }
        // The codes stay in use for Symbol and Match until the next Block replaces them. Nothing
        // checks that the lengths make a complete code, so a row can pass a set that is
        // over-subscribed or has gaps.
        literals_ = Codes(literals);
        literalLengths_ = literals;
        distances_ = Codes(distances);
        distanceLengths_ = distances;
    }
    // Counts are stored less their minimum, so a dynamic block needs at least 257 literal lengths
    // and 1 distance length; a smaller count would wrap. The 5-bit fields hold up to 288 and 32,
    // which lets a row ask for 287 or 31, more than the format allows.
    void Header(unsigned literals, unsigned distances, const std::array<std::uint8_t, 19>& lengthCode) {
        // Deflate sends the lengths of the code length code in this order, not by symbol. All 19
        // are sent here, trailing zeros included, so the count field is always 15.
        static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
        Put(literals - 257, 5);
        Put(distances - 1, 5);
        Put(19 - 4, 4);
        for (const std::uint8_t symbol : kOrder) {
            // Three bits hold a length of 0 to 7, so the code of the code lengths cannot use
            // longer codes.
            Put(lengthCode[symbol], 3);
        }
    }

    // A symbol outside the block's tables throws through at(). One that is in them with length 0
    // writes no bits, so a test that leaves a symbol out has to write its bits by hand.
    void Symbol(unsigned symbol) { PutCode(literals_.at(symbol), literalLengths_.at(symbol)); }
    void Literal(std::uint8_t byte) { Symbol(byte); }
    void End() { Symbol(256); }
    // Takes lengths of 3 to 258 and distances of 1 to 32768. Below the minimum the searches would
    // step past the start of their tables. It does not check that the distance lies within the
    // output so far, which one row relies on.
    void Match(unsigned length, unsigned distance) {
        static constexpr std::array<unsigned, 29> kLength = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr std::array<unsigned, 30> kDistance = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        // The search runs down from the last code, so 258 gets code 285 with no extra bits and not
        // code 284 with 31 added. A length of 240 stops at s = 27, base 227.
        unsigned s = 28;
        while (kLength[s] > length) {
            --s;
        }
        Symbol(257 + s);
        // The extra bits grow by one every four length codes, save for the last code. For length
        // 240, s = 27 gives 27 / 4 - 1 = 5 bits, holding 13.
        Put(length - kLength[s], s < 8 || s == 28 ? 0 : s / 4 - 1);
        unsigned d = 29;
        while (kDistance[d] > distance) {
            --d;
        }
        PutCode(distances_.at(d), distanceLengths_.at(d));
        // Here the extra bits grow by one every two codes. Distance 30000 stops at d = 29, base
        // 24577, and gets 29 / 2 - 1 = 13 bits, holding 5423.
        Put(distance - kDistance[d], d < 4 ? 0 : d / 2 - 1);
    }

    std::vector<std::uint8_t> Bytes() const { return bytes_; }

private:
    // Numbers the codes canonically, as an inflater rebuilds them from the lengths alone: shorter
    // codes first, then by symbol within a length. Lengths must be 0 to 15, the size of the count
    // table.
    static std::vector<std::uint32_t> Codes(const std::vector<std::uint8_t>& lengths) {
        std::array<std::uint32_t, 16> count{};
        for (const std::uint8_t length : lengths) {
            ++count[length];
        }
        // Symbols of length 0 have no code and must not push the first codes up.
        count[0] = 0;
        std::array<std::uint32_t, 16> next{};
        for (unsigned len = 1; len < 16; ++len) {
            // The first code of a length follows the last one of the length before, with a 0 bit
            // added. For one 1-bit and two 2-bit codes, next[1] is 0 and next[2] is (0 + 1) << 1 =
            // 2, so the codes are 0, 10 and 11.
            next[len] = (next[len - 1] + count[len - 1]) << 1;
        }
        std::vector<std::uint32_t> codes(lengths.size());
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            codes[i] = lengths[i] != 0 ? next[lengths[i]]++ : 0;
        }
        return codes;
    }

    std::vector<std::uint8_t> bytes_;
    // Counts bits, including those skipped to align a stored block. bytes_ always has just enough
    // bytes to hold this many.
    std::size_t used_ = 0;
    std::vector<std::uint32_t> literals_;
    std::vector<std::uint8_t> literalLengths_;
    std::vector<std::uint32_t> distances_;
    std::vector<std::uint8_t> distanceLengths_;
};

std::vector<std::uint8_t> FixedLiterals() {
    // These are deflate's own lengths for a fixed block. Symbols 286 and 287 have to be counted
    // although they stand for no length: without them the code would not be complete.
    std::vector<std::uint8_t> lengths(288, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    return lengths;
}

// All 32 codes of 5 bits exist, so each distance code equals its number. Codes 30 and 31 can be
// written but stand for no distance.
const std::vector<std::uint8_t> kFixedDistances(32, 5);

// Literal/length lengths from 1 bit to 15, 'M' and the length code 284 (5 extra bits) taking 15, or 'M'
// alone where the code is left incomplete: codes longer than the walk's first level.
std::vector<std::uint8_t> LongLiterals(bool complete) {
    std::vector<std::uint8_t> lengths(286, 0);
    // The place in this list sets the length: 'A' takes 1 bit, 257 takes 2, 285 takes 13 and the
    // end code 256 takes 14.
    const std::array<unsigned, 14> byLength = {'A', 257, 'B', 'C', 'D', 'E', 'F',
                                               'G', 'H', 'I', 'J', 'K', 285, 256};
    for (unsigned i = 0; i < byLength.size(); ++i) {
        lengths[byLength[i]] = static_cast<std::uint8_t>(i + 1);
    }
    // Lengths 1 to 14, once each, leave room for exactly two 15-bit codes. 'M' is the lower symbol
    // and gets 0x7FFE; 284 gets 0x7FFF, or that code stays unused.
    lengths['M'] = 15;
    if (complete) {
        lengths[284] = 15;
    }
    return lengths;
}

// Distance lengths from 1 bit to 15: distance 1 takes 1 bit, the farthest (code 29, 13 extra bits) 15.
std::vector<std::uint8_t> LongDistances() {
    std::vector<std::uint8_t> lengths(30, 0);
    // Codes 0 to 13 take 1 to 14 bits, and the two 15-bit codes after the loop complete the set.
    for (unsigned i = 0; i < 14; ++i) {
        lengths[i] = static_cast<std::uint8_t>(i + 1);
    }
    lengths[14] = 15;
    lengths[29] = 15;
    return lengths;
}

// A stored, a fixed and a dynamic block of long codes, the most bits a symbol takes (a 15-bit length code
// with 5 extra bits, a 15-bit distance code with 13) among them.
std::vector<std::uint8_t> ThreeKinds() {
    StreamWriter w;
    w.Stored(false, 5, 0xFFFF ^ 5, 5);
    w.Block(false, true, FixedLiterals(), kFixedDistances);
    for (const char c : std::string("walk, walk, walk")) {
        w.Literal(static_cast<std::uint8_t>(c));
    }
    // The length is greater than the distance, so the match reads bytes that it has itself just
    // written.
    w.Match(10, 6);
    w.End();
    // The complete set is needed here, since the match of 240 below uses length code 284.
    w.Block(true, false, LongLiterals(true), LongDistances());
    w.Literal('A');
    // The match at distance 30000 needs that much output before it. Up to here there are 5 stored
    // bytes, 16 letters, 10 matched and 'A', 32 in all; 120 matches of 258 add 30960 and make
    // 30992.
    for (int i = 0; i < 120; ++i) {
        w.Match(258, 1);
    }
    w.Match(240, 30000);
    w.Literal('M');
    w.Literal('K');
    w.End();
    return w.Bytes();
}

std::vector<std::uint8_t> Libdeflate(const std::vector<std::uint8_t>& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    // The bound is the most the compressor can need for this size, so the call below has room for
    // its output; the vector is then cut to the size returned.
    std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(c, data.size()));
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

std::vector<std::uint8_t> Noise(std::size_t size) {
    std::vector<std::uint8_t> out(size);
    // The fixed seed gives the same bytes on every run. The low bits of such a generator repeat
    // after a few steps, so the byte comes from bits 23 to 30.
    std::uint32_t seed = 7;
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 23);
    }
    return out;
}

struct StreamRow {
    const char* reason;
    // A function and not the bytes, so a stream is built when its test runs and not when the rows
    // are registered.
    std::function<std::vector<std::uint8_t>()> make;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's reason in a failure in
// place of the raw bytes of the struct.
void PrintTo(const StreamRow& row, std::ostream* os) {
    *os << row.reason;
}

class WholeStream : public ::testing::TestWithParam<StreamRow> {};

TEST_P(WholeStream, IsWalkedToWhereZlibFindsItsFinalBlockAndEnd) {
    const auto stream = GetParam().make();
    const auto expected = ZlibWalkOf(stream).shape;
    // Stops the test if the row itself is wrong, since there would be nothing to compare with and
    // the lines below read the value.
    ASSERT_TRUE(expected) << "zlib takes the row's stream";
    DeflateWalker walker;
    const auto shape = walker.Walk(stream);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->finalHeader, expected->finalHeader);
    EXPECT_EQ(shape->end, expected->end);
    EXPECT_EQ(shape->inflated, expected->inflated);
    EXPECT_EQ(walker.Walk(stream)->end, expected->end) << "the tables of one walk do not leak into the next";
}

// The rows made by libdeflate bring the block splits and codes of a real compressor. The two
// written by hand bring code shapes chosen to reach the ends of the format.
INSTANTIATE_TEST_SUITE_P(
    Rows, WholeStream,
    ::testing::Values(
        StreamRow{"nothing, at libdeflate's level 9", [] { return Libdeflate({}, 9); }},
        StreamRow{"texels in several blocks, level 1", [] { return Libdeflate(TextureLike(600000, 3), 1); }},
        StreamRow{"texels in several blocks, level 9", [] { return Libdeflate(TextureLike(600000, 4), 9); }},
        StreamRow{"texels in several blocks, level 12",
                  [] { return Libdeflate(TextureLike(300000, 5), 12); }},
        StreamRow{"noise, in stored blocks", [] { return Libdeflate(Noise(200000), 9); }},
        StreamRow{"zeros, in matches of 258 bytes",
                  [] { return Libdeflate(std::vector<std::uint8_t>(99999), 9); }},
        StreamRow{"a stored, a fixed and a dynamic block of codes up to 15 bits", ThreeKinds},
        StreamRow{"a distance code of a single code, which leaves it incomplete",
                  [] {
                      StreamWriter w;
                      std::vector<std::uint8_t> literals(257, 0);
                      literals['x'] = 1;
                      literals[256] = 2;
                      literals.push_back(2); // 257, length 3
                      // One distance code of 1 bit uses half of its code space. Deflate allows
                      // this for distances, so the stream is valid and inflates to "xxxx".
                      w.Block(true, false, literals, {1});
                      w.Literal('x');
                      w.Match(3, 1);
                      w.End();
                      return w.Bytes();
                  }}),
    NamedBy<&StreamRow::reason>());

class DamagedStream : public ::testing::TestWithParam<StreamRow> {};

TEST_P(DamagedStream, IsRefused) {
    const auto stream = GetParam().make();
    ASSERT_FALSE(ZlibWalkOf(stream).shape) << "zlib refuses the row's stream too";
    EXPECT_FALSE(DeflateWalker().Walk(stream));
}

// A dynamic block of two literal codes and the end code, all 2 bits, and one distance code.
std::vector<std::uint8_t> SmallLiterals() {
    // Length code 257 takes the fourth place, so the set is complete: 'a' is 00, 'b' 01, the end
    // code 10 and 257 is 11. The rows below damage it by adding or removing one symbol.
    std::vector<std::uint8_t> lengths(258, 0);
    lengths['a'] = 2;
    lengths['b'] = 2;
    lengths[256] = 2;
    lengths[257] = 2;
    return lengths;
}

std::vector<std::uint8_t> WithHeader(unsigned literals, unsigned distances, std::array<std::uint8_t, 19> code,
                                     const std::function<void(StreamWriter&)>& lengths) {
    // Writes the header by hand because Block always sends a sound code of the code lengths. The
    // stream stops after what the callback writes; no symbols follow.
    StreamWriter w;
    w.Put(1, 1);
    w.Put(2, 2);
    w.Header(literals, distances, code);
    lengths(w);
    return w.Bytes();
}

// A code of the code lengths in which 0-15 take 4 bits, and 16-18 are given too: over-subscribed, unless
// some of 0-15 are left out.
std::array<std::uint8_t, 19> AllLengthCodes(unsigned withoutFrom) {
    std::array<std::uint8_t, 19> code{};
    // With 16, nineteen codes of 4 bits compete for sixteen places. With 13, codes 0 to 12 and the
    // three repeat codes fill the sixteen exactly, and 16, 17 and 18 get the codes 13, 14 and 15.
    std::fill(code.begin(), code.begin() + withoutFrom, 4);
    code[16] = code[17] = code[18] = 4;
    return code;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedStream,
    ::testing::Values(StreamRow{"an over-subscribed literal/length code",
                                [] {
                                    auto lengths = SmallLiterals();
                                    // This makes five codes of 2 bits where four fit.
                                    lengths['c'] = 2;
                                    StreamWriter w;
                                    w.Block(true, false, lengths, {1});
                                    w.Literal('a');
                                    w.End();
                                    return w.Bytes();
                                }},
                      StreamRow{"an over-subscribed distance code",
                                [] {
                                    StreamWriter w;
                                    w.Block(true, false, SmallLiterals(), {1, 1, 1});
                                    w.Literal('a');
                                    w.Match(3, 1);
                                    w.End();
                                    return w.Bytes();
                                }},
                      StreamRow{"an over-subscribed code of the code lengths",
                                [] { return WithHeader(257, 1, AllLengthCodes(16), [](StreamWriter&) {}); }},
                      StreamRow{"no end-of-block code",
                                [] {
                                    auto lengths = SmallLiterals();
                                    lengths[256] = 0;
                                    StreamWriter w;
                                    w.Block(true, false, lengths, {1});
                                    w.Literal('a');
                                    // End would write nothing, as 256 has no code now. The eight 0
                                    // bits read as four more 'a'.
                                    w.PutCode(0, 8);
                                    return w.Bytes();
                                }},
                      StreamRow{"a literal/length code no code starts with (an incomplete code)",
                                [] {
                                    auto lengths = SmallLiterals();
                                    lengths[257] = 0;
                                    StreamWriter w;
                                    w.Block(true, false, lengths, {1});
                                    w.Literal('a');
                                    // The bits 11 belonged to 257, which was taken out, so no
                                    // symbol has them.
                                    w.PutCode(3, 2);
                                    w.End();
                                    return w.Bytes();
                                }},
                      StreamRow{"a 15-bit code no code starts with, past the first level of the table",
                                [] {
                                    StreamWriter w;
                                    w.Block(true, false, LongLiterals(false), LongDistances());
                                    w.Literal('M');
                                    // This would be the code of 284, which the incomplete set
                                    // leaves out. It differs from the code of 'M', 0x7FFE, only in
                                    // its last bit.
                                    w.PutCode(0x7FFF, 15);
                                    w.End();
                                    return w.Bytes();
                                }},
                      StreamRow{"a distance before the first byte",
                                [] {
                                    StreamWriter w;
                                    w.Block(true, true, FixedLiterals(), kFixedDistances);
                                    w.Literal('a');
                                    // Only one byte has been written, so a distance of 2 points
                                    // before the start.
                                    w.Match(3, 2);
                                    w.End();
                                    return w.Bytes();
                                }},
                      StreamRow{"a distance code of 30, which the fixed code has but no distance",
                                [] {
                                    StreamWriter w;
                                    w.Block(true, true, FixedLiterals(), kFixedDistances);
                                    w.Literal('a');
                                    w.Symbol(257);
                                    w.PutCode(30, 5);
                                    w.End();
                                    return w.Bytes();
                                }},
                      StreamRow{"a length code of 286, which the fixed code has but no length",
                                [] {
                                    StreamWriter w;
                                    w.Block(true, true, FixedLiterals(), kFixedDistances);
                                    w.Literal('a');
                                    w.Symbol(286);
                                    // The five 0 bits are distance code 0, so the symbol 286 is
                                    // the only thing wrong with this match.
                                    w.PutCode(0, 5);
                                    w.End();
                                    return w.Bytes();
                                }},
                      StreamRow{"the reserved block type",
                                [] {
                                    StreamWriter w;
                                    w.Put(1, 1);
                                    w.Put(3, 2);
                                    // Fills the stream up to two whole bytes.
                                    w.Put(0, 13);
                                    return w.Bytes();
                                }},
                      StreamRow{"a stored block whose length's complement is wrong",
                                [] {
                                    StreamWriter w;
                                    w.Stored(true, 5, 0xFFFF ^ 4, 5);
                                    return w.Bytes();
                                }},
                      StreamRow{"a stored block longer than the data",
                                [] {
                                    StreamWriter w;
                                    // The complement agrees with the length of 9 here; only the
                                    // data is short, with 5 bytes.
                                    w.Stored(true, 9, 0xFFFF ^ 9, 5);
                                    return w.Bytes();
                                }},
                      StreamRow{"no final block",
                                [] {
                                    StreamWriter w;
                                    w.Block(false, true, FixedLiterals(), kFixedDistances);
                                    w.Literal('a');
                                    w.End();
                                    return w.Bytes();
                                }},
                      StreamRow{"a byte after the final block",
                                [] {
                                    auto stream = ThreeKinds();
                                    stream.push_back(0);
                                    return stream;
                                }},
                      StreamRow{"a repeat of the previous length before any length",
                                [] {
                                    return WithHeader(257, 1, AllLengthCodes(13), [](StreamWriter& w) {
                                        w.PutCode(13, 4); // 16 (codes 0-12, then 16, 17, 18)
                                        w.Put(0, 2);
                                    });
                                }},
                      StreamRow{"a repeat past the number of lengths",
                                [] {
                                    return WithHeader(257, 1, AllLengthCodes(13), [](StreamWriter& w) {
                                        // Each turn stands for 138 zeros, so two make 276 where
                                        // the header announced 257 + 1 = 258 lengths.
                                        for (int i = 0; i < 2; ++i) {
                                            w.PutCode(15, 4); // 18: 11 + 127 zeros
                                            w.Put(127, 7);
                                        }
                                    });
                                }},
                      StreamRow{"more than 286 literal/length codes",
                                [] { return WithHeader(287, 1, AllLengthCodes(13), [](StreamWriter&) {}); }},
                      StreamRow{
                          "more than 30 distance codes",
                          [] { return WithHeader(257, 31, AllLengthCodes(13), [](StreamWriter&) {}); }}),
    NamedBy<&StreamRow::reason>());

// Cut anywhere, inside a header, a code or a stored block's bytes, a stream is no longer whole.
TEST(DamagedStream, EveryCutOfAWholeStreamIsRefused) {
    for (const auto& whole : {ThreeKinds(), Libdeflate(TextureLike(3000, 6), 9)}) {
        // The same walker takes the whole stream first and then each cut, so state left from a
        // walk that succeeded must not make a cut pass.
        DeflateWalker walker;
        ASSERT_TRUE(walker.Walk(whole));
        // Starts with the empty stream and ends one byte short of the whole. The last byte of the
        // hand-written stream holds at least one bit of the end code, so even that cut takes
        // needed bits away.
        for (std::size_t size = 0; size < whole.size(); ++size) {
            const std::vector<std::uint8_t> cut(whole.begin(),
                                                whole.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_FALSE(walker.Walk(cut)) << "cut to " << size << " of " << whole.size() << " bytes";
        }
    }
}

} // namespace
