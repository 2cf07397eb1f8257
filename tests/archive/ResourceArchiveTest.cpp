#include "archive/ResourceArchive.h"
#include "archive/Deflate.h"
#include "common/Error.h"
#include "common/OwnedTemp.h"
#include "common/platform/Platform.h"
#include "tex/TexFormat.h"
#include "tex/TexWriter.h"

#include "archive/ArchiveFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <string>
#include <utility>
#include <vector>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

// The message events the component raised, as (code, text).
using Messages = std::vector<std::pair<int, std::string>>;

// A TEX file of one 128 x 128 RGBA entry with texture-like pixels.
std::vector<std::uint8_t> TexBytes() {
    std::vector<std::uint8_t> payload;
    // Four bytes for each of 128 x 128 pixels make 65536 bytes, so the pixel count here and the
    // dimensions in the entry below have to change together.
    AppendLevel(payload, TextureLike(128 * 128 * 4, 1));
    return BuildTexFile(
        {{"ABGR", static_cast<std::uint32_t>(payload.size()), 0, 128, 128, 1, "wall", payload}});
}

// The TEX file with one pixel byte changed, as an import changes it.
std::vector<std::uint8_t> Edited(std::vector<std::uint8_t> tex, std::size_t which) {
    // Counts back from the end, where the pixels lie: which = 0 is the last byte and 100 the one a
    // hundred before it. XOR with 0xFF is sure to change the byte and keeps the length, and the
    // same offset applied twice restores the original. which must be below the size of the file.
    tex[tex.size() - 1 - which] ^= 0xFF;
    return tex;
}

// Shared base of the plain tests and of the parameterised suites. GoogleTest builds a new fixture
// for each test, so no lock, message or file name carries over from one test to the next.
class Facade : public ::testing::Test {
protected:
    // The handler is attached before the first Open, so messages raised while opening are recorded
    // too. It keeps a pointer to the fixture, which owns both the archive and the list.
    void SetUp() override {
        archive_.Component().OnMessage = [this](int code, const std::string& text) {
            messages_.emplace_back(code, text);
        };
    }

    // A resource archive named for stem whose TEX entry sits in a folder, beside a readme.
    fs::path MakeArchive(const std::string& stem) {
        // The stem is UTF-8, and going through u8string makes the path read it as such; a path
        // built from a plain char string would be read in the system's narrow encoding, which on
        // Windows need not be UTF-8.
        const fs::path path = dir_.Path() / fs::path(std::u8string(stem.begin(), stem.end()) + u8".zip");
        // All three names contain the stem, as the archive's name does; Open refuses an archive
        // whose entries do not fit its own name. The last entry is stored without compression, so
        // an update has entries of both kinds to carry over.
        MakeLibzipArchive(path, {{stem + "_readme.txt", TextBytes("readme\n")},
                                 {"Data/" + stem + ".TEX", tex_},
                                 {stem + ".bin", TextureLike(3000, 2), true}});
        return path;
    }

    // Opens a file that must be refused and returns the text of the refusal. Only the exception
    // type given as Refusal is caught: another type leaves the helper and fails the test. A
    // successful Open is recorded as a failure and returns an empty text, so the caller's
    // comparison fails as well.
    template <typename Refusal>
    std::string OpenRefused(const fs::path& path) {
        try {
            archive_.Open(path);
        } catch (const Refusal& e) {
            // A refused Open must not leave the object half open.
            EXPECT_FALSE(archive_.IsOpen());
            return e.what();
        }
        ADD_FAILURE() << "opened " << path;
        return {};
    }

    // Declared first and therefore destroyed last: the directory outlives archive_, which may
    // still have a file in it open.
    TempDir dir_;
    std::vector<std::uint8_t> tex_ = TexBytes();
    ResourceArchive archive_;
    Messages messages_;
};

