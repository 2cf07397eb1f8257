/*
 * Checks how ZipMaster reads an archive's directory and reports trouble. Setting the file name is
 * what triggers the reading; the entry count, error code and message can be queried as soon as
 * that call returns. The main suite makes one good archive for each row, spoils it in one way and
 * then expects success, a warning with the entries still listed, or a failure with none. A handler
 * records the message events, and it has to be attached before the file name is set or the
 * messages are missed.
 */
#include "archive/ZipMaster.h"

#include "archive/ArchiveFixtures.h"
#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quornel;
using namespace quornel::test;

namespace {

// Collects the message events of one ZipMaster. The handler keeps a pointer to this object, so the
// log must not be moved or destroyed while messages can still arrive.
struct MessageLog {
    std::vector<std::pair<int, std::string>> messages;
    void Attach(ZipMaster& zip) {
        zip.OnMessage = [this](int code, const std::string& text) { messages.emplace_back(code, text); };
    }
};

TEST(ZipMasterLibraries, VersionsComeFromLibzipAndZeroWhileUnloaded) {
    const std::string text = zip_libzip_version();
    const int major = std::stoi(text);
    // stoi stops at the first character that is no digit, so it reads the major number up to the
    // dot and the minor one from behind it. Major 3 and minor 7 would make 307.
    const int minor = std::stoi(text.substr(text.find('.') + 1));
    ZipMaster zip;
    EXPECT_EQ(zip.ZipLibraryVersion(), 0);
    EXPECT_EQ(zip.UnzipLibraryVersion(), 0);
    EXPECT_TRUE(zip.LoadZipLibrary());
    EXPECT_TRUE(zip.LoadUnzipLibrary());
    EXPECT_EQ(zip.ZipLibraryVersion(), major * 100 + minor);
    EXPECT_EQ(zip.UnzipLibraryVersion(), major * 100 + minor);
    EXPECT_EQ(zip.Version(), text);
    // The two libraries are loaded and unloaded separately: dropping the first must leave the
    // second's version in place.
    zip.UnloadZipLibrary();
    EXPECT_EQ(zip.ZipLibraryVersion(), 0);
    EXPECT_EQ(zip.UnzipLibraryVersion(), major * 100 + minor);
    zip.UnloadUnzipLibrary();
    EXPECT_EQ(zip.UnzipLibraryVersion(), 0);
    EXPECT_EQ(zip.DLLDirectory(), "ZipDll");
}

// One way of spoiling (or not) a good archive of two entries.
struct OpenRow {
    const char* reason;
    std::function<void(const std::filesystem::path& archive)> spoil;
    int errCode; // -1: any failure code
    std::size_t entries;
};

void PrintTo(const OpenRow& row, std::ostream* os) {
    *os << row.reason;
}

void Append(const std::filesystem::path& path, const std::vector<std::uint8_t>& extra) {
    auto bytes = ReadBytes(path);
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    WriteBytes(path, bytes);
}

void Truncate(const std::filesystem::path& path, std::size_t keep) {
    auto bytes = ReadBytes(path);
    // The limit keeps resize from growing a shorter file with zero bytes.
    bytes.resize(std::min(keep, bytes.size()));
    WriteBytes(path, bytes);
}

class ZipMasterOpen : public ::testing::TestWithParam<OpenRow> {};

TEST_P(ZipMasterOpen, ReadsTheDirectoryAtOnceAndReportsFailures) {
    const OpenRow& row = GetParam();
    TempDir dir;
    const auto archive = dir / "CarsPack.zip";
    std::filesystem::create_directories(dir / "src");
    MakeInfoZipArchive(archive, dir / "src",
                       {{"CarsPack.TEX", TextureLike(20000)}, {"Data/CarsPack.txt", TextBytes("hello")}});
    // Runs before the ZipMaster exists, so the component never sees the archive in its good state.
    row.spoil(archive);

    ZipMaster zip;
    MessageLog log;
    log.Attach(zip);
    zip.SetZipFileName(archive);
    EXPECT_FALSE(zip.Busy());
    EXPECT_EQ(zip.Count(), row.entries);
    if (row.errCode == kZipOk) {
        EXPECT_EQ(zip.ErrCode(), kZipOk);
        EXPECT_TRUE(log.messages.empty());
        return;
    }
    // Garbage after the end is a warning: the code is set and one message is raised, but the
    // directory is still usable. Indexes start at 0, so entry 1 is the second one.
    if (row.errCode == kZipGarbageAtEnd) {
        EXPECT_EQ(zip.ErrCode(), kZipGarbageAtEnd);
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].first, kZipGarbageAtEnd);
        EXPECT_EQ(log.messages[0].second, "Warning - Garbage at the end of the zipfile!");
        EXPECT_EQ(zip.EntryName(1), "Data/CarsPack.txt");
        return;
    }
    EXPECT_NE(zip.ErrCode(), kZipOk);
    EXPECT_NE(zip.ErrCode(), kZipGarbageAtEnd);
    ASSERT_EQ(log.messages.size(), 1u) << "a failure is reported once, through the message event";
    EXPECT_EQ(log.messages[0].first, zip.ErrCode());
    EXPECT_GT(log.messages[0].first, 0);
    EXPECT_FALSE(log.messages[0].second.empty());
    // The event and the properties have to tell the same story, as a caller may use either.
    EXPECT_EQ(log.messages[0].second, zip.ErrMessage());
}

