#include "common/ClearTempDir.h"
#include "common/Error.h"

#include "archive/ArchiveFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

class ClearTemp : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_);
        fs::create_directories(outside_ / "folder");
        WriteBytes(outside_ / "keep.txt", TextBytes("keep"));
        WriteBytes(outside_ / "folder" / "keep2.txt", TextBytes("keep too"));
    }

    void ExpectOutsideIntact() {
        EXPECT_EQ(ListTree(outside_), (std::vector<std::string>{"folder", "folder/keep2.txt", "keep.txt"}));
        EXPECT_EQ(ReadBytes(outside_ / "keep.txt"), TextBytes("keep"));
    }

    TempDir dir_;
    fs::path temp_ = dir_ / "Temp";
    fs::path outside_ = dir_ / "outside";
};

TEST_F(ClearTemp, EmptiesFilesHiddenFilesAndSubfoldersAndKeepsTheFolder) {
    fs::create_directories(temp_ / "Data" / "Sub" / ".hidden_folder");
    WriteBytes(temp_ / "CarsPack.TEX", TextBytes("tex"));
    WriteBytes(temp_ / ".hidden", TextBytes("h"));
    WriteBytes(temp_ / "Data" / "Sub" / "deep.txt", TextBytes("d"));
    WriteBytes(temp_ / "Data" / "Sub" / ".hidden_folder" / ".x", TextBytes("x"));
    WriteBytes(temp_ / "readonly.txt", TextBytes("r"));
    fs::permissions(temp_ / "readonly.txt", fs::perms::owner_read);
    fs::create_directories(temp_ / "empty");
    ClearTempDir(temp_);
    EXPECT_TRUE(fs::is_directory(temp_));
    EXPECT_TRUE(ListTree(temp_).empty()) << ListTree(temp_).front();
    ExpectOutsideIntact();
}

TEST_F(ClearTemp, ATrailingSeparatorMakesNoDifference) {
    WriteBytes(temp_ / "a.txt", TextBytes("a"));
    ClearTempDir(temp_.string() + "/");
    EXPECT_TRUE(fs::is_directory(temp_));
    EXPECT_TRUE(ListTree(temp_).empty());
}

TEST_F(ClearTemp, RemovesLinksWithoutFollowingThem) {
    fs::create_directories(temp_ / "Sub");
    fs::create_symlink(outside_ / "keep.txt", temp_ / "file_link");
    fs::create_directory_symlink(outside_, temp_ / "folder_link");
    fs::create_directory_symlink(outside_ / "folder", temp_ / "Sub" / "nested_link");
    fs::create_symlink(dir_ / "nowhere", temp_ / "broken_link");
    ClearTempDir(temp_);
    EXPECT_TRUE(ListTree(temp_).empty());
    ExpectOutsideIntact();
}

TEST_F(ClearTemp, ATempPathThatIsALinkClearsTheFolderItNames) {
    fs::create_directories(dir_ / "real");
    WriteBytes(dir_ / "real" / "a.txt", TextBytes("a"));
    fs::create_directory_symlink(dir_ / "real", dir_ / "TempLink");
    ClearTempDir(dir_ / "TempLink");
    EXPECT_TRUE(fs::is_symlink(dir_ / "TempLink"));
    EXPECT_TRUE(ListTree(dir_ / "real").empty());
}

TEST_F(ClearTemp, AMissingFolderIsLeftAlone) {
    EXPECT_NO_THROW(ClearTempDir(dir_ / "NoSuchTemp"));
    EXPECT_FALSE(fs::exists(dir_ / "NoSuchTemp"));
}

// Values that must never be cleared: nothing anywhere is deleted.
struct RefusedRow {
    const char* reason;
    std::string tempPath; // "@" stands for the test's folder
    std::vector<std::string> protectedPaths;
    const char* expected;
};

void PrintTo(const RefusedRow& row, std::ostream* os) {
    *os << row.reason;
}

std::string Expand(std::string text, const fs::path& folder) {
    if (const auto at = text.find('@'); at != std::string::npos) {
        text.replace(at, 1, folder.string());
    }
    return text;
}

