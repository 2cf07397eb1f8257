// Mods in the window: Make mod... writes the entries an update changed against the kept original, Apply
// mod... writes a mod's entries into the open TEX file after the command line's checks, each undoable as an
// import, and a mod that does not fit is refused with nothing changed.
#include "FlatPng.h"
#include "WindowFixture.h"

#include "import/ImportHistory.h"
#include "support/TempDir.h"

#include <QLineEdit>
#include <QPushButton>

using namespace quornel;
using namespace quornel::test;

namespace {

namespace fs = std::filesystem;

// Clicks a button of the Options group, as the user reaches it.
void ClickInOptions(TfrmQuornel& form, QPushButton* button) {
    form.butOptions->click();
    QTest::mouseClick(button, Qt::LeftButton);
    form.butOptionsOk->click();
}

} // namespace

class ModWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void madeModAppliesToAFreshCopyAndUndoes();
};

void ModWindowTest::madeModAppliesToAFreshCopyAndUndoes() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const fs::path archive = ToPath(form.txtZipFile->text());
    const fs::path fresh = work / "fresh" / archive.filename();
    fs::create_directories(fresh.parent_path());
    fs::copy_file(archive, fresh);
    const auto untouched = ReadBytes(form.TexPathName);
    form.ImportFileInto(0, Q(WriteFlatPng(work / "wall.png", 8, 8, 0x55)));
    form.butUpdate->click();
    const auto modded = ReadBytes(form.TexPathName);
    s.TakeBoxTexts();

    const fs::path mod = work / "wall.qmod";
    s.prompts.AnswerPath(Q(mod));
    ClickInOptions(form, form.butMakeMod);
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({"Make mod: Done! 1 entry in " + Q(mod) + "."}));
    QVERIFY(fs::is_regular_file(mod));

    OpenArchive(s, fresh);
    s.TakeBoxTexts();
    const auto freshZip = ReadBytes(fresh);
    s.prompts.AnswerPath(Q(mod));
    ClickInOptions(form, form.butApplyMod);
    std::vector<PromptCall> boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].text, QStringLiteral("Apply mod: Done! 1 applied, 0 already applied."));
    QCOMPARE(boxes[0].lines.size(), 1);
    QVERIFY2(boxes[0].lines[0].endsWith(QStringLiteral(": applied")), qPrintable(boxes[0].lines[0]));
    s.TakeBoxTexts();
    QCOMPARE(ReadBytes(form.TexPathName), modded);
    // The archive takes the change at Update ZIP, as after an import.
    QVERIFY(!form.panNeedUpdate->isHidden());
    QCOMPARE(ReadBytes(fresh), freshZip);

    // A second apply finds the entry as the mod leaves it.
    s.prompts.AnswerPath(Q(mod));
    ClickInOptions(form, form.butApplyMod);
    QCOMPARE(s.TakeBoxTexts(),
             std::vector<QString>({QStringLiteral("Apply mod: Done! 0 applied, 1 already applied.")}));
    QCOMPARE(form.History()->Steps(), std::size_t{1});

    // The applied entry is undone as an import is.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.lstTEX->setFocus();
    QTest::keyClick(form.lstTEX, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ReadBytes(form.TexPathName), untouched);

    // An entry holding other bytes than the mod was made over refuses the mod, and nothing changes.
    form.ImportFileInto(0, Q(WriteFlatPng(work / "other.png", 8, 8, 0x11)));
    const auto other = ReadBytes(form.TexPathName);
    const std::size_t steps = form.History()->Steps();
    s.prompts.AnswerPath(Q(mod));
    ClickInOptions(form, form.butApplyMod);
    boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, BoxKind::Warning);
    QCOMPARE(boxes[0].text, QStringLiteral("Apply mod: The mod \"wall\" does not fit ") + Q(fresh) +
                                QStringLiteral(", nothing was changed:"));
    QCOMPARE(boxes[0].lines.size(), 1);
    QVERIFY2(boxes[0].lines[0].contains(QStringLiteral("holds other bytes")), qPrintable(boxes[0].lines[0]));
    QCOMPARE(ReadBytes(form.TexPathName), other);
    QCOMPARE(form.History()->Steps(), steps);
    QCOMPARE(ReadBytes(fresh), freshZip);

    // A file that is no mod is refused with what is wrong, and nothing changes either.
    const fs::path notAMod = work / "notes.qmod";
    WriteText(notAMod, "not a zip");
    s.TakeBoxTexts();
    s.prompts.AnswerPath(Q(notAMod));
    ClickInOptions(form, form.butApplyMod);
    boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, BoxKind::Warning);
    QVERIFY2(boxes[0].text.size() > QStringLiteral("Apply mod: ").size(), qPrintable(boxes[0].text));
    QCOMPARE(ReadBytes(form.TexPathName), other);
    QCOMPARE(form.History()->Steps(), steps);
    QCOMPARE(s.prompts.unexpected, 0);
}

QUORNEL_WINDOW_TEST_MAIN(ModWindowTest)
#include "ModWindowTest.moc"
