// The window's layout: every control's name, parent, place and size at start, the resize rules, the options
// group, the link, the status bar and the gradient progress bar; and the application's last-resort catch.
#include "WindowFixture.h"

#include "app/FormLayout.h"
#include "common/Error.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <iterator>

using namespace quornel;
using namespace quornel::test;

namespace {

// Holds a freshly started form against a hand-written table of its controls, then resizes, clicks
// and repaints parts of it. The same table serves the checks at start, the check that no control
// is missing from the layout, and the widening check, where it gives the place of the controls
// that must not move. A new Session is built before each test and destroyed after it, so a test
// may change the form freely. The progress bar's drawing is checked on bars of their own. The last
// test sends an event to an object that throws, to see the application object catch the error.
class Thrower : public QObject {
public:
    // Throws for the User event alone; any other event is handled as in a plain QObject, so the
    // object can be created and destroyed normally.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            throw Error("Raised inside an event handler");
        }
        return QObject::event(e);
    }
};

// Every control of the form at the start size, after the resize rules have run once on it.
struct Control {
    const char* name;
    const char* parent;
    // Relative to the parent, as QWidget::geometry gives it, and not to the window.
    QRect start;
    // Empty for controls that are no button, label or group box, since the test reads a text from
    // those kinds alone.
    const char* caption;
};

