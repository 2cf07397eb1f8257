/*
 * Extracts entries from archives made by Info-ZIP and libzip through ZipMaster and checks the
 * files, events and errors that result. Each test opens an archive, sets the base folder, lists
 * entry names in FSpecArgs and calls Extract. The Extraction fixture shares one sound archive
 * among the tests of normal use, order of events and calls made during a batch. Further tests
 * build their own archives with hostile names, symbolic links or damaged data. Where a refusal
 * must leave no trace, the folder tree is listed before and after the call and the two lists must
 * match.
 */
#include "archive/ArchiveNames.h"
#include "archive/ZipMaster.h"
#include "common/Error.h"

#include "archive/ArchiveFixtures.h"
#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// An archive made by Info-ZIP with a TEX entry, one in a folder, a stored entry and a text file.
class Extraction : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "src");
        files_ = {
            {"CarsPack.TEX", TextureLike(300000, 1)},
            {"Data/Sub/CarsPack_b.TEX", TextureLike(70000, 2)},
            {"CarsPack.bin", TextureLike(5000, 3)},
            {"CarsPack.txt", TextBytes("a text file\n")},
        };
        MakeInfoZipArchive(archive_, dir_ / "src", files_);
        zip_.SetZipFileName(archive_);
        // A fatal failure here keeps the test body from running against an archive that did not
        // open.
        ASSERT_EQ(zip_.ErrCode(), kZipOk);
        // The base folder is set but not created, so extraction has to make it, and a test can see
        // whether a refused call did.
        zip_.SetExtrBaseDir(base_);
    }

    void ExtractOne(const std::string& name) {
        // Drops whatever an earlier call left in the list, so exactly one entry is asked for.
        zip_.FSpecArgs().clear();
        zip_.FSpecArgs().push_back(name);
        zip_.Extract();
    }

    // Extract must raise an error holding part, and write nothing anywhere.
    void ExpectRefused(const std::vector<std::string>& names, const std::string& part) {
        // Lists the whole test folder and not just the base, so a file written beside or above the
        // base is noticed too. Files a test needs must exist before this call, and names must not
        // be empty, as the failure message reads its last element.
        const auto before = ListTree(dir_.Path());
        zip_.FSpecArgs() = names;
        try {
            zip_.Extract();
            ADD_FAILURE() << "extracted " << names.back();
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
        EXPECT_EQ(ListTree(dir_.Path()), before) << "nothing is written";
        EXPECT_FALSE(zip_.Busy());
        EXPECT_EQ(zip_.SuccessCnt(), 0);
    }

    // The order matters: archive_ and base_ are built from dir_, and zip_, being last, is
    // destroyed before the folder object.
    TempDir dir_;
    fs::path archive_ = dir_ / "CarsPack.zip";
    fs::path base_ = dir_ / "Temp";
    std::vector<FixtureFile> files_;
    ZipMaster zip_;
};

TEST_F(Extraction, WritesEachEntryAtItsStoredFolderPathUnderTheBase) {
    for (const FixtureFile& file : files_) {
        SCOPED_TRACE(file.name);
        ExtractOne(file.name);
        // Still 1 on every turn: the count is that of the latest batch, not a running total.
        EXPECT_EQ(zip_.SuccessCnt(), 1);
        EXPECT_EQ(ReadBytes(base_ / file.name), file.data);
    }
    // The list includes folders, so an extra file or folder fails the test as well as a missing
    // one.
    EXPECT_EQ(ListTree(base_), (std::vector<std::string>{"CarsPack.TEX", "CarsPack.bin", "CarsPack.txt",
                                                         "Data", "Data/Sub", "Data/Sub/CarsPack_b.TEX"}));
}

TEST_F(Extraction, OverwritesAnOlderFileAndCreatesMissingFolders) {
    fs::create_directories(base_ / "Data" / "Sub");
    // The old file is far longer than the entry, 999999 bytes against 70000, so writing over it
    // without cutting it would leave a tail that the comparison finds.
    WriteBytes(base_ / "Data/Sub/CarsPack_b.TEX", std::vector<std::uint8_t>(999999, 7));
    ExtractOne("Data/Sub/CarsPack_b.TEX");
    EXPECT_EQ(ReadBytes(base_ / "Data/Sub/CarsPack_b.TEX"), files_[1].data);

    // Two levels of this base are missing.
    zip_.SetExtrBaseDir(dir_ / "new" / "deeper");
    ExtractOne("CarsPack.TEX");
    EXPECT_EQ(ReadBytes(dir_ / "new/deeper/CarsPack.TEX"), files_[0].data);
}

