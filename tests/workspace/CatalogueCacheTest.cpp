// The catalogue cache: what it keeps, what counts as the same archive, and files it must not trust.
#include "workspace/CatalogueCache.h"

#include "common/ByteIo.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quornel {
namespace {

namespace fs = std::filesystem;

// Stores the rows of a TEX catalogue under the key of their archive and checks when they come
// back. SomeKey and SomeRows build new values at each call, so a test can change its copy and
// still compare with the unchanged ones. The damage cases spoil one encoded file and hand it first
// to the parser alone, then to a cache as its own file. The last tests cover stores that race with
// reads and a cache without a folder.
CatalogueKey SomeKey() {
    return CatalogueKey{"/games/ostravel/walls01.zip", 123456, 987654321, "walls01.tex", 0xDEADBEEF, 70000};
}

std::vector<CatalogueRow> SomeRows() {
    CatalogueRow brick{8208, "walls/brick01", "DXT1", TexKind::Dxt1, 2772, 3, 64, 32, 7};
    CatalogueRow odd{9000, "", "BA", TexKind::Unknown, 0, 0, 0, 0, 0}; // a short tag and an empty name
    // The byte 0xE9 on its own is not valid UTF-8, so the name has to come back byte for byte, not
    // as converted text.
    CatalogueRow paln{9500, std::string("caf\xe9", 4), "PALN", TexKind::Paln, 1096, 5, 32, 32, 1};
    return {brick, odd, paln};
}

// ASSERT_EQ leaves this helper but not the calling test; it keeps the loop from indexing past the
// shorter list. The last three of a row's nine values are compared only through what Description()
// makes of them.
void ExpectSameRows(const std::vector<CatalogueRow>& got, const std::vector<CatalogueRow>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].offset, want[i].offset);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].size, want[i].size);
        EXPECT_EQ(got[i].index, want[i].index);
        EXPECT_EQ(got[i].Description(), want[i].Description());
    }
}

// The checksum over the body, as the writer puts it, so that a damage past it is the parser's own concern.
std::vector<std::uint8_t> Sealed(std::vector<std::uint8_t> body) {
    // 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps at 2^64. The
    // hash is finished before the writer appends to body, so it covers the body alone.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : body) {
        hash = (hash ^ b) * 0x100000001b3ull;
    }
    ByteWriter out(body);
    out.U32(static_cast<std::uint32_t>(hash));
    out.U32(static_cast<std::uint32_t>(hash >> 32));
    return body;
}

// Takes the 8 checksum bytes off, so that a changed body can go through Sealed. The file must hold
// at least 8 bytes, as kGood does.
std::vector<std::uint8_t> Body(const std::vector<std::uint8_t>& file) {
    return {file.begin(), file.end() - 8};
}

TEST(CatalogueCacheTest, KeepsTheRowsOfItsKeyAndNoOther) {
    test::TempDir dir;
    const CatalogueCache cache(dir / "cache");
    ASSERT_TRUE(cache.Store(SomeKey(), SomeRows()));
    const auto kept = cache.Find(SomeKey());
    ASSERT_TRUE(kept.has_value());
    ExpectSameRows(*kept, SomeRows());

    // Each part of the key alone makes it another archive.
    const std::vector<void (*)(CatalogueKey&)> changes = {
        [](CatalogueKey& k) { k.size += 1; },         [](CatalogueKey& k) { k.modified += 1; },
        [](CatalogueKey& k) { k.texCrc ^= 1; },       [](CatalogueKey& k) { k.texSize += 1; },
        [](CatalogueKey& k) { k.texName = "w.tex"; }, [](CatalogueKey& k) { k.path += "x"; },
    };
    // Each round starts from a fresh key, so exactly one field differs. FileFor takes the path
    // alone, so the changes to the other fields lead to the stored file and must be refused by the
    // key kept inside it.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        CatalogueKey other = SomeKey();
        changes[i](other);
        EXPECT_FALSE(cache.Find(other).has_value()) << "change " << i;
    }
}

struct DamageCase {
    const char* name;
    std::vector<std::uint8_t> (*damage)(std::vector<std::uint8_t> file);
};

class CacheDamageTest : public ::testing::TestWithParam<DamageCase> {};

const std::vector<std::uint8_t> kGood = EncodeCachedCatalogue({SomeKey(), SomeRows()});

