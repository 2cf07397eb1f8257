// "Find in folder...": the hits of a game folder's archives in a dialog of their own, the unreadable
// archives named there, and a chosen hit opened as Open ZIP opens an archive, its entry selected.
#include "WindowFixture.h"

#include "app/FindDialog.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

using namespace quornel;
using namespace quornel::test;

namespace {

// Two archives of the demo TEX in a folder and its subfolder, and a damaged one beside them.
struct GameFolder {
    TempDir dir;
    std::filesystem::path first;
    std::filesystem::path second;
    std::filesystem::path damaged;

    GameFolder() {
        std::filesystem::create_directories(dir / "game" / "sub");
        first = MakeDemoArchive(dir / "game", "TXT_Alpha01", DemoTex().bytes);
        second = MakeDemoArchive(dir / "game" / "sub", "TXT_Beta02", DemoTex().bytes);
        damaged = dir / "game" / "TXT_Broken03.zip";
        WriteText(damaged, "PK\x03\x04 cut short");
        // find's catalogue cache goes into the test's own folder.
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "cache").string()));
    }
    std::filesystem::path Folder() const { return dir / "game"; }
};

// Find in folder... answered with folder and pattern; the dialog it opened.
FindDialog& Find(Session& s, const std::filesystem::path& folder, const QString& pattern) {
    s.prompts.AnswerPath(Q(folder));
    s.prompts.AnswerPath(pattern);
    s.Form().butFindInFolder->click();
    FindDialog* dialog = s.Form().Finder();
    if (dialog == nullptr) {
        qFatal("Find in folder opened no dialog");
    }
    return *dialog;
}

QStringList HitRow(const FindDialog& dialog, int row) {
    QStringList texts;
    for (int column = 0; column < dialog.Hits()->columnCount(); ++column) {
        texts << dialog.Hits()->topLevelItem(row)->text(column);
    }
    return texts;
}

} // namespace

class FindWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsHitsAndNamesTheDamagedArchive();
    void choosingAHitOpensItsArchiveAndSelectsTheEntry();
    void pendingChangeAsksFirstAndNoKeepsEverything();
};

void FindWindowTest::listsHitsAndNamesTheDamagedArchive() {
    GameFolder game;
    Session s;
    s.program.WriteFullIni();
    s.Start();
    FindDialog& dialog = Find(s, game.Folder(), QStringLiteral("*rick*"));

    QCOMPARE(dialog.Hits()->topLevelItemCount(), 4);
    QCOMPARE(HitRow(dialog, 0).mid(0, 3), QStringList({"TXT_Alpha01.zip", "textures/wall\\brick", "RGBA"}));
    QCOMPARE(HitRow(dialog, 1).mid(0, 3), QStringList({"TXT_Alpha01.zip", "WALL_Brick02", "DXT1"}));
    // An archive of a subfolder is named below the folder looked through.
    QCOMPARE(HitRow(dialog, 2).mid(0, 2),
             QStringList({Q(std::filesystem::path("sub") / "TXT_Beta02.zip"), "textures/wall\\brick"}));
    QVERIFY(!dialog.Unreadable()->isHidden());
    QVERIFY(dialog.Unreadable()->text().startsWith(QStringLiteral("Could not be read:\nTXT_Broken03.zip: ")));
    QCOMPARE(LastDialog(s.prompts).type, PromptCall::Type::AskText);
    QCOMPARE(s.prompts.unexpected, 0);
    // The damaged archive is left as it was.
    QCOMPARE(ReadText(game.damaged), std::string("PK\x03\x04 cut short"));
}

void FindWindowTest::choosingAHitOpensItsArchiveAndSelectsTheEntry() {
    GameFolder game;
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    FindDialog& dialog = Find(s, game.Folder(), QStringLiteral("door*"));
    QCOMPARE(dialog.Hits()->topLevelItemCount(), 2);

    dialog.Choose(1);
    QCOMPARE(form.txtSource->text(), QStringLiteral("TXT_Beta02.TEX"));
    QCOMPARE(form.Archive.Path(), game.second);
    QCOMPARE(FocusedRow(form), 5);
    QCOMPARE(Column(form, 1)[FocusedRow(form)], QStringLiteral("door_oak"));
    // The dialog's size is the one the list gives the entry.
    QCOMPARE(HitRow(dialog, 1)[3], Column(form, 3)[FocusedRow(form)]);
    QCOMPARE(form.lstTEX->selectionModel()->selectedRows().size(), 1);

    // An entry far down a long list is scrolled into view.
    TexBuilder many;
    for (int i = 0; i < 300; ++i) {
        many.Add(RgbaEntry("many/" + std::to_string(1000 + i), 4, 4));
    }
    MakeDemoArchive(game.Folder(), "TXT_Many04", many.Build().bytes);
    Find(s, game.Folder(), QStringLiteral("many/1250")).Choose(0);
    QCOMPARE(Column(form, 1)[FocusedRow(form)], QStringLiteral("many/1250"));
    const QModelIndex shown = form.lstTEX->selectionModel()->currentIndex();
    QVERIFY(form.lstTEX->viewport()->rect().intersects(form.lstTEX->visualRect(shown)));
    QCOMPARE(s.prompts.unexpected, 0);
}

void FindWindowTest::pendingChangeAsksFirstAndNoKeepsEverything() {
    GameFolder game;
    Session s;
    TfrmQuornel& form = StartWithDemoArchive(s, game.dir);
    const std::filesystem::path tex = form.TexPathName;
    RefusedImport(s, game.dir.Path(), 1);
    QVERIFY(!form.panNeedUpdate->isHidden());
    const auto texBytes = ReadBytes(tex);
    const QModelIndexList selected = form.lstTEX->selectionModel()->selectedRows();
    FindDialog& dialog = Find(s, game.Folder(), QStringLiteral("sky*"));
    s.TakeBoxTexts();
    s.prompts.calls.clear();

    s.prompts.AnswerBox(BoxAnswer::No);
    dialog.Choose(0);
    const std::vector<QString> asked = s.TakeBoxTexts();
    QCOMPARE(asked.size(), std::size_t{1});
    QVERIFY(asked[0].startsWith(QStringLiteral("ATTENTION: You haven't updated the ZIP file")));
    QCOMPARE(form.txtSource->text(), QStringLiteral("TXT_World01.TEX"));
    QVERIFY(!form.panNeedUpdate->isHidden());
    QCOMPARE(ReadBytes(tex), texBytes);
    QCOMPARE(form.lstTEX->selectionModel()->selectedRows(), selected);

    // Yes goes on: the archive of the hit opens with its entry selected.
    s.prompts.AnswerBox(BoxAnswer::Yes);
    dialog.Choose(0);
    QCOMPARE(form.Archive.Path(), game.first);
    QCOMPARE(Column(form, 1)[FocusedRow(form)], QStringLiteral("sky_paln"));
    QCOMPARE(s.prompts.unexpected, 0);
}

QUORNEL_WINDOW_TEST_MAIN(FindWindowTest)
#include "FindWindowTest.moc"
