// A whole session through the real window: open a resource archive, list, sort, search, export one entry and
// several, import, update the archive and exit; then the ways a command can fail and what the window shows.
#include "WindowFixture.h"
#include "codecs/Png.h"

#include "common/FileStream.h"
#include "common/Reporter.h"
#include "export/Exporters.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

using namespace quornel;
using namespace quornel::test;

namespace {

// Exports one entry straight through ExportEntry, without the window, and returns the written
// bytes. The tests use them as the expected result of the same export done by a click, so a
// difference points at the window's handling.
std::vector<std::uint8_t> CoreExport(const std::filesystem::path& tex, const std::string& type,
                                     std::uint32_t offset, const std::filesystem::path& target) {
    FileStream stream(tex, FileStream::Mode::Read);
    NullReporter quiet;
    ExportEntry(stream, quiet, false, ExportItem{offset, "", KindOfTypeText(type)}, target);
    return ReadBytes(target);
}

// Copies count bytes starting at from. Iterator arithmetic is not range-checked, so from + count
// must lie within the vector; wholeSession compares the file size before it slices.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Looks for the exact name in the order now displayed and gives -1 when it is absent. The row is
// valid until the next sort or listing.
int RowOfName(const TfrmQuornel& form, const QString& name) {
    return static_cast<int>(Column(form, kColName).indexOf(name));
}

} // namespace

class SessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeSession();
    void refusedArchiveLeavesNothingOpen();
    void refusedArchiveAfterAGoodOne();
    void failedParseStillEnablesUpdate();
    void archiveWithTexInAFolder();
    void cancelledOpenChangesNothing();
    void exportCancelAndErrors();
    void multiExportRaisedErrorEndsTheWalk();
    void importCancelNotFoundAndRejected();
    void importDuringAnUpdateKeepsTheIndicator();
    void reloadAppliesTheFilters();
    void parseTexFailures();
    void reloadOfALockedFileReachesTheGenericDisplay();
    void archiveEdgeCases();
    void tempPathWithoutTrailingSeparator();
    void texEntryUnderAPortableName_data();
    void texEntryUnderAPortableName();
    void failedOpenLeavesNothingToReload_data();
    void failedOpenLeavesNothingToReload();
    void archiveGivenWithSlashesIsShownAndKeptNative();
};

