// Entries that lie: an entry over the file header or the offset table, a name that runs on and on, more
// levels than any texture has, and many slots naming one entry. Each is refused (or read once) at a cost
// bounded by the real entry, never by what its fields claim.
#include "common/Error.h"
#include "common/Reporter.h"
#include "tex/Catalogue.h"
#include "tex/Payload.h"
#include "tex/TexTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace quornel::test {
namespace {

// Where a one-entry layout's entry starts: behind the table, as the builder lays it out.
constexpr std::uint32_t kEntry = kBuilderFirstEntryPos;

// The error of locating the layout's first slot and walking it by its own kind, or "" when all succeed.
std::string LocateAndWalk(FileStream& tex, std::uint32_t offset) {
    return ErrorOf([&] {
        const EntryInfo entry = LocatePayload(tex, offset);
        switch (KindOfTag(entry.header.TypeTag)) {
        case TexKind::Rgba:
            WalkRgbaLevels(tex, entry);
            break;
        case TexKind::Dxt1:
        case TexKind::Dxt3:
            WalkDxtLevels(tex, entry);
            break;
        case TexKind::Paln:
            WalkPaln(tex, entry);
            break;
        case TexKind::Unknown:
            break;
        }
    });
}

struct PlaceCase {
    const char* name;
    std::function<TexLayout()> build;
    std::string error;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

TexLayout Built(TexEntrySpec entry) {
    TexBuilder b;
    b.Add(std::move(entry));
    return b.Build();
}

// An entry written at pos (over what lies there) and named by slot 0.
TexLayout EntryAt(TexLayout layout, std::uint32_t pos, TexEntrySpec entry) {
    layout.Overwrite(pos, EntryBytes(entry));
    layout.PatchSlot(0, pos);
    return layout;
}

// Bytes 12 to 15 of the file hold Signature2 (4): an entry there takes it as its Size, and its tags come from
// the bytes behind the header (the table moved away).
TexEntrySpec OverHeader(TexEntrySpec e) {
    e.size = 4;
    return e;
}

TexLayout TableAt(TexLayout layout, std::uint32_t pos) {
    layout.MoveTable(pos);
    return layout;
}

// Payload positions of an entry named "r" at kEntry: the payload starts at kEntry + 36 + 2.
constexpr std::uint32_t kPayload = kEntry + 38;

const PlaceCase kPlaceCases[] = {
    {"RgbaEntryOverTheFileHeader",
     [] {
         return EntryAt(TableAt(Built(RgbaEntry("r", 1, 1)), 20000), 12, OverHeader(RgbaEntry("r", 1, 1)));
     },
     "The entry at offset 12 lies over the header of the TEX file."},
    {"PalnEntryOverTheFileHeader",
     [] {
         return EntryAt(TableAt(Built(RgbaEntry("r", 1, 1)), 20000), 12, OverHeader(PalnEntry("p", 1, 1, 1)));
     },
     "The entry at offset 12 lies over the header of the TEX file."},
    {"DxtEntryHeaderInTheTable",
     [] { return EntryAt(Built(RgbaEntry("r", 1, 1)), 8000, DxtEntry("d", 1, 8, 8, {32})); },
     "The entry at offset 8000 lies over the offset table of the TEX file."},
    {"NameRunningIntoTheTable",
     [] { return TableAt(Built(RgbaEntry(std::string(100, 'n'), 1, 1)), kEntry + 40); },
     "The entry at offset 8208 lies over the offset table of the TEX file."},
    {"RgbaMipmapInTheTable", [] { return TableAt(Built(RgbaEntry("r", 4, 4, 3)), kPayload + 4 + 64 + 6); },
     "The data of \"r\" lies over the offset table of the TEX file."},
    {"DxtLevelInTheTable",
     [] {
         return TableAt(Built(DxtEntry("r", 1, 8, 8, {32, 8})), kPayload + 36 + 5);
     },
     "The data of \"r\" lies over the offset table of the TEX file."},
    {"PalnPaletteInTheTable",
     [] { return TableAt(Built(PalnEntry("r", 4, 4, 4)), kPayload + 4 + 16 + 4 + 9); },
     "The data of \"r\" lies over the offset table of the TEX file."},
};

class EntryPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(EntryPlace, OverTheHeaderOrTheTableIsRefused) {
    const PlaceCase& c = GetParam();
    const TexLayout layout = c.build();
    TexFile file(layout);
    NullReporter reporter;
    const Catalogue catalogue = ReadCatalogue(file.Stream(), {}, reporter);
    ASSERT_FALSE(catalogue.rows.empty()) << "damaged entries are still listed";
    EXPECT_EQ(catalogue.rows.front().offset, layout.slots[0]);
    EXPECT_EQ(LocateAndWalk(file.Stream(), layout.slots[0]), c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryPlace, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& item) { return std::string(item.param.name); });

TEST(EntryPlace, AnEntryRightBehindTheTableAndOneRightBeforeItAreSound) {
    // The table moved to the byte behind the entry's last level.
    TexLayout layout = Built(RgbaEntry("r", 4, 4, 3));
    layout.MoveTable(static_cast<std::uint32_t>(layout.bytes.size()));
    TexFile tableBehind(layout);
    EXPECT_EQ(LocateAndWalk(tableBehind.Stream(), kEntry), "");
    TexFile tableBefore(Built(RgbaEntry("r", 4, 4, 3)));
    EXPECT_EQ(LocateAndWalk(tableBefore.Stream(), kEntry), "");
}

// ---- Names
// ---------------------------------------------------------------------------------------------------

TEST(EntryName, LongerThanAListedNameIsRefusedAfterReadingThatMuch) {
    for (const std::size_t length : {kMaxListedNameLength + 1, std::size_t{1} << 20}) {
        TexFile file(Built(RgbaEntry(std::string(length, 'n'), 1, 1)));
        const std::uint64_t readsBefore = file.Stream().ReadCalls();
        EXPECT_EQ(ErrorOf([&] { LocatePayload(file.Stream(), kEntry); }),
                  "The name of the entry at offset 8208 runs on for more than 4096 bytes.")
            << length;
        EXPECT_LE(file.Stream().ReadCalls() - readsBefore, 8u)
            << length << ": the name is not read to its end";
    }
    TexFile file(Built(RgbaEntry(std::string(kMaxListedNameLength, 'n'), 1, 1)));
    EXPECT_EQ(LocatePayload(file.Stream(), kEntry).payloadPos, kEntry + 36 + kMaxListedNameLength + 1);
}

TEST(EntryName, ManySlotsNamingOneEntryAreReadOnce) {
    TexLayout layout = Built(RgbaEntry(std::string(3000, 'n'), 1, 1));
    for (std::size_t slot = 1; slot < kOffsetSlotCount; ++slot) {
        layout.PatchSlot(slot, kEntry);
    }
    TexFile file(layout);
    NullReporter reporter;
    const std::uint64_t readsBefore = file.Stream().ReadCalls();
    const Catalogue c = ReadCatalogue(file.Stream(), {}, reporter);
    EXPECT_LE(file.Stream().ReadCalls() - readsBefore, 6u) << "header, table and one entry";
    ASSERT_EQ(c.rows.size(), kOffsetSlotCount);
    EXPECT_EQ(c.rgba, kOffsetSlotCount) << "every slot still counts";
    EXPECT_EQ(c.rows.back().name, std::string(3000, 'n'));
}

// ---- Level counts
// --------------------------------------------------------------------------------------------

TEST(MipLevelCeiling, AboveTheMostATextureHasIsRefusedWhenTheFileHoldsThemAll) {
    struct Row {
        const char* why;
        TexEntrySpec entry;
        std::string error;
    };
    TexEntrySpec dxt = DxtEntry("d", 1, 4, 4, std::vector<std::uint32_t>(kMaxMipLevels + 1, 0));
    const Row rows[] = {
        {"RGBA 1 x 1, one level too many", RgbaEntry("r", 1, 1, kMaxMipLevels + 1),
         "\"r\" claims 33 mipmap levels, more than the 32 a texture can have."},
        {"DXT, empty levels, one too many", dxt,
         "\"d\" claims 33 mipmap levels, more than the 32 a texture can have."},
        {"RGBA at the most", RgbaEntry("r", 1, 1, kMaxMipLevels), ""},
        {"DXT at the most", DxtEntry("d", 1, 4, 4, std::vector<std::uint32_t>(kMaxMipLevels, 0)), ""},
    };
    for (const auto& r : rows) {
        TexFile file(Built(r.entry));
        EXPECT_EQ(LocateAndWalk(file.Stream(), kEntry), r.error) << r.why;
    }
}

TEST(MipLevelCeiling, AHugeChainOfRealDxtLevelsIsRefusedAfterAFewReads) {
    TexEntrySpec e = DxtEntry("d", 1, 4, 4, {});
    e.mipCount = 1000000;
    e.payload.assign(4 * std::size_t{1000000}, 0); // every level present, LevelSize 0
    TexFile file(Built(e));
    const EntryInfo entry = LocatePayload(file.Stream(), kEntry);
    const std::uint64_t readsBefore = file.Stream().ReadCalls();
    EXPECT_EQ(ErrorOf([&] { WalkDxtLevels(file.Stream(), entry); }),
              "\"d\" claims 1000000 mipmap levels, more than the 32 a texture can have.");
    EXPECT_LE(file.Stream().ReadCalls() - readsBefore, 2u);
}

} // namespace
} // namespace quornel::test