// A control added to the form needs a row here as well, or the completeness check fails; the order
// of the rows does not matter. The heights add up to the form's 453 pixels: panTop 54, the list
// 312, panBottom 68 and the status bar 19. lstTEX and lstGrid share one rectangle.
const Control kControls[] = {
    {"panTop", "frmQuornel", QRect(0, 0, 632, 54), ""},
    {"panTopRight", "panTop", QRect(431, 0, 201, 54), ""},
    {"panTopLeft", "panTop", QRect(0, 0, 431, 54), ""},
    {"lblZip", "panTopLeft", QRect(8, 8, 25, 13), "ZIP:"},
    // The two fields end 90 pixels before the right edge: 431 - 130 wide.
    {"txtZipFile", "panTopLeft", QRect(40, 4, 301, 21), ""},
    {"lblTex", "panTopLeft", QRect(8, 32, 25, 13), "TEX:"},
    {"txtSource", "panTopLeft", QRect(40, 29, 301, 21), ""},
    // The buttons at 431 - 85, the red frame behind Update ZIP 3 pixels larger on every side.
    {"butOpen", "panTopLeft", QRect(346, 4, 75, 22), "Open ZIP"},
    {"butUpdate", "panTopLeft", QRect(346, 28, 75, 22), "Update ZIP"},
    {"panNeedUpdate", "panTopLeft", QRect(343, 25, 81, 28), ""},
    {"lblShowOnly", "panTopRight", QRect(8, 4, 72, 13), "Show only :"},
    {"chkRGBAonly", "panTopRight", QRect(8, 18, 54, 17), "RGBA"},
    {"chkDXT1only", "panTopRight", QRect(64, 18, 54, 17), "DXT1"},
    {"chkDXT3only", "panTopRight", QRect(8, 34, 54, 17), "DXT3"},
    {"chkPALNOnly", "panTopRight", QRect(64, 34, 54, 17), "PALN"},
    {"butReload", "panTopRight", QRect(120, 15, 75, 25), "Reload TEX"},
    {"lstTEX", "frmQuornel", QRect(0, 54, 632, 312), ""},
    {"lstGrid", "frmQuornel", QRect(0, 54, 632, 312), ""},
    {"panBottom", "frmQuornel", QRect(0, 366, 632, 68), ""},
    {"butImport", "panBottom", QRect(8, 8, 65, 25), "Import"},
    {"butExport", "panBottom", QRect(80, 8, 65, 25), "Export"},
    {"panSearch", "panBottom", QRect(160, 5, 305, 29), ""},
    {"lblSearch", "panSearch", QRect(2, 8, 41, 13), "Search:"},
    {"txtSearch", "panSearch", QRect(44, 4, 120, 21), ""},
    {"butSearch", "panSearch", QRect(168, 3, 45, 23), "Search"},
    {"butSearchPrev", "panSearch", QRect(215, 3, 43, 23), "Prev."},
    {"butSearchNext", "panSearch", QRect(260, 3, 41, 23), "Next"},
    {"butOptions", "panBottom", QRect(488, 8, 65, 25), "Options"},
    // Exit at 632 - 72, the bevel the full width, the bar 632 - 259 wide, the link at 632 - 242.
    {"butExit", "panBottom", QRect(560, 8, 67, 25), "Exit"},
    {"bvlBottom", "panBottom", QRect(0, 40, 632, 9), ""},
    {"ProgressBar2", "panBottom", QRect(8, 46, 373, 18), ""},
    {"lblURL", "panBottom", QRect(390, 48, 234, 13), kHomeUrl},
    {"grpOptions", "panBottom", QRect(0, 0, 632, 68), "Options"},
    {"butOptionsOk", "grpOptions", QRect(544, 24, 75, 25), "OK"},
    {"chkScript", "grpOptions", QRect(8, 16, 337, 17),
     "Save .TPS information (for QPR Maker tool) script when exporting"},
    {"chkXbox", "grpOptions", QRect(8, 32, 329, 17), "XBox mode (swizzle/unswizzle textures automatically)"},
    {"chkPreview", "grpOptions", QRect(352, 32, 73, 17), "Preview"},
    // Above Preview, clear of the hidden script box, which ends at 345.
    {"chkExportPng", "grpOptions", QRect(352, 16, 105, 17), "Export as PNG"},
    {"butImportFolder", "grpOptions", QRect(8, 14, 105, 19), "Import folder..."},
    {"butRestoreOriginal", "grpOptions", QRect(117, 14, 105, 19), "Restore original"},
    {"chkThumbnails", "grpOptions", QRect(460, 16, 80, 17), "Thumbnails"},
    {"butFindInFolder", "grpOptions", QRect(226, 48, 105, 19), "Find in folder..."},
    {"chkGrid", "grpOptions", QRect(430, 32, 110, 17), "Grid (Ctrl+G)"},
    {"butMakeMod", "grpOptions", QRect(8, 48, 105, 19), "Make mod..."},
    {"butApplyMod", "grpOptions", QRect(117, 48, 105, 19), "Apply mod..."},
    {"status", "frmQuornel", QRect(0, 434, 632, 19), ""},
};

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around each data row too, so the controls of the table are
    // each checked on a form of their own.
    void init();
    void cleanup();
    void controlsAtStart_data();
    void controlsAtStart();
    void layoutTableHoldsEveryControlOnce();
    void formAndStartState();
    void columnsAtStart();
    void wideningMovesAndStretches();
    void narrowerThanTheMinimumSnapsBack();
    void draggedColumnNarrowsName();
    void optionsGroupCoversTheBottomPanel();
    void linkOpensThroughTheShell();
    void linkOpensOnlyOnALeftClick_data();
    void linkOpensOnlyOnALeftClick();
    void progressCaption_data();
    void progressCaption();
    void progressGradients();
    void notifyCatchesAnEscapedError();

private:
    // Held by pointer, so that init can build a new session and cleanup can destroy it within the
    // life of the one test object.
    std::unique_ptr<Session> s_;
};

void LayoutTest::init() {
    s_ = std::make_unique<Session>();
    // The settings are written before Start, so that they are in place when the form comes up.
    s_->program.WriteFullIni();
    s_->Start();
}

void LayoutTest::cleanup() {
    s_.reset();
}

void LayoutTest::controlsAtStart_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    // The control's name doubles as the row's tag, so a failure names the control.
    for (const Control& c : kControls) {
        QTest::newRow(c.name) << c.name << c.parent << c.start << c.caption;
    }
}

