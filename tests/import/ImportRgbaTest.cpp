// Targa to RGBA import: level 1, the mipmap chain, Xbox order, and refusals that leave the TEX file
// unchanged.
#include "codecs/XboxSwizzle.h"
#include "import/Importers.h"
#include "import/Resample.h"
#include "support/CaseName.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>

namespace quornel::test {
namespace {

// Imports Targa pictures into an RGBA entry of a TEX file on disk and compares the resulting bytes
// and the reporter's events with expectations worked out here. Picture supplies pixels that vary
// in all four channels, ExpectedChain reduces them level by level, and Fixture::With lays those
// levels over the file as built; comparing the whole file then also catches a stray write outside
// the entry. StoredLevels goes the other way and cuts single levels out of the file for tests that
// look at a few bytes. The parameterised suites repeat one check over sizes, row orders or refused
// inputs.
std::vector<TColorRGBA> Picture(std::uint32_t w, std::uint32_t h, std::uint8_t seed = 0) {
    std::vector<TColorRGBA> pixels(std::size_t{w} * h);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // 37 is odd, so the low byte of v takes all 256 values before it repeats, and swapped or
        // shifted pixels show up. With seed 0, pixel 0 is {0, 1, 2, 3} and pixel 1 is {37, 112, 5,
        // 154}.
        const auto v = static_cast<std::uint32_t>(i * 37 + seed);
        pixels[i] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v * 3 + 1),
                     static_cast<std::uint8_t>(v * 7 + 2), static_cast<std::uint8_t>(v * 11 + 3)};
    }
    return pixels;
}

// The chain the import must write, computed here level by level from the one above: colours through the
// resampler, alpha as the mean of samples (2x, 2y) and (2x + 1, 2y + 1), clamped into a level of side 1.
std::vector<std::vector<std::uint8_t>> ExpectedChain(const std::vector<TColorRGBA>& level1, std::uint32_t w,
                                                     std::uint32_t h, std::uint32_t levels) {
    std::vector<std::vector<std::uint8_t>> chain{LevelBytes(level1)};
    // The bitmap has room for three channels only, in the order blue, green, red, so alpha travels
    // beside it in its own array, row by row from (0, 0).
    TBitmap24 colours(w, h);
    std::vector<std::uint8_t> alpha;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const TColorRGBA& p = level1[std::size_t{y} * w + x];
            colours.Row(y)[x * 3 + 0] = p.b;
            colours.Row(y)[x * 3 + 1] = p.g;
            colours.Row(y)[x * 3 + 2] = p.r;
            alpha.push_back(p.a);
        }
    }
    // n is the level number as the import counts it. Level 1 is already in the chain, so levels of
    // 0 or 1 leaves just that one.
    for (std::uint32_t n = 2; n <= levels; ++n) {
        // HalveLevel changes w and h in place, so the size of the level above is kept first;
        // indexing alpha below needs the old width.
        const std::uint32_t pw = w;
        const std::uint32_t ph = h;
        HalveLevel(w, h);
        TBitmap24 next(w, h);
        ResampleBitmap(colours, next, Lanczos3, 3.0f);
        std::vector<std::uint8_t> nextAlpha;
        std::vector<std::uint8_t> level;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                // Only the second sample can fall outside. In a 1 x 8 level pw is 1, so x = 0
                // gives min(1, 0) = 0 and the column stays 0, while the first sample 2 * x is 0
                // anyway.
                const std::uint32_t x2 = std::min(2 * x + 1, pw - 1);
                const std::uint32_t y2 = std::min(2 * y + 1, ph - 1);
                // The two bytes are added as int, so the sum cannot wrap, and the division drops
                // the half: 0 and 255 give 127.
                const auto a =
                    static_cast<std::uint8_t>((alpha[2 * y * pw + 2 * x] + alpha[y2 * pw + x2]) / 2);
                nextAlpha.push_back(a);
                // The stored order is red, green, blue, alpha, so the bitmap's bytes 2, 1, 0 are
                // read backwards.
                level.insert(level.end(),
                             {next.Row(y)[x * 3 + 2], next.Row(y)[x * 3 + 1], next.Row(y)[x * 3], a});
            }
        }
        chain.push_back(level);
        // The reduced level becomes the source of the next pass. Colours and alpha must move on
        // together, since both are read with the same pw and ph.
        colours = std::move(next);
        alpha = std::move(nextAlpha);
    }
    return chain;
}

