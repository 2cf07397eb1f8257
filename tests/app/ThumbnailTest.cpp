// Thumbnails in the list and the grid: each entry decoded once however the list is scrolled, none for an
// unknown kind, rows scrolled away dropped from the queue, a thumbnail decoded again after an import and its
// undo, unswizzled in Xbox mode, and none at all once the setting turns them off.
#include "WindowFixture.h"

#include "app/ThumbnailCache.h"
#include "codecs/Dxt.h"
#include "codecs/PictureFixtures.h"
#include "codecs/Png.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>

using namespace quornel;
using namespace quornel::test;

namespace {

void Settle(const ThumbnailCache& cache) {
    // The views tell the cache what they show a millisecond after a change; the event loop runs long enough
    // for that even on a busy machine.
    QTest::qWait(50);
    QTRY_VERIFY_WITH_TIMEOUT(cache.Idle(), 20000);
    // One more turn of the event loop after the cache falls idle, so that events still pending are
    // handled before the caller looks.
    QTest::qWait(1);
}

// Many small entries of every kind, an unknown one among them.
TexLayout ManyEntries(int count) {
    TexBuilder b;
    for (int i = 0; i < count; ++i) {
        const std::string name = "tex" + std::to_string(i);
        // Of every five entries the first four can be decoded and the fifth cannot, so 400 entries
        // give 320 thumbnails and 200 give 160. Other tests rely on this pattern by number; a new
        // kind here changes their counts.
        switch (i % 5) {
        case 0:
            b.Add(RgbaEntry(name, 8, 8));
            break;
        case 1:
            // An 8x8 picture is four blocks of 4x4 texels. DXT1 takes 8 bytes a block, hence 32,
            // and DXT3 takes 16, hence 64 below.
            b.Add(DxtEntry(name, 1, 8, 8, {32}));
            break;
        case 2:
            b.Add(DxtEntry(name, 3, 8, 8, {64}));
            break;
        case 3:
            b.Add(PalnEntry(name, 4, 4, 4));
            break;
        default: {
            TexEntrySpec unknown;
            unknown.tag = "XXXX";
            unknown.name = name;
            unknown.width = 2;
            unknown.height = 2;
            b.Add(unknown);
        }
        }
    }
    return b.Build();
}

// The ini has to be written before Start(), which reads it. The returned window belongs to the
// session, so the reference is good only as long as the session keeps that form.
TfrmQuornel& StartWith(Session& s, const TempDir& work, const TexLayout& tex) {
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    OpenArchive(s, MakeDemoArchive(work.Path(), "TXT_World01", tex.bytes));
    return form;
}

// The cache is keyed by the entry's offset in the TEX file and the side, not by row. A thumbnail
// that is not there becomes a null image. The result is returned by value, so a test can keep it
// and compare it after the cache has changed.
QImage Shown(const TfrmQuornel& form, int row, int side) {
    const QImage* image = form.Thumbnails().Find(form.Model().Row(row).offset, side);
    return image != nullptr ? *image : QImage();
}

} // namespace

class ThumbnailTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nearestLevel_data();
    void nearestLevel();
    void aLargeDxtLevelIsSampled();
    void eachDecodedOnceWhileScrolling();
    void rowsScrolledAwayAreDropped();
    void gridSharesTheSelectionAndTheSearch();
    void followsImportAndUndo();
    void unswizzledInXboxMode();
    void offBySetting();
};

void ThumbnailTest::nearestLevel_data() {
    QTest::addColumn<std::vector<std::uint32_t>>("sides");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("level");
    // Levels are counted from 1, so the third side in the list is level 3.
    QTest::newRow("exact level") << std::vector<std::uint32_t>{128, 64, 32, 16} << 32 << 3;
    // Distance is the plain difference: 24 is 8 away from 32 and 48 is 16 away, so the smaller
    // level wins. In the next row 40 is 8 away and 20 is 12 away, so the larger does.
    QTest::newRow("smaller is nearer") << std::vector<std::uint32_t>{96, 48, 24, 12} << 32 << 3;
    QTest::newRow("larger is nearer") << std::vector<std::uint32_t>{80, 40, 20} << 32 << 2;
    QTest::newRow("a tie takes the larger") << std::vector<std::uint32_t>{48, 16} << 32 << 1;
    QTest::newRow("one level smaller than the side") << std::vector<std::uint32_t>{4} << 32 << 1;
    // With nothing to choose from the answer is still 1, the same as for a single level.
    QTest::newRow("no levels") << std::vector<std::uint32_t>{} << 32 << 1;
    // Another tie: 128 and 64 are both 32 away from 96, and the larger one, sixth in the list, is
    // taken.
    QTest::newRow("grid side") << std::vector<std::uint32_t>{4096, 2048, 1024, 512, 256, 128, 64} << 96 << 6;
}