TEST_F(Extraction, EventsComeInOrderAndTheBatchEndsOnceWithTheFileComplete) {
    std::vector<ProgressType> types;
    int processed = 0;
    int progressEvents = 0;
    std::vector<int> percents;
    std::vector<std::uint8_t> seenAtEnd;
    bool busyInside = false;
    zip_.OnProgress = [&](ProgressType type, const std::string& name, std::uint64_t size) {
        ++progressEvents;
        types.push_back(type);
        busyInside = busyInside || zip_.Busy();
        if (type == ProgressType::NewFile) {
            EXPECT_EQ(name, "CarsPack.TEX");
            EXPECT_EQ(size, files_[0].data.size());
        }
        if (type == ProgressType::EndOfBatch) {
            // Reads the file from inside the handler, while Extract is still running. A file not
            // yet fully written would give other bytes here than the entry's.
            seenAtEnd = ReadBytes(base_ / "CarsPack.TEX");
        }
    };
    zip_.OnTotalProgress = [&](std::uint64_t total, int percent) {
        ++progressEvents;
        EXPECT_EQ(total, files_[0].data.size());
        percents.push_back(percent);
    };
    // Both handlers above count their calls, so the two totals agree only if this one ran once for
    // each progress event.
    zip_.OnProcessEvents = [&] { ++processed; };
    ExtractOne("CarsPack.TEX");

    // Five events have a fixed place: three at the start and two at the end. Others may come
    // between them.
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(types[0], ProgressType::TotalFiles2Process);
    EXPECT_EQ(types[1], ProgressType::TotalSize2Process);
    EXPECT_EQ(types[2], ProgressType::NewFile);
    EXPECT_EQ(types[types.size() - 2], ProgressType::EndOfItem);
    EXPECT_EQ(types.back(), ProgressType::EndOfBatch);
    EXPECT_EQ(std::count(types.begin(), types.end(), ProgressType::EndOfBatch), 1);
    EXPECT_EQ(seenAtEnd, files_[0].data) << "the file is complete and closed at the end of the batch";
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(zip_.Busy());
    EXPECT_EQ(processed, progressEvents) << "pending events are processed after every progress event";
    ASSERT_FALSE(percents.empty());
    // Equal neighbours are allowed, so a percentage may repeat but not fall.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
}

TEST_F(Extraction, AnArchiveWithoutTexGivesAClearErrorAndWritesNothing) {
    ExpectRefused({""}, "No TEX file found in the archive.");
    // The refusal has to come before the base folder is created.
    EXPECT_FALSE(fs::exists(base_));
}

TEST_F(Extraction, ANameNotInTheArchiveIsRefused) {
    // The first name exists and could be extracted, yet nothing may be written: all names have to
    // be found before the first file is.
    ExpectRefused({"CarsPack.TEX", "Missing.TEX"}, "\"Missing.TEX\" is not in the archive");
}

TEST_F(Extraction, WithoutAnOpenArchiveOrBaseFolderNothingHappens) {
    // Each half of the test takes away one thing only: first the base folder while an archive is
    // open, then the archive with the base set again.
    zip_.SetExtrBaseDir("");
    ExpectRefused({"CarsPack.TEX"}, "No folder to extract to");
    zip_.SetExtrBaseDir(base_);
    WriteBytes(dir_ / "bad.zip", TextBytes("no zip"));
    // A failed open must not leave the earlier archive in use, or the entry would still be found
    // and extracted.
    zip_.SetZipFileName(dir_ / "bad.zip");
    ExpectRefused({"CarsPack.TEX"}, "No archive is open.");
}

TEST_F(Extraction, AFileInTheWayOfAFolderIsAnError) {
    fs::create_directories(base_);
    // Extraction needs a folder of this name for the entry. It must fail and not remove the user's
    // file to make room.
    WriteBytes(base_ / "Data", TextBytes("a file named like the folder"));
    zip_.FSpecArgs() = {"Data/Sub/CarsPack_b.TEX"};
    EXPECT_THROW(zip_.Extract(), Error);
    EXPECT_EQ(ReadBytes(base_ / "Data"), TextBytes("a file named like the folder"));
}

TEST_F(Extraction, AnExistingLinkInTheBaseIsReplacedNeverFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "MinGW's std::filesystem makes no symbolic links";
#endif
    fs::create_directories(base_);
    fs::create_directories(dir_ / "outside");
    WriteBytes(dir_ / "outside" / "victim.TEX", TextBytes("keep me"));
    // One link stands where the file goes and the other where a parent folder goes. Writing
    // through the first would change victim.TEX, and through the second would create Sub in the
    // outside folder.
    fs::create_symlink(dir_ / "outside" / "victim.TEX", base_ / "CarsPack.TEX");
    fs::create_directory_symlink(dir_ / "outside", base_ / "Data");

    ExtractOne("CarsPack.TEX");
    ExtractOne("Data/Sub/CarsPack_b.TEX");
    EXPECT_EQ(ReadBytes(dir_ / "outside" / "victim.TEX"), TextBytes("keep me"));
    // The link to the folder could add files without touching victim.TEX, so the listing is
    // checked as well as its content.
    EXPECT_EQ(ListTree(dir_ / "outside"), std::vector<std::string>{"victim.TEX"});
    EXPECT_FALSE(fs::is_symlink(base_ / "CarsPack.TEX"));
    EXPECT_FALSE(fs::is_symlink(base_ / "Data"));
    EXPECT_EQ(ReadBytes(base_ / "CarsPack.TEX"), files_[0].data);
    EXPECT_EQ(ReadBytes(base_ / "Data/Sub/CarsPack_b.TEX"), files_[1].data);
}

