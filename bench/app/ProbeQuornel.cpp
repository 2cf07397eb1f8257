// The program's start-up as main.cpp runs it, on the executable path given as the first argument (so the
// settings file is the benchmark's): prints "shown" once the main window has been painted, then ends.
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/Prompts.h"
#include "app/QtText.h"

#include <QEvent>
#include <QTimer>

#include <cstdio>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !shown_) {
            shown_ = true;
            // Reported once the paint has been handled.
            QTimer::singleShot(0, qApp, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                // exit, not quit: quit would first ask the window to close, which asks the user.
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool shown_ = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: window_probe_quornel <executable path>\n", stderr);
        return 2;
    }
    quornel::TApplication app(argc, argv);
    quornel::QtPrompts prompts;
    quornel::TfrmQuornel form(prompts, quornel::ToPath(QString::fromLocal8Bit(argv[1])));
    app.SetErrorDisplay([&form](const QString& text) { form.ShowGenericError(text); });
    if (form.Terminated()) {
        return 1;
    }
    prompts.SetParent(&form);
    FirstPaint watcher;
    form.installEventFilter(&watcher);
    form.show();
    return app.exec();
}