// Compares a control with the table in this source and with kFormLayout, so the expected place,
// the layout's data and the live widget must all agree.
void LayoutTest::controlsAtStart() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    TfrmQuornel& form = s_->Form();
    // Searches the whole tree below the form by object name, so the parent is checked separately.
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY2(w != nullptr, qPrintable(name));
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    // The table gives the start rectangle itself, not one the resize rules correct.
    const auto* row = std::find_if(std::begin(kFormLayout), std::end(kFormLayout),
                                   [&name](const FormPlace& p) { return name.toStdString() == p.name; });
    // Must come before the row is read: a name that is not in kFormLayout leaves the iterator at
    // the end.
    QVERIFY(row != std::end(kFormLayout));
    QCOMPARE(QRect(row->x, row->y, row->width, row->height), geometry);
    QString text;
    // QAbstractButton covers push buttons and check boxes alike. A control of a kind not asked for
    // here leaves the text empty, which compares equal to the empty caption.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        text = b->text();
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        text = l->text();
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        text = g->title();
    }
    QCOMPARE(text, caption);
}

void LayoutTest::layoutTableHoldsEveryControlOnce() {
    // The form is built from the table; the table holds the controls above and no other.
    QStringList table;
    for (const FormPlace& p : kFormLayout) {
        // Built from pointer and length, so the name need not end in a zero.
        table << QString::fromLatin1(p.name.data(), static_cast<qsizetype>(p.name.size()));
    }
    QStringList written;
    for (const Control& c : kControls) {
        written << QString::fromLatin1(c.name);
    }
    // Sorting takes the order out of the comparison but keeps duplicates: a name listed twice on
    // one side makes the lists differ.
    table.sort();
    written.sort();
    QCOMPARE(table, written);
}

void LayoutTest::formAndStartState() {
    TfrmQuornel& form = s_->Form();
    QCOMPARE(form.objectName(), QStringLiteral("frmQuornel"));
    // The class name comes from Qt's meta-object, so it includes the namespace.
    QCOMPARE(QString::fromLatin1(form.metaObject()->className()), QStringLiteral("quornel::TfrmQuornel"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Quornel v3.1"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Quornel v3.1"));
    QCOMPARE(form.size(), QSize(632, 453));
    QVERIFY(form.butOpen->isDefault());
    QVERIFY(form.butOpen->isEnabled());
    // With no archive open, the buttons that act on a TEX or on search results are disabled, and
    // Open ZIP is the default button.
    QVERIFY(!form.butUpdate->isEnabled());
    QVERIFY(!form.butReload->isEnabled());
    QVERIFY(!form.butImport->isEnabled());
    QVERIFY(!form.butExport->isEnabled());
    QVERIFY(!form.butSearchPrev->isEnabled());
    QVERIFY(!form.butSearchNext->isEnabled());
    QVERIFY(form.panNeedUpdate->isHidden());
    QVERIFY(form.grpOptions->isHidden());
    // isHidden asks for the box's own hidden state. It would be false for a box that is out of
    // sight only because the options group around it is hidden, so this is a check of its own.
    QVERIFY(form.chkScript->isHidden());
    QVERIFY(!form.chkScript->isEnabled());
    QVERIFY(form.txtZipFile->isReadOnly());
    QVERIFY(form.txtSource->isReadOnly());
    QVERIFY(form.lblZip->alignment() & Qt::AlignRight);
    QVERIFY(form.lblTex->alignment() & Qt::AlignRight);
    // The red marker lies behind Update ZIP.
    QVERIFY(form.panTopLeft->children().indexOf(form.panNeedUpdate) <
            form.panTopLeft->children().indexOf(form.butUpdate));
    QCOMPARE(form.panNeedUpdate->palette().color(QPalette::Window), QColor(Qt::red));
    QCOMPARE(form.StatusText(0), QStringLiteral("Total"));
    QCOMPARE(form.StatusText(1), QStringLiteral("0 entries"));
    QCOMPARE(form.findChild<QWidget*>(QStringLiteral("statusPanel0"))->width(), 40);
    QCOMPARE(form.findChild<QWidget*>(QStringLiteral("statusPanel1"))->width(), 90);
    // Caption gives the format as it was set, placeholder and doubled percent included; Text is
    // what fills it in.
    QCOMPARE(form.ProgressBar2->Caption(), QStringLiteral("%d%%"));
    QCOMPARE(form.ProgressBar2->Percent(), 0);
    QVERIFY(form.lstTEX->selectionMode() == QAbstractItemView::ExtendedSelection);
}