// The steps build on each other and cannot be reordered freely: the sort fixes the row numbers,
// the single export supplies the DDS that is changed and imported, and the import supplies the
// change that the update stores.
void SessionTest::wholeSession() {
    Session s;
    // The settings are written before Start, so that the window comes up with them.
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    // rfind with start position 0 can match at the very beginning alone, which makes this a prefix
    // test; the version number that follows is left open.
    QVERIFY(Str(form.StatusText(2)).rfind("Information: ZipMaster v", 0) == 0);

    TempDir work;
    const TexLayout tex = DemoTex();
    const auto archive = MakeDemoArchive(work.Path(), "TXT_World01", tex.bytes);

    // Open ZIP.
    OpenArchive(s, archive);
    QCOMPARE(s.prompts.calls.size(), std::size_t{1});
    const FileDialogSpec open = s.prompts.calls[0].dialogSpec;
    QCOMPARE(open.title, QStringLiteral("Select Vantorr Engine ressource archive (ZIP)..."));
    QCOMPARE(open.filters, QStringList({QStringLiteral("Ostravel - Ressource Archive (*.ZIP)"),
                                        QStringLiteral("Tessaline - Ressource Archive (*.ZIP)")}));
    // Nothing has been opened yet, so the dialog starts in the program's folder. The chosen
    // archive's folder is stored under TEXPath afterwards, with a trailing separator.
    QCOMPARE(Str(open.initialFolder), s.program.Folder());
    QVERIFY(s.prompts.Boxes().empty());
    QCOMPARE(form.txtZipFile->text(), Q(archive));
    QCOMPARE(form.txtSource->text(), QStringLiteral("TXT_World01.TEX"));
    QCOMPARE(s.program.Key("TEXPath"), work.Path().string() + kSep);
    QCOMPARE(form.TexPathName, s.program.TempFolder() + "TXT_World01.TEX");
    // The window works on an extracted copy in the temporary folder, not on the archive. Imports
    // change this copy, and the archive stays as it was until Update ZIP.
    QCOMPARE(ReadBytes(form.TexPathName), tex.bytes);
    QVERIFY(form.TexStream.IsOpen());
    QCOMPARE(form.Model().RowCount(), 6);
    QCOMPARE(Str(form.StatusText(2)), std::string(kDemoDoneText));
    QCOMPARE(form.StatusText(1), QStringLiteral("6 entries"));
    // Caption gives back the unformatted pattern; the percentage is filled in for display, as the
    // recorded texts of the multi-export show.
    QCOMPARE(form.ProgressBar2->Caption(), QStringLiteral("Unzipping... %d%%"));
    QVERIFY(form.butUpdate->isEnabled());
    QVERIFY(form.butReload->isEnabled());
    // Import and export wait for a selected row, whereas update and reload are available as soon
    // as the TEX is open.
    QVERIFY(!form.butImport->isEnabled());
    QVERIFY(!form.butExport->isEnabled());
    QCOMPARE(form.ZipJob, std::uint8_t{0});
    // Before any sort the list follows the order of the entries in the TEX, so row numbers equal
    // indexes into entryOffsets.
    QCOMPARE(Column(form, kColOffset).front(), QString::number(tex.entryOffsets[0]));
    QCOMPARE(Column(form, kColDescription),
             QStringList({"8x8", "8x8 w/MipMap", "8x8", "4x4", "2x2", "4x4 w/MipMap"}));

    // Sort by Type with a click on its header.
    ClickHeader(form, kColType);
    // The plus sign marks the sorted column and its ascending direction.
    QCOMPARE(Headers(form), QStringList({"Offset", "Name", "+Type", "Size", "Index", "Description"}));
    QCOMPARE(Column(form, kColType), QStringList({"DXT1", "DXT3", "PALN", "RGBA", "RGBA", "XXXX"}));
    // The two RGBA rows keep their order from the TEX: this entry comes first there, although
    // door_oak would precede it by name.
    QCOMPARE(Column(form, kColName).at(3), QStringLiteral("textures/wall\\brick"));

    // Search: the DXT1 entry WALL_Brick02 first, then the RGBA one; the selection stays empty.
    form.txtSearch->setText(QStringLiteral("brick"));
    // The search ignores case: "brick" finds WALL_Brick02 in row 0 as well as the lower-case name
    // in row 3.
    form.butSearch->click();
    QCOMPARE(s.program.Key("SearchValue"), std::string("brick"));
    QCOMPARE(FocusedRow(form), 0);
    QVERIFY(form.butSearchNext->isEnabled());
    form.butSearchNext->click();
    QCOMPARE(FocusedRow(form), 3);
    form.butSearchNext->click();
    // Past the last match the focus stays where it is; the search does not wrap round to row 0.
    QCOMPARE(FocusedRow(form), 3);
    form.butSearchPrev->click();
    QCOMPARE(FocusedRow(form), 0);
    // A match moves the focus without selecting the row, so searching alone gives export and
    // import nothing to work on.
    QVERIFY(form.lstTEX->selectionModel()->selectedRows().isEmpty());

    // Export one DXT1 entry: the DDS header, then both levels byte for byte.
    TempDir out;
    // entryOffsets is indexed by position in the TEX, not by row. After the sort the DXT1 entry is
    // row 0 but still has index 1.
    const std::uint32_t dxtOffset = tex.entryOffsets[1];
    SelectRows(form, {0});
    QVERIFY(form.butImport->isEnabled() && form.butExport->isEnabled());
    const auto ddsPath = out / "picked.dds";
    // Answers are queued before the click, because the click does not return until the dialog has
    // been answered.
    s.prompts.AnswerPath(Q(ddsPath));
    form.butExport->click();
    const PromptCall save = s.prompts.calls.back();
    QCOMPARE(save.type, PromptCall::Type::SaveFile);
    QCOMPARE(save.dialogSpec.title, QStringLiteral("Save DDS file..."));
    QCOMPARE(save.dialogSpec.fileName, QStringLiteral("WALL_Brick02.dds"));
    QCOMPARE(save.dialogSpec.filters, QStringList({QStringLiteral("Microsoft DirectDraw Surface (*.DDS)"),
                                                   QStringLiteral("Portable Network Graphics (*.PNG)")}));
    QCOMPARE(Str(save.dialogSpec.initialFolder), s.program.Folder());
    QCOMPARE(s.program.Key("ExportPath"), out.Path().string() + kSep);
    QVERIFY(s.prompts.Boxes().empty());
    QCOMPARE(Str(form.StatusText(2)), std::string("DXT1->DDS: Done! (Export successfull)"));
    const auto dds = ReadBytes(ddsPath);
    // The name has 12 characters, so the first level starts at the entry offset + 36 + 12 + 1 + 4,
    // that is 53 bytes in. Taking the length from the string keeps the sum tied to the name.
    const std::size_t dxtData = dxtOffset + 36 + std::string("WALL_Brick02").size() + 1 + 4;
    // A DXT1 block covers 4x4 pixels in 8 bytes. The 8x8 level needs four blocks or 32 bytes, the
    // 4x4 level one block or 8 bytes; with the 128-byte header that makes 168.
    QCOMPARE(dds.size(), std::size_t{128 + 32 + 8});
    QCOMPARE(Slice(dds, 128, 32), Slice(tex.bytes, dxtData, 32));
    // In the TEX 4 bytes lie between the two levels, while the DDS file stores them back to back.
    // The second level is therefore read from dxtData + 36 but found at 160 in the export.
    QCOMPARE(Slice(dds, 160, 8), Slice(tex.bytes, dxtData + 32 + 4, 8));
    QCOMPARE(dds, CoreExport(form.TexPathName, "DXT1", dxtOffset, out / "core.dds"));

    // Export three rows at once: the unknown kind counts for the percentage but writes nothing.
    TempDir multi;
    // The rows are looked up by name because the sort has moved them away from their positions in
    // the TEX.
    const int paln = RowOfName(form, "sky_paln");
    const int oak = RowOfName(form, "door_oak");
    const int unknown = RowOfName(form, "mystery");
    SelectRows(form, {paln, oak, unknown});
    // Import works on a single entry, so selecting several rows disables it while export stays
    // available.
    QVERIFY(!form.butImport->isEnabled() && form.butExport->isEnabled());
    s.prompts.AnswerPath(Q(multi.Path()));
    // The recorder is attached before the click, or the first caption change would be missed.
    ProgressRecorder progress(form.ProgressBar2);
    form.butExport->click();
    // The caption first, with the percentage the extraction left; then one step per row.
    QCOMPARE(progress.shown, QStringList({"Multi-exporting... 100%", "Multi-exporting... 33%",
                                          "Multi-exporting... 67%", "Multi-exporting... 100%"}));
    // LastDialog is needed here instead of calls.back(), since the summary box was shown after the
    // folder dialog.
    QCOMPARE(LastDialog(s.prompts).type, PromptCall::Type::SelectFolder);
    QCOMPARE(LastDialog(s.prompts).text, QStringLiteral("Select directory for multi-export...."));
    QCOMPARE(Str(LastDialog(s.prompts).dialogSpec.initialFolder), out.Path().string() + kSep);
    // A folder picked as such is stored as it is, without the trailing separator that the single
    // export adds to the folder of its file.
    QCOMPARE(s.program.Key("ExportPath"), multi.Path().string());
    QCOMPARE(form.ProgressBar2->Caption(), QStringLiteral("Multi-exporting... %d%%"));
    QCOMPARE(form.ProgressBar2->Percent(), 100);
    QCOMPARE(ListTree(multi.Path()), std::vector<std::string>({"door_oak.tga", "sky_paln.tga"}));
    // The comparison files go to the other folder, so the listing of the multi-export folder above
    // is not disturbed by them.
    QCOMPARE(ReadBytes(multi / "door_oak.tga"),
             CoreExport(form.TexPathName, "RGBA", tex.entryOffsets[5], out / "core_oak.tga"));
    QCOMPARE(ReadBytes(multi / "sky_paln.tga"),
             CoreExport(form.TexPathName, "PALN", tex.entryOffsets[3], out / "core_paln.tga"));
    // The unknown kind is told after the walk, in one summary box, with the console's words.
    const std::vector<PromptCall> exportBoxes = s.prompts.Boxes();
    QCOMPARE(exportBoxes.size(), std::size_t{1});
    QCOMPARE(exportBoxes[0].kind, BoxKind::Information);
    QCOMPARE(exportBoxes[0].text, QStringLiteral("Multi-export: 1 of 3 entries were skipped."));
    QCOMPARE(
        exportBoxes[0].lines,
        QStringList({QStringLiteral("Skipped \"mystery\" at offset %1: its kind \"XXXX\" cannot be exported.")
                         .arg(tex.entryOffsets[4])}));
    // Taking the texts also empties the record of calls, so the checks that follow see just the
    // prompts of the next steps.
    s.TakeBoxTexts();

    // Import a changed DDS over the DXT1 entry: the indicator shows, both levels change in place.
    std::vector<std::uint8_t> changed = dds;
    // Starts behind the header and leaves it intact. The values run from 0xA0 at byte 128 to 0xAF
    // at byte 143 and then repeat, so a shifted copy would show up.
    for (std::size_t i = 128; i < changed.size(); ++i) {
        changed[i] = static_cast<std::uint8_t>(0xA0 + i % 16);
    }
    const auto changedPath = out / "changed.dds";
    WriteBytes(changedPath, changed);
    SelectRows(form, {0});
    s.prompts.AnswerPath(Q(changedPath));
    form.butImport->click();
    const PromptCall import = s.prompts.calls.back();
    QCOMPARE(import.dialogSpec.title, QStringLiteral("Select DDS (DXT1) to import..."));
    QCOMPARE(import.dialogSpec.filters,
             QStringList({QStringLiteral("Microsoft DirectDraw Surface (*.DDS)"),
                          QStringLiteral("Pictures (*.png *.psd *.bmp *.jpg *.jpeg)")}));
    // Import keeps a folder of its own: ExportPath has changed twice by now, yet this dialog still
    // starts in the program's folder.
    QCOMPARE(Str(import.dialogSpec.initialFolder), s.program.Folder());
    QVERIFY(import.dialogSpec.mustExist);
    // isHidden reports the panel's own state, whereas isVisible would also depend on its parents
    // being shown.
    QVERIFY(!form.panNeedUpdate->isHidden());
    QCOMPARE(s.program.Key("ImportPath"), out.Path().string() + kSep);
    QCOMPARE(Str(form.StatusText(2)), std::string("DDS->DXT1: Done! (Import successfull)"));
    QVERIFY(s.prompts.Boxes().empty());
    // The expectation starts from the original TEX and replaces the two levels alone, so the
    // comparison also proves that every other byte was left untouched.
    std::vector<std::uint8_t> expectedTex = tex.bytes;
    std::copy(changed.begin() + 128, changed.begin() + 160,
              expectedTex.begin() + static_cast<std::ptrdiff_t>(dxtData));
    // The 8 bytes of the second level go behind the 32 of the first and the 4 bytes between them,
    // which must keep their old values.
    std::copy(changed.begin() + 160, changed.end(),
              expectedTex.begin() + static_cast<std::ptrdiff_t>(dxtData + 36));
    QCOMPARE(ReadBytes(form.TexPathName), expectedTex);

    // Update ZIP: both success reports, the indicator gone, the archive holding the changed TEX.
    s.TakeBoxTexts();
    form.butUpdate->click();
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({QStringLiteral("Updated ZIP file successfully!")}));
    QCOMPARE(Str(form.StatusText(2)), std::string("Updated ZIP file with success!"));
    QVERIFY(form.panNeedUpdate->isHidden());
    QCOMPARE(form.ProgressBar2->Caption(), QStringLiteral("Updating ZIP... %d%%"));
    QCOMPARE(ReadEntryData(archive, "TXT_World01.TEX"), expectedTex);
    // The update replaces the TEX entry and carries the archive's other entry over unchanged.
    QCOMPARE(ReadEntryData(archive, "TXT_World01_readme.txt"), TextBytes("readme TXT_World01"));

    // A second update in a row reports success again.
    form.butUpdate->click();
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({QStringLiteral("Updated ZIP file successfully!")}));

    // Exit: the plain question, the TEX closed, the temporary folder emptied and kept.
    s.prompts.AnswerBox(BoxAnswer::Yes);
    form.butExit->click();
    const auto boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, BoxKind::Confirmation);
    QCOMPARE(boxes[0].text, QStringLiteral("Are you sure you want to close the program ?"));
    QVERIFY(form.Ended());
    QVERIFY(!form.isVisible());
    QVERIFY(!form.TexStream.IsOpen());
    QVERIFY(std::filesystem::is_directory(s.program.TempFolder()));
    QVERIFY(TempTree(s.program.TempFolder()).empty());
    QCOMPARE(s.prompts.unexpected, 0);
}