// The level data of an RGBA entry as the TEX file holds it, by the halving rule.
std::vector<std::vector<std::uint8_t>> StoredLevels(const std::vector<std::uint8_t>& bytes, std::size_t pos,
                                                    std::uint32_t w, std::uint32_t h, std::uint32_t levels) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::uint32_t n = 1; n <= levels; ++n) {
        // The size comes from width and height, not from the 4-byte field in front of the level,
        // so the walk stays right even when a test stores a wrong size there.
        const std::size_t size = std::size_t{w} * h * 4;
        out.push_back(Slice(bytes, pos + 4, size));
        pos += 4 + size;
        HalveLevel(w, h);
    }
    return out;
}

// The RGBA entry is number 1 and sits between two DXT entries, so writing before its start or past
// its end changes a neighbour and breaks a whole-file comparison.
struct Fixture {
    Fixture(std::uint16_t w, std::uint16_t h, std::uint32_t mipCount)
        : tex(LayoutOf({DxtEntry("before", 1, 4, 4, {8}), RgbaEntry("rgba", w, h, mipCount),
                        DxtEntry("after", 1, 4, 4, {8})})) {}

    // Writes the Targa next to the TEX file and imports it into entry 1. Tests that use other
    // entries or a missing Targa call ImportTgaToRgba themselves.
    void Import(const std::vector<std::uint8_t>& tga, bool xbox = false) {
        WriteBytes(tex / "in.tga", tga);
        ImportTgaToRgba(tex.Stream(), reporter, xbox, tex.Offset(1), tex / "in.tga");
    }
    // The file as built with the entry's levels replaced by these.
    std::vector<std::uint8_t> With(const std::vector<std::vector<std::uint8_t>>& levels) const {
        // Starts from the bytes as built, not from the file as it is now, so everything outside
        // the given levels is expected to be untouched.
        auto bytes = tex.Original();
        std::size_t pos = PayloadPos(tex.Offset(1), "rgba");
        for (const auto& level : levels) {
            // Copying starts after the 4-byte size field, which therefore keeps its built value in
            // the expected file. The levels must have the sizes the entry was built with, or the
            // following positions drift.
            std::copy(level.begin(), level.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4));
            pos += 4 + level.size();
        }
        return bytes;
    }

    TexOnDisk tex;
    RecordingReporter reporter;
};

TEST(ImportTgaToRgbaTest, ChainOf256x64WithNineLevels) {
    Fixture f(256, 64, 9);
    const auto picture = Picture(256, 64);
    f.Import(TgaBytes(256, 64, picture));
    // The order of the events is part of the check. 65536 is 256 * 64 * 4, and the caption is
    // recorded as the raw format text, with its placeholder unfilled.
    std::vector<std::string> expected = {
        "status: TGA->RGBA: [1/5] Reading TGA file...",
        "status: TGA->RGBA: [2/5] Reading TEX file...",
        "status: TGA->RGBA: [3/5] Converting data to RGBA...",
        "status: TGA->RGBA: [4/5] Writing RGBA data to TEX file (65536 bytes)...",
        "caption: Computing MipMaps... %d%%",
        "progress: 11"};
    // Width 256 needs eight halvings to reach 1, which with level 1 makes nine levels. The height
    // gets to 1 at 4x1 and stays there while the width goes on shrinking.
    const std::vector<std::string> sizes = {"128x32", "64x16", "32x8", "16x4", "8x2", "4x1", "2x1", "1x1"};
    const std::vector<std::string> bytes = {"16384", "4096", "1024", "256", "64", "16", "8", "4"};
    // Level n of 9 as a percentage, rounded to nearest: 5 / 9 is 55.6 and gives 56, while 4 / 9 is
    // 44.4 and gives 44.
    const std::vector<std::string> percents = {"22", "33", "44", "56", "67", "78", "89", "100"};
    for (std::size_t n = 2; n <= 9; ++n) {
        // The progress of a level is reported before its two status lines, so the bar already
        // shows 100 while level 9 is being computed.
        expected.push_back("progress: " + percents[n - 2]);
        expected.push_back("status: TGA->RGBA: [4/5] Computing mipmap " + std::to_string(n) + " (" +
                           sizes[n - 2] + ")...");
        expected.push_back("status: TGA->RGBA: [4/5] Writing mipmap " + std::to_string(n) + " (" +
                           bytes[n - 2] + " bytes)...");
    }
    // The closing 100 comes in addition to the one for level 9, so the value appears twice.
    expected.push_back("progress: 100");
    expected.push_back("status: TGA->RGBA: [5/5] Done! (Import successfull)");
    EXPECT_EQ(f.reporter.events, expected) << Joined(f.reporter.events);
    EXPECT_EQ(f.tex.Bytes(), f.With(ExpectedChain(picture, 256, 64, 9)));
}

