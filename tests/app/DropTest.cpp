// Drag and drop on the window: a .zip dropped anywhere opens as Open ZIP opens it (asking first when a
// change is pending), a picture dropped on a row is imported into that entry, and what neither takes is
// refused while it is dragged. The drops are synthetic events, as the window receives them from the system.
#include "WindowFixture.h"

#include "codecs/Png.h"
#include "import/ImportHistory.h"
#include "support/TempDir.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

using namespace quornel;
using namespace quornel::test;

namespace {

// archiveDropAsksBeforeDroppingChanges compares the whole box text with this, so capitals and line
// breaks must match the window's question exactly.
const QString kOpenOverChanges =
    QStringLiteral("ATTENTION: You haven't updated the ZIP file with\nyour changes done to the TEX file.\n\n"
                   "Are you SURE you want to open another ZIP file WITHOUT keeping changes?");

// Both flags start false, and dropAccepted stays false when the enter was refused, so a test that
// checks dropAccepted alone has checked the enter too.
struct DragResult {
    bool enterAccepted = false;
    bool dropAccepted = false;
};

// Drags files onto target at point and lets them go there.
DragResult DropFiles(QWidget* target, QPoint at, const std::vector<std::filesystem::path>& files) {
    // The three events only point to this data. It can live on the stack because sendEvent returns
    // after the target has handled the event.
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& file : files) {
        urls << QUrl::fromLocalFile(Q(file));
    }
    data.setUrls(urls);
    DragResult result;
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    result.enterAccepted = enter.isAccepted();
    // A widget that refuses the enter gets no move and no drop from the system, so none is sent
    // here either; otherwise a test could see a drop the window never receives in use.
    if (!result.enterAccepted) {
        return result;
    }
    // The move is sent because a real drag passes through it; its own answer is not recorded.
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    result.dropAccepted = drop.isAccepted();
    return result;
}

DragResult DropFile(QWidget* target, QPoint at, const std::filesystem::path& file) {
    return DropFiles(target, at, {file});
}

// Returns the path it was given, so that a call can stand directly in the file argument of a drop.
std::filesystem::path WritePng(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h) {
    RgbaPicture picture;
    picture.width = w;
    picture.height = h;
    // Four bytes a pixel, alpha included: 8 x 8 gives 256 bytes. Widening w first keeps the
    // product from overflowing in 32 bits.
    picture.rgba.assign(std::size_t{w} * h * 4, 0x80);
    WriteBytes(path, EncodePng(picture));
    return path;
}

} // namespace

// Each slot builds its own Session and TempDir, so the tests do not depend on their order. As the
// class is declared in a .cpp file, its moc output is included at the end, after the declaration.
class DropTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void archiveDroppedOnTheWindowOpens();
    void archiveDropAsksBeforeDroppingChanges();
    void pictureDroppedOnARowIsImported();
    void whatNeitherTakesIsRefused();
    void severalPicturesGoToTheEntriesOfTheirNames();
};

void DropTest::archiveDroppedOnTheWindowOpens() {
    Session s;
    TempDir work;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    const auto archive = MakeDemoArchive(work.Path(), "TXT_World01", DemoTex().bytes);
    // On the form and on the list alike.
    const DragResult onForm = DropFile(&form, QPoint(300, 20), archive);
    QVERIFY(onForm.enterAccepted);
    QVERIFY(onForm.dropAccepted);
    QCOMPARE(form.txtSource->text(), QStringLiteral("TXT_World01.TEX"));
    QCOMPARE(form.txtZipFile->text(), Q(archive));
    QCOMPARE(form.StatusText(2), QString::fromLatin1(kDemoDoneText));

    std::filesystem::create_directories(work / "other");
    const auto other = MakeDemoArchive(work / "other", "TXT_Other02", DemoTex().bytes);
    // Nothing has been changed since the first archive opened, so this one replaces it without a
    // question.
    QVERIFY(DropFile(form.lstTEX->viewport(), QPoint(5, 5), other).dropAccepted);
    QCOMPARE(form.txtSource->text(), QStringLiteral("TXT_Other02.TEX"));
    // No file dialog was shown for either.
    for (const PromptCall& call : s.prompts.calls) {
        QVERIFY(call.type == PromptCall::Type::Message);
    }
    QCOMPARE(s.prompts.unexpected, 0);
}

void DropTest::archiveDropAsksBeforeDroppingChanges() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    // Importing a picture is what makes a change pending; the visible panel checked next is the
    // precondition for the question.
    QVERIFY(
        DropFile(form.lstTEX->viewport(), RowPoint(form, 0), WritePng(work / "a.png", 8, 8)).dropAccepted);
    QVERIFY(!form.panNeedUpdate->isHidden());
    // Takes away the boxes shown so far, so that the comparisons below see the box of their own
    // drop alone.
    s.TakeBoxTexts();
    std::filesystem::create_directories(work / "other");
    const auto other = MakeDemoArchive(work / "other", "TXT_Other02", DemoTex().bytes);

    // The answer must be queued before the drop, because the question comes up while the drop is
    // being handled.
    s.prompts.AnswerBox(BoxAnswer::No);
    DropFile(&form, QPoint(300, 20), other);
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({kOpenOverChanges}));
    QCOMPARE(form.txtSource->text(), QStringLiteral("TXT_World01.TEX"));
    QVERIFY(!form.panNeedUpdate->isHidden());

    // After No the change is still pending, so the same archive dropped again brings the same
    // question.
    s.prompts.AnswerBox(BoxAnswer::Yes);
    DropFile(&form, QPoint(300, 20), other);
    QCOMPARE(s.TakeBoxTexts(), std::vector<QString>({kOpenOverChanges}));
    QCOMPARE(form.txtSource->text(), QStringLiteral("TXT_Other02.TEX"));
    QVERIFY(form.panNeedUpdate->isHidden());
    QCOMPARE(s.prompts.unexpected, 0);
}

