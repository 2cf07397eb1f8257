/*
 * Builds TEX files with chosen layouts, runs ReadCatalogue over them and checks the rows, the
 * per-kind counts, the reported events and the number of stream reads. Most tests go through
 * Parse, which gathers all of these from one run; the header tests call ReadCatalogue directly
 * because they expect an exception. The parameterised suites take a table of cases, each with a
 * readable name, and the single tests cover slot order, tags, row texts, name lengths and read
 * bounds. Expected type texts are the stored tag bytes in reverse, so "ABGR" in a file is listed
 * as "RGBA".
 */
#include "tex/Catalogue.h"
#include "common/ByteIo.h"
#include "common/Error.h"
#include "support/RecordingReporter.h"
#include "tex/TexTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quornel;
using namespace quornel::test;
using namespace std::string_literals;

namespace {

// Holds what is left of a run after the file is closed: the result, the events in order and the
// stream's read count.
struct Parsed {
    Catalogue catalogue;
    RecordingReporter reporter;
    std::uint64_t readCalls = 0;
};

// The default filters list every kind. The read count covers the stream's whole life, so the
// bounds in the tests include the reads of the header and the offset table.
Parsed Parse(const TexLayout& layout, const TypeFilters& filters = {}) {
    TexFile file(layout);
    Parsed p;
    p.catalogue = ReadCatalogue(file.Stream(), filters, p.reporter);
    p.readCalls = file.Stream().ReadCalls();
    return p;
}

// The four kind counts include hidden entries. Unrecognised entries have no count of their own in
// this text: the five entries of MixedLayout give 1 / 1 / 1 / 1 whatever the filters are.
std::string DoneText(int rgba, int dxt1, int dxt3, int paln, int hidden) {
    return "Parse TEX: Done! " + std::to_string(rgba) + " RGBA / " + std::to_string(dxt1) + " DXT1 / " +
           std::to_string(dxt3) + " DXT3 / " + std::to_string(paln) + " PALN textures in TEX (" +
           std::to_string(hidden) + " textures were hidden)";
}

std::vector<std::string> Types(const Catalogue& c) {
    std::vector<std::string> out;
    for (const auto& row : c.rows) {
        out.push_back(row.type);
    }
    return out;
}

// The tag is given as the file stores it, back to front: "XYZW" here is listed as "WZYX".
TexEntrySpec Tagged(std::string tag, std::string name = "t") {
    TexEntrySpec e;
    e.tag = std::move(tag);
    e.name = std::move(name);
    return e;
}

// One entry of each kind and one unrecognised, in that order.
TexLayout MixedLayout() {
    TexBuilder b;
    b.Add(RgbaEntry("rgba", 2, 2));
    // A 4 x 4 picture is a single compressed block, which takes 8 bytes in DXT1 and 16 in DXT3.
    b.Add(DxtEntry("dxt1", 1, 4, 4, {8}));
    b.Add(DxtEntry("dxt3", 3, 4, 4, {16}));
    b.Add(PalnEntry("paln", 2, 2, 2));
    b.Add(Tagged("XXXX", "odd"));
    return b.Build();
}

} // namespace

// ---- Header acceptance
// -------------------------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    // A function rather than ready bytes, so that a file is built when its test runs and not while
    // the static table is initialised.
    std::function<std::vector<std::uint8_t>()> bytes;
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup; without it, a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const HeaderCase& r, std::ostream* os) {
    *os << r.name;
}

// A valid file whose slots are all empty. The one trailer byte matters, since a table that ends
// exactly at the file's end is refused. The change runs after the trailer is set and before Build,
// so a case can alter header fields or clear the trailer again.
std::vector<std::uint8_t> EmptyTex(std::function<void(TexBuilder&)> change = {}) {
    TexBuilder b;
    b.trailer = {0};
    // Calling an empty std::function would throw, and the usual layout passes none.
    if (change) {
        change(b);
    }
    return b.Build().bytes;
}

