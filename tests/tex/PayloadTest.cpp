/*
 * Checks how an entry of a TEX file is found and how its payload is split into levels, using files
 * built in memory whose byte positions are known. An entry offset goes through LocatePayload, and
 * the resulting EntryInfo goes with the same stream into the RGBA, DXT or PALN walker. The good
 * cases compare positions, sizes and dimensions with the built layout. The broken ones cut bytes
 * off, move an offset or change a stored count, and then compare the error text. Some tests also
 * compare the stream's read counter before and after a walk, to hold the walker to few reads or
 * none.
 */
#include "tex/Payload.h"
#include "common/ByteIo.h"
#include "common/Error.h"
#include "tex/Catalogue.h"
#include "tex/TexTestSupport.h"

#include <gtest/gtest.h>

using namespace quornel;
using namespace quornel::test;

namespace {

// A file with one entry; the layout is kept for positions.
struct OneEntry {
    // The damage runs after Build and before the TexFile is made, so the file gets the damaged
    // bytes. The layout keeps them too, which is why tests can use layout.bytes.size() as the true
    // file size after a cut.
    explicit OneEntry(TexEntrySpec entrySpec, std::function<void(TexLayout&)> damage = {}) {
        TexBuilder b;
        b.Add(std::move(entrySpec));
        layout = b.Build();
        if (damage) {
            damage(layout);
        }
        file = std::make_unique<TexFile>(layout);
    }
    FileStream& Stream() { return file->Stream(); }
    // Where the builder put the entry, 8208 for the first one. It comes from entryOffsets, so
    // patching the table slot does not change it.
    std::uint32_t Offset() const { return layout.entryOffsets[0]; }
    // Reads the header and name again on each call and moves the stream, so read counts have to be
    // taken after it.
    EntryInfo Locate() { return LocatePayload(Stream(), Offset()); }

    TexLayout layout;
    // A pointer, because the file can only be made once the constructor body has built and damaged
    // the layout.
    std::unique_ptr<TexFile> file;
};

struct Dims {
    std::uint32_t w, h;
    // EXPECT_EQ needs this to compare whole vectors of Dims.
    bool operator==(const Dims&) const = default;
};

std::vector<Dims> DimsOf(const std::vector<MipLevelSpan>& spans) {
    std::vector<Dims> out;
    for (const auto& s : spans) {
        out.push_back({s.width, s.height});
    }
    return out;
}

// Levels lie back to back from the payload, each data block right behind its size field.
void ExpectBackToBack(const std::vector<MipLevelSpan>& spans, std::uint64_t payloadPos) {
    // Follows the chain by the spans' own dataBytes. For 1x8 RGBA with four levels the size fields
    // are expected 0, 36, 56 and 68 bytes into the payload. An empty list passes unchecked, so
    // callers compare the number of levels themselves.
    std::uint64_t pos = payloadPos;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        EXPECT_EQ(spans[k].sizeFieldPos, pos) << "level " << k + 1;
        EXPECT_EQ(spans[k].dataPos, pos + 4) << "level " << k + 1;
        pos = spans[k].dataPos + spans[k].dataBytes;
    }
}

} // namespace

// ---- Locating the payload
// ----------------------------------------------------------------------------------

class LocateName : public ::testing::TestWithParam<std::size_t> {};

