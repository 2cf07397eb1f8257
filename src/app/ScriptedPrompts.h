// Prompts for tests and benchmarks: every question is recorded in order, and answers come from a script.
// A box with the one button OK needs no scripted answer; a confirmation or a dialog without one counts as
// unexpected and is answered as closed or cancelled.
#pragma once

#include "app/Prompts.h"

#include <deque>
#include <optional>
#include <vector>

namespace quornel {

struct PromptCall {
    enum class Type { Message, OpenFile, SaveFile, SelectFolder, OpenLink, RunProgram, AskText };
    Type type = Type::Message;
    BoxKind kind = BoxKind::Information; // Message only
    QString text;                        // Message text, dialog or folder title, the link, or the program
    FileDialogSpec dialogSpec;           // OpenFile, SaveFile; SelectFolder fills initialFolder only
    QStringList lines;                   // a summary box's lines (a Message without a button to script)
    bool defaultNo = false;              // a confirmation whose Enter presses No
    QStringList shown{};                 // what a summary box shows first, when not its first lines
};

class ScriptedPrompts : public Prompts {
public:
    void AnswerBox(BoxAnswer answer) { boxAnswers_.push_back(answer); }
    // A path for the next file or folder dialog (or a text to type), or nothing to cancel it.
    void AnswerPath(std::optional<QString> path) { pathAnswers_.push_back(std::move(path)); }

    BoxAnswer Message(BoxKind kind, const QString& text) override {
        calls.push_back({PromptCall::Type::Message, kind, text, {}, {}});
        if (!boxAnswers_.empty()) {
            const BoxAnswer answer = boxAnswers_.front();
            boxAnswers_.pop_front();
            return answer;
        }
        if (kind == BoxKind::Confirmation) {
            ++unexpected;
            return BoxAnswer::Closed;
        }
        return BoxAnswer::Ok;
    }
    BoxAnswer ConfirmDefaultNo(const QString& text) override {
        const BoxAnswer answer = Message(BoxKind::Confirmation, text);
        calls.back().defaultNo = true;
        return answer;
    }
    void Summary(BoxKind kind, const QString& text, const QStringList& lines,
                 const QStringList& shown = {}) override {
        calls.push_back({PromptCall::Type::Message, kind, text, {}, lines});
        calls.back().shown = shown;
    }
    std::optional<QString> OpenFile(const FileDialogSpec& dialogSpec) override {
        calls.push_back({PromptCall::Type::OpenFile, BoxKind::Information, dialogSpec.title, dialogSpec, {}});
        return NextPath();
    }
    std::optional<QString> SaveFile(const FileDialogSpec& dialogSpec) override {
        calls.push_back({PromptCall::Type::SaveFile, BoxKind::Information, dialogSpec.title, dialogSpec, {}});
        return NextPath();
    }
    std::optional<QString> SelectFolder(const QString& title, const QString& initialFolder) override {
        FileDialogSpec dialogSpec;
        dialogSpec.title = title;
        dialogSpec.initialFolder = initialFolder;
        calls.push_back({PromptCall::Type::SelectFolder, BoxKind::Information, title, dialogSpec, {}});
        return NextPath();
    }
    // The dialog's label goes in dialogSpec.fileName; the answer comes from AnswerPath.
    std::optional<QString> AskText(const QString& title, const QString& label,
                                   const QString& initial) override {
        FileDialogSpec dialogSpec;
        dialogSpec.title = title;
        dialogSpec.fileName = label;
        dialogSpec.initialFolder = initial;
        calls.push_back({PromptCall::Type::AskText, BoxKind::Information, title, dialogSpec, {}});
        return NextPath();
    }
    bool OpenLink(const QString& url) override {
        calls.push_back({PromptCall::Type::OpenLink, BoxKind::Information, url, {}, {}});
        return linksOpen;
    }
    // The file goes in dialogSpec.fileName.
    bool RunProgram(const QString& program, const QString& file) override {
        FileDialogSpec dialogSpec;
        dialogSpec.fileName = file;
        calls.push_back({PromptCall::Type::RunProgram, BoxKind::Information, program, dialogSpec, {}});
        return programsRun;
    }

    // Only the message boxes, in order.
    std::vector<PromptCall> Boxes() const {
        std::vector<PromptCall> out;
        for (const auto& c : calls) {
            if (c.type == PromptCall::Type::Message) {
                out.push_back(c);
            }
        }
        return out;
    }
    bool ScriptUsedUp() const { return boxAnswers_.empty() && pathAnswers_.empty(); }
    void Clear() {
        calls.clear();
        boxAnswers_.clear();
        pathAnswers_.clear();
        unexpected = 0;
    }

    std::vector<PromptCall> calls;
    int unexpected = 0;
    // What OpenLink and RunProgram answer: whether a program took the file.
    bool linksOpen = true;
    bool programsRun = true;

private:
    std::optional<QString> NextPath() {
        if (pathAnswers_.empty()) {
            ++unexpected;
            return std::nullopt;
        }
        // Taken apart from its optional: moving the optional whole trips a false maybe-uninitialized
        // warning in GCC 12's optimiser.
        const bool cancelled = !pathAnswers_.front().has_value();
        QString path = cancelled ? QString() : std::move(*pathAnswers_.front());
        pathAnswers_.pop_front();
        if (cancelled) {
            return std::nullopt;
        }
        return path;
    }

    std::deque<BoxAnswer> boxAnswers_;
    std::deque<std::optional<QString>> pathAnswers_;
};

} // namespace quornel