TEST_F(Extraction, ACallDuringTheBatchIsKeptOut) {
    bool refused = false;
    zip_.OnProgress = [&](ProgressType type, const std::string&, std::uint64_t) {
        // Acting on this one event makes the calls from inside happen once, in the middle of the
        // batch.
        if (type != ProgressType::NewFile) {
            return;
        }
        try {
            zip_.Extract();
        } catch (const Error& e) {
            refused = std::string(e.what()) == "The ZIP component is busy.";
        }
        // This refusal is reported through OnMessage and not thrown, unlike that of Extract. The
        // single code expected below is therefore from this call.
        zip_.SetZipFileName(dir_ / "other.zip");
    };
    std::vector<int> codes;
    zip_.OnMessage = [&](int code, const std::string&) { codes.push_back(code); };
    ExtractOne("CarsPack.TEX");
    EXPECT_TRUE(refused);
    EXPECT_EQ(codes, std::vector<int>{kZipBusy});
    EXPECT_EQ(zip_.ZipFileName(), archive_) << "the archive in use stays";
    EXPECT_EQ(zip_.Count(), files_.size());
    EXPECT_EQ(ReadBytes(base_ / "CarsPack.TEX"), files_[0].data);
}

TEST_F(Extraction, AnErrorOfTheBatchEndHandlerLeavesTheCall) {
    zip_.OnProgress = [](ProgressType type, const std::string&, std::uint64_t) {
        if (type == ProgressType::EndOfBatch) {
            throw Error("Cannot open file");
        }
    };
    zip_.FSpecArgs() = {"CarsPack.TEX"};
    EXPECT_THROW(zip_.Extract(), Error);
    EXPECT_FALSE(zip_.Busy());
    // The handler throws after the file is complete, so the file stays although the call fails.
    EXPECT_EQ(ReadBytes(base_ / "CarsPack.TEX"), files_[0].data);
}

// Refused entries of archives made by libzip, which stores any name it is given.
struct HostileRow {
    const char* reason;
    std::string name; // "@" stands for the test's folder
    // The entry is stored as a symbolic link, with the target path as its data.
    bool symlink;
    const char* expected;
};

void PrintTo(const HostileRow& row, std::ostream* os) {
    *os << row.reason;
}

class HostileEntries : public ::testing::TestWithParam<HostileRow> {};

TEST_P(HostileEntries, AreRefusedBeforeAnythingIsWritten) {
    const HostileRow& row = GetParam();
    TempDir dir;
    std::string name = row.name;
    if (const auto at = name.find('@'); at != std::string::npos) {
        // The folder as an absolute entry name: without the drive on Windows, which is a row of its own.
        name.replace(at, 1, (dir.Path().root_directory() / dir.Path().relative_path()).generic_string());
    }
    // The base used below is base/temp, so "../evil.tex" would land in base and "../../evil.tex"
    // in the test's folder. Both are inside the tree that is listed, and outside exists so that a
    // link or an absolute path has a real place to reach.
    fs::create_directories(dir / "base");
    fs::create_directories(dir / "outside");
    MakeLibzipArchive(dir / "evil.zip", {{"good.tex", TextBytes("good")},
                                         {name, TextBytes(row.symlink ? (dir / "outside").string() : "evil"),
                                          false, row.symlink}});
    ZipMaster zip;
    zip.SetZipFileName(dir / "evil.zip");
    ASSERT_EQ(zip.ErrCode(), kZipOk);
    // Makes sure the archive holds the name exactly as the row gives it, backslashes included;
    // otherwise the row would test another name.
    ASSERT_EQ(zip.EntryName(1), name);
    zip.SetExtrBaseDir(dir / "base" / "temp");
    // The sound entry comes first, so a check made only when each entry's turn came would already
    // have written a file.
    zip.FSpecArgs() = {"good.tex", name};
    const auto before = ListTree(dir.Path());
    try {
        zip.Extract();
        ADD_FAILURE() << "extracted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(row.expected), std::string::npos) << e.what();
    }
    EXPECT_EQ(ListTree(dir.Path()), before) << "not even the good entry before it is written";
}