TEST_F(Facade, OpensExtractsAndReplacesTheTexEntry) {
    // A stem outside ASCII: entry names come from libzip as UTF-8 and the stem is compared as UTF-8 too.
    const std::string stem = "W\xC3\xB6rld01";
    const fs::path path = MakeArchive(stem);
    // Taken before the archive is opened, as the reference for the entries that no update may
    // touch.
    const auto before = ReadStoredEntries(path);
    archive_.Open(path);
    EXPECT_TRUE(archive_.IsOpen());
    EXPECT_EQ(archive_.TexName(), "Data/" + stem + ".TEX");
    EXPECT_TRUE(messages_.empty());

    const fs::path extracted = archive_.ExtractTex(dir_ / "Temp");
    // The entry's folder is kept below the target, and neither Temp nor Data existed before the
    // call. The expected name is spelled as a code point here and as two UTF-8 bytes in the stem,
    // so the comparison also covers the conversion from entry name to path.
    EXPECT_EQ(extracted, dir_ / "Temp" / "Data" / fs::path(u8"W\u00f6rld01.TEX"));
    EXPECT_EQ(ReadBytes(extracted), tex_);

    // From where the extraction put it, as the window and an import do.
    auto changed = Edited(tex_, 100);
    WriteBytes(extracted, changed);
    // Takes the folder, not the file: the TEX is looked up below it under the entry's own name,
    // which is why the edited bytes were written back to the extracted path.
    archive_.ReplaceTexFrom(dir_ / "Temp");
    EXPECT_EQ(ReadEntryData(path, archive_.TexName()), changed);

    // From any file, as the update command does: only the TEX entry changes, the file stays where it is.
    changed = Edited(changed, 200);
    WriteBytes(dir_ / "edited.tex", changed);
    archive_.ReplaceTex(dir_ / "edited.tex");
    EXPECT_EQ(ReadBytes(dir_ / "edited.tex"), changed);
    const auto after = ReadStoredEntries(path);
    // Stops here on a different count, since the loop indexes both lists with the same i.
    // Comparing by position also demands that an update keeps the order of the entries.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        // The TEX entry is left out because its stored form has to differ; its unpacked content is
        // compared after the loop.
        if (after[i].name != archive_.TexName()) {
            EXPECT_EQ(after[i], before[i]) << after[i].name;
        }
    }
    EXPECT_EQ(ReadEntryData(path, archive_.TexName()), changed);
}

