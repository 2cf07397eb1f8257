/*
 * Checks how Settings fills, upgrades, reads and changes its ini file, often by comparing the
 * whole text so that key order and foreign lines count too. The SettingsFile fixture gives a test
 * its own program folder; PutText plants a starting file, Make opens Settings on it and GetText
 * reads the outcome. Calling Make again stands for another program start that finds what the last
 * one left on disk. FirstRunText is the shared reference for a complete first run, and other
 * expected texts are cut from it or built around it. The last test stands outside the fixture and
 * covers the path helpers.
 */
#include "settings/Settings.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace quornel;
using quornel::test::TempDir;
namespace key = quornel::settings_key;

namespace {

// The library's separator is a wide character on Windows; both '/' and '\' fit in a char, so the
// cast loses nothing.
constexpr char kSep = static_cast<char>(std::filesystem::path::preferred_separator);

void PutText(const std::filesystem::path& path, const std::string& text) {
    test::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string GetText(const std::filesystem::path& path) {
    const auto bytes = test::ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
#ifdef _WIN32
    // The settings file has Windows line ends there on purpose; the expected texts are written with \n.
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        // Removes the \r alone, after which at points to the \n, so the next search moves on from
        // there. A \r with no \n behind it stays and makes the comparison fail.
        text.erase(at, 1);
    }
#endif
    return text;
}

// Turns the returned views into strings, so that both sides of a comparison have the same vector
// type.
std::vector<std::string> Strings(const std::vector<std::string_view>& keys) {
    return std::vector<std::string>(keys.begin(), keys.end());
}

class SettingsFile : public ::testing::Test {
protected:
    // The ini file is not created here, so a test that skips PutText starts without one.
    SettingsFile() { std::filesystem::create_directory(programDir); }

    // Calls the constructor with both paths given, which leaves out the choice of folders that
    // ForExecutable makes.
    Settings Make() const { return Settings(iniPath, programDir); }

    // The twelve keys as a first run writes them.
    std::string FirstRunText() const {
        // With a program folder of /t/prog, pf is "/t/prog/" and the fourth key reads
        // TempPath=/t/prog/Temp/. KeepOriginal is left out because a first run must not write it.
        return "[VSKEditor]\n"
               "TEXPath=" +
               pf +
               "\n"
               "ExportPath=" +
               pf +
               "\n"
               "ImportPath=" +
               pf +
               "\n"
               "TempPath=" +
               pf + "Temp" + kSep +
               "\n"
               "SearchValue=\n"
               "ShowOnlyRGBA=1\n"
               "ShowOnlyDXT1=1\n"
               "ShowOnlyDXT3=1\n"
               "ShowOnlyPALN=1\n"
               "SaveScript=0\n"
               "ReadWarning=0\n"
               "XboxMode=0\n";
    }

    // These four members depend on the ones above them, from dir down to pf, so their order has to
    // stay.
    TempDir dir;
    std::filesystem::path programDir = dir / "prog";
    std::filesystem::path iniPath = programDir / "quornel.ini";
    std::string pf = DisplayName(programDir) + kSep;
};

TEST_F(SettingsFile, ProgramFolderEndsInTheSeparator) {
    const Settings s = Make();
    EXPECT_EQ(s.ProgramFolder(), pf);
    EXPECT_EQ(s.DefaultTempPath(), pf + "Temp" + kSep);
    // Appending an empty path gives programDir with a separator already at its end.
    EXPECT_EQ(Settings(iniPath, programDir / "").ProgramFolder(), pf) << "no doubled separator";
}

TEST_F(SettingsFile, FirstRunWritesAllKeysInOrder) {
    Settings s = Make();
    EXPECT_EQ(Strings(s.FirstRunOrUpgrade()),
              std::vector<std::string>({"TEXPath", "ExportPath", "ImportPath", "TempPath", "SearchValue",
                                        "ShowOnlyRGBA", "ShowOnlyDXT1", "ShowOnlyDXT3", "ShowOnlyPALN",
                                        "SaveScript", "ReadWarning", "XboxMode"}));
    EXPECT_EQ(GetText(iniPath), FirstRunText());
    // Among the twelve keys, this is the one whose first-run value differs from what a missing key
    // reads as: 0 is written here, but without the key the answer is true.
    EXPECT_FALSE(s.SaveScript()) << "written 0 at first run";
    EXPECT_TRUE(s.FirstRunOrUpgrade().empty()) << "the next start finds nothing to add";
    EXPECT_EQ(GetText(iniPath), FirstRunText());
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(programDir)) {
        names.push_back(item.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"quornel.ini"}) << "no temporary file left";
}

