// Every modal question the window asks goes through Prompts: message boxes of the four kinds, the open and
// save file dialogs, the folder picker and the shell's "open" for the web link. The program uses QtPrompts;
// the tests give the window a ScriptedPrompts that answers from a script and records every question.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace quornel {

enum class BoxKind { Error, Warning, Information, Confirmation };

// Error, warning and information boxes have the one button OK; a confirmation has Yes and No. Escape presses
// No, or OK on a box with that one button; Closed is a box dismissed without a button (its title-bar button).
enum class BoxAnswer { Ok, Yes, No, Closed };

struct FileDialogSpec {
    QString title;
    // Entries such as "Microsoft DirectDraw Surface (*.DDS)": the label names its own pattern.
    QStringList filters;
    QString initialFolder;
    // The name offered in the name field, without a folder; empty for none.
    QString fileName;
    // Open dialogs: accept only a file that exists.
    bool mustExist = false;
};

class Prompts {
public:
    virtual ~Prompts() = default;

    virtual BoxAnswer Message(BoxKind kind, const QString& text) = 0;
    // A confirmation whose button pressed by Enter is No: for questions whose Yes throws work away.
    virtual BoxAnswer ConfirmDefaultNo(const QString& text) = 0;
    // A box with the button OK that tells the outcome of a walk over many files or entries: text, then one
    // line each, however many. shown, when given, is what the box shows first (the lines that matter, then
    // a count of the others), the whole of lines behind its details.
    virtual void Summary(BoxKind kind, const QString& text, const QStringList& lines,
                         const QStringList& shown = {}) = 0;
    // The chosen file's full path, or nothing when the user cancels.
    virtual std::optional<QString> OpenFile(const FileDialogSpec& dialogSpec) = 0;
    // Never asks before replacing a file and adds no extension to a typed name.
    virtual std::optional<QString> SaveFile(const FileDialogSpec& dialogSpec) = 0;
    virtual std::optional<QString> SelectFolder(const QString& title, const QString& initialFolder) = 0;
    // One line of text typed by the user, offered as initial; nothing when the user cancels.
    virtual std::optional<QString> AskText(const QString& title, const QString& label,
                                           const QString& initial) = 0;
    // Hands url to the system; false when nothing takes it (for a file: no program registered for its
    // type). The web link does not examine the outcome.
    virtual bool OpenLink(const QString& url) = 0;
    // Starts program on file, without waiting; false when it cannot be started.
    virtual bool RunProgram(const QString& program, const QString& file) = 0;
};

// The real boxes and dialogs, modal to parent (may be null).
class QtPrompts : public Prompts {
public:
    explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    BoxAnswer Message(BoxKind kind, const QString& text) override;
    BoxAnswer ConfirmDefaultNo(const QString& text) override;
    void Summary(BoxKind kind, const QString& text, const QStringList& lines,
                 const QStringList& shown = {}) override;
    std::optional<QString> OpenFile(const FileDialogSpec& dialogSpec) override;
    std::optional<QString> SaveFile(const FileDialogSpec& dialogSpec) override;
    std::optional<QString> SelectFolder(const QString& title, const QString& initialFolder) override;
    std::optional<QString> AskText(const QString& title, const QString& label,
                                   const QString& initial) override;
    bool OpenLink(const QString& url) override;
    bool RunProgram(const QString& program, const QString& file) override;

private:
    QWidget* parent_;
};

} // namespace quornel