// A stored name no system keeps as it is: TexPathIn names the file the extraction writes, the one an update
// takes back under the stored name.
TEST_F(Facade, TheTexFileIsWhereTexPathInSaysForEveryStoredName) {
    const struct {
        const char* stem;
        const char* stored;
        fs::path extracted;
    } rows[] = {
        {"dir", "dir\\dir.tex", fs::path("dir") / "dir.tex"},
        {"col", "col:1.tex", "col_1.tex"},
        {"au", "aux.tex", "aux_.tex"}, // an archive named aux.zip would be Windows' device
        {"dot", "dot.tex.", "dot.tex_"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        const fs::path path = dir_ / (std::string(row.stem) + ".zip");
        MakeLibzipArchive(
            path, {{std::string(row.stem) + "_readme.txt", TextBytes("readme\n")}, {row.stored, tex_}});
        ResourceArchive archive;
        archive.Open(path);
        const fs::path folder = dir_ / "Temp" / row.stem;
        EXPECT_EQ(archive.TexPathIn(folder), folder / row.extracted);
        EXPECT_EQ(archive.ExtractTex(folder), archive.TexPathIn(folder));
        const auto changed = Edited(tex_, 3);
        WriteBytes(archive.TexPathIn(folder), changed);
        archive.ReplaceTexFrom(folder);
        EXPECT_EQ(ReadEntryData(path, row.stored), changed);
    }
}

TEST_F(Facade, RefusesWhatIsNoResourceArchive) {
    const fs::path notZip = dir_ / "TXT_Nothing.zip";
    WriteBytes(notZip, TextBytes("this is no zip archive at all"));
    const std::string reason = "Cannot read the archive \"" + notZip.string() + "\". Not a zip archive.";
    // The exception text is the message text with "Zip Error: " in front, while the message event
    // carries the bare reason. Its code is libzip's own error number shifted by kZipLibzipBase.
    EXPECT_EQ(OpenRefused<ArchiveUnreadable>(notZip), "Zip Error: " + reason);
    // The component has already raised it, for the window's error box.
    EXPECT_EQ(messages_, (Messages{{kZipLibzipBase + ZIP_ER_NOZIP, reason}}));

    const fs::path renamed = dir_ / "Renamed.zip";
    // The archive itself is sound; only the file name stops matching its entries, which still
    // begin with TXT_World01. This has to raise NotResourceArchive, a different type from that of
    // an unreadable file.
    fs::rename(MakeArchive("TXT_World01"), renamed);
    EXPECT_EQ(
        OpenRefused<NotResourceArchive>(renamed),
        "Not an Tessaline ZIP archive. (Renamed.zip holds a file without the archive's own name; resource "
        "archives must keep their name.)");
}

TEST_F(Facade, AnArchiveWithoutTexEntryOpensButHasNothingToExtract) {
    const fs::path path = dir_ / "TXT_Empty.zip";
    MakeLibzipArchive(path, {{"TXT_Empty.txt", TextBytes("no texture")}});
    archive_.Open(path);
    EXPECT_TRUE(archive_.TexName().empty());
    try {
        archive_.ExtractTex(dir_ / "Temp");
        ADD_FAILURE() << "extracted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kNoTexFileMessage);
    }
    // The missing entry must be noticed before the target folder is created, or a failed command
    // would leave an empty Temp behind.
    EXPECT_FALSE(fs::exists(dir_ / "Temp"));
}

TEST_F(Facade, BytesAfterTheEndAreReportedAndTheArchiveOpens) {
    const fs::path path = MakeArchive("TXT_World01");
    auto bytes = ReadBytes(path);
    // Sixteen bytes after the end are worth a warning but no refusal: Open returns normally,
    // exactly one message is raised and the TEX still comes out unchanged.
    bytes.resize(bytes.size() + 16, 'x');
    WriteBytes(path, bytes);
    archive_.Open(path);
    EXPECT_EQ(messages_, (Messages{{kZipGarbageAtEnd, kGarbageAtEndMessage}}));
    EXPECT_EQ(ReadBytes(archive_.ExtractTex(dir_ / "Temp")), tex_);
}

TEST_F(Facade, AnArchiveOpenedForChangeIsLockedThroughEveryUpdate) {
    const fs::path path = MakeArchive("TXT_World01");
    archive_.Open(path, ArchiveUse::Change);
    const fs::path extracted = archive_.ExtractTex(dir_ / "Temp");
    const std::string inUse =
        "The archive \"" + path.string() + "\" is in use by another program: it was not opened.";
    // Checks from a second object that the lock is held. The object lives in the same process, so
    // the lock has to work between two opens and not merely between two programs. It is destroyed
    // at the end of each call, so its reading handle is gone before the next update replaces the
    // file.
    const auto refusedWhileHeld = [&] {
        ResourceArchive second;
        try {
            second.Open(path, ArchiveUse::Change);
            ADD_FAILURE() << "a second lock was granted";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), inUse);
        }
        // Reading needs no lock.
        second.Open(path);
        EXPECT_EQ(second.TexName(), archive_.TexName());
    };
    refusedWhileHeld();

    // Each update passes the lock to the new archive and is the start of the next comparison.
    for (std::uint8_t round = 1; round <= 2; ++round) {
        // Each round starts from the original and changes another byte, the second from the end
        // and then the third, so the stored content differs every time. If an update did not renew
        // what it compares against, round 2 would take round 1's result for a foreign change and
        // refuse.
        const auto changed = Edited(tex_, round);
        WriteBytes(extracted, changed);
        archive_.ReplaceTexFrom(dir_ / "Temp");
        EXPECT_EQ(ReadEntryData(path, archive_.TexName()), changed);
        refusedWhileHeld();
    }

    // Another Open releases it.
    archive_.Open(path);
    ResourceArchive third;
    // Needs no EXPECT: if the lock were still held, Open would throw and the exception would fail
    // the test.
    third.Open(path, ArchiveUse::Change);
}

TEST_F(Facade, AnArchiveReadWhileHeldIsChangedOnlyAsItWasRead) {
    const fs::path path = MakeArchive("TXT_World01");
    ResourceArchive other;
    other.Open(path, ArchiveUse::Change);
    const fs::path otherTemp = dir_ / "OtherTemp";
    const fs::path extracted = other.ExtractTex(otherTemp);
    archive_.Open(path);
    archive_.ExtractTex(dir_ / "Temp");
    try {
        archive_.Hold();
        ADD_FAILURE() << "the lock was granted while held";
    } catch (const ArchiveHeld& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The archive \"" + path.string() +
                      "\" is in use by another program: it is open for viewing and export only.");
    }
    EXPECT_FALSE(archive_.Held());

#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps the reader's handle from being renamed over: the other cannot update it";
#endif
    // The other updates it and lets go: the lock comes, but an update from the older TEX file is refused.
    WriteBytes(extracted, Edited(tex_, 1));
    other.ReplaceTexFrom(otherTemp);
    other.Open(path);
    archive_.Hold();
    EXPECT_TRUE(archive_.Held());
    const auto updated = ReadBytes(path);
    EXPECT_THROW(archive_.ReplaceTexFrom(dir_ / "Temp"), Error);
    EXPECT_EQ(ReadBytes(path), updated);
}