TEST_F(SettingsFile, SectionWithoutKeysCountsAsFirstRun) {
    struct Row {
        const char* name;
        std::string before;
        std::string after;
    };
    // Cuts off the header, 12 characters with its line end, and leaves the twelve key lines for
    // the rows to place.
    const std::string keys = FirstRunText().substr(std::string("[VSKEditor]\n").size());
    // New keys go straight below the header, ahead of a comment or stray line, and a header in
    // lower case is matched and kept as written. In the last row the section is missing, so it is
    // added at the end after a blank line; the TEXPath under [Other] does not count.
    const Row rows[] = {
        {"header only", "[VSKEditor]\n", "[VSKEditor]\n" + keys},
        {"header, comment, other section", "; mine\n[vskeditor]\n; empty\n\n[Other]\nA=1\n",
         "; mine\n[vskeditor]\n" + keys + "; empty\n\n[Other]\nA=1\n"},
        {"a line that is no key", "[VSKEditor]\nnot a key\n", "[VSKEditor]\n" + keys + "not a key\n"},
        {"our keys under another section", "[Other]\nTEXPath=x\n", "[Other]\nTEXPath=x\n\n" + FirstRunText()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the file of the row before, so the rows do not build on each other.
        PutText(iniPath, row.before);
        Settings s = Make();
        EXPECT_EQ(s.FirstRunOrUpgrade().size(), 12u);
        EXPECT_EQ(GetText(iniPath), row.after);
    }
}

TEST_F(SettingsFile, UpgradeAddsOneMissingKeyPerStart) {
    // An older file without "TEXPath" and "XboxMode", with a comment and another section that must stay.
    const std::string before = "; kept\n[VSKEditor]\nSearchValue=tree\nTempPath=/t/\nReadWarning=1\n"
                               "ShowOnlyRGBA=1\nShowOnlyDXT1=0\nShowOnlyDXT3=1\nShowOnlyPALN=1\n"
                               "SaveScript=1\nExportPath=/e/\nImportPath=/i/\n\n[Mine]\nZ=9\n";
    // Ten of the twelve keys are present, so the next two starts each have one to add and the
    // third has none.
    PutText(iniPath, before);
    Settings s = Make();
    EXPECT_FALSE(s.XboxMode()) << "a missing key reads as its default";

    // Both TEXPath and XboxMode are missing, but a single call adds just the one that comes first
    // in the upgrade order.
    EXPECT_EQ(Strings(s.FirstRunOrUpgrade()), std::vector<std::string>{"TEXPath"});
    // The new key follows the last key of its section, ahead of the blank line, so [Mine] and the
    // gap before it are kept. Values already there, such as ShowOnlyDXT1=0, are not reset.
    const std::string afterFirst = "; kept\n[VSKEditor]\nSearchValue=tree\nTempPath=/t/\nReadWarning=1\n"
                                   "ShowOnlyRGBA=1\nShowOnlyDXT1=0\nShowOnlyDXT3=1\nShowOnlyPALN=1\n"
                                   "SaveScript=1\nExportPath=/e/\nImportPath=/i/\nTEXPath=" +
                                   pf + "\n\n[Mine]\nZ=9\n";
    EXPECT_EQ(GetText(iniPath), afterFirst);

    EXPECT_EQ(Strings(Make().FirstRunOrUpgrade()), std::vector<std::string>{"XboxMode"});
    const std::string afterSecond = "; kept\n[VSKEditor]\nSearchValue=tree\nTempPath=/t/\nReadWarning=1\n"
                                    "ShowOnlyRGBA=1\nShowOnlyDXT1=0\nShowOnlyDXT3=1\nShowOnlyPALN=1\n"
                                    "SaveScript=1\nExportPath=/e/\nImportPath=/i/\nTEXPath=" +
                                    pf + "\nXboxMode=0\n\n[Mine]\nZ=9\n";
    EXPECT_EQ(GetText(iniPath), afterSecond);

    EXPECT_TRUE(Make().FirstRunOrUpgrade().empty());
    EXPECT_EQ(GetText(iniPath), afterSecond);
}

TEST_F(SettingsFile, UpgradeFollowsItsOwnOrder) {
    // A file holding one key: eleven starts add the other keys one by one in the upgrade order, which is not
    // the first run's. Between them, the two rows place every key.
    struct Row {
        const char* held;
        std::vector<std::string> added;
    };
    // A row cannot show the place of the key it already holds, so the other row does. ReadWarning
    // appears in the first row between TempPath and ShowOnlyRGBA, and ImportPath appears in the
    // second as the last one.
    const Row rows[] = {
        {"ImportPath",
         {"SearchValue", "TEXPath", "TempPath", "ReadWarning", "ShowOnlyRGBA", "ShowOnlyDXT1", "ShowOnlyDXT3",
          "ShowOnlyPALN", "SaveScript", "XboxMode", "ExportPath"}},
        {"ReadWarning",
         {"SearchValue", "TEXPath", "TempPath", "ShowOnlyRGBA", "ShowOnlyDXT1", "ShowOnlyDXT3",
          "ShowOnlyPALN", "SaveScript", "XboxMode", "ExportPath", "ImportPath"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.held);
        PutText(iniPath, "[VSKEditor]\n" + std::string(row.held) + "=1\n");
        std::vector<std::string> added;
        // Thirteen starts for eleven missing keys: the last two must add nothing, since a twelfth
        // entry would make the lists differ.
        for (int start = 0; start < 13; ++start) {
            const auto written = Make().FirstRunOrUpgrade();
            ASSERT_LE(written.size(), 1u) << "start " << start;
            if (!written.empty()) {
                // The returned items are string views, which do not convert to std::string
                // implicitly; emplace_back constructs the string, where push_back would not
                // compile.
                added.emplace_back(written.front());
            }
        }
        EXPECT_EQ(added, row.added);
    }
    // The last row's file: each key appended with its first-run value, the held value left alone.
    EXPECT_EQ(GetText(iniPath), "[VSKEditor]\n"
                                "ReadWarning=1\n"
                                "SearchValue=\n"
                                "TEXPath=" +
                                    pf +
                                    "\n"
                                    "TempPath=" +
                                    pf + "Temp" + kSep +
                                    "\n"
                                    "ShowOnlyRGBA=1\n"
                                    "ShowOnlyDXT1=1\n"
                                    "ShowOnlyDXT3=1\n"
                                    "ShowOnlyPALN=1\n"
                                    "SaveScript=0\n"
                                    "XboxMode=0\n"
                                    "ExportPath=" +
                                    pf +
                                    "\n"
                                    "ImportPath=" +
                                    pf + "\n");
    EXPECT_TRUE(Make().ReadWarning());
}

TEST_F(SettingsFile, MissingKeysReadAsTheirDefaults) {
    // FirstRunOrUpgrade is not called here, so the keys stay missing and the accessors have to
    // answer from their defaults.
    PutText(iniPath, "[VSKEditor]\nUnrelated=1\n");
    const Settings s = Make();
    EXPECT_EQ(s.TexPath(), pf);
    EXPECT_EQ(s.ExportPath(), pf);
    EXPECT_EQ(s.ImportPath(), pf);
    EXPECT_EQ(s.TempPath(), pf + "Temp" + kSep);
    EXPECT_EQ(s.SearchValue(), "");
    EXPECT_TRUE(s.ShowOnlyRgba());
    EXPECT_TRUE(s.ShowOnlyDxt1());
    EXPECT_TRUE(s.ShowOnlyDxt3());
    EXPECT_TRUE(s.ShowOnlyPaln());
    EXPECT_TRUE(s.SaveScript()) << "read with the default true, unlike its first-run value";
    EXPECT_FALSE(s.ReadWarning());
    EXPECT_FALSE(s.XboxMode());
    EXPECT_FALSE(s.ExportPng()) << "Targa and DDS until PNG is chosen";
}

TEST_F(SettingsFile, PresentEmptyFoldersStayEmpty) {
    PutText(iniPath, "[VSKEditor]\nTempPath=\nTEXPath=\nShowOnlyRGBA=\nXboxMode=\n");
    const Settings s = Make();
    EXPECT_EQ(s.TempPath(), "") << "an empty text is not replaced by the default";
    EXPECT_EQ(s.TexPath(), "");
    // Together with XboxMode below, this shows that an empty flag takes the default of its own
    // key, true here and false there, not one fixed value.
    EXPECT_TRUE(s.ShowOnlyRgba()) << "an empty boolean reads as its default";
    EXPECT_FALSE(s.XboxMode());
}

TEST_F(SettingsFile, RelativeTempPathIsTakenBesideTheProgram) {
    // The program folder is put in front as plain text: "../elsewhere/" keeps its dots, and "Temp"
    // gets no separator behind it. A value with a leading slash and an empty one come back
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {".", pf + "."},
        {"Temp", pf + "Temp"},
        {"../elsewhere/", pf + "../elsewhere/"},
        {"/abs/Temp/", "/abs/Temp/"},
        {"", ""},
    };
    for (const auto& [value, expected] : cases) {
        PutText(iniPath, "[VSKEditor]\nTempPath=" + value + "\n");
        EXPECT_EQ(Make().TempPath(), expected) << value;
    }
}

TEST_F(SettingsFile, TypedAccessorsUseTheirKeys) {
    // Ties a key to its setter and getter. The test also reads the file under that key, because a
    // pair sharing the same wrong key would still agree with itself.
    struct TextRow {
        std::string_view key;
        void (Settings::*set)(std::string_view);
        std::string (Settings::*get)() const;
    };
    const TextRow texts[] = {
        {key::kTexPath, &Settings::SetTexPath, &Settings::TexPath},
        {key::kExportPath, &Settings::SetExportPath, &Settings::ExportPath},
        {key::kImportPath, &Settings::SetImportPath, &Settings::ImportPath},
        {key::kTempPath, &Settings::SetTempPath, &Settings::TempPath},
        {key::kSearchValue, &Settings::SetSearchValue, &Settings::SearchValue},
    };
    struct FlagRow {
        std::string_view key;
        void (Settings::*set)(bool);
        bool (Settings::*get)() const;
    };
    const FlagRow flags[] = {
        {key::kShowOnlyRgba, &Settings::SetShowOnlyRgba, &Settings::ShowOnlyRgba},
        {key::kShowOnlyDxt1, &Settings::SetShowOnlyDxt1, &Settings::ShowOnlyDxt1},
        {key::kShowOnlyDxt3, &Settings::SetShowOnlyDxt3, &Settings::ShowOnlyDxt3},
        {key::kShowOnlyPaln, &Settings::SetShowOnlyPaln, &Settings::ShowOnlyPaln},
        {key::kSaveScript, &Settings::SetSaveScript, &Settings::SaveScript},
        {key::kReadWarning, &Settings::SetReadWarning, &Settings::ReadWarning},
        {key::kXboxMode, &Settings::SetXboxMode, &Settings::XboxMode},
        {key::kExportPng, &Settings::SetExportPng, &Settings::ExportPng},
    };
    Settings s = Make();
    for (const TextRow& row : texts) {
        SCOPED_TRACE(row.key);
        // The leading slash matters for TempPath, whose getter would otherwise put the program
        // folder in front. Naming the key in the value makes the texts differ, so a setter that
        // writes to another key shows up.
        const std::string value = "/value of " + std::string(row.key);
        (s.*row.set)(value);
        EXPECT_EQ(s.File().ReadString(key::kSection, row.key, ""), value);
        EXPECT_EQ((s.*row.get)(), value);
    }
    for (const FlagRow& row : flags) {
        SCOPED_TRACE(row.key);
        // Whatever the default is, both values get stored and read back. The first true must reach
        // the file as "1" even for flags that default to true, unlike KeepOriginal, which is
        // therefore tested on its own.
        for (const bool value : {true, false, true}) {
            (s.*row.set)(value);
            EXPECT_EQ(s.File().ReadString(key::kSection, row.key, ""), value ? "1" : "0");
            EXPECT_EQ((s.*row.get)(), value);
        }
    }
    // Eight flags and five texts, each in its own key: nothing overwrote anything else.
    for (const TextRow& row : texts) {
        // Read again after the flags were set, so a flag written over a text key would be noticed
        // here.
        EXPECT_EQ((s.*row.get)(), "/value of " + std::string(row.key));
    }
}

TEST_F(SettingsFile, KeepingOriginalsIsOnUntilTurnedOffAndWrittenOnlyThen) {
    Settings s = Make();
    s.FirstRunOrUpgrade();
    EXPECT_TRUE(s.KeepOriginal());
    const std::string firstRun = GetText(iniPath);
    EXPECT_EQ(firstRun.find("KeepOriginal"), std::string::npos) << "not a first-run key";
    s.SetKeepOriginal(true);
    EXPECT_EQ(GetText(iniPath), firstRun) << "the default is not written";
    s.SetKeepOriginal(false);
    // The empty fallback tells a stored 0 from a missing key, which would read as "".
    EXPECT_EQ(s.File().ReadString(key::kSection, key::kKeepOriginal, ""), "0");
    EXPECT_FALSE(Make().KeepOriginal());
    // The file now holds 0, so true has to be written although it is the default; skipping the
    // write would leave the setting off.
    s.SetKeepOriginal(true);
    EXPECT_EQ(s.File().ReadString(key::kSection, key::kKeepOriginal, ""), "1");
}

TEST_F(SettingsFile, RefusedFirstRunRaisesTheUserText) {
    // A plain file stands where the parent folder should be, so the settings file cannot be
    // created there, not even by root, whom a read-only folder would not stop.
    PutText(dir / "plain", "x");
    const auto path = dir / "plain" / "quornel.ini";
    Settings s(path, programDir);
    // Caught by hand because the test compares the message as well as the type. An exception of an
    // unrelated type passes this handler and fails the test.
    try {
        s.FirstRunOrUpgrade();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + DisplayName(path));
    }
}

