// Finding entries in every resource archive of a folder, with the catalogue cache between runs.
#include "workspace/FindInFolder.h"

#include "archive/ArchiveFixtures.h"
#include "archive/ResourceArchive.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "tex/TexBuilder.h"

#include <gtest/gtest.h>

namespace quornel {
namespace {

namespace fs = std::filesystem;

// A resource archive STEM.zip holding STEM.tex with one entry per name (RGBA, then DXT1, alternately).
void MakeArchive(const fs::path& folder, const std::string& stem, const std::vector<std::string>& names) {
    test::TexBuilder builder;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Even places become RGBA, odd ones DXT1, each 4x4 with one level; a 4x4 DXT1 level is a
        // single block of 8 bytes.
        builder.Add(i % 2 == 0 ? test::RgbaEntry(names[i], 4, 4) : test::DxtEntry(names[i], 1, 4, 4, {8}));
    }
    fs::create_directories(folder);
    test::MakeLibzipArchive(folder / (stem + ".zip"), {{stem + ".tex", builder.Build().bytes}});
}

struct Outcome {
    std::vector<std::string> lines; // "archive: name" per hit, "archive: error" per unreadable one
    FindSummary summary;
};

Outcome Find(const fs::path& folder, const std::string& pattern, const CatalogueCache& cache,
             FindRequest request = {}) {
    request.pattern = pattern;
    Outcome run;
    run.summary = FindInFolder(folder, request, cache, [&](const ArchiveFinding& f) {
        // Relative and with forward slashes, so the expected lines do not depend on the platform
        // or the temporary folder.
        const std::string archive = f.path.lexically_relative(folder).generic_string();
        if (!f.error.empty()) {
            run.lines.push_back(archive + ": error");
        }
        for (const CatalogueRow& row : f.hits) {
            run.lines.push_back(archive + ": " + row.name);
        }
    });
    return run;
}

class FindInFolderTest : public ::testing::Test {
protected:
    // Declared first because game and cache are built from it, and members are initialised in
    // order of declaration. The cache lies beside the searched folder, not inside it.
    test::TempDir dir;
    fs::path game = dir / "game";
    CatalogueCache cache{dir / "cache"};
};

TEST_F(FindInFolderTest, MatchesEveryArchiveInPathOrderAndTellsTheDamagedOne) {
    MakeArchive(game / "b", "walls02", {"walls/brick02", "floor/tile"});
    MakeArchive(game, "walls01", {"walls/brick01", "walls/stone"});
    MakeArchive(game / "a", "Walls03", {"WALLS/BRICK03"}); // letter case as stored
    test::WriteBytes(game / "broken.zip", test::TextBytes("not an archive"));
    test::WriteBytes(game / "readme.txt", test::TextBytes("walls/brick09"));
    // A ZIP file of other names is no resource archive: passed over, not an error.
    test::MakeLibzipArchive(game / "tools.zip", {{"editor.exe", test::TextBytes("MZ")}});

    // Letter case counts, so WALLS/BRICK03 is no hit. Paths are ordered part by part, b before
    // broken.zip before walls01.zip, so a subfolder's archives can come ahead of files in the
    // folder itself.
    const Outcome run = Find(game, "walls/brick*", cache);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"b/walls02.zip: walls/brick02", "broken.zip: error",
                                                   "walls01.zip: walls/brick01"}));
    // These are walls01, walls02 and Walls03, which counts though nothing in it matched.
    // broken.zip is counted as unreadable instead; tools.zip and readme.txt appear in no count.
    EXPECT_EQ(run.summary.archives, 3u);
    EXPECT_EQ(run.summary.hits, 2u);
    EXPECT_EQ(run.summary.unreadable, 1u);
}

TEST_F(FindInFolderTest, KindsNarrowTheHits) {
    MakeArchive(game, "walls01", {"walls/brick01", "walls/brick02"}); // RGBA, DXT1
    FindRequest request;
    // The pattern matches both names and only the second filter is on, so the one hit is the entry
    // that MakeArchive stored as DXT1.
    request.kinds = TypeFilters{false, true, false, false};
    request.unknownKinds = false;
    EXPECT_EQ(Find(game, "*", cache, request).lines,
              (std::vector<std::string>{"walls01.zip: walls/brick02"}));
}

