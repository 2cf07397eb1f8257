// Pictures through the window: a PNG imported through the import dialog's picture file type into each kind,
// a single export saved under a .png name, and the multi-export's "Export as PNG" choice in Options with its
// settings key. Every PNG is made by our own encoder and read back by our own decoder.
#include "WindowFixture.h"

#include "codecs/Dxt.h"
#include "codecs/Png.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "import/ImportCommand.h"
#include "support/TempDir.h"
#include "tex/Payload.h"

#include <QCheckBox>
#include <QGroupBox>

#include <cmath>

using namespace quornel;
using namespace quornel::test;

namespace {

// Drives the main window on the demo archive and judges pictures by a second route: the window
// imports or exports an entry, then EntryPixels reads the texels straight from the TEX file for
// comparison. Imports are also held against ImportEntry run on a copy, so a fault in the window's
// path and a fault in the core show up in different checks. Scripted dialog answers are queued
// before the button is clicked, because the click asks for them at once. The test functions build
// their own Session and temporary directory, so no state passes from one to another.
const QString kPictures = QStringLiteral("Pictures (*.png *.psd *.bmp *.jpg *.jpeg)");
// Expected as the second of the two save filters, after the one for the entry's own kind.
const QString kPngType = QStringLiteral("Portable Network Graphics (*.PNG)");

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
        // Each index byte picks four palette bytes and becomes one texel: index 3 copies bytes 12
        // to 15. The palette is read whole beforehand, so an index must be below PaletteCount.
        for (const std::uint8_t i : indices) {
            p.rgba.insert(p.rgba.end(), palette.begin() + i * 4, palette.begin() + i * 4 + 4);
        }
        return p;
    }
    const std::vector<MipLevelSpan> levels =
        kind == TexKind::Rgba ? WalkRgbaLevels(tex, entry) : WalkDxtLevels(tex, entry);
    // The first span is the top level; smaller levels are left unread, since a PNG holds one
    // picture.
    tex.Seek(levels.front().dataPos);
    const std::vector<std::uint8_t> data = tex.ReadExact(static_cast<std::size_t>(levels.front().dataBytes));
    p.rgba = kind == TexKind::Rgba
                 ? data
                 : DecompressDxt(kind == TexKind::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3, data, p.width,
                                 p.height);
    return p;
}

// The sizes are compared as well as the bytes, because a 2 x 8 and a 4 x 4 picture both hold 64
// bytes.
bool SamePixels(const RgbaPicture& a, const RgbaPicture& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

// PSNR over red, green and blue.
double ColourPsnr(const RgbaPicture& a, const RgbaPicture& b) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
        if (i % 4 != 3) {
            const double d = double(a.rgba[i]) - double(b.rgba[i]);
            sum += d * d;
            ++n;
        }
    }
    // Equal colours would divide by zero, so they return 99, the same number the data rows use to
    // ask for identical pixels.
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// Red grows to the right, green downwards, blue with both: a flip or a red/blue swap shows.
RgbaPicture Gradient(std::uint32_t w, std::uint32_t h) {
    RgbaPicture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            p.rgba.insert(p.rgba.end(), {static_cast<std::uint8_t>(x * 255 / (w - 1)),
                                         static_cast<std::uint8_t>(y * 255 / (h - 1)),
                                         static_cast<std::uint8_t>(40 + x * 8 + y * 4), 255});
        }
    }
    return p;
}

// One flat colour per 4 x 4 block, none alike: DXT keeps each but for its 5:6:5 rounding, and a flip or a
// red/blue swap moves them.
RgbaPicture FlatBlocks(std::uint32_t w, std::uint32_t h) {
    RgbaPicture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            p.rgba.insert(p.rgba.end(), {static_cast<std::uint8_t>(30 + x / 4 * 180),
                                         static_cast<std::uint8_t>(20 + y / 4 * 200), 90, 255});
        }
    }
    return p;
}

// Four colours in two-pixel bands, one of them half transparent: what a 4-colour PALN entry takes.
RgbaPicture FourColours(std::uint32_t w, std::uint32_t h) {
    static constexpr std::uint8_t kColours[4][4] = {
        {200, 10, 10, 255}, {10, 200, 10, 255}, {10, 10, 200, 128}, {250, 250, 0, 255}};
    RgbaPicture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* c = kColours[(x / 2 + y) % 4];
            p.rgba.insert(p.rgba.end(), c, c + 4);
        }
    }
    return p;
}

// Gives the first matching row, or -1 when the name is not listed, so callers check the result
// before they use it as a row.
int RowOfName(const TfrmQuornel& form, const QString& name) {
    return static_cast<int>(Column(form, kColName).indexOf(name));
}

// The row must be valid, since it goes to the model as it is.
TexKind KindOfRow(const TfrmQuornel& form, int row) {
    return form.Model().Row(row).kind;
}

} // namespace

class PictureWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pictureImportedThroughTheDialog_data();
    void pictureImportedThroughTheDialog();
    void singleExportUnderAPngName_data();
    void singleExportUnderAPngName();
    void multiExportFollowsThePngChoice();
};