void LayoutTest::columnsAtStart() {
#ifdef _WIN32
    QSKIP("the Windows style gives the header's sections other widths than the form's: checked on Linux");
#endif
    TfrmQuornel& form = s_->Form();
    QCOMPARE(Headers(form), QStringList({"+Offset", "Name", "Type", "Size", "Index", "Description"}));
    QList<int> widths;
    // Reads the sections by logical index, so the widths come in the order of the catalogue's
    // columns.
    for (int c = 0; c < kCatalogueColumnCount; ++c) {
        widths << form.lstTEX->header()->sectionSize(c);
    }
    // Name: 632 - (75 + 45 + 75 + 45 + 117) - 20.
    QCOMPARE(widths, QList<int>({75, 255, 45, 75, 45, 117}));
}

// Looks each control up in the hash of moved ones and falls back to its start rectangle, so a
// control that moves without being listed fails as surely as one that should have moved and did
// not.
void LayoutTest::wideningMovesAndStretches() {
    // 100 pixels wider and taller than at start: the controls that follow an edge of their parent, where
    // they lie then. Every other control stays where it started.
    const QHash<QString, QRect> moved = {
        {"panTop", QRect(0, 0, 732, 54)},        {"panTopRight", QRect(531, 0, 201, 54)},
        {"panTopLeft", QRect(0, 0, 531, 54)},    {"txtZipFile", QRect(40, 4, 401, 21)},
        {"txtSource", QRect(40, 29, 401, 21)},   {"butOpen", QRect(446, 4, 75, 22)},
        {"butUpdate", QRect(446, 28, 75, 22)},   {"panNeedUpdate", QRect(443, 25, 81, 28)},
        {"lstTEX", QRect(0, 54, 732, 412)},      {"panBottom", QRect(0, 466, 732, 68)},
        {"butExit", QRect(660, 8, 67, 25)},      {"bvlBottom", QRect(0, 40, 732, 9)},
        {"ProgressBar2", QRect(8, 46, 473, 18)}, {"lblURL", QRect(490, 48, 234, 13)},
        {"grpOptions", QRect(0, 0, 732, 68)},    {"status", QRect(0, 534, 732, 19)},
        {"lstGrid", QRect(0, 54, 732, 412)},
    };
    TfrmQuornel& form = s_->Form();
    form.resize(732, 553);
    // Waits for the size, because the window system may apply a resize later.
    QTRY_COMPARE(form.size(), QSize(732, 553));
    for (const Control& c : kControls) {
        const QWidget* w = form.findChild<QWidget*>(QString::fromLatin1(c.name));
        QVERIFY2(w != nullptr, c.name);
        QCOMPARE(w->geometry(), moved.value(QString::fromLatin1(c.name), c.start));
    }
#ifndef _WIN32
    // The Windows style gives the header's sections other widths than the form's.
    QCOMPARE(form.lstTEX->header()->sectionSize(kColName), 355);
#endif
}

void LayoutTest::narrowerThanTheMinimumSnapsBack() {
    TfrmQuornel& form = s_->Form();
    // 640 outer pixels: the client width and the form's border of 4 pixels a side.
    form.resize(700, 453);
    QTRY_COMPARE(form.width(), 700);
    // 500 is below the minimum of 640 - 2 * 4 = 632 client pixels, so the form must go back to
    // that width by itself.
    form.resize(500, 453);
    QTRY_COMPARE(form.width(), 632);
    // The controls that follow the right edge must have been placed again after the snap: 632 - 72
    // = 560, where Exit started.
    QCOMPARE(form.butExit->x(), form.width() - 72);
}

void LayoutTest::draggedColumnNarrowsName() {
#ifdef _WIN32
    QSKIP("the Windows style gives the header's sections other widths than the form's: checked on Linux");
#endif
    TfrmQuornel& form = s_->Form();
    // The user drags Type 30 pixels wider; the next resize of the list takes them from Name.
    form.lstTEX->header()->resizeSection(kColType, 75);
    form.resize(700, 453);
    QTRY_COMPARE(form.width(), 700);
    // 700 - 387 - 20 = 293; with Type still at 45 it would be 323.
    QCOMPARE(form.lstTEX->header()->sectionSize(kColName), 700 - (75 + 75 + 75 + 45 + 117) - 20);
}

