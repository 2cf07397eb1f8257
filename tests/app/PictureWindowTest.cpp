// Pictures through the window: the multi-export's "Export as PNG" choice in Options with its settings key.
// Every PNG is read back by our own decoder.
#include "WindowFixture.h"

#include "codecs/Dxt.h"
#include "codecs/Png.h"
#include "common/FileStream.h"
#include "support/TempDir.h"
#include "tex/Payload.h"

#include <QCheckBox>
#include <QGroupBox>

using namespace quornel;
using namespace quornel::test;

namespace {

// An entry's top level as 8-bit RGBA rows from the top, read from the TEX file by the payload walk: RGBA
// texels as stored, DXT blocks decoded, PALN indices looked up in the palette.
RgbaPicture EntryPixels(const std::filesystem::path& texPath, TexKind kind, std::uint32_t offset) {
    FileStream tex(texPath, FileStream::Mode::Read);
    const EntryInfo entry = LocatePayload(tex, offset);
    RgbaPicture p{entry.header.Width, entry.header.Height, {}};
    if (kind == TexKind::Paln) {
        const PalnLayout layout = WalkPaln(tex, entry);
        tex.Seek(layout.indexPos);
        const std::vector<std::uint8_t> indices = tex.ReadExact(layout.LevelSize);
        tex.Seek(layout.palettePos);
        const std::vector<std::uint8_t> palette = tex.ReadExact(std::size_t{layout.PaletteCount} * 4);
        for (const std::uint8_t i : indices) {
            p.rgba.insert(p.rgba.end(), palette.begin() + i * 4, palette.begin() + i * 4 + 4);
        }
        return p;
    }
    const std::vector<MipLevelSpan> levels =
        kind == TexKind::Rgba ? WalkRgbaLevels(tex, entry) : WalkDxtLevels(tex, entry);
    tex.Seek(levels.front().dataPos);
    const std::vector<std::uint8_t> data = tex.ReadExact(static_cast<std::size_t>(levels.front().dataBytes));
    p.rgba = kind == TexKind::Rgba
                 ? data
                 : DecompressDxt(kind == TexKind::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3, data, p.width,
                                 p.height);
    return p;
}

bool SamePixels(const RgbaPicture& a, const RgbaPicture& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

int RowOfName(const TfrmQuornel& form, const QString& name) {
    return static_cast<int>(Column(form, kColName).indexOf(name));
}

} // namespace

class PictureWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void multiExportFollowsThePngChoice();
};

void PictureWindowTest::multiExportFollowsThePngChoice() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    QVERIFY(!form.chkExportPng->isChecked());
    QCOMPARE(s.program.Key("ExportPNG"), std::string("<absent>"));
    const std::vector<int> all = {0, 1, 2, 3, 4, 5};

    // Without the choice a multi-export writes the kinds' own files, and the key stays absent.
    TempDir native;
    SelectRows(form, all);
    s.prompts.AnswerPath(Q(native.Path()));
    form.butExport->click();
    QCOMPARE(ListTree(native.Path()),
             std::vector<std::string>({"WALL_Brick02.dds", "door_oak.tga", "floor_stone.dds", "sky_paln.tga",
                                       "textures_wall_brick.tga"}));
    QCOMPARE(s.program.Key("ExportPNG"), std::string("<absent>"));

    form.butOptions->click();
    QVERIFY(form.chkExportPng->isVisible());
    form.chkExportPng->click();
    QCOMPARE(s.program.Key("ExportPNG"), std::string("1"));
    form.butOptionsOk->click();

    TempDir png;
    SelectRows(form, all);
    s.prompts.AnswerPath(Q(png.Path()));
    form.butExport->click();
    QVERIFY(s.prompts.Boxes().empty());
    QCOMPARE(form.ProgressBar2->Percent(), 100);
    QCOMPARE(ListTree(png.Path()),
             std::vector<std::string>({"WALL_Brick02.png", "door_oak.png", "floor_stone.png", "sky_paln.png",
                                       "textures_wall_brick.png"}));
    const std::pair<const char*, const char*> files[] = {{"textures/wall\\brick", "textures_wall_brick.png"},
                                                         {"WALL_Brick02", "WALL_Brick02.png"},
                                                         {"floor_stone", "floor_stone.png"},
                                                         {"sky_paln", "sky_paln.png"},
                                                         {"door_oak", "door_oak.png"}};
    for (const auto& [entry, file] : files) {
        const CatalogueRow& r = form.Model().Row(RowOfName(form, QString::fromLatin1(entry)));
        const RgbaPicture written = DecodePng(ReadBytes(png / file));
        QVERIFY2(SamePixels(written, EntryPixels(Utf8ToPath(form.TexPathName), r.kind, r.offset)), file);
    }

    // A stored choice is loaded at the next start, and taking it back writes the key again.
    Session next;
    next.program.WriteFullIni("ExportPNG=1\n");
    TfrmQuornel& again = next.Start();
    QVERIFY(again.chkExportPng->isChecked());
    again.chkExportPng->click();
    QCOMPARE(next.program.Key("ExportPNG"), std::string("0"));
}

QUORNEL_WINDOW_TEST_MAIN(PictureWindowTest)
#include "PictureWindowTest.moc"
