/*
 * Checks the helpers that decode TEX headers, tags and names, mostly by running tables of input
 * and expected result whose reason text is printed on failure. The pure helpers are called
 * directly on literals or on a byte buffer. The ReadZString tests write their bytes to a real file
 * through TexFile, then check both the returned text and where the stream stands afterwards, since
 * the next read starts there.
 */
#include "tex/TexFormat.h"
#include "common/ByteIo.h"
#include "common/FileStream.h"
#include "tex/TexTestSupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace quornel;
using namespace quornel::test;
using namespace std::string_literals;

TEST(CutAtNul, StopsAtTheFirstNul) {
    struct Row {
        std::string in, out, why;
    };
    // The s suffix matters for rows with a NUL inside: a plain literal would be cut at the NUL
    // while becoming a std::string, so "ab\0cd" would arrive as "ab" and test nothing.
    const Row rows[] = {
        {"", "", "empty stays empty"},
        {"abc", "abc", "no NUL: the whole text"},
        {"ab\0cd"s, "ab", "the part before the NUL"},
        {"\0xyz"s, "", "a leading NUL leaves nothing"},
        {"name\0"s, "name", "the NUL that ReadZString keeps"},
        {"a\0\0"s, "a", "only the first NUL counts"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CutAtNul(r.in), r.out) << r.why;
    }
}

TEST(ReverseText, TurnsStoredTagsIntoKindNames) {
    EXPECT_EQ(ReverseText("ABGR"), "RGBA");
    EXPECT_EQ(ReverseText("1TXD"), "DXT1");
    EXPECT_EQ(ReverseText("3TXD"), "DXT3");
    EXPECT_EQ(ReverseText("NLAP"), "PALN");
    EXPECT_EQ(ReverseText("AB"), "BA");
    EXPECT_EQ(ReverseText(""), "");
}

TEST(KindOfTag, ExactAndCaseSensitive) {
    struct Row {
        std::string tag;
        TexKind kind;
    };
    const Row rows[] = {
        {"ABGR", TexKind::Rgba},     {"1TXD", TexKind::Dxt1},    {"3TXD", TexKind::Dxt3},
        {"NLAP", TexKind::Paln},     {"abgr", TexKind::Unknown}, {"ABG", TexKind::Unknown},
        {"ABGRX", TexKind::Unknown}, {"", TexKind::Unknown},     {"5TXD", TexKind::Unknown},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(KindOfTag(r.tag), r.kind) << r.tag;
    }
    // KindOfTypeText takes the readable spelling, whereas KindOfTag above takes the reversed one:
    // "1TXD" there corresponds to "DXT1" here.
    EXPECT_EQ(KindOfTypeText("RGBA"), TexKind::Rgba);
    EXPECT_EQ(KindOfTypeText("DXT3"), TexKind::Dxt3);
    EXPECT_EQ(KindOfTypeText("BA"), TexKind::Unknown);
}

TEST(LevelCount, ZeroAndOneMeanTheMainImageOnly) {
    EXPECT_EQ(LevelCount(0), 1u);
    EXPECT_EQ(LevelCount(1), 1u);
    EXPECT_EQ(LevelCount(2), 2u);
    // The largest 32-bit count comes back unclamped, so a caller can't rely on the result being
    // small.
    EXPECT_EQ(LevelCount(4294967295u), 4294967295u);
}

TEST(HalveLevel, HalvesEachSideWithAFloorOfOne) {
    struct Row {
        std::uint32_t w, h, nw, nh;
        const char* why;
    };
    const Row rows[] = {
        {1, 8, 1, 4, "a side of 1 stays 1"},   {4, 4, 2, 2, "both sides halve"},
        {1, 1, 1, 1, "1 x 1 stays"},           {3, 5, 1, 2, "integer division"},
        {2, 1, 1, 1, "2 halves to 1"},         {0, 0, 1, 1, "below 2 gives 1, 0 included"},
        {65535, 256, 32767, 128, "odd sides"},
    };
    for (const auto& r : rows) {
        std::uint32_t w = r.w;
        std::uint32_t h = r.h;
        // Both sides are changed in place, hence the copies of the const row: 3 x 5 becomes 1 x 2.
        HalveLevel(w, h);
        EXPECT_EQ(w, r.nw) << r.why;
        EXPECT_EQ(h, r.nh) << r.why;
    }
}

