// The habits of a desktop tool around the window's controls: questions that lose work default to No, the
// usual keys press the buttons, and the row's menu offers what acts on rows.
#include "FlatPng.h"
#include "WindowFixture.h"

#include "app/PreviewWindow.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>

using namespace quornel;
using namespace quornel::test;

namespace {

namespace fs = std::filesystem;

} // namespace

// Drives the main window the way a user would, and reads back what it asked, showed and wrote. A
// test builds its own Session and, in most cases, lets StartWithDemoArchive open the six-row demo
// archive in it. Answers for the coming questions are queued in s.prompts first, because a click
// runs through its dialogs before it returns; the recorded calls, the status text and the files on
// disk are checked afterwards. Prompts left over from the setup are cleared wherever a check
// counts or indexes them. The metatype declaration lets the drag test take its row numbers from a
// data column.
Q_DECLARE_METATYPE(std::vector<int>)

class HabitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void questionsThatLoseWorkDefaultToNo();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row added there, so the two names must change together.
    void keysPressTheButtons_data();
    void keysPressTheButtons();
    void rowMenuOffersWhatActsOnRows_data();
    void rowMenuOffersWhatActsOnRows();
    void editWithoutAProgramSaysSoAndTakesOne();
    void folderSummaryShowsWhatChangedFirst();
    void singleExportProposesPngWhenTicked_data();
    void singleExportProposesPngWhenTicked();
    void previewOpenAtExitReopensAtStart();
    void draggedRowsCarryTheirExportedFiles_data();
    void draggedRowsCarryTheirExportedFiles();
    void pressAndMoveOnTheSelectionDragsItOut();
    void rowUnderADraggedPictureIsFramed();
    void archiveHeldElsewhereOpensForViewingAndExport();
};

// Answers No to Open, Restore and Exit in turn, so the pending change outlives each question and
// the next one is asked in the same state.
void HabitsTest::questionsThatLoseWorkDefaultToNo() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    // The first import is written by Update ZIP and the second is left pending. That gives both an
    // updated archive and unsaved work, which the visible red marker confirms before any question
    // is asked.
    form.ImportFileInto(0, Q(WriteFlatPng(work / "wall.png", 8, 8)));
    form.butUpdate->click();
    form.ImportFileInto(0, Q(WriteFlatPng(work / "wall2.png", 8, 8)));
    QVERIFY(!form.panNeedUpdate->isHidden());
    // Drops the prompts of the imports and the update, so that the boxes below are counted from 0.
    s.prompts.Clear();

    s.prompts.AnswerBox(BoxAnswer::No);
    form.butOpen->click();
    s.prompts.AnswerBox(BoxAnswer::No);
    form.RestoreOriginalClick();
    s.prompts.AnswerBox(BoxAnswer::No);
    form.butExit->click();
    // The boxes come in the order of the clicks: 0 from Open, 1 from Restore, 2 from Exit.
    const std::vector<PromptCall> boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{3});
    QVERIFY(boxes[0].text.contains(QStringLiteral("open another ZIP file WITHOUT keeping changes")));
    QVERIFY(boxes[0].defaultNo);
    QVERIFY(boxes[1].text.startsWith(QStringLiteral("Restore the original ZIP file?")));
    QVERIFY(boxes[1].defaultNo);
    // Exit's question keeps its own buttons as they were.
    QVERIFY(boxes[2].text.startsWith(QStringLiteral("ATTENTION")));
    QVERIFY(!boxes[2].defaultNo);
    QCOMPARE(s.prompts.unexpected, 0);
}