// A program that takes no lock changes the archive while it is open: the update refuses and changes nothing.
struct ForeignChange {
    const char* name;
    void (*change)(const fs::path& archive, const std::string& texName);
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const ForeignChange& r, std::ostream* os) {
    *os << r.name;
}

class ChangedUnderneath : public Facade, public ::testing::WithParamInterface<ForeignChange> {
protected:
    void SetUp() override {
        Facade::SetUp();
#ifdef _WIN32
        GTEST_SKIP()
            << "the lock of Windows denies every other writer: nothing changes the archive while open";
#endif
        path_ = MakeArchive("TXT_World01");
        archive_.Open(path_, ArchiveUse::Change);
        extracted_ = archive_.ExtractTex(dir_ / "Temp");
    }

    void ExpectRefused(const fs::path& path) {
        try {
            archive_.ReplaceTexFrom(dir_ / "Temp");
            ADD_FAILURE() << "updated";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(),
                      "The archive \"" + path.string() +
                          "\" was changed by another program since it was opened: it was not updated.");
        }
    }

    fs::path path_;
    fs::path extracted_;
};

TEST_P(ChangedUnderneath, TheUpdateIsRefusedAndTheArchiveKept) {
    const fs::path& path = path_;
    const fs::path& extracted = extracted_;
    GetParam().change(path, archive_.TexName());
    const auto before = ReadBytes(path);
    const auto changed = Edited(tex_, 7);
    WriteBytes(extracted, changed);
    const auto files = ListTree(dir_.Path());
    ExpectRefused(path);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ReadBytes(extracted), changed) << "the extracted TEX file keeps the work";
    EXPECT_EQ(ListTree(dir_.Path()), files) << "no temporary file";
}

const ForeignChange kForeignChanges[] = {
    ForeignChange{"AnotherEntryAdded",
                  [](const fs::path& archive, const std::string&) {
                      MakeLibzipArchive(archive, {{"TXT_World01_readme.txt", TextBytes("readme\n")},
                                                  {"Data/TXT_World01.TEX", TexBytes()},
                                                  {"TXT_World01.bin", TextureLike(3000, 2), true},
                                                  {"TXT_World01_new.txt", TextBytes("new")}});
                  }},
    // The same entries and modification time: the TEX entry's CRC tells.
    ForeignChange{"TexEntryChangedInPlace",
                  [](const fs::path& archive, const std::string&) {
                      auto tex = TextureLike(200000, 1);
                      tex[5] ^= 0x01;
                      const auto time = fs::last_write_time(archive);
                      MakeLibzipArchive(archive, {{"TXT_World01_readme.txt", TextBytes("readme\n")},
                                                  {"Data/TXT_World01.TEX", tex},
                                                  {"TXT_World01.bin", TextureLike(3000, 2), true}});
                      fs::last_write_time(archive, time);
                  }},
    ForeignChange{"ReplacedByACopyOfItself",
                  [](const fs::path& archive, const std::string&) {
                      const auto bytes = ReadBytes(archive);
                      const auto time = fs::last_write_time(archive);
                      fs::remove(archive);
                      WriteBytes(archive, bytes);
                      fs::last_write_time(archive, time);
                  }},
    // Python's zipfile appending in place: the same file, grown.
    ForeignChange{"AppendedInPlace",
                  [](const fs::path& archive, const std::string&) {
                      std::ofstream(archive, std::ios::binary | std::ios::app) << "PK appended";
                  }},
};

const auto kForeignChangeName = [](const ::testing::TestParamInfo<ForeignChange>& row) {
    return std::string(row.param.name);
};

INSTANTIATE_TEST_SUITE_P(Facade, ChangedUnderneath, ::testing::ValuesIn(kForeignChanges), kForeignChangeName);

// The same change made while a large update is still writing the new archive, after every check before the
// writing passed: the replacement itself finds it, and the other program's archive stays.
class ChangedWhileWriting : public ChangedUnderneath {};