INSTANTIATE_TEST_SUITE_P(
    Damages, CacheDamageTest,
    ::testing::Values(DamageCase{"Empty",
                                 [](std::vector<std::uint8_t>) { return std::vector<std::uint8_t>{}; }},
                      DamageCase{"CutShort",
                                 [](std::vector<std::uint8_t> f) {
                                     f.resize(f.size() - 1);
                                     return f;
                                 }},
                      DamageCase{"OneBitFlipped",
                                 [](std::vector<std::uint8_t> f) {
                                     // The middle of the file lies in the body. One changed bit
                                     // always changes the hash, since the XOR and the
                                     // multiplication by an odd number can both be undone.
                                     f[f.size() / 2] ^= 0x10;
                                     return f;
                                 }},
                      // The rest carry a checksum that agrees: the fields themselves are refused.
                      DamageCase{"OtherVersion",
                                 [](std::vector<std::uint8_t> f) {
                                     auto body = Body(f);
                                     body[4] = 99;
                                     return Sealed(body);
                                 }},
                      DamageCase{"BytesBehindTheRows",
                                 [](std::vector<std::uint8_t> f) {
                                     auto body = Body(f);
                                     body.push_back(0);
                                     return Sealed(body);
                                 }},
                      DamageCase{"MoreRowsThanSlots",
                                 [](std::vector<std::uint8_t> f) {
                                     // The count behind the key: "QCAT", version, path, size, time, TEX name,
                                     // CRC, size.
                                     auto body = Body(f);
                                     // 8 for "QCAT" and version, 4 + 27 for the path, 16 for size
                                     // and time, 4 + 11 for the TEX name, then 4 and 8: the count
                                     // is at byte 82.
                                     const std::size_t at = 8 + 4 + SomeKey().path.size() + 16 + 4 +
                                                            SomeKey().texName.size() + 4 + 8;
                                     // One more than the 2048 slots of an offset table.
                                     StoreU32(body.data() + at, 2049);
                                     return Sealed(body);
                                 }},
                      DamageCase{"NameLongerThanTheList",
                                 [](std::vector<std::uint8_t>) {
                                     auto rows = SomeRows();
                                     // One letter over the limit. The encoder writes it with a
                                     // matching checksum, so the refusal has to come from the
                                     // parser.
                                     rows[0].name.assign(kMaxListedNameLength + 1, 'x');
                                     return EncodeCachedCatalogue({SomeKey(), rows});
                                 }}),
    [](const ::testing::TestParamInfo<DamageCase>& c) { return std::string(c.param.name); });

TEST_P(CacheDamageTest, IsNoHitAndTheNextStoreMendsIt) {
    const auto damaged = GetParam().damage(kGood);
    EXPECT_FALSE(ParseCachedCatalogue(damaged).has_value());
    test::TempDir dir;
    const CatalogueCache cache(dir.Path());
    // FileFor gives the place where Store writes, so this is the file that Find opens and the next
    // Store replaces.
    test::WriteBytes(cache.FileFor(SomeKey().path), damaged);
    EXPECT_FALSE(cache.Find(SomeKey()).has_value());
    ASSERT_TRUE(cache.Store(SomeKey(), SomeRows()));
    EXPECT_TRUE(cache.Find(SomeKey()).has_value());
}

TEST(CatalogueCacheTest, ReadersSeeOneWholeFileWhileOthersStore) {
    test::TempDir dir;
    const CatalogueCache cache(dir.Path());
    const auto first = SomeRows();
    auto other = SomeRows();
    other.pop_back();
    std::atomic<bool> stop{false};
    std::vector<std::jthread> writers;
    for (const std::vector<CatalogueRow>* rows :
         std::vector<const std::vector<CatalogueRow>*>{&first, &other}) {
        writers.emplace_back([&cache, &stop, copy = *rows] {
            while (!stop) {
                cache.Store(SomeKey(), copy);
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        // No hit is allowed, as a read can come before the first store. A hit must be one of the
        // two lists whole, and 3 or 2 rows tell which.
        if (const auto kept = cache.Find(SomeKey())) {
            ASSERT_TRUE(kept->size() == 3 || kept->size() == 2);
            ExpectSameRows(*kept, kept->size() == 3 ? SomeRows() : other);
        }
    }
    // The flag has to be set before clear(), which joins the threads: their loops watch this flag,
    // not the jthread's stop token. After the join no store is under way and the files can be
    // counted.
    stop = true;
    writers.clear();
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file is left";
}

TEST(CatalogueCacheTest, AnEmptyFolderKeepsNothing) {
    // Braces, because parentheses around fs::path() would declare a function.
    const CatalogueCache cache{fs::path()};
    EXPECT_FALSE(cache.Store(SomeKey(), SomeRows()));
    EXPECT_FALSE(cache.Find(SomeKey()).has_value());
}

} // namespace
} // namespace quornel
