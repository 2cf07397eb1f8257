// The preview window: opened by a double click, by Enter on a row and by the Options' box, it follows the
// selection and shows the pixels of each level in each channel mode, the reason an entry cannot be shown, an
// import's result, nearest-neighbour texels when magnified, and the choices it remembers once changed. A
// 4096 x 4096 DXT1 entry decodes while the event loop keeps running.
#include "WindowFixture.h"

#include "app/PreviewWindow.h"
#include "codecs/Dxt.h"
#include "codecs/Png.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

using namespace quornel;
using namespace quornel::test;

namespace {

// Opens the preview from the main window and compares what it holds with bytes worked out from the
// same builders that make the demo entries. Decoding goes on after a click returns, so most steps
// act, call WaitForPreview and only then look at the image or texts. The combo boxes are driven
// through Choose, which imitates a user's pick. Row numbers are fixed to the order of the demo
// archive, and the test functions start from their own Session and temporary directory.
constexpr int kRgbaRow = 0;    // textures/wall\brick, RGBA 8x8
constexpr int kDxtRow = 1;     // WALL_Brick02, DXT1 8x8 and 4x4
constexpr int kUnknownRow = 4; // mystery
constexpr int kDoorRow = 5;    // door_oak, RGBA 4x4, 2x2, 1x1

// Copies count bytes from pos on. There is no range check, so pos + count must stay within the
// vector.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t pos, std::size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(pos),
            bytes.begin() + static_cast<std::ptrdiff_t>(pos + count)};
}

// Takes the whole buffer, line by line as it lies in memory. With four bytes per pixel QImage
// lines need no padding, so the result compares directly with packed RGBA bytes, and a different
// channel order would show.
std::vector<std::uint8_t> ImageBytes(const QImage& image) {
    const auto* bits = image.constBits();
    return {bits, bits + image.sizeInBytes()};
}

// What the preview should show for a channel mode. {10, 20, 30, 128} stays as it is for Rgba,
// becomes {10, 20, 30, 255} for Rgb and {128, 128, 128, 255} for Alpha.
std::vector<std::uint8_t> WithChannels(std::vector<std::uint8_t> rgba, PreviewChannels channels) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // Has to come before alpha is set to 255, or the grey value would be lost.
        if (channels == PreviewChannels::Alpha) {
            std::fill_n(rgba.begin() + static_cast<std::ptrdiff_t>(i), 3, rgba[i + 3]);
        }
        if (channels != PreviewChannels::Rgba) {
            rgba[i + 3] = 255;
        }
    }
    return rgba;
}

// A missing window ends the whole run, since there is nothing to return a reference to. A decode
// that takes over 20 seconds gives a warning, and the caller's own comparisons then decide.
PreviewWindow& WaitForPreview(TfrmQuornel& form) {
    PreviewWindow* preview = form.Preview();
    if (preview == nullptr) {
        qFatal("no preview window");
    }
    // Busy until the newest request is on screen.
    if (!QTest::qWaitFor([preview] { return !preview->Busy(); }, 20000)) {
        qWarning("the preview is still decoding");
    }
    return *preview;
}

