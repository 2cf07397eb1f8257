// Draws the real window at its start size with a demo archive open, sorted and one row selected, and saves
// it as a PNG: window_screenshot <out.png> [archive folder] [--options | --summary] (with the Options group
// shown, or with the real summary box of a folder import in front). Run it under a real X server (xvfb-run)
// for real fonts; --summary grabs the screen, as the box is a window of its own.
#include "WindowFixture.h"

#include "codecs/Png.h"

#include <QPixmap>
#include <QScreen>

#include <iostream>
#include <string_view>

using namespace quornel;
using namespace quornel::test;

namespace {

// The whole round trip: every row exported, two pictures edited (one to a wrong size) and a stray file
// added, the folder imported; its summary then shown in the real box, and the screen around both saved.
int SummaryShot(Session& s, const std::filesystem::path& folder, const QString& out) {
    TfrmQuornel& form = s.Form();
    std::filesystem::create_directories(folder);
    std::vector<int> all;
    for (int row = 0; row < form.Model().RowCount(); ++row) {
        all.push_back(row);
    }
    SelectRows(form, all);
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
    QTimer::singleShot(500, [&] {
        QWidget* box = QApplication::activeModalWidget();
        QRect area = form.frameGeometry();
        if (box != nullptr) {
            area = area.united(box->frameGeometry());
        }
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        saved = screen.copy(area.adjusted(-8, -8, 8, 8)).save(out);
        if (box != nullptr) {
            box->close();
        }
    });
    QtPrompts real(&form);
    real.Summary(boxes.back().kind, boxes.back().text, boxes.back().lines);
    if (!saved) {
        std::cerr << "cannot save " << Str(out) << "\n";
        return 1;
    }
    std::cout << "saved the summary of " << boxes.back().lines.size() << " files\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool options = argc > 2 && std::string_view(argv[argc - 1]) == "--options";
    const bool summary = argc > 2 && std::string_view(argv[argc - 1]) == "--summary";
    if (options || summary) {
        --argc;
    }
    if (argc < 2) {
        std::cerr << "usage: window_screenshot <out.png> [archive folder] [--options | --summary]\n";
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
    app.processEvents();
    QTest::qWait(200);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::cerr << "cannot save " << argv[1] << "\n";
        return 1;
    }
    std::cout << "saved " << form.width() << " x " << form.height() << "\n";
    return 0;
}