void HabitsTest::keysPressTheButtons_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The part before the colon tells the test where to look for the effect: a file dialog, a
    // message box, the status text, the focused widget or the focused row.
    QTest::addColumn<QString>("expected");
    // The columns hold plain ints, so keys and modifiers are converted here and cast back when the
    // key is sent.
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+O: Open ZIP")
        << int(Qt::Key_O) << ctrl << "dialog: Select Vantorr Engine ressource archive (ZIP)...";
    // Nothing has been imported at this point; Update ZIP still runs and reports success.
    QTest::newRow("Ctrl+S: Update ZIP") << int(Qt::Key_S) << ctrl << "box: Updated ZIP file successfully!";
    QTest::newRow("F5: Reload TEX") << int(Qt::Key_F5) << 0 << QString("status: ") + kDemoDoneText;
    QTest::newRow("Ctrl+F: the search box") << int(Qt::Key_F) << ctrl << "focus: txtSearch";
    // The search stands on row 1 of the matches 0, 1, 2 and 4, so Next gives row 2 and Prev. gives
    // row 0.
    QTest::newRow("F3: Next") << int(Qt::Key_F3) << 0 << "row: 2";
    QTest::newRow("Shift+F3: Prev.") << int(Qt::Key_F3) << int(Qt::ShiftModifier) << "row: 0";
    QTest::newRow("Ctrl+Q: Exit") << int(Qt::Key_Q) << ctrl
                                  << "box: Are you sure you want to close the program ?";
}

// Puts the form in one known state, sends the key to the list, then builds a string in the format
// of the expected column from whatever that key changed.
void HabitsTest::keysPressTheButtons() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    // "r" is in rows 0, 1, 2 and 4: the search stands on row 1.
    form.txtSearch->setText(QStringLiteral("r"));
    // The search and one step to the next match leave a match on either side of the focused row,
    // so F3 and Shift+F3 both have somewhere to go.
    form.butSearchClick();
    form.butSearchNext->click();
    QCOMPARE(FocusedRow(form), 1);
    // Replaces the text that opening left in the status, so the F5 row can pass only if the reload
    // writes its text again.
    form.ShowStatus("Idle");
    s.prompts.Clear();
    // Both answers are queued for all rows, although a key needs at most one of them: no path for
    // the file dialog, and No for a box, which keeps Ctrl+Q from closing the form.
    s.prompts.AnswerPath(std::nullopt);
    s.prompts.AnswerBox(BoxAnswer::No);
    // Starts from the list, so that Ctrl+F has to move the focus to reach the search box.
    form.lstTEX->setFocus();
    QTest::keyClick(form.lstTEX, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QString seen;
    if (expected.startsWith(QStringLiteral("dialog: "))) {
        seen = QStringLiteral("dialog: ") + LastDialog(s.prompts).text;
    } else if (expected.startsWith(QStringLiteral("box: "))) {
        const std::vector<PromptCall> boxes = s.prompts.Boxes();
        // With no box recorded the text stays empty, and the comparison fails with a readable
        // message instead of reading past the end of the vector.
        seen = QStringLiteral("box: ") + (boxes.empty() ? QString() : boxes.back().text);
    } else if (expected.startsWith(QStringLiteral("status: "))) {
        seen = QStringLiteral("status: ") + form.StatusText(2);
    } else if (expected.startsWith(QStringLiteral("focus: "))) {
        seen =
            QStringLiteral("focus: ") + (form.focusWidget() ? form.focusWidget()->objectName() : QString());
    } else {
        seen = QStringLiteral("row: %1").arg(FocusedRow(form));
    }
    QCOMPARE(seen, expected);
    // Holds for Ctrl+Q as well, because its question was answered No.
    QVERIFY(!form.Ended());
}

void HabitsTest::rowMenuOffersWhatActsOnRows_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("choice");
    // The entries expected to be enabled, in menu order. Make mod..., Undo and Redo are in none of
    // the rows: on a freshly opened archive they are listed but disabled.
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("Export on a DXT1 row")
        << 1 << "Export"
        << QStringList({"Export", "Import", "Preview", "Edit...", "Import folder...", "Apply mod..."})
        << "dialog: Save DDS file...";
    QTest::newRow("Import on a PALN row")
        << 3 << "Import"
        << QStringList({"Export", "Import", "Preview", "Edit...", "Import folder...", "Apply mod..."})
        << "dialog: Select TGA to import...";
    QTest::newRow("Preview on an RGBA row")
        << 5 << "Preview"
        << QStringList({"Export", "Import", "Preview", "Edit...", "Import folder...", "Apply mod..."})
        << "preview shown";
    // An entry of an unknown kind is neither exported nor imported nor edited.
    QTest::newRow("a row of an unknown kind")
        << 4 << "Export" << QStringList({"Preview", "Import folder...", "Apply mod..."}) << "nothing asked";
}

