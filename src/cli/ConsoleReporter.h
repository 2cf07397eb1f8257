// The Reporter of quornel-cli: status texts go to standard error with --verbose, every error box is a
// failure of the command, and a progress bar is drawn on standard error when it is a terminal.
#pragma once

#include "common/Reporter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quornel::cli {

class ConsoleReporter : public Reporter {
public:
    ConsoleReporter(bool verbose, bool drawProgress, std::FILE* err = stderr);
    ~ConsoleReporter() override;

    void ShowStatus(const std::string& msg) override;
    void ShowError(const std::string& msg) override;
    void SetProgressCaption(const std::string& format) override;
    void SetProgress(int percent) override;

    // The error boxes shown since the last Reset (each already "Error: " + message).
    const std::vector<std::string>& Errors() const { return errors_; }
    bool Failed() const { return !errors_.empty(); }
    void Reset() { errors_.clear(); }
    bool Verbose() const { return verbose_; }
    // A line on standard error whatever the verbosity.
    void Note(const std::string& msg);
    // Ends a drawn progress bar line so that the next text starts on its own line.
    void EndProgressLine();

private:
    bool verbose_;
    bool drawProgress_;
    std::FILE* err_;
    std::string caption_ = "%d%%";
    bool barShown_ = false;
    std::vector<std::string> errors_;
};

// The caption with "%d" replaced by the percentage and "%%" by "%".
std::string FormatCaption(const std::string& format, int percent);

} // namespace quornel::cli
