#include "app/Prompts.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QTextEdit>
#include <QUrl>

namespace quornel {

namespace {

// Sets Yes and No for a confirmation only; for the other kinds the caller adds the OK button. Yes
// is the default, so Enter agrees.
void SetKind(QMessageBox& box, BoxKind kind) {
    switch (kind) {
    case BoxKind::Error:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(QStringLiteral("Error"));
        break;
    case BoxKind::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Warning"));
        break;
    case BoxKind::Information:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("Information"));
        break;
    case BoxKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(QStringLiteral("Confirm"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    }
}

// A summary longer than this shows its first lines and keeps the whole list under "Show Details...", so
// that the box never outgrows the screen.
constexpr qsizetype kSummaryLinesShown = 20;
// The details area, in pixels: about 25 lines of 80 characters.
constexpr int kSummaryDetailsWidth = 560;
constexpr int kSummaryDetailsHeight = 360;

} // namespace

namespace {

BoxAnswer Ask(QWidget* parent, BoxKind kind, const QString& text, bool defaultNo) {
    QMessageBox box(parent);
    box.setText(text);
    SetKind(box, kind);
    if (kind != BoxKind::Confirmation) {
        box.setStandardButtons(QMessageBox::Ok);
    } else if (defaultNo) {
        box.setDefaultButton(QMessageBox::No);
    }
    // Qt answers a box closed from its title bar with its escape button (No), without pressing it; the
    // welcome question takes such a close as consent, so it must not read as No.
    bool pressed = false;
    QObject::connect(&box, &QMessageBox::buttonClicked, &box, [&pressed] { pressed = true; });
    const int answer = box.exec();
    if (!pressed) {
        return BoxAnswer::Closed;
    }
    switch (answer) {
    case QMessageBox::Ok:
        return BoxAnswer::Ok;
    case QMessageBox::Yes:
        return BoxAnswer::Yes;
    case QMessageBox::No:
        return BoxAnswer::No;
    default:
        return BoxAnswer::Closed;
    }
}

} // namespace

BoxAnswer QtPrompts::Message(BoxKind kind, const QString& text) {
    return Ask(parent_, kind, text, false);
}

BoxAnswer QtPrompts::ConfirmDefaultNo(const QString& text) {
    return Ask(parent_, BoxKind::Confirmation, text, true);
}

void QtPrompts::Summary(BoxKind kind, const QString& text, const QStringList& lines,
                        const QStringList& shown) {
    QMessageBox box(parent_);
    SetKind(box, kind == BoxKind::Confirmation ? BoxKind::Information : kind);
    box.setStandardButtons(QMessageBox::Ok);
    box.setText(text);
    const QStringList& first = shown.isEmpty() ? lines : shown;
    QStringList informative = first.mid(0, kSummaryLinesShown);
    if (first.size() > kSummaryLinesShown) {
        informative
            << QStringLiteral("... and %1 more (Show Details...).").arg(first.size() - kSummaryLinesShown);
    }
    if (first.size() > kSummaryLinesShown || !shown.isEmpty()) {
        box.setDetailedText(lines.join(u'\n'));
        // Qt's details area is a few lines high: a long list is read in a page of its own.
        if (auto* details = box.findChild<QTextEdit*>()) {
            details->setMinimumSize(kSummaryDetailsWidth, kSummaryDetailsHeight);
            details->setLineWrapMode(QTextEdit::NoWrap);
        }
    }
    box.setInformativeText(informative.join(u'\n'));
    box.exec();
}

std::optional<QString> QtPrompts::OpenFile(const FileDialogSpec& dialogSpec) {
    QFileDialog dialog(parent_, dialogSpec.title, dialogSpec.initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile lets the user type a name that does not exist yet, so without mustExist the caller
    // has to cope with a missing file.
    dialog.setFileMode(dialogSpec.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(dialogSpec.filters);
    dialog.setSizeGripEnabled(true);
    if (!dialogSpec.fileName.isEmpty()) {
        dialog.selectFile(dialogSpec.fileName);
    }
    // The test for an empty list guards constFirst(), which needs at least one element.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

std::optional<QString> QtPrompts::SaveFile(const FileDialogSpec& dialogSpec) {
    QFileDialog dialog(parent_, dialogSpec.title, dialogSpec.initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The export replaces an existing file without a question, and a typed name is kept as typed.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(QString());
    dialog.setNameFilters(dialogSpec.filters);
    if (!dialogSpec.fileName.isEmpty()) {
        dialog.selectFile(dialogSpec.fileName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

std::optional<QString> QtPrompts::SelectFolder(const QString& title, const QString& initialFolder) {
    const QString folder = QFileDialog::getExistingDirectory(parent_, title, initialFolder);
    // Qt returns a null string when the picker is cancelled, and isEmpty() covers that.
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(folder);
}

std::optional<QString> QtPrompts::AskText(const QString& title, const QString& label,
                                          const QString& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return text;
}

namespace {

// xdg-open starts whether or not a program takes the file, and says so on the terminal alone: the desktop's
// own table is asked first. Without xdg-mime the answer is left to the opening.
bool NoProgramFor(const QUrl& url) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Q_UNUSED(url);
    return false;
#else
    if (!url.isLocalFile()) {
        return false;
    }
    const QString type = QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        return false;
    }
    return query.readAllStandardOutput().trimmed().isEmpty();
#endif
}

} // namespace

bool QtPrompts::OpenLink(const QString& url) {
    const QUrl target(url);
    if (NoProgramFor(target)) {
        return false;
    }
    return QDesktopServices::openUrl(target);
}

bool QtPrompts::RunProgram(const QString& program, const QString& file) {
    return QProcess::startDetached(program, {file});
}

} // namespace quornel
