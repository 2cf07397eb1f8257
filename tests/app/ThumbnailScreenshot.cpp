// Draws the real window with an archive of drawn textures open, once as the list with its thumbnails and once
// as the grid, and saves both as PNG: thumbnail_screenshot <list.png> <grid.png>. Run it under a real X
// server (xvfb-run) for real fonts.
#include "WindowFixture.h"

#include "app/ThumbnailCache.h"

#include <QCheckBox>
#include <QListView>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>
#include <iostream>

using namespace quornel;
using namespace quornel::test;

namespace {

// A power of two, so that halving ends exactly at 1. The sides 64, 32, 16, 8, 4, 2 and 1 make
// seven levels, the number EntryOf writes as mipCount; change the two together.
constexpr int kSide = 64;

// Paints one of eight kinds of texture in a colour or position set by the variant. A new QImage
// holds uninitialised pixels, so each case has to cover the whole square before it adds details.
QImage Drawn(int kind, int variant) {
    QImage image(kSide, kSide, QImage::Format_RGBA8888);
    QPainter p(&image);
    // The seed depends only on the arguments, so the noise, and with it the screenshot, comes out
    // the same on each run.
    QRandomGenerator random(static_cast<quint32>(kind * 31 + variant));
    const auto noise = [&](QColor base, int spread) {
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // One offset serves all three channels, which changes the brightness and hardly
                // the hue. With a spread of 60, bounded() gives 0 to 59 and d runs from -30 to 29;
                // the clamp keeps the sums within a byte.
                const int d = static_cast<int>(random.bounded(spread)) - spread / 2;
                image.setPixelColor(x, y,
                                    QColor(std::clamp(base.red() + d, 0, 255),
                                           std::clamp(base.green() + d, 0, 255),
                                           std::clamp(base.blue() + d, 0, 255)));
            }
        }
    };
    switch (kind) {
    case 0: { // bricks
        p.fillRect(image.rect(), QColor(190, 185, 175));
        for (int row = 0; row < 8; ++row) {
            for (int col = -1; col < 4; ++col) {
                // Bricks repeat every 16 by 8 pixels and are painted 14 by 6, which leaves the
                // mortar showing between them. Odd rows shift by 8, and column -1 fills the gap
                // this opens: its brick starts at -7 and shows from 0 to 6.
                const int x = col * 16 + (row % 2) * 8;
                p.fillRect(x + 1, row * 8 + 1, 14, 6, QColor(150 + variant * 12, 60 + variant * 5, 45));
            }
        }
        break;
    }
    case 1: // stone
        noise(QColor(120 + variant * 10, 118, 112), 60);
        break;
    case 2: { // sky
        QLinearGradient g(0, 0, 0, kSide);
        g.setColorAt(0, QColor(40, 90 + variant * 20, 200));
        g.setColorAt(1, QColor(200, 225, 255));
        p.fillRect(image.rect(), g);
        p.setBrush(QColor(255, 255, 255, 220));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(20 + variant * 6, 40), 14, 7);
        p.drawEllipse(QPoint(34 + variant * 6, 36), 12, 8);
        break;
    }
    case 3: // wood
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // The sine stays within -1 and 1, so red runs from 110 to 170 and green from 70 to
                // 110, and no clamp is needed.
                const double ring = std::sin((x + 6 * std::sin(y / 9.0 + variant)) / 3.0);
                image.setPixelColor(
                    x, y, QColor(140 + static_cast<int>(30 * ring), 90 + static_cast<int>(20 * ring), 45));
            }
        }
        break;
    case 4: // grass
        noise(QColor(70, 140 - variant * 10, 50), 70);
        break;
    case 5: { // lamp glow, on transparency
        // Starts from full transparency because the gradient is blended over what is there. Its
        // last stop has alpha 0 and applies beyond the radius too, so the corners stay
        // transparent.
        image.fill(Qt::transparent);
        QRadialGradient g(QPointF(32, 32), 30);
        g.setColorAt(0, QColor(255, 240, 160, 255));
        g.setColorAt(0.4, QColor(255, 180, 60, 160 + variant * 20));
        g.setColorAt(1, QColor(255, 120, 0, 0));
        p.fillRect(image.rect(), g);
        break;
    }
    case 6: // water
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // The sum of two sines lies within -2 and 2, so green stays between 40 and 140 and
                // blue between 90 and 210.
                const double wave = std::sin(x / 5.0 + variant) + std::sin((x + y) / 7.0);
                image.setPixelColor(
                    x, y, QColor(30, 90 + static_cast<int>(25 * wave), 150 + static_cast<int>(30 * wave)));
            }
        }
        break;
    default: { // roof slate
        p.fillRect(image.rect(), QColor(60, 65, 75));
        p.setPen(QColor(35, 38, 45));
        for (int row = 0; row < 6; ++row) {
            for (int col = 0; col < 6; ++col) {
                p.drawRoundedRect(col * 11 - (row % 2) * 5, row * 11, 10, 10, 3, 3);
            }
        }
        break;
    }
    }
    return image;
}