// Qt Test calls this first and then runs the test once per row. RGBA and PALN must come back
// unchanged, so they ask for 99. DXT loses colour precision and asks for 40 dB, which is a root
// mean square error of 2.55 per sample.
void PictureWindowTest::pictureImportedThroughTheDialog_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("kindFilter");
    QTest::addColumn<QString>("status");
    // The least PSNR of the entry's top level against the picture; 99 for the same pixels.
    QTest::addColumn<double>("psnr");
    const QString tga = QStringLiteral("Targa 32bpp with alpha channel (*.TGA)");
    const QString dds = QStringLiteral("Microsoft DirectDraw Surface (*.DDS)");
    QTest::newRow("RGBA, one level") << "textures/wall\\brick" << tga
                                     << "PNG->RGBA: Done! (Import successful)" << 99.0;
    QTest::newRow("RGBA, three levels")
        << "door_oak" << tga << "PNG->RGBA: Done! (Import successful)" << 99.0;
    QTest::newRow("DXT1, two levels")
        << "WALL_Brick02" << dds << "PNG->DXT1: Done! (Import successful)" << 40.0;
    QTest::newRow("DXT3") << "floor_stone" << dds << "PNG->DXT3: Done! (Import successful)" << 40.0;
    QTest::newRow("PALN") << "sky_paln" << tga << "PNG->PALN: Done! (Import successful)" << 99.0;
}

void PictureWindowTest::pictureImportedThroughTheDialog() {
    QFETCH(QString, entry);
    QFETCH(QString, kindFilter);
    QFETCH(QString, status);
    QFETCH(double, psnr);
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const int row = RowOfName(form, entry);
    QVERIFY(row >= 0);
    const TexKind kind = KindOfRow(form, row);
    const std::uint32_t offset = form.Model().Row(row).offset;
    // The size comes from the entry itself, so the picture fits whatever the demo archive holds.
    // The stream lives inside the lambda and is closed before the window imports into the same
    // file.
    const auto [w, h] = [&] {
        FileStream tex(Utf8ToPath(form.TexPathName), FileStream::Mode::Read);
        const EntryInfo info = LocatePayload(tex, offset);
        return std::pair<std::uint32_t, std::uint32_t>(info.header.Width, info.header.Height);
    }();
    // The pattern follows from what the kind can hold: few colours for the palette, smooth ramps
    // where texels are stored as they are, and flat blocks for DXT, where a ramp would lose too
    // much to reach 40 dB.
    const RgbaPicture picture = kind == TexKind::Paln   ? FourColours(w, h)
                                : kind == TexKind::Rgba ? Gradient(w, h)
                                                        : FlatBlocks(w, h);
    const auto png = work / "edited.png";
    WriteBytes(png, EncodePng(picture));

    // The same import by the core on a copy of the TEX file as it was.
    const auto copy = work / "core.tex";
    // The copy must be taken before the click, otherwise the core would import into a file that
    // has already changed.
    WriteBytes(copy, ReadBytes(form.TexPathName));
    {
        // The inner scope closes the copy, so that the later ReadBytes sees everything that was
        // written.
        FileStream tex(copy, FileStream::Mode::ReadWrite);
        NullReporter quiet;
        QVERIFY(ImportEntry(tex, quiet, false, kind, offset, png));
    }

    SelectRows(form, {row});
    s.prompts.AnswerPath(Q(png));
    form.butImport->click();
    const PromptCall dialog = LastDialog(s.prompts);
    QCOMPARE(dialog.type, PromptCall::Type::OpenFile);
    // The entry's own file type comes first and the picture types second; the PNG is accepted
    // although its extension belongs to the second.
    QCOMPARE(dialog.dialogSpec.filters, QStringList({kindFilter, kPictures}));
    QVERIFY(s.prompts.Boxes().empty());
    QCOMPARE(form.StatusText(2), status);
    QVERIFY(!form.panNeedUpdate->isHidden());
    // The directory of the chosen file is remembered, with a separator at its end, not the file
    // itself.
    QCOMPARE(s.program.Key("ImportPath"), work.Path().string() + kSep);
    // Comparing whole files covers the smaller levels and the neighbouring entries, which the
    // pixel check below does not read.
    QCOMPARE(ReadBytes(form.TexPathName), ReadBytes(copy));
    const RgbaPicture stored = EntryPixels(Utf8ToPath(form.TexPathName), kind, offset);
    QCOMPARE(stored.width, picture.width);
    QCOMPARE(stored.height, picture.height);
    // For 99 the bytes are compared directly and not through ColourPsnr, which leaves alpha out.
    if (psnr >= 99.0) {
        QVERIFY(stored.rgba == picture.rgba);
    } else {
        QVERIFY2(ColourPsnr(stored, picture) >= psnr,
                 qPrintable(QString::number(ColourPsnr(stored, picture))));
    }
}

