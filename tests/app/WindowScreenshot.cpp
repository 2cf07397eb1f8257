// Draws the real window at its start size with a demo archive open, sorted and one row selected, and saves
// it as a PNG: window_screenshot <out.png> [archive folder] [--options | --summary | --menu | --cancelled]
// (with the Options group shown, the real summary box of a folder import in front, a row's context menu open,
// or a multi-export with its Cancel button, caught between two entries). Run it under a real X server
// (xvfb-run) for real fonts; all but --options grab the screen, as boxes and menus are windows of their own.
#include "WindowFixture.h"

#include "codecs/Png.h"

#include <QCheckBox>
#include <QPixmap>
#include <QScreen>

#include <functional>
#include <iostream>
#include <string_view>

using namespace quornel;
using namespace quornel::test;

namespace {

// The screen around the window and whatever window is in front of it (a box, a menu), into out.
bool GrabAround(TfrmQuornel& form, QWidget* front, const QString& out) {
    QRect area = form.frameGeometry();
    if (front != nullptr) {
        area = area.united(front->frameGeometry());
    }
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    return screen.copy(area.adjusted(-8, -8, 8, 8)).save(out);
}

// Every row selected, and the folder a multi-export is to write into made.
void SelectAllInto(TfrmQuornel& form, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::vector<int> all;
    for (int row = 0; row < form.Model().RowCount(); ++row) {
        all.push_back(row);
    }
    SelectRows(form, all);
}

// The whole round trip: every row exported, two pictures edited (one to a wrong size) and a stray file
// added, the folder imported; its summary then shown in the real box, and the screen around both saved.
int SummaryShot(Session& s, const std::filesystem::path& folder, const QString& out) {
    TfrmQuornel& form = s.Form();
    SelectAllInto(form, folder);
    s.prompts.AnswerPath(Q(folder));
    form.butExport->click();
    const auto picture = [&folder](const char* name, std::uint32_t w, std::uint32_t h) {
        RgbaPicture p;
        p.width = w;
        p.height = h;
        p.rgba.assign(std::size_t{w} * h * 4, 0x5A);
        WriteBytes(folder / name, EncodePng(p));
    };
    std::filesystem::remove(folder / "crate_wood.tga");
    picture("crate_wood.png", 16, 16);
    std::filesystem::remove(folder / "lamp_glow.dds");
    picture("lamp_glow.png", 3, 5);
    WriteText(folder / "notes.txt", "my notes");
    s.prompts.calls.clear();
    s.prompts.AnswerPath(Q(folder));
    form.ImportFolderClick();
    const std::vector<PromptCall> boxes = s.prompts.Boxes();
    if (boxes.empty()) {
        std::cerr << "no summary box\n";
        return 1;
    }
    bool saved = false;
    // With its details open, as a user reads the whole list.
    QTimer::singleShot(500, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box != nullptr) {
            for (auto* button : box->findChildren<QPushButton*>()) {
                if (button->text().startsWith(QStringLiteral("Show Details"))) {
                    button->click();
                }
            }
        }
        QTest::qWait(300);
        saved = GrabAround(form, box, out);
        if (box != nullptr) {
            box->close();
        }
    });
    QtPrompts real(&form);
    real.Summary(boxes.back().kind, boxes.back().text, boxes.back().lines, boxes.back().shown);
    if (!saved) {
        std::cerr << "cannot save " << Str(out) << "\n";
        return 1;
    }
    std::cout << "saved the summary of " << boxes.back().lines.size() << " files\n";
    return 0;
}

// A right click on the third row: its menu as the user sees it.
int MenuShot(TfrmQuornel& form, const QString& out) {
    bool saved = false;
    QTimer::singleShot(500, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        saved = GrabAround(form, menu, out);
        if (menu != nullptr) {
            menu->close();
        }
    });
    const QRect row = form.lstTEX->visualRect(form.Model().index(2, 1));
    const QPoint at = row.center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, form.lstTEX->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(form.lstTEX->viewport(), &event);
    return saved ? 0 : 1;
}

// Every row multi-exported as PNG; the window grabbed between two entries, then Esc stops the walk.
int CancelledShot(Session& s, const std::filesystem::path& folder, const QString& out) {
    TfrmQuornel& form = s.Form();
    SelectAllInto(form, folder);
    form.chkExportPng->setChecked(true);
    s.prompts.AnswerPath(Q(folder));
    int entries = 0;
    bool saved = false;
    // Let a few entries go by, so that the bar has moved; then the picture, then Esc.
    std::function<void()> step = [&] {
        if (++entries < 4) {
            QTimer::singleShot(0, step);
            return;
        }
        QTest::qWait(300);
        saved = GrabAround(form, nullptr, QStringLiteral("%1.during.png").arg(out));
        QTest::keyClick(form.lstTEX, Qt::Key_Escape);
    };
    QTimer::singleShot(0, step);
    form.butExport->click();
    QTest::qWait(300);
    saved = saved && GrabAround(form, nullptr, out);
    std::cout << Str(form.StatusText(2)) << "\n";
    return saved ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const bool options = argc > 2 && std::string_view(argv[argc - 1]) == "--options";
    const bool summary = argc > 2 && std::string_view(argv[argc - 1]) == "--summary";
    const bool menu = argc > 2 && std::string_view(argv[argc - 1]) == "--menu";
    const bool cancelled = argc > 2 && std::string_view(argv[argc - 1]) == "--cancelled";
    if (options || summary || menu || cancelled) {
        --argc;
    }
    if (argc < 2) {
        std::cerr << "usage: window_screenshot <out.png> [archive folder] [--options | --summary | --menu | "
                     "--cancelled]\n";
        return 2;
    }
    TApplication app(argc, argv);
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    TempDir work;
    TexBuilder b;
    const char* names[] = {"WALL_Brick02", "floor_stone01", "sky_day",      "door_oak",   "crate_wood",
                           "lamp_glow",    "grass_tile",    "water_anim01", "roof_slate", "barrel_iron"};
    for (int i = 0; i < 10; ++i) {
        TexEntrySpec e;
        switch (i % 4) {
        case 0:
            e = RgbaEntry(names[i], 16, 16, 5);
            break;
        case 1:
            e = DxtEntry(names[i], 1, 8, 8, {32, 8});
            break;
        case 2:
            e = DxtEntry(names[i], 3, 8, 8, {64});
            break;
        default:
            e = PalnEntry(names[i], 4, 4, 4);
            break;
        }
        e.size = static_cast<std::uint32_t>(e.payload.size());
        e.index = static_cast<std::uint32_t>(100 + i);
        b.Add(e);
    }
    std::filesystem::path folder = work.Path();
    if (argc > 2) {
        folder = argv[2];
        std::filesystem::create_directories(folder);
    }
    OpenArchive(s, MakeDemoArchive(folder, "TXT_World01", b.Build().bytes));
    SelectRows(form, {1});
    if (options) {
        form.butOptions->click();
    }
    if (summary) {
        return SummaryShot(s, work.Path() / "round", QString::fromLocal8Bit(argv[1]));
    }
    if (menu) {
        QTest::qWait(200);
        return MenuShot(form, QString::fromLocal8Bit(argv[1]));
    }
    if (cancelled) {
        return CancelledShot(s, work.Path() / "pictures", QString::fromLocal8Bit(argv[1]));
    }
    app.processEvents();
    QTest::qWait(200);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::cerr << "cannot save " << argv[1] << "\n";
        return 1;
    }
    std::cout << "saved " << form.width() << " x " << form.height() << "\n";
    return 0;
}
