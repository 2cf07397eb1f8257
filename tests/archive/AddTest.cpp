/*
 * Checks how ZipMaster::Add puts a file from a root folder into a ZIP archive, as a replacement or
 * as a new entry, and what is on disk after it fails. The Update tests run once per archive maker:
 * SetUp builds an archive and a changed TEX file, Open points the shared zip_ at both, and the
 * test calls Add and reads the archive back. Failing cases go through ExpectUnchangedAfterFailure,
 * which compares the archive and its folder before and after. The tests outside that fixture build
 * small archives of their own for raw entry names and for the choice between storing and
 * deflating.
 */
#include "archive/ArchiveNames.h"
#include "archive/Deflate.h"
#include "archive/ZipMaster.h"
#include "common/Error.h"
#include "common/FileStream.h"

#include "archive/ArchiveFixtures.h"
#include "archive/OtherReaders.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <functional>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// Looks for .tmp anywhere in the name, so a temporary file with more characters after it is found
// too.
bool IsTempFileName(const std::string& name) {
    return name.find(".tmp") != std::string::npos;
}

enum class Maker { InfoZip, Libzip };

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Maker; failure messages then show the maker's name instead of a raw value.
void PrintTo(Maker m, std::ostream* os) {
    *os << (m == Maker::InfoZip ? "Info-ZIP" : "libzip");
}

// A resource archive of several entries, its TEX entry in a folder, and the extracted TEX file under the
// temporary folder, changed the way an import changes it.
class Update : public ::testing::TestWithParam<Maker> {
protected:
    void SetUp() override {
#ifdef _WIN32
        if (GetParam() == Maker::InfoZip && !HaveTool("zip")) {
            // A skip in SetUp also keeps the test body from running.
            GTEST_SKIP() << "needs Info-ZIP's zip on PATH";
        }
#endif
        fs::create_directories(dir_ / "src");
        // The folders below Temp mirror the entry name, as Add looks for Data/CarsPack.TEX under
        // the root folder and stores it under that same name.
        fs::create_directories(temp_ / "Data");
        // The order matters: the tests address the TEX entry as index 1 and the stored .bin entry
        // as index 2.
        files_ = {
            {"CarsPack.txt", TextBytes("readme of the pack\n")},
            {"Data/CarsPack.TEX", TextureLike(400000, 4)},
            {"CarsPack.bin", TextureLike(30000, 5)},
            {"Data/CarsPack_more.dat", TextureLike(50000, 6)},
        };
        Make(archive_, files_);
        newTex_ = files_[1].data;
        // Changes every seventh byte from 1000 up to 60000 and leaves the length at 400000. XOR
        // with a non-zero value alters each byte it touches, so old and new content cannot be
        // equal.
        for (std::size_t i = 1000; i < 60000; i += 7) {
            newTex_[i] ^= 0xA5;
        }
        WriteBytes(temp_ / "Data/CarsPack.TEX", newTex_);
        Open();
    }

    void Make(const fs::path& archive, const std::vector<FixtureFile>& files) {
        if (GetParam() == Maker::InfoZip) {
            MakeInfoZipArchive(archive, dir_ / "src", files);
        } else {
            std::vector<LibzipEntry> entries;
            for (const auto& f : files) {
                // The last value asks for a stored entry, so the .bin file goes in uncompressed
                // and the tests can see that Add keeps that method.
                entries.push_back({f.name, f.data, f.name.ends_with(".bin")});
            }
            MakeLibzipArchive(archive, entries);
        }
    }