// Covers a refusal on a fresh window: the fields stay empty, the buttons disabled and the stored
// folder unchanged, with the reason given in both the box and the status line.
void SessionTest::refusedArchiveLeavesNothingOpen() {
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    TempDir work;
    // A resource archive copied under another name: its entries do not carry the new name.
    const auto original = MakeDemoArchive(work.Path(), "TXT_World01", DemoTex().bytes);
    const auto renamed = work / "Renamed.zip";
    std::filesystem::copy_file(original, renamed);
    s.TakeBoxTexts();
    OpenArchive(s, renamed);
    const auto boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, BoxKind::Warning);
    QCOMPARE(boxes[0].text,
             QStringLiteral("Error: Not an Tessaline ZIP archive.\n\nNote: You must not rename "
                            "Tessaline ZIP files\nor this tool will be unable to recognize them."));
    QCOMPARE(form.StatusText(2), QStringLiteral("Error: Not an Tessaline ZIP file."));
    QVERIFY(form.txtZipFile->text().isEmpty());
    QVERIFY(form.txtSource->text().isEmpty());
    QCOMPARE(form.Model().RowCount(), 0);
    QVERIFY(!form.butUpdate->isEnabled());
    QVERIFY(!form.butReload->isEnabled());
    QVERIFY(!form.TexStream.IsOpen());
    // The folder is stored for an accepted archive; a refused one leaves the key at its starting
    // value.
    QCOMPARE(s.program.Key("TEXPath"), s.program.Folder());
}