// Opens the menu with the pointer on the row and picks one entry, then checks the full list, the
// enabled part of it, the selection and what the choice led to.
void HabitsTest::rowMenuOffersWhatActsOnRows() {
    QFETCH(int, row);
    QFETCH(QString, choice);
    QFETCH(QStringList, enabled);
    QFETCH(QString, outcome);
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    // The last branch below expects no recorded call at all, so whatever opening the archive
    // recorded has to go first.
    s.prompts.Clear();
    // A dialog that gets no path ends there, so Export and Import are followed just as far as
    // their dialog.
    s.prompts.AnswerPath(std::nullopt);
    const MenuSeen seen = ChooseFromContextMenu(form.lstTEX->viewport(), RowPoint(form, row), choice);
    QCOMPARE(seen.entries, QStringList({"Export", "Import", "Preview", "Edit...", "Import folder...",
                                        "Make mod...", "Apply mod...", "Undo", "Redo"}));
    QCOMPARE(seen.enabled, enabled);
    // The row under the pointer became the selection.
    QCOMPARE(FocusedRow(form), row);
    if (outcome.startsWith(QStringLiteral("dialog: "))) {
        QCOMPARE(QStringLiteral("dialog: ") + LastDialog(s.prompts).text, outcome);
    } else if (outcome == QStringLiteral("preview shown")) {
        QVERIFY(form.Preview() != nullptr && form.Preview()->isVisible());
    } else {
        // For the row of an unknown kind the choice is Export, which is disabled there, so picking
        // it must not lead to a dialog or a box.
        QVERIFY(s.prompts.calls.empty());
    }
}

// Follows Edit through its fallback: the system has no program for the picture, the user agrees to
// name one, and that program is run and remembered. A second Edit then uses the remembered
// program, which this time fails to start.
void HabitsTest::editWithoutAProgramSaysSoAndTakesOne() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    s.prompts.Clear();
    // Makes handing the picture to the system fail, which is what brings up the question answered
    // with Yes below.
    s.prompts.linksOpen = false;
    s.prompts.AnswerBox(BoxAnswer::Yes);
    // The name has a space in it, so the path must reach the program call in one piece.
    const QString editor = Q(work / "my editor");
    s.prompts.AnswerPath(editor);
    form.EditRow(5);

    // The picture's name joins the entry's name and its offset in the TEX: an entry door_oak at
    // offset 4096 would become door_oak_4096.png in the Edit folder.
    const QString picture = Q(fs::path(s.program.TempFolder()) / "Edit" /
                              ("door_oak_" + std::to_string(DemoTex().entryOffsets[5]) + ".png"));
    QVERIFY(fs::is_regular_file(ToPath(picture)));
    const std::vector<PromptCall> boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, BoxKind::Confirmation);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("No program is set to open PNG files")),
             qPrintable(boxes[0].text));
    QVERIFY(boxes[0].text.contains(picture));
    // Running the program must be the last thing recorded. The call carries the program in text
    // and the picture in dialogSpec.fileName.
    QCOMPARE(s.prompts.calls.back().type, PromptCall::Type::RunProgram);
    QCOMPARE(s.prompts.calls.back().text, editor);
    QCOMPARE(s.prompts.calls.back().dialogSpec.fileName, picture);
    QCOMPARE(form.StatusText(2),
             QStringLiteral("Edit: ") + picture + QStringLiteral(" opened with ") + editor);
    QCOMPARE(QString::fromStdString(s.program.Key("EditorProgram")), editor);

    // Named once, the program opens every later Edit, without a question; one that cannot start says so.
    s.prompts.Clear();
    // Now the program cannot be started either, and the box that follows is answered No.
    s.prompts.programsRun = false;
    s.prompts.AnswerBox(BoxAnswer::No);
    // Another row than before, to show that the program is remembered for Edit as a whole and not
    // for one picture.
    form.EditRow(1);
    // The first call recorded is already the program, so no question came before it.
    QCOMPARE(s.prompts.calls.front().type, PromptCall::Type::RunProgram);
    QVERIFY(form.StatusText(2).startsWith(QStringLiteral("Edit: The editor program ") + editor +
                                          QStringLiteral(" cannot be started. The picture is ")));
    QCOMPARE(s.prompts.Boxes().size(), std::size_t{1});
    QCOMPARE(s.prompts.unexpected, 0);
}