void ThumbnailTest::nearestLevel() {
    QFETCH(std::vector<std::uint32_t>, sides);
    QFETCH(int, side);
    QFETCH(int, level);
    QCOMPARE(NearestLevel(sides, side), static_cast<std::size_t>(level));
}

void ThumbnailTest::aLargeDxtLevelIsSampled() {
    // 1024x1024 without mipmaps, every block alike: the thumbnail is that block's texels averaged.
    const std::vector<std::uint8_t> block = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0xE4, 0x4E, 0xB1};
    std::vector<std::uint8_t> blocks;
    // 1024 texels are 256 blocks a side, so 65536 blocks of 8 bytes, 524288 bytes in all.
    for (int i = 0; i < 256 * 256; ++i) {
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    TexEntrySpec e;
    e.tag = kTagDxt1;
    e.name = "flat";
    e.width = 1024;
    e.height = 1024;
    e.payload = LevelRecord(static_cast<std::uint32_t>(blocks.size()), blocks);
    TexBuilder b;
    b.Add(e);
    const TexLayout tex = b.Build();
    TempDir work;
    tex.WriteTo(work / "flat.tex");
    // The expected colour comes from decoding the one block by itself: 16 texels of four channels
    // each, with channel c of texel t at t * 4 + c.
    const std::vector<std::uint8_t> texels = DecompressDxt(BlockFormat::Dxt1, block, 4, 4);
    int mean[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c) {
        for (int t = 0; t < 16; ++t) {
            mean[c] += texels[static_cast<std::size_t>(t * 4 + c)];
        }
        // Adding half of the divisor rounds to the nearest value: a sum of 24 gives 2, a sum of 23
        // gives 1.
        mean[c] = (mean[c] + 8) / 16;
    }
    // Going from 1024 to 32, each thumbnail pixel stands for 32x32 texels, which is 8x8 whole
    // blocks. As the blocks are all alike, the average is the same however many of them are read,
    // and the first and the last pixel must both show it.
    const QImage thumbnail =
        DecodeThumbnail(work / "flat.tex", tex.entryOffsets[0], false, kListThumbnailSide);
    QCOMPARE(thumbnail.size(), QSize(kListThumbnailSide, kListThumbnailSide));
    QCOMPARE(thumbnail.pixelColor(0, 0).toRgb(), QColor(mean[0], mean[1], mean[2], mean[3]).toRgb());
    QCOMPARE(thumbnail.pixelColor(31, 31).toRgb(), QColor(mean[0], mean[1], mean[2], mean[3]).toRgb());
}

void ThumbnailTest::eachDecodedOnceWhileScrolling() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWith(s, work, ManyEntries(400));
    QCOMPARE(form.Model().RowCount(), 400);
    ThumbnailCache& cache = form.Thumbnails();
    Settle(cache);
    // Some rows but not all: opening the archive must decode what is in view and leave the rest
    // until it is scrolled to.
    const std::uint64_t first = cache.Decodes();
    QVERIFY(first > 0);
    QVERIFY(first < 400);

    // Down a step at a time, then back up: every known row once, the unknown ones never.
    QScrollBar* bar = form.lstTEX->verticalScrollBar();
    // Half a page a step makes successive views overlap, so no row is passed over. The lower limit
    // of 1 keeps the loop moving when half a page rounds down to 0.
    for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep() / 2)) {
        bar->setValue(value);
        Settle(cache);
    }
    // The steps may stop short of the end, as they need not divide the range evenly, so the last
    // rows are brought into view explicitly.
    bar->setValue(bar->maximum());
    Settle(cache);
    for (int value = bar->maximum(); value >= 0; value -= bar->pageStep()) {
        bar->setValue(value);
        Settle(cache);
    }
    // The 400 entries less the 80 of unknown kind. The count alone would allow one row twice and
    // another not at all; the loop below finds a picture for every known row, so each was decoded
    // exactly once.
    QCOMPARE(cache.Decodes(), std::uint64_t{320});
    for (int row = 0; row < form.Model().RowCount(); ++row) {
        const bool known = form.Model().Row(row).kind != TexKind::Unknown;
        QCOMPARE(!Shown(form, row, kListThumbnailSide).isNull(), known);
    }
    // The Name cell carries the picture; the other cells and their texts are as they were.
    const QModelIndex name = form.Model().index(0, kColName);
    // Images compare equal only in the same pixel format, so the cell's pixmap is converted before
    // it is compared with the cached image.
    QCOMPARE(name.data(Qt::DecorationRole)
                 .value<QPixmap>()
                 .toImage()
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied),
             Shown(form, 0, kListThumbnailSide));
    QCOMPARE(name.data().toString(), QStringLiteral("tex0"));
    QVERIFY(!form.Model().index(0, kColType).data(Qt::DecorationRole).isValid());
}