    // Setting the file name reads the archive's directory and sets ErrCode, so a test that
    // rewrites the archive file itself has to call this again. Extra bytes at the end count as
    // opened, because one test appends some. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void Open() {
        zip_.SetZipFileName(archive_);
        ASSERT_TRUE(zip_.ErrCode() == kZipOk || zip_.ErrCode() == kZipGarbageAtEnd);
        zip_.SetRootDir(temp_);
        zip_.FSpecArgs() = {"Data/CarsPack.TEX"};
    }

    // Add must fail with part in its error and leave the archive's folder exactly as it was.
    void ExpectUnchangedAfterFailure(const std::string& part) {
        const auto before = ReadBytes(archive_);
        const auto folderBefore = ListTree(dir_.Path());
        bool batchEnded = false;
        // Takes over OnProgress for the length of the call; a caller that needs its own hook uses
        // OnTotalProgress or WriteFaultHook, which stay as they were set.
        zip_.OnProgress = [&](ProgressType type, const std::string&, std::uint64_t) {
            batchEnded = batchEnded || type == ProgressType::EndOfBatch;
        };
        try {
            zip_.Add();
            ADD_FAILURE() << "the update succeeded";
        } catch (const Error& e) {
            // Only Error is caught, so an exception of another type fails the test. The text is
            // searched for a part, which leaves room for paths and system reasons around it.
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadBytes(archive_), before) << "the archive is byte-identical";
        EXPECT_EQ(ListTree(dir_.Path()), folderBefore) << "no temporary file is left";
        EXPECT_EQ(zip_.SuccessCnt(), 0);
        EXPECT_FALSE(batchEnded);
        // The busy state has to be cleared on the way out of a throwing Add as well, or the object
        // would look occupied afterwards.
        EXPECT_FALSE(zip_.Busy());
        // The handler refers to the local batchEnded, so it must not outlive this function.
        zip_.OnProgress = nullptr;
    }

    // Members are built in this order, and archive_ and temp_ are derived from dir_, so dir_ comes
    // first. With zip_ last, it is destroyed before the folder object. Temp lies inside dir_, so a
    // listing of dir_ covers the extracted files too.
    TempDir dir_;
    fs::path archive_ = dir_ / "CarsPack.zip";
    fs::path temp_ = dir_ / "Temp";
    std::vector<FixtureFile> files_;
    std::vector<std::uint8_t> newTex_;
    ZipMaster zip_;
};

TEST_P(Update, ReplacesTheEntryAndKeepsEveryOtherEntryByteForByte) {
    const auto before = ReadStoredEntries(archive_);
    zip_.Add();
    EXPECT_EQ(zip_.SuccessCnt(), 1);
    EXPECT_EQ(zip_.ErrCode(), kZipOk);
    const auto after = ReadStoredEntries(archive_);
    // This has to be an ASSERT, since the loop uses one index for both lists.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(before[i].name);
        EXPECT_EQ(after[i].name, before[i].name) << "same names in the same order";
        // Index 1 is the replaced TEX entry; its new content is checked separately below.
        if (i != 1) {
            EXPECT_TRUE(after[i] == before[i]) << "bytes, method, CRC and size kept";
        }
    }
    EXPECT_EQ(before[2].method, ZIP_CM_STORE) << "the fixture holds a stored entry too";
    EXPECT_EQ(after[1].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(after[1].size, newTex_.size());
    // Zero is the start value of a CRC-32, so this is the checksum of the whole uncompressed file.
    EXPECT_EQ(after[1].crc, libdeflate_crc32(0, newTex_.data(), newTex_.size()));
    EXPECT_EQ(after[1].compressed, DeflateInPieces(newTex_))
        << "libzip copied our stream instead of compressing again";
    EXPECT_EQ(ReadEntryData(archive_, "Data/CarsPack.TEX"), newTex_);
    ExpectReadableByOtherTools(archive_);
    const auto folder = ListTree(dir_.Path());
    EXPECT_FALSE(std::any_of(folder.begin(), folder.end(), IsTempFileName));
    for (std::size_t i = 0; i < files_.size(); ++i) {
        // EntryName answers from the directory held in zip_, so the replaced entry must have kept
        // its place there as well as in the file.
        EXPECT_EQ(zip_.EntryName(i), files_[i].name) << "the directory is read again";
    }
}