TEST_P(ChangedWhileWriting, TheUpdateIsRefusedAndTheOtherProgramsArchiveKept) {
    const fs::path& path = path_;
    const fs::path& extracted = extracted_;
    // Of several pieces, so that it is compressed while the new archive is written.
    const auto changed = TextureLike(3 * kDeflatePiece, 8);
    WriteBytes(extracted, changed);
    const auto files = ListTree(dir_.Path());
    std::vector<std::uint8_t> theirs;
    archive_.Component().OnProgress = [&](ProgressType type, const std::string&, std::uint64_t) {
        if (type == ProgressType::ProgressUpdate && theirs.empty()) {
            GetParam().change(path, archive_.TexName());
            theirs = ReadBytes(path);
        }
    };
    ExpectRefused(path);
    ASSERT_FALSE(theirs.empty()) << "the change was made while writing";
    EXPECT_EQ(ReadBytes(path), theirs);
    EXPECT_EQ(ReadBytes(extracted), changed) << "the extracted TEX file keeps the work";
    EXPECT_EQ(ListTree(dir_.Path()), files) << "no temporary file, no original kept";
}

INSTANTIATE_TEST_SUITE_P(Facade, ChangedWhileWriting, ::testing::ValuesIn(kForeignChanges),
                         kForeignChangeName);

// The pieces an extraction proved are copied by the next update without being inflated again, and only
// from the archive as it was opened; an update without an extraction before it checks every piece it copies.
TEST_F(Facade, PiecesProvenByTheExtractionAreTrustedOnlyInTheArchiveAsOpened) {
    std::vector<std::uint8_t> payload;
    AppendLevel(payload, TextureLike(512 * 512 * 4, 4));
    tex_ =
        BuildTexFile({{"ABGR", static_cast<std::uint32_t>(payload.size()), 0, 512, 512, 1, "wall", payload}});
    ASSERT_GT(tex_.size(), 3 * kDeflatePiece);
    const fs::path path = MakeArchive("TXT_World01");
    archive_.Open(path, ArchiveUse::Change);
    const fs::path extracted = archive_.ExtractTex(dir_ / "Temp");
    WriteBytes(dir_ / "edited.tex", Edited(tex_, 1));
    archive_.ReplaceTex(dir_ / "edited.tex"); // writes the record: nothing to copy yet
    WriteBytes(dir_ / "edited.tex", Edited(tex_, 2));
    archive_.ReplaceTex(dir_ / "edited.tex");
    EXPECT_GT(archive_.Component().ReusedPieces(), 0u);
    EXPECT_EQ(archive_.Component().VerifiedPieces(), archive_.Component().ReusedPieces()) << "no extraction";

    archive_.Open(path, ArchiveUse::Change);
    archive_.ExtractTex(dir_ / "Temp");
    EXPECT_EQ(ReadBytes(extracted), Edited(tex_, 2));
    WriteBytes(extracted, Edited(tex_, 3));
    archive_.ReplaceTexFrom(dir_ / "Temp");
    EXPECT_GT(archive_.Component().ReusedPieces(), 0u);
    EXPECT_EQ(archive_.Component().VerifiedPieces(), 0u) << "proven by the extraction";
    EXPECT_EQ(ReadEntryData(path, archive_.TexName()), Edited(tex_, 3));

#ifndef _WIN32
    archive_.Open(path, ArchiveUse::Change);
    archive_.ExtractTex(dir_ / "Temp");
    // A copy of the archive put in its place: what the extraction read is no longer what an update copies.
    const auto bytes = ReadBytes(path);
    const auto time = fs::last_write_time(path);
    fs::remove(path);
    WriteBytes(path, bytes);
    fs::last_write_time(path, time);
    WriteBytes(extracted, Edited(tex_, 4));
    EXPECT_THROW(archive_.ReplaceTexFrom(dir_ / "Temp"), Error);
    EXPECT_EQ(ReadBytes(path), bytes);
#endif
}

// Files the update command must not store: the archive would be unreadable for every later command.
struct NoTex {
    const char* name;
    fs::path (*make)(const fs::path& archive);
    const char* reason;
};

void PrintTo(const NoTex& r, std::ostream* os) {
    *os << r.name;
}

class StoringRefused : public Facade, public ::testing::WithParamInterface<NoTex> {};

