// The Qt application of Quornel: its notify is the last stop for an error that escaped a handler. The error
// is shown by the generic error display (an error box with the error's text alone) and the program goes on.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace quornel {

inline constexpr const char* kAppTitle = "Quornel v3.1";

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    // Where the generic error display shows its box; a plain Qt error box until the window sets one.
    void SetErrorDisplay(std::function<void(const QString&)> display);
    void ShowError(const QString& text);
    void ShowErrorNoThrow(const QString& text) noexcept;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::function<void(const QString&)> display_;
};

} // namespace quornel
