// Open ZIP while the TEX holds changes that are not in the archive yet: the user is asked first, as Exit
// asks, and No keeps the open TEX, its changes and the indicator.
#include "WindowFixture.h"

#include "support/TempDir.h"

#include <QLineEdit>

using namespace quornel;
using namespace quornel::test;

namespace {

const QString kOpenOverChanges =
    QStringLiteral("ATTENTION: You haven't updated the ZIP file with\nyour changes done to the TEX file.\n\n"
                   "Are you SURE you want to open another ZIP file WITHOUT keeping changes?");

} // namespace

class PendingChangesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openZipAsksBeforeDroppingChanges();
    void openZipWithoutChangesAsksNothing();
};

void PendingChangesTest::openZipAsksBeforeDroppingChanges() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    std::filesystem::create_directories(work / "other");
    const auto other = MakeDemoArchive(work / "other", "TXT_Other02", DemoTex().bytes);
    const std::filesystem::path tex = form.TexPathName;

    // Any import shows the indicator at once, even one whose file is refused.
    RefusedImport(s, work.Path(), 1);
    QVERIFY(!form.panNeedUpdate->isHidden());
    const auto texBytes = ReadBytes(tex);
    s.TakeBoxTexts();

    // No: no dialog, nothing closed, nothing emptied.
    s.prompts.AnswerBox(BoxAnswer::No);
    form.butOpen->click();
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({kOpenOverChanges}));
    QVERIFY(s.prompts.calls.empty());
    QVERIFY(form.TexStream.IsOpen());
    QVERIFY(!form.panNeedUpdate->isHidden());
    QCOMPARE(ReadBytes(tex), texBytes);
    QCOMPARE(form.Model().RowCount(), 6);

    // Yes goes on as Open ZIP always does.
    s.prompts.AnswerBox(BoxAnswer::Yes);
    s.prompts.AnswerPath(Q(other));
    form.butOpen->click();
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({kOpenOverChanges}));
    QVERIFY(form.panNeedUpdate->isHidden());
    QCOMPARE(form.txtSource->text(), QStringLiteral("TXT_Other02.TEX"));
    QCOMPARE(s.prompts.unexpected, 0);
}

void PendingChangesTest::openZipWithoutChangesAsksNothing() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    s.TakeBoxTexts();
    std::filesystem::create_directories(work / "other");
    s.prompts.AnswerPath(Q(MakeDemoArchive(work / "other", "TXT_Other02", DemoTex().bytes)));
    form.butOpen->click();
    QVERIFY(s.TakeBoxTexts().empty());
    QCOMPARE(form.txtSource->text(), QStringLiteral("TXT_Other02.TEX"));
    QCOMPARE(s.prompts.unexpected, 0);
}

QUORNEL_WINDOW_TEST_MAIN(PendingChangesTest)
#include "PendingChangesTest.moc"