TEST_P(StoringRefused, TheArchiveStaysAsItWas) {
    const fs::path path = MakeArchive("TXT_World01");
    archive_.Open(path, ArchiveUse::Change);
    // The file is made while the archive is already open and locked, as when a user picks a file
    // for an archive in use.
    const fs::path file = GetParam().make(path);
    const auto before = ReadBytes(path);
    try {
        archive_.ReplaceTex(file);
        ADD_FAILURE() << "stored";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), "The file \"" + file.string() + "\" was not stored: " + GetParam().reason +
                                " The archive was not changed.");
    }
    EXPECT_EQ(ReadBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Facade, StoringRefused,
    ::testing::Values(NoTex{"AnEmptyFile",
                            [](const fs::path& archive) {
                                // Placed in the archive's folder, which is the test's temporary
                                // directory, so it is cleaned up with the rest.
                                const fs::path file = archive.parent_path() / "empty.tex";
                                WriteBytes(file, {});
                                return file;
                            },
                            kNotTexFileMessage},
                      NoTex{"ATextFile",
                            [](const fs::path& archive) {
                                const fs::path file = archive.parent_path() / "notes.tex";
                                // 20000 bytes, so a check that merely turns away empty or very
                                // short files would not be enough.
                                WriteBytes(file, TextBytes(std::string(20000, 'x')));
                                return file;
                            },
                            kNotTexFileMessage},
                      NoTex{"TheArchiveItself", [](const fs::path& archive) { return archive; },
                            "it is the archive itself."},
                      // By identity, not by name.
                      NoTex{"AHardLinkToTheArchive",
                            [](const fs::path& archive) {
                                const fs::path file = archive.parent_path() / "other.tex";
                                // A hard link is a second name for the same file, with another
                                // path and extension. Comparing paths would miss it.
                                fs::create_hard_link(archive, file);
                                return file;
                            },
                            "it is the archive itself."}),
    [](const ::testing::TestParamInfo<NoTex>& row) { return std::string(row.param.name); });

} // namespace

namespace {

// TEX entries no command may take: extracting refuses them and so does storing a TEX file over them.
struct BadTexEntry {
    const char* name;
    void (*make)(const fs::path& archive);
    std::string texName;
    const char* extractRefusal; // the rest of the text after the entry and the archive
    const char* storeRefusal;
};

void PrintTo(const BadTexEntry& r, std::ostream* os) {
    *os << r.name;
}

class TexEntryRefused : public Facade, public ::testing::WithParamInterface<BadTexEntry> {};

TEST_P(TexEntryRefused, ByEveryCommand) {
    const BadTexEntry& row = GetParam();
    const fs::path path = dir_ / "TXT_World01.zip";
    row.make(path);
    const auto before = ReadBytes(path);
    archive_.Open(path, ArchiveUse::Change);
    // Makes sure that the bad entry was really chosen as the TEX entry. Otherwise the refusals
    // below could come from something else.
    ASSERT_EQ(archive_.TexName(), row.texName);
    const std::string entry =
        "The TEX entry \"" + row.texName + "\" of the archive \"" + path.string() + "\"";
    const auto expectRefused = [&](auto&& command, const std::string& text) {
        try {
            command();
            ADD_FAILURE() << "not refused";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), text);
        }
    };
    // A refusal that starts with a space is the tail of the common text and gets the entry and
    // archive put in front; one without is the whole message. The link row uses the second form,
    // for example, as its text names the entry but not the archive.
    expectRefused([&] { archive_.ExtractTex(dir_ / "Temp"); },
                  row.extractRefusal[0] == ' ' ? entry + row.extractRefusal : row.extractRefusal);
    EXPECT_FALSE(fs::exists(dir_ / "Temp")) << "nothing extracted";
    // A valid TEX file, so the refusal to store it can only be due to the entry it would replace.
    WriteBytes(dir_ / "edited.tex", tex_);
    expectRefused([&] { archive_.ReplaceTex(dir_ / "edited.tex"); }, entry + row.storeRefusal);
    EXPECT_EQ(ReadBytes(path), before);
}

// The leading space makes it a tail for both commands, which is why one constant serves as both
// refusals.
constexpr char kTwice[] =
    " is stored 2 times: the archive is refused, since programs disagree on which one counts.";