// Exports all rows to a folder, changes some of the files and imports the folder again, so that
// one summary holds an imported, a refused, an unmatched and several unchanged files.
void HabitsTest::folderSummaryShowsWhatChangedFirst() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const fs::path folder = work / "round";
    fs::create_directories(folder);
    // Six rows give five files, because the row of an unknown kind is not exported.
    SelectRows(form, {0, 1, 2, 3, 4, 5});
    s.prompts.AnswerPath(Q(folder));
    form.butExport->click();
    // Sorted by name, the changed files come after unchanged ones; the box shows them first all the same.
    fs::remove(folder / "sky_paln.tga");
    WriteFlatPng(folder / "sky_paln.png", 4, 4);
    fs::remove(folder / "textures_wall_brick.tga");
    WriteFlatPng(folder / "textures_wall_brick.png", 3, 5);
    WriteText(folder / "notes.txt", "mine");
    s.prompts.Clear();
    s.prompts.AnswerPath(Q(folder));
    form.butImportFolder->click();

    const std::vector<PromptCall> boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    const QStringList& shown = boxes[0].shown;
    // Three files get a line of their own and the unchanged ones share the fourth: 5 exported less
    // 2 replaced leaves 3.
    QCOMPARE(shown.size(), 4);
    QVERIFY2(shown[0].startsWith(QStringLiteral("sky_paln.png: imported")), qPrintable(shown[0]));
    QVERIFY2(shown[1].startsWith(QStringLiteral("textures_wall_brick.png: refused")), qPrintable(shown[1]));
    QCOMPARE(shown[2], QStringLiteral("notes.txt: no matching entry"));
    QCOMPARE(shown[3], QStringLiteral("3 files unchanged (Show Details... lists them)."));
    // The details keep every file in the folder's order.
    QCOMPARE(boxes[0].lines.size(), 6);
    // Upper-case WALL comes before door_oak in this order, so an unchanged file leads the details
    // while the box itself starts with the imported one.
    QVERIFY(boxes[0].lines[0].startsWith(QStringLiteral("WALL_Brick02.dds: unchanged")));
    QCOMPARE(s.prompts.unexpected, 0);
}

void HabitsTest::singleExportProposesPngWhenTicked_data() {
    QTest::addColumn<bool>("png");
    QTest::addColumn<QString>("name");
    // The filters in the order the dialog lists them: the format proposed by the tick box comes
    // first, and the other one stays on offer.
    QTest::addColumn<QStringList>("filters");
    const QString dds = QStringLiteral("Microsoft DirectDraw Surface (*.DDS)");
    const QString png = QStringLiteral("Portable Network Graphics (*.PNG)");
    QTest::newRow("Export as PNG unticked") << false << "WALL_Brick02.dds" << QStringList({dds, png});
    QTest::newRow("Export as PNG ticked") << true << "WALL_Brick02.png" << QStringList({png, dds});
}