// Covers a refusal while another archive is open: the earlier list, stream and fields must go, so
// that nothing from the old archive can be edited or updated under the new choice.
void SessionTest::refusedArchiveAfterAGoodOne() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    QCOMPARE(form.Model().RowCount(), 6);
    SelectRows(form, {0});
    QVERIFY(form.butExport->isEnabled());

    const auto bad = work / "Other.zip";
    // Other.TEX carries the archive's name but stray.txt does not, and this one entry is enough
    // for a refusal.
    MakeLibzipArchive(bad, {{"Other.TEX", DemoTex().bytes}, {"stray.txt", TextBytes("x")}});
    s.TakeBoxTexts();
    OpenArchive(s, bad);
    QCOMPARE(s.TakeBoxTexts().size(), std::size_t{1});
    QVERIFY(form.txtZipFile->text().isEmpty());
    QVERIFY(form.txtSource->text().isEmpty());
    QCOMPARE(form.Model().RowCount(), 0);
    QCOMPARE(form.StatusText(1), QStringLiteral("0 entries"));
    QVERIFY(!form.TexStream.IsOpen());
    QVERIFY(!form.butUpdate->isEnabled());
    // A row was selected before, so both buttons had been enabled; they have to be switched off
    // along with the emptied list.
    QVERIFY(!form.butImport->isEnabled());
    QVERIFY(!form.butExport->isEnabled());
    // Reload TEX keeps what the earlier parse gave it.
    QVERIFY(form.butReload->isEnabled());
}

// Separates the two stages of opening. The archive passes the name check and is unpacked, so its
// entry name is shown and update is enabled; the parse of the unpacked file then fails, which
// leaves the list empty and the stream closed.
void SessionTest::failedParseStillEnablesUpdate() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    QVERIFY(form.butReload->isEnabled());

    // A second archive whose TEX is no TEX file.
    s.TakeBoxTexts();
    OpenArchive(s, MakeDemoArchive(work.Path(), "TXT_Broken", TextBytes("not a texture container at all")));
    const QString text = QStringLiteral("Error: Source file doesn't seems to be a Tessaline TEX file.");
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({text}));
    QCOMPARE(form.StatusText(2), text);
    QCOMPARE(form.Model().RowCount(), 0);
    QVERIFY(!form.TexStream.IsOpen());
    QVERIFY(form.butUpdate->isEnabled());
    QVERIFY(form.butReload->isEnabled());
    QVERIFY(!form.butImport->isEnabled());
    QVERIFY(!form.butExport->isEnabled());
    QCOMPARE(form.txtSource->text(), QStringLiteral("TXT_Broken.TEX"));
}

// The TEX may lie in a folder inside the archive, and its extension may be in lower case. Of two
// candidates the first in archive order is used.
void SessionTest::archiveWithTexInAFolder() {
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    TempDir work;
    // Older files in the temporary folder go before the extraction; the folder itself stays.
    std::filesystem::create_directories(std::filesystem::path(s.program.TempFolder()) / "old" / "deeper");
    WriteText(std::filesystem::path(s.program.TempFolder()) / "old" / "deeper" / "stale.tex", "stale");
    WriteText(std::filesystem::path(s.program.TempFolder()) / "stale.txt", "stale");

    const auto archive = work / "TXT_Deep.zip";
    MakeLibzipArchive(archive, {{"TXT_Deep/readme.txt", TextBytes("r")},
                                {"TXT_Deep/textures/TXT_Deep.tex", DemoTex().bytes},
                                {"TXT_Deep/second.tex", TextBytes("never used")}});
    OpenArchive(s, archive);
    QCOMPARE(form.txtSource->text(), QStringLiteral("TXT_Deep/textures/TXT_Deep.tex"));
    QCOMPARE(form.TexPathName, s.program.TempFolder() + "TXT_Deep/textures/TXT_Deep.tex");
    // Just the chosen TEX is extracted, with its folders recreated; the readme and the second TEX
    // stay in the archive.
    QCOMPARE(TempTree(s.program.TempFolder()),
             std::vector<std::string>({"TXT_Deep", "TXT_Deep/textures", "TXT_Deep/textures/TXT_Deep.tex"}));
    QCOMPARE(form.Model().RowCount(), 6);

    // Updating replaces the entry at the same folder path.
    form.butUpdate->click();
    QCOMPARE(Str(form.StatusText(2)), std::string("Updated ZIP file with success!"));
    QCOMPARE(ReadEntryData(archive, "TXT_Deep/textures/TXT_Deep.tex"), DemoTex().bytes);
    QCOMPARE(ReadEntryData(archive, "TXT_Deep/second.tex"), TextBytes("never used"));
}

void SessionTest::cancelledOpenChangesNothing() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    // Kept for comparison: a cancelled open leaves even the status line alone, unlike a cancelled
    // export, which writes "Canceled." there.
    const QString status = form.StatusText(2);
    s.prompts.AnswerPath(std::nullopt);
    form.butOpen->click();
    QCOMPARE(form.Model().RowCount(), 6);
    QVERIFY(form.TexStream.IsOpen());
    QCOMPARE(form.StatusText(2), status);
    QVERIFY(!form.txtZipFile->text().isEmpty());
}