TEST_P(Update, AFileOfSeveralDeflatePiecesIsOneStreamEveryReaderAccepts) {
    // Gives two full pieces and a short third one of 12345 bytes, so the stream has two joins
    // where a reader could stumble.
    newTex_ = TextureLike(2 * kDeflatePiece + 12345, 12);
    WriteBytes(temp_ / "Data/CarsPack.TEX", newTex_);
    zip_.Add();
    const auto after = ReadStoredEntries(archive_);
    EXPECT_EQ(after[1].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(after[1].compressed, DeflateInPieces(newTex_));
    EXPECT_EQ(ReadEntryData(archive_, "Data/CarsPack.TEX"), newTex_);
    ExpectReadableByOtherTools(archive_);
#ifdef _WIN32
    return; // Info-ZIP's unzip and cmp through a POSIX shell
#endif
    std::string output;
    // The result of the pipe is that of cmp, which fails on the first differing byte and also when
    // one side is shorter.
    EXPECT_TRUE(RunCommand("unzip -p " + ShellQuote(archive_) + " Data/CarsPack.TEX | cmp - " +
                               ShellQuote(temp_ / "Data/CarsPack.TEX"),
                           &output))
        << output;
}

TEST_P(Update, TwoUpdatesInARowAndAnUnchangedFile) {
    zip_.Add();
    EXPECT_EQ(zip_.SuccessCnt(), 1);
    const auto once = ReadBytes(archive_);
    zip_.Add();
    EXPECT_EQ(zip_.SuccessCnt(), 1);
    // Equality of the whole file covers headers and entry dates as well as the compressed data.
    EXPECT_EQ(ReadBytes(archive_), once) << "the same file gives the same archive";
    ExpectReadableByOtherTools(archive_);
}

TEST_P(Update, AddsAFileThatIsNotInTheArchiveUnderItsRelativeFolders) {
    fs::create_directories(temp_ / "New" / "Sub");
    const auto data = TextureLike(12345, 8);
    WriteBytes(temp_ / "New/Sub/CarsPack_new.TEX", data);
    const auto before = ReadStoredEntries(archive_);
    // Only the files named here are added: the changed Data/CarsPack.TEX also lies under the root
    // folder, yet its old entry must stay as it is.
    zip_.FSpecArgs() = {"New/Sub/CarsPack_new.TEX"};
    zip_.Add();
    const auto after = ReadStoredEntries(archive_);
    ASSERT_EQ(after.size(), before.size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(after[i] == before[i]) << before[i].name;
    }
    // A name that the archive lacks goes after the existing entries, whose indexes therefore do
    // not move.
    EXPECT_EQ(after.back().name, "New/Sub/CarsPack_new.TEX");
    EXPECT_EQ(ReadEntryData(archive_, "New/Sub/CarsPack_new.TEX"), data);
    ExpectReadableByOtherTools(archive_);
}

TEST_P(Update, TheBatchEndsOnceAfterTheNewArchiveIsInPlace) {
    std::vector<ProgressType> types;
    std::vector<int> percents;
    int events = 0;
    int processed = 0;
    std::vector<std::uint8_t> texAtEnd;
    std::vector<std::string> folderAtEnd;
    zip_.OnProgress = [&](ProgressType type, const std::string&, std::uint64_t) {
        ++events;
        types.push_back(type);
        if (type == ProgressType::EndOfBatch) {
            // Runs inside the handler, while Add is still on the stack, so it shows the state at
            // the moment of the event: the new archive must already be readable under its final
            // name and the temporary file gone.
            texAtEnd = ReadEntryData(archive_, "Data/CarsPack.TEX");
            folderAtEnd = ListTree(dir_.Path());
        }
    };
    zip_.OnTotalProgress = [&](std::uint64_t total, int percent) {
        ++events;
        // The total is the uncompressed size of the file being added, not the size of the archive.
        EXPECT_EQ(total, newTex_.size());
        percents.push_back(percent);
    };
    zip_.OnProcessEvents = [&] { ++processed; };
    zip_.Add();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), ProgressType::TotalFiles2Process);
    EXPECT_EQ(types.back(), ProgressType::EndOfBatch);
    EXPECT_EQ(std::count(types.begin(), types.end(), ProgressType::EndOfBatch), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), ProgressType::NewFile), 1);
    EXPECT_EQ(texAtEnd, newTex_);
    EXPECT_FALSE(std::any_of(folderAtEnd.begin(), folderAtEnd.end(), IsTempFileName));
    // OnProcessEvents is called once for each progress event of either kind, which lets a window
    // stay responsive between them.
    EXPECT_EQ(processed, events);
    ASSERT_GE(percents.size(), 2u) << "progress during compression and during the rewrite";
    // Equal neighbours pass, so a percentage may be reported twice but may not fall, even where
    // compression gives way to the rewrite.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
}

TEST_P(Update, ReadsTheFileWhileTheTexStreamHoldsItOpen) {
    // The stream stays open until the test ends, so Add has to open the same file a second time
    // beside a reader and writer. On Windows this works only if both opens allow sharing.
    FileStream texStream(temp_ / "Data/CarsPack.TEX", FileStream::Mode::ReadWrite);
    zip_.Add();
    EXPECT_EQ(ReadEntryData(archive_, "Data/CarsPack.TEX"), newTex_);
}

