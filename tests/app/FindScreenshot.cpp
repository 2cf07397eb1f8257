// Draws the hits of "Find in folder..." over a made-up game folder (three archives of the demo TEX and a
// damaged one) and saves the dialog as PNG: find_screenshot <dialog.png>. Run it under a real X server
// (xvfb-run) for real fonts.
#include "WindowFixture.h"

#include "app/FindDialog.h"

#include <iostream>

using namespace quornel;
using namespace quornel::test;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: find_screenshot <dialog.png>\n";
        return 2;
    }
    TApplication app(argc, argv);
    TempDir work;
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((work / "cache").string()));
    const auto game = work / "game";
    std::filesystem::create_directories(game / "levels");
    MakeDemoArchive(game, "TXT_World01", DemoTex().bytes);
    MakeDemoArchive(game / "levels", "TXT_Castle02", DemoTex().bytes);
    MakeDemoArchive(game / "levels", "TXT_Harbour03", DemoTex().bytes);
    WriteText(game / "levels" / "TXT_Mine04.zip", "PK\x03\x04 cut short");
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    form.show();
    s.prompts.AnswerPath(Q(game));
    s.prompts.AnswerPath(QStringLiteral("*o*"));
    form.butFindInFolder->click();
    FindDialog* dialog = form.Finder();
    if (dialog == nullptr) {
        std::cerr << "no dialog\n";
        return 1;
    }
    QTest::qWait(300);
    if (!dialog->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::cerr << "cannot save " << argv[1] << "\n";
        return 1;
    }
    std::cout << "saved " << dialog->width() << " x " << dialog->height() << "\n";
    return 0;
}
