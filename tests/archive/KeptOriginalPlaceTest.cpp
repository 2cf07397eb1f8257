// Where the kept original goes when the archive is reached through a link, and what happens when something
// else already holds the original's name: the way back never silently goes missing.
#include "archive/ResourceArchive.h"
#include "common/Error.h"
#include "tex/TexWriter.h"

#include "archive/ArchiveFixtures.h"
#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// Each test gets its own archive in a temporary folder, and first_ holds its bytes before any
// change, the reference for kept and restored copies.
class OriginalPlace : public ::testing::Test {
protected:
    OriginalPlace() {
        std::vector<std::uint8_t> payload;
        // One 16 by 16 level at 4 bytes a texel, so 1024 bytes of pixels.
        AppendLevel(payload, TextureLike(16 * 16 * 4, 1));
        const auto tex = BuildTexFile(
            {{"ABGR", static_cast<std::uint32_t>(payload.size()), 0, 16, 16, 1, "wall", payload}});
        fs::create_directories(real_.parent_path());
        MakeLibzipArchive(real_, {{"pack01_readme.txt", TextBytes("readme\n")}, {"pack01.tex", tex}});
        first_ = ReadBytes(real_);
    }

    // A texel byte flipped and committed through the facade opened on path.
    void Change(const fs::path& path) {
        // The facade is local so that its hold on the archive ends on return; RestoreOriginal
        // throws while another facade has the archive open for change.
        ResourceArchive archive;
        archive.Open(path, ArchiveUse::Change);
        const fs::path extracted = archive.ExtractTex(dir_ / "Temp");
        auto bytes = ReadBytes(extracted);
        // XOR with 0xFF turns every bit, so the byte differs whatever it was, and the file keeps
        // its size.
        bytes.back() ^= 0xFF;
        WriteBytes(extracted, bytes);
        archive.ReplaceTexFrom(dir_ / "Temp");
    }

    TempDir dir_;
    // Declared after dir_ because its initializer uses dir_, and members are initialized in
    // declaration order.
    fs::path real_ = dir_ / "game" / "pack01.zip";
    std::vector<std::uint8_t> first_;
};

TEST_F(OriginalPlace, AnArchiveReachedThroughALinkKeepsItsOriginalBesideTheFileAndIsRestoredThere) {
#ifdef _WIN32
    GTEST_SKIP() << "MinGW's std::filesystem makes no symbolic links";
#endif
    fs::create_directories(dir_ / "mods");
    const fs::path link = dir_ / "mods" / "pack01.zip";
    fs::create_symlink(real_, link);
    EXPECT_EQ(ResourceArchive::OriginalOf(link), ResourceArchive::OriginalOf(real_));
    Change(link);
    ASSERT_TRUE(fs::is_regular_file(ResourceArchive::OriginalOf(real_)));
    EXPECT_TRUE(ReadBytes(ResourceArchive::OriginalOf(real_)) == first_);
    // An original kept beside the link instead of the file would show up here as a second name.
    EXPECT_EQ(ListTree(dir_ / "mods"), std::vector<std::string>{"pack01.zip"});
    // Without a real change, the restore check below would pass even if nothing were restored.
    ASSERT_FALSE(ReadBytes(real_) == first_);

    ResourceArchive::RestoreOriginal(link);
    // symlink_status does not follow the link, so a regular file put in the link's place would be
    // noticed.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "the link stays a link";
    EXPECT_TRUE(ReadBytes(real_) == first_) << "the file it points to gets its original back";
}

// Something that is no file under the original's name: the change is refused before anything is
// written, since the way back could not be kept.
struct InTheWayRow {
    const char* reason;
    std::function<void(const fs::path& original)> make;
};

void PrintTo(const InTheWayRow& row, std::ostream* os) {
    *os << row.reason;
}

class OriginalInTheWay : public OriginalPlace, public ::testing::WithParamInterface<InTheWayRow> {};

TEST_P(OriginalInTheWay, RefusesTheChangeAndTheRestore) {
    const fs::path original = ResourceArchive::OriginalOf(real_);
    GetParam().make(original);
    try {
        Change(real_);
        // Reached only when Change returns without throwing; the failure is recorded and the
        // checks below still run.
        ADD_FAILURE() << "the archive was changed without a kept original";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("not a file"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("was not updated"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(ReadBytes(real_) == first_);
    try {
        ResourceArchive::RestoreOriginal(real_);
        ADD_FAILURE() << "restored from something that is not a file";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("not a file"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(ReadBytes(real_) == first_);
}

// The links need symbolic link support, so Windows runs the folder row alone. For a link to
// nothing, a check that follows links finds no file, although the name is taken.
const InTheWayRow kInTheWayRows[] = {
    {"a folder", [](const fs::path& original) { fs::create_directory(original); }},
#ifndef _WIN32
    {"a link to nothing", [](const fs::path& original) { fs::create_symlink("nowhere.zip", original); }},
    {"a link to the archive itself",
     [](const fs::path& original) {
         // Dropping the last extension turns pack01.zip.orig into pack01.zip, and the bare file
         // name is resolved from the link's own folder, so the link leads to the archive beside
         // it.
         fs::create_symlink(fs::path(original).replace_extension().filename(), original);
     }},
#endif
};

INSTANTIATE_TEST_SUITE_P(Rows, OriginalInTheWay, ::testing::ValuesIn(kInTheWayRows),
                         quornel::test::NamedBy<&InTheWayRow::reason>());

} // namespace
