// Mod files read back as written, hostile manifests refused with their reason, and a mod applied to an
// archive either whole or not at all.
#include "archive/ArchiveFixtures.h"
#include "archive/ResourceArchive.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "support/TempDir.h"
#include "tex/TexBuilder.h"
#include "workspace/ModApply.h"
#include "workspace/ModFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quornel;
using namespace quornel::test;

namespace {

// Follows mods from the difference between two archives into a third archive and out again.
// Manifests have to come back equal from text and from a mod file, and bad ones are compared with
// the full message they cause. For applying, the fixture builds one TEX of two entries; Edited
// makes variants with single bytes flipped, and GameArchive wraps them as game.zip in separate
// folders. CreateMod compares such a pair, and the tests then check the bytes of the copies that
// the mod is applied to.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

ModManifest TwoEntries() {
    ModManifest m;
    m.title = "Grey walls";
    m.archive = "game.zip";
    // 36 is the 4-byte level size plus 4 * 2 * 4 texel bytes. The second entry's 0xffffffff is the
    // largest 32-bit value and would come back negative if the manifest were read through a signed
    // 32-bit number.
    m.entries = {ModEntry{"walls/brick", 8208, "RGBA", 4, 2, 1, 36, 1, 2},
                 ModEntry{"walls/stone", 8300, "DXT1", 8, 8, 2, 44, 0xffffffffu, 0}};
    return m;
}

// Returns a text of its own when nothing is thrown, so a missing error shows up as a failed
// comparison. Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ModFileTest, WrittenModReadsBackWithItsPayloads) {
    TempDir dir;
    ModManifest m = TwoEntries();
    const std::vector<std::vector<std::uint8_t>> payloads = {std::vector<std::uint8_t>(36, 7),
                                                             std::vector<std::uint8_t>(44, 9)};
    // The manifest has to describe these payloads: 36 and 44 bytes, as in TwoEntries, with their
    // real CRCs in place of the made-up ones.
    m.entries[0].crc = Crc32(payloads[0]);
    m.entries[1].crc = Crc32(payloads[1]);
    EXPECT_EQ(ParseManifest(Bytes(ManifestText(m))), m);
    const fs::path path = dir.Path() / "grey.qmod";
    WriteModFile(path, m, payloads);
    const ModFile mod(path);
    EXPECT_EQ(mod.Manifest(), m);
    EXPECT_EQ(mod.Label(), "Grey walls");
    EXPECT_EQ(mod.ReadPayload(0), payloads[0]);
    EXPECT_EQ(mod.ReadPayload(1), payloads[1]);
}

struct BadManifest {
    std::string text;
    std::string error;
};

class ManifestRefusalTest : public testing::TestWithParam<BadManifest> {};

TEST_P(ManifestRefusalTest, SaysWhatIsWrong) {
    EXPECT_EQ(ErrorOf([&] { ParseManifest(Bytes(GetParam().text)); }), GetParam().error);
}

// Has every field but "file", so that a case can add a wrong one, the right one or none.
const std::string kEntry = R"("name":"a","offset":8208,"kind":"RGBA","width":4,"height":2,"levels":1,)"
                           R"("size":36,"originalCrc":1,"crc":2)";

// Format and archive are valid here, so a refusal has to come from the entry.
std::string With(const std::string& entry) {
    return R"({"format":1,"archive":"game.zip","entries":[{)" + entry + "}]}";
}