INSTANTIATE_TEST_SUITE_P(
    Facade, TexEntryRefused,
    ::testing::Values(
        // libzip adds no second entry of a name: the name of another is patched, in both headers.
        BadTexEntry{"TwoEntriesOfTheName",
                    [](const fs::path& archive) {
                        MakeLibzipArchive(archive, {{"TXT_World01.TEX", TexBytes()},
                                                    {"TXT_World01.TEY", Edited(TexBytes(), 1)}});
                        auto bytes = ReadBytes(archive);
                        const std::string from = "TXT_World01.TEY";
                        for (std::size_t i = 0; i + from.size() <= bytes.size(); ++i) {
                            if (std::equal(from.begin(), from.end(), bytes.begin() + static_cast<long>(i))) {
                                // TEX and TEY have the same length, so no offset or size in the
                                // archive moves, and a ZIP checksum covers the data but not the
                                // name. The loop goes on after a match because the name stands
                                // both before the data and in the central directory, and the two
                                // have to agree.
                                bytes[i + from.size() - 1] = 'X';
                            }
                        }
                        WriteBytes(archive, bytes);
                    },
                    "TXT_World01.TEX", kTwice, kTwice},
        BadTexEntry{"AFolder",
                    [](const fs::path& archive) {
                        // The slash at the end is what makes a ZIP entry a folder, and it stays
                        // part of the reported TEX name.
                        MakeLibzipArchive(
                            archive, {{"TXT_World01_readme.txt", TextBytes("r")}, {"TXT_World01.TEX/", {}}});
                    },
                    "TXT_World01.TEX/", " is a folder, not a file: the archive is refused.",
                    " is a folder, not a file: the archive is refused."},
        // Extraction keeps its own refusal of links.
        BadTexEntry{
            "ASymbolicLink",
            [](const fs::path& archive) {
                // The data of a link entry is its target path. The last flag marks the entry as a
                // link; the one before it would ask for storing without compression.
                MakeLibzipArchive(archive, {{"TXT_World01_readme.txt", TextBytes("r")},
                                            {"TXT_World01.TEX", TextBytes("../outside.TEX"), false, true}});
            },
            "TXT_World01.TEX", "The entry \"TXT_World01.TEX\" is a symbolic link: it is not extracted.",
            " is a symbolic link, not a file: the archive is refused."}),
    [](const ::testing::TestParamInfo<BadTexEntry>& row) { return std::string(row.param.name); });

} // namespace

namespace {

// The extraction target is the archive itself, by name or by another name of the same file.
struct SelfTarget {
    const char* name;
    // Makes the archive and returns it with the folder to extract into.
    std::pair<fs::path, fs::path> (*make)(const fs::path& dir);
};

void PrintTo(const SelfTarget& r, std::ostream* os) {
    *os << r.name;
}

class ExtractionOverTheArchive : public Facade, public ::testing::WithParamInterface<SelfTarget> {};

TEST_P(ExtractionOverTheArchive, IsRefusedAndTheArchiveKept) {
    const auto [path, folder] = GetParam().make(dir_.Path());
    // If extraction wrote to the target before checking it, these bytes would be replaced by the
    // TEX, and the archive being read would be lost.
    const auto before = ReadBytes(path);
    archive_.Open(path);
    try {
        archive_.ExtractTex(folder);
        ADD_FAILURE() << "extracted";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), "The TEX entry \"" + archive_.TexName() +
                                "\" would be extracted over the archive \"" + path.string() +
                                "\" itself: nothing was extracted.");
    }
    EXPECT_EQ(ReadBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Facade, ExtractionOverTheArchive,
    ::testing::Values(SelfTarget{"AnEntryNamedLikeTheArchive",
                                 [](const fs::path& dir) {
                                     // Extracting into the archive's own folder yields exactly the
                                     // archive's path. The entry still has to count as the TEX
                                     // entry, so the name has .TEX in it although it ends in .zip.
                                     const fs::path archive = dir / "W01.TEX.zip";
                                     MakeLibzipArchive(archive, {{"W01.TEX.zip", TexBytes()}});
                                     return std::make_pair(archive, dir);
                                 }},
                      SelfTarget{"AHardLinkToTheArchiveAtTheTarget",
                                 [](const fs::path& dir) {
                                     const fs::path archive = dir / "TXT_World01.zip";
                                     MakeLibzipArchive(archive, {{"TXT_World01.TEX", TexBytes()}});
                                     // The folder must exist first, as creating a hard link does
                                     // not create its parent. The entry's path below out then
                                     // names the archive itself, though the two paths have nothing
                                     // in common but the directory.
                                     fs::create_directories(dir / "out");
                                     fs::create_hard_link(archive, dir / "out" / "TXT_World01.TEX");
                                     return std::make_pair(archive, dir / "out");
                                 }}),
    [](const ::testing::TestParamInfo<SelfTarget>& row) { return std::string(row.param.name); });

