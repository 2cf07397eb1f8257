// Where the settings file and the temporary folder go: beside a portable copy, in the user's folders for an
// installed one that cannot write beside itself.
#include "common/FileStream.h"
#include "common/platform/Platform.h"
#include "settings/Settings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace quornel;
using quornel::test::TempDir;
namespace fs = std::filesystem;

namespace {

// On Windows preferred_separator is a wchar_t, hence the cast; both separators are ASCII, so it
// loses nothing.
constexpr char kSep = static_cast<char>(fs::path::preferred_separator);

// The text form in which the tests expect a folder: native separators and one more at the end.
// make_preferred changes a path in place, so it works on a copy. Pass paths without a trailing
// separator, or the result ends in two.
std::string Folder(const fs::path& path) {
    return DisplayName(fs::path(path).make_preferred()) + kSep;
}

// Comes in no fixed order, so the callers only ask whether it is empty. A folder that is missing
// or cannot be listed throws.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    return names;
}

// ---- The user's folders named by the environment

struct EnvironmentRow {
    // Also becomes the suffix of the test's name, so it must be unique within its suite and hold
    // only letters, digits and underscores.
    const char* name;
    // A variable left out is unset; one mapped to "" is set but empty. The rows test the two
    // separately.
    std::map<std::string, std::string> variables;
    // An empty path here or in cache means that no such folder may be found.
    fs::path config;
    fs::path cache;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EnvironmentRow; without it a failing row would be printed as raw bytes.
void PrintTo(const EnvironmentRow& r, std::ostream* os) {
    *os << r.name;
}

class UserFoldersFromEnvironment : public ::testing::TestWithParam<EnvironmentRow> {};

TEST_P(UserFoldersFromEnvironment, NameTheFoldersTheSystemUses) {
    const EnvironmentRow& row = GetParam();
    // Stands in for the real environment, so the outcome does not depend on the machine running
    // the test.
    const UserFolders folders = UserFoldersFrom([&](const char* name) -> std::optional<std::string> {
        const auto found = row.variables.find(name);
        return found == row.variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    EXPECT_EQ(folders.config, row.config);
    EXPECT_EQ(folders.cache, row.cache);
}

#ifdef _WIN32
// The variables carry UTF-8 bytes while the expected paths come from u8 literals, so the non-ASCII
// row also checks that the values are decoded as UTF-8 and not in the active code page.
INSTANTIATE_TEST_SUITE_P(
    Windows, UserFoldersFromEnvironment,
    ::testing::Values(EnvironmentRow{"RoamingAndLocalAppData",
                                     {{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"},
                                      {"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"},
                                      {"USERPROFILE", "C:\\Users\\u"}},
                                     "C:\\Users\\u\\AppData\\Roaming",
                                     "C:\\Users\\u\\AppData\\Local"},
                      EnvironmentRow{"NonAsciiUserName",
                                     {{"APPDATA", "C:\\Users\\J\xc3\xb6rg\\AppData\\Roaming"},
                                      {"LOCALAPPDATA", "C:\\Users\\J\xc3\xb6rg\\AppData\\Local"}},
                                     fs::path(u8"C:\\Users\\J\u00f6rg\\AppData\\Roaming"),
                                     fs::path(u8"C:\\Users\\J\u00f6rg\\AppData\\Local")},
                      EnvironmentRow{
                          "RelativeValueIsNoFolder", {{"APPDATA", "Roaming"}, {"LOCALAPPDATA", ""}}, {}, {}},
                      EnvironmentRow{"UnsetIsNoFolder", {}, {}, {}}),
    [](const auto& item) { return std::string(item.param.name); });
#else
// Config and cache are settled separately: in EachOnItsOwn the unset config falls back to
// /home/u/.config while the cache stays /x/cache. A fallback needs a full HOME path; without one
// the folder is empty.
INSTANTIATE_TEST_SUITE_P(
    Xdg, UserFoldersFromEnvironment,
    ::testing::Values(
        EnvironmentRow{"XdgFoldersAsGiven",
                       {{"XDG_CONFIG_HOME", "/x/conf"}, {"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/home/u"}},
                       "/x/conf",
                       "/x/cache"},
        EnvironmentRow{"UnsetFallsBackToHome", {{"HOME", "/home/u"}}, "/home/u/.config", "/home/u/.cache"},
        EnvironmentRow{"EmptyFallsBackToHome",
                       {{"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", ""}, {"HOME", "/home/u"}},
                       "/home/u/.config",
                       "/home/u/.cache"},
        EnvironmentRow{"RelativeIsIgnored",
                       {{"XDG_CONFIG_HOME", "conf"}, {"XDG_CACHE_HOME", "./cache"}, {"HOME", "/home/u"}},
                       "/home/u/.config",
                       "/home/u/.cache"},
        EnvironmentRow{"EachOnItsOwn",
                       {{"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/home/u"}},
                       "/home/u/.config",
                       "/x/cache"},
        EnvironmentRow{"NoHomeNoFallback", {{"XDG_CONFIG_HOME", "/x/conf"}}, "/x/conf", {}},
        EnvironmentRow{"RelativeHomeIsNoHome", {{"HOME", "home/u"}}, {}, {}}),
    [](const auto& item) { return std::string(item.param.name); });
#endif

// ---- The writable check

TEST(CanCreateFilesIn, TellsWritableFoldersAndLeavesNothingBehind) {
    TempDir dir;
    EXPECT_TRUE(platform::CanCreateFilesIn(dir.Path()));
    EXPECT_TRUE(Names(dir.Path()).empty()) << "the trial file stays behind";
    EXPECT_FALSE(platform::CanCreateFilesIn(dir / "missing"));
    test::WriteBytes(dir / "plain", {1});
    EXPECT_FALSE(platform::CanCreateFilesIn(dir / "plain")) << "a file is no folder";
}

// ---- Portable and installed copies

class ProgramPlaces : public ::testing::Test {
protected:
    // Only the program folder is made. The user's folders stay missing, so that a test can tell
    // whether the settings code created them.
    ProgramPlaces() { fs::create_directories(program); }

    // The folder of the program made read-only; false when this user writes there anyway (root does).
    bool MakeProgramFolderReadOnly() {
        // Replaces all permission bits. Read and execute stay so that the folder can still be
        // listed and entered; TempDir gives the rest back before it removes the folder.
        fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
        return !platform::CanCreateFilesIn(program);
    }

    // An installed program's settings and temporary folder are in the user's folders, its program folder
    // is still its own; a first run writes the settings file there and nothing beside the program.
    void ExpectInstalled(const fs::path& programFolder) {
        // No file of this name is created; only the path matters.
        const fs::path executable = programFolder / "quornel";
        Settings s = Settings::ForExecutable(executable, user);
        const fs::path ini = user.config / "quornel" / "quornel.ini";
        EXPECT_EQ(s.Path(), ini);
        // Checked before the first run: ForExecutable alone has to make this folder.
        EXPECT_TRUE(fs::is_directory(user.config / "quornel")) << "the configuration folder is made";
        EXPECT_EQ(s.ProgramFolder(), Folder(programFolder));
        EXPECT_EQ(s.DataFolder(), Folder(user.cache / "quornel"));
        EXPECT_EQ(s.DefaultTempPath(), Folder(user.cache / "quornel" / "Temp"));

        s.FirstRunOrUpgrade();
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(fs::exists(ini));
        EXPECT_EQ(s.TempPath(), Folder(user.cache / "quornel" / "Temp"));
        // No home was passed to ForExecutable, so this key stays at the program folder even for an
        // installed copy.
        EXPECT_EQ(s.TexPath(), Folder(programFolder));
        s.SetTempPath("Work");
        EXPECT_EQ(s.TempPath(), Folder(user.cache / "quornel") + "Work")
            << "a relative folder is taken from the cache folder, not from the program's";
    }

    // Must be declared before program and user, whose initialisers build their paths from it.
    TempDir dir;
    fs::path program = dir / "prog";
    UserFolders user{dir / "config", dir / "cache"};
};

TEST_F(ProgramPlaces, WritableFolderKeepsEverythingBesideTheProgram) {
    Settings s = Settings::ForExecutable(program / "quornel", user);
    EXPECT_EQ(s.Path(), program / "quornel.ini");
    EXPECT_EQ(s.ProgramFolder(), Folder(program));
    EXPECT_EQ(s.DataFolder(), Folder(program));
    EXPECT_EQ(s.DefaultTempPath(), Folder(program / "Temp"));
    s.FirstRunOrUpgrade();
    EXPECT_TRUE(fs::exists(program / "quornel.ini"));
    s.SetTempPath("Work");
    EXPECT_EQ(s.TempPath(), Folder(program) + "Work");
    // Asked last, so that it covers construction, the first run and the change of the temporary
    // path.
    EXPECT_FALSE(fs::exists(user.config)) << "a portable copy leaves the user's folders alone";
    EXPECT_FALSE(fs::exists(user.cache));
}

TEST_F(ProgramPlaces, ReadOnlyFolderTakesTheUsersFolders) {
    if (!MakeProgramFolderReadOnly()) {
        GTEST_SKIP() << "this user writes into read-only folders; the next test covers it with /proc";
    }
    ExpectInstalled(program);
    EXPECT_TRUE(Names(program).empty());
}

#ifdef __linux__
TEST_F(ProgramPlaces, FolderNoOneWritesInTakesTheUsersFolders) {
    // Not even root creates files in /proc.
    ASSERT_FALSE(platform::CanCreateFilesIn("/proc"));
    ExpectInstalled("/proc");
}
#endif

TEST_F(ProgramPlaces, FolderKeysStartAtHomeWhenInstalledAndBesideAPortableCopy) {
    const fs::path home = dir / "home";
    struct Row {
        fs::path start;
        const char* why;
    };
    const auto check = [&](const Row& row) {
        Settings s = Settings::ForExecutable(program / "quornel", user, home);
        s.FirstRunOrUpgrade();
        // The first pair is spelled out because the list's element type is deduced from it; the
        // braced ones convert to that type.
        for (const auto& [key, value] : {std::pair{"TEXPath", s.TexPath()},
                                         {"ExportPath", s.ExportPath()},
                                         {"ImportPath", s.ImportPath()}}) {
            EXPECT_EQ(value, Folder(row.start)) << key << ": " << row.why;
            EXPECT_EQ(s.FirstRunValue(key), Folder(row.start)) << key << ": " << row.why;
        }
        EXPECT_EQ(s.ProgramFolder(), Folder(program)) << row.why;
    };
    check({program, "a portable copy keeps the program's folder"});
    // The portable run left its settings file here. It has to go while the folder is still
    // writable, or the next check would not begin without one.
    fs::remove(program / "quornel.ini");
    if (MakeProgramFolderReadOnly()) {
        check({home, "an installed copy's first export must not try the program's folder"});
    }
#ifdef __linux__
    // Not even root creates files in /proc: installed whoever runs the test.
    Settings installed = Settings::ForExecutable("/proc/quornel", user, home);
    // If the block above ran, its settings file is already in the same user folders; home is the
    // same, so the expected values hold either way.
    installed.FirstRunOrUpgrade();
    EXPECT_EQ(installed.ExportPath(), Folder(home));
    EXPECT_EQ(installed.FirstRunValue("ImportPath"), Folder(home));
    // Leaves out the home argument and asks only for the first-run value, which needs no
    // FirstRunOrUpgrade.
    const Settings unknownHome = Settings::ForExecutable("/proc/quornel", user);
    EXPECT_EQ(unknownHome.FirstRunValue("TEXPath"), Folder("/proc"))
        << "without a home the program folder stays";
#endif
}

// The lookup ignores the variable's name and gives one value for whatever is asked; nullptr plays
// the unset variable.
TEST(HomeFolder, IsTheEnvironmentsFullPathOnly) {
    const auto from = [](const char* value) {
        return HomeFolderFrom([value](const char*) -> std::optional<std::string> {
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
    };
#ifdef _WIN32
    EXPECT_EQ(from("C:\\Users\\me"), fs::path("C:\\Users\\me"));
#else
    EXPECT_EQ(from("/home/me"), fs::path("/home/me"));
#endif
    EXPECT_EQ(from("relative"), fs::path());
    EXPECT_EQ(from(""), fs::path());
    EXPECT_EQ(from(nullptr), fs::path());
}

// One user folder without the other is not enough: settings and temporary folder then both stay
// beside the program.
TEST_F(ProgramPlaces, WithoutUserFoldersTheProgramFolderStays) {
    // The result is ignored because the expected paths are the same whether or not the folder
    // could be made read-only.
    MakeProgramFolderReadOnly();
    for (const UserFolders& missing :
         {UserFolders{}, UserFolders{user.config, {}}, UserFolders{{}, user.cache}}) {
        const Settings s = Settings::ForExecutable(program / "quornel", missing);
        EXPECT_EQ(s.Path(), program / "quornel.ini");
        EXPECT_EQ(s.DefaultTempPath(), Folder(program / "Temp"));
    }
}

} // namespace
