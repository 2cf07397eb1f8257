// Undo and redo of imports in the window: Ctrl+Z puts the entry's earlier bytes back, Ctrl+Shift+Z the
// imported ones, for imports through the dialog and by drops alike; a refused import is no step; Reload TEX
// ends the history.
#include "FlatPng.h"
#include "WindowFixture.h"

#include "codecs/Png.h"
#include "import/ImportHistory.h"
#include "support/TempDir.h"

using namespace quornel;
using namespace quornel::test;

namespace {

// The path is scripted before the click, because click() runs the import before it returns and the
// dialog asks for its answer during that call.
void ImportThroughDialog(Session& s, int row, const std::filesystem::path& file) {
    SelectRows(s.Form(), {row});
    s.prompts.AnswerPath(Q(file));
    s.Form().butImport->click();
}

void Press(TfrmQuornel& form, Qt::KeyboardModifiers modifiers) {
    // The shortcut acts in the active window only: under load another one may still be active.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.lstTEX->setFocus();
    QTest::keyClick(form.lstTEX, Qt::Key_Z, modifiers);
}

} // namespace

class UndoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void undoAndRedoImports();
    void reloadEndsTheHistory();
};

void UndoTest::undoAndRedoImports() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const std::filesystem::path tex = form.TexPathName;
    const auto original = ReadBytes(tex);

    ImportThroughDialog(s, 0, WriteFlatPng(work / "a.png", 8, 8, 0x21));
    const auto first = ReadBytes(tex);
    QVERIFY(first != original);
    // A refused import changes nothing and is no step.
    ImportThroughDialog(s, 0, WriteFlatPng(work / "odd.png", 3, 3, 0x22));
    QCOMPARE(ReadBytes(tex), first);
    QCOMPARE(form.History()->Steps(), std::size_t{1});
    ImportThroughDialog(s, 5, WriteFlatPng(work / "door.png", 4, 4, 0x23));
    const auto second = ReadBytes(tex);
    QVERIFY(second != first);
    QVERIFY(!std::filesystem::is_empty(Utf8ToPath(form.SettingsFile->TempPath()) / "Undo"));

    Press(form, Qt::ControlModifier);
    QCOMPARE(ReadBytes(tex), first);
    QCOMPARE(form.StatusText(2), QStringLiteral("Undo: the import into the entry at offset %1 was undone.")
                                     .arg(form.Model().Row(5).offset));
    Press(form, Qt::ControlModifier);
    QCOMPARE(ReadBytes(tex), original);
    Press(form, Qt::ControlModifier);
    QCOMPARE(form.StatusText(2), QStringLiteral("Undo: no import to undo."));
    QCOMPARE(ReadBytes(tex), original);
    QVERIFY(!form.panNeedUpdate->isHidden());

    Press(form, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(ReadBytes(tex), first);
    Press(form, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(ReadBytes(tex), second);
    Press(form, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(form.StatusText(2), QStringLiteral("Redo: no import to redo."));
    QCOMPARE(ReadBytes(tex), second);
    QCOMPARE(s.prompts.unexpected, 0);
}

void UndoTest::reloadEndsTheHistory() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const std::filesystem::path tex = form.TexPathName;
    ImportThroughDialog(s, 0, WriteFlatPng(work / "a.png", 8, 8, 0x31));
    const auto imported = ReadBytes(tex);
    form.butReload->click();
    QCOMPARE(form.History()->Steps(), std::size_t{0});
    Press(form, Qt::ControlModifier);
    QCOMPARE(ReadBytes(tex), imported);
    QCOMPARE(form.StatusText(2), QStringLiteral("Undo: no import to undo."));
    QCOMPARE(s.prompts.unexpected, 0);
}

QUORNEL_WINDOW_TEST_MAIN(UndoTest)
#include "UndoTest.moc"
