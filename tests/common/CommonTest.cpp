/*
 * Checks the shared helpers for percentages, little-endian byte access, file streams, whole-file
 * replacement and ASCII letter case against small hand-made inputs. The two byte helpers work on
 * memory: the reader remembers a failure until it is asked to report it, while the writer appends
 * to a vector and can patch bytes already written. The stream tests mostly write a file into a
 * temporary folder of their own, move the stream about and compare with the bytes known to be
 * there; one runs the stream over an in-memory source instead. No test depends on another's files
 * or order.
 */
#include "common/AsciiCase.h"
#include "common/ByteIo.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Percent.h"
#include "support/SystemText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quornel;
using quornel::test::TempDir;

// One eighth is 12.5 percent, so the odd steps land exactly on a half and show the rounding rule:
// 12.5 goes down to 12 and 37.5 up to 38, each to the even neighbour. Plain half-up rounding would
// give 13 and 63 for steps 1 and 5.
TEST(PercentOf, EightStepsRoundHalfToEven) {
    const int expected[] = {12, 25, 38, 50, 62, 75, 88, 100};
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(PercentOf(n, 8), expected[n - 1]) << n;
    }
}

TEST(PercentOf, EdgesOfTheRange) {
    EXPECT_EQ(PercentOf(0, 8), 0);
    EXPECT_EQ(PercentOf(0, 0), 100) << "no steps counts as done, no division by zero";
    EXPECT_EQ(PercentOf(1, 1), 100);
    EXPECT_EQ(PercentOf(1, 200), 0) << "0.5 goes to the even 0";
    EXPECT_EQ(PercentOf(3, 200), 2) << "1.5 goes to the even 2";
    EXPECT_EQ(PercentOf(1, 3), 33);
    EXPECT_EQ(PercentOf(2, 3), 67);
}

// The fields take 1, 2, 4 and 2 bytes, so the 16-bit one starts at offset 1 and the 32-bit one at
// offset 3: neither may rely on alignment. Together they use all nine bytes, which is why nothing
// remains.
TEST(ByteReader, ReadsLittleEndianFields) {
    const std::uint8_t data[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 'A', 'B'};
    ByteReader r(data);
    EXPECT_EQ(r.U8(), 0x01);
    EXPECT_EQ(r.U16(), 0x1234);
    EXPECT_EQ(r.U32(), 0x12345678u);
    EXPECT_EQ(r.Chars(2), "AB");
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteReader, FailedGetReturnsZeroAndStaysFailed) {
    const std::uint8_t data[] = {1, 2, 3};
    ByteReader r(data);
    // Four bytes are asked for and three are there: the result is zero, not a value built from the
    // part that exists.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.U8(), 0u) << "a failed reader reads nothing more, even bytes that are there";
    EXPECT_TRUE(r.Bytes(1).empty());
    EXPECT_THROW(r.Require("the header"), Error);
    // The check above has already shown that this throws, so the block needs no failure branch and
    // only looks at the text.
    try {
        r.Require("the header");
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Unexpected end of data while reading the header");
    }
}

TEST(ByteReader, HugeCountsDoNotWrap) {
    const std::uint8_t data[] = {1, 2, 3, 4};
    ByteReader r(data);
    r.Skip(2);
    // With the position at 2, adding SIZE_MAX wraps round to 1, which would pass a test of
    // position plus count against the size. The count has to be compared with what remains.
    EXPECT_TRUE(r.Bytes(SIZE_MAX).empty());
    EXPECT_FALSE(r.Ok());
}

TEST(ByteWriter, WritesLittleEndianAndPatches) {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.U8(1);
    w.U16(0x0203);
    w.U32(0x04050607);
    w.Chars("DDS ");
    // The patch covers offsets 3 to 6, the four bytes of the earlier 32-bit value, and the vector
    // keeps its length.
    w.U32At(3, 0xAABBCCDD);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 3, 2, 0xDD, 0xCC, 0xBB, 0xAA, 'D', 'D', 'S', ' '}));
    // The output is 11 bytes long, so four bytes at offset 8 would end one past it. A patch must
    // lie wholly within what is written.
    EXPECT_THROW(w.U32At(8, 0), Error);
}