// The payload position counts the full name, while the listed name is held to
// kMaxListedNameLength. With a 127-byte name the payload starts at 8208 + 36 + 127 + 1 = 8372.
TEST_P(LocateName, StandsJustBehindTheNul) {
    const std::size_t length = GetParam();
    // PatternBytes yields values from 1 to 251, so no NUL inside the name can end it early.
    const auto nameBytes = PatternBytes(length);
    TexEntrySpec entrySpec = RgbaEntry(std::string(nameBytes.begin(), nameBytes.end()), 2, 1);
    // Size and index differ from each other and from the builder's default of 0, so mixed-up or
    // unread fields show. Width 2 and height 1 do the same for the two sides, which are stored
    // height first.
    entrySpec.size = 99;
    entrySpec.index = 7;
    entrySpec.mipCount = 1;
    OneEntry f(entrySpec);
    const EntryInfo info = f.Locate();
    EXPECT_EQ(info.payloadPos, f.Offset() + 36 + length + 1);
    // Has to come before the ReadU32 below, which moves the stream. That read finds 2 * 1 * 4 = 8.
    EXPECT_EQ(f.Stream().Position(), info.payloadPos);
    EXPECT_EQ(info.name.size(), std::min(length, kMaxListedNameLength));
    EXPECT_EQ(info.header.TypeTag, "ABGR");
    EXPECT_EQ(info.header.TypeTag2, "ABGR");
    EXPECT_EQ(info.header.Width, 2);
    EXPECT_EQ(info.header.Height, 1);
    EXPECT_EQ(info.header.Size, 99u);
    EXPECT_EQ(info.header.Index, 7u);
    EXPECT_EQ(f.Stream().ReadU32(), 8u) << "the first LevelSize follows";
}

INSTANTIATE_TEST_SUITE_P(Lengths, LocateName,
                         ::testing::Values(0, 1, 127, 128, 129, 1000, kMaxListedNameLength),
                         [](const ::testing::TestParamInfo<std::size_t>& p) {
                             // GoogleTest needs a unique name for each case, so
                             // kMaxListedNameLength must not equal another length in the list.
                             return "Length" + std::to_string(p.param);
                         });

TEST(LocatePayload, RefusesAHeaderCutShort) {
    struct Row {
        const char* why;
        // Gets the layout and the offset of its only entry.
        std::function<void(TexLayout&, std::uint32_t)> damage;
    };
    const Row rows[] = {
        {"offset at the end",
         [](TexLayout& l, std::uint32_t) { l.PatchSlot(0, static_cast<std::uint32_t>(l.bytes.size())); }},
        {"35 header bytes", [](TexLayout& l, std::uint32_t at) { l.bytes.resize(at + 35); }},
        {"1 header byte", [](TexLayout& l, std::uint32_t at) { l.bytes.resize(at + 1); }},
    };
    for (const auto& r : rows) {
        TexBuilder b;
        b.Add(RgbaEntry("x", 1, 1));
        TexLayout layout = b.Build();
        r.damage(layout, layout.entryOffsets[0]);
        TexFile file(layout);
        // Goes by slots, not entryOffsets, because the first row points the slot at the end of the
        // file. The other rows leave the slot at the entry and cut the file 35 bytes or 1 byte
        // into the 36-byte header.
        EXPECT_EQ(ErrorOf([&] { LocatePayload(file.Stream(), layout.slots[0]); }),
                  "The entry header at offset " + std::to_string(layout.slots[0]) +
                      " is cut short by the end of the TEX file.")
            << r.why;
    }
}

// A name without a NUL is accepted and ends with the file, here at 8208 + 36 + 7 = 8251. The
// payload position then equals the file size, and the walkers are the ones to refuse it, as not
// even a size field fits.
TEST(LocatePayload, NameRunningToTheEndLeavesNoPayload) {
    TexEntrySpec entrySpec = RgbaEntry("endless", 1, 1);
    entrySpec.nameNul = false;
    entrySpec.payload.clear();
    OneEntry f(entrySpec);
    const EntryInfo info = f.Locate();
    EXPECT_EQ(info.name, "endless");
    EXPECT_EQ(info.payloadPos, f.layout.bytes.size());
    EXPECT_EQ(ErrorOf([&] { WalkRgbaLevels(f.Stream(), info); }),
              "Mipmap level 1 of 1 of \"endless\" runs past the end of the TEX file.");
    EXPECT_NE(ErrorOf([&] { WalkDxtLevels(f.Stream(), info); }), "");
    EXPECT_NE(ErrorOf([&] { WalkPaln(f.Stream(), info); }), "");
}

// ---- RGBA levels
// -------------------------------------------------------------------------------------------