// The four alphas are all different, so the result tells which samples were used: the diagonal
// gives (0 + 255) / 2 = 127, whereas the mean of all four would be 101.
TEST(ImportTgaToRgbaTest, TwoByTwoAlphaTakesTheDiagonal) {
    Fixture f(2, 2, 2);
    // Alphas 0 at (0, 0), 100 at (1, 0), 50 at (0, 1), 255 at (1, 1).
    const std::vector<TColorRGBA> picture = {
        {10, 20, 30, 0}, {200, 200, 200, 100}, {90, 90, 90, 50}, {1, 2, 3, 255}};
    f.Import(TgaBytes(2, 2, picture));
    const auto levels = StoredLevels(f.tex.Bytes(), PayloadPos(f.tex.Offset(1), "rgba"), 2, 2, 2);
    EXPECT_EQ(levels[0], LevelBytes(picture));
    // Reducing 2 to 1 keeps the first column and row: the top-left pixel's colour.
    EXPECT_EQ(levels[1], (std::vector<std::uint8_t>{10, 20, 30, 127}));
}

// The mean of two equal alphas must be that alpha at each reduction, (200 + 200) / 2 = 200, with
// no drift as the levels get smaller.
TEST(ImportTgaToRgbaTest, EvenAlphaStaysEven) {
    Fixture f(4, 4, 3);
    auto picture = Picture(4, 4);
    for (auto& p : picture) {
        p.a = 200;
    }
    f.Import(TgaBytes(4, 4, picture));
    const auto levels = StoredLevels(f.tex.Bytes(), PayloadPos(f.tex.Offset(1), "rgba"), 4, 4, 3);
    // Index 1 is level 2; level 1 is a plain copy and is left out. The inner loop starts at byte 3
    // and steps by 4 to visit the alpha bytes alone.
    for (std::size_t n = 1; n < 3; ++n) {
        for (std::size_t i = 3; i < levels[n].size(); i += 4) {
            EXPECT_EQ(levels[n][i], 200) << "level " << n + 1;
        }
    }
}

