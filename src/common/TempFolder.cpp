#include "common/TempFolder.h"

#include "common/Error.h"

#include <random>
#include <string>
#include <system_error>

namespace quornel {

TempFolder::TempFolder() {
    std::random_device rd;
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto candidate = base / ("quornel-cli-" + std::to_string(gen()));
        std::error_code ec;
        // create_directory fails if it exists, so the folder is ours alone.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw Error("Cannot create a temporary folder in " + base.string());
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace quornel
