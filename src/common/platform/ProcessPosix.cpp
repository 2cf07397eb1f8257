#include "common/platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>

extern char** environ;

namespace quornel::platform {

namespace {

volatile std::sig_atomic_t interrupted = 0;
struct sigaction previousInt {};
struct sigaction previousTerm {};
struct sigaction previousHup {};
// Without this guard a second CatchInterrupt would save OnInterrupt as the previous handler, and
// the real one could not be restored.
bool catching = false;

void OnInterrupt(int) {
    interrupted = 1;
}

} // namespace

ChildProcess::~ChildProcess() = default;

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : handle_(other.handle_), exitCode_(other.exitCode_) {
    other.handle_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        handle_ = other.handle_;
        exitCode_ = other.exitCode_;
        other.handle_ = -1;
    }
    return *this;
}

bool ChildProcess::Start(const std::string& command, const std::filesystem::path& file, std::string& reason) {
    // The file goes in as the shell's $1, never through the command text: no name needs quoting. A command
    // that names a program file as it stands ("/opt/My Editor/edit") goes in as $0 the same way.
    std::error_code ec;
    const bool isProgram =
        command.find('/') != std::string::npos && std::filesystem::is_regular_file(command, ec);
    // For "vi -R" the shell gets vi -R "$1", with "sh" as $0 and the file as $1.
    const std::string script = (isProgram ? std::string("\"$0\"") : command) + " \"$1\"";
    const std::string fileText = file.string();
    std::string zero = isProgram ? command : std::string("sh");
    char sh[] = "sh";
    char dashC[] = "-c";
    char* argv[] = {
        sh,     dashC, const_cast<char*>(script.c_str()), zero.data(), const_cast<char*>(fileText.c_str()),
        nullptr};
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
    // posix_spawn returns its error instead of setting errno. A command the shell cannot find
    // still starts here and shows up later as exit code 127.
    if (err != 0) {
        reason = std::strerror(err);
        return false;
    }
    handle_ = pid;
    exitCode_.reset();
    return true;
}

std::optional<int> ChildProcess::ExitCode() {
    // A successful waitpid reaps the child, so a second wait would fail; later calls must answer
    // from exitCode_.
    if (exitCode_ || handle_ == -1) {
        return exitCode_;
    }
    int status = 0;
    pid_t got = -1;
    do {
        got = ::waitpid(static_cast<pid_t>(handle_), &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        return std::nullopt;
    }
    if (got < 0) {
        // Waited for elsewhere, or not our child: it is gone either way.
        exitCode_ = -1;
    } else if (WIFSIGNALED(status)) {
        // The shell's convention: a child ended by SIGTERM (15) gives 143.
        exitCode_ = 128 + WTERMSIG(status);
    } else {
        exitCode_ = WEXITSTATUS(status);
    }
    return exitCode_;
}

void CatchInterrupt() {
    if (catching) {
        return;
    }
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
    // A closed terminal hangs up: the edit still commits what it took.
    ::sigaction(SIGHUP, &action, &previousHup);
    catching = true;
}

void StopCatchingInterrupt() {
    if (!catching) {
        return;
    }
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGHUP, &previousHup, nullptr);
    catching = false;
}

bool Interrupted() {
    return interrupted != 0;
}

} // namespace quornel::platform