// The list is unsorted here, so the row numbers follow the TEX: 0 is RGBA, 1 DXT1, 2 DXT3 and 4
// the unknown kind.
void SessionTest::exportCancelAndErrors() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    s.TakeBoxTexts();

    // Cancelling the save dialog of the DXT3 entry.
    SelectRows(form, {2});
    s.prompts.AnswerPath(std::nullopt);
    form.butExport->click();
    QCOMPARE(form.StatusText(2), QStringLiteral("DXT3->DDS: Canceled."));
    // No path was chosen, so the stored folder is still the initial one.
    QCOMPARE(s.program.Key("ExportPath"), s.program.Folder());

    // The RGBA entry's name loses its separators in the offered name; its dialog is the Targa one.
    SelectRows(form, {0});
    s.prompts.AnswerPath(std::nullopt);
    form.butExport->click();
    // The entry name holds a slash and a backslash. Both become underscores, as either could be
    // taken for a folder in a file name.
    QCOMPARE(LastDialog(s.prompts).dialogSpec.fileName, QStringLiteral("textures_wall_brick.tga"));
    QCOMPARE(LastDialog(s.prompts).dialogSpec.title, QStringLiteral("Save TGA file..."));
    QCOMPARE(LastDialog(s.prompts).dialogSpec.filters,
             QStringList({QStringLiteral("Targa 32bpp with alpha channel (*.TGA)"),
                          QStringLiteral("Portable Network Graphics (*.PNG)")}));
    QCOMPARE(form.StatusText(2), QStringLiteral("RGBA->TGA: Canceled."));

    // Multi-export cancelled.
    SelectRows(form, {0, 1});
    s.prompts.AnswerPath(std::nullopt);
    form.butExport->click();
    QCOMPARE(form.StatusText(2), QStringLiteral("Multi-export: Canceled."));

    // A DDS target that cannot be created: the same "Error: " text in the status line and in the box; the
    // folder was stored before the attempt.
    SelectRows(form, {1});
    // A regular file stands where the path needs a folder, so creating out.dds fails whatever
    // rights the test runs with.
    const auto blocker = work / "plain-file";
    WriteText(blocker, "x");
    s.prompts.AnswerPath(Q(blocker / "out.dds"));
    form.butExport->click();
    const auto boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, BoxKind::Error);
    QVERIFY(boxes[0].text.startsWith(QStringLiteral("Error: ")));
    QCOMPARE(form.StatusText(2), boxes[0].text);
    QCOMPARE(s.program.Key("ExportPath"), blocker.string() + kSep);

    // A row of an unknown kind alone: nothing happens.
    s.TakeBoxTexts();
    SelectRows(form, {4});
    form.butExport->click();
    // Not even a dialog is shown. The record was emptied just before, so any prompt caused by this
    // click would be found here.
    QVERIFY(s.prompts.calls.empty());
    QCOMPARE(s.prompts.unexpected, 0);
}

// An entry that cannot be exported for its kind is skipped and summed up at the end, as in
// wholeSession. An error raised during an export is different: it leaves the loop, and the
// remaining rows are not reached.
void SessionTest::multiExportRaisedErrorEndsTheWalk() {
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    TempDir work;
    TexBuilder b;
    b.Add(RgbaEntry("first", 2, 2));
    TexEntrySpec mismatch = RgbaEntry("second", 2, 2);
    // The entry is still listed, since the parse counts four rows, but its export finds the
    // differing tag and raises the error.
    mismatch.tag2 = "XXXX";
    b.Add(mismatch);
    b.Add(RgbaEntry("third", 2, 2));
    b.Add(DxtEntry("fourth", 1, 4, 4, {8}));
    OpenArchive(s, MakeDemoArchive(work.Path(), "TXT_Bad", b.Build().bytes));
    QCOMPARE(form.Model().RowCount(), 4);
    SelectRows(form, {0, 1, 2, 3});
    s.TakeBoxTexts();
    TempDir out;
    s.prompts.AnswerPath(Q(out.Path()));
    form.butExport->click();
    // The generic display: the text alone, no "Error: " and no status message of its own.
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({QStringLiteral("Not an RGBA texture!")}));
    QVERIFY(!form.StatusText(2).startsWith(QStringLiteral("Error")));
    // The file of the first row remains; the failed second row leaves none, and the third and
    // fourth were not started.
    QCOMPARE(ListTree(out.Path()), std::vector<std::string>({"first.tga"}));
    // One of four rows was finished, which is 25 percent; the failed row does not count.
    QCOMPARE(form.ProgressBar2->Percent(), 25);
    // The window goes on working.
    QVERIFY(form.isVisible());
    QVERIFY(form.TexStream.IsOpen());
}

// The indicator follows the choice of a file, not the success of the import: cancelling leaves it
// hidden, while a missing or rejected file already shows it.
void SessionTest::importCancelNotFoundAndRejected() {
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    TempDir work;
    const TexLayout tex = DemoTex();
    OpenArchive(s, MakeDemoArchive(work.Path(), "TXT_World01", tex.bytes));
    s.TakeBoxTexts();

    // Cancel: neither the indicator nor "ImportPath" changes.
    SelectRows(form, {2});
    s.prompts.AnswerPath(std::nullopt);
    form.butImport->click();
    QCOMPARE(LastDialog(s.prompts).dialogSpec.title, QStringLiteral("Select DDS (DXT3) to import..."));
    QVERIFY(form.panNeedUpdate->isHidden());
    QCOMPARE(s.program.Key("ImportPath"), s.program.Folder());

    // A chosen file that does not exist: status without, box with a full stop.
    SelectRows(form, {3});
    // Neither the file nor its folder exists. The folder is still stored under ImportPath, so it
    // is saved before the file is looked for.
    s.prompts.AnswerPath(Q(work / "gone" / "missing.tga"));
    form.butImport->click();
    QCOMPARE(LastDialog(s.prompts).dialogSpec.title, QStringLiteral("Select TGA to import..."));
    QCOMPARE(form.StatusText(2), QStringLiteral("Error: TGA file not found"));
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({QStringLiteral("Error: TGA file not found.")}));
    QVERIFY(!form.panNeedUpdate->isHidden());
    QCOMPARE(s.program.Key("ImportPath"), (work / "gone").string() + kSep);

    // A rejected DDS file: reported, the TEX unchanged, the indicator still shown; closing asks ATTENTION.
    const auto notDds = work / "not.dds";
    WriteText(notDds, "nothing like a DDS file");
    SelectRows(form, {1});
    s.prompts.AnswerPath(Q(notDds));
    form.butImport->click();
    QCOMPARE(s.TakeBoxTexts(),
             std::vector<QString>({QStringLiteral("Error: Source file is not a DDS file!")}));
    QCOMPARE(form.StatusText(2), QStringLiteral("Error: Source file is not a DDS file!"));
    QCOMPARE(ReadBytes(form.TexPathName), tex.bytes);
    // Answering No must keep everything in place: the window, the open stream, the list and the
    // extracted file.
    s.prompts.AnswerBox(BoxAnswer::No);
    form.close();
    const auto boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QVERIFY(boxes[0].text.startsWith(QStringLiteral("ATTENTION: You haven't updated the ZIP file with\n")));
    QVERIFY(form.isVisible());
    QVERIFY(form.TexStream.IsOpen());
    QCOMPARE(form.Model().RowCount(), 6);
    QVERIFY(!TempTree(s.program.TempFolder()).empty());
}

