/*
 * Writes messages and a redrawn progress bar to one stream and keeps them from running into each
 * other. Drawing the bar leaves the cursor on its line and sets barShown_; the methods that print
 * text first go through EndProgressLine, which starts a fresh line only when that flag is set.
 * Error texts are also collected, so the caller can ask afterwards whether the work failed.
 */
#include "cli/ConsoleReporter.h"

#include <algorithm>

namespace quornel::cli {

std::string FormatCaption(const std::string& format, int percent) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' at the very end, or before any other character, is copied as it stands.
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 'd') {
                out += std::to_string(percent);
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

ConsoleReporter::ConsoleReporter(bool verbose, bool drawProgress, std::FILE* err)
    : verbose_(verbose), drawProgress_(drawProgress), err_(err) {}

ConsoleReporter::~ConsoleReporter() {
    EndProgressLine();
}

void ConsoleReporter::EndProgressLine() {
    if (barShown_) {
        std::fputc('\n', err_);
        barShown_ = false;
    }
}

void ConsoleReporter::ShowStatus(const std::string& msg) {
    if (verbose_) {
        EndProgressLine();
        std::fprintf(err_, "%s\n", msg.c_str());
    }
}

void ConsoleReporter::Note(const std::string& msg) {
    EndProgressLine();
    std::fprintf(err_, "%s\n", msg.c_str());
}

void ConsoleReporter::ShowError(const std::string& msg) {
    EndProgressLine();
    errors_.push_back(msg);
    std::fprintf(err_, "%s\n", msg.c_str());
}

void ConsoleReporter::SetProgressCaption(const std::string& format) {
    caption_ = format;
}

void ConsoleReporter::SetProgress(int percent) {
    if (!drawProgress_) {
        return;
    }
    const int clamped = std::clamp(percent, 0, 100);
    constexpr int kWidth = 30;
    // Integer division rounds down: 50 gives 15 marks and 99 gives 29, so only 100 fills the bar.
    const int filled = clamped * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    // The carriage return draws over the previous bar; without a newline, the flush makes it
    // appear now.
    std::fprintf(err_, "\r[%s] %s", bar.c_str(), FormatCaption(caption_, clamped).c_str());
    std::fflush(err_);
    barShown_ = true;
}

} // namespace quornel::cli