// Takes the bytes by value and shortens the copy. The cases cut to 15 bytes, one short of the
// header, and to 16, the header with no table behind it.
std::vector<std::uint8_t> FirstBytes(std::vector<std::uint8_t> bytes, std::size_t count) {
    bytes.resize(count);
    return bytes;
}

const HeaderCase kHeaderCases[] = {
    {"UsualLayout", [] { return EmptyTex(); }, true},
    {"EmptyFile", [] { return std::vector<std::uint8_t>{}; }, false},
    {"FifteenBytes", [] { return FirstBytes(EmptyTex(), 15); }, false},
    {"HeaderOnly", [] { return FirstBytes(EmptyTex(), 16); }, false},
    {"Signature2Is5", [] { return EmptyTex([](TexBuilder& b) { b.header.Signature2 = 5; }); }, false},
    {"Signature1Is4", [] { return EmptyTex([](TexBuilder& b) { b.header.Signature1 = 4; }); }, false},
    {"TableEndEqualsFileSize", [] { return EmptyTex([](TexBuilder& b) { b.trailer.clear(); }); }, false},
    {"TableOneSlotShort", [] { return EmptyTex([](TexBuilder& b) { b.header.OffsetTableEnd -= 4; }); },
     false},
    {"TableOneSlotLong", [] { return EmptyTex([](TexBuilder& b) { b.header.OffsetTableEnd += 4; }); }, false},
    {"TableStartPastTheEnd",
     [] {
         return EmptyTex([](TexBuilder& b) {
             // In 32-bit arithmetic, 0x1000 - 0xFFFFF000 wraps to 0x2000, which is 8192 bytes or
             // 2048 slots of 4 bytes: exactly the right table length. A check of the length alone
             // would let this header pass.
             b.header.OffsetTableStart = 0xFFFFF000u;
             b.header.OffsetTableEnd = 0x1000;
         });
     },
     false},
};

class HeaderAcceptance : public ::testing::TestWithParam<HeaderCase> {};

// An accepted file must also give a total of 0, as its slots are all empty. A refused one must
// throw Error with the exact text; an exception of another type isn't caught here and fails the
// test.
TEST_P(HeaderAcceptance, AcceptsOnlyTheExactLayout) {
    const HeaderCase& c = GetParam();
    TexFile file(c.bytes());
    RecordingReporter reporter;
    if (c.accepted) {
        const Catalogue cat = ReadCatalogue(file.Stream(), {}, reporter);
        EXPECT_EQ(cat.total, 0u);
        return;
    }
    try {
        ReadCatalogue(file.Stream(), {}, reporter);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Source file doesn't seems to be a Tessaline TEX file.");
    }
    // This pins the order inside ReadCatalogue: the header is checked before the first status text
    // goes out.
    EXPECT_TRUE(reporter.events.empty()) << "a refused file reports nothing before the caller's error";
}

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderAcceptance, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& item) { return std::string(item.param.name); });

// ---- Slots and the reports
// ---------------------------------------------------------------------------------

TEST(ReadCatalogue, EmptySlotsAreSkippedAndOrderIsSlotOrder) {
    // Skip leaves slots empty, so the entries land in slots 2 and 4. Empty slots don't count
    // towards the total, hence 2 for both the total and the shown count.
    TexBuilder b;
    b.Skip(2);
    b.Add(RgbaEntry("first", 1, 1));
    b.Skip(1);
    b.Add(RgbaEntry("second", 1, 1));
    const TexLayout layout = b.Build();
    const Parsed p = Parse(layout);
    ASSERT_EQ(p.catalogue.rows.size(), 2u);
    EXPECT_EQ(p.catalogue.rows[0].offset, layout.slots[2]);
    EXPECT_EQ(p.catalogue.rows[0].name, "first");
    EXPECT_EQ(p.catalogue.rows[1].offset, layout.slots[4]);
    EXPECT_EQ(p.catalogue.rows[1].name, "second");
    EXPECT_EQ(p.catalogue.total, 2u);
    EXPECT_EQ(p.reporter.Only("count"), (std::vector<std::string>{"2", "2"}));
}