void DropTest::pictureDroppedOnARowIsImported() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const std::filesystem::path tex = form.TexPathName;
    const auto before = ReadBytes(tex);
    // Another row is selected first: focus on row 0 afterwards then shows that the drop point, not
    // the selection, chose the entry.
    SelectRows(form, {3});
    const DragResult r =
        DropFile(form.lstTEX->viewport(), RowPoint(form, 0), WritePng(work / "wall.png", 8, 8));
    QVERIFY(r.enterAccepted);
    QVERIFY(r.dropAccepted);
    // The entry of the row dropped on, and no other, took the picture.
    QCOMPARE(FocusedRow(form), 0);
    QCOMPARE(form.StatusText(2), QStringLiteral("PNG->RGBA: Done! (Import successful)"));
    const auto after = ReadBytes(tex);
    QVERIFY(after != before);
    // The import changes the content of the TEX file but not its length.
    QCOMPARE(after.size(), before.size());
    QVERIFY(!form.panNeedUpdate->isHidden());
    QVERIFY(s.prompts.Boxes().empty());

    // A picture of the wrong size is refused as Import refuses it, and the TEX file stays as it was.
    DropFile(form.lstTEX->viewport(), RowPoint(form, 0), WritePng(work / "odd.png", 3, 5));
    // Compared with the state after the good import, not with the one before it: a refusal must
    // not take the earlier picture back either.
    QCOMPARE(ReadBytes(tex), after);
    QVERIFY(form.StatusText(2).startsWith(QStringLiteral("Error: ")));
    QCOMPARE(s.prompts.unexpected, 0);
}

void DropTest::whatNeitherTakesIsRefused() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const auto before = ReadBytes(form.TexPathName);
    const auto png = WritePng(work / "a.png", 8, 8);
    const auto text = work / "notes.txt";
    WriteText(text, "nothing to import");
    // A picture off the rows or on the unknown entry, any file of another type, and a picture on the form.
    QVERIFY(!DropFile(form.lstTEX->viewport(), QPoint(5, form.lstTEX->viewport()->height() - 3), png)
                 .enterAccepted);
    // The same picture is taken on row 0 in archiveDropAsksBeforeDroppingChanges, so here the row
    // is the reason for the refusal.
    QVERIFY(!DropFile(form.lstTEX->viewport(), RowPoint(form, 4), png).enterAccepted);
    // Row 0 takes pictures, so here the file's type is the reason.
    QVERIFY(!DropFile(form.lstTEX->viewport(), RowPoint(form, 0), text).enterAccepted);
    // An archive is taken at this very point of the form, a picture is not.
    QVERIFY(!DropFile(&form, QPoint(300, 20), png).enterAccepted);
    QCOMPARE(ReadBytes(form.TexPathName), before);
    QVERIFY(form.panNeedUpdate->isHidden());
    QCOMPARE(s.prompts.unexpected, 0);
}

void DropTest::severalPicturesGoToTheEntriesOfTheirNames() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    s.TakeBoxTexts();
    const TexLayout tex = DemoTex();
    std::filesystem::create_directories(work / "a");
    std::filesystem::create_directories(work / "b");
    // From two folders, whatever row they are dropped on: the names choose the entries.
    const auto before = ReadBytes(form.TexPathName);
    WriteText(work / "a" / "readme.txt", "not a picture");
    // A single picture at this point below the rows is refused in whatNeitherTakesIsRefused;
    // several files are taken there, as no row is needed to find their entries.
    const DragResult r = DropFiles(form.lstTEX->viewport(), QPoint(5, form.lstTEX->viewport()->height() - 3),
                                   {WritePng(work / "b" / "sky_paln.png", 4, 4),
                                    WritePng(work / "a" / "door_oak.png", 4, 4), work / "a" / "readme.txt"});
    QVERIFY(r.enterAccepted);
    QVERIFY(r.dropAccepted);
    const std::vector<PromptCall> boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    // A file without an entry leaves the box an Information.
    QCOMPARE(boxes[0].kind, BoxKind::Information);
    QCOMPARE(boxes[0].text,
             QStringLiteral("Import files: 2 imported, 0 unchanged, 0 refused, 1 without a matching entry."));
    // The lines are sorted by file name, not in the order dropped: sky_paln was dropped first and
    // is listed last. Entries 5 and 3 give the two offsets.
    QCOMPARE(
        boxes[0].lines,
        QStringList(
            {QStringLiteral("door_oak.png: imported (\"door_oak\" at offset %1)").arg(tex.entryOffsets[5]),
             QStringLiteral("readme.txt: no matching entry"),
             QStringLiteral("sky_paln.png: imported (\"sky_paln\" at offset %1)").arg(tex.entryOffsets[3])}));
    QVERIFY(ReadBytes(form.TexPathName) != before);
    QVERIFY(!form.panNeedUpdate->isHidden());
    // One step for each imported picture; readme.txt adds none.
    QCOMPARE(form.History()->Steps(), std::size_t{2});
    QCOMPARE(s.prompts.unexpected, 0);
}

QUORNEL_WINDOW_TEST_MAIN(DropTest)
#include "DropTest.moc"