TEST(FileStream, ReadsWritesInPlaceAndReportsShortReads) {
    TempDir dir;
    const auto path = dir / "a.bin";
    quornel::test::WriteBytes(path, {1, 2, 3, 4, 5, 6});
    FileStream s(path, FileStream::Mode::ReadWrite);
    EXPECT_EQ(s.Size(), 6u);
    s.Seek(2);
    EXPECT_EQ(s.ReadU32(), 0x06050403u);
    s.Seek(1);
    const std::uint8_t patch[] = {9, 9};
    s.Write(patch);
    EXPECT_EQ(s.Position(), 3u);
    // Unbuffered: another reader sees the bytes at once.
    EXPECT_EQ(quornel::test::ReadBytes(path), (std::vector<std::uint8_t>{1, 9, 9, 4, 5, 6}));
    s.Seek(4);
    std::uint8_t four[4];
    EXPECT_EQ(s.Read(four), 2u);
    // Back to offset 4, so that two bytes are left: the same request that Read answers with a
    // short count is an error for ReadExact.
    s.Seek(4);
    EXPECT_THROW(s.ReadExact(four), Error);
    s.Seek(100);
    EXPECT_EQ(s.Read(four), 0u);
    s.Seek(0);
    EXPECT_THROW(s.ReadExact(std::size_t{1} << 40), Error) << "no allocation beyond the file";
}

// Read in runs: reads anywhere, across a window's end, back to the start, at and past the end give the
// file's bytes in fewer calls; a write is read back as written.
TEST(FileStream, ReadAheadGivesTheFilesBytesInFewerCalls) {
    TempDir dir;
    const auto path = dir / "a.bin";
    std::vector<std::uint8_t> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The product alone repeats every 256 bytes. Adding the block number makes a read that is
        // wrong by a multiple of 256 show up.
        bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    }
    quornel::test::WriteBytes(path, bytes);
    FileStream s(path, FileStream::Mode::ReadWrite);
    s.ReadAhead(4096);
    // The order matters: 4090 plus 20 crosses offset 4096, later entries jump back to the start,
    // and the last asks for 5000 bytes where 1000 are left.
    const std::pair<std::uint64_t, std::size_t> reads[] = {{0, 16},    {5000, 36}, {0, 4},   {5040, 4},
                                                           {4090, 20}, {9990, 10}, {2, 100}, {9000, 5000}};
    for (const auto& [at, count] : reads) {
        s.Seek(at);
        std::vector<std::uint8_t> got(count);
        const std::size_t n = s.Read(got);
        ASSERT_EQ(n, std::min<std::size_t>(count, bytes.size() - at)) << "at " << at;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            << "at " << at;
    }
    EXPECT_LT(s.ReadCalls(), std::size(reads));
    EXPECT_EQ(s.Size(), bytes.size());
    s.Seek(10);
    const std::uint8_t patch[] = {7, 7, 7, 7};
    // These bytes lie in a range already read, so bytes kept from before the write would show up
    // as stale values below.
    s.Write(patch);
    s.Seek(10);
    EXPECT_EQ(s.ReadU32(), 0x07070707u);
    std::uint8_t none[4];
    s.Seek(20000);
    EXPECT_EQ(s.Read(none), 0u);
}

// Over another reader: its bytes at every position, short only at its end, each read a call of its own;
// the stream is only read, and its errors name the path it was given.
TEST(FileStream, OverASourceReadsItsBytesAndRefusesWrites) {
    struct Bytes final : FileStream::Source {
        std::vector<std::uint8_t> bytes;
        std::uint64_t Size() const override { return bytes.size(); }
        std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
            // The offset is tested first because the subtraction is unsigned and would wrap for an
            // offset past the end.
            const std::size_t n =
                offset >= bytes.size() ? 0 : std::min<std::size_t>(buffer.size(), bytes.size() - offset);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
            return n;
        }
    } source;
    for (std::size_t i = 0; i < 300; ++i) {
        source.bytes.push_back(static_cast<std::uint8_t>(i * 7));
    }
    FileStream s = FileStream::Over(source, "in.tex");
    s.ReadAhead(4096); // the source keeps its own
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Size(), 300u);
    s.Seek(296);
    // Bytes 296 to 299 are 7 times their index modulo 256: 0x18, 0x1F, 0x26 and 0x2D, lowest
    // first.
    EXPECT_EQ(s.ReadU32(), 0x2D261F18u);
    std::uint8_t four[4];
    EXPECT_EQ(s.Read(four), 0u);
    s.Seek(298);
    EXPECT_EQ(s.Read(four), 2u);
    EXPECT_EQ(four[1], source.bytes[299]);
    // The full read, the empty one at the end and the short one count one call each, although
    // read-ahead was asked for.
    EXPECT_EQ(s.ReadCalls(), 3u);
    try {
        s.ReadExact(four);
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("in.tex"), std::string::npos) << e.what();
    }
    EXPECT_THROW(s.Write(four), Error);
    EXPECT_EQ(source.bytes.size(), 300u);
}

