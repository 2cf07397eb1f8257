// The way back: the archive as it was before Quornel's first change, kept beside it, and putting it back.
#include "archive/ResourceArchive.h"
#include "common/Error.h"
#include "tex/TexWriter.h"

#include "archive/ArchiveFixtures.h"
#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

class KeptOriginal : public ::testing::Test {
protected:
    KeptOriginal() {
        std::vector<std::uint8_t> payload;
        AppendLevel(payload, TextureLike(16 * 16 * 4, 1));
        tex_ = BuildTexFile(
            {{"ABGR", static_cast<std::uint32_t>(payload.size()), 0, 16, 16, 1, "wall", payload}});
        MakeLibzipArchive(path_, {{"pack01_readme.txt", TextBytes("readme\n")}, {"pack01.tex", tex_}});
        first_ = ReadBytes(path_);
    }

    // One import's worth of change: a texel byte flipped, committed through the facade.
    // Each by its own facade, which holds the archive's lock until it ends, as each program run does.
    void Change(std::size_t which, bool keep = true) {
        ResourceArchive archive;
        archive.SetKeepOriginal(keep);
        archive.Open(path_, ArchiveUse::Change);
        const fs::path extracted = archive.ExtractTex(dir_ / "Temp");
        auto bytes = ReadBytes(extracted);
        bytes[bytes.size() - 1 - which] ^= 0xFF;
        WriteBytes(extracted, bytes);
        archive.ReplaceTexFrom(dir_ / "Temp");
    }

    TempDir dir_;
    fs::path path_ = dir_ / "pack01.zip";
    fs::path original_ = dir_ / "pack01.zip.orig";
    std::vector<std::uint8_t> tex_;
    std::vector<std::uint8_t> first_;
    ResourceArchive archive_;
};

TEST_F(KeptOriginal, TheFirstChangeKeepsItLaterOnesKeepThatOneAndRestoreBringsItBack) {
    EXPECT_EQ(ResourceArchive::OriginalOf(path_), original_);
    Change(10);
    ASSERT_TRUE(fs::exists(original_));
    EXPECT_EQ(ReadBytes(original_), first_);
    const auto second = ReadBytes(path_);
    EXPECT_NE(second, first_);

    Change(20);
    EXPECT_EQ(ReadBytes(original_), first_) << "a later change must not replace the first original";
    EXPECT_NE(ReadBytes(path_), second);

    ResourceArchive::RestoreOriginal(path_);
    EXPECT_EQ(ReadBytes(path_), first_);
    EXPECT_EQ(ReadBytes(original_), first_) << "the original stays kept for another time";
    // While a window or another run holds the archive, it is not put back under it.
    archive_.Open(path_, ArchiveUse::Change);
    EXPECT_THROW(ResourceArchive::RestoreOriginal(path_), Error);
    for (const auto& name : ListTree(dir_.Path())) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

TEST_F(KeptOriginal, SwitchedOffNothingIsKept) {
    Change(10, false);
    EXPECT_FALSE(fs::exists(original_));
    EXPECT_THROW(ResourceArchive::RestoreOriginal(path_), Error);
    EXPECT_NE(ReadBytes(path_), first_);
}

TEST_F(KeptOriginal, AnArchiveAnotherProgramChangedIsNeitherKeptNorUpdated) {
    archive_.Open(path_, ArchiveUse::Change);
    archive_.ExtractTex(dir_ / "Temp");
    // Another program's version of the archive, written over it after Open.
    MakeLibzipArchive(dir_ / "other.zip",
                      {{"pack01_readme.txt", TextBytes("other readme, longer\n")}, {"pack01.tex", tex_}});
    std::error_code renamed;
    fs::rename(dir_ / "other.zip", path_, renamed);
    if (renamed) {
        // Windows renames nothing over a file that is open: while held, the archive is not replaced at all.
        EXPECT_EQ(ReadBytes(path_), first_);
        GTEST_SKIP() << "the system renames nothing over the open archive (" << renamed.message() << ")";
    }
    const auto theirs = ReadBytes(path_);
    EXPECT_THROW(archive_.ReplaceTexFrom(dir_ / "Temp"), Error);
    EXPECT_FALSE(fs::exists(original_));
    EXPECT_EQ(ReadBytes(path_), theirs);
}

// Whatever lies under the original's name that is no intact original of this archive is refused before
// anything is renamed: the modded archive and the file there both stay as they are.
struct FalseOriginalRow {
    const char* reason;
    std::function<void(const fs::path& original, const fs::path& dir, const std::vector<std::uint8_t>& first,
                       const std::vector<std::uint8_t>& tex)>
        make;
    const char* says;
};

void PrintTo(const FalseOriginalRow& row, std::ostream* os) {
    *os << row.reason;
}

class FalseOriginal : public KeptOriginal, public ::testing::WithParamInterface<FalseOriginalRow> {};

TEST_P(FalseOriginal, IsRefusedAndNothingChanges) {
    Change(10);
    fs::remove(original_);
    GetParam().make(original_, dir_.Path(), first_, tex_);
    if (IsSkipped()) {
        return;
    }
    const auto modded = ReadBytes(path_);
    const auto there = ReadBytes(original_);
    try {
        ResourceArchive::RestoreOriginal(path_);
        ADD_FAILURE() << "restored";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("The archive was not restored."), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadBytes(path_), modded);
    EXPECT_EQ(ReadBytes(original_), there);
    for (const auto& name : ListTree(dir_.Path())) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

const FalseOriginalRow kFalseOriginalRows[] = {
    {"junk", [](const fs::path& o, auto&, auto&, auto&) { WriteBytes(o, TextBytes("not an archive\n")); },
     "Not a zip archive"},
    {"cut in half",
     [](const fs::path& o, auto&, const auto& first, auto&) {
         WriteBytes(o, std::vector<std::uint8_t>(first.begin(), first.begin() + first.size() / 2));
     },
     "Not a zip archive"},
    {"a flipped byte in the TEX entry",
     [](const fs::path& o, auto&, auto&, const auto& tex) {
         MakeLibzipArchive(o, {{"pack01_readme.txt", TextBytes("readme\n")}, {"pack01.tex", tex, true}});
         auto bytes = ReadBytes(o);
         const auto at = std::search(bytes.begin(), bytes.end(), tex.begin(), tex.end());
         ASSERT_NE(at, bytes.end());
         at[static_cast<std::ptrdiff_t>(tex.size() / 2)] ^= 0x01;
         WriteBytes(o, bytes);
     },
     "\"pack01.tex\" is damaged"},
    {"a link to a file of the user's",
     [](const fs::path& o, const fs::path& dir, const auto& first, auto&) {
         WriteBytes(dir / "mine.zip", first);
         std::error_code ec;
         fs::create_symlink(dir / "mine.zip", o, ec);
         if (ec) {
             GTEST_SKIP() << "no symbolic links here: " << ec.message();
         }
     },
     "a link to another file"},
    {"an intact archive of another name",
     [](const fs::path& o, auto&, auto&, const auto& tex) {
         MakeLibzipArchive(o, {{"other_readme.txt", TextBytes("readme\n")}, {"other.tex", tex}});
     },
     "without the archive's own name"},
};

INSTANTIATE_TEST_SUITE_P(Rows, FalseOriginal, ::testing::ValuesIn(kFalseOriginalRows),
                         quornel::test::NamedBy<&FalseOriginalRow::reason>());

} // namespace