TEST_P(Update, DropsBytesAfterTheEndOfTheArchive) {
    auto bytes = ReadBytes(archive_);
    const auto original = bytes.size();
    // Appends 300 bytes behind the archive's end record. The directory can still be read, but the
    // open reports kZipGarbageAtEnd.
    bytes.resize(bytes.size() + 300, 0x42);
    WriteBytes(archive_, bytes);
    Open();
    ASSERT_EQ(zip_.ErrCode(), kZipGarbageAtEnd);
    zip_.Add();
    EXPECT_EQ(zip_.ErrCode(), kZipOk);
    // An upper bound is all that can be asked here, because the new TEX data compresses to another
    // size than the old.
    EXPECT_LT(ReadBytes(archive_).size(), original + 300);
    ExpectReadableByOtherTools(archive_);
}

TEST_P(Update, AnArchiveReachedThroughALinkIsUpdatedWhereItLies) {
#ifdef _WIN32
    GTEST_SKIP() << "MinGW's std::filesystem makes no symbolic links";
#endif
    fs::create_directories(dir_ / "elsewhere");
    fs::rename(archive_, dir_ / "elsewhere" / "Real.zip");
    // A rename onto the link's own path would replace the link by a plain file, so the new archive
    // has to be renamed onto the target. The listing of elsewhere below also shows that no
    // temporary file stays beside it.
    fs::create_symlink(dir_ / "elsewhere" / "Real.zip", archive_);
    Open();
    zip_.Add();
    EXPECT_TRUE(fs::is_symlink(archive_)) << "the link stays a link";
    EXPECT_EQ(ReadEntryData(dir_ / "elsewhere" / "Real.zip", "Data/CarsPack.TEX"), newTex_);
    EXPECT_EQ(ListTree(dir_ / "elsewhere"), std::vector<std::string>{"Real.zip"});
}

