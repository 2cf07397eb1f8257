#include "app/Application.h"

#include "app/QtText.h"

#include <QMessageBox>
#include <QStyleFactory>

#include <exception>
#include <system_error>
#include <thread>

#if QUORNEL_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace quornel {

namespace {

// The system's font configuration is loaded on a helper thread while QApplication starts: its files are most
// of what the first text costs, and Qt reuses the loaded configuration.
std::thread& FontConfigLoader() {
    static std::thread loader;
    return loader;
}

int& StartLoadingFontConfig(int& argc) {
#if QUORNEL_HAVE_FONTCONFIG
    if (!FontConfigLoader().joinable()) {
        try {
            // Safe on any thread; Qt's own call then finds the configuration loaded.
            FontConfigLoader() = std::thread([] { FcInit(); });
        } catch (const std::system_error&) {
            // No thread: Qt loads the configuration itself.
        }
    }
#endif
    return argc;
}

// Before anything in Qt asks for a font, so that the configuration is loaded once.
void WaitForFontConfig() {
    if (FontConfigLoader().joinable()) {
        FontConfigLoader().join();
    }
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(StartLoadingFontConfig(argc), argv) {
    WaitForFontConfig();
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
