/*
 * Starts a command on one file as a Windows process and polls for its end, and turns Ctrl+C and
 * Ctrl+Break into a flag to poll. A ChildProcess owns the process handle in handle_, with -1 for
 * none: Start stores it, ExitCode queries it, and moves and the destructor see that it is closed
 * once. The interrupt functions share the flag with a console handler that is registered between
 * CatchInterrupt and StopCatchingInterrupt.
 */
#include "common/platform/Process.h"
#include "common/platform/Win32Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quornel::platform {

namespace {

volatile LONG interrupted = 0;
bool catching = false;

// The system calls this on a thread of its own, hence the interlocked access to the flag. TRUE
// keeps the default handler from ending the process; other events, such as closing the console, go
// on to the next handler.
BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        InterlockedExchange(&interrupted, 1);
        return TRUE;
    }
    return FALSE;
}

std::wstring Widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    // The first call only measures. With the length given, no terminator is counted or written.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

using win32::ErrorText;

HANDLE AsHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

} // namespace

ChildProcess::~ChildProcess() {
    if (handle_ != -1) {
        CloseHandle(AsHandle(handle_));
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : handle_(other.handle_), exitCode_(other.exitCode_) {
    other.handle_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    // Moving onto itself would otherwise close the handle and then keep it.
    if (this != &other) {
        if (handle_ != -1) {
            CloseHandle(AsHandle(handle_));
        }
        handle_ = other.handle_;
        exitCode_ = other.exitCode_;
        other.handle_ = -1;
    }
    return *this;
}

bool ChildProcess::Start(const std::string& command, const std::filesystem::path& file, std::string& reason) {
    // A path holds no quote on Windows, so quoting it whole is enough.
    std::wstring line = Widen(command) + L" \"" + file.native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it needs a buffer of its own.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        reason = ErrorText(GetLastError());
        return false;
    }
    CloseHandle(info.hThread);
    // Reached only after a successful start: a failed one leaves the earlier child and its handle
    // as they were.
    if (handle_ != -1) {
        CloseHandle(AsHandle(handle_));
    }
    handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    exitCode_.reset();
    return true;
}

std::optional<int> ChildProcess::ExitCode() {
    if (exitCode_ || handle_ == -1) {
        return exitCode_;
    }
    // Asked before the exit code, because a running process reports 259 there, which a finished
    // one may also return.
    if (WaitForSingleObject(AsHandle(handle_), 0) == WAIT_TIMEOUT) {
        return std::nullopt;
    }
    DWORD code = 0;
    exitCode_ = GetExitCodeProcess(AsHandle(handle_), &code) ? static_cast<int>(code) : -1;
    return exitCode_;
}

void CatchInterrupt() {
    if (catching) {
        return;
    }
    InterlockedExchange(&interrupted, 0);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    catching = true;
}

void StopCatchingInterrupt() {
    if (!catching) {
        return;
    }
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    catching = false;
}

bool Interrupted() {
    return InterlockedCompareExchange(&interrupted, 0, 0) != 0;
}

} // namespace quornel::platform
