// The real message boxes of QtPrompts, shown offscreen and answered the ways a user can: each kind's
// buttons, and what a button, Escape or the title-bar close gives back.
#include "app/Prompts.h"
#include "app/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace quornel;

// Drives modal message boxes without a user. Each test sets up a helper with a timer, then makes a
// QtPrompts call that blocks in the box's own event loop; the timer fires inside that loop,
// records what the box shows and dismisses it, and the test then compares the record and the
// returned answer. The helper must therefore exist before the blocking call. Expected results
// mostly come from data tables, whose enum columns need the metatype declarations.
Q_DECLARE_METATYPE(quornel::BoxKind)
Q_DECLARE_METATYPE(quornel::BoxAnswer)

namespace {

enum class Dismiss { Yes, No, Ok, Escape, TitleBarClose, Enter };

// Answers the next message box as soon as it is up, noting its buttons first.
class BoxAnswerer : public QObject {
public:
    // The timer starts here, but its ticks are delivered only while an event loop runs, which in
    // these tests is the loop of the box itself. Until a box is up, the 5 ms ticks simply repeat.
    explicit BoxAnswerer(Dismiss how) : how_(how) { startTimer(5); }

    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString informative;
    QString details;
    bool answered = false;

protected:
    // A tick with no modal widget, or with one that is not a message box, leaves the timer running
    // for another try.
    void timerEvent(QTimerEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || answered) {
            return;
        }
        // The timer is stopped and the flag set before anything is pressed, so one helper
        // dismisses one box. The fields are copied first too, because the box may be gone once its
        // blocking call returns.
        killTimer(event->timerId());
        answered = true;
        buttons = box->standardButtons();
        icon = box->icon();
        text = box->text();
        informative = box->informativeText();
        details = box->detailedText();
        switch (how_) {
        case Dismiss::Yes:
            // button() returns null for a button the box lacks, so a data row may only pair Yes,
            // No or Ok with a kind that shows it.
            box->button(QMessageBox::Yes)->click();
            break;
        case Dismiss::No:
            box->button(QMessageBox::No)->click();
            break;
        case Dismiss::Ok:
            box->button(QMessageBox::Ok)->click();
            break;
        case Dismiss::Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Dismiss::Enter:
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case Dismiss::TitleBarClose:
            // What the window manager's close button sends.
            box->close();
            break;
        }
    }

private:
    Dismiss how_;
};

} // namespace

// Has to stand at global scope, after the unnamed namespace has closed, and before the first
// addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(Dismiss)

class PromptsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in _data, and runs the test once
    // for each row that one adds.
    void messageBoxes_data();
    void messageBoxes();
    void summaryBoxes_data();
    void summaryBoxes();
    void summaryShowsWhatItIsGivenFirst();
    void enterPressesTheDefaultButton_data();
    void enterPressesTheDefaultButton();
};

void PromptsTest::messageBoxes_data() {
    QTest::addColumn<BoxKind>("kind");
    QTest::addColumn<Dismiss>("how");
    QTest::addColumn<BoxAnswer>("answer");
    // Button sets and icons travel as plain ints; messageBoxes() casts the recorded values the
    // same way before comparing.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("icon");
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    const int ok = QMessageBox::Ok;
    QTest::newRow("confirmation: Yes")
        << BoxKind::Confirmation << Dismiss::Yes << BoxAnswer::Yes << yesNo << int(QMessageBox::Question);
    QTest::newRow("confirmation: No")
        << BoxKind::Confirmation << Dismiss::No << BoxAnswer::No << yesNo << int(QMessageBox::Question);
    QTest::newRow("confirmation: Escape presses No")
        << BoxKind::Confirmation << Dismiss::Escape << BoxAnswer::No << yesNo << int(QMessageBox::Question);
    // The welcome question counts this as consent; Qt on its own would answer No.
    QTest::newRow("confirmation: title-bar close is no button")
        << BoxKind::Confirmation << Dismiss::TitleBarClose << BoxAnswer::Closed << yesNo
        << int(QMessageBox::Question);
    QTest::newRow("error: OK") << BoxKind::Error << Dismiss::Ok << BoxAnswer::Ok << ok
                               << int(QMessageBox::Critical);
    QTest::newRow("error: title-bar close")
        << BoxKind::Error << Dismiss::TitleBarClose << BoxAnswer::Closed << ok << int(QMessageBox::Critical);
    QTest::newRow("warning: Escape presses OK")
        << BoxKind::Warning << Dismiss::Escape << BoxAnswer::Ok << ok << int(QMessageBox::Warning);
    QTest::newRow("information: OK") << BoxKind::Information << Dismiss::Ok << BoxAnswer::Ok << ok
                                     << int(QMessageBox::Information);
}

void PromptsTest::messageBoxes() {
    QFETCH(BoxKind, kind);
    QFETCH(Dismiss, how);
    QFETCH(BoxAnswer, answer);
    QFETCH(int, buttons);
    QFETCH(int, icon);
    QtPrompts prompts;
    BoxAnswerer answerer(how);
    const BoxAnswer got = prompts.Message(kind, QStringLiteral("Do you understand and accept ?"));
    // Tells a box that was really shown and dismissed from a call that returned an answer without
    // one.
    QVERIFY(answerer.answered);
    QCOMPARE(int(answerer.buttons), buttons);
    QCOMPARE(int(answerer.icon), icon);
    QCOMPARE(got, answer);
}