// An import made while the update runs changes the TEX after its bytes have gone into the archive.
// Clearing the indicator at the end of that update would hide the fact that the archive is out of
// date.
void SessionTest::importDuringAnUpdateKeepsTheIndicator() {
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    TempDir work;
    const TexLayout tex = DemoTex();
    const auto archive = MakeDemoArchive(work.Path(), "TXT_World01", tex.bytes);
    OpenArchive(s, archive);
    QCOMPARE(form.Model().RowCount(), 6);

    // A changed DDS for the DXT1 entry (row 1).
    std::vector<std::uint8_t> changed =
        CoreExport(form.TexPathName, "DXT1", tex.entryOffsets[1], work / "a.dds");
    for (std::size_t i = 128; i < changed.size(); ++i) {
        // The cast keeps the low eight bits, for example 0x5A ^ 0x80 = 0xDA at byte 128. Over the
        // 40 data bytes all values differ.
        changed[i] = static_cast<std::uint8_t>(0x5A ^ i);
    }
    const auto changedPath = work / "changed.dds";
    WriteBytes(changedPath, changed);

    // The user imports while the add runs: the component has read the TEX file before its first event.
    bool imported = false;
    // Replaces the component's event hook to act in the middle of the update. Busy keeps the
    // import out of calls made at other times.
    form.Zip.OnProcessEvents = [&] {
        if (!imported && form.Zip.Busy()) {
            // Set before the click, because the import may process events and come back into this
            // hook; the flag then prevents a second import.
            imported = true;
            SelectRows(form, {1});
            s.prompts.AnswerPath(Q(changedPath));
            form.butImport->click();
        }
        // The hook takes over the job of keeping the window responsive, so it still has to process
        // the pending events.
        QCoreApplication::processEvents();
    };
    s.TakeBoxTexts();
    form.butUpdate->click();
    QVERIFY(imported);
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({QStringLiteral("Updated ZIP file successfully!")}));
    QCOMPARE(Str(form.StatusText(2)), std::string("Updated ZIP file with success!"));
    const auto changedTex = ReadBytes(form.TexPathName);
    QVERIFY(changedTex != tex.bytes);
    // The archive received the bytes read before the import, although the working copy now differs
    // from them.
    QCOMPARE(ReadEntryData(archive, "TXT_World01.TEX"), tex.bytes);
    // The archive lacks the import, so the indicator stays and closing asks the ATTENTION question.
    QVERIFY(!form.panNeedUpdate->isHidden());
    s.prompts.AnswerBox(BoxAnswer::No);
    form.butExit->click();
    const auto boxes = s.TakeBoxTexts();
    QCOMPARE(boxes.size(), std::size_t{1});
    QVERIFY(boxes[0].startsWith(QStringLiteral("ATTENTION: ")));

    // The next update takes the import along and clears the indicator.
    form.butUpdate->click();
    // The hook is still installed, but its flag is set, so this update runs without another import
    // and stores the current file.
    QVERIFY(form.panNeedUpdate->isHidden());
    QCOMPARE(ReadEntryData(archive, "TXT_World01.TEX"), changedTex);
    QCOMPARE(s.prompts.unexpected, 0);
}

// The filters apply when a list is built. A change of a checkbox is saved at once, yet takes
// effect at the next reload.
void SessionTest::reloadAppliesTheFilters() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    QCOMPARE(form.Model().RowCount(), 6);

    // Unchecking stores at once but the list keeps its rows until the next listing.
    form.chkPALNOnly->setChecked(false);
    QCOMPARE(s.program.Key("ShowOnlyPALN"), std::string("0"));
    QCOMPARE(form.Model().RowCount(), 6);
    form.butReload->click();
    QCOMPARE(form.Model().RowCount(), 5);
    QVERIFY(!Column(form, kColType).contains(QStringLiteral("PALN")));
    // The counts cover hidden entries too: the one PALN texture is counted and also reported as
    // hidden. The unknown kind appears in none of the four numbers, so they add up to 5 of 6
    // entries.
    QCOMPARE(
        Str(form.StatusText(2)),
        std::string(
            "Parse TEX: Done! 2 RGBA / 1 DXT1 / 1 DXT3 / 1 PALN textures in TEX (1 textures were hidden)"));

    // Every filter off: only the unknown kind is listed.
    form.chkRGBAonly->setChecked(false);
    form.chkDXT1only->setChecked(false);
    form.chkDXT3only->setChecked(false);
    form.butReload->click();
    // No checkbox covers the unknown kind, so it cannot be filtered out.
    QCOMPARE(Column(form, kColType), QStringList({QStringLiteral("XXXX")}));
    QCOMPARE(form.StatusText(1), QStringLiteral("1 entries"));
    QCOMPARE(s.program.Key("ShowOnlyRGBA"), std::string("0"));
    QCOMPARE(s.program.Key("ShowOnlyDXT1"), std::string("0"));
    QCOMPARE(s.program.Key("ShowOnlyDXT3"), std::string("0"));

    // The setting survives a restart.
    Session again;
    // copy_file refuses an existing target, so the second program must not have a settings file of
    // its own yet.
    std::filesystem::copy_file(s.program.Ini(), again.program.Ini());
    TfrmQuornel& second = again.Start(false);
    QVERIFY(!second.chkPALNOnly->isChecked());
    QVERIFY(!second.chkRGBAonly->isChecked());
}