TEST(TexFileHeader, AcceptanceRule) {
    struct Row {
        TexFileHeader header;
        std::uint64_t fileSize;
        bool accepted;
        const char* why;
    };
    // The accepted tables span 8192 bytes, as in 8208 - 16, and a slot is 4 bytes. In 32 bits
    // 0x1000 - 0xFFFFF000 wraps to 0x2000, which is also 8192, so the last two rows have a valid
    // span and differ only in whether the start lies inside the file.
    const Row rows[] = {
        {{16, 8208, 3, 4}, 8209, true, "the usual layout"},
        {{16, 8208, 3, 4}, 8208, false, "OffsetTableEnd equal to the file size"},
        {{16, 8208, 3, 5}, 9000, false, "Signature2 5"},
        {{16, 8208, 4, 4}, 9000, false, "Signature1 4"},
        {{16, 8208, 4, 3}, 9000, false, "signatures swapped"},
        {{16, 8204, 3, 4}, 9000, false, "one slot short"},
        {{16, 8212, 3, 4}, 9000, false, "one slot too many"},
        {{9000, 17192, 3, 4}, 9000, false, "OffsetTableStart equal to the file size"},
        {{0xFFFFF000u, 0x1000, 3, 4}, 0x100000000ull, true, "the difference is taken in 32 bits"},
        {{0xFFFFF000u, 0x1000, 3, 4}, 0x10000, false, "a wrapped end, start outside the file"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(IsTexFileHeaderAccepted(r.header, r.fileSize), r.accepted) << r.why;
    }
}

TEST(TexEntryHeader, ParsesFieldsInFileOrder) {
    std::vector<std::uint8_t> bytes;
    ByteWriter w(bytes);
    w.U32(0x01020304);
    w.Chars("AB\0\0"s);
    w.Chars("1TXD");
    w.U32(77);
    w.U16(128); // Height comes before Width
    w.U16(256);
    w.U32(4294967295u);
    // The fields above take 24 bytes; the other 12 are filled with 0xFF to reach the 36 that the
    // fixed-size span below requires.
    bytes.resize(36, 0xFF);
    const TexEntryHeader h = ParseTexEntryHeader(std::span<const std::uint8_t, 36>(bytes.data(), 36));
    EXPECT_EQ(h.Size, 0x01020304u);
    EXPECT_EQ(h.TypeTag, "AB") << "cut at the first NUL";
    EXPECT_EQ(h.TypeTag2, "1TXD");
    EXPECT_EQ(h.Index, 77u);
    EXPECT_EQ(h.Height, 128);
    EXPECT_EQ(h.Width, 256);
    EXPECT_EQ(h.MipCount, 4294967295u);
}

// Names around the chunk sizes ReadZString reads with, each followed by more data.
class ReadZStringLength : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReadZStringLength, ReturnsTheNameWithItsNulAndStopsBehindIt) {
    const std::size_t length = GetParam();
    std::vector<std::uint8_t> bytes = {9, 9, 9};
    // The pattern must hold no zero byte, or the text would end before the expected length.
    const auto name = PatternBytes(length);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    // 0x11 shows that the byte behind the name wasn't swallowed, and the 0 after it serves the
    // last check.
    bytes.insert(bytes.end(), {0x11, 0, 0x22});
    // Stream() returns a reference to a member, so the TexFile has to outlive s.
    TexFile file(bytes);
    FileStream& s = file.Stream();
    s.Seek(3);
    const std::string text = ReadZString(s);
    // An assertion rather than an expectation, because back() on an empty string is undefined.
    ASSERT_EQ(text.size(), length + 1);
    EXPECT_EQ(text.back(), '\0');
    EXPECT_EQ(CutAtNul(text), std::string(name.begin(), name.end()));
    EXPECT_EQ(s.Position(), 3 + length + 1) << "just behind the NUL";
    std::uint8_t next = 0;
    EXPECT_EQ(s.Read(std::span<std::uint8_t>(&next, 1)), 1u);
    EXPECT_EQ(next, 0x11);
    EXPECT_EQ(ReadZString(s), "\0"s) << "a NUL right away is a text of one NUL";
}

// With 128-byte chunks, length 127 puts the NUL last in the first chunk and 128 puts it first in
// the next.
INSTANTIATE_TEST_SUITE_P(Lengths, ReadZStringLength,
                         ::testing::Values(0, 1, 127, 128, 129, 255, 256, 383, 384, 385, 5000, 70000, 200000),
                         [](const ::testing::TestParamInfo<std::size_t>& p) {
                             // The suffix must be unique and alphanumeric, such as Length127.
                             return "Length" + std::to_string(p.param);
                         });

TEST(ReadZString, StopsAtTheEndOfTheFile) {
    struct Row {
        std::size_t length;
        const char* why;
    };
    const Row rows[] = {
        {0, "already at the end"}, {5, "short"}, {128, "one chunk exactly"}, {300, "several chunks"}};
    for (const auto& r : rows) {
        std::vector<std::uint8_t> bytes = {7};
        const auto tail = PatternBytes(r.length);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        TexFile file(bytes);
        file.Stream().Seek(1);
        const std::string text = ReadZString(file.Stream());
        // Without a NUL in the file none is added, so a missing final NUL tells the caller that
        // the text ran into the end.
        EXPECT_EQ(text, std::string(tail.begin(), tail.end())) << r.why;
        EXPECT_EQ(file.Stream().Position(), bytes.size()) << r.why;
    }
}

TEST(ReadZString, PastTheEndReadsNothing) {
    TexFile file(std::vector<std::uint8_t>{1, 2, 0});
    file.Stream().Seek(10);
    EXPECT_EQ(ReadZString(file.Stream()), "");
    // The position stays at 10 in a file of 3 bytes: it isn't pulled back to the end.
    EXPECT_EQ(file.Stream().Position(), 10u);
}