struct RgbaCase {
    const char* name;
    std::uint16_t w, h;
    std::uint32_t mipCount;
    // The expected dimensions, main image first; their number is the expected level count, which
    // is 1 for a mipCount of 0.
    std::vector<Dims> levels;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RgbaCase. Failures then show the case name instead of raw bytes.
void PrintTo(const RgbaCase& r, std::ostream* os) {
    *os << r.name;
}

class RgbaLevels : public ::testing::TestWithParam<RgbaCase> {};

TEST_P(RgbaLevels, FollowTheHalvingRuleForMipCountLevels) {
    const RgbaCase& c = GetParam();
    OneEntry f(RgbaEntry("r", c.w, c.h, c.mipCount));
    const EntryInfo info = f.Locate();
    const auto spans = WalkRgbaLevels(f.Stream(), info);
    EXPECT_EQ(DimsOf(spans), c.levels);
    ExpectBackToBack(spans, info.payloadPos);
    for (const auto& s : spans) {
        EXPECT_EQ(s.dataBytes, std::uint64_t{s.width} * s.height * 4);
        EXPECT_EQ(s.LevelSize, s.dataBytes) << "as the builder stored it";
    }
    // Holds because the entry is the last thing in the file and the builder adds no trailer here.
    EXPECT_EQ(spans.back().dataPos + spans.back().dataBytes, f.layout.bytes.size()) << "the whole payload";
}

// Sides halve rounding down but never below 1, so 5x3 becomes 2x1 and then 1x1. Once at 1x1,
// further levels repeat it. A zero width gives a main level without data bytes, yet the next level
// is 1 wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, RgbaLevels,
    ::testing::Values(RgbaCase{"OneByEight", 1, 8, 4, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
                      RgbaCase{"FourByFourFiveLevels", 4, 4, 5, {{4, 4}, {2, 2}, {1, 1}, {1, 1}, {1, 1}}},
                      RgbaCase{"MipCountZero", 4, 2, 0, {{4, 2}}}, RgbaCase{"MipCountOne", 4, 2, 1, {{4, 2}}},
                      RgbaCase{"OddSides", 5, 3, 3, {{5, 3}, {2, 1}, {1, 1}}},
                      RgbaCase{"ZeroWidth", 0, 4, 2, {{0, 4}, {1, 2}}}),
    [](const auto& item) { return std::string(item.param.name); });

TEST(WalkRgbaLevels, OneByEightTakesTheBytesOfTheExample) {
    OneEntry f(RgbaEntry("r", 1, 8, 4));
    const EntryInfo info = f.Locate();
    const auto spans = WalkRgbaLevels(f.Stream(), info);
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[0].dataBytes, 32u);
    EXPECT_EQ(spans[1].dataBytes, 16u);
    EXPECT_EQ(spans[2].dataBytes, 8u);
    EXPECT_EQ(spans[3].dataBytes, 4u);
    EXPECT_EQ(f.layout.bytes.size() - info.payloadPos, 4u * 4 + 32 + 16 + 8 + 4);
}

// The second LevelSize shows which length was used for the step. Going by the dimensions, it is
// read 4 + 16 = 20 bytes into the payload and gives 4; a step of 7 would land among the texels of
// level 1.
TEST(WalkRgbaLevels, GoesByTheDimensionsNotLevelSize) {
    TexEntrySpec entrySpec = RgbaEntry("r", 2, 2, 2);
    StoreU32(entrySpec.payload.data(), 7); // level 1 claims 7 bytes
    OneEntry f(entrySpec);
    const auto spans = WalkRgbaLevels(f.Stream(), f.Locate());
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].LevelSize, 7u);
    EXPECT_EQ(spans[0].dataBytes, 16u);
    EXPECT_EQ(spans[1].LevelSize, 4u);
}

