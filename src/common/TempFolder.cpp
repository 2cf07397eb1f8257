#include "common/TempFolder.h"

#include "common/Error.h"
#include "common/FileStream.h"
#include "common/OwnedTemp.h"

#include <string>
#include <system_error>

namespace quornel {

TempFolder::TempFolder() {
    const auto base = std::filesystem::temp_directory_path();
    // "quornel-<pid>-<n>": the folders of killed runs are removed here once their process is gone.
    RemoveStaleTemps(base, "", true);
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto candidate = base / OwnedTempName("", "");
        std::error_code ec;
        // create_directory fails if it exists, so the folder is ours alone.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw Error("Cannot create a temporary folder in " + DisplayName(base));
}

TempFolder::~TempFolder() {
    if (kept_) {
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace quornel