// The picture and its levels down to 1x1, as an RGBA entry stores them.
TexEntrySpec EntryOf(const std::string& name, const QImage& image) {
    TexEntrySpec e;
    e.tag = kTagRgba;
    e.name = name;
    e.width = kSide;
    e.height = kSide;
    e.mipCount = 7;
    for (int side = kSide; side >= 1; side /= 2) {
        // Each level is scaled from the full picture, not from the level before, so rounding does
        // not add up. The conversion back is needed because smooth scaling may return another
        // pixel format than the one stored.
        const QImage level = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_RGBA8888);
        // RGBA8888 takes four bytes a pixel, so the rows need no padding and the image memory can
        // be copied in one piece: 16384 bytes at side 64, four at side 1.
        std::vector<std::uint8_t> bytes(level.constBits(), level.constBits() + level.sizeInBytes());
        const auto record = LevelRecord(static_cast<std::uint32_t>(bytes.size()), bytes);
        e.payload.insert(e.payload.end(), record.begin(), record.end());
    }
    // Set after the loop, because it counts the finished records of all the levels.
    e.size = static_cast<std::uint32_t>(e.payload.size());
    return e;
}

bool Save(TfrmQuornel& form, const char* path) {
    // The views need a moment to ask for their thumbnails. Without this wait the cache could still
    // be idle from before, and the window would be grabbed without pictures.
    QTest::qWait(50);
    if (!QTest::qWaitFor([&form] { return form.Thumbnails().Idle(); }, 10000)) {
        std::cerr << "the thumbnails did not come\n";
        return false;
    }
    // Idle means decoded, not yet painted; this leaves the window time to repaint before it is
    // grabbed.
    QTest::qWait(300);
    if (!form.grab().save(QString::fromLocal8Bit(path))) {
        std::cerr << "cannot save " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: thumbnail_screenshot <list.png> <grid.png>\n";
        return 2;
    }
    TApplication app(argc, argv);
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    TempDir work;
    TexBuilder b;
    const char* kinds[] = {"wall_brick", "floor_stone", "sky_day", "door_oak",
                           "grass_tile", "lamp_glow",   "water",   "roof_slate"};
    // Eight kinds in three variants, with numbers that start at 01: entry 10 is kind 2 in variant
    // 1, "world/sky_day02". The entry of an unknown kind follows it, so 25 are stored and the
    // picture also shows a row without a thumbnail.
    for (int i = 0; i < 24; ++i) {
        const int kind = i % 8;
        b.Add(EntryOf(std::string("world/") + kinds[kind] + "0" + std::to_string(i / 8 + 1),
                      Drawn(kind, i / 8)));
        if (i == 10) {
            TexEntrySpec unknown;
            unknown.tag = "XXXX";
            unknown.name = "world/mystery";
            unknown.width = 2;
            unknown.height = 2;
            b.Add(unknown);
        }
    }
    OpenArchive(s, MakeDemoArchive(work.Path(), "TXT_World01", b.Build().bytes));
    SelectRows(form, {2});
    form.lstTEX->setFocus();
    if (!Save(form, argv[1])) {
        return 1;
    }
    // The same window is grabbed again. The grid has its own thumbnail size, so Save has to wait
    // for a new round of decoding.
    form.chkGrid->setChecked(true);
    if (!Save(form, argv[2])) {
        return 1;
    }
    std::cout << "saved " << form.width() << " x " << form.height() << "\n";
    return 0;
}
