// A private folder under the system's temporary directory, removed with its content at the end. Named
// "quornel-<pid>-<n>" (common/OwnedTemp.h); making one removes those of processes that are gone.
#pragma once

#include <filesystem>

namespace quornel {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Leaves the folder in place at the end, for files that could not be moved out of it.
    void Keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

} // namespace quornel
