// How every command reports to the user. The window implements it with its status bar, progress bar
// and message boxes; the console tool and the tests have their own.
#pragma once

#include <cstddef>
#include <string>

namespace quornel {

class Reporter {
public:
    virtual ~Reporter() = default;

    // The one-line status text; shown at once, before the caller goes on working.
    virtual void ShowStatus(const std::string& msg) = 0;
    // A modal error box with the button OK.
    virtual void ShowError(const std::string& msg) = 0;
    // A format text with one "%d" for the percentage and "%%" for a percent sign.
    virtual void SetProgressCaption(const std::string& format) = 0;
    virtual void SetProgress(int percent) = 0;
    // The entry count panel ("N entries"); only the catalogue reader uses it.
    virtual void ShowEntryCount(std::size_t /*count*/) {}
};

// Reports nothing; for callers that only want the result.
class NullReporter : public Reporter {
public:
    void ShowStatus(const std::string&) override {}
    void ShowError(const std::string&) override {}
    void SetProgressCaption(const std::string&) override {}
    void SetProgress(int) override {}
};

} // namespace quornel