struct ThinRow {
    std::uint16_t w, h;
    std::uint32_t mipCount;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
// parameter of a failing test, so it has to stay in the namespace of the type.
void PrintTo(const ThinRow& r, std::ostream* os) {
    *os << r.w << " x " << r.h << ", MipCount " << r.mipCount;
}

class ImportRgbaThinTest : public ::testing::TestWithParam<ThinRow> {};

// Levels one pixel wide or high: the second alpha sample stays in the first sample's column or row.
TEST_P(ImportRgbaThinTest, SecondAlphaSampleStaysInsideTheLevel) {
    const ThinRow& row = GetParam();
    Fixture f(row.w, row.h, row.mipCount);
    const auto picture = Picture(row.w, row.h, 5);
    f.Import(TgaBytes(row.w, row.h, picture));
    EXPECT_TRUE(f.reporter.Errors().empty()) << Joined(f.reporter.events);
    EXPECT_EQ(f.tex.Bytes(), f.With(ExpectedChain(picture, row.w, row.h, row.mipCount)));
}

// 1 x 1 with three levels and 4 x 4 with five go on after the size has reached 1 x 1, so the last
// levels repeat that size. 3 x 5 covers odd sides: it becomes 1 x 2, then 1 x 1.
INSTANTIATE_TEST_SUITE_P(Thin, ImportRgbaThinTest,
                         ::testing::Values(ThinRow{1, 8, 4}, ThinRow{8, 1, 4}, ThinRow{1, 1, 3},
                                           ThinRow{4, 4, 5}, ThinRow{3, 5, 3}),
                         [](const ::testing::TestParamInfo<ThinRow>& p) {
                             // Test names may hold only letters, digits and underscores, hence
                             // "1x8MipCount4" without spaces.
                             return std::to_string(p.param.w) + "x" + std::to_string(p.param.h) + "MipCount" +
                                    std::to_string(p.param.mipCount);
                         });

// Calls the alpha reduction directly with the source size first and the target size second. The
// odd sums pin down the rounding: (30 + 41) / 2 gives 35, and (1 + 4) / 2 gives 2 in the 3 x 3
// case, where the 9 in the last corner must not count.
TEST(NextLevelAlphaTest, OnePixelWideUsesColumnZeroOnePixelHighUsesRowZero) {
    // 1 x 4 -> 1 x 2: samples (0, 2y) and (0, 2y + 1).
    EXPECT_EQ(NextLevelAlpha({10, 20, 30, 41}, 1, 4, 1, 2), (std::vector<std::uint8_t>{15, 35}));
    // 4 x 1 -> 2 x 1: samples (2x, 0) and (2x + 1, 0).
    EXPECT_EQ(NextLevelAlpha({10, 20, 30, 41}, 4, 1, 2, 1), (std::vector<std::uint8_t>{15, 35}));
    // 1 x 1 -> 1 x 1: the one sample twice.
    EXPECT_EQ(NextLevelAlpha({77}, 1, 1, 1, 1), (std::vector<std::uint8_t>{77}));
    // 3 x 3 -> 1 x 1: (0, 0) and (1, 1).
    EXPECT_EQ(NextLevelAlpha({1, 0, 0, 0, 4, 0, 0, 0, 9}, 3, 3, 1, 1), (std::vector<std::uint8_t>{2}));
}

// A MipCount of 0 must behave exactly like 1: level 1 is written and no mipmap is computed. The
// first 100 is level 1 of 1, the second is the closing one.
TEST(ImportTgaToRgbaTest, OneLevelShowsTheCaptionAtOneHundred) {
    for (const std::uint32_t mipCount : {0u, 1u}) {
        Fixture f(4, 2, mipCount);
        const auto picture = Picture(4, 2);
        f.Import(TgaBytes(4, 2, picture));
        EXPECT_EQ(
            f.reporter.events,
            (std::vector<std::string>{"status: TGA->RGBA: [1/5] Reading TGA file...",
                                      "status: TGA->RGBA: [2/5] Reading TEX file...",
                                      "status: TGA->RGBA: [3/5] Converting data to RGBA...",
                                      "status: TGA->RGBA: [4/5] Writing RGBA data to TEX file (32 bytes)...",
                                      "caption: Computing MipMaps... %d%%", "progress: 100", "progress: 100",
                                      "status: TGA->RGBA: [5/5] Done! (Import successfull)"}))
            << "MipCount " << mipCount;
        EXPECT_EQ(f.tex.Bytes(), f.With({LevelBytes(picture)}));
    }
}

// The plain import serves as the reference, so this test covers only the reordering; the colours
// and alphas of the chain are checked elsewhere. The levels are 8x4, 4x2, 2x1 and 1x1.
TEST(ImportTgaToRgbaTest, XboxSwizzlesEachLevelWithItsOwnSize) {
    Fixture plain(8, 4, 4);
    Fixture xbox(8, 4, 4);
    const auto picture = Picture(8, 4, 9);
    plain.Import(TgaBytes(8, 4, picture));
    xbox.Import(TgaBytes(8, 4, picture), true);
    const std::size_t pos = PayloadPos(plain.tex.Offset(1), "rgba");
    const auto linear = StoredLevels(plain.tex.Bytes(), pos, 8, 4, 4);
    const auto swizzled = StoredLevels(xbox.tex.Bytes(), pos, 8, 4, 4);
    std::uint32_t w = 8;
    std::uint32_t h = 4;
    for (std::size_t n = 0; n < 4; ++n) {
        std::vector<std::uint8_t> expected(linear[n].size());
        // w and h must be the size of this very level; they are halved at the end of the loop, in
        // step with n.
        SwizzleLevel(linear[n], expected, w, h, 4, false);
        EXPECT_EQ(swizzled[n], expected) << "level " << n + 1 << " (" << w << "x" << h << ")";
        HalveLevel(w, h);
    }
    // Guards the loop above: if swizzling left the data as it was, both sides would still agree
    // there.
    EXPECT_NE(swizzled[0], linear[0]);
    EXPECT_EQ(swizzled[3], linear[3]) << "a 1 x 1 level is its 4 bytes";
    // Statuses leaves out captions and progress, so index 3 is the write of level 1, 4 the
    // computing of mipmap 2 and 5 its write. The sizes are 8 * 4 * 4 = 128 and 4 * 2 * 4 = 32.
    const auto statuses = xbox.reporter.Statuses();
    EXPECT_EQ(statuses.at(3), "TGA->RGBA: [4/5] Writing Xbox RGBA data to TEX file (128 bytes)...");
    EXPECT_EQ(statuses.at(5), "TGA->RGBA: [4/5] Writing Xbox mipmap 2 (32 bytes)...");
}

TEST(ImportTgaToRgbaTest, TopLeftAndBottomLeftFilesGiveTheSameBytes) {
    const auto picture = Picture(5, 3, 2);
    Fixture bottom(5, 3, 2);
    Fixture top(5, 3, 2);
    bottom.Import(TgaBytes(5, 3, picture, 0x08));
    top.Import(TgaBytes(5, 3, picture, 0x28));
    EXPECT_TRUE(top.reporter.Errors().empty()) << Joined(top.reporter.events);
    EXPECT_EQ(bottom.tex.Bytes(), top.tex.Bytes());
    // Two equal files could both be upside down, so one of them is also held against the expected
    // chain.
    EXPECT_EQ(bottom.tex.Bytes(), bottom.With(ExpectedChain(picture, 5, 3, 2)));
}

// Level 2 is computed while the Targa is read, band by band as the rows come in, from the top or from the
// bottom: heights that are no multiple of a band, and pictures taller than one hand-over of rows, in every
// order the rows can arrive.
struct ArrivalCase {
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t descriptor; // 0x08 bottom-left, 0x28 top-left, 0x18 bottom-right, 0x38 top-right
};

// The descriptor is converted to int because a byte-sized integer would be streamed as a
// character; 0x28 prints as 40.
void PrintTo(const ArrivalCase& r, std::ostream* os) {
    *os << r.width << " x " << r.height << ", descriptor " << int(r.descriptor);
}

class ImportRgbaArrivalTest : public ::testing::TestWithParam<ArrivalCase> {};

TEST_P(ImportRgbaArrivalTest, EveryRowOrderGivesTheChain) {
    const ArrivalCase& c = GetParam();
    // The full chain down to 1 x 1, set by the longer side. For 33 x 203 the bit width of 203 is
    // 8, which gives 8 levels with heights 203, 101, 50, 25, 12, 6, 3 and 1.
    const std::uint32_t levels = 1 + std::bit_width(std::uint32_t{std::max(c.width, c.height)}) - 1;
    Fixture f(c.width, c.height, levels);
    const auto picture = Picture(c.width, c.height, 5);
    f.Import(TgaBytes(c.width, c.height, picture, c.descriptor));
    // Stops here on a reported error, so that its message is not buried under a long byte
    // comparison.
    ASSERT_TRUE(f.reporter.Errors().empty()) << Joined(f.reporter.events);
    EXPECT_EQ(f.tex.Bytes(), f.With(ExpectedChain(picture, c.width, c.height, levels)));
}

// The tests are named by position. Numbers 0 to 3 share one picture size and differ only in the
// descriptor, so a failure in just some of them points to the row order.
INSTANTIATE_TEST_SUITE_P(Orders, ImportRgbaArrivalTest,
                         ::testing::Values(ArrivalCase{33, 203, 0x08}, ArrivalCase{33, 203, 0x28},
                                           ArrivalCase{33, 203, 0x18}, ArrivalCase{33, 203, 0x38},
                                           ArrivalCase{3, 130, 0x08}, ArrivalCase{130, 9, 0x08},
                                           ArrivalCase{64, 128, 0x08}, ArrivalCase{64, 128, 0x28}),
                         [](const auto& item) { return std::to_string(item.index); });

TEST(ImportTgaToRgbaTest, TargaFaultIsReportedBeforeAnEntryFault) {
    // The entry is looked at before the Targa is read; its fault must still come second.
    TexEntrySpec e = RgbaEntry("rgba", 4, 4, 3);
    // Drops the last byte of level 3, the end of the file's only entry, so the TEX file has a
    // fault of its own besides the Targa's.
    e.payload.pop_back();
    TexOnDisk tex(LayoutOf({e}));
    auto tga = TgaBytes(4, 4, Picture(4, 4));
    // Byte 2 of a Targa header is the image type, and 10 means run-length encoded true colour,
    // which the import refuses.
    tga[2] = 10;
    WriteBytes(tex / "in.tga", tga);
    RecordingReporter reporter;
    ImportTgaToRgba(tex.Stream(), reporter, false, tex.Offset(), tex / "in.tga");
    const std::string error = "Error: Source file is not an uncompressed Targa 32bpp (w/alpha channel) file";
    // The complete list is compared, so a second error about the shortened entry, or the status of
    // step 2, would fail the test.
    EXPECT_EQ(reporter.events, (std::vector<std::string>{"status: TGA->RGBA: [1/5] Reading TGA file...",
                                                         "status: " + error, "error: " + error}))
        << Joined(reporter.events);
    EXPECT_TRUE(tex.Unchanged());
}

// One Targa that the import must refuse, with the message it must give. error holds the text
// without its "Error: " prefix, which the test adds.
struct RefusalRow {
    const char* name;
    // A function rather than the bytes, so the picture is built when the test runs and not while
    // the parameters are being registered.
    std::function<std::vector<std::uint8_t>()> tga;
    std::string error;
    bool texRead; // the refusal comes after the TEX file was read
};

void PrintTo(const RefusalRow& r, std::ostream* os) {
    *os << r.name;
}

class ImportRgbaRefusalTest : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ImportRgbaRefusalTest, RefusedAndUnchanged) {
    const RefusalRow& row = GetParam();
    Fixture f(4, 4, 3);
    f.Import(row.tga());
    std::vector<std::string> expected = {"status: TGA->RGBA: [1/5] Reading TGA file..."};
    if (row.texRead) {
        expected.push_back("status: TGA->RGBA: [2/5] Reading TEX file...");
    }
    // A refusal is announced twice with the same text, first as a status and then as an error.
    expected.push_back("status: Error: " + row.error);
    expected.push_back("error: Error: " + row.error);
    EXPECT_EQ(f.reporter.events, expected) << Joined(f.reporter.events);
    EXPECT_TRUE(f.tex.Unchanged());
}