// Asks which widget lies on top at the centre of several controls, before, during and after the
// options group is shown, so it finds a group that is visible but lies behind the others.
void LayoutTest::optionsGroupCoversTheBottomPanel() {
    TfrmQuornel& form = s_->Form();
    // Maps the widget's centre into panBottom's coordinates, because some of the widgets sit on
    // inner panels, and childAt looks from panBottom.
    const auto topmostAt = [&form](QWidget* w) {
        return form.panBottom->childAt(w->mapTo(form.panBottom, w->rect().center()));
    };
    QCOMPARE(topmostAt(form.butExit), form.butExit);
    form.butOptions->click();
    QVERIFY(form.grpOptions->isVisible());
    // The casts give the braced list a single element type, which the loop needs.
    for (QWidget* w : {static_cast<QWidget*>(form.butImport), static_cast<QWidget*>(form.butExport),
                       static_cast<QWidget*>(form.txtSearch), static_cast<QWidget*>(form.butExit),
                       static_cast<QWidget*>(form.ProgressBar2)}) {
        QWidget* top = topmostAt(w);
        // At such a point the group itself may be on top or one of its own controls; both mean
        // that the panel's control is covered.
        QVERIFY2(top == form.grpOptions || form.grpOptions->isAncestorOf(top), qPrintable(w->objectName()));
    }
    QVERIFY(form.chkXbox->isVisible());
    QVERIFY(form.chkExportPng->isVisible());
    QVERIFY(!form.chkExportPng->isChecked());
    form.butOptionsOk->click();
    QVERIFY(form.grpOptions->isHidden());
    QCOMPARE(topmostAt(form.butExit), form.butExit);
    QCOMPARE(topmostAt(form.butImport), form.butImport);
}

