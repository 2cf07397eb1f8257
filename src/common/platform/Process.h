// Starting a program and hearing Ctrl+C: the system calls behind quornel-cli's edit command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quornel::platform {

// A started program, watched until it ends. Move-only; the destructor neither waits for the program nor
// ends it (an editor the user still has open stays open).
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs command with file as its last argument, quoted: on POSIX through /bin/sh -c, so that command may
    // carry its own arguments and be found on PATH (a path with a "/" that names a file runs as that file,
    // spaces and quotes in it included); on Windows as the command line command "file". Returns
    // false with reason set when the program cannot be started (a command the shell cannot find starts the
    // shell all the same, which then ends with code 127).
    bool Start(const std::string& command, const std::filesystem::path& file, std::string& reason);
    bool Started() const { return handle_ != -1; }
    // Nothing while the program runs; its exit code once it has ended (128 + the signal's number for one a
    // signal ended on POSIX). Does not block.
    std::optional<int> ExitCode();

private:
    std::intptr_t handle_ = -1; // the pid on POSIX, the process handle on Windows
    std::optional<int> exitCode_;
};

// From now until StopCatchingInterrupt, Ctrl+C (SIGINT, SIGTERM and SIGHUP, a closed terminal, on POSIX; the
// console's Ctrl+C and Ctrl+Break on Windows) ends nothing: it only makes Interrupted() true, so that the
// caller can finish its work (commit what it holds) and end by itself.
void CatchInterrupt();
void StopCatchingInterrupt();
bool Interrupted();

} // namespace quornel::platform