// The rows run on every platform, so backslashes and drive letters have to be recognised even
// where the file system takes them as ordinary characters.
const HostileRow kHostileRows[] = {
    {"parent step", "../evil.tex", false, "holds a \"..\" step"},
    {"two parent steps", "../../evil.tex", false, "holds a \"..\" step"},
    {"parent step with backslashes", "..\\..\\evil.tex", false, "holds a \"..\" step"},
    {"parent step after a folder", "Data/../../evil.tex", false, "holds a \"..\" step"},
    {"absolute path", "@/outside/evil.tex", false, "absolute path"},
    {"absolute path with backslashes", "\\outside\\evil.tex", false, "absolute path"},
    {"network path", "\\\\server\\share\\evil.tex", false, "absolute path"},
    {"drive letter", "C:\\evil.tex", false, "drive letter"},
    {"drive-relative", "C:evil.tex", false, "drive letter"},
    {"symbolic link entry", "link.tex", true, "symbolic link"},
    {"symbolic link entry in a folder", "Data/link", true, "symbolic link"},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostileEntries, ::testing::ValuesIn(kHostileRows),
                         quornel::test::NamedBy<&HostileRow::reason>());

TEST(HostileEntries, AnInfoZipSymbolicLinkIsNotCreated) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a symbolic link and Info-ZIP through a POSIX shell";
#endif
    TempDir dir;
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "outside");
    fs::create_symlink(dir / "outside", dir / "src" / "CarsPack.TEX");
    std::string output;
    // With -y zip stores the link itself; without it, zip would follow the link to the folder.
    ASSERT_TRUE(RunCommand("cd " + ShellQuote(dir / "src") + " && zip -q -y " + ShellQuote(dir / "link.zip") +
                               " CarsPack.TEX",
                           &output))
        << output;
    ZipMaster zip;
    zip.SetZipFileName(dir / "link.zip");
    ASSERT_EQ(zip.ErrCode(), kZipOk);
    zip.SetExtrBaseDir(dir / "base");
    zip.FSpecArgs() = {TexNameForArchive(zip)};
    EXPECT_THROW(zip.Extract(), Error);
    // symlink_status looks at the path itself, so a link would be found even if its target were
    // missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "base" / "CarsPack.TEX")));
}

// Damaged entry data: a clear error and no half-written file.
struct DamageRow {
    const char* reason;
    // Chooses between a stored and a deflated entry, which are read in different ways.
    bool store;
    std::size_t size;
};

void PrintTo(const DamageRow& row, std::ostream* os) {
    *os << row.reason;
}

class DamagedEntries : public ::testing::TestWithParam<DamageRow> {};

TEST_P(DamagedEntries, LeaveNoFileBehind) {
    const DamageRow& row = GetParam();
    TempDir dir;
    const auto archive = dir / "CarsPack.zip";
    const auto data = TextureLike(row.size, 9);
    MakeLibzipArchive(archive, {{"CarsPack.TEX", data, row.store}});
    // The 100 taken off below leaves room for what follows the data: a directory entry of 46 + 12
    // bytes and an end record of 22 make 80. With 200000 stored bytes the spoiled one is near the
    // middle. XOR with a value other than 0 changes the byte whatever it was.
    auto bytes = ReadBytes(archive);
    // The local header is 30 bytes plus the name; spoil a byte in the middle of the data.
    bytes[30 + 12 + (bytes.size() - 30 - 12 - 100) / 2] ^= 0x5A;
    WriteBytes(archive, bytes);

    ZipMaster zip;
    zip.SetZipFileName(archive);
    // The directory is untouched, so the archive opens and the damage shows only when the data is
    // read.
    ASSERT_EQ(zip.ErrCode(), kZipOk);
    zip.SetExtrBaseDir(dir / "base");
    zip.FSpecArgs() = {"CarsPack.TEX"};
    bool batchEnded = false;
    zip.OnProgress = [&](ProgressType type, const std::string&, std::uint64_t) {
        batchEnded = batchEnded || type == ProgressType::EndOfBatch;
    };
    try {
        zip.Extract();
        ADD_FAILURE() << "extracted damaged data";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("CarsPack.TEX"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(batchEnded) << "a failed batch is not reported as ended";
    // Extraction may find the damage only after it has begun to write, so what was written has to
    // be gone again.
    EXPECT_FALSE(fs::exists(dir / "base" / "CarsPack.TEX"));
}

const DamageRow kDamageRows[] = {
    {"deflated, inflated in one piece", false, 200000},
    {"stored, streamed through libzip", true, 200000},
};

INSTANTIATE_TEST_SUITE_P(Rows, DamagedEntries, ::testing::ValuesIn(kDamageRows),
                         quornel::test::NamedBy<&DamageRow::reason>());

} // namespace