TEST(ReadCatalogue, SlotOrderWinsOverFileOrder) {
    TexBuilder b;
    b.Add(RgbaEntry("low", 1, 1));
    b.Add(RgbaEntry("high", 1, 1));
    TexLayout layout = b.Build();
    // Both offsets are copied before patching, because PatchSlot also updates layout.slots;
    // swapping straight from there would put the same offset in both slots.
    const auto low = layout.slots[0];
    const auto high = layout.slots[1];
    layout.PatchSlot(0, high);
    layout.PatchSlot(1, low);
    const Parsed p = Parse(layout);
    ASSERT_EQ(p.catalogue.rows.size(), 2u);
    EXPECT_EQ(p.catalogue.rows[0].name, "high");
    EXPECT_EQ(p.catalogue.rows[1].name, "low");
}

// A table without entries is still a valid file: both stages are reported, each with a count of 0,
// and the done text closes the run.
TEST(ReadCatalogue, AllSlotsEmpty) {
    TexBuilder b;
    b.trailer = {0};
    const Parsed p = Parse(b.Build());
    EXPECT_TRUE(p.catalogue.rows.empty());
    EXPECT_EQ(p.catalogue.doneText, DoneText(0, 0, 0, 0, 0));
    EXPECT_EQ(p.reporter.events, (std::vector<std::string>{
                                     "status: Parse TEX: [1/3] Reading offsets...",
                                     "count: 0",
                                     "status: Parse TEX: [2/3] Reading entries information...",
                                     "count: 0",
                                     "status: " + DoneText(0, 0, 0, 0, 0),
                                 }));
}

// The filters are in the order RGBA, DXT1, DXT3, PALN. RGBA and DXT3 are listed along with the
// unrecognised entry, which makes 3 shown, while DXT1 and PALN are the 2 hidden. The total of 5
// goes out before the entries are read, the shown count after.
TEST(ReadCatalogue, ReportsTotalThenShownAndTheDoneText) {
    const Parsed p = Parse(MixedLayout(), {true, false, true, false});
    EXPECT_EQ(p.reporter.events, (std::vector<std::string>{
                                     "status: Parse TEX: [1/3] Reading offsets...",
                                     "count: 5",
                                     "status: Parse TEX: [2/3] Reading entries information...",
                                     "count: 3",
                                     "status: " + DoneText(1, 1, 1, 1, 2),
                                 }));
    EXPECT_EQ(p.catalogue.doneText, DoneText(1, 1, 1, 1, 2));
    EXPECT_EQ(p.catalogue.shown, 3u);
    EXPECT_EQ(p.catalogue.total, 5u);
}

TEST(ReadCatalogue, AllSlotsUsedWithinTwoReadsPerEntry) {
    TexBuilder b;
    const char* tags[] = {kTagRgba, kTagDxt1, kTagDxt3, kTagPaln};
    for (std::size_t i = 0; i < kOffsetSlotCount; ++i) {
        // Cycling through four tags over 2048 slots gives 512 entries of each kind, the numbers
        // expected in the done text.
        TexEntrySpec e = Tagged(tags[i % 4], "entry" + std::to_string(i));
        // Every eighth name is longer than what the first read takes in.
        if (i % 8 == 0) {
            e.name += std::string(300, 'n');
        }
        e.index = static_cast<std::uint32_t>(i);
        b.Add(std::move(e));
    }
    const Parsed p = Parse(b.Build());
    ASSERT_EQ(p.catalogue.rows.size(), kOffsetSlotCount);
    for (std::size_t i = 0; i < kOffsetSlotCount; ++i) {
        // ASSERT rather than EXPECT, so that one shift in the order stops the test instead of
        // printing up to 2048 failures.
        ASSERT_EQ(p.catalogue.rows[i].index, i);
        ASSERT_EQ(p.catalogue.rows[i].name.size(),
                  ("entry" + std::to_string(i)).size() + (i % 8 == 0 ? 300 : 0));
    }
    EXPECT_EQ(p.catalogue.doneText, DoneText(512, 512, 512, 512, 0));
    // One read for the header, one for the table, then at most two per entry.
    EXPECT_LE(p.readCalls, 2 + 2 * kOffsetSlotCount);
    // With 2048 slots, 256 of them with a long name, this is 2 + 2048 + 256 = 2306 reads. The
    // exact number catches a second read for a short name, which the bound above would let
    // through.
    EXPECT_EQ(p.readCalls, 2 + kOffsetSlotCount + kOffsetSlotCount / 8) << "short names take one read";
}

