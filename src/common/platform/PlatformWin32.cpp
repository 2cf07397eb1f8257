#include "common/platform/Platform.h"
#include "common/platform/Win32Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// <windows.h> names ReplaceFileW this way; ours is platform::ReplaceFile.
#undef ReplaceFile

#include <shellapi.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <thread>
#include <vector>

namespace quornel::platform {

namespace win32 {

std::string ErrorText(DWORD err) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (n != 0) {
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        result.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), result.data(), bytes, nullptr, nullptr);
    }
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
        result.pop_back();
    }
    return result.empty() ? "System error " + std::to_string(err) : result;
}

} // namespace win32

using win32::ErrorText;

namespace {

std::string Utf8Of(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return {};
    }
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    result.pop_back(); // the terminating NUL
    return result;
}

// Whether the file is a file that can be opened while others hold it with no write access: asked for
// reading with writing shared with nobody, which fails while any handle may write.
bool HeldByReadersOnly(const std::filesystem::path& path) {
    const HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(probe);
    return true;
}

HANDLE AsHandle(FileHandle h) {
    return reinterpret_cast<HANDLE>(h);
}

// Keeps h only when it is a file on a disk: a pipe, a console or another device waits, at the first read,
// for whoever should write it. Closes h and sets reason otherwise.
bool KeepIfDiskFile(HANDLE h, std::string& reason) {
    if (GetFileType(h) == FILE_TYPE_DISK) {
        return true;
    }
    CloseHandle(h);
    reason = kNotRegularFileReason;
    return false;
}

} // namespace

FileHandle OpenFile(const std::filesystem::path& path, OpenMode mode, std::string& reason) {
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD disposition = OPEN_EXISTING;
    if (mode == OpenMode::ReadWrite) {
        access = GENERIC_READ | GENERIC_WRITE;
        share = FILE_SHARE_READ;
    } else if (mode == OpenMode::Create) {
        access = GENERIC_WRITE;
        share = FILE_SHARE_READ;
        disposition = CREATE_ALWAYS;
    } else if (mode == OpenMode::CreateNew) {
        access = GENERIC_WRITE;
        share = FILE_SHARE_READ;
        disposition = CREATE_NEW;
    }
    HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // Windows says "Access is denied." of a folder; the POSIX text says what is wrong.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        reason = err == ERROR_ACCESS_DENIED && folder ? "Is a directory" : ErrorText(err);
        return kInvalidHandle;
    }
    if (disposition == OPEN_EXISTING && !KeepIfDiskFile(h, reason)) {
        return kInvalidHandle;
    }
    return reinterpret_cast<FileHandle>(h);
}

FileHandle CreateUnnamedFile(const std::filesystem::path&) {
    // No file without a name here: callers fall back to a temporary name.
    return kInvalidHandle;
}

bool NameUnnamedFile(FileHandle, const std::filesystem::path&, bool& taken, std::string& reason) {
    taken = false;
    reason = ErrorText(ERROR_NOT_SUPPORTED);
    return false;
}

double ProcessCpuSeconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
        return 0;
    }
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) *
               1e-7;
    };
    return seconds(kernel) + seconds(user);
}

double ChildrenCpuSeconds() {
    return 0;
}

unsigned UsableCores() {
    // The mask covers the process's processor group (at most 64 CPUs); a process with threads in several
    // groups gets 0 and takes the machine's count.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void CloseFile(FileHandle handle) {
    if (handle != kInvalidHandle) {
        CloseHandle(AsHandle(handle));
    }
}

std::int64_t ReadAt(FileHandle handle, std::uint64_t offset, void* buffer, std::size_t size,
                    std::string& reason) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED ov{};
        const std::uint64_t at = offset + done;
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(AsHandle(handle), static_cast<char*>(buffer) + done, chunk, &got, &ov)) {
            const DWORD err = GetLastError();
            if (err == ERROR_HANDLE_EOF) {
                break;
            }
            reason = ErrorText(err);
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t WriteAt(FileHandle handle, std::uint64_t offset, const void* buffer, std::size_t size,
                     std::string& reason) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED ov{};
        const std::uint64_t at = offset + done;
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(AsHandle(handle), static_cast<const char*>(buffer) + done, chunk, &put, &ov)) {
            reason = ErrorText(GetLastError());
            return -1;
        }
        done += put;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t FileSize(FileHandle handle, std::string& reason) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(AsHandle(handle), &size)) {
        reason = ErrorText(GetLastError());
        return -1;
    }
    return size.QuadPart;
}

bool SyncFile(FileHandle handle, std::string& reason) {
    if (!FlushFileBuffers(AsHandle(handle))) {
        reason = ErrorText(GetLastError());
        return false;
    }
    return true;
}

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& reason) {
    // A virus scanner or the game itself may hold the target open for reading a moment, which refuses the
    // rename with a sharing or access error: tried again for about a second before the failure is reported.
    // A writer (another Quornel's lock among them) is not waited for: its own rename may follow, and which
    // of the two came last would decide whose change is lost.
    constexpr int kAttempts = 10;
    constexpr DWORD kPauseMs = 100;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD err = GetLastError();
        const bool held =
            err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION;
        if (!held || attempt == kAttempts || !HeldByReadersOnly(to)) {
            reason = ErrorText(err);
            return false;
        }
        Sleep(kPauseMs);
    }
}

