/*
 * Turns failures into text for the user and stops a converter from overwriting its own source.
 */
#include "common/ConversionSupport.h"

#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"

#include <new>
#include <system_error>

namespace quornel {

void ReportFailure(Reporter& reporter, const std::string& message) {
    const std::string text = "Error: " + message;
    reporter.ShowStatus(text);
    reporter.ShowError(text);
}

void RefuseTexAsTarget(const FileStream& tex, const std::filesystem::path& target) {
    std::error_code ec;
    // Compares the files themselves, so a link or another spelling also matches; a target that
    // does not exist yet sets ec and passes.
    if (std::filesystem::equivalent(target, tex.Path(), ec)) {
        throw Error("Cannot create file \"" + DisplayName(target) + "\". It is the open TEX file.");
    }
}

std::string FailureText(const std::exception& e) {
    // The library's own text for this would mean little to a user.
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
        return "Not enough memory for this texture.";
    }
    return e.what();
}

} // namespace quornel