TEST_F(FindInFolderTest, ASecondRunTakesTheCatalogueFromTheCacheAndAChangedArchiveIsReadAgain) {
    MakeArchive(game, "walls01", {"walls/brick01"});
    MakeArchive(game, "walls02", {"walls/brick02"});
    const Outcome first = Find(game, "*", cache);
    EXPECT_EQ(first.summary.fromCache, 0u);

    // What the second run says comes from the cache alone: a kept catalogue made to differ from the
    // archive, under the archive's own key, is what it reports.
    CatalogueKey key;
    std::vector<CatalogueRow> kept;
    {
        // The key has to equal, field by field, the one the search makes, or Find below gives no
        // rows. The block closes the archive before it is written again further down.
        ResourceArchive archive;
        archive.Open(game / "walls01.zip");
        key.path = DisplayName(fs::absolute(archive.Path()).lexically_normal());
        key.size = fs::file_size(archive.Path());
        key.modified =
            static_cast<std::int64_t>(fs::last_write_time(archive.Path()).time_since_epoch().count());
        key.texName = archive.TexName();
        key.texCrc = archive.Component().Entry(0).crc;
        key.texSize = archive.Component().Entry(0).size;
    }
    kept = *cache.Find(key);
    kept[0].name = "walls/from-the-cache";
    ASSERT_TRUE(cache.Store(key, kept));
    const Outcome second = Find(game, "*", cache);
    // Both catalogues come from the cache, but only the one of walls01 was altered, so walls02
    // still shows its real name.
    EXPECT_EQ(second.summary.fromCache, 2u);
    EXPECT_EQ(second.lines,
              (std::vector<std::string>{"walls01.zip: walls/from-the-cache", "walls02.zip: walls/brick02"}));

    MakeArchive(game, "walls01", {"walls/brick01", "walls/new"});
    // Moves the time on by 2 seconds, so that it differs even if both writes fall within one step
    // of the file system's clock.
    fs::last_write_time(game / "walls01.zip",
                        fs::last_write_time(game / "walls01.zip") + std::chrono::seconds(2));
    const Outcome third = Find(game, "*", cache);
    // Only walls02 is unchanged. The real name in walls01 is back, so the altered rows were not
    // used again.
    EXPECT_EQ(third.summary.fromCache, 1u);
    EXPECT_EQ(third.lines, (std::vector<std::string>{"walls01.zip: walls/brick01", "walls01.zip: walls/new",
                                                     "walls02.zip: walls/brick02"}));
}

TEST_F(FindInFolderTest, ADamagedCacheFileIsReadPastAndRebuilt) {
    MakeArchive(game, "walls01", {"walls/brick01"});
    Find(game, "*", cache);
    for (const auto& file : fs::directory_iterator(cache.Folder())) {
        // The text starts with the right four letters, so checking those alone would not turn it
        // away.
        test::WriteBytes(file.path(), test::TextBytes("QCAT damaged"));
    }
    const Outcome run = Find(game, "*", cache);
    EXPECT_EQ(run.summary.fromCache, 0u);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"walls01.zip: walls/brick01"}));
    // The run before found no usable file and stored a new one, which this run takes.
    EXPECT_EQ(Find(game, "*", cache).summary.fromCache, 1u);
}

#ifndef _WIN32
TEST_F(FindInFolderTest, ALinkIsNotFollowedIntoAFolder) {
    MakeArchive(dir / "elsewhere", "walls01", {"walls/brick01"});
    fs::create_directories(game);
    // If this link were followed, a second line would appear: "linked/walls01.zip: walls/brick01".
    fs::create_directory_symlink(dir / "elsewhere", game / "linked");
    fs::create_symlink(dir / "elsewhere" / "walls01.zip", game / "walls01.zip"); // a link to a file counts
    EXPECT_EQ(Find(game, "*", cache).lines, (std::vector<std::string>{"walls01.zip: walls/brick01"}));
}
#endif

// A missing folder ends the call with an exception, while an unreadable archive inside a folder is
// reported as a finding and the search goes on.
TEST_F(FindInFolderTest, AMissingFolderIsAnError) {
    EXPECT_THROW(Find(dir / "nothing", "*", cache), Error);
}

} // namespace
} // namespace quornel
