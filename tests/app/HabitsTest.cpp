// The habits of a desktop tool around the window's controls: questions that lose work default to No.
#include "FlatPng.h"
#include "WindowFixture.h"

#include "support/TempDir.h"

using namespace quornel;
using namespace quornel::test;

namespace {

namespace fs = std::filesystem;

} // namespace

class HabitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void questionsThatLoseWorkDefaultToNo();
};

void HabitsTest::questionsThatLoseWorkDefaultToNo() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    form.ImportFileInto(0, Q(WriteFlatPng(work / "wall.png", 8, 8)));
    form.butUpdate->click();
    form.ImportFileInto(0, Q(WriteFlatPng(work / "wall2.png", 8, 8)));
    QVERIFY(!form.panNeedUpdate->isHidden());
    s.prompts.Clear();

    s.prompts.AnswerBox(BoxAnswer::No);
    form.butOpen->click();
    s.prompts.AnswerBox(BoxAnswer::No);
    form.RestoreOriginalClick();
    s.prompts.AnswerBox(BoxAnswer::No);
    form.butExit->click();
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

QUORNEL_WINDOW_TEST_MAIN(HabitsTest)
#include "HabitsTest.moc"
