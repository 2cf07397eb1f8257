/*
 * Words a failure and shows it both as status and as error; std::bad_alloc gets a readable
 * sentence in place of its what().
 */
#include "export/ConversionSupport.h"

#include "common/Reporter.h"

#include <new>

namespace quornel {

void ReportFailure(Reporter& reporter, const std::string& message) {
    const std::string text = "Error: " + message;
    reporter.ShowStatus(text);
    reporter.ShowError(text);
}

std::string FailureText(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
        return "Not enough memory for this texture.";
    }
    return e.what();
}

} // namespace quornel