// ---- Filters and tags
// --------------------------------------------------------------------------------------

struct FilterCase {
    const char* name;
    TypeFilters filters;
    // The expected type column in slot order. "XXXX" is in every case because no filter applies to
    // an unrecognised tag.
    std::vector<std::string> types;
};

void PrintTo(const FilterCase& r, std::ostream* os) {
    *os << r.name;
}

class Filters : public ::testing::TestWithParam<FilterCase> {};

// Filters change what is listed, not what is counted. RgbaOnly lists 2 of the 5 entries, so the
// text must say 3 hidden and still 1 for each kind.
TEST_P(Filters, ListOnlyCheckedKindsAndAlwaysUnrecognisedOnes) {
    const FilterCase& c = GetParam();
    const Parsed p = Parse(MixedLayout(), c.filters);
    EXPECT_EQ(Types(p.catalogue), c.types);
    EXPECT_EQ(p.catalogue.shown, c.types.size());
    EXPECT_EQ(p.catalogue.doneText, DoneText(1, 1, 1, 1, static_cast<int>(5 - c.types.size())))
        << "every entry is counted, listed or not";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Filters,
    ::testing::Values(FilterCase{"All", {true, true, true, true}, {"RGBA", "DXT1", "DXT3", "PALN", "XXXX"}},
                      FilterCase{"None", {false, false, false, false}, {"XXXX"}},
                      FilterCase{"RgbaOnly", {true, false, false, false}, {"RGBA", "XXXX"}},
                      FilterCase{"Dxt1Only", {false, true, false, false}, {"DXT1", "XXXX"}},
                      FilterCase{"Dxt3Only", {false, false, true, false}, {"DXT3", "XXXX"}},
                      FilterCase{"PalnOnly", {false, false, false, true}, {"PALN", "XXXX"}},
                      FilterCase{"NoPaln", {true, true, true, false}, {"RGBA", "DXT1", "DXT3", "XXXX"}}),
    [](const auto& item) { return std::string(item.param.name); });

// The tag is cut at the first NUL in stored order and then reversed. "AB\0R" is cut to "AB" and
// listed as "BA"; reversing first would give "R". The s suffix keeps the bytes behind a NUL, where
// a plain literal would end at it.
TEST(ReadCatalogue, TagsAreTextCutAtNulAndComparedExactly) {
    struct Row {
        std::string stored;
        std::string type;
        TexKind kind;
        const char* why;
    };
    const Row rows[] = {
        {"XXXX", "XXXX", TexKind::Unknown, "four letters X, never hidden"},
        {"AB\0\0"s, "BA", TexKind::Unknown, "two letters and two NULs"},
        {"\0BGR"s, "", TexKind::Unknown, "a leading NUL leaves an empty tag"},
        {"AB\0R"s, "BA", TexKind::Unknown, "cut at the first NUL, whatever follows"},
        {"abgr", "rgba", TexKind::Unknown, "letter case counts"},
        {"ABGR", "RGBA", TexKind::Rgba, "the RGBA tag"},
        {"3TXD", "DXT3", TexKind::Dxt3, "the DXT3 tag"},
    };
    TexBuilder b;
    for (const auto& r : rows) {
        b.Add(Tagged(r.stored));
    }
    // With all filters off, just the unrecognised rows remain, so a tag wrongly taken for a known
    // kind would drop out of the list.
    const Parsed all = Parse(b.Build(), {false, false, false, false});
    std::size_t listed = 0;
    for (const auto& r : rows) {
        // Hidden entries take no row, so the row position advances only for unrecognised tags.
        // ABGR and 3TXD are the two hidden ones in the done text.
        if (r.kind == TexKind::Unknown) {
            ASSERT_LT(listed, all.catalogue.rows.size());
            EXPECT_EQ(all.catalogue.rows[listed].type, r.type) << r.why;
            ++listed;
        }
    }
    EXPECT_EQ(all.catalogue.shown, listed);
    EXPECT_EQ(all.catalogue.doneText, DoneText(1, 0, 1, 0, 2));
}