// Calls ParseTex directly on files of its own, without an archive or extraction, to reach its
// error paths one by one.
void SessionTest::parseTexFailures() {
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    TempDir work;
    const auto path = work / "demo.tex";
    DemoTex().WriteTo(path);
    s.TakeBoxTexts();

    form.ParseTex(path.string());
    QCOMPARE(form.Model().RowCount(), 6);
    form.ParseTex(path.string());
    QCOMPARE(form.StatusText(2), QStringLiteral("Error: TEX file already opened."));
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({QStringLiteral("Error: TEX file already opened.")}));
    // The refused second call leaves the open file and its list as they were.
    QCOMPARE(form.Model().RowCount(), 6);

    // An open file has to be closed before ParseTex accepts another. After a failed parse this is
    // not needed, as that path closes the stream itself.
    form.CloseTex();
    QCOMPARE(form.StatusText(1), QStringLiteral("0 entries"));
    QCOMPARE(form.StatusText(2), QStringLiteral("Idle"));

    // A header one slot short of 8192 bytes between the table bounds.
    TexBuilder b;
    // The table end moves down by one slot of 4 bytes, leaving 8188 bytes, and the file is no
    // longer accepted as a TEX.
    b.header.OffsetTableEnd -= 4;
    b.trailer = {0};
    b.Build().WriteTo(work / "short.tex");
    form.ParseTex((work / "short.tex").string());
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({QStringLiteral(
                                   "Error: Source file doesn't seems to be a Tessaline TEX file.")}));
    QVERIFY(!form.TexStream.IsOpen());

    // An empty table lists nothing and still enables Reload TEX.
    TexBuilder empty;
    empty.trailer = {0};
    empty.Build().WriteTo(work / "empty.tex");
    form.ParseTex((work / "empty.tex").string());
    QCOMPARE(form.StatusText(1), QStringLiteral("0 entries"));
    QCOMPARE(
        Str(form.StatusText(2)),
        std::string(
            "Parse TEX: Done! 0 RGBA / 0 DXT1 / 0 DXT3 / 0 PALN textures in TEX (0 textures were hidden)"));
    QVERIFY(form.butReload->isEnabled());
}

void SessionTest::reloadOfALockedFileReachesTheGenericDisplay() {
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    TempDir work;
    const auto path = work / "demo.tex";
    DemoTex().WriteTo(path);
    // Path and button are set by hand to bring the window to the point of a reload without opening
    // an archive.
    form.TexPathName = path.string();
    form.butReload->setEnabled(true);
    s.TakeBoxTexts();
    {
        // Another writer holds the file: the open fails, and the error is not the command's to report.
        FileStream holder(path, FileStream::Mode::ReadWrite);
        form.butReload->click();
    }
    const auto texts = s.TakeBoxTexts();
    QCOMPARE(texts.size(), std::size_t{1});
    QVERIFY(texts[0].startsWith(QStringLiteral("Cannot open file")));
    QVERIFY(!form.TexStream.IsOpen());
    // The reload closes the current file first, which sets "Idle", and the failed open adds no
    // message of its own.
    QCOMPARE(form.StatusText(2), QStringLiteral("Idle"));
    form.butReload->click();
    QCOMPARE(form.Model().RowCount(), 6);
}

void SessionTest::archiveEdgeCases() {
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    TempDir work;

    // Bytes after the archive's end: reported by the component, and the archive is still taken.
    const auto trailing = MakeDemoArchive(work.Path(), "TXT_Tail", DemoTex().bytes);
    {
        // The inner block closes the stream, so the appended bytes are in the file before the
        // window opens it.
        std::ofstream out(trailing, std::ios::binary | std::ios::app);
        out << "trailing garbage";
    }
    s.TakeBoxTexts();
    OpenArchive(s, trailing);
    QCOMPARE(
        s.TakeBoxTexts(),
        std::vector<QString>({QStringLiteral("Zip Error: Warning - Garbage at the end of the zipfile!")}));
    QCOMPARE(form.Model().RowCount(), 6);
    QVERIFY(form.butUpdate->isEnabled());

    // Not an archive at all: the component's own report, and the window left with nothing open.
    const auto notZip = work / "TXT_Nothing.zip";
    WriteText(notZip, "this is no zip archive");
    OpenArchive(s, notZip);
    const auto boxes = s.TakeBoxTexts();
    QCOMPARE(boxes.size(), std::size_t{1});
    QVERIFY(boxes[0].startsWith(QStringLiteral("Zip Error: ")));
    // The component's report reaches the status line and the box with the same text.
    QCOMPARE(form.StatusText(2), boxes[0]);
    QCOMPARE(form.Model().RowCount(), 0);
    QVERIFY(form.txtZipFile->text().isEmpty());
    QVERIFY(!form.butUpdate->isEnabled());

    // A resource archive without a TEX entry: an error, nothing extracted, nothing opened.
    const auto noTex = work / "TXT_Empty.zip";
    // The entry carries the archive's name and so passes the name check; the search for a TEX is
    // what fails.
    MakeLibzipArchive(noTex, {{"TXT_Empty.txt", TextBytes("no texture here")}});
    OpenArchive(s, noTex);
    QCOMPARE(s.TakeBoxTexts(),
             std::vector<QString>({QStringLiteral("Error: No TEX file found in the archive.")}));
    QCOMPARE(form.StatusText(2), QStringLiteral("Error: No TEX file found in the archive."));
    QVERIFY(!form.TexStream.IsOpen());
    // The folder held the TEX of the first archive, so it was emptied although nothing new was
    // extracted.
    QVERIFY(TempTree(s.program.TempFolder()).empty());
    // The job value stays at 1 here, while a completed open puts it back to 0, as wholeSession
    // checks.
    QCOMPARE(form.ZipJob, std::uint8_t{1});
    QVERIFY(!form.butUpdate->isEnabled());
}

