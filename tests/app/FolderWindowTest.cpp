// The whole-archive round trip in the window, driven through its real context menus: Edit... and Import
// folder... on a row, Import folder... and Restore original on the Options group (buttons and its menu). A
// folder exported by the multi-export and then edited comes back with one summary box (imported, unchanged,
// refused, no entry), each import undoable on its own; the kept original goes back over the archive after a
// confirmation.
#include "FlatPng.h"
#include "WindowFixture.h"

#include "app/EditSessions.h"
#include "codecs/Png.h"
#include "import/ImportHistory.h"
#include "support/ConversionTestSupport.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>

using namespace quornel;
using namespace quornel::test;

namespace {

namespace fs = std::filesystem;

MenuSeen ChooseOnRow(TfrmQuornel& form, int row, const QString& choice) {
    return ChooseFromContextMenu(form.lstTEX->viewport(), RowPoint(form, row), choice);
}

MenuSeen ChooseInOptions(TfrmQuornel& form, const QString& choice) {
    form.butOptions->click();
    const MenuSeen seen = ChooseFromContextMenu(form.grpOptions, QPoint(200, 55), choice);
    form.butOptionsOk->click();
    return seen;
}

// Every row exported into folder by the multi-export, as a user starts a round trip.
void ExportAll(Session& s, const fs::path& folder) {
    SelectRows(s.Form(), {0, 1, 2, 3, 4, 5});
    s.prompts.AnswerPath(Q(folder));
    s.Form().butExport->click();
    s.TakeBoxTexts();
}

const QString kImportFolder = QStringLiteral("Import folder...");
const QString kRestore = QStringLiteral("Restore original");

} // namespace

class FolderWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowMenuEditsTheRow();
    void editedFolderComesBackWithASummary();
    void optionsMenuImportsAFolderToo();
    void bothExportsOfAnEntryAreUnchanged();
    void restoreOriginalPutsTheKeptArchiveBack();
};

void FolderWindowTest::rowMenuEditsTheRow() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    s.TakeBoxTexts();
    const MenuSeen seen = ChooseOnRow(form, 5, QStringLiteral("Edit..."));
    QCOMPARE(seen.entries, QStringList({"Export", "Import", "Preview", "Edit...", kImportFolder,
                                        "Make mod...", "Apply mod...", "Undo", "Redo"}));
    QVERIFY(seen.chosen);
    // door_oak, the row under the pointer, is the one opened in the editor.
    QCOMPARE(form.Edits()->Count(), 1);
    QCOMPARE(s.prompts.calls.size(), std::size_t{1});
    QCOMPARE(s.prompts.calls[0].type, PromptCall::Type::OpenLink);
    QVERIFY(
        s.prompts.calls[0].text.endsWith(QStringLiteral("door_oak_%1.png").arg(DemoTex().entryOffsets[5])));
    QCOMPARE(s.prompts.unexpected, 0);
}

