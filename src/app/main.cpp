// Program entry: the application, its title, the main window and the event loop.
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/Prompts.h"
#include "app/QtText.h"

#include <QFileInfo>
#include <QTimer>

int main(int argc, char** argv) {
    quornel::TApplication app(argc, argv);
    quornel::QtPrompts prompts;
    quornel::TfrmQuornel form(prompts, quornel::ToPath(QCoreApplication::applicationFilePath()));
    app.SetErrorDisplay([&form](const QString& text) { form.ShowGenericError(text); });
    if (form.Terminated()) {
        return 0;
    }
    prompts.SetParent(&form);
    form.show();
    // "quornel ARCHIVE.zip" (and a file manager's Open With) opens the archive once the window is up.
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) {
        const QString archive = QFileInfo(args.at(1)).absoluteFilePath();
        QTimer::singleShot(0, &form, [&form, archive] { form.OpenArchiveFile(archive); });
    }
    return app.exec();
}