bool WriteRefused(const std::filesystem::path& path, std::string& reason) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return false;
    }
    reason = ErrorText(ERROR_ACCESS_DENIED);
    return true;
}

ReplaceOutcome ReplaceFileIfSame(const std::filesystem::path& from, const std::filesystem::path& to,
                                 const std::function<bool(const std::filesystem::path& current)>& sameAsRead,
                                 std::string& reason) {
    // Windows has no exchange of two names: the check runs on the target just before MoveFileEx, which fails
    // while a writer holds the target open without sharing its deletion (as most programs open files).
    if (!sameAsRead(to)) {
        return ReplaceOutcome::Refused;
    }
    return ReplaceFile(from, to, reason) ? ReplaceOutcome::Replaced : ReplaceOutcome::Failed;
}

bool CloneFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& reason) {
    // Copied through handles of our own rather than CopyFileW, whose read of the source need not share
    // writing: the source is often the archive this process holds under its lock.
    const HANDLE in =
        CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        reason = ErrorText(GetLastError());
        return false;
    }
    if (!KeepIfDiskFile(in, reason)) {
        return false;
    }
    const HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        reason = ErrorText(GetLastError());
        CloseHandle(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        DWORD put = 0;
        if (!WriteFile(out, buffer.data(), got, &put, nullptr) || put != got) {
            ok = false;
            break;
        }
    }
    ok = ok && FlushFileBuffers(out);
    if (!ok) {
        reason = ErrorText(GetLastError());
    }
    CloseHandle(out);
    CloseHandle(in);
    if (!ok) {
        DeleteFileW(to.c_str());
    }
    return ok;
}

bool StandardErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8Of(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

namespace {

// The console's code page belongs to the console, not the program: put back at exit.
UINT gPreviousOutputCodePage = 0;

void RestoreOutputCodePage() {
    SetConsoleOutputCP(gPreviousOutputCodePage);
}

} // namespace

void PrepareStandardStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const UINT previous = GetConsoleOutputCP(); // 0 without a console
    if (previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        gPreviousOutputCodePage = previous;
        std::atexit(RestoreOutputCodePage);
    }
}

void AdviseFilledWhole(void*, std::size_t) {
    // Large pages on Windows need a privilege ordinary users lack.
}

std::optional<FileOwner> OwnerOf(const std::filesystem::path&) {
    return std::nullopt;
}

bool SetOwner(const std::filesystem::path&, const FileOwner&) {
    return false;
}

bool IsLink(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool RemoveLink(const std::filesystem::path& path, std::string& reason) {
    // A link to a folder is removed as a folder (its target is not entered), any other as a file.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!(folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()))) {
        reason = ErrorText(GetLastError());
        return false;
    }
    return true;
}

bool SameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
    // A volume mounted in a folder is a reparse point, which callers never enter; this compares volumes.
    const auto volume = [](const std::filesystem::path& path, DWORD& serial) {
        HANDLE h =
            CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return false;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        const bool ok = GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        serial = info.dwVolumeSerialNumber;
        return ok;
    };
    DWORD sa = 0;
    DWORD sb = 0;
    return volume(a, sa) && volume(b, sb) && sa == sb;
}

std::filesystem::path FoldCase(const std::filesystem::path& path) {
    // NTFS compares names through its upper-case table; CharUpperBuffW uses the same mapping.
    std::wstring name = path.native();
    if (!name.empty()) {
        CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    }
    return std::filesystem::path(name);
}

std::string LastErrorText() {
    return ErrorText(GetLastError());
}

FileHandle LockFile(const std::filesystem::path& path, bool& busy, std::string& reason) {
    // Write access shared with nobody: a second lock or any writer fails with a sharing violation, while
    // readers and a rename over the file (FILE_SHARE_DELETE) still work.
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        // A read-only file: nobody may write it anyway, and others are denied writing all the same.
        h = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        busy = err == ERROR_SHARING_VIOLATION;
        reason = busy ? "The file is in use by another process." : ErrorText(err);
        return kInvalidHandle;
    }
    busy = false;
    if (!KeepIfDiskFile(h, reason)) {
        return kInvalidHandle;
    }
    return reinterpret_cast<FileHandle>(h);
}

bool IsSameFile(FileHandle handle, const std::filesystem::path& path) {
    HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool ok = GetFileInformationByHandle(AsHandle(handle), &a) && GetFileInformationByHandle(named, &b);
    CloseHandle(named);
    return ok && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

std::uint64_t CurrentProcessId() {
    return GetCurrentProcessId();
}

bool ProcessIsRunning(std::uint64_t pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

void KeepLocalTimeZone() {
    // The C runtime reads TZ or the system's zone once.
}

} // namespace quornel::platform
