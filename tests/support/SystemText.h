// The system's own texts for failures, as the platform layer reports them ("No such file or directory" on
// Linux, "The system cannot find the file specified." on Windows), for tests that expect them in a message.
#pragma once

#include "common/platform/Platform.h"

#include <filesystem>
#include <random>
#include <string>

namespace quornel::test {

// What opening a file that does not exist says.
inline std::string MissingFileText() {
    const auto missing = std::filesystem::temp_directory_path() /
                         ("quornel-missing-" + std::to_string(std::random_device{}()) + ".tex");
    std::string reason;
    platform::CloseFile(platform::OpenFile(missing, platform::OpenMode::Read, reason));
    return reason;
}

} // namespace quornel::test