// If the second tag decided, the row would read "XXXX" and the RGBA count would be 0.
TEST(ReadCatalogue, TypeTag2DoesNotDecideTheKind) {
    TexBuilder b;
    TexEntrySpec e = Tagged(kTagRgba);
    e.tag2 = "XXXX";
    b.Add(e);
    const Parsed p = Parse(b.Build());
    ASSERT_EQ(p.catalogue.rows.size(), 1u);
    EXPECT_EQ(p.catalogue.rows[0].type, "RGBA");
    EXPECT_EQ(p.catalogue.rgba, 1u);
}

// ---- Row texts
// ---------------------------------------------------------------------------------------------

TEST(ReadCatalogue, RowTexts) {
    // The mipmap note starts at a count of 2; 0 and 1 both mean the picture alone. The largest
    // 32-bit count must still get the note, which a signed comparison would deny it.
    struct Row {
        std::uint16_t width, height;
        std::uint32_t mipCount;
        std::string description;
    };
    const Row rows[] = {
        {256, 128, 0, "256x128"},          {256, 128, 1, "256x128"},
        {256, 128, 2, "256x128 w/MipMap"}, {256, 128, 4294967295u, "256x128 w/MipMap"},
        {65535, 1, 1, "65535x1"},          {0, 0, 0, "0x0"},
    };
    TexBuilder b;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        TexEntrySpec e = Tagged("XYZW", "row" + std::to_string(i));
        e.width = rows[i].width;
        e.height = rows[i].height;
        e.mipCount = rows[i].mipCount;
        // Sizes run from 4294967295 down to 4294967290, all of which would print as negative
        // numbers if taken as signed.
        e.size = 4294967295u - static_cast<std::uint32_t>(i);
        // Indices up to 5000 show that the text carries no thousands separator.
        e.index = static_cast<std::uint32_t>(i * 1000);
        b.Add(e);
    }
    const TexLayout layout = b.Build();
    const Parsed p = Parse(layout);
    ASSERT_EQ(p.catalogue.rows.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const CatalogueRow& row = p.catalogue.rows[i];
        EXPECT_EQ(row.Description(), rows[i].description) << i;
        EXPECT_EQ(row.OffsetText(), std::to_string(layout.slots[i]));
        EXPECT_EQ(row.SizeText(), std::to_string(4294967295u - i)) << "unsigned, never negative";
        EXPECT_EQ(row.IndexText(), std::to_string(i * 1000));
        EXPECT_EQ(row.type, "WZYX");
    }
}

// The lengths sit on both sides of two limits. The first read of an entry takes in 128 bytes
// behind the header, so a name of 127 fits with its NUL and one of 128 needs a second read. The
// other limit is kMaxListedNameLength, 4096: a name of 4097 is listed with its first 4096 bytes.
TEST(ReadCatalogue, NamesOfEveryLength) {
    struct Row {
        std::size_t length;
        std::size_t listed;
        const char* why;
    };
    const Row rows[] = {
        {0, 0, "NUL right after the header: an empty Name"},
        {127, 127, "inside the first read"},
        {128, 128, "fills the first read, NUL in the second"},
        {129, 129, "needs the second read"},
        {kMaxListedNameLength, kMaxListedNameLength, "the longest listed in full"},
        {kMaxListedNameLength + 1, kMaxListedNameLength, "longer names are listed cut"},
        {20000, kMaxListedNameLength, "much longer"},
    };
    TexBuilder b;
    for (const auto& r : rows) {
        // The pattern stands in for text, so a NUL among its listed bytes would end the name early
        // and fail the comparison.
        const auto bytes = PatternBytes(r.length);
        b.Add(Tagged(kTagRgba, std::string(bytes.begin(), bytes.end())));
    }
    b.Add(Tagged(kTagDxt1, "after")); // the long names must not swallow the next entry
    const Parsed p = Parse(b.Build());
    ASSERT_EQ(p.catalogue.rows.size(), std::size(rows) + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto bytes = PatternBytes(rows[i].length);
        EXPECT_EQ(p.catalogue.rows[i].name, std::string(bytes.begin(), bytes.begin() + rows[i].listed))
            << rows[i].why;
    }
    EXPECT_EQ(p.catalogue.rows.back().name, "after");
    // Eight entries allow 18 reads, so even the name of 20000 bytes may cost no more than two.
    EXPECT_LE(p.readCalls, 2 + 2 * p.catalogue.rows.size());
}

