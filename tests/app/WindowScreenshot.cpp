// Draws the real window at its start size with a demo archive open, sorted and one row selected, and saves
// it as a PNG: window_screenshot <out.png> [archive folder] [--options] (with the Options group shown). Run
// it under a real X server (xvfb-run) for real fonts.
#include "WindowFixture.h"

#include <QPixmap>

#include <iostream>
#include <string_view>

using namespace quornel;
using namespace quornel::test;

int main(int argc, char** argv) {
    const bool options = argc > 2 && std::string_view(argv[argc - 1]) == "--options";
    if (options) {
        --argc;
    }
    if (argc < 2) {
        std::cerr << "usage: window_screenshot <out.png> [archive folder] [--options]\n";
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
    app.processEvents();
    QTest::qWait(200);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::cerr << "cannot save " << argv[1] << "\n";
        return 1;
    }
    std::cout << "saved " << form.width() << " x " << form.height() << "\n";
    return 0;
}