const OpenRow kOpenRows[] = {
    {"a good archive", [](const auto&) {}, kZipOk, 2},
    {"a few bytes after the end", [](const auto& p) { Append(p, TextBytes("trailing garbage")); },
     kZipGarbageAtEnd, 2},
    {"one zero byte after the end", [](const auto& p) { Append(p, {0}); }, kZipGarbageAtEnd, 2},
    {"60 KiB after the end", [](const auto& p) { Append(p, std::vector<std::uint8_t>(60 * 1024, 0x55)); },
     kZipGarbageAtEnd, 2},
    {"a stray end record after the end",
     [](const auto& p) {
         // An end record without a comment is 22 bytes long, so this copies the archive's own end
         // record behind itself.
         const auto bytes = ReadBytes(p);
         Append(p, std::vector<std::uint8_t>(bytes.end() - 22, bytes.end()));
     },
     kZipGarbageAtEnd, 2},
    // Info-ZIP and Python take the last end record in the file, libzip and 7-Zip the one that fits: an
    // archive that is another one for half of the ZIP programs is refused, as every rewrite keeps the
    // comment.
    {"a comment holding an end record of no entries",
     [](const auto& p) {
         auto bytes = ReadBytes(p);
         ASSERT_EQ(bytes[bytes.size() - 22], 'P') << "Info-ZIP writes no comment";
         // The end record closes with the comment length in two bytes, low byte first. Setting it
         // to 22 declares the 22 bytes appended below as the comment, so the real record stays
         // well formed while the file also ends in a second, empty one.
         bytes[bytes.size() - 2] = 22;
         const std::vector<std::uint8_t> empty = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0,
                                                  0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0};
         bytes.insert(bytes.end(), empty.begin(), empty.end());
         WriteBytes(p, bytes);
     },
     -1, 0},
    {"far more garbage than libzip looks through",
     [](const auto& p) { Append(p, std::vector<std::uint8_t>(200 * 1024, 0x55)); }, -1, 0},
    {"cut in half", [](const auto& p) { Truncate(p, ReadBytes(p).size() / 2); }, -1, 0},
    {"the last byte missing", [](const auto& p) { Truncate(p, ReadBytes(p).size() - 1); }, -1, 0},
    {"the central directory damaged",
     [](const auto& p) {
         auto bytes = ReadBytes(p);
         // The central directory's first signature, which sits before the two records' end.
         for (std::size_t i = bytes.size() - 22; i-- > 0;) {
             if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2) {
                 bytes[i + 3] = 9;
                 break;
             }
         }
         WriteBytes(p, bytes);
     },
     -1, 0},
    {"an empty file", [](const auto& p) { WriteBytes(p, {}); }, -1, 0},
    {"a text file", [](const auto& p) { WriteBytes(p, TextBytes("This is not a ZIP archive at all.\n")); },
     -1, 0},
    {"a missing file", [](const auto& p) { std::filesystem::remove(p); }, -1, 0},
    {"a folder",
     [](const auto& p) {
         // The file has to go first, since a directory cannot be created under a name that is
         // taken.
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
     },
     -1, 0},
};

// The test names are derived from the reasons, and GoogleTest wants them unique, so no two rows
// may share one.
INSTANTIATE_TEST_SUITE_P(Rows, ZipMasterOpen, ::testing::ValuesIn(kOpenRows),
                         quornel::test::NamedBy<&OpenRow::reason>());

TEST(ZipMasterOpen, AFailureClearsTheDirectoryOfThePreviousArchive) {
    TempDir dir;
    std::filesystem::create_directories(dir / "src");
    MakeInfoZipArchive(dir / "good.zip", dir / "src", {{"good.TEX", TextBytes("x")}});
    WriteBytes(dir / "bad.zip", TextBytes("not a zip"));
    ZipMaster zip;
    MessageLog log;
    log.Attach(zip);
    zip.SetZipFileName(dir / "good.zip");
    ASSERT_EQ(zip.Count(), 1u);
    zip.SetZipFileName(dir / "bad.zip");
    // Entries left over from good.zip would be shown as the content of bad.zip, whose name the
    // component already reports. The log holds one message, so opening the good archive raised
    // none.
    EXPECT_EQ(zip.Count(), 0u);
    EXPECT_EQ(zip.ZipFileName(), dir / "bad.zip");
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_NE(log.messages[0].second.find("bad.zip"), std::string::npos) << log.messages[0].second;
}

TEST(ZipMasterOpen, AnEmptyFileNameIsReported) {
    ZipMaster zip;
    MessageLog log;
    log.Attach(zip);
    // No file is involved here, yet the failure takes the same way as the others: an error code
    // and one message with that code.
    zip.SetZipFileName("");
    EXPECT_EQ(zip.ErrCode(), kZipNoFileName);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].first, kZipNoFileName);
}

TEST(ZipMasterOpen, NamesComeBackExactlyAsStored) {
    TempDir dir;
    const auto archive = dir / "odd.zip";
    // Parent steps, a leading slash, a drive letter, backslashes and mixed case: each would change
    // if names were normalised or turned into paths while reading the directory.
    const std::vector<std::string> names = {"../evil.tex", "/tmp/evil.tex", "C:\\evil.tex", "dir\\sub\\x.tex",
                                            "Mixed/Case.TeX"};
    std::vector<LibzipEntry> entries;
    for (const auto& name : names) {
        entries.push_back({name, TextBytes(name)});
    }
    MakeLibzipArchive(archive, entries);
    ZipMaster zip;
    zip.SetZipFileName(archive);
    ASSERT_EQ(zip.ErrCode(), kZipOk);
    // Guards the loop, which also expects the entries in the order in which they were added.
    ASSERT_EQ(zip.Count(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(zip.EntryName(i), names[i]);
    }
}

} // namespace
