#include "common/ClearTempDir.h"
#include "common/Error.h"
#include "common/platform/Platform.h"

#include "archive/ArchiveFixtures.h"
#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// Makes a symbolic link; false where the system makes none (MinGW's std::filesystem has no links, Windows
// needs developer mode for CreateSymbolicLinkW, and wine's returns success without making one).
bool MakeLink(const fs::path& target, const fs::path& link, bool folder) {
#ifdef _WIN32
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && platform::IsLink(link);
#else
    std::error_code ec;
    folder ? fs::create_directory_symlink(target, link, ec) : fs::create_symlink(target, link, ec);
    return !ec;
#endif
}

#define MAKE_LINK_OR_SKIP(target, link, folder)                                                              \
    if (!MakeLink(target, link, folder)) {                                                                   \
        GTEST_SKIP()                                                                                         \
            << "this system makes no symbolic links for this user (Windows without developer mode, "         \
               "wine)";                                                                                      \
    }

// What an emptied folder of Quornel's holds: its marker, which keeps it Quornel's.
const std::vector<std::string> kMarkerOnly = {kTempMarkerName};

// A folder Quornel owns, marked as start-up marks the one it makes.
class ClearTemp : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_);
        MarkTempDir(temp_);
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
    EXPECT_EQ(ListTree(temp_), kMarkerOnly);
    ExpectOutsideIntact();
}

TEST_F(ClearTemp, ATrailingSeparatorMakesNoDifference) {
    WriteBytes(temp_ / "a.txt", TextBytes("a"));
    ClearTempDir(temp_.string() + "/");
    EXPECT_TRUE(fs::is_directory(temp_));
    EXPECT_EQ(ListTree(temp_), kMarkerOnly);
}

TEST_F(ClearTemp, RemovesLinksWithoutFollowingThem) {
    fs::create_directories(temp_ / "Sub");
    MAKE_LINK_OR_SKIP(outside_ / "keep.txt", temp_ / "file_link", false);
    MAKE_LINK_OR_SKIP(outside_, temp_ / "folder_link", true);
    MAKE_LINK_OR_SKIP(outside_ / "folder", temp_ / "Sub" / "nested_link", true);
    MAKE_LINK_OR_SKIP(dir_ / "nowhere", temp_ / "broken_link", false);
    ClearTempDir(temp_);
    EXPECT_EQ(ListTree(temp_), kMarkerOnly);
    ExpectOutsideIntact();
}

TEST_F(ClearTemp, ATempPathThatIsALinkClearsTheFolderItNames) {
    fs::create_directories(dir_ / "real");
    MarkTempDir(dir_ / "real");
    WriteBytes(dir_ / "real" / "a.txt", TextBytes("a"));
    MAKE_LINK_OR_SKIP(dir_ / "real", dir_ / "TempLink", true);
    ClearTempDir(dir_ / "TempLink");
    EXPECT_TRUE(platform::IsLink(dir_ / "TempLink"));
    EXPECT_EQ(ListTree(dir_ / "real"), kMarkerOnly);
}

// Under wine only the Linux side can make a link: scripts/windows lays out Temp/folder_link -> outside in the
// folder QUORNEL_LINK_FIXTURE names before each run (wine shows a Linux link to a folder as a reparse point,
// and cannot remove one without removing its target: the link may stay, what it names must).
TEST(ClearTempLinkMadeOutside, IsNeverFollowed) {
    const char* fixture = std::getenv("QUORNEL_LINK_FIXTURE");
    if (!fixture || !*fixture) {
        GTEST_SKIP()
            << "needs QUORNEL_LINK_FIXTURE (laid out by scripts/windows); RemovesLinksWithoutFollowingThem "
               "covers links this system makes itself";
    }
    const fs::path root(fixture);
    ASSERT_TRUE(platform::IsLink(root / "Temp" / "folder_link")) << "the fixture is not a link";
    MarkTempDir(root / "Temp");
    ClearTempDir(root / "Temp");
    EXPECT_EQ(ListTree(root / "outside"),
              (std::vector<std::string>{"folder", "folder/keep2.txt", "keep.txt"}));
    EXPECT_TRUE(!fs::exists(root / "Temp" / "folder_link") ||
                platform::IsLink(root / "Temp" / "folder_link"));
}