// ---- Damaged entries
// --------------------------------------------------------------------------------------- The file ends
// inside the last entry (or the slot points past the end). Fields the file does not hold in full read as 0,
// tags as empty text; the name ends with the file.

struct DamageCase {
    const char* name;
    // Receives the layout and the file offset of the second entry, and changes the layout before
    // it is parsed.
    std::function<void(TexLayout&, std::uint32_t entry)> damage;
    // The type and name expected in the row; name_ is the entry's name, while name above is the
    // test's.
    std::string type, name_;
    std::uint32_t size, index;
    std::uint16_t width, height;
    std::uint32_t mipCount;
    // The RGBA count expected: 1 once the cut leaves the whole tag, otherwise 0.
    std::size_t rgba;
};

void PrintTo(const DamageCase& r, std::ostream* os) {
    *os << r.name;
}

// Each field has its own value, so two swapped fields show up. None has a zero byte in Size,
// Index, Height or Width, so a field taken in half would give something like 0x44 instead of the 0
// that is expected.
TexEntrySpec Victim() {
    TexEntrySpec e = Tagged(kTagRgba, "victim");
    e.size = 0x11111111;
    e.index = 0x22222222;
    e.height = 0x3333;
    e.width = 0x4444;
    e.mipCount = 5;
    return e;
}

// Shortens the bytes and leaves the slots as they are, so slot 1 still points at the entry that is
// now cut off.
void CutAt(TexLayout& l, std::uint64_t size) {
    l.bytes.resize(size);
}

// Columns: type, name, size, index, width, height, mipCount, RGBA count.
const DamageCase kDamageCases[] = {
    {"OffsetAtTheEnd",
     [](TexLayout& l, std::uint32_t) { l.PatchSlot(1, static_cast<std::uint32_t>(l.bytes.size())); }, "", "",
     0, 0, 0, 0, 0, 0},
    {"OffsetFarPastTheEnd", [](TexLayout& l, std::uint32_t) { l.PatchSlot(1, 0xFFFFFFF0u); }, "", "", 0, 0, 0,
     0, 0, 0},
    {"ThreeHeaderBytes", [](TexLayout& l, std::uint32_t at) { CutAt(l, at + 3); }, "", "", 0, 0, 0, 0, 0, 0},
    {"SizeAndHalfATag", [](TexLayout& l, std::uint32_t at) { CutAt(l, at + 6); }, "", "", 0x11111111, 0, 0, 0,
     0, 0},
    {"SizeAndTag", [](TexLayout& l, std::uint32_t at) { CutAt(l, at + 8); }, "RGBA", "", 0x11111111, 0, 0, 0,
     0, 1},
    {"UpToHeight", [](TexLayout& l, std::uint32_t at) { CutAt(l, at + 19); }, "RGBA", "", 0x11111111,
     0x22222222, 0, 0x3333, 0, 1},
    {"MipCountCut", [](TexLayout& l, std::uint32_t at) { CutAt(l, at + 23); }, "RGBA", "", 0x11111111,
     0x22222222, 0x4444, 0x3333, 0, 1},
    {"NoName", [](TexLayout& l, std::uint32_t at) { CutAt(l, at + 36); }, "RGBA", "", 0x11111111, 0x22222222,
     0x4444, 0x3333, 5, 1},
    {"NameToTheEnd", [](TexLayout& l, std::uint32_t at) { CutAt(l, at + 36 + 3); }, "RGBA", "vic", 0x11111111,
     0x22222222, 0x4444, 0x3333, 5, 1},
};