TEST(WalkRgbaLevels, RefusesLevelsOutsideTheFile) {
    struct Row {
        const char* why;
        std::uint16_t w, h;
        // storedLevels is what the payload is built with, claimedLevels what the header says. A
        // storedLevels of 0 marks the image that is too big to build.
        std::uint32_t storedLevels, claimedLevels;
        std::size_t cut; // bytes taken off the end
        std::string error;
    };
    // The 1x8 payload takes 76 bytes, and its level 4 is the last 8 of them: a size field and one
    // texel. Cutting 1 byte shortens the data, cutting 8 removes the whole record, and both name
    // the same level.
    const Row rows[] = {
        {"last level one byte short", 1, 8, 4, 4, 1,
         "Mipmap level 4 of 4 of \"r\" runs past the end of the TEX file."},
        {"last size field missing", 1, 8, 4, 4, 8,
         "Mipmap level 4 of 4 of \"r\" runs past the end of the TEX file."},
        {"main image short", 4, 4, 1, 1, 1,
         "Mipmap level 1 of 1 of \"r\" runs past the end of the TEX file."},
        {"more levels claimed than stored", 4, 4, 3, 5, 0,
         "Mipmap level 4 of 5 of \"r\" runs past the end of the TEX file."},
        {"huge MipCount", 1, 1, 3, 4294967295u, 0,
         "Mipmap level 4 of 4294967295 of \"r\" runs past the end of the TEX file."},
        {"huge main image", 65535, 65535, 0, 1, 0,
         "Mipmap level 1 of 1 of \"r\" runs past the end of the TEX file."},
    };
    for (const auto& r : rows) {
        TexEntrySpec entrySpec;
        if (r.storedLevels == 0) {
            // Too big to build: only a size field and a few bytes.
            entrySpec = RgbaEntry("r", 1, 1);
            // 65535 * 65535 * 4 is 17179344900 bytes, more than 32 bits can hold. The payload has
            // only 7 bytes.
            entrySpec.width = r.w;
            entrySpec.height = r.h;
            entrySpec.payload = LevelRecord(0xFFFFFFFFu, {1, 2, 3});
        } else {
            entrySpec = RgbaEntry("r", r.w, r.h, r.storedLevels);
        }
        // Set after the payload is built, so the header can claim more levels than are stored.
        entrySpec.mipCount = r.claimedLevels;
        OneEntry f(entrySpec, [&](TexLayout& l) { l.bytes.resize(l.bytes.size() - r.cut); });
        const EntryInfo info = f.Locate();
        // Taken after Locate, which reads the header itself. The walk can be refused without a
        // read because the dimensions alone give the length of RGBA levels.
        const std::uint64_t readsBefore = f.Stream().ReadCalls();
        EXPECT_EQ(ErrorOf([&] { WalkRgbaLevels(f.Stream(), info); }), r.error) << r.why;
        EXPECT_EQ(f.Stream().ReadCalls(), readsBefore) << r.why << ": refused before reading any field";
    }
}

// ---- DXT levels
// --------------------------------------------------------------------------------------------

TEST(WalkDxtLevels, TakeLevelSizeAsItStands) {
    struct Row {
        const char* why;
        std::uint32_t mipCount;
        std::vector<std::uint32_t> sizes;
        // The expected dataBytes. For DXT the stored size alone sets the step: sizes 32, 5, 0 and
        // 100 put the size fields 0, 36, 45 and 49 bytes into the payload.
        std::vector<std::uint64_t> taken;
    };
    const Row rows[] = {
        {"sizes that do not match the dimensions", 4, {32, 5, 0, 100}, {32, 5, 0, 100}},
        {"MipCount 0 is one level", 0, {32}, {32}},
        {"MipCount 1 is one level", 1, {8}, {8}},
        {"empty main level", 1, {0}, {0}},
    };
    for (const auto& r : rows) {
        TexEntrySpec entrySpec = DxtEntry("d", 1, 8, 8, r.sizes);
        // DxtEntry has set the count to the number of sizes; this replaces it so that 0 can be
        // tried with one stored level.
        entrySpec.mipCount = r.mipCount;
        OneEntry f(entrySpec);
        const EntryInfo info = f.Locate();
        const auto spans = WalkDxtLevels(f.Stream(), info);
        // Stops the test on a wrong count, before the loop indexes taken and sizes.
        ASSERT_EQ(spans.size(), r.taken.size()) << r.why;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            EXPECT_EQ(spans[k].dataBytes, r.taken[k]) << r.why;
            EXPECT_EQ(spans[k].LevelSize, r.sizes[k]) << r.why;
        }
        ExpectBackToBack(spans, info.payloadPos);
        EXPECT_EQ(DimsOf(spans).front(), (Dims{8, 8}));
    }
}