// Events go to the viewport because visualRect gives its coordinates and item views take their
// mouse input there. The single click comes first, as in a real double click, and also leaves the
// row selected, which the import test relies on.
void DoubleClickRow(TfrmQuornel& form, int row) {
    const QRect cell = form.lstTEX->visualRect(form.Model().index(row, 0));
    QTest::mouseClick(form.lstTEX->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(form.lstTEX->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// setCurrentIndex does not emit activated, which Qt keeps for picks by the user. It is emitted by
// hand so that code connected to it runs.
void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pixelsOfEachLevelAndChannel_data();
    void pixelsOfEachLevelAndChannel();
    void opensFromEnterAndOptionsAndFollowsTheSelection();
    void unknownKindSaysWhy();
    void showsTheImportedPicture();
    void magnifiedTexelsStaySharp();
    void choicesAreRememberedOnceChanged();
    void eventLoopRunsWhileALargeEntryDecodes();
};

// Three channel modes times four levels give twelve rows. The number c serves both as index in the
// channels box and as PreviewChannels value, so the two orders must agree. Levels count from 1,
// and %1 and %2 stay open until the test knows the entry's offset.
void PreviewTest::pixelsOfEachLevelAndChannel_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("info");
    const QString door = QStringLiteral("RGBA, 4x4, 3 levels, file offset %1 (0x%2)");
    for (int c = 0; c < 3; ++c) {
        const QByteArray mode = c == 0 ? "rgba" : c == 1 ? "rgb" : "alpha";
        QTest::newRow("door level 1 " + mode) << kDoorRow << 1 << c << QSize(4, 4) << door;
        QTest::newRow("door level 2 " + mode) << kDoorRow << 2 << c << QSize(2, 2) << door;
        QTest::newRow("door level 3 " + mode) << kDoorRow << 3 << c << QSize(1, 1) << door;
        QTest::newRow("dxt1 level 2 " + mode) << kDxtRow << 2 << c << QSize(4, 4)
                                              << QStringLiteral("DXT1, 8x8, 2 levels, file offset %1 (0x%2)");
    }
}

void PreviewTest::pixelsOfEachLevelAndChannel() {
    QFETCH(int, row);
    QFETCH(int, level);
    QFETCH(int, channels);
    QFETCH(QSize, size);
    QFETCH(QString, info);
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    DoubleClickRow(form, row);
    PreviewWindow& preview = WaitForPreview(form);
    QVERIFY(preview.isVisible());
    Choose(preview.channelsBox, channels);
    WaitForPreview(form);
    // The box counts from 0 and the data rows from 1.
    Choose(preview.levelBox, level - 1);
    WaitForPreview(form);

    std::vector<std::uint8_t> expected;
    if (row == kDoorRow) {
        const std::vector<std::uint8_t> payload = RgbaEntry("door_oak", 4, 4, 3).payload;
        // Four bytes stand before each level's texels. Level 1 takes 4 * 4 * 4 = 64 bytes and
        // level 2 takes 16, so the texels begin at 4, 72 and 92.
        const std::size_t at[] = {4, 4 + 64 + 4, 4 + 64 + 4 + 16 + 4};
        expected = Slice(payload, at[level - 1], static_cast<std::size_t>(size.width() * size.height() * 4));
    } else {
        const std::vector<std::uint8_t> payload = DxtEntry("WALL_Brick02", 1, 8, 8, {32, 8}).payload;
        // The 8 x 8 level has four DXT1 blocks of 8 bytes, 32 in all. The second level's single
        // block therefore begins at 4 + 32 + 4 = 40.
        expected = DecompressDxt(BlockFormat::Dxt1, Slice(payload, 4 + 32 + 4, 8), 4, 4);
    }
    QCOMPARE(preview.Image().size(), size);
    QCOMPARE(ImageBytes(preview.Image()), WithChannels(expected, static_cast<PreviewChannels>(channels)));
    const std::uint32_t offset = form.Model().Row(row).offset;
    // The offset appears in decimal and as eight capital hex digits: 300 would read 300
    // (0x0000012C).
    QCOMPARE(preview.InfoText(),
             info.arg(offset).arg(QString::number(offset, 16).toUpper().rightJustified(8, u'0')));
    QCOMPARE(preview.levelBox->currentText(),
             QStringLiteral("%1: %2x%3").arg(level).arg(size.width()).arg(size.height()));
    QCOMPARE(s.prompts.unexpected, 0);
}

void PreviewTest::opensFromEnterAndOptionsAndFollowsTheSelection() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const QString before = form.StatusText(2);
    s.TakeBoxTexts();
    // The window is not created before it is first asked for.
    QVERIFY(form.Preview() == nullptr);

    // Enter on a row opens the preview, not Open ZIP, and the keyboard stays with the list.
    form.lstTEX->setFocus();
    form.lstTEX->selectionModel()->setCurrentIndex(
        form.Model().index(kRgbaRow, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(form.lstTEX, Qt::Key_Return);
    PreviewWindow& preview = WaitForPreview(form);
    QVERIFY(preview.isVisible());
    QVERIFY(form.chkPreview->isChecked());
    QVERIFY(s.prompts.calls.empty());
    // Opening the preview leaves the main window's status text alone.
    QCOMPARE(form.StatusText(2), before);
    QCOMPARE(preview.Image().size(), QSize(8, 8));

    // Moving the focus with the keyboard moves the preview along.
    QTest::keyClick(form.lstTEX, Qt::Key_Down);
    WaitForPreview(form);
    QCOMPARE(preview.Image().size(), QSize(8, 8));
    // The row below is 8 x 8 too, so the size alone would not prove that the preview moved; the
    // kind and level count do.
    QVERIFY(preview.InfoText().startsWith(QStringLiteral("DXT1, 8x8, 2 levels")));
    SelectRows(form, {kDoorRow});
    // NoUpdate moves the current row and leaves the selection just made as it is.
    form.lstTEX->selectionModel()->setCurrentIndex(form.Model().index(kDoorRow, 0),
                                                   QItemSelectionModel::NoUpdate);
    WaitForPreview(form);
    QCOMPARE(preview.Image().size(), QSize(4, 4));

    // Closing it clears the Options' box; the box opens it again on the same entry.
    preview.close();
    QVERIFY(!form.chkPreview->isChecked());
    form.butOptions->click();
    form.chkPreview->click();
    WaitForPreview(form);
    QVERIFY(preview.isVisible());
    QCOMPARE(preview.Image().size(), QSize(4, 4));
    form.chkPreview->click();
    QVERIFY(preview.isHidden());

    // A closed TEX leaves nothing to show.
    form.chkPreview->click();
    WaitForPreview(form);
    form.CloseTex();
    // Checked without waiting, so the picture must be gone by the time CloseTex returns.
    QVERIFY(preview.Image().isNull());
    QCOMPARE(preview.MessageText(), QStringLiteral("No texture selected."));
    QCOMPARE(s.prompts.unexpected, 0);
}

// An entry that cannot be decoded still opens the window: the image is null, the message gives the
// reason, and the info line keeps kind and size. The level box is disabled, as there is no level
// to choose.
void PreviewTest::unknownKindSaysWhy() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    DoubleClickRow(form, kUnknownRow);
    PreviewWindow& preview = WaitForPreview(form);
    QVERIFY(preview.Image().isNull());
    QCOMPARE(preview.MessageText(),
             QStringLiteral("\"mystery\" is of the unknown kind \"XXXX\": only RGBA, DXT1, "
                            "DXT3 and PALN textures can be shown."));
    // Only the beginning is compared, because the offset depends on how the archive was built.
    QVERIFY(preview.InfoText().startsWith(QStringLiteral("XXXX (unknown kind), 2x2, file offset ")));
    QVERIFY(!preview.levelBox->isEnabled());
    QCOMPARE(s.prompts.unexpected, 0);
}

// The preview is open before the import, so the new pixels can appear only if the import makes it
// decode the entry again.
void PreviewTest::showsTheImportedPicture() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    DoubleClickRow(form, kRgbaRow);
    PreviewWindow& preview = WaitForPreview(form);
    RgbaPicture picture;
    picture.width = 8;
    picture.height = 8;
    picture.rgba.assign(8 * 8 * 4, 0);
    // One opaque colour throughout. RGBA texels are stored unchanged, so the preview must return
    // these very bytes.
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        picture.rgba[i] = 10;
        picture.rgba[i + 1] = 200;
        picture.rgba[i + 2] = 30;
        picture.rgba[i + 3] = 255;
    }
    // Makes sure the entry differs beforehand, otherwise the last comparison would pass without
    // any refresh.
    QVERIFY(ImageBytes(preview.Image()) != picture.rgba);
    const auto png = work / "green.png";
    WriteBytes(png, EncodePng(picture));
    s.prompts.AnswerPath(Q(png));
    // No row is selected here; the double click above has done it.
    form.butImport->click();
    WaitForPreview(form);
    QCOMPARE(ImageBytes(preview.Image()), picture.rgba);
    QVERIFY(!form.panNeedUpdate->isHidden());
}

