// An archive whose TEX entry is encrypted: it cannot be read without the password, but replacing it by a
// TEX file of the user's writes that file, unencrypted, and keeps every other entry as it was.
#include "archive/ResourceArchive.h"
#include "common/Error.h"
#include "tex/TexWriter.h"

#include "archive/ArchiveFixtures.h"
#include "archive/OtherReaders.h"
#include "support/CaseName.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>

using namespace quornel;
using namespace quornel::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> SmallTex(std::uint32_t seed) {
    // The seed sets the texels: the archives hold seed 1 and the replacement is seed 2, so the old
    // texture cannot pass for the new one.
    std::vector<std::uint8_t> payload;
    AppendLevel(payload, TextureLike(16 * 16 * 4, seed));
    return BuildTexFile(
        {{"ABGR", static_cast<std::uint32_t>(payload.size()), 0, 16, 16, 1, "wall", payload}});
}

// The readme plain, the TEX entry encrypted with the password "secret".
struct EncryptRow {
    const char* reason;
    // Writes the archive, with folder as room for source files. It must put the readme first and
    // the TEX entry second, as the test reads the readme as entry 0. It may also skip or fail.
    std::function<void(const fs::path& folder, const fs::path& archive)> make;
};

void PrintTo(const EncryptRow& row, std::ostream* os) {
    *os << row.reason;
}

class EncryptedTex : public ::testing::TestWithParam<EncryptRow> {
protected:
    // Declared before archive_, whose initializer uses it.
    TempDir dir_;
    fs::path archive_ = dir_ / "pack01.zip";
};

TEST_P(EncryptedTex, IsRefusedForReadingAndReplacedUnencrypted) {
    GetParam().make(dir_ / "src", archive_);
    // A skip or a failed ASSERT inside make returns only from make, so the test has to look for it
    // and stop here.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const auto readme = ReadStoredEntries(archive_).at(0);
    {
        // The scope ends the reading object before the same archive is opened for change.
        ResourceArchive archive;
        archive.Open(archive_, ArchiveUse::Read);
        EXPECT_THROW(archive.ExtractTex(dir_ / "Temp"), Error);
    }
    const auto tex = SmallTex(2);
    WriteBytes(dir_ / "new.tex", tex);
    ResourceArchive archive;
    archive.Open(archive_, ArchiveUse::Change);
    archive.ReplaceTex(dir_ / "new.tex");

    EXPECT_EQ(ReadEntryData(archive_, "pack01.tex"), tex);
    EXPECT_TRUE(ReadStoredEntries(archive_).at(0) == readme) << "the readme is kept byte for byte";
    ExpectReadableByOtherTools(archive_);
    // A new object, given no password, must now read the entry that was refused above.
    ResourceArchive again;
    again.Open(archive_, ArchiveUse::Read);
    EXPECT_EQ(ReadBytes(again.ExtractTex(dir_ / "Again")), tex);
}

const EncryptRow kEncryptRows[] = {
    {"Info-ZIP's traditional encryption",
     [](const fs::path& folder, const fs::path& archive) {
         if (!HaveTool("zip")) {
             GTEST_SKIP() << "needs Info-ZIP's zip on PATH";
         }
         // The readme goes in without a password. The zip command below then adds the TEX entry to
         // the existing archive, so only that one is encrypted.
         MakeInfoZipArchive(archive, folder, {{"pack01_readme.txt", TextBytes("readme\n")}});
         WriteBytes(folder / "pack01.tex", SmallTex(1));
         std::string output;
         ASSERT_TRUE(RunCommand("cd " + ShellQuote(folder) + " && zip -q -X -P secret " +
                                    ShellQuote(archive) + " pack01.tex",
                                &output))
             << output;
     }},
    {"libzip's AES-256",
     [](const fs::path&, const fs::path& archive) {
         MakeLibzipArchive(archive,
                           {{"pack01_readme.txt", TextBytes("readme\n")}, {"pack01.tex", SmallTex(1)}});
         int err = 0;
         // Index 1 is the TEX entry, the second in the list above.
         zip_t* za = zip_open(Utf8Name(archive).c_str(), 0, &err);
         ASSERT_NE(za, nullptr);
         if (zip_file_set_encryption(za, 1, ZIP_EM_AES_256, "secret") != 0) {
             zip_discard(za);
             GTEST_SKIP() << "this libzip was built without encryption";
         }
         // The encryption is carried out here, as setting it only notes the change. The message is
         // evaluated only if closing failed, when the handle still exists.
         ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, EncryptedTex, ::testing::ValuesIn(kEncryptRows),
                         quornel::test::NamedBy<&EncryptRow::reason>());

} // namespace
