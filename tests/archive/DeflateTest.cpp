/*
 * Checks that DeflateInPieces gives one raw Deflate stream which both zlib and libdeflate turn
 * back into the input. The table's sizes sit around kDeflatePiece, where joining can go wrong, and
 * its contents range from noise to zeros. A last test covers the progress callback: its thread,
 * its order, and an Error thrown from it.
 */
#include "archive/Deflate.h"
#include "common/Error.h"

#include "archive/ArchiveFixtures.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <thread>

using namespace quornel;
using namespace quornel::test;

namespace {

std::vector<std::uint8_t> InflateWithZlib(const std::vector<std::uint8_t>& stream, std::size_t size) {
    // The spare byte lets a stream that yields too much show up as a longer result, and gives
    // empty data a real output buffer.
    std::vector<std::uint8_t> out(size + 1);
    z_stream zs{};
    // Negative window bits select raw Deflate, without zlib's header and checksum, so wrong
    // content is caught by the caller's comparison.
    EXPECT_EQ(inflateInit2(&zs, -MAX_WBITS), Z_OK);
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int ret = inflate(&zs, Z_FINISH);
    EXPECT_EQ(ret, Z_STREAM_END) << "one complete stream";
    // If an early piece were marked final, inflate would stop there and leave the later pieces
    // unread.
    EXPECT_EQ(zs.avail_in, 0u) << "nothing after its final block";
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 23 to 30, because the low bits of such a generator repeat after a few steps
        // and would compress.
        b = static_cast<std::uint8_t>(seed >> 23);
    }
    return out;
}

struct DeflateRow {
    const char* reason;
    std::vector<std::uint8_t> data;
};

void PrintTo(const DeflateRow& row, std::ostream* os) {
    *os << row.reason;
}

class JoinedDeflate : public ::testing::TestWithParam<DeflateRow> {};

TEST_P(JoinedDeflate, IsOneStreamThatInflatesToTheData) {
    const auto& data = GetParam().data;
    const auto stream = DeflateInPieces(data);
    EXPECT_EQ(InflateWithZlib(stream, data.size()), data);
    std::vector<std::uint8_t> back(data.size());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // With nullptr for the actual size, libdeflate also fails when the output is shorter than
    // back.
    EXPECT_EQ(
        libdeflate_deflate_decompress(d, stream.data(), stream.size(), back.data(), back.size(), nullptr),
        LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(back, data);
    EXPECT_EQ(DeflateInPieces(data), stream) << "the same data always gives the same stream";
}

std::vector<std::uint8_t> Mixed(std::size_t size) {
    // Pieces that end in every kind of block: stored (noise), dynamic (texture), long runs (zeros).
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; out.size() < size; ++i) {
        // Lengths run 300000, 377777, 455554 and so on, staying below 800000, so the kinds of data
        // change at uneven offsets.
        const std::size_t n = 300000 + (i * 77777) % 500000;
        const auto part = i % 3 == 0   ? Noise(n, i)
                          : i % 3 == 1 ? TextureLike(n, i)
                                       : std::vector<std::uint8_t>(n, 0);
        out.insert(out.end(), part.begin(), part.end());
    }
    // The last part usually overshoots, so the excess is cut off.
    out.resize(size);
    return out;
}

const DeflateRow kDeflateRows[] = {
    {"empty", {}},
    {"one byte", {42}},
    {"less than a piece", TextureLike(100000, 1)},
    {"exactly one piece", TextureLike(kDeflatePiece, 2)},
    {"one piece and one byte", TextureLike(kDeflatePiece + 1, 3)},
    {"several pieces of texture", TextureLike(3 * kDeflatePiece + 999, 4)},
    {"several pieces of noise (stored blocks)", Noise(2 * kDeflatePiece + 5, 5)},
    {"several pieces of zeros", std::vector<std::uint8_t>(2 * kDeflatePiece + 7, 0)},
    {"many pieces of mixed data", Mixed(9 * kDeflatePiece + 4321)},
};

INSTANTIATE_TEST_SUITE_P(Rows, JoinedDeflate, ::testing::ValuesIn(kDeflateRows),
                         quornel::test::NamedBy<&DeflateRow::reason>());

TEST(JoinedDeflate, ProgressComesOnTheCallersThreadAndItsErrorStopsTheWork) {
    const auto data = TextureLike(6 * kDeflatePiece, 6);
    const auto caller = std::this_thread::get_id();
    std::vector<std::uint64_t> seen;
    DeflateInPieces(data, [&](std::uint64_t done) {
        EXPECT_TRUE(std::this_thread::get_id() == caller);
        seen.push_back(done);
    });
    // Must be fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Not an equality: the last report need not be the full size.
    EXPECT_LE(seen.back(), data.size());
    EXPECT_THROW(DeflateInPieces(data, [](std::uint64_t) { throw Error("stop"); }), Error);
}

} // namespace