// A value that is not a full path is refused even where it names the folder wanted: it follows a working
// folder ("C:Temp" on Windows is Temp below drive C's one).
TEST_F(ClearTemp, APathBelowAWorkingFolderIsRefused) {
    WriteBytes(temp_ / "a.txt", TextBytes("a"));
    std::vector<fs::path> forms = {dir_.Path().root_name() / "Temp"};
#ifdef _WIN32
    forms.push_back(dir_.Path().root_directory() / dir_.Path().relative_path() / "Temp"); // \Users\...\Temp
    forms.push_back(dir_.Path().root_name());                                             // C: in Temp
#endif
    const fs::path before = fs::current_path();
    for (const fs::path& form : forms) {
        fs::current_path(form == dir_.Path().root_name() ? temp_ : dir_.Path());
        try {
            ClearTempDir(form);
            ADD_FAILURE() << form.string() << " was cleared";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("is not a full path: nothing was deleted"),
                      std::string::npos)
                << e.what();
        }
        fs::current_path(before);
        EXPECT_EQ(ListTree(temp_), (std::vector<std::string>{kTempMarkerName, "a.txt"})) << form.string();
    }
}

#ifdef _WIN32
// Windows compares names without letter case: the program's folder spelled in capitals is the same folder.
TEST(ClearTempOnWindows, TheProgramsFolderInAnotherCaseIsRefused) {
    TempDir dir;
    fs::create_directories(dir / "Prog");
    WriteBytes(dir / "Prog" / "Quornel.exe", TextBytes("program"));
    WriteBytes(dir / "Prog" / "Quornel.ini", TextBytes("[VSKEditor]"));
    try {
        ClearTempDir(dir / "PROG", {dir / "Prog" / "Quornel.exe", dir / "Prog" / "Quornel.ini"});
        ADD_FAILURE() << "cleared";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("holds \""), std::string::npos) << e.what();
    }
    EXPECT_EQ(ListTree(dir / "Prog"), (std::vector<std::string>{"Quornel.exe", "Quornel.ini"}));
}
#endif

TEST_F(ClearTemp, AMissingFolderIsLeftAlone) {
    EXPECT_NO_THROW(ClearTempDir(dir_ / "NoSuchTemp"));
    EXPECT_FALSE(fs::exists(dir_ / "NoSuchTemp"));
}

// Before an extraction, which would make the folder without a marker.
TEST_F(ClearTemp, AMissingFolderAskedForIsMadeAndMarked) {
    ClearTempDir(dir_ / "New" / "Temp", {}, MissingTempDir::Make);
    EXPECT_EQ(ListTree(dir_ / "New" / "Temp"), kMarkerOnly);
    EXPECT_TRUE(IsMarkedTempDir(dir_ / "New" / "Temp"));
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
    {"a folder without the marker that holds files",
     "@/Temp",
     {"@/Quornel"},
     "holds files and is not Quornel's own (it has no \".quornel-temp\" file)"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ClearTempRefused, ::testing::ValuesIn(kRefusedRows),
                         quornel::test::NamedBy<&RefusedRow::reason>());

TEST_F(ClearTemp, AProtectedFileOutsideTheFolderDoesNotStopIt) {
    WriteBytes(temp_ / "a.txt", TextBytes("a"));
    ClearTempDir(temp_, {dir_ / "Quornel", dir_ / "Quornel.ini", fs::path()});
    EXPECT_EQ(ListTree(temp_), kMarkerOnly);
}

#ifdef _WIN32
// Makes a file that cannot be deleted: held open without delete sharing, as a running program holds it.
class UndeletableFile {
public:
    explicit UndeletableFile(const fs::path& file) : held_(file, std::ios::binary) {}
    bool Works() const { return held_.is_open(); }

private:
    std::ifstream held_;
};
#else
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
#endif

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

// ---- Ownership: only a folder holding the marker is emptied ----

// Every file under folder with its bytes (a folder or a link as an empty entry of its own).
std::map<std::string, std::vector<std::uint8_t>> Contents(const fs::path& folder) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const std::string& item : ListTree(folder)) {
        std::error_code ec;
        const fs::path path = folder / fs::u8path(item);
        out[item] =
            fs::is_regular_file(fs::symlink_status(path, ec)) ? ReadBytes(path) : std::vector<std::uint8_t>();
    }
    return out;
}