TEST(SettingsPaths, ExecutableAndFolders) {
    EXPECT_EQ(Settings::PathForExecutable("/opt/q/quornel"), std::filesystem::path("/opt/q/quornel.ini"));
    // An existing extension is replaced, so quornel.exe gives quornel.ini and not quornel.exe.ini;
    // a name without one gets .ini added.
    EXPECT_EQ(Settings::PathForExecutable("/opt/q/quornel.exe"), std::filesystem::path("/opt/q/quornel.ini"));
    EXPECT_EQ(Settings::PathForExecutable("/opt/q.d/quornel"), std::filesystem::path("/opt/q.d/quornel.ini"))
        << "a dot in a folder name is no extension";
#ifdef _WIN32
    const std::string q = "C:\\opt\\q"; // "/opt/q" is not a full path there
#else
    const std::string q = "/opt/q";
#endif
    // Without user folders the settings stay beside the program, whether its folder takes files or not.
    const Settings s = Settings::ForExecutable(q + kSep + "quornel", UserFolders{});
    EXPECT_EQ(s.Path(), std::filesystem::path(q + kSep + "quornel.ini"));
    EXPECT_EQ(s.ProgramFolder(), q + kSep);

    // Empty stays empty, because a separator added to nothing would name the root folder.
    EXPECT_EQ(WithTrailingSeparator(""), "");
    EXPECT_EQ(WithTrailingSeparator("/a"), std::string("/a") + kSep);
    // On Windows the '/' has to count as a separator as well, although kSep is a backslash there.
    EXPECT_EQ(WithTrailingSeparator("/a/"), "/a/");
}

} // namespace