void LayoutTest::linkOpensThroughTheShell() {
    TfrmQuornel& form = s_->Form();
    QCOMPARE(form.lblURL->toolTip(), QStringLiteral("Go there for latest version"));
    QCOMPARE(form.lblURL->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(form.lblURL->font().underline());
    QCOMPARE(form.lblURL->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QVERIFY(form.lblURL->alignment() & Qt::AlignRight);
    QTest::mouseClick(form.lblURL, Qt::LeftButton);
    // The click is the first thing that asks for anything: starting the form has recorded no call.
    QCOMPARE(s_->prompts.calls.size(), std::size_t{1});
    QCOMPARE(s_->prompts.calls[0].type, PromptCall::Type::OpenLink);
    QCOMPARE(s_->prompts.calls[0].text, QString::fromLatin1(kHomeUrl));
}

void LayoutTest::linkOpensOnlyOnALeftClick_data() {
    QTest::addColumn<int>("button");
    // False means that the button goes down on the link but comes up outside it.
    QTest::addColumn<bool>("releasedOverTheLink");
    QTest::addColumn<bool>("opens");
    QTest::newRow("left click") << int(Qt::LeftButton) << true << true;
    QTest::newRow("right click") << int(Qt::RightButton) << true << false;
    QTest::newRow("middle click") << int(Qt::MiddleButton) << true << false;
    QTest::newRow("left pressed, dragged off, released") << int(Qt::LeftButton) << false << false;
}

// Sends press and release separately, so that they can happen at different points, and expects
// either one OpenLink call or none.
void LayoutTest::linkOpensOnlyOnALeftClick() {
    QFETCH(int, button);
    QFETCH(bool, releasedOverTheLink);
    QFETCH(bool, opens);
    TfrmQuornel& form = s_->Form();
    const auto mouse = static_cast<Qt::MouseButton>(button);
    const QPoint inside = form.lblURL->rect().center();
    QTest::mousePress(form.lblURL, mouse, Qt::NoModifier, inside);
    // The release goes to the label even when its point lies outside, as Qt does for the widget on
    // which the button went down. With the label 13 pixels high the point is (-20, 33), off to the
    // left and below.
    QTest::mouseRelease(form.lblURL, mouse, Qt::NoModifier,
                        releasedOverTheLink ? inside : QPoint(-20, form.lblURL->height() + 20));
    // The unsigned literals fit std::size_t without a narrowing conversion, which braces would
    // reject for a signed value chosen at run time.
    QCOMPARE(s_->prompts.calls.size(), std::size_t{opens ? 1u : 0u});
    if (opens) {
        QCOMPARE(s_->prompts.calls[0].type, PromptCall::Type::OpenLink);
    }
}

void LayoutTest::progressCaption_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("shown");
    QTest::newRow("start") << "%d%%" << 0 << "0%";
    QTest::newRow("import copy") << "Copying data... %d%%" << 40 << "Copying data... 40%";
    QTest::newRow("multi-export") << "Multi-exporting... %d%%" << 100 << "Multi-exporting... 100%";
    QTest::newRow("no placeholder") << "Idle" << 50 << "Idle";
    // A percent sign followed by neither d nor another percent sign is kept as it is, and the
    // placeholder after it is still filled.
    QTest::newRow("lone percent kept") << "50% %d" << 7 << "50% 7";
    // The value is limited to 0 to 100 before it is put into the text, so 150 reads as 100% and -5
    // as 0%.
    QTest::newRow("clamped above") << "%d%%" << 150 << "100%";
    QTest::newRow("clamped below") << "%d%%" << -5 << "0%";
}

// Needs no form: a bar of its own gets the format and the value, and Text returns what it would
// draw.
void LayoutTest::progressCaption() {
    QFETCH(QString, format);
    QFETCH(int, percent);
    QFETCH(QString, shown);
    GradientProgressBar bar;
    bar.SetCaption(format);
    bar.SetPercent(percent);
    QCOMPARE(bar.Text(), shown);
}

void LayoutTest::progressGradients() {
    GradientProgressBar bar;
    bar.resize(200, 18);
    // An empty caption keeps white letters away from the points sampled below.
    bar.SetCaption(QStringLiteral(""));
    // On a bar 200 pixels wide the filled part ends near x = 100, so the samples at 20 and 180 lie
    // well inside their halves.
    bar.SetPercent(50);
    // grab renders the widget into a pixmap, so the bar does not have to be shown.
    const QImage image = bar.grab().toImage();
    // Allows 20 of 255 in each channel, because the outermost rows need not hit the end colours
    // exactly: over 18 rows, one row is a step of about 14.
    const auto near = [](QColor c, int r, int g, int b) {
        return std::abs(c.red() - r) <= 20 && std::abs(c.green() - g) <= 20 && std::abs(c.blue() - b) <= 20;
    };
    // Filled half: red at the top to lime at the bottom; empty half: maroon to green.
    QVERIFY(near(image.pixelColor(20, 0), 255, 0, 0));
    QVERIFY(near(image.pixelColor(20, 17), 0, 255, 0));
    QVERIFY(near(image.pixelColor(180, 0), 128, 0, 0));
    QVERIFY(near(image.pixelColor(180, 17), 0, 128, 0));

    // The caption is drawn in white over the bar.
    bar.SetCaption(QStringLiteral("%d%%"));
    const QImage captioned = bar.grab().toImage();
    bool white = false;
    // Searches the middle 40 columns, where the text 50% is centred, and stops at the first pure
    // white pixel; the softened edges of letters do not count.
    for (int x = 80; x < 120 && !white; ++x) {
        for (int y = 0; y < 18 && !white; ++y) {
            white = captioned.pixelColor(x, y) == QColor(Qt::white);
        }
    }
    QVERIFY(white);
}

void LayoutTest::notifyCatchesAnEscapedError() {
    // The cast works only if the test's main has created a TApplication, whose handling of events
    // is what is being tested.
    auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
    QVERIFY(app != nullptr);
    QStringList shown;
    // Collects the error's text in place of showing it. The function holds a reference to the
    // local list, so it must not stay installed after this test.
    app->SetErrorDisplay([&shown](const QString& text) { shown << text; });
    Thrower thrower;
    QEvent event(QEvent::User);
    // sendEvent delivers at once through the application's notify, so the exception is thrown and
    // caught before the next line, and the event may live on the stack.
    QCoreApplication::sendEvent(&thrower, &event);
    QCOMPARE(shown, QStringList({QStringLiteral("Raised inside an event handler")}));
    // Takes the collecting function out again before the list it refers to goes out of scope.
    app->SetErrorDisplay({});
}

QUORNEL_WINDOW_TEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