class DamagedEntry : public ::testing::TestWithParam<DamageCase> {};

// A damaged entry must neither stop the run nor disturb its neighbour. A cut 19 bytes in leaves
// Height whole and Width incomplete, so the row has 0x3333 and 0. For the slot 0xFFFFFFF0, adding
// the 36-byte header in 32 bits would wrap to 0x14, near the start of the file; the empty row
// expected shows that nothing is read from there.
TEST_P(DamagedEntry, IsListedWithWhatCouldBeRead) {
    const DamageCase& c = GetParam();
    TexBuilder b;
    b.Add(DxtEntry("before", 1, 4, 4, {8}));
    b.Add(Victim());
    TexLayout layout = b.Build();
    c.damage(layout, layout.entryOffsets[1]);
    const Parsed p = Parse(layout);
    ASSERT_EQ(p.catalogue.rows.size(), 2u);
    EXPECT_EQ(p.catalogue.rows[0].name, "before");
    const CatalogueRow& row = p.catalogue.rows[1];
    // Compared with the slot after the damage, since two of the cases patch it.
    EXPECT_EQ(row.offset, layout.slots[1]);
    EXPECT_EQ(row.type, c.type);
    EXPECT_EQ(row.name, c.name_);
    EXPECT_EQ(row.size, c.size);
    EXPECT_EQ(row.index, c.index);
    EXPECT_EQ(row.width, c.width);
    EXPECT_EQ(row.height, c.height);
    EXPECT_EQ(row.mipCount, c.mipCount);
    EXPECT_EQ(p.catalogue.rgba, c.rgba);
    EXPECT_EQ(p.catalogue.dxt1, 1u);
    EXPECT_EQ(p.catalogue.shown, 2u) << "an empty tag is unrecognised, so always listed";
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedEntry, ::testing::ValuesIn(kDamageCases),
                         [](const auto& item) { return std::string(item.param.name); });

TEST(ReadCatalogue, LongNameRunningToTheEnd) {
    TexBuilder b;
    TexEntrySpec e = Tagged("XXXX", std::string(1000, 'a'));
    // Without the NUL the name can end only where the file does. The four reads allowed are the
    // header, the table and two for the entry.
    e.nameNul = false;
    b.Add(e);
    const Parsed p = Parse(b.Build());
    ASSERT_EQ(p.catalogue.rows.size(), 1u);
    EXPECT_EQ(p.catalogue.rows[0].name, std::string(1000, 'a'));
    EXPECT_LE(p.readCalls, 4u);
}

// The slots are 2048 and the tail is 1 MiB, so keeping whole names would take about 2 GiB. Cut at
// 4096 bytes each, they come to 8 MiB at most.
TEST(ReadCatalogue, ManySlotsPointingAtOneLongTailStayBounded) {
    // Every slot points at a name without NUL that runs over a large tail: the list keeps a bounded part.
    TexBuilder b;
    b.trailer = std::vector<std::uint8_t>(1 << 20, 'z');
    TexLayout layout = b.Build();
    for (std::size_t slot = 0; slot < kOffsetSlotCount; ++slot) {
        // With no entries added, the trailer begins right behind the table, where the first entry
        // would be. Its bytes are therefore read as the header, tag and name of an entry.
        layout.PatchSlot(slot, kBuilderFirstEntryPos);
    }
    const Parsed p = Parse(layout);
    ASSERT_EQ(p.catalogue.rows.size(), kOffsetSlotCount);
    EXPECT_EQ(p.catalogue.rows[0].type, "zzzz");
    EXPECT_EQ(p.catalogue.rows[0].name.size(), kMaxListedNameLength);
    EXPECT_LE(p.readCalls, 2 + 2 * kOffsetSlotCount);
}
