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
