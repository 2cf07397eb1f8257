// Not a test: the steps of a user on the real window, on whatever platform it is started with, for the run
// under wine that is compared with the Linux window's. window_run <archive.zip> [out.png]: lists the archive,
// double-clicks its first RGBA row for the preview, imports a PNG picture made here into that entry and
// updates the archive, saving the window's picture to out.png. Exit code 0 when every step did what it
// should.
#include "WindowFixture.h"

#include "app/PreviewWindow.h"
#include "codecs/Png.h"

#include <QPixmap>

#include <iostream>

using namespace quornel;
using namespace quornel::test;

namespace {

int Fail(const char* step) {
    std::cerr << "window_run: " << step << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: window_run <archive.zip> [out.png]\n";
        return 2;
    }
    TApplication app(argc, argv);
    const std::filesystem::path archive = ToPath(QString::fromLocal8Bit(argv[1]));
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    OpenArchive(s, archive);
    const int rows = form.Model().RowCount();
    if (rows == 0) {
        return Fail("the archive listed no entries");
    }
    std::cout << "listed " << rows << " entries\n";

    int row = 0;
    while (row < rows && form.Model().Row(row).kind != TexKind::Rgba) {
        ++row;
    }
    if (row == rows) {
        return Fail("no RGBA entry");
    }
    const QModelIndex index = form.lstTEX->model()->index(row, 0);
    const QPoint at = form.lstTEX->visualRect(index).center();
    QTest::mouseClick(form.lstTEX->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(form.lstTEX->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    if (form.Preview() == nullptr || !QTest::qWaitForWindowExposed(form.Preview())) {
        return Fail("the double-click opened no preview");
    }
    std::cout << "preview open\n";

    // A picture of the entry's size whose texels all differ, for a converting import with mipmaps.
    const CatalogueRow& entry = form.Model().Row(row);
    RgbaPicture picture;
    picture.width = entry.width;
    picture.height = entry.height;
    picture.rgba.resize(std::size_t{entry.width} * entry.height * 4);
    for (std::size_t i = 0; i < picture.rgba.size(); ++i) {
        picture.rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
    }
    const TempDir work;
    const std::filesystem::path png = work / "edited.png";
    WriteBytes(png, EncodePng(picture));
    s.prompts.AnswerPath(Q(png));
    form.butImport->click();
    if (form.panNeedUpdate->isHidden()) {
        return Fail("the import changed nothing");
    }
    s.prompts.calls.clear();
    form.butUpdate->click();
    for (const PromptCall& box : s.prompts.Boxes()) {
        std::cerr << Str(box.text) << "\n";
    }
    if (!form.panNeedUpdate->isHidden()) {
        return Fail("Update ZIP did not go through");
    }
    std::cout << "imported " << entry.name << " and updated the archive\n";
    if (argc > 2) {
        QTest::qWait(200);
        if (!form.grab().save(QString::fromLocal8Bit(argv[2]))) {
            return Fail("cannot save the picture");
        }
    }
    return 0;
}