void PreviewTest::magnifiedTexelsStaySharp() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    DoubleClickRow(form, kDoorRow);
    PreviewWindow& preview = WaitForPreview(form);
    // Rgb makes the texels opaque, so the background cannot mix into the colours compared below.
    Choose(preview.channelsBox, static_cast<int>(PreviewChannels::Rgb));
    WaitForPreview(form);
    // Entry 1 is 1:1, which gives the wheel steps a known start.
    Choose(preview.zoomBox, 1);
    QCOMPARE(preview.Scale(), 1.0);
    auto* scroll = preview.findChild<QScrollArea*>();
    QWidget* viewport = scroll->viewport();
    for (int i = 0; i < 13; ++i) { // 1.25^13 > 18
        // An angle delta of 120 is one notch of an ordinary wheel. The event goes to the viewport,
        // where a real one would arrive.
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    }
    QVERIFY(preview.Scale() > 16);
    // Zooming by wheel moves the box to its third entry, which shows the scale as a percentage.
    QCOMPARE(preview.zoomBox->currentIndex(), 2);
    QVERIFY(preview.zoomBox->currentText().endsWith(u'%'));
    // Every texel is a square of one colour: no blending between neighbours.
    const QImage shown = scroll->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage source = preview.Image().convertToFormat(QImage::Format_RGB32);
    const double scale = preview.Scale();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Smooth scaling could still be right at a texel's centre, so points near both edges
            // are taken too. At a scale of 18.19, texel 1 covers about 18.2 to 36.4 and is sampled
            // at 21, 27 and 32.
            for (const double inside : {0.2, 0.5, 0.8}) {
                const QPoint at(static_cast<int>((x + inside) * scale),
                                static_cast<int>((y + inside) * scale));
                QCOMPARE(shown.pixel(at), source.pixel(x, y));
            }
        }
    }
    // Fit brings the whole picture into the view.
    Choose(preview.zoomBox, 0);
    // The picture is 4 texels wide; one pixel is allowed for rounding.
    QVERIFY(preview.Scale() * 4 <= viewport->width() + 1);
}

