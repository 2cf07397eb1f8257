#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <vector>

using quornel::Error;
using quornel::FileStream;
using quornel::test::TempDir;

// The temporary files of exports are made this way: a name already taken, by a file or by a link, must be
// refused and left as it was, never truncated or written through.
TEST(FileStreamCreateNew, MakesANewFileAndRefusesATakenName) {
    TempDir dir;
    const auto path = dir / "new.bin";
    FileStream(path, FileStream::Mode::CreateNew).Write(std::vector<std::uint8_t>{1, 2});
    EXPECT_EQ(quornel::test::ReadBytes(path), (std::vector<std::uint8_t>{1, 2}));
    try {
        FileStream s(path, FileStream::Mode::CreateNew);
        FAIL() << "an existing file was opened";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"", 0), 0u) << e.what();
    }
    EXPECT_EQ(quornel::test::ReadBytes(path), (std::vector<std::uint8_t>{1, 2}));

    const auto link = dir / "link.bin";
    std::error_code ec;
    std::filesystem::create_symlink(path, link, ec);
    if (ec) {
        GTEST_SKIP() << "no symbolic link here: " << ec.message();
    }
    EXPECT_THROW(FileStream(link, FileStream::Mode::CreateNew), Error);
    const auto dangling = dir / "dangling.bin";
    std::filesystem::create_symlink(dir / "nowhere.bin", dangling);
    EXPECT_THROW(FileStream(dangling, FileStream::Mode::CreateNew), Error);
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.bin")) << "created through a dangling link";
    EXPECT_EQ(quornel::test::ReadBytes(path), (std::vector<std::uint8_t>{1, 2}));
}

// A new target is written without a name where the system allows it and named at Commit; until then
// nothing of it shows, and the folder holds only the target afterwards, also when something took the name
// in between (that file is then replaced whole).
TEST(AtomicFileNew, NothingShowsBeforeCommitAndATakenNameIsReplaced) {
    for (const bool takenMeanwhile : {false, true}) {
        SCOPED_TRACE(takenMeanwhile ? "name taken meanwhile" : "name free");
        TempDir dir;
        const auto target = dir / "out.tga";
        {
            quornel::AtomicFile file(target);
            file.Stream().Write(std::vector<std::uint8_t>{4, 5, 6});
            EXPECT_FALSE(std::filesystem::exists(target));
            if (takenMeanwhile) {
                quornel::test::WriteBytes(target, {9});
            }
            file.Commit();
        }
        EXPECT_EQ(quornel::test::ReadBytes(target), (std::vector<std::uint8_t>{4, 5, 6}));
        std::vector<std::filesystem::path> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
            names.push_back(e.path().filename());
        }
        EXPECT_EQ(names, std::vector<std::filesystem::path>{"out.tga"});
    }
}

TEST(AtomicFileNew, AnAbandonedNewFileLeavesNothing) {
    TempDir dir;
    {
        quornel::AtomicFile file(dir / "out.tga");
        file.Stream().Write(std::vector<std::uint8_t>{1});
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// An earlier file the export replaces: one the user made read-only is refused as a write into it was, with
// its bytes kept and nothing left beside it; any other keeps its mode.
TEST(AtomicFileReplace, AReadOnlyTargetIsRefusedAndAReplacedOneKeepsItsMode) {
    namespace fs = std::filesystem;
    using fs::perms;
    const struct {
        perms mode;
        bool refused;
    } rows[] = {
        {perms::owner_read | perms::group_read | perms::others_read, true},
        {perms::owner_read, true},
        {perms::owner_read | perms::owner_write | perms::group_read, false},
        {perms::owner_read | perms::owner_write, false},
        {perms::owner_read | perms::owner_write | perms::group_read | perms::group_write | perms::others_read,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<unsigned>(row.mode));
        TempDir dir;
        const auto target = dir / "out.tga";
        quornel::test::WriteBytes(target, {7, 7});
        fs::permissions(target, row.mode);
        try {
            quornel::AtomicFile file(target);
            file.Stream().Write(std::vector<std::uint8_t>{1, 2, 3});
            file.Commit();
            EXPECT_FALSE(row.refused) << "a read-only file was replaced";
        } catch (const Error& e) {
            EXPECT_TRUE(row.refused) << e.what();
#ifndef _WIN32
            EXPECT_STREQ(e.what(),
                         ("Cannot create file \"" + target.string() + "\". Permission denied").c_str());
#endif
        }
        const std::vector<std::uint8_t> expected =
            row.refused ? std::vector<std::uint8_t>{7, 7} : std::vector<std::uint8_t>{1, 2, 3};
        EXPECT_EQ(quornel::test::ReadBytes(target), expected);
#ifndef _WIN32
        // Windows keeps no mode beyond the read-only attribute.
        EXPECT_EQ(fs::status(target).permissions(), row.mode);
#endif
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(dir.Path())) {
            names.push_back(e.path().filename());
        }
        EXPECT_EQ(names, std::vector<fs::path>{"out.tga"});
        fs::permissions(target, perms::owner_all);
    }
}