TEST(WalkDxtLevels, RefusesAChainPastTheEnd) {
    struct Row {
        const char* why;
        std::vector<std::uint32_t> sizes;
        std::uint32_t mipCount;
        // Bytes taken off the end; 0xFFFFFFFF means no cut and goes with the row whose LevelSize
        // is already beyond the file.
        std::size_t cut;
        std::string error;
    };
    // A huge count gets its own message, naming no level. A DXT level needs at least its 4-byte
    // size field, so the count can be judged against the file before walking.
    const Row rows[] = {
        {"level 3 missing", {32, 8}, 3, 0, "Mipmap level 3 of 3 of \"d\" runs past the end of the TEX file."},
        {"level 2 short", {32, 8}, 2, 1, "Mipmap level 2 of 2 of \"d\" runs past the end of the TEX file."},
        {"LevelSize beyond the file",
         {0xFFFFFFFFu},
         1,
         0xFFFFFFFFu,
         "Mipmap level 1 of 1 of \"d\" runs past the end of the TEX file."},
        {"huge MipCount",
         {32, 8},
         4294967295u,
         0,
         "\"d\" claims 4294967295 mipmap levels, more than the TEX file can hold."},
    };
    for (const auto& r : rows) {
        TexEntrySpec entrySpec;
        // DxtEntry would allocate as many pattern bytes as the size says, nearly 4 GiB here, so
        // the record is made by hand with 64 bytes behind it.
        if (r.sizes[0] == 0xFFFFFFFFu) {
            entrySpec = DxtEntry("d", 1, 4, 4, {});
            entrySpec.payload = LevelRecord(0xFFFFFFFFu, PatternBytes(64));
        } else {
            entrySpec = DxtEntry("d", 3, 4, 4, r.sizes);
        }
        entrySpec.mipCount = r.mipCount;
        OneEntry f(entrySpec, [&](TexLayout& l) {
            if (r.cut != 0xFFFFFFFFu) {
                l.bytes.resize(l.bytes.size() - r.cut);
            }
        });
        EXPECT_EQ(ErrorOf([&] { WalkDxtLevels(f.Stream(), f.Locate()); }), r.error) << r.why;
    }
}

// The 65536 zero bytes would read as 16384 empty levels, each moving on by only 4 bytes. The
// unchanged read count shows that the claim is refused up front.
TEST(WalkDxtLevels, HugeMipCountOverZerosFailsWithoutWalking) {
    TexEntrySpec entrySpec = DxtEntry("d", 1, 4, 4, {});
    entrySpec.mipCount = 4294967295u;
    entrySpec.payload.assign(1 << 16, 0); // LevelSize 0 over and over
    OneEntry f(entrySpec);
    const EntryInfo info = f.Locate();
    const std::uint64_t readsBefore = f.Stream().ReadCalls();
    EXPECT_NE(ErrorOf([&] { WalkDxtLevels(f.Stream(), info); }), "");
    EXPECT_EQ(f.Stream().ReadCalls(), readsBefore);
}

// A count of exactly kMaxMipLevels is still accepted. The levels are bare size fields, so the last
// one fills the final 4 bytes of the file and its data position is the file's end.
TEST(WalkDxtLevels, ALongChainOfEmptyLevelsTakesFewReads) {
    TexEntrySpec entrySpec = DxtEntry("d", 1, 4, 4, {});
    entrySpec.mipCount = kMaxMipLevels;
    entrySpec.payload.assign(4 * kMaxMipLevels, 0);
    OneEntry f(entrySpec);
    const EntryInfo info = f.Locate();
    const std::uint64_t readsBefore = f.Stream().ReadCalls();
    const auto spans = WalkDxtLevels(f.Stream(), info);
    EXPECT_EQ(spans.size(), kMaxMipLevels);
    EXPECT_EQ(spans.back().sizeFieldPos + 4, f.layout.bytes.size());
    EXPECT_LE(f.Stream().ReadCalls() - readsBefore, 10u) << "size fields are read in windows, not one by one";
}