class ClearTempRefused : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(ClearTempRefused, WithAClearErrorAndNothingDeleted) {
    const RefusedRow& row = GetParam();
    TempDir dir;
    fs::create_directories(dir / "Temp" / "Sub");
    WriteBytes(dir / "Temp" / "a.txt", TextBytes("a"));
    WriteBytes(dir / "Quornel", TextBytes("program"));
    WriteBytes(dir / "Quornel.ini", TextBytes("[VSKEditor]"));
    WriteBytes(dir / "Temp" / "Sub" / "Quornel.ini", TextBytes("[VSKEditor]"));
    std::vector<fs::path> protectedPaths;
    for (const auto& p : row.protectedPaths) {
        protectedPaths.push_back(Expand(p, dir.Path()));
    }
    const auto before = ListTree(dir.Path());
    try {
        ClearTempDir(Expand(row.tempPath, dir.Path()), protectedPaths);
        ADD_FAILURE() << "cleared";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(row.expected), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("nothing was deleted"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ListTree(dir.Path()), before);
}

const RefusedRow kRefusedRows[] = {
    {"an empty TempPath", "", {}, "\"TempPath\" is empty"},
    // The root rows name the program too: should the root test ever fail, that one still refuses.
    {"the file-system root", "/", {"@/Quornel"}, "root"},
    {"a path that comes back to the root", "@/../../../../../../../../..", {"@/Quornel"}, "root"},
    {"the program's own folder", "@", {"@/Quornel", "@/Quornel.ini"}, "holds \""},
    {"a folder above the program", "@/Temp/Sub/../..", {"@/Quornel"}, "holds \""},
    {"a folder holding the settings file", "@/Temp", {"@/Quornel", "@/Temp/Sub/Quornel.ini"}, "Quornel.ini"},
    {"the same folder through a different spelling",
     "@/Temp/./Sub/..",
     {"@/Temp/Sub/Quornel.ini"},
     "holds \""},
    {"a file instead of a folder", "@/Temp/a.txt", {}, "is not a folder"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ClearTempRefused, ::testing::ValuesIn(kRefusedRows));

TEST_F(ClearTemp, AProtectedFileOutsideTheFolderDoesNotStopIt) {
    WriteBytes(temp_ / "a.txt", TextBytes("a"));
    ClearTempDir(temp_, {dir_ / "Quornel", dir_ / "Quornel.ini", fs::path()});
    EXPECT_TRUE(ListTree(temp_).empty());
}

// Makes a file that cannot be deleted: immutable where chattr works (also for root), else a folder
// without write permission (which root ignores).
class UndeletableFile {
public:
    explicit UndeletableFile(const fs::path& file) : file_(file) {
        immutable_ = RunCommand("chattr +i " + ShellQuote(file_));
        if (!immutable_) {
            fs::permissions(file_.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        }
    }
    ~UndeletableFile() {
        if (immutable_) {
            RunCommand("chattr -i " + ShellQuote(file_));
        } else {
            fs::permissions(file_.parent_path(), fs::perms::owner_all);
        }
    }
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;

    bool Works() const {
        std::error_code ec;
        const auto probe = file_.parent_path() / "probe";
        std::ofstream(probe).put('x');
        const bool canCreate = fs::exists(probe, ec);
        fs::remove(probe, ec);
        return immutable_ || !canCreate;
    }

private:
    fs::path file_;
    bool immutable_ = false;
};

TEST_F(ClearTemp, PassesOverAFileItCannotDeleteAndRaisesForItsFolder) {
    fs::create_directories(temp_ / "Locked");
    WriteBytes(temp_ / "Locked" / "stuck.txt", TextBytes("s"));
    WriteBytes(temp_ / "zz_other.txt", TextBytes("o"));
    UndeletableFile stuck(temp_ / "Locked" / "stuck.txt");
    if (!stuck.Works()) {
        GTEST_SKIP() << "cannot make an undeletable file here";
    }
    try {
        ClearTempDir(temp_);
        ADD_FAILURE() << "no error for the folder";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot remove folder"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Locked"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::exists(temp_ / "Locked" / "stuck.txt"));
}

} // namespace