// The wrong sizes can be judged only against the entry, so those refusals follow the reading of
// the TEX file; the image type is known from the Targa alone and is refused before it. OneRowShort
// has the right width, so the height has to be compared as well.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ImportRgbaRefusalTest,
    ::testing::Values(RefusalRow{"OneRowShort", [] { return TgaBytes(4, 3, Picture(4, 3)); },
                                 "Wrong TGA resolution 4x3 [should be 4x4]", true},
                      RefusalRow{"TooWide", [] { return TgaBytes(128, 64, Picture(128, 64)); },
                                 "Wrong TGA resolution 128x64 [should be 4x4]", true},
                      RefusalRow{"RunLengthEncoded",
                                 [] {
                                     auto b = TgaBytes(4, 4, Picture(4, 4));
                                     b[2] = 10;
                                     return b;
                                 },
                                 "Source file is not an uncompressed Targa 32bpp (w/alpha channel) file",
                                 false}),
    [](const ::testing::TestParamInfo<RefusalRow>& item) { return std::string(item.param.name); });

TEST(ImportTgaToRgbaTest, LevelPastTheEndOfTheTexFileIsRefusedBeforeAnyWrite) {
    // Level 3 of 3 is cut short by the end of the file: not even level 1 may change.
    TexEntrySpec e = RgbaEntry("rgba", 4, 4, 3);
    // Level 3 needs a size field and 1 * 1 * 4 bytes, and now lacks the last of them. Levels 1 and
    // 2 still fit, so an import that checked each level only as it wrote it would already have
    // changed them.
    e.payload.pop_back();
    TexOnDisk tex(LayoutOf({e}));
    WriteBytes(tex / "in.tga", TgaBytes(4, 4, Picture(4, 4)));
    RecordingReporter reporter;
    ImportTgaToRgba(tex.Stream(), reporter, false, tex.Offset(), tex / "in.tga");
    EXPECT_EQ(reporter.Errors(),
              (std::vector<std::string>{
                  "Error: Mipmap level 3 of 3 of \"rgba\" runs past the end of the TEX file."}));
    EXPECT_TRUE(tex.Unchanged());
}