TEST_P(Update, KeepsTheArchivesPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps no POSIX permission bits";
#endif
    // These bits are 0640. The update puts a newly created file in the archive's place, so the
    // mode has to be carried over or the file would get the default one.
    fs::permissions(archive_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    zip_.Add();
    EXPECT_EQ(fs::status(archive_).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Each step of the rewrite failing as a system error would.
struct FaultRow {
    const char* reason;
    ArchiveWriteStep step;
    int failAt; // the how-manyth call of that step fails
};

TEST_P(Update, AFailureAtAnyStepLeavesTheArchiveAndNoTemporaryFile) {
    const FaultRow rows[] = {
        {"creating the temporary file", ArchiveWriteStep::BeginWrite, 1},
        {"the first write", ArchiveWriteStep::Write, 1},
        {"a write in the middle", ArchiveWriteStep::Write, 20},
        {"flushing the temporary file", ArchiveWriteStep::Sync, 1},
        {"renaming over the archive", ArchiveWriteStep::Rename, 1},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.reason);
        int calls = 0;
        // Returning false makes the step fail. Other steps pass without being counted, as the ||
        // stops at its left side. With failAt 20, calls 1 to 19 give true and the twentieth gives
        // false.
        zip_.WriteFaultHook = [&](ArchiveWriteStep step) { return step != row.step || ++calls < row.failAt; };
        ExpectUnchangedAfterFailure("left unchanged");
        // A larger count would mean that the step was tried again after its failure.
        EXPECT_EQ(calls, row.failAt) << "the fault was reached";
    }
    // The hook refers to calls and row, which end with the loop, so it must go before the next
    // Add.
    zip_.WriteFaultHook = nullptr;
    zip_.Add();
    EXPECT_EQ(zip_.SuccessCnt(), 1) << "a later update works";
}

TEST_P(Update, AHandlerErrorDuringTheRewriteCancelsIt) {
    // An Error thrown by a handler leaves Add with its own text, and the temporary file has to be
    // removed on that path too. The helper replaces only OnProgress, so this handler stays active.
    zip_.OnTotalProgress = [](std::uint64_t, int percent) {
        if (percent > 70) {
            throw Error("window closed");
        }
    };
    ExpectUnchangedAfterFailure("window closed");
}

TEST_P(Update, AReadOnlyArchiveIsLeftAsItWas) {
    // The folder stays writable, and on POSIX systems a rename over a read-only file succeeds
    // there, so Add has to look at the archive's own permission to refuse.
    fs::permissions(archive_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ExpectUnchangedAfterFailure("is read-only");
}

TEST_P(Update, AReadOnlyFolderIsLeftAsItWas) {
    fs::permissions(dir_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    // Some users, such as root, may write in spite of the permission bits. Creating a file tells
    // this directly, where reading the bits would not.
    const bool privileged = [&] {
        std::error_code ec;
        std::ofstream probe(dir_ / "probe");
        const bool ok = probe.good();
        probe.close();
        fs::remove(dir_ / "probe", ec);
        return ok;
    }();
    if (privileged) {
        fs::permissions(dir_.Path(), fs::perms::owner_all);
        GTEST_SKIP() << "permissions are not enforced for this user; the injected faults cover this case";
    }
    ExpectUnchangedAfterFailure("left unchanged");
    // Write permission is needed again to delete the folder's content. The helper's checks do not
    // end the test when they fail, so this line is still reached.
    fs::permissions(dir_.Path(), fs::perms::owner_all);
}

TEST_P(Update, AFullDiskLeavesTheArchiveAsItWas) {
#ifndef QUORNEL_ZIP_UPDATE_TOOL
    GTEST_SKIP() << "needs zip_update_tool";
#else
    if (!HaveTool("bash")) {
        GTEST_SKIP() << "needs bash for the file-size limit";
    }
    // Writes beyond the limit fail with EFBIG, as on a full disk; the signal that would come with them is
    // ignored, as the process inherits that.
    const auto before = ReadBytes(archive_);
    const auto folderBefore = ListTree(dir_.Path());
    // The shell counts the limit in units of 1024 bytes. For an archive of 300000 bytes it is
    // 300000 / 2 / 1024 = 146, so a new archive of similar size fails about halfway through its
    // writing.
    const std::size_t limitKiB = before.size() / 2 / 1024;
    std::string output;
    // The inner quoting is for bash, the outer one for the shell that starts it. With exec the
    // tool takes the place of bash, so the result is the tool's own exit status.
    const bool ok =
        RunCommand("bash -c " + ShellQuote("ulimit -f " + std::to_string(limitKiB) + "; trap '' XFSZ; exec " +
                                           ShellQuote(QUORNEL_ZIP_UPDATE_TOOL) + " " + ShellQuote(archive_) +
                                           " " + ShellQuote(temp_) + " Data/CarsPack.TEX"),
                   &output);
    EXPECT_FALSE(ok) << output;
    EXPECT_NE(output.find("left unchanged"), std::string::npos) << output;
    EXPECT_NE(output.find("File too large"), std::string::npos)
        << "the system's reason reaches the user: " << output;
    EXPECT_EQ(ReadBytes(archive_), before);
    EXPECT_EQ(ListTree(dir_.Path()), folderBefore);
#endif
}

TEST_P(Update, RefusesNamesOutsideTheRootAndMissingFiles) {
    // The file exists, so the first two rows fail because of their names and not because nothing
    // is found.
    WriteBytes(dir_ / "outside.TEX", TextBytes("outside"));
    // Each row pairs a name with a part of the expected error. The absolute path is put together
    // without its root name, so on Windows it starts with a slash and has no drive letter.
    const std::pair<std::string, std::string> rows[] = {
        {"../outside.TEX", "\"..\" step"},
        {(dir_.Path().root_directory() / dir_.Path().relative_path() / "outside.TEX").generic_string(),
         "absolute path"},
        {"Data/Missing.TEX", "Cannot open file"},
        {"", "No file to add"},
    };
    for (const auto& [name, part] : rows) {
        SCOPED_TRACE(name);
        zip_.FSpecArgs() = {name};
        ExpectUnchangedAfterFailure(part);
    }
    zip_.SetRootDir("");
    // The name is a valid one again, which leaves the root folder as the reason for the refusal.
    zip_.FSpecArgs() = {"Data/CarsPack.TEX"};
    ExpectUnchangedAfterFailure("No folder to add the files from");
}

INSTANTIATE_TEST_SUITE_P(Makers, Update, ::testing::Values(Maker::InfoZip, Maker::Libzip),
                         [](const auto& item) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the hyphenated Info-ZIP of PrintTo cannot be used.
                             return item.param == Maker::InfoZip ? "InfoZip" : "Libzip";
                         });

TEST(UpdateNames, OtherEntriesKeepTheirRawNamesWhateverTheirEncoding) {
    TempDir dir;
    const auto archive = dir / "CarsPack.zip";
    // The first name is not valid UTF-8, as 0x81 cannot begin a character; the second is, with a
    // two-byte letter. Converting either name during the rewrite could change its bytes.
    MakeLibzipArchive(archive, {{"CarsPack_\x81\x94.txt", TextBytes("cp437 name")},
                                {"Caf\xc3\xa9/CarsPack.txt", TextBytes("utf-8 name")},
                                {"CarsPack.TEX", TextureLike(5000)}});
    fs::create_directories(dir / "Temp");
    WriteBytes(dir / "Temp" / "CarsPack.TEX", TextureLike(6000, 3));
    const auto before = ReadStoredEntries(archive);
    ZipMaster zip;
    zip.SetZipFileName(archive);
    zip.SetRootDir(dir / "Temp");
    // The name is looked up in the opened archive, so this has to follow SetZipFileName.
    zip.FSpecArgs() = {TexNameForArchive(zip)};
    zip.Add();
    const auto after = ReadStoredEntries(archive);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_TRUE(after[0] == before[0]);
    EXPECT_TRUE(after[1] == before[1]);
    EXPECT_EQ(ReadEntryData(archive, "CarsPack.TEX"), TextureLike(6000, 3));
}

// Which files are stored rather than deflated.
struct MethodRow {
    // Serves both as the path below Temp and as the expected entry name.
    const char* name;
    std::vector<std::uint8_t> data;
    int method;
    const char* reason;
};

TEST(UpdateMethods, StoreOnlyExtensionsAndDataThatDoesNotShrinkAreStored) {
    std::vector<std::uint8_t> noise(50000);
    std::uint32_t state = 7;
    for (auto& b : noise) {
        state = state * 1103515245u + 12345u;
        // Takes bits 23 to 30 of the state, because the low bits of such a generator repeat after
        // short periods and might compress. The fixed start value gives the same noise in each
        // run.
        b = static_cast<std::uint8_t>(state >> 23);
    }
    // Most rows share the same compressible data, so there the extension alone decides; the noise
    // row has an ordinary extension, so there the data decides.
    const MethodRow rows[] = {
        {"CarsPack.TEX", TextureLike(20000), ZIP_CM_DEFLATE, "a TEX file is compressed"},
        {"CarsPack.png", TextureLike(20000), ZIP_CM_STORE, "store-only extension"},
        {"CarsPack.PNG", TextureLike(20000), ZIP_CM_STORE, "extensions compare in any letter case"},
        {"Sub/CarsPack.tgz", TextureLike(20000), ZIP_CM_STORE, "store-only extension in a folder"},
        {"CarsPack.gzip", TextureLike(20000), ZIP_CM_STORE, "store-only extension"},
        {"CarsPack.z", TextureLike(20000), ZIP_CM_STORE, "one-letter store-only extension"},
        {"CarsPack.pngx", TextureLike(20000), ZIP_CM_DEFLATE, "only the whole extension counts"},
        {"CarsPack.png.TEX", TextureLike(20000), ZIP_CM_DEFLATE, "only the last extension counts"},
        {"CarsPack.noise", noise, ZIP_CM_STORE, "data that deflate would not shrink"},
        {"CarsPack.empty", {}, ZIP_CM_STORE, "an empty file"},
    };
    TempDir dir;
    MakeLibzipArchive(dir / "CarsPack.zip", {{"CarsPack.txt", TextBytes("x")}});
    ZipMaster zip;
    zip.SetZipFileName(dir / "CarsPack.zip");
    zip.SetRootDir(dir / "Temp");
    for (const MethodRow& row : rows) {
        SCOPED_TRACE(row.reason);
        const fs::path file = dir / "Temp" / row.name;
        // Makes Temp itself for the first row and Sub for the .tgz row.
        fs::create_directories(file.parent_path());
        WriteBytes(file, row.data);
        zip.FSpecArgs() = {row.name};
        // The rows share one archive, so each call also has to carry over the entries of the rows
        // before it.
        zip.Add();
        const auto entries = ReadStoredEntries(dir / "CarsPack.zip");
        // The comparison respects letter case, so the .PNG row cannot pass by finding the .png
        // entry.
        const auto it =
            std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == row.name; });
        ASSERT_NE(it, entries.end());
        EXPECT_EQ(it->method, row.method);
        EXPECT_EQ(ReadEntryData(dir / "CarsPack.zip", row.name), row.data);
    }
    ExpectReadableByOtherTools(dir / "CarsPack.zip");
}

TEST(UpdateMethods, WithoutAnOpenArchiveNothingIsAdded) {
    ZipMaster zip;
    zip.SetRootDir("/");
    zip.FSpecArgs() = {"x.TEX"};
    // SetZipFileName has to come before Add; without it the call ends in an exception the caller
    // must catch, not merely in a count of zero.
    EXPECT_THROW(zip.Add(), Error);
    EXPECT_EQ(zip.SuccessCnt(), 0);
}

} // namespace