void PreviewTest::choicesAreRememberedOnceChanged() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    DoubleClickRow(form, kDoorRow);
    PreviewWindow* preview = &WaitForPreview(form);
    // Gives a delayed save time to happen, since a missing key would prove little straight after
    // opening.
    QTest::qWait(600);
    // Opening changes nothing, so nothing is written.
    QCOMPARE(s.program.Key("PreviewPlace"), std::string("<absent>"));
    QCOMPARE(s.program.Key("PreviewChannels"), std::string("<absent>"));
    QCOMPARE(s.program.Key("PreviewZoom"), std::string("<absent>"));

    Choose(preview->channelsBox, static_cast<int>(PreviewChannels::Alpha));
    Choose(preview->zoomBox, 1);
    preview->setGeometry(QRect(QPoint(40, 50), QSize(300, 260)));
    // Read back after setting, because the window system may place or size the window differently.
    const QRect place = preview->geometry();
    // The place is written some time after the move, so it is polled for. The other two keys are
    // then read without a further wait.
    QTRY_VERIFY(s.program.Key("PreviewPlace") != "<absent>");
    QCOMPARE(s.program.Key("PreviewChannels"), std::string("Alpha"));
    QCOMPARE(s.program.Key("PreviewZoom"), std::string("1:1"));
    QCOMPARE(s.program.Key("PreviewPlace"), Str(QStringLiteral("%1,%2,%3,%4")
                                                    .arg(place.x())
                                                    .arg(place.y())
                                                    .arg(place.width())
                                                    .arg(place.height())));
    // The twelve keys come first, as written; the preview's follow.
    const auto keys = IniKeys(s.program.IniText());
    // Twelve keys from the start and three from the preview.
    QCOMPARE(keys.size(), std::size_t{15});
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    QCOMPARE(keys[12].first.rfind("Preview", 0), std::size_t{0});

    // The next start brings them back.
    s.form.reset();
    TfrmQuornel& again = s.Start();
    OpenArchive(s, work / "TXT_World01.zip");
    DoubleClickRow(again, kDoorRow);
    preview = &WaitForPreview(again);
    QCOMPARE(preview->geometry(), place);
    QCOMPARE(preview->channelsBox->currentText(), QStringLiteral("Alpha"));
    QCOMPARE(preview->zoomBox->currentText(), QStringLiteral("1:1"));
    QCOMPARE(preview->Scale(), 1.0);
}

void PreviewTest::eventLoopRunsWhileALargeEntryDecodes() {
    Session s;
    TempDir work;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    TexBuilder b;
    b.Add(RgbaEntry("small", 4, 4));
    // DXT1 uses half a byte per texel, so the one level takes 4096 * 4096 / 2 = 8388608 bytes.
    b.Add(DxtEntry("large", 1, 4096, 4096, {4096u * 4096u / 2}));
    const auto texPath = work / "large.tex";
    WriteBytes(texPath, b.Build().bytes);
    // The TEX is parsed directly, without an archive, so the path has to be set by hand.
    form.TexPathName = PathToUtf8(texPath);
    form.ParseTex(form.TexPathName);
    QCOMPARE(form.Model().RowCount(), 2);
    // Looked up by name, so the test does not depend on the order of the rows.
    const int large = form.Model().Row(0).name == "large" ? 0 : 1;

    // The window is open and painted before the measured part begins.
    DoubleClickRow(form, 1 - large);
    PreviewWindow& preview = WaitForPreview(form);
    QTest::qWait(100);

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    int ticksWhileBusy = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // Measures the time since the previous tick; for the first one, since the clock started. A
    // handler that holds the event loop for 60 ms shows up as a gap of at least that length.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        ticksWhileBusy += preview.Busy() ? 1 : 0;
    });
    // Created after the small entry is on screen, so that its update is not counted.
    QSignalSpy updated(&preview, &PreviewWindow::Updated);
    clock.start();
    // Clock and ticker run before the selection changes, so work done inside the selection change
    // itself counts as a gap too.
    ticker.start();
    SelectRows(form, {large});
    // Waits for exactly one update: a second one for the same selection would make this time out.
    QTRY_VERIFY_WITH_TIMEOUT(updated.count() == 1 && !preview.Busy(), 30000);
    QTest::qWait(100); // the picture's first paint counts too
    ticker.stop();
    QCOMPARE(preview.Image().size(), QSize(4096, 4096));
    qInfo("longest gap %lld ms, %d ticks while decoding", longest, ticksWhileBusy);
    // The decode really overlapped the ticks, and no tick waited more than 50 ms for the one before.
    QVERIFY2(ticksWhileBusy >= 2, qPrintable(QString::number(ticksWhileBusy)));
    QVERIFY2(longest <= 50, qPrintable(QStringLiteral("longest gap %1 ms").arg(longest)));
}

QUORNEL_WINDOW_TEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
