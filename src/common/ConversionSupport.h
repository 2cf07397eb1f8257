// Pieces shared by the exporters and the importers: how a converter reports a failure it caught, and the
// refusal to write over the open TEX file.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string>

namespace quornel {

class FileStream;
class Reporter;

// "Error: " + message in the status line, then the same text in an error box.
void ReportFailure(Reporter& reporter, const std::string& message);

// Runs work; whatever it throws is reported with ReportFailure and goes no further.
// Returns whether work ran to its end.
template <class Work>
bool RunReported(Reporter& reporter, Work&& work);

// Throws the creation error "Cannot create file "<target>". ..." when target is the open TEX file itself, by
// any name: creating it would empty the file being worked on, and the TEX stream's lock does not stop this
// process on every system.
void RefuseTexAsTarget(const FileStream& tex, const std::filesystem::path& target);

// The text shown for an exception a converter caught.
std::string FailureText(const std::exception& e);

template <class Work>
bool RunReported(Reporter& reporter, Work&& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        ReportFailure(reporter, FailureText(e));
    }
    return false;
}

} // namespace quornel