TEST(FileStream, ErrorsNameTheFileAndTheReason) {
    TempDir dir;
    const auto missing = dir / "missing.tex";
    try {
        FileStream s(missing, FileStream::Mode::Read);
        FAIL();
    } catch (const Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("Cannot open file \""), std::string::npos) << text;
        EXPECT_NE(text.find("missing.tex"), std::string::npos) << text;
        EXPECT_NE(text.find(quornel::test::MissingFileText()), std::string::npos) << text;
    }
    try {
        FileStream s(dir / "no" / "such" / "out.tga", FileStream::Mode::Create);
        FAIL();
    } catch (const Error& e) {
        // Searching backwards from position 0 can match only there, so this requires the message
        // to start with the text.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"", 0), 0u) << e.what();
    }
}

TEST(FileStream, SecondWriterIsRefusedWhileReadersMayRead) {
    TempDir dir;
    const auto path = dir / "x.tex";
    quornel::test::WriteBytes(path, {1, 2, 3});
    FileStream writer(path, FileStream::Mode::ReadWrite);
    EXPECT_THROW(FileStream(path, FileStream::Mode::ReadWrite), Error);
    FileStream reader(path, FileStream::Mode::Read);
    EXPECT_EQ(reader.ReadExact(3).size(), 3u);
    // Creating over it would truncate the writer's file: refused, and the bytes stay.
    EXPECT_THROW(FileStream(path, FileStream::Mode::Create), Error);
    EXPECT_EQ(quornel::test::ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
    writer.Close();
    // The reader is still open here, so only another writer stands in the way of creating. The
    // unnamed stream closes at the end of the statement, before the file is read back.
    FileStream(path, FileStream::Mode::Create).Write(std::vector<std::uint8_t>{7});
    EXPECT_EQ(quornel::test::ReadBytes(path), (std::vector<std::uint8_t>{7}));
}

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNoTemporary) {
    TempDir dir;
    const auto path = dir / "settings.ini";
    quornel::test::WriteBytes(path, {'o', 'l', 'd'});
    const std::uint8_t fresh[] = {'n', 'e', 'w', '!'};
    WriteFileAtomically(path, fresh);
    EXPECT_EQ(quornel::test::ReadBytes(path), (std::vector<std::uint8_t>{'n', 'e', 'w', '!'}));
    // One entry in the folder means that only the settings file itself is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
    // Bytes of UTF-8 names (here "é" and the dotless "ı") must pass unchanged whatever the locale.
    EXPECT_EQ(AsciiUpper("demo01.tex \xc3\xa9\xc4\xb1"), "DEMO01.TEX \xc3\xa9\xc4\xb1");
    // The signs are neighbours of the letter ranges: "@" and "[" enclose the capitals, "`" and "{"
    // the small letters. A range one too wide would turn "@" into "`".
    EXPECT_EQ(AsciiLower("ReadWarning[]@`{"), "readwarning[]@`{");
    EXPECT_TRUE(EqualsIgnoringAsciiCase("TEXPath", "texpath"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("TEXPath", "texpat"));
    // These are the small and capital forms of one accented letter, and their last bytes differ
    // only by 0x20, as ASCII cases do. Ignoring that bit in every byte would wrongly make them
    // equal.
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\xc3\xa9", "\xc3\x89"));
}
