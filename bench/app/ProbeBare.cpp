// A bare Qt window of the main window's size: prints "shown" once it has been painted, then ends. Started by
// bench_window as the yardstick for the program's start-up. With the argument "label" the window also shows
// one line of text, which is what it costs to bring up the font system at all. Built a second time as
// window_probe_bare_libzip, which only adds libzip to the libraries loaded at start, as the program has it.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

#if QUORNEL_PROBE_LIBZIP
// Declared here rather than through <zip.h>: the probe needs the library loaded, not its interface.
extern "C" const char* zip_libzip_version(void);
#endif

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (!shown_) {
            shown_ = true;
            // Reported once the paint has been handled, as the program's probe does.
            QTimer::singleShot(0, qApp, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                // exit, not quit: quit would first ask every window to close.
                QCoreApplication::exit(0);
            });
        }
    }

private:
    bool shown_ = false;
};

} // namespace

int main(int argc, char** argv) {
#if QUORNEL_PROBE_LIBZIP
    // A call, so that the link keeps the library.
    if (zip_libzip_version() == nullptr) {
        return 1;
    }
#endif
    QApplication app(argc, argv);
    BareWindow window;
    window.setWindowTitle(QStringLiteral("Quornel v3.1"));
    window.resize(632, 453);
    if (argc > 1 && std::strcmp(argv[1], "label") == 0) {
        auto* label = new QLabel(QStringLiteral("Quornel v3.1"), &window);
        label->move(8, 8);
    }
    window.show();
    return app.exec();
}