// The entries with offset -1 and width 70000 also lack the fields that follow, yet the message
// names the first bad one, so the order of the checks matters. The file name has to follow from
// the offset, 8208 giving "entries/8208.bin". Messages count entries from 1. In the last case both
// entries are valid by themselves, and only the repeated offset is wrong.
INSTANTIATE_TEST_SUITE_P(
    Hostile, ManifestRefusalTest,
    testing::Values(
        BadManifest{"{", "The mod's manifest is not a JSON object."},
        BadManifest{"[]", "The mod's manifest is not a JSON object."},
        BadManifest{R"({"format":2,"archive":"game.zip","entries":[]})",
                    "The mod's manifest is of format 2; this Quornel reads format 1."},
        BadManifest{R"({"format":1,"entries":[]})", "The mod's manifest is damaged: the manifest has no text "
                                                    "\"archive\"."},
        BadManifest{With(kEntry + R"(,"file":"../../etc/passwd")"),
                    "The mod's manifest names the file \"../../etc/passwd\" for entry 1; it must be "
                    "\"entries/8208.bin\"."},
        BadManifest{With(kEntry), "The mod's manifest is damaged: entry 1 has no text \"file\"."},
        BadManifest{
            With(R"("name":"a","offset":-1,"kind":"RGBA")"),
            "The mod's manifest is damaged: entry 1 has no \"offset\" of a number from 0 to 4294967295."},
        BadManifest{With(R"("name":"a","offset":8208,"kind":"RGBA","width":70000)"),
                    "The mod's manifest is damaged: entry 1 has no \"width\" of a number from 0 to 65535."},
        BadManifest{
            With(R"("name":"a","offset":8208,"kind":"DXT5","width":4,"height":2,"levels":1,)"
                 R"("size":36,"originalCrc":1,"crc":2,"file":"entries/8208.bin")"),
            "The mod's manifest is damaged: entry 1 is of kind \"DXT5\", which Quornel does not import."},
        BadManifest{R"({"format":1,"archive":"game.zip","entries":[{)" + kEntry +
                        R"(,"file":"entries/8208.bin"},{)" + kEntry + R"(,"file":"entries/8208.bin"}]})",
                    "The mod's manifest names the offset 8208 twice."}));

// An archive game.zip holding game.tex, in a folder of its own.
fs::path GameArchive(const fs::path& folder, const std::vector<std::uint8_t>& tex) {
    fs::create_directories(folder);
    MakeLibzipArchive(folder / "game.zip", {{"game.tex", tex}});
    return folder / "game.zip";
}

class ModApplyTest : public testing::Test {
protected:
    ModApplyTest() {
        TexBuilder b;
        b.Add(RgbaEntry("walls/brick", 4, 4, 3));
        b.Add(DxtEntry("walls/stone", 1, 8, 8, {32, 8}));
        layout_ = b.Build();
    }
    // The TEX with one byte of each entry's payload (by entry number) changed by flip.
    std::vector<std::uint8_t> Edited(std::vector<std::size_t> entries, std::uint8_t flip) const {
        std::vector<std::uint8_t> tex = layout_.bytes;
        // 36 + 12 passes the header and the name, 4 more the level size, so the flipped byte is
        // the third of the first level's data: 8208 + 54 = 8262 for entry 0. No length changes, so
        // the offsets in layout_ hold for each variant.
        for (const std::size_t entry : entries) {
            // Behind the header, the 11-letter name with its NUL and the first level's size.
            tex[layout_.entryOffsets[entry] + 36 + 12 + 6] ^= flip;
        }
        return tex;
    }
    // Tests compare the unpacked TEX because a rewritten ZIP may differ in its own bytes though
    // its content is the same.
    std::vector<std::uint8_t> TexOf(const fs::path& archive) const {
        return ReadEntryData(archive, "game.tex");
    }

    TempDir dir_;
    TexLayout layout_;
    NullReporter reporter_;
};

TEST_F(ModApplyTest, OneEntryOfOtherBytesRefusesTheWholeModAndTheArchiveKeepsItsBytes) {
    const fs::path original = GameArchive(dir_.Path() / "original", layout_.bytes);
    const fs::path modded = GameArchive(dir_.Path() / "modded", Edited({0, 1}, 0x40));
    const fs::path modPath = dir_.Path() / "walls.qmod";
    // Both entries differ, so the mod holds two. With an empty title, Label() falls back to the
    // file name without its extension, "walls".
    const ModManifest made = CreateMod(modded, original, "", modPath, reporter_);
    ASSERT_EQ(made.entries.size(), 2u);
    const ModFile mod(modPath);
    EXPECT_EQ(mod.Label(), "walls");

    // The second entry holds neither the original's bytes nor the mod's, as 0x01 is flipped and
    // not 0x40. The first is still original and would fit, but it must not be written alone.
    const fs::path other = GameArchive(dir_.Path() / "other", Edited({1}, 0x01));
    const std::vector<std::uint8_t> before = ReadBytes(other);
    const std::string error = ErrorOf([&] { ApplyMod(mod, other, false, reporter_); });
    EXPECT_NE(error.find("nothing was changed:\n  \"walls/stone\" at offset " +
                         std::to_string(layout_.entryOffsets[1]) + ": the entry holds other bytes"),
              std::string::npos)
        << error;
    EXPECT_EQ(error.find("walls/brick"), std::string::npos) << error;
    // Here the ZIP itself is compared, as a refusal must neither rewrite it nor set an original
    // aside.
    EXPECT_EQ(ReadBytes(other), before);
    EXPECT_FALSE(fs::exists(ResourceArchive::OriginalOf(other)));

    const fs::path fresh = GameArchive(dir_.Path() / "fresh", layout_.bytes);
    const ModResult applied = ApplyMod(mod, fresh, false, reporter_);
    EXPECT_TRUE(applied.updated);
    EXPECT_EQ(TexOf(fresh), TexOf(modded));
    // The entries already hold the mod's bytes, which counts as success with nothing to write.
    const ModResult again = ApplyMod(mod, fresh, false, reporter_);
    EXPECT_FALSE(again.updated);
    for (const ModStep& step : again.steps) {
        EXPECT_EQ(step.state, ModState::AsWanted);
    }
    EXPECT_TRUE(RemoveMod(mod, fresh, reporter_).updated);
    EXPECT_EQ(TexOf(fresh), layout_.bytes);
}