// ---- PALN
// --------------------------------------------------------------------------------------------------

TEST(WalkPaln, OneIndexBlockThenThePaletteWhateverMipCount) {
    // The payload is 4 + 8 + 4 + 12 bytes for size field, indices, colour count and three 4-byte
    // colours, plus 2 stray bytes. A mipCount of 3 adds no further index blocks.
    TexEntrySpec entrySpec = PalnEntry("p", 4, 2, 3);
    entrySpec.mipCount = 3;
    entrySpec.payload.insert(entrySpec.payload.end(),
                             {0xAA, 0xBB}); // nothing behind the palette is part of it
    OneEntry f(entrySpec);
    const EntryInfo info = f.Locate();
    const PalnLayout p = WalkPaln(f.Stream(), info);
    EXPECT_EQ(p.sizeFieldPos, info.payloadPos);
    EXPECT_EQ(p.LevelSize, 8u);
    EXPECT_EQ(p.indexPos, info.payloadPos + 4);
    EXPECT_EQ(p.paletteCountPos, p.indexPos + 8);
    EXPECT_EQ(p.PaletteCount, 3u);
    EXPECT_EQ(p.palettePos, p.paletteCountPos + 4);
    EXPECT_EQ(p.palettePos + 12 + 2, f.layout.bytes.size());
}

TEST(WalkPaln, RefusesBrokenLayouts) {
    struct Row {
        const char* why;
        std::vector<std::uint8_t> payload;
        std::size_t cut;
        std::string error;
    };
    const std::string outside = "The PALN data of \"p\" runs past the end of the TEX file.";
    // The first two rows are complete in the file, so only the mismatch with 4 * 2 pixels can be
    // refused; the size must match exactly. In the cut rows, 5 bytes off leaves 7 of 8 indices, 4
    // off removes just the colour count, and 1 off leaves 7 of 8 palette bytes.
    const Row rows[] = {
        {"LevelSize one short of 4 x 2", PalnPayload(std::vector<std::uint8_t>(7), PatternBytes(8)), 0,
         "The PALN index data of \"p\" holds 7 bytes, but 4x2 pixels need 8."},
        {"LevelSize one more than 4 x 2", PalnPayload(std::vector<std::uint8_t>(9), PatternBytes(8)), 0,
         "The PALN index data of \"p\" holds 9 bytes, but 4x2 pixels need 8."},
        {"no size field", {}, 0, outside},
        {"index data short", PalnPayload(std::vector<std::uint8_t>(8), {}), 5, outside},
        {"no PaletteCount", PalnPayload(std::vector<std::uint8_t>(8), {}), 4, outside},
        {"palette short", PalnPayload(std::vector<std::uint8_t>(8), PatternBytes(8)), 1, outside},
        {"huge PaletteCount", LevelRecord(8, std::vector<std::uint8_t>(8)), 0, outside},
    };
    for (const auto& r : rows) {
        TexEntrySpec entrySpec = PalnEntry("p", 4, 2, 2);
        entrySpec.payload = r.payload;
        // Chosen by the row's text, so renaming the row means changing this line too. The count
        // asks for 4294967295 colours of 4 bytes, while 16 bytes follow it.
        if (std::string(r.why) == "huge PaletteCount") {
            ByteWriter(entrySpec.payload).U32(0xFFFFFFFFu);
            entrySpec.payload.resize(entrySpec.payload.size() + 16, 1);
        }
        OneEntry f(entrySpec, [&](TexLayout& l) { l.bytes.resize(l.bytes.size() - r.cut); });
        EXPECT_EQ(ErrorOf([&] { WalkPaln(f.Stream(), f.Locate()); }), r.error) << r.why;
    }
}