TEST_F(Facade, AFailedExtractionKeepsAnEarlierFileWholeAndLeavesNoPartialOne) {
    const fs::path path = dir_ / "TXT_World01.zip";
    MakeLibzipArchive(path, {{"TXT_World01.TEX", tex_, true}});
    // A stored entry with one byte changed: libzip finds the CRC wrong only after the data was written.
    auto bytes = ReadBytes(path);
    // The pixels make up nearly the whole file, so its middle lies in the entry's data and not in
    // a header. The directory stays intact, and the archive therefore still opens.
    bytes[bytes.size() / 2] ^= 0xFF;
    WriteBytes(path, bytes);
    fs::create_directories(dir_ / "Temp");
    const auto earlier = TextBytes("an earlier extraction");
    WriteBytes(dir_ / "Temp" / "TXT_World01.TEX", earlier);
    archive_.Open(path);
    EXPECT_THROW(archive_.ExtractTex(dir_ / "Temp"), Error);
    EXPECT_EQ(ReadBytes(dir_ / "Temp" / "TXT_World01.TEX"), earlier);
    // The list must hold the earlier file and nothing else, so a partial file under a temporary
    // name would fail the test too.
    EXPECT_EQ(ListTree(dir_ / "Temp"), std::vector<std::string>{"TXT_World01.TEX"});
}

} // namespace

namespace {

TEST_F(Facade, AnUpdateNamesItsTemporaryFileAfterItsProcessAndRemovesStaleOnes) {
    const fs::path path = MakeArchive("TXT_World01");
    // Left by killed updates: of a process gone (no system gives out so large an id), and of one running
    // (this one: Windows has no process 1).
    const std::string gone = "TXT_World01.zip.quornel-999999999-12.tmp";
    const std::string running =
        "other.zip.quornel-" + std::to_string(platform::CurrentProcessId()) + "-34.tmp";
    WriteBytes(dir_ / gone, {1});
    WriteBytes(dir_ / running, {2});
    archive_.Open(path, ArchiveUse::Change);
    const fs::path extracted = archive_.ExtractTex(dir_ / "Temp");
    WriteBytes(extracted, Edited(tex_, 3));
    // What lies beside the archive just before the new one replaces it.
    fs::path temp;
    // The hook is called at the steps of writing, and returning true lets the update go on. It
    // refers to local variables of this test, so it must not be called after the test body has
    // ended.
    archive_.Component().WriteFaultHook = [&](ArchiveWriteStep step) {
        if (step == ArchiveWriteStep::Rename) {
            for (const auto& entry : fs::directory_iterator(dir_.Path())) {
                const std::string name = entry.path().filename().string();
                // The two planted files end in .tmp as well and are passed over, leaving the
                // update's own file. If none is seen, temp stays empty and the check of its folder
                // fails.
                if (name != gone && name != running && name.ends_with(".tmp")) {
                    temp = entry.path();
                }
            }
        }
        return true;
    };
    archive_.ReplaceTexFrom(dir_ / "Temp");
    EXPECT_EQ(temp.parent_path(), dir_.Path());
    EXPECT_EQ(OwnerOfTempName(temp.filename().string(), ".tmp"), platform::CurrentProcessId()) << temp;
    EXPECT_EQ(temp.filename().string().rfind("TXT_World01.zip.quornel-", 0), 0u) << temp;
    EXPECT_FALSE(fs::exists(dir_ / gone));
    EXPECT_TRUE(fs::exists(dir_ / running));
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(Facade, AnUpdateKeepsTheArchivesOwner) {
    // Root updating a user's archive must leave it the user's: the new archive is a new file.
    const fs::path path = MakeArchive("TXT_Owned01");
    const platform::FileOwner user{65534, 65534};
    // The owner is changed before Open, since afterwards the file would be altered underneath an
    // open archive. Where the system does not allow the change there is nothing to observe, so the
    // test is skipped and not failed.
    if (!platform::SetOwner(path, user)) {
        GTEST_SKIP() << "giving a file to another user needs root here";
    }
    archive_.Open(path, ArchiveUse::Change);
    WriteBytes(dir_ / "edited.tex", Edited(tex_, 7));
    archive_.ReplaceTex(dir_ / "edited.tex");
    const auto owner = platform::OwnerOf(path);
    // Stops here if no owner can be read, because the next lines dereference the optional.
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->user, user.user);
    EXPECT_EQ(owner->group, user.group);
    EXPECT_EQ(ReadEntryData(path, archive_.TexName()), Edited(tex_, 7));
}

} // namespace