void FolderWindowTest::editedFolderComesBackWithASummary() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const TexLayout tex = DemoTex();
    const fs::path folder = work / "round";
    fs::create_directories(folder);
    ExportAll(s, folder);
    const auto exported = ReadBytes(form.TexPathName);
    // As exported, the folder changes nothing: no entry written, no indicator, nothing to undo.
    s.prompts.AnswerPath(Q(folder));
    QVERIFY(ChooseOnRow(form, 0, kImportFolder).chosen);
    QCOMPARE(s.TakeBoxTexts(),
             std::vector<QString>({QStringLiteral(
                 "Import folder: 0 imported, 5 unchanged, 0 refused, 0 without a matching entry.")}));
    QCOMPARE(ReadBytes(form.TexPathName), exported);
    QVERIFY(form.panNeedUpdate->isHidden());
    QVERIFY(form.History() == nullptr || form.History()->Steps() == 0);

    // One picture edited, one of the wrong size, a stray file, the rest as exported.
    fs::remove(folder / "door_oak.tga");
    WriteFlatPng(folder / "door_oak.png", 4, 4, 0x42);
    fs::remove(folder / "textures_wall_brick.tga");
    WriteFlatPng(folder / "textures_wall_brick.png", 3, 5, 0x10);
    WriteText(folder / "notes.txt", "not a picture");
    const auto& before = exported;
    s.prompts.AnswerPath(Q(folder));
    ProgressRecorder progress(form.ProgressBar2);
    QVERIFY(ChooseOnRow(form, 2, kImportFolder).chosen);
    QCOMPARE(LastDialog(s.prompts).type, PromptCall::Type::SelectFolder);
    QCOMPARE(LastDialog(s.prompts).text, QStringLiteral("Select directory for folder import..."));
    QCOMPARE(progress.shown.back(), QStringLiteral("Import folder... 100%"));

    const std::vector<PromptCall> boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, BoxKind::Warning);
    QCOMPARE(
        boxes[0].text,
        QStringLiteral("Import folder: 1 imported, 3 unchanged, 1 refused, 1 without a matching entry."));
    const auto at = [&tex](int entry) { return QString::number(tex.entryOffsets[entry]); };
    const QStringList lines = boxes[0].lines;
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.mid(0, 5),
             QStringList({"WALL_Brick02.dds: unchanged (\"WALL_Brick02\" at offset " + at(1) + ")",
                          "door_oak.png: imported (\"door_oak\" at offset " + at(5) + ")",
                          "floor_stone.dds: unchanged (\"floor_stone\" at offset " + at(2) + ")",
                          "notes.txt: no matching entry",
                          "sky_paln.tga: unchanged (\"sky_paln\" at offset " + at(3) + ")"}));
    const QString refused =
        "textures_wall_brick.png: refused (\"textures/wall\\brick\" at offset " + at(0) + "): ";
    QVERIFY2(lines[5].startsWith(refused) && lines[5].size() > refused.size(), qPrintable(lines[5]));
    QCOMPARE(form.StatusText(2), QStringLiteral("Import folder: Done! ") + boxes[0].text.mid(15));

    // Only door_oak changed; the indicator shows, and Ctrl+Z takes the entry back.
    const auto after = ReadBytes(form.TexPathName);
    QCOMPARE(after.size(), before.size());
    QCOMPARE(Slice(after, 0, tex.entryOffsets[5]), Slice(before, 0, tex.entryOffsets[5]));
    QVERIFY(after != before);
    QVERIFY(!form.panNeedUpdate->isHidden());
    QCOMPARE(form.History()->Steps(), std::size_t{1});
    QCOMPARE(s.program.Key("ImportPath"), folder.string() + kSep);
    // The shortcut acts in the active window only: under load another one may still be active.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.lstTEX->setFocus();
    QTest::keyClick(form.lstTEX, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ReadBytes(form.TexPathName), before);
    QCOMPARE(s.prompts.unexpected, 0);
}

void FolderWindowTest::optionsMenuImportsAFolderToo() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    s.TakeBoxTexts();
    // No original is kept before the first update: Restore original is greyed out.
    s.prompts.AnswerPath(std::nullopt);
    const MenuSeen seen = ChooseInOptions(form, kImportFolder);
    QCOMPARE(seen.entries, QStringList({kImportFolder, kRestore}));
    QCOMPARE(seen.enabled, QStringList({kImportFolder}));
    QVERIFY(seen.chosen);
    QCOMPARE(form.StatusText(2), QStringLiteral("Import folder: Canceled."));

    // A folder of two pictures of the one entry: the second is refused, and nothing else is asked.
    const fs::path folder = work / "twice";
    fs::create_directories(folder);
    WriteFlatPng(folder / "DOOR_OAK.png", 4, 4, 0x31);
    WriteFlatPng(folder / "door_oak.png", 4, 4, 0x32);
    // The same choice as a button of the group, where the user sees it.
    form.butOptions->click();
    QVERIFY(form.butImportFolder->isEnabled());
    QVERIFY(!form.butRestoreOriginal->isEnabled());
    s.prompts.AnswerPath(Q(folder));
    QTest::mouseClick(form.butImportFolder, Qt::LeftButton);
    form.butOptionsOk->click();
    const std::vector<PromptCall> boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
#ifdef _WIN32
    // Names that differ only in case are one file on Windows: the second write replaced the first.
    QCOMPARE(
        boxes[0].text,
        QStringLiteral("Import folder: 1 imported, 0 unchanged, 0 refused, 0 without a matching entry."));
    QCOMPARE(boxes[0].lines.size(), 1);
    QVERIFY(boxes[0].lines[0].startsWith(QStringLiteral("DOOR_OAK.png: imported")));