struct OwnershipRow {
    const char* name;
    // Lays out the folder Temp before the cleanup; false when this system cannot.
    std::function<bool(const fs::path& temp, const fs::path& outside)> lay;
    bool refused;                   // nothing anywhere changes, and the refusal says why
    std::vector<std::string> after; // what Temp holds afterwards, where not refused
};

void PrintTo(const OwnershipRow& row, std::ostream* os) {
    *os << row.name;
}

class ClearTempOwnership : public ::testing::TestWithParam<OwnershipRow> {};

TEST_P(ClearTempOwnership, EmptiesOnlyAMarkedFolder) {
    const OwnershipRow& row = GetParam();
    TempDir dir;
    const fs::path temp = dir / "Temp";
    const fs::path outside = dir / "outside";
    fs::create_directories(temp);
    fs::create_directories(outside);
    WriteBytes(outside / "keep.txt", TextBytes("keep"));
    if (!row.lay(temp, outside)) {
        GTEST_SKIP() << "this system makes no symbolic links for this user";
    }
    const auto before = Contents(dir.Path());
    if (row.refused) {
        try {
            ClearTempDir(temp);
            ADD_FAILURE() << "cleared";
        } catch (const Error& e) {
            EXPECT_EQ(
                std::string(e.what()),
                "The temporary directory \"" + temp.string() +
                    "\" holds files and is not Quornel's own (it has no \".quornel-temp\" file): nothing "
                    "was deleted. Set \"TempPath\" to an empty folder or to one Quornel made.");
        }
        EXPECT_EQ(Contents(dir.Path()), before);
        return;
    }
    ClearTempDir(temp);
    EXPECT_EQ(ListTree(temp), row.after);
    EXPECT_TRUE(IsMarkedTempDir(temp));
    EXPECT_EQ(Contents(outside),
              (std::map<std::string, std::vector<std::uint8_t>>{{"keep.txt", TextBytes("keep")}}));
    // Emptied again, the marker stays.
    WriteBytes(temp / "next.tex", TextBytes("next"));
    ClearTempDir(temp);
    EXPECT_EQ(ListTree(temp), kMarkerOnly);
}