void HabitsTest::singleExportProposesPngWhenTicked() {
    QFETCH(bool, png);
    QFETCH(QString, name);
    QFETCH(QStringList, filters);
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    form.chkExportPng->setChecked(png);
    SelectRows(form, {1});
    // Saves under the very name the dialog is expected to propose, so that the bytes checked below
    // belong to that proposal.
    const fs::path target = work / name.toStdString();
    s.prompts.AnswerPath(Q(target));
    form.butExport->click();
    const PromptCall dialog = LastDialog(s.prompts);
    QCOMPARE(dialog.type, PromptCall::Type::SaveFile);
    QCOMPARE(dialog.dialogSpec.fileName, name);
    QCOMPARE(dialog.dialogSpec.filters, filters);
    // The name as offered gives that file: a PNG picture, or the DDS file.
    const auto bytes = ReadBytes(target);
    // Guards the reads of bytes 1 to 3 below.
    QVERIFY(bytes.size() > 4);
    // A PNG file starts with one byte outside ASCII and then the letters PNG, while a DDS file
    // starts with the letters DDS, so the test gives true for the ticked row alone.
    QCOMPARE(bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G', png);
}

// Walks the PreviewOpen key through its three states over repeated exits and starts: absent while
// the preview was not used, 1 when it was open at exit, 0 when it had been closed.
void HabitsTest::previewOpenAtExitReopensAtStart() {
    Session s;
    s.program.WriteFullIni();
    // Exits with Yes, destroys the form and starts a new one on the same settings. Callers fetch
    // s.Form() anew after it, because a reference kept from before would point to the destroyed
    // form.
    const auto exitAndStart = [&s] {
        s.prompts.AnswerBox(BoxAnswer::Yes);
        s.Form().butExit->click();
        QVERIFY(s.Form().Ended());
        s.form.reset();
        s.Start();
    };
    s.Start();
    QVERIFY(s.Form().Preview() == nullptr);
    exitAndStart();
    // A preview that was not touched leaves no key behind, which is a different state from the 0
    // written after closing it.
    QCOMPARE(s.program.Key("PreviewOpen"), std::string("<absent>"));
    QVERIFY(s.Form().Preview() == nullptr);

    s.Form().chkPreview->setChecked(true);
    exitAndStart();
    QCOMPARE(s.program.Key("PreviewOpen"), std::string("1"));
    QVERIFY(s.Form().Preview() != nullptr && s.Form().Preview()->isVisible());
    QVERIFY(s.Form().chkPreview->isChecked());

    // Closes the preview's own window instead of clearing the tick box; the exit must notice that
    // as well.
    s.Form().Preview()->close();
    exitAndStart();
    QCOMPARE(s.program.Key("PreviewOpen"), std::string("0"));
    QVERIFY(s.Form().Preview() == nullptr);
    QCOMPARE(s.prompts.unexpected, 0);
}

void HabitsTest::draggedRowsCarryTheirExportedFiles_data() {
    QTest::addColumn<std::vector<int>>("rows");
    QTest::addColumn<bool>("png");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("native files") << std::vector<int>{1, 3} << false
                                  << QStringList({"WALL_Brick02.dds", "sky_paln.tga"});
    // Rows 0, 4 and 5 give two files: row 4 is of an unknown kind and drops out, and the others
    // keep their order.
    QTest::newRow("Export as PNG") << std::vector<int>{0, 4, 5} << true
                                   << QStringList({"textures_wall_brick.png", "door_oak.png"});
    QTest::newRow("only a row of an unknown kind") << std::vector<int>{4} << false << QStringList();
}

void HabitsTest::draggedRowsCarryTheirExportedFiles() {
    QFETCH(std::vector<int>, rows);
    QFETCH(bool, png);
    QFETCH(QStringList, files);
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    form.chkExportPng->setChecked(png);
    SelectRows(form, rows);
    // The caller owns the data. Where no row can be exported, a null pointer and data without URLs
    // are both accepted, since both leave the carried list empty.
    const std::unique_ptr<QMimeData> data = form.RowDragData();
    QStringList carried;
    if (data) {
        for (const QUrl& url : data->urls()) {
            const fs::path file = ToPath(url.toLocalFile());
            // The files must already exist when the data is handed out, because a drop target gets
            // nothing but their paths.
            QVERIFY(fs::is_regular_file(file));
            QCOMPARE(file.parent_path(), fs::path(s.program.TempFolder()) / "Drag");
            carried << Q(file.filename());
        }
    }
    QCOMPARE(carried, files);
    QCOMPARE(s.prompts.unexpected, 0);
}

// Plays a press and a move on the list by hand and checks that a press on one of two selected rows
// does not reduce the selection before the drag starts.
void HabitsTest::pressAndMoveOnTheSelectionDragsItOut() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    SelectRows(form, {1, 3});
    QWidget* viewport = form.lstTEX->viewport();
    const QPoint at = RowPoint(form, 1);
    // 30 pixels each way is well beyond the distance at which Qt normally takes a move for a drag,
    // 10 pixels by default.
    const QPoint away = at + QPoint(30, 30);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
    // The drag's own loop ends at the button's release wherever the platform runs it.
    QTimer::singleShot(200, viewport, [viewport, away] {
        QMouseEvent up(QEvent::MouseButtonRelease, away, viewport->mapToGlobal(away), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &up);
    });
    // A move event names no button as its cause, but lists the left one as still held; without
    // that it would be plain hovering.
    QMouseEvent move(QEvent::MouseMove, away, viewport->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // The press kept both rows, and the drag exported both.
    QCOMPARE(form.lstTEX->selectionModel()->selectedRows().size(), 2);
    const fs::path drag = fs::path(s.program.TempFolder()) / "Drag";
    QVERIFY(fs::is_regular_file(drag / "WALL_Brick02.dds"));
    QVERIFY(fs::is_regular_file(drag / "sky_paln.tga"));
    QCOMPARE(s.prompts.unexpected, 0);
}

// Sends the drag events straight to the list's viewport, so no real drag runs. The events keep
// just a pointer to the picture's data, which therefore has to live as long as they do.
void HabitsTest::rowUnderADraggedPictureIsFramed() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    QWidget* viewport = form.lstTEX->viewport();
    QMimeData picture;
    picture.setUrls({QUrl::fromLocalFile(Q(WriteFlatPng(work / "wall.png", 8, 8)))});
    // Looks the frame up by name on each call, since it need not exist before the first drag
    // enters.
    const auto frame = [&form] {
        return form.lstTEX->viewport()->findChild<QFrame*>(QStringLiteral("dropMark"));
    };
    const QRect row2 = form.lstTEX->visualRect(form.Model().index(2, 0));
    QDragEnterEvent enter(RowPoint(form, 2), Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QVERIFY(frame() != nullptr && frame()->isVisible());
    // The frame takes its top and height from the row, but runs over the full width of the
    // viewport and not just the first column.
    QCOMPARE(frame()->geometry(), QRect(0, row2.top(), viewport->width(), row2.height()));
    // It follows the pointer, and leaves a row of an unknown kind unframed.
    QDragMoveEvent move(RowPoint(form, 4), Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QVERIFY(!frame()->isVisible());
    QDragMoveEvent back(RowPoint(form, 5), Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &back);
    QVERIFY(frame()->isVisible());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(viewport, &leave);
    QVERIFY(!frame()->isVisible());
    QCOMPARE(s.prompts.unexpected, 0);
}

// Lets a second ResourceArchive hold the file before the window opens it, then lets go, and
// follows what the window permits in each state.
void HabitsTest::archiveHeldElsewhereOpensForViewingAndExport() {
    Session s;
    TempDir work;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    const fs::path archive = MakeDemoArchive(work.Path(), "TXT_World01", DemoTex().bytes);
    ResourceArchive other;
    // Opening for Change is what holds the file against others, so it has to come before the
    // window's own opening.
    other.Open(archive, ArchiveUse::Change);
    OpenArchive(s, archive);
    QCOMPARE(form.Model().RowCount(), 6);
    QCOMPARE(form.StatusText(2),
             "Another program holds " + Q(archive) +
                 ": open for viewing and export; Import and Update ZIP wait until it lets go.");
    s.prompts.Clear();

    const QString held = "Error: The archive \"" + Q(archive) +
                         "\" is in use by another program: it is open for viewing and export only.";
    SelectRows(form, {1});
    form.butImport->click();
    form.butUpdate->click();
    const auto before = ReadBytes(archive);
    // Import and Update ZIP are refused with the same text, one box for each click.
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({held, held}));
    QCOMPARE(form.StatusText(2), held);
    QCOMPARE(ReadBytes(archive), before);
    // Export is not held back.
    s.prompts.AnswerPath(Q(work / "one.dds"));
    form.butExport->click();
    QVERIFY(fs::is_regular_file(work / "one.dds"));

    // Once the other lets go, Import goes on to its dialog.
    other.Open(archive);
    s.prompts.Clear();
    s.prompts.AnswerPath(std::nullopt);
    // The archive is not reopened by the user: the click itself finds the file free and takes the
    // hold.
    form.butImport->click();
    QCOMPARE(LastDialog(s.prompts).type, PromptCall::Type::OpenFile);
    QVERIFY(s.prompts.Boxes().empty());
    // And this window holds it now.
    ResourceArchive third;
    // A third opening for Change now fails in the way the window's did, which shows that the hold
    // has passed to the window.
    QVERIFY_THROWS_EXCEPTION(ArchiveHeld, third.Open(archive, ArchiveUse::Change));
    QCOMPARE(s.prompts.unexpected, 0);
}

// The moc include has to follow, because a class with Q_OBJECT is declared in this source file and
// not in a header.
QUORNEL_WINDOW_TEST_MAIN(HabitsTest)
#include "HabitsTest.moc"
