// An import that fails once it has begun writing leaves the entry as it was, on every import path, and a
// put-back that fails too says so.
#include "import/EntryGuard.h"
#include "codecs/Png.h"
#include "common/Error.h"
#include "import/ImportCommand.h"
#include "import/ImportHistory.h"
#include "support/CaseName.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace quornel::test {
namespace {

// Fails the import at its first report after the TEX file has changed, as a write failing part-way would:
// whatever went to the file before stays there.
class FailsOnceWriting : public RecordingReporter {
public:
    // Breaks imports after their first change to the TEX file and checks that the whole file
    // returns to its original bytes. The reporter below does the breaking: it is called from
    // inside the import, compares the file with its original at each report, and throws at the
    // first difference. ExpectFailedImportLeavesTheEntry runs this for several kinds of entry and
    // input, with and without a copy of the entry held by the caller. The PutBack tests then use
    // EntryGuard directly: set it up, write to the file, and ask it to restore the entry.
    explicit FailsOnceWriting(const TexOnDisk& tex) : tex_(tex) {}
    void ShowStatus(const std::string& msg) override {
        // Recorded before the check, so the message during which the import broke off still
        // appears in the events.
        RecordingReporter::ShowStatus(msg);
        FailIfWritten();
    }
    void SetProgressCaption(const std::string& format) override {
        RecordingReporter::SetProgressCaption(format);
        FailIfWritten();
    }
    void SetProgress(int percent) override {
        RecordingReporter::SetProgress(percent);
        FailIfWritten();
    }

    // Set just before the throw, so the failure happens once and later reports, such as those that
    // tell of the error, go through. The test also reads it to know that the import got as far as
    // writing.
    bool failed = false;

private:
    void FailIfWritten() {
        if (!failed && !tex_.Unchanged()) {
            failed = true;
            throw Error("Cannot write to file \"test.tex\". No space left on device");
        }
    }
    // Only a reference is held, so the TexOnDisk must outlive the reporter.
    const TexOnDisk& tex_;
};

std::vector<TColorRGBA> Pixels(std::size_t count, std::uint8_t distinct) {
    std::vector<TColorRGBA> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // With four distinct values the reds are 200, 160, 120 and 80, few enough for the 4-colour
        // palette of the PALN row. Larger counts run below zero and wrap within the byte.
        const auto v = static_cast<std::uint8_t>(200 - 40 * (i % distinct));
        out[i] = TColorRGBA{v, static_cast<std::uint8_t>(255 - v), 90, 255};
    }
    return out;
}

RgbaPicture Picture(std::uint32_t w, std::uint32_t h) {
    RgbaPicture p{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) {
        // The casts keep the low byte: pixel 7 gets red 7 * 37 = 259, stored as 3.
        p.rgba.insert(p.rgba.end(), {static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 11),
                                     static_cast<std::uint8_t>(255 - i), 255});
    }
    return p;
}

// The entry and the input file must agree in size and level count, or the import could be refused
// before it writes and the row would test nothing. Both are functions, so they are built only when
// the test runs.
struct PathRow {
    std::string name;
    std::function<TexEntrySpec()> entry;
    TexKind kind;
    std::string file;
    std::function<std::vector<std::uint8_t>()> bytes;
};

void PrintTo(const PathRow& r, std::ostream* os) {
    *os << r.name;
}

class FailedImport : public ::testing::TestWithParam<PathRow> {};

// Runs the import of the row into a TEX file of three entries, failing it once it has written.
void ExpectFailedImportLeavesTheEntry(const PathRow& row, bool callersCopy) {
    // The entry sits between two others because the final comparison covers the whole file: a
    // put-back that spilled into a neighbour would show.
    TexOnDisk tex(LayoutOf({DxtEntry("before", 1, 4, 4, {8}), row.entry(), RgbaEntry("after", 2, 2)}));
    const auto file = tex / row.file;
    WriteBytes(file, row.bytes());
    // The window holds the entry's bytes for undo already, and hands them over.
    std::optional<ImportHistory::Pending> pending;
    // Stays empty when the caller has no copy, which leaves the import to keep the old bytes by
    // itself.
    EntryCopy copy;
    if (callersCopy) {
        // pending is declared outside this block so that its saved bytes last until the import has
        // ended.
        pending = ImportHistory(tex / "undo", 1 << 20).Begin(tex.Stream(), tex.Offset(1));
        copy = EntryCopy{pending->extent.begin, pending->before};
    }
    FailsOnceWriting reporter(tex);
    bool raised = false;
    try {
        ImportEntry(tex.Stream(), reporter, false, row.kind, tex.Offset(1), file, false, copy);
    } catch (const Error& e) {
        raised = true;
        // A raised error must still carry the original cause, not just a remark about the
        // put-back.
        EXPECT_NE(std::string(e.what()).find("No space left"), std::string::npos) << e.what();
    }
    // Without this, an import that stopped before its first write would leave the file unchanged
    // and pass.
    ASSERT_TRUE(reporter.failed) << "the import never wrote: " << Joined(reporter.events);
    // Some import paths may raise and others may report, and either is accepted as long as the
    // failure is not swallowed.
    EXPECT_TRUE(raised || !reporter.Errors().empty()) << "the failure reaches the caller";
    EXPECT_TRUE(tex.Unchanged()) << "the entry was left half written";
}

TEST_P(FailedImport, LeavesTheEntryAsItWas) {
    ExpectFailedImportLeavesTheEntry(GetParam(), false);
}