// The status names the entry's kind and then PNG, which tells an export converted to a picture
// from one in the kind's own format. The DXT1 row has its extension in capitals, so the choice of
// format must not depend on case.
void PictureWindowTest::singleExportUnderAPngName_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("status");
    QTest::newRow("RGBA") << "door_oak"
                          << "oak.png"
                          << "RGBA->PNG: Done! (Export successful)";
    QTest::newRow("DXT1, upper-case extension") << "WALL_Brick02"
                                                << "brick.PNG"
                                                << "DXT1->PNG: Done! (Export successful)";
    QTest::newRow("DXT3") << "floor_stone"
                          << "floor.png"
                          << "DXT3->PNG: Done! (Export successful)";
    QTest::newRow("PALN") << "sky_paln"
                          << "sky.png"
                          << "PALN->PNG: Done! (Export successful)";
}

void PictureWindowTest::singleExportUnderAPngName() {
    QFETCH(QString, entry);
    QFETCH(QString, fileName);
    QFETCH(QString, status);
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const int row = RowOfName(form, entry);
    QVERIFY(row >= 0);
    // A directory of its own lets the listing below prove that the export wrote one file and
    // nothing beside it.
    TempDir out;
    const auto target = out / fileName.toStdString();
    SelectRows(form, {row});
    s.prompts.AnswerPath(Q(target));
    form.butExport->click();
    const PromptCall dialog = LastDialog(s.prompts);
    QCOMPARE(dialog.type, PromptCall::Type::SaveFile);
    QCOMPARE(dialog.dialogSpec.filters.size(), 2);
    QCOMPARE(dialog.dialogSpec.filters.at(1), kPngType);
    QVERIFY(s.prompts.Boxes().empty());
    QCOMPARE(form.StatusText(2), status);
    QCOMPARE(s.program.Key("ExportPath"), out.Path().string() + kSep);
    // The name must be kept as it was given, so brick.PNG stays in capitals.
    QCOMPARE(ListTree(out.Path()), std::vector<std::string>{fileName.toStdString()});
    const RgbaPicture written = DecodePng(ReadBytes(target));
    // PNG is lossless, so an exact match is asked even for DXT, where both sides hold decoded
    // texels.
    QVERIFY(SamePixels(written, EntryPixels(Utf8ToPath(form.TexPathName), KindOfRow(form, row),
                                            form.Model().Row(row).offset)));
    // An export changes nothing in the TEX file.
    QCOMPARE(ReadBytes(form.TexPathName), DemoTex().bytes);
}

void PictureWindowTest::multiExportFollowsThePngChoice() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    QVERIFY(!form.chkExportPng->isChecked());
    QCOMPARE(s.program.Key("ExportPNG"), std::string("<absent>"));
    // All six rows of the demo archive, including the one of unknown kind, which neither run can
    // export.
    const std::vector<int> all = {0, 1, 2, 3, 4, 5};

    // Without the choice a multi-export writes the kinds' own files, and the key stays absent.
    TempDir native;
    SelectRows(form, all);
    s.prompts.AnswerPath(Q(native.Path()));
    form.butExport->click();
    // Both slashes in textures/wall\brick become underscores, so the entry lands as one file and
    // not in a subdirectory. The expected names are in byte order, with the capital W before the
    // small letters.
    QCOMPARE(ListTree(native.Path()),
             std::vector<std::string>({"WALL_Brick02.dds", "door_oak.tga", "floor_stone.dds", "sky_paln.tga",
                                       "textures_wall_brick.tga"}));
    QCOMPARE(s.program.Key("ExportPNG"), std::string("<absent>"));
    // Used for both runs, since the same entry is left out whichever format is chosen.
    const std::vector<QString> skipped = {QStringLiteral("Multi-export: 1 of 6 entries were skipped.")};
    QCOMPARE(s.TakeBoxTexts(), skipped);

    form.butOptions->click();
    QVERIFY(form.chkExportPng->isVisible());
    form.chkExportPng->click();
    // Checked before OK is clicked: the click on the box writes the key by itself.
    QCOMPARE(s.program.Key("ExportPNG"), std::string("1"));
    form.butOptionsOk->click();

    TempDir png;
    SelectRows(form, all);
    s.prompts.AnswerPath(Q(png.Path()));
    form.butExport->click();
    QCOMPARE(s.TakeBoxTexts(), skipped);
    // The skipped entry counts towards progress as well, so the bar still ends at 100.
    QCOMPARE(form.ProgressBar2->Percent(), 100);
    QCOMPARE(ListTree(png.Path()),
             std::vector<std::string>({"WALL_Brick02.png", "door_oak.png", "floor_stone.png", "sky_paln.png",
                                       "textures_wall_brick.png"}));
    // Names alone would not notice two pictures written under each other's names, so each file is
    // paired with its entry and compared by its pixels.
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
    // Switching off writes 0 and does not remove the key, so a choice taken back differs from one
    // never made, which reads as absent.
    QCOMPARE(next.program.Key("ExportPNG"), std::string("0"));
}

// The moc include that follows is needed because the Q_OBJECT class is declared in this .cpp and
// not in a header.
QUORNEL_WINDOW_TEST_MAIN(PictureWindowTest)
#include "PictureWindowTest.moc"