#else
    QCOMPARE(
        boxes[0].text,
        QStringLiteral("Import folder: 1 imported, 0 unchanged, 1 refused, 0 without a matching entry."));
    QCOMPARE(boxes[0].lines.size(), 2);
    QVERIFY(boxes[0].lines[0].startsWith(QStringLiteral("DOOR_OAK.png: imported")));
    QVERIFY(boxes[0].lines[1].startsWith(QStringLiteral("door_oak.png: refused")));
#endif
    QCOMPARE(s.prompts.unexpected, 0);
}

// A folder holding both exports of every entry (the multi-export run once as Targa/DDS, once as PNG) is the
// archive as it is: every file unchanged, whichever of an entry's two sorts first.
void FolderWindowTest::bothExportsOfAnEntryAreUnchanged() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const fs::path folder = work / "both";
    fs::create_directories(folder);
    ExportAll(s, folder);
    form.chkExportPng->setChecked(true);
    ExportAll(s, folder);
    const auto exported = ReadBytes(form.TexPathName);
    s.prompts.AnswerPath(Q(folder));
    QVERIFY(ChooseOnRow(form, 0, kImportFolder).chosen);
    QCOMPARE(s.TakeBoxTexts(),
             std::vector<QString>({QStringLiteral(
                 "Import folder: 0 imported, 10 unchanged, 0 refused, 0 without a matching entry.")}));
    QCOMPARE(ReadBytes(form.TexPathName), exported);
    QVERIFY(form.panNeedUpdate->isHidden());
    QCOMPARE(s.prompts.unexpected, 0);
}

void FolderWindowTest::restoreOriginalPutsTheKeptArchiveBack() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const fs::path archive = ToPath(form.txtZipFile->text());
    const auto first = ReadBytes(archive);
    form.ImportFileInto(0, Q(WriteFlatPng(work / "wall.png", 8, 8, 0x55)));
    form.butUpdate->click();
    const fs::path original = archive.string() + ".orig";
    QCOMPARE(ReadBytes(original), first);
    const auto updated = ReadBytes(archive);
    QVERIFY(updated != first);
    s.TakeBoxTexts();

    const QString question = "Restore the original ZIP file?\n\n" + Q(original) + "\nwill replace\n" +
                             Q(archive) + "\n\nEvery change made to the ZIP file since is lost.";
    struct Case {
        BoxAnswer answer;
        std::vector<QString> boxes;
        bool restored;
        bool byButton;
    };
    const Case cases[] = {
        {BoxAnswer::No, {question}, false, false},
        {BoxAnswer::Yes, {question, "Restored " + Q(archive) + " from " + Q(original) + "."}, true, true},
    };
    for (const Case& c : cases) {
        // A pending change is named in the question, and lost with the restore.
        form.ImportFileInto(0, Q(WriteFlatPng(work / "wall2.png", 8, 8, 0x66)));
        s.TakeBoxTexts();
        s.prompts.AnswerBox(c.answer);
        if (c.byButton) {
            form.butOptions->click();
            QVERIFY(form.butRestoreOriginal->isEnabled());
            QTest::mouseClick(form.butRestoreOriginal, Qt::LeftButton);
            form.butOptionsOk->click();
        } else {
            const MenuSeen seen = ChooseInOptions(form, kRestore);
            QCOMPARE(seen.enabled, QStringList({kImportFolder, kRestore}));
        }
        std::vector<QString> boxes = s.TakeBoxTexts();
        QVERIFY(!boxes.empty());
        QCOMPARE(boxes[0], question + "\nSo are the changes done to the TEX file.");
        boxes[0] = question;
        QCOMPARE(boxes, c.boxes);
        QCOMPARE(ReadBytes(archive), c.restored ? first : updated);
        QCOMPARE(form.panNeedUpdate->isHidden(), c.restored);
    }
    // Opened again: the original's TEX file is listed, and the archive is the window's to update again.
    QCOMPARE(ReadBytes(form.TexPathName), DemoTex().bytes);
    QCOMPARE(form.Model().RowCount(), 6);
    QVERIFY(form.butUpdate->isEnabled());
    QCOMPARE(ReadBytes(original), first);
    QCOMPARE(s.prompts.unexpected, 0);
}

QUORNEL_WINDOW_TEST_MAIN(FolderWindowTest)
#include "FolderWindowTest.moc"
