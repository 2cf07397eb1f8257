// Pieces shared by the fuzz targets: a private folder under the system's temporary directory, removed when
// the process ends normally (scripts/fuzz also runs each target under a temporary directory of its own that
// it removes, for the runs that end in a crash), whole-file helpers and the check that stops a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace quornel::fuzz {

// Stops the run with a message: libFuzzer saves the input that got here as a crash.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

#define QUORNEL_FUZZ_CHECK(condition)                                                                        \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            ::quornel::fuzz::Fail(#condition " (" __FILE__ ")");                                             \
        }                                                                                                    \
    } while (false)

// This process's folder, made on first use: a name of its own, so that parallel jobs share nothing.
class WorkFolder {
public:
    WorkFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("quornel-fuzz-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(path_);
    }
    ~WorkFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline const std::filesystem::path& WorkDir() {
    static const WorkFolder folder;
    return folder.Path();
}

inline void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    QUORNEL_FUZZ_CHECK(out.good());
}

// In one read: a byte-wise iterator would cost more than the code under test, counted for coverage.
inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    QUORNEL_FUZZ_CHECK(in.good());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    QUORNEL_FUZZ_CHECK(in.good() || bytes.empty());
    return bytes;
}

// Empties a folder, keeping it.
inline void EmptyFolder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
}

} // namespace quornel::fuzz