const OwnershipRow kOwnershipRows[] = {
    {"an unmarked folder holding a user's file",
     [](const fs::path& temp, const fs::path&) {
         WriteBytes(temp / "notes.txt", TextBytes("the user's notes"));
         fs::create_directories(temp / "Pictures");
         WriteBytes(temp / "Pictures" / "holiday.tga", TextBytes("picture"));
         return true;
     },
     true,
     {}},
    {"an unmarked folder holding only a hidden file",
     [](const fs::path& temp, const fs::path&) {
         WriteBytes(temp / ".profile", TextBytes("PATH=/bin"));
         return true;
     },
     true,
     {}},
    {"an unmarked folder holding only an empty folder",
     [](const fs::path& temp, const fs::path&) { return fs::create_directory(temp / "Documents"); },
     true,
     {}},
    {"a folder in the marker's place",
     [](const fs::path& temp, const fs::path&) {
         fs::create_directories(temp / kTempMarkerName);
         WriteBytes(temp / kTempMarkerName / "mine.txt", TextBytes("mine"));
         return true;
     },
     true,
     {}},
    {"a link in the marker's place, to a marker elsewhere",
     [](const fs::path& temp, const fs::path& outside) {
         MarkTempDir(outside);
         WriteBytes(temp / "notes.txt", TextBytes("the user's notes"));
         return MakeLink(outside / kTempMarkerName, temp / kTempMarkerName, false);
     },
     true,
     {}},
    {"an empty unmarked folder is marked and used", [](const fs::path&, const fs::path&) { return true; },
     false, kMarkerOnly},
    {"a marked folder is emptied and keeps its marker",
     [](const fs::path& temp, const fs::path&) {
         MarkTempDir(temp);
         fs::create_directories(temp / "TXT_Deep" / "textures");
         WriteBytes(temp / "TXT_Deep" / "textures" / "TXT_Deep.tex", TextBytes("tex"));
         // Only the folder's own marker is kept: one below it is an extracted file like any other.
         WriteBytes(temp / "TXT_Deep" / kTempMarkerName, TextBytes("not the folder's"));
         WriteBytes(temp / "stale.TEX", TextBytes("stale"));
         return true;
     },
     false, kMarkerOnly},
};

INSTANTIATE_TEST_SUITE_P(Rows, ClearTempOwnership, ::testing::ValuesIn(kOwnershipRows),
                         NamedBy<&OwnershipRow::name>());

TEST(ClearTempMarker, SaysWhatItIs) {
    TempDir dir;
    MarkTempDir(dir.Path());
    const std::vector<std::uint8_t> text = ReadBytes(dir / kTempMarkerName);
    EXPECT_NE(std::string(text.begin(), text.end()).find("Quornel's temporary folder"), std::string::npos);
    // Marking again keeps the file as it is.
    WriteBytes(dir / kTempMarkerName, TextBytes("edited"));
    MarkTempDir(dir.Path());
    EXPECT_EQ(ReadBytes(dir / kTempMarkerName), TextBytes("edited"));
}

// ---- Mount points: a file system mounted inside is neither entered nor removed ----

#ifndef _WIN32
// A file system mounted at a folder for the test's length: a tmpfs of its own, or a bind mount of a folder
// of the same disk (the same device, another mount).
class Mount {
public:
    Mount(const std::string& how, const fs::path& at) : at_(at) {
        fs::create_directories(at_);
        mounted_ = RunCommand("mount " + how + " " + ShellQuote(at_));
    }
    ~Mount() {
        if (mounted_) {
            RunCommand("umount " + ShellQuote(at_));
        }
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool Mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST_F(ClearTemp, AMountInsideIsNotCrossed) {
    Mount tmpfs("-t tmpfs quornel-test", temp_ / "mnt");
    Mount bind("--bind " + ShellQuote(outside_), temp_ / "bind");
    if (!tmpfs.Mounted() || !bind.Mounted()) {
        GTEST_SKIP() << "mounting needs root and mount(8) with tmpfs and bind mounts (not granted here)";
    }
    WriteBytes(temp_ / "mnt" / "on_tmpfs.txt", TextBytes("other file system"));
    fs::create_directories(temp_ / "old");
    WriteBytes(temp_ / "old" / "stale.TEX", TextBytes("stale"));
    EXPECT_NO_THROW(ClearTempDir(temp_));
    // The mount points stay (a folder in use cannot go), with what is mounted there.
    EXPECT_EQ(ListTree(temp_),
              (std::vector<std::string>{kTempMarkerName, "bind", "bind/folder", "bind/folder/keep2.txt",
                                        "bind/keep.txt", "mnt", "mnt/on_tmpfs.txt"}));
    EXPECT_EQ(ReadBytes(temp_ / "mnt" / "on_tmpfs.txt"), TextBytes("other file system"));
    ExpectOutsideIntact();
}
#endif

} // namespace