// The temporary folder may be written in the settings without its final separator. The window has
// to add it, or folder and file name would run together in the extracted path.
void SessionTest::tempPathWithoutTrailingSeparator() {
    Session s;
    s.program.WriteFullIni();
    std::string text = s.program.IniText();
    const std::string temp = "TempPath=" + s.program.TempFolder();
    // Drops the last character of the TempPath entry, the separator. If the entry were not found,
    // find would give npos and replace would throw, so the test cannot pass on unchanged settings.
    text.replace(text.find(temp), temp.size(), temp.substr(0, temp.size() - 1));
    WriteText(s.program.Ini(), text);
    TfrmQuornel& form = s.Start();
    TempDir work;
    OpenArchive(s, MakeDemoArchive(work.Path(), "TXT_World01", DemoTex().bytes));
    QCOMPARE(form.TexPathName, s.program.TempFolder() + "TXT_World01.TEX");
    QCOMPARE(form.Model().RowCount(), 6);
}

// A TEX entry whose stored name no system keeps as it is lands under its portable name: open, import,
// reload and update all work on that file, and the update stores it under the stored name again, also after
// TempPath changed under the running window.
void SessionTest::texEntryUnderAPortableName_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("extracted"); // relative to the temporary folder, "/" between folders
    QTest::newRow("backslash folder") << "dir"
                                      << "dir\\dir.tex"
                                      << "dir/dir.tex";
    QTest::newRow("NTFS stream colon") << "col"
                                       << "col:1.tex"
                                       << "col_1.tex";
    QTest::newRow("device name") << "aux"
                                 << "aux.tex"
                                 << "aux_.tex";
    QTest::newRow("trailing dot") << "dot"
                                  << "dot.tex."
                                  << "dot.tex_";
}

void SessionTest::texEntryUnderAPortableName() {
    QFETCH(QString, base);
    QFETCH(QString, stored);
    QFETCH(QString, extracted);
    Session s;
    TempDir work;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    const auto archive = MakeDemoArchive(work.Path(), Str(base), DemoTex().bytes, Str(stored));
    OpenArchive(s, archive);
    const std::filesystem::path tex = Utf8ToPath(s.program.TempFolder()) / Utf8ToPath(Str(extracted));
    QCOMPARE(form.TexPathName, PathToUtf8(tex));
    QCOMPARE(form.txtSource->text(), stored);
    QCOMPARE(form.Model().RowCount(), 6);
    QVERIFY(form.butUpdate->isEnabled());
    QVERIFY(s.prompts.Boxes().empty());

    // An import goes into the extracted file, and Reload TEX lists it again.
    RgbaPicture picture;
    picture.width = 4;
    picture.height = 4;
    picture.rgba.assign(4 * 4 * 4, 0x5A);
    const auto png = work / "door.png";
    WriteBytes(png, EncodePng(picture));
    SelectRows(form, {5}); // door_oak, RGBA 4x4
    s.prompts.AnswerPath(Q(png));
    form.butImport->click();
    QVERIFY(s.prompts.Boxes().empty());
    const std::vector<std::uint8_t> imported = ReadBytes(tex);
    QVERIFY(imported != DemoTex().bytes);
    form.butReload->click();
    QCOMPARE(form.Model().RowCount(), 6);

    // TempPath changed meanwhile: the update still takes the file that was extracted and imported into.
    const std::string ini = s.program.IniText();
    const std::string temp = "TempPath=" + s.program.TempFolder();
    WriteText(s.program.Ini(), std::string(ini).replace(ini.find(temp), temp.size(),
                                                        "TempPath=" + (work / "elsewhere").string()));
    form.butUpdate->click();
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({QStringLiteral("Updated ZIP file successfully!")}));
    QCOMPARE(ReadEntryData(archive, Str(stored)), imported);
}

// After an archive that does not open, the TEX file of the one before is no longer the open archive's:
// Reload TEX finds nothing, so nothing can be imported into a file that no update writes back.
void SessionTest::failedOpenLeavesNothingToReload_data() {
    QTest::addColumn<bool>("renamed");
    QTest::newRow("not a ZIP archive") << false;
    QTest::newRow("a renamed resource archive") << true;
}

void SessionTest::failedOpenLeavesNothingToReload() {
    QFETCH(bool, renamed);
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const std::string earlierTex = form.TexPathName;
    QCOMPARE(form.Model().RowCount(), 6);

    const auto bad = work / "TXT_Other.zip";
    if (renamed) {
        std::filesystem::rename(MakeDemoArchive(work.Path(), "TXT_Before", DemoTex().bytes), bad);
    } else {
        WriteText(bad, "this is no zip archive");
    }
    OpenArchive(s, bad);
    s.TakeBoxTexts();
    QVERIFY(form.TexPathName.empty());
    QVERIFY(std::filesystem::exists(Utf8ToPath(earlierTex))); // left for the next extraction to clear

    form.butReload->click();
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({QStringLiteral("Error: TEX file not found.")}));
    QCOMPARE(form.Model().RowCount(), 0);
    QVERIFY(!form.TexStream.IsOpen());
    QVERIFY(!form.butImport->isEnabled());
    QVERIFY(!form.butUpdate->isEnabled());
    QVERIFY(form.txtZipFile->text().isEmpty());
}

// Qt names files with '/' on every system, and so a command line's or a drop's archive reaches the window:
// it shows and keeps the system's own separators (the settings once kept "Z:/games\" on Windows).
void SessionTest::archiveGivenWithSlashesIsShownAndKeptNative() {
    Session s;
    TempDir work;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    const std::filesystem::path archive = MakeDemoArchive(work.Path(), "TXT_World01", DemoTex().bytes);
    form.OpenArchiveFile(QDir::fromNativeSeparators(Q(archive)));
    QVERIFY(form.TexStream.IsOpen());
    QCOMPARE(form.txtZipFile->text(), Q(archive));
    QCOMPARE(s.program.Key("TEXPath"), archive.parent_path().string() + kSep);
}

QUORNEL_WINDOW_TEST_MAIN(SessionTest)
#include "SessionTest.moc"
