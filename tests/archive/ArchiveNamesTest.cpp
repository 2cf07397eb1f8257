/*
 * Pins down two sets of rules: how the names stored in an archive decide whether it is recognised
 * and which TEX entry is found, and where an entry's name may lead on disk. For the first, a table
 * row becomes a real archive in a temporary folder, ZipMaster opens it, and the name functions
 * question the open archive. For the second, a row's name goes straight to SafeEntryPath, which
 * returns a path under the base or throws Error.
 */
#include "archive/ArchiveNames.h"
#include "archive/ZipMaster.h"
#include "common/Error.h"
#include "common/FileStream.h"

#include "archive/ArchiveFixtures.h"
#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quornel;
using namespace quornel::test;

namespace {

// The smallest valid archive: an end-of-central-directory record and nothing else.
std::vector<std::uint8_t> EmptyArchiveBytes() {
    // 22 bytes is the record's fixed length without an archive comment. The zeros after the
    // signature mean no entries, a directory of length 0 and a comment of length 0.
    std::vector<std::uint8_t> bytes(22, 0);
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

struct NameRow {
    // Handed to NamedBy below to name the test; gtest wants those names unique, so two rows cannot
    // share a reason.
    const char* reason;
    bool infoZip; // made by Info-ZIP zip, else by libzip
    std::vector<std::string> entries;
    std::string baseName;
    bool known;
    std::string texName;
};

// gtest finds this by argument-dependent lookup and shows the reason instead of the struct's
// bytes.
void PrintTo(const NameRow& row, std::ostream* os) {
    *os << row.reason;
}

class ArchiveNameRules : public ::testing::TestWithParam<NameRow> {};

TEST_P(ArchiveNameRules, RecognisesByEveryEntryAndFindsTheFirstTex) {
    const NameRow& row = GetParam();
    TempDir dir;
    const auto archive = dir / "archive.zip";
    std::vector<FixtureFile> files;
    for (const auto& name : row.entries) {
        files.push_back({name, TextBytes("content of " + name)});
    }
    // Neither writer can make this case: zip has nothing to add, and libzip leaves no file behind
    // when an archive without entries is closed.
    if (row.entries.empty()) {
        WriteBytes(archive, EmptyArchiveBytes());
    } else if (row.infoZip) {
        std::filesystem::create_directories(dir / "src");
        MakeInfoZipArchive(archive, dir / "src", files);
    } else {
        std::vector<LibzipEntry> entries;
        for (const auto& file : files) {
            entries.push_back({file.name, file.data});
        }
        MakeLibzipArchive(archive, entries);
    }

    ZipMaster zip;
    zip.SetZipFileName(archive);
    ASSERT_EQ(zip.ErrCode(), kZipOk) << zip.ErrMessage();
    // Must be fatal: the loop below uses the row's indexes on the archive, and a smaller count
    // would send them past its end.
    ASSERT_EQ(zip.Count(), row.entries.size());
    for (std::size_t i = 0; i < row.entries.size(); ++i) {
        EXPECT_EQ(zip.EntryName(i), row.entries[i]) << "names come back as stored, in directory order";
    }
    EXPECT_EQ(IsKnownArchiveName(zip, row.baseName), row.known);
    EXPECT_EQ(TexNameForArchive(zip), row.texName);
}

// Recognition needs the base name in every entry, ignoring case. "CarsPack - Copy" is in neither
// of its row's names, so the answer is false; with no entries nothing can fail, so even an empty
// base name passes. The TEX search is separate and still answers for a refused archive.
// CARSPACK.TEXTURE.DAT holds .TEX and wins by coming first, while CARSPACKTEX lacks the dot.
const NameRow kNameRows[] = {
    {"every name holds the base name, any letter case",
     true,
     {"CarsPack.TEX", "carspack_info.txt", "Data/CARSPACK.dat"},
     "CarsPack",
     true,
     "CarsPack.TEX"},
    {"the base name's own case does not matter",
     true,
     {"CarsPack.TEX", "carspack_info.txt"},
     "CARSPACK",
     true,
     "CarsPack.TEX"},
    {"a renamed copy of a resource archive is refused",
     true,
     {"CarsPack.TEX", "carspack_info.txt"},
     "CarsPack - Copy",
     false,
     "CarsPack.TEX"},
    {"a single foreign entry refuses the archive",
     true,
     {"CarsPack.TEX", "readme.txt"},
     "CarsPack",
     false,
     "CarsPack.TEX"},
    {"the base name may sit anywhere in the name",
     false,
     {"xCarsPackx.TEX", "the_carspack"},
     "carspack",
     true,
     "xCarsPackx.TEX"},
    {"an empty base name is contained in no name", false, {"CarsPack.TEX"}, "", false, "CarsPack.TEX"},
    {"an archive without entries is accepted", false, {}, "CarsPack", true, ""},
    {"an empty base name is accepted for an empty archive", false, {}, "", true, ""},
    {"the first of two TEX entries in directory order",
     true,
     {"CarsPack_b.TEX", "CarsPack_a.TEX"},
     "CarsPack",
     true,
     "CarsPack_b.TEX"},
    {"a TEX entry in a folder keeps its folder and its case",
     true,
     {"CarsPack.txt", "Data/Sub/carspack.tex"},
     "CarsPack",
     true,
     "Data/Sub/carspack.tex"},
    {"\".TEX\" anywhere in the upper-cased name counts",
     false,
     {"CarsPack.texture.dat", "CarsPack.TEX"},
     "CarsPack",
     true,
     "CarsPack.texture.dat"},
    {"no TEX entry gives an empty name", true, {"CarsPack.txt", "CarsPack.dat"}, "CarsPack", true, ""},
    {"a name without a dot before TEX does not count",
     false,
     {"CarsPackTEX", "CarsPack.TEX"},
     "CarsPack",
     true,
     "CarsPack.TEX"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ArchiveNameRules, ::testing::ValuesIn(kNameRows),
                         quornel::test::NamedBy<&NameRow::reason>());

struct PathRow {
    const char* name;
    const char* expected; // relative to the base folder, '/' separated; nullptr: refused
    const char* reason;
};

void PrintTo(const PathRow& row, std::ostream* os) {
    *os << row.reason << ": " << row.name;
}

class EntryPaths : public ::testing::TestWithParam<PathRow> {};

TEST_P(EntryPaths, StayUnderTheBaseFolderOrAreRefused) {
    const PathRow& row = GetParam();
    const std::filesystem::path base = "/base/temp";
    if (!row.expected) {
        // EXPECT_THROW would not do: a wrong acceptance should report the path, and a refusal has
        // its message checked.
        try {
            const auto path = SafeEntryPath(base, row.name);
            ADD_FAILURE() << row.reason << ": accepted as " << path;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("is refused"), std::string::npos) << e.what();
        }
        // Needed because row.expected is null here and would otherwise reach PathFromUtf8 below.
        return;
    }
    // The expected name is UTF-8, which a path of a std::string does not read as such on Windows.
    EXPECT_EQ(SafeEntryPath(base, row.name), base / PathFromUtf8(row.expected)) << row.reason;
}

// Names that can be repaired come first, refused ones after. Each bad character becomes one
// underscore, so the six in *?<>|" give six, and nul.tex gets its underscore before the extension.
// A colon is replaced after a leading digit but refused after a leading letter, as in c:evil.tex.
// Parent steps are judged as written, not after resolving: Data/../x.tex would end inside the base
// and is refused all the same.
const PathRow kPathRows[] = {
    {"x.tex", "x.tex", "a plain name"},
    {"Data/Sub/x.tex", "Data/Sub/x.tex", "stored folders are kept"},
    {"./x.tex", "x.tex", "a \".\" step is harmless"},
    {"a..b.tex", "a..b.tex", "two dots inside a name are no step"},
    {"..x/y.tex", "..x/y.tex", "a name that only starts with dots"},
    {"Data/", "Data/", "a folder entry"},
    {"dir\\x.tex", "dir/x.tex", "a backslash separates folders on every system"},
    {"Data\\Sub/x.tex", "Data/Sub/x.tex", "both separators in one name"},
    {"Data/a:b.tex", "Data/a_b.tex", "a colon would open an NTFS stream"},
    {"1:b.tex", "1_b.tex", "a colon after a digit is no drive"},
    {"Data/*?<>|\"x.tex", "Data/______x.tex", "characters Windows refuses"},
    {"Data/tab\tx.tex", "Data/tab_x.tex", "a control character"},
    {"Data/nul.tex", "Data/nul_.tex", "a device name with an extension"},
    {"CON/x.tex", "CON_/x.tex", "a device name as a folder"},
    {"x.tex.", "x.tex_", "a trailing dot Windows would drop"},
    {"Data /x.tex", "Data_/x.tex", "a trailing space on a folder"},
    {"w\xE4nde.tex", "w\xC3\xA4nde.tex", "a code-page name becomes UTF-8"},
    {"../evil.tex", nullptr, "parent step"},
    {"..\\evil.tex", nullptr, "parent step with a backslash"},
    {"Data/../../evil.tex", nullptr, "parent step after a folder"},
    {"Data\\..\\..\\evil.tex", nullptr, "parent step after a folder, backslashes"},
    {"Data/..", nullptr, "ends in a parent step"},
    {"Data/../x.tex", nullptr, "any parent step is refused, even one that stays inside"},
    {"...", nullptr, "Windows reads dots-only names as a parent step"},
    {"Data/. ./x.tex", nullptr, "dots and spaces only"},
    {"/tmp/evil.tex", nullptr, "absolute"},
    {"\\tmp\\evil.tex", nullptr, "absolute with a backslash"},
    {"\\\\server\\share\\x.tex", nullptr, "network path"},
    {"//server/share/x.tex", nullptr, "network path with slashes"},
    {"C:\\evil.tex", nullptr, "drive letter"},
    {"c:evil.tex", nullptr, "drive-relative"},
    {"C:/evil.tex", nullptr, "drive letter with a slash"},
    {"", nullptr, "empty"},
    {".", nullptr, "names no file"},
    {"./", nullptr, "names no file"},
};

// gtest needs unique names, hence the index. A row inserted in the middle shifts the number in the
// names after it.
INSTANTIATE_TEST_SUITE_P(Rows, EntryPaths, ::testing::ValuesIn(kPathRows),
                         [](const ::testing::TestParamInfo<PathRow>& p) {
                             // Two spellings share a reason.
                             return quornel::test::CaseName(p.param.reason) + "_" + std::to_string(p.index);
                         });

// Runs as suite EntryPaths, apart from the table's Rows/EntryPaths. The whole message is compared
// here, where the table looks for a part of it.
TEST(EntryPaths, EmptyNameHasItsOwnMessage) {
    try {
        SafeEntryPath("/base", "");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "An entry without a name is refused.");
    }
}

} // namespace