// The window's path: the entries go into a TEX file held open, one write each between the two calls, and
// the archive is left for its own update.
TEST_F(ModApplyTest, IntoAnOpenTexEachEntryIsWrittenBetweenItsTwoCalls) {
    const fs::path original = GameArchive(dir_.Path() / "original", layout_.bytes);
    const std::vector<std::uint8_t> edited = Edited({0, 1}, 0x40);
    const fs::path modded = GameArchive(dir_.Path() / "modded", edited);
    const fs::path modPath = dir_.Path() / "walls.qmod";
    CreateMod(modded, original, "", modPath, reporter_);
    const ModFile mod(modPath);
    const fs::path fresh = GameArchive(dir_.Path() / "fresh", layout_.bytes);
    const std::vector<std::uint8_t> zip = ReadBytes(fresh);
    const fs::path texPath = dir_.Path() / "game.tex";
    // This TEX file stands outside the archive with the same bytes. Only it may change; fresh is
    // passed along and compared with zip at the end.
    WriteBytes(texPath, layout_.bytes);
    std::vector<std::string> heard;
    {
        // The inner block closes the stream before ReadBytes looks at the file.
        FileStream tex(texPath, FileStream::Mode::ReadWrite);
        ApplyModToTex(
            mod, fresh, tex, reporter_,
            [&](std::uint32_t offset) { heard.push_back("before " + std::to_string(offset)); },
            [&](std::uint32_t offset) { heard.push_back("after " + std::to_string(offset)); });
    }
    const std::string at0 = std::to_string(layout_.entryOffsets[0]);
    const std::string at1 = std::to_string(layout_.entryOffsets[1]);
    // The pairs do not overlap: the first entry's "after" comes before the second one's "before".
    EXPECT_EQ(heard,
              std::vector<std::string>({"before " + at0, "after " + at0, "before " + at1, "after " + at1}));
    EXPECT_EQ(ReadBytes(texPath), edited);
    EXPECT_EQ(ReadBytes(fresh), zip);
}

TEST_F(ModApplyTest, AnArchiveOfOtherEntriesMakesNoMod) {
    TexBuilder b;
    // The original has one entry here and the modded archive two, so they cannot be paired entry
    // by entry.
    b.Add(RgbaEntry("walls/brick", 4, 4, 3));
    const fs::path original = GameArchive(dir_.Path() / "original", b.Build().bytes);
    const fs::path modded = GameArchive(dir_.Path() / "modded", Edited({0}, 0x40));
    const fs::path modPath = dir_.Path() / "walls.qmod";
    EXPECT_NE(ErrorOf([&] {
                  CreateMod(modded, original, "", modPath, reporter_);
              }).find("do not hold the same entries"),
              std::string::npos);
    // An archive compared with itself shows no difference, so there is nothing to put into a mod.
    EXPECT_NE(
        ErrorOf([&] { CreateMod(original, original, "", modPath, reporter_); }).find("no mod was written"),
        std::string::npos);
    // Neither of the two failed calls may leave a file behind.
    EXPECT_FALSE(fs::exists(modPath));
}

} // namespace