void ThumbnailTest::rowsScrolledAwayAreDropped() {
    TempDir work;
    const TexLayout tex = ManyEntries(200);
    WriteBytes(work / "many.tex", tex.bytes);
    // A cache without a window and with a single worker, which limits how much can be under way
    // when the wish changes.
    ThumbnailCache cache(nullptr, 1);
    cache.Open(work / "many.tex", false);
    std::vector<std::uint32_t> top;
    std::vector<std::uint32_t> bottom;
    for (int i = 0; i < 200; ++i) {
        // Leaves out the unknown entries that ManyEntries puts at every fifth place, so top and
        // bottom hold 80 offsets each, all of which can be decoded.
        if (i % 5 != 4) {
            (i < 100 ? top : bottom).push_back(tex.entryOffsets[static_cast<std::size_t>(i)]);
        }
    }
    cache.Want(kListThumbnailSide, top);
    // Follows at once, with no event loop in between. The second list replaces the first instead
    // of adding to it, so at most 81 decodes may happen, not 160.
    cache.Want(kListThumbnailSide, bottom);
    Settle(cache);
    // The one worker had taken at most one row of the top when the view moved on.
    QVERIFY(cache.Decodes() <= bottom.size() + 1);
    for (const std::uint32_t offset : bottom) {
        QVERIFY(cache.Find(offset, kListThumbnailSide) != nullptr);
    }
    int topShown = 0;
    for (const std::uint32_t offset : top) {
        topShown += cache.Find(offset, kListThumbnailSide) != nullptr ? 1 : 0;
    }
    QVERIFY(topShown <= 1);
}

