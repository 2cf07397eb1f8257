// Program entry: the application, its title, the main window and the event loop.
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/Prompts.h"
#include "app/QtText.h"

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
    return app.exec();
}
