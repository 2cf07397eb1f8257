#include "app/Application.h"

#include "app/QtText.h"

#include <QMessageBox>
#include <QStyleFactory>

#include <exception>

namespace quornel {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromLatin1(kAppTitle));
    setApplicationDisplayName(QString::fromLatin1(kAppTitle));
    // The classic flat style: the layout's lowered bevels, sunken fields and raised buttons as drawn, and
    // the cheapest style to bring up and paint.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        setStyle(classic);
    }
}

void TApplication::SetErrorDisplay(std::function<void(const QString&)> display) {
    display_ = std::move(display);
}

void TApplication::ShowError(const QString& text) {
    if (display_) {
        display_(text);
    } else {
        QMessageBox::critical(activeWindow(), QStringLiteral("Error"), text);
    }
}

void TApplication::ShowErrorNoThrow(const QString& text) noexcept {
    try {
        ShowError(text);
    } catch (...) {
        // Nothing is left to show it with; the program goes on.
    }
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowErrorNoThrow(ToQt(e.what()));
    } catch (...) {
        ShowErrorNoThrow(QStringLiteral("Unknown error."));
    }
    return false;
}

} // namespace quornel
