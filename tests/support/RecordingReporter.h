// A Reporter that keeps every report in order as "status: ...", "error: ...", "caption: ...",
// "progress: N" and "count: N", so that tests can assert the exact texts and their order.
#pragma once

#include "common/Reporter.h"

#include <string>
#include <vector>

namespace quornel::test {

class RecordingReporter : public Reporter {
public:
    void ShowStatus(const std::string& msg) override { events.push_back("status: " + msg); }
    void ShowError(const std::string& msg) override { events.push_back("error: " + msg); }
    void SetProgressCaption(const std::string& format) override { events.push_back("caption: " + format); }
    void SetProgress(int percent) override { events.push_back("progress: " + std::to_string(percent)); }
    void ShowEntryCount(std::size_t count) override { events.push_back("count: " + std::to_string(count)); }

    // Only the events that start with prefix, prefix removed.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.rfind(prefix + ": ", 0) == 0) {
                out.push_back(e.substr(prefix.size() + 2));
            }
        }
        return out;
    }
    std::vector<std::string> Statuses() const { return Only("status"); }
    std::vector<std::string> Errors() const { return Only("error"); }

    std::vector<std::string> events;
};

} // namespace quornel::test