TEST(ImportTgaToRgbaTest, EmptyPictureWithMipmapsIsRefusedBeforeAnyWrite) {
    // 0 x 4 with MipCount 3: the halving rule gives 1 x 2 and 1 x 1 levels, which nothing can be reduced
    // into.
    TexOnDisk tex(LayoutOf({RgbaEntry("rgba", 0, 4, 3)}));
    // A Targa of 0 x 4 matches the entry's size, so the refusal comes from the empty picture and
    // not from the resolution check.
    WriteBytes(tex / "in.tga", TgaBytes(0, 4, {}));
    RecordingReporter reporter;
    ImportTgaToRgba(tex.Stream(), reporter, false, tex.Offset(), tex / "in.tga");
    EXPECT_EQ(reporter.Errors(),
              (std::vector<std::string>{"Error: Cannot compute the mipmaps of an empty 0x4 texture"}));
    EXPECT_TRUE(tex.Unchanged());
}

// With one level there is nothing to reduce, so an empty picture is accepted. Level 1 has 0 bytes,
// so here an unchanged file is the sign of success and not of a refusal. The Xbox flag is set to
// take the empty level through that path too.
TEST(ImportTgaToRgbaTest, EmptyPictureWithoutMipmapsIsImported) {
    TexOnDisk tex(LayoutOf({RgbaEntry("rgba", 0, 0, 1)}));
    WriteBytes(tex / "in.tga", TgaBytes(0, 0, {}));
    RecordingReporter reporter;
    ImportTgaToRgba(tex.Stream(), reporter, true, tex.Offset(), tex / "in.tga");
    EXPECT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    EXPECT_TRUE(tex.Unchanged());
}