void PromptsTest::summaryBoxes_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("lastShown");
    QTest::addColumn<bool>("details");
    QTest::newRow("a few lines, all shown") << 3 << QStringLiteral("file3.tga: imported") << false;
    QTest::newRow("twenty, all shown") << 20 << QStringLiteral("file20.tga: imported") << false;
    // Past twenty the box would outgrow the screen: the rest waits behind its details button.
    QTest::newRow("many, the rest in the details")
        << 2048 << QStringLiteral("... and 2028 more (Show Details...).") << true;
}

void PromptsTest::summaryBoxes() {
    QFETCH(int, lines);
    QFETCH(QString, lastShown);
    QFETCH(bool, details);
    QStringList all;
    for (int i = 1; i <= lines; ++i) {
        all << QStringLiteral("file%1.tga: imported").arg(i);
    }
    QtPrompts prompts;
    BoxAnswerer answerer(Dismiss::Ok);
    prompts.Summary(BoxKind::Warning, QStringLiteral("Import folder: 1 refused."), all);
    QVERIFY(answerer.answered);
    QCOMPARE(int(answerer.buttons), int(QMessageBox::Ok));
    QCOMPARE(int(answerer.icon), int(QMessageBox::Warning));
    QCOMPARE(answerer.text, QStringLiteral("Import folder: 1 refused."));
    const QStringList shown = answerer.informative.split(u'\n');
    // The closing "more" line adds one: 3 lines give 3, 20 give 20, and 2048 give 20 + 1 = 21.
    QCOMPARE(shown.size(), std::min(lines, 20) + (details ? 1 : 0));
    QCOMPARE(shown.front(), all.front());
    QCOMPARE(shown.back(), lastShown);
    // The details repeat the whole list, including the lines already shown, and stay empty when
    // everything fits.
    QCOMPARE(answerer.details, details ? all.join(u'\n') : QString());
}

// Passes a fourth argument, the lines to show, which replaces the usual first twenty, while the
// details still carry the full list.
void PromptsTest::summaryShowsWhatItIsGivenFirst() {
    QStringList all;
    for (int i = 1; i <= 600; ++i) {
        all << QStringLiteral("file%1.tga: unchanged").arg(i);
    }
    // Index 400 is the 401st line, so the one imported file lies far beyond the first twenty and
    // 599 unchanged ones remain.
    all[400] = QStringLiteral("file401.png: imported");
    const QStringList shown = {all[400], QStringLiteral("599 files unchanged (Show Details... lists them).")};
    QtPrompts prompts;
    int detailsHeight = 0;
    // Zero delay puts this ahead of the answerer's first 5 ms tick, while the box is still open.
    // If no box or text editor is found, the height stays 0 and the last check fails.
    QTimer::singleShot(0, [&detailsHeight] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (auto* details = box->findChild<QTextEdit*>()) {
                detailsHeight = details->minimumHeight();
            }
        }
    });
    BoxAnswerer answerer(Dismiss::Ok);
    prompts.Summary(BoxKind::Information, QStringLiteral("Import folder: 1 imported, 599 unchanged."), all,
                    shown);
    QVERIFY(answerer.answered);
    QCOMPARE(answerer.informative, shown.join(u'\n'));
    QCOMPARE(answerer.details, all.join(u'\n'));
    // Tall enough to read a page of the list, not Qt's few lines.
    QVERIFY2(detailsHeight >= 300, qPrintable(QString::number(detailsHeight)));
}

void PromptsTest::enterPressesTheDefaultButton_data() {
    QTest::addColumn<bool>("defaultNo");
    QTest::addColumn<BoxAnswer>("answer");
    QTest::newRow("a plain confirmation: Yes") << false << BoxAnswer::Yes;
    // Opening another archive over changes, restoring the original: Enter must not throw work away.
    QTest::newRow("a question that loses work: No") << true << BoxAnswer::No;
}

void PromptsTest::enterPressesTheDefaultButton() {
    QFETCH(bool, defaultNo);
    QFETCH(BoxAnswer, answer);
    QtPrompts prompts;
    BoxAnswerer answerer(Dismiss::Enter);
    const QString text = QStringLiteral("Restore the original ZIP file?");
    // Both calls get the same text and must show the same Yes and No buttons, so the answer to
    // Enter depends on the default button alone.
    const BoxAnswer got =
        defaultNo ? prompts.ConfirmDefaultNo(text) : prompts.Message(BoxKind::Confirmation, text);
    QVERIFY(answerer.answered);
    QCOMPARE(int(answerer.buttons), int(QMessageBox::Yes | QMessageBox::No));
    QCOMPARE(got, answer);
}

int main(int argc, char** argv) {
    quornel::TApplication app(argc, argv);
    // Each dismissed box is the last open window; a quit triggered by that could end the event
    // loop of a later box.
    app.setQuitOnLastWindowClosed(false);
    PromptsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PromptsTest.moc"