void ThumbnailTest::gridSharesTheSelectionAndTheSearch() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWith(s, work, ManyEntries(400));
    QTest::keyClick(&form, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(form.chkGrid->isChecked());
    QVERIFY(form.lstGrid->isVisible());
    QVERIFY(!form.lstTEX->isVisible());
    // The very same object, not two kept in step, so selection and marked row carry over between
    // list and grid by themselves. The checks below can therefore read the list's model after
    // clicks in the grid.
    QCOMPARE(form.lstGrid->selectionModel(), form.lstTEX->selectionModel());
    Settle(form.Thumbnails());
    // Thumbnails of the grid's side are stored apart from those of the list, so this one was
    // decoded after the switch.
    QVERIFY(!Shown(form, 0, kGridThumbnailSide).isNull());
    QVERIFY(Shown(form, 399, kGridThumbnailSide).isNull());

    // A click in the grid selects for every command.
    const QModelIndex second = form.Model().index(1, kColName);
    // visualRect() is in the viewport's coordinates, so the click has to go to the viewport and
    // not to the view around it.
    QTest::mouseClick(form.lstGrid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      form.lstGrid->visualRect(second).center());
    QCOMPARE(form.lstTEX->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(form.lstTEX->selectionModel()->selectedRows().front().row(), 1);
    QVERIFY(form.butImport->isEnabled());
    QVERIFY(form.butExport->isEnabled());
    // A right click on a picture offers the list's menu for its row, which becomes the selection as in the
    // list.
    const MenuSeen menu = ChooseFromContextMenu(
        form.lstGrid->viewport(), form.lstGrid->visualRect(form.Model().index(3, kColName)).center(), {});
    QVERIFY(menu.entries.contains(QStringLiteral("Edit...")));
    QCOMPARE(FocusedRow(form), 3);
    QCOMPARE(form.lstTEX->selectionModel()->selectedRows().front().row(), 3);

    // The search marks a row far down, and the grid shows it; the selection stays.
    form.txtSearch->setText(QStringLiteral("tex398"));
    form.butSearch->click();
    // The marked row and the selection are separate: the search moves the first to 398 while row 3
    // stays selected. 398 is also one of the kinds with a picture, so a thumbnail can be expected
    // for it below.
    QCOMPARE(FocusedRow(form), 398);
    QVERIFY(form.lstGrid->viewport()->rect().intersects(
        form.lstGrid->visualRect(form.Model().index(398, kColName))));
    QCOMPARE(form.lstTEX->selectionModel()->selectedRows().front().row(), 3);
    Settle(form.Thumbnails());
    QVERIFY(!Shown(form, 398, kGridThumbnailSide).isNull());

    // Back to the list, the same row marked.
    QTest::keyClick(&form, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(form.lstTEX->isVisible());
    QVERIFY(!form.lstGrid->isVisible());
    QCOMPARE(FocusedRow(form), 398);
}

void ThumbnailTest::followsImportAndUndo() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    ThumbnailCache& cache = form.Thumbnails();
    Settle(cache);
    const QImage before = Shown(form, 0, kListThumbnailSide);
    QVERIFY(!before.isNull());
    const std::uint64_t decodes = cache.Decodes();

    SelectRows(form, {0});
    WriteBytes(work / "a.png", EncodePng(PatternPicture(8, 8)));
    // The answer has to be waiting before the click, because the import asks for its file while
    // the click is being handled.
    s.prompts.AnswerPath(Q(work / "a.png"));
    form.butImport->click();
    QVERIFY(!form.panNeedUpdate->isHidden());
    Settle(cache);
    const QImage imported = Shown(form, 0, kListThumbnailSide);
    QVERIFY(!imported.isNull());
    // The entry sits at the same offset as before, so a cache that kept its old picture would be
    // caught here.
    QVERIFY(imported != before);
    // Only the changed entry was decoded again.
    QCOMPARE(cache.Decodes(), decodes + 1);

    form.lstTEX->setFocus();
    QTest::keyClick(form.lstTEX, Qt::Key_Z, Qt::ControlModifier);
    Settle(cache);
    // Undo must bring back the very picture from before the import, and the redo below the
    // imported one.
    QCOMPARE(Shown(form, 0, kListThumbnailSide), before);
    QTest::keyClick(form.lstTEX, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    Settle(cache);
    QCOMPARE(Shown(form, 0, kListThumbnailSide), imported);
}

void ThumbnailTest::unswizzledInXboxMode() {
    Session s;
    TempDir work;
    TexBuilder b;
    b.Add(RgbaEntry("swizzled", 16, 16));
    b.Add(PalnEntry("palette", 8, 8, 16));
    const TexLayout tex = b.Build();
    TfrmQuornel& form = StartWith(s, work, tex);
    ThumbnailCache& cache = form.Thumbnails();
    Settle(cache);
    // The file the window has open, not the archive. Decoding it directly gives the expected
    // picture without going through the cache.
    const std::filesystem::path path = Utf8ToPath(form.TexPathName);
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(Shown(form, row, kListThumbnailSide),
                 DecodeThumbnail(path, tex.entryOffsets[row], false, 32));
    }
    // Offsets and side stay the same when the mode changes, so the pictures already cached have to
    // be replaced and not found again.
    form.chkXbox->setChecked(true);
    Settle(cache);
    for (int row = 0; row < 2; ++row) {
        const QImage xbox = DecodeThumbnail(path, tex.entryOffsets[row], true, 32);
        // Makes sure that the mode changes these pictures at all. If both decodes were equal, the
        // comparison below would also pass with a stale thumbnail.
        QVERIFY(xbox != DecodeThumbnail(path, tex.entryOffsets[row], false, 32));
        QCOMPARE(Shown(form, row, kListThumbnailSide), xbox);
    }
}

void ThumbnailTest::offBySetting() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    QVERIFY(form.chkThumbnails->isChecked());
    // The full ini has no such key, and the box is checked all the same: a missing key means
    // thumbnails are on.
    QCOMPARE(s.program.Key("Thumbnails"), std::string("<absent>"));
    Settle(form.Thumbnails());
    QVERIFY(form.Model().index(0, kColName).data(Qt::DecorationRole).isValid());

    form.chkThumbnails->setChecked(false);
    // The key is written as soon as the box changes, without waiting for the program to end.
    QCOMPARE(s.program.Key("Thumbnails"), std::string("0"));
    QVERIFY(!form.Model().index(0, kColName).data(Qt::DecorationRole).isValid());
    QVERIFY(!form.chkGrid->isEnabled());
    // The shortcut must respect the disabled box as well, or the grid could still be reached with
    // thumbnails off.
    QTest::keyClick(&form, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(!form.lstGrid->isVisible());

    // Off at the next start too: an archive opens and nothing is decoded.
    s.form.reset();
    TfrmQuornel& again = s.Start();
    QVERIFY(!again.chkThumbnails->isChecked());
    OpenArchive(s, MakeDemoArchive(work.Path(), "TXT_World02", DemoTex().bytes));
    QCOMPARE(again.Model().RowCount(), 6);
    Settle(again.Thumbnails());
    // The count belongs to the new window's own cache, so nothing decoded by the first one is
    // included.
    QCOMPARE(again.Thumbnails().Decodes(), std::uint64_t{0});
    QVERIFY(!again.Model().index(0, kColName).data(Qt::DecorationRole).isValid());

    // Turning the setting on serves the archive already open, without opening it again, and writes
    // "1" instead of removing the key.
    again.chkThumbnails->setChecked(true);
    Settle(again.Thumbnails());
    QVERIFY(again.Thumbnails().Decodes() > 0);
    QCOMPARE(s.program.Key("Thumbnails"), std::string("1"));
}

QUORNEL_WINDOW_TEST_MAIN(ThumbnailTest)
#include "ThumbnailTest.moc"