TEST(ImportTgaToRgbaTest, MissingTargaIsReported) {
    Fixture f(4, 4, 1);
    ImportTgaToRgba(f.tex.Stream(), f.reporter, false, f.tex.Offset(1), f.tex / "missing.tga");
    // Has to be an ASSERT, because the next line reads element 0 and must not run on an empty
    // list.
    ASSERT_EQ(f.reporter.Errors().size(), 1u);
    // Only the file name is looked for, which leaves the rest of the message free to change.
    EXPECT_NE(f.reporter.Errors()[0].find("missing.tga"), std::string::npos) << f.reporter.Errors()[0];
    EXPECT_TRUE(f.tex.Unchanged());
}

TEST(ImportTgaToRgbaTest, StoredLevelSizesAreNotConsulted) {
    TexEntrySpec e = RgbaEntry("rgba", 2, 2, 2);
    StoreU32(e.payload.data(), 1);      // level 1 claims 1 byte
    // Level 2's size field lies at 20: the 4-byte field of level 1 plus its 2 * 2 * 4 = 16 bytes
    // of data.
    StoreU32(e.payload.data() + 20, 0); // level 2 claims none
    TexOnDisk tex(LayoutOf({e}));
    const auto picture = Picture(2, 2);
    WriteBytes(tex / "in.tga", TgaBytes(2, 2, picture));
    RecordingReporter reporter;
    ImportTgaToRgba(tex.Stream(), reporter, false, tex.Offset(), tex / "in.tga");
    EXPECT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    const auto levels = StoredLevels(tex.Bytes(), PayloadPos(tex.Offset(), "rgba"), 2, 2, 2);
    // Both levels must be written in full, 16 and 4 bytes, although the fields claim 1 and 0; the
    // sizes follow from the entry's width and height.
    EXPECT_EQ(levels, ExpectedChain(picture, 2, 2, 2));
    EXPECT_EQ(U32At(tex.Bytes(), PayloadPos(tex.Offset(), "rgba")), 1u) << "size fields are never written";
}

} // namespace
} // namespace quornel::test