TEST_P(FailedImport, LeavesTheEntryAsItWasFromTheCallersCopy) {
    ExpectFailedImportLeavesTheEntry(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FailedImport,
    ::testing::Values(PathRow{"RgbaFromTarga", [] { return RgbaEntry("e", 8, 8, 4); }, TexKind::Rgba,
                              "in.tga", [] { return TgaBytes(8, 8, Pixels(64, 64)); }},
                      PathRow{"PalnFromTarga", [] { return PalnEntry("e", 4, 4, 4); }, TexKind::Paln,
                              "in.tga", [] { return TgaBytes(4, 4, Pixels(16, 4)); }},
                      PathRow{"DxtFromDds",
                              [] {
                                  return DxtEntry("e", 1, 8, 8, {32, 8, 8, 8});
                              },
                              TexKind::Dxt1, "in.dds",
                              [] {
                                  // The levels take 32 + 8 + 8 + 8 = 56 bytes, the same four sizes
                                  // as the entry's. The header names only the first of them, 32,
                                  // and the level count.
                                  return DdsBytes(MakeDxtDdsHeader(DxtFormat::Dxt1, 8, 8, 32, 4),
                                                  PatternBytes(56, 90));
                              }},
                      PathRow{"PictureIntoDxt",
                              [] {
                                  // DXT3 blocks take 16 bytes: four for 8x8, then one whole block
                                  // each for 4x4, 2x2 and 1x1.
                                  return DxtEntry("e", 3, 8, 8, {64, 16, 16, 16});
                              },
                              TexKind::Dxt3, "in.png", [] { return EncodePng(Picture(8, 8)); }},
                      PathRow{"PictureIntoRgba", [] { return RgbaEntry("e", 8, 8, 4); }, TexKind::Rgba,
                              "in.png", [] { return EncodePng(Picture(8, 8)); }}),
    NamedBy<&PathRow::name>());

// NewBytes: 9 new bytes; Scattered: one write over most of level 1, new in two places 128 KiB apart; Ends:
// the same write, new in its first byte and its last only (the comparison's edges).
enum class Change { None, SameBytes, NewBytes, Scattered, Ends };

struct PutBackRow {
    std::string name;
    bool copy;         // over a copy made before (else keeping what the guarded stream's writes replace)
    Change change;     // what is written into the entry's payload while guarded
    bool writable;     // whether the guarded stream can write
    bool written;      // what PutBack returns
    std::string error; // what the error says after "The entry <entry>", when it fails
};

void PrintTo(const PutBackRow& r, std::ostream* os) {
    *os << r.name;
}

class PutBack : public ::testing::TestWithParam<PutBackRow> {};

TEST_P(PutBack, WritesBackOnlyWhatDiffers) {
    const PutBackRow& row = GetParam();
    TexOnDisk tex(LayoutOf({DxtEntry("before", 1, 4, 4, {8}), RgbaEntry("e", 256, 256, 3)}));
    FileStream readOnly(tex.Path(), FileStream::Mode::Read);
    FileStream& stream = row.writable ? tex.Stream() : readOnly;
    const std::size_t at = PayloadPos(tex.Offset(1), "e") + 20;
    const EntryExtent extent = ImportExtent(tex.Stream(), tex.Offset(1));
    const std::vector<std::uint8_t> copy = Slice(tex.Original(), extent.begin, extent.size);
    std::optional<EntryGuard> guard;
    if (row.copy) {
        guard.emplace(stream, tex.Offset(1), extent.begin, copy);
    } else {
        guard.emplace(stream, tex.Offset(1));
    }
    std::vector<std::uint8_t> write;
    switch (row.change) {
    case Change::None:
        break;
    case Change::SameBytes:
        write = Slice(tex.Original(), at, 9);
        break;
    case Change::NewBytes:
        write = PatternBytes(9, 77);
        break;
    case Change::Scattered:
        write = Slice(tex.Original(), at, 256 * 256 * 4 - 20);
        write[70000] ^= 1;
        write[200000] ^= 1;
        break;
    case Change::Ends:
        write = Slice(tex.Original(), at, 256 * 256 * 4 - 20);
        write.front() ^= 1;
        write.back() ^= 1;
        break;
    }
    if (!write.empty()) {
        tex.Stream().Seek(at);
        tex.Stream().Write(write);
    }
    const auto after = tex.Bytes();
    if (row.error.empty()) {
        EXPECT_EQ(guard->PutBack(), row.written);
        EXPECT_TRUE(tex.Unchanged());
    } else {
        try {
            guard->PutBack();
            ADD_FAILURE() << "put back on a stream that cannot write";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(
                          "The entry \"e\" at offset " + std::to_string(tex.Offset(1)) + row.error, 0),
                      0u)
                << e.what();
        }
        EXPECT_EQ(tex.Bytes(), after);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PutBack,
    ::testing::Values(PutBackRow{"keptWritesGoBack", false, Change::NewBytes, true, true, ""},
                      PutBackRow{"keptOverManyPiecesGoBack", false, Change::Scattered, true, true, ""},
                      PutBackRow{"keptFirstAndLastBytesGoBack", false, Change::Ends, true, true, ""},
                      PutBackRow{"theSameBytesAgainAreNotKept", false, Change::SameBytes, true, false, ""},
                      PutBackRow{"copyUnchangedNeedsNoWrite", true, Change::None, false, false, ""},
                      PutBackRow{"copyWrittenBackWhereChanged", true, Change::NewBytes, true, true, ""},
                      PutBackRow{"unwritableSaysPartlyWritten", true, Change::NewBytes, false, false,
                                 " was left partly written and could not be put back: "}),
    NamedBy<&PutBackRow::name>());

} // namespace
} // namespace quornel::test
