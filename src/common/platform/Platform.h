// The only place that calls the operating system directly. Everything above it uses std::filesystem
// and FileStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quornel::platform {

using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidHandle = -1;

enum class OpenMode {
    Read,      // others may read and write
    ReadWrite, // others may read but not write (an advisory lock on POSIX, deny-write sharing on Windows)
    Create,    // create or truncate for writing; others may read; refused while a ReadWrite stream holds it
    CreateNew, // create a file that must not exist yet, for writing; others may read. Nothing is truncated,
               // which spares ext4 the flush at close it does after a truncate to 0.
};

// The reason a reader gives for a name that is a pipe, a device or a socket: none is opened for reading,
// since reading one waits, for good, on whoever should write it.
inline constexpr const char* kNotRegularFileReason =
    "It is a pipe, a device or a socket, not a regular file.";

// Returns kInvalidHandle and sets reason to the system's text on failure. Read and ReadWrite open regular
// files only, refusing anything else (kNotRegularFileReason; "Is a directory" for a folder) without
// waiting on it.
FileHandle OpenFile(const std::filesystem::path& path, OpenMode mode, std::string& reason);
void CloseFile(FileHandle handle);
// Both return the number of bytes moved, or -1 with reason set; a short read means the end of the file.
std::int64_t ReadAt(FileHandle handle, std::uint64_t offset, void* buffer, std::size_t size,
                    std::string& reason);
std::int64_t WriteAt(FileHandle handle, std::uint64_t offset, const void* buffer, std::size_t size,
                     std::string& reason);
std::int64_t FileSize(FileHandle handle, std::string& reason);
// A file without a name in folder, open for writing, that NameUnnamedFile links in whole once written
// (Linux's O_TMPFILE): a failure or a kill before that leaves nothing behind, and no temporary name is made
// and removed. kInvalidHandle where the system or the file system offers none.
FileHandle CreateUnnamedFile(const std::filesystem::path& folder);
// Gives an unnamed file the name path, which must not exist yet: false with taken set when it does, false
// with reason set on another failure.
bool NameUnnamedFile(FileHandle handle, const std::filesystem::path& path, bool& taken, std::string& reason);
// Flushes the file's data to the disk.
bool SyncFile(FileHandle handle, std::string& reason);
// Renames from over to (replacing it) and makes the rename durable.
bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& reason);
// Whether the file path names (a link followed) is one this process may not write: nobody may (a file the
// user made read-only: no write permission at all, or Windows' read-only attribute), or not this user. Then
// reason is the system's text of a refused write. False for a name that is no file.
bool WriteRefused(const std::filesystem::path& path, std::string& reason);

// What ReplaceFileIfSame did.
enum class ReplaceOutcome {
    Replaced, // to is the file from was
    Refused,  // sameAsRead said no: both files are as they were
    Failed,   // a system error, reason set: both files are as they were
    Stranded, // sameAsRead said no and the files could not be swapped back: to is the file from was, from the
              // file to was (reason says so); neither may be removed
};
// ReplaceFile once sameAsRead, given the path that holds the file to named a moment before, says it is still
// the one the caller read. On Linux the replacement itself is the check's last moment: renameat2 swaps the
// two (RENAME_EXCHANGE), sameAsRead looks at the swapped-out file, now at from, which is then removed, or
// swapped back when it is another. Where the file system swaps nothing (and on Windows, where MoveFileEx
// replaces) sameAsRead looks at to itself just before the plain replacement: a change in between goes unseen
// there.
ReplaceOutcome ReplaceFileIfSame(const std::filesystem::path& from, const std::filesystem::path& to,
                                 const std::function<bool(const std::filesystem::path& current)>& sameAsRead,
                                 std::string& reason);
// Makes to, which must not exist yet, a copy of from with its mode: a clone sharing the blocks (reflink)
// where the file system offers one, else a copy of the bytes; flushed to the disk before it returns. On
// failure to is removed and reason set.
bool CloneFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& reason);
// Whether the standard error stream is an interactive terminal (progress bars are drawn only then).
bool StandardErrorIsTerminal();
// The program's arguments in UTF-8, argv[0] included: argv itself on POSIX; on Windows the wide command
// line, since argv arrives in the ANSI code page and loses every letter outside it.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
// Standard output and error written as the program writes them, LF staying LF (Windows' C runtime writes
// CR LF in text mode), and a console that shows the UTF-8 the program writes. Nothing on POSIX.
void PrepareStandardStreams();
// Hints that a large buffer not yet touched will be filled whole, so that the system may back it with large
// pages: filling it then takes a page fault per 2 MiB instead of per 4 KiB. Only a hint; does nothing where
// the system offers no such thing.
void AdviseFilledWhole(void* data, std::size_t bytes);
// A file's owning user and group (POSIX ids; Windows keeps its owner in an access list and has none here).
struct FileOwner {
    std::uint32_t user = 0;
    std::uint32_t group = 0;
};
std::optional<FileOwner> OwnerOf(const std::filesystem::path& path);
// Gives path that owner; false where the system refuses (only root may give a file away).
bool SetOwner(const std::filesystem::path& path, const FileOwner& owner);

// Whether path itself, not what it names, is a symbolic link, a junction or another reparse point (MinGW's
// std::filesystem::symlink_status reports none of them as links).
bool IsLink(const std::filesystem::path& path);
// Removes the link path itself, never what it names.
bool RemoveLink(const std::filesystem::path& path, std::string& reason);
// Whether b lies on the same mounted file system as a, the names themselves asked (a link is not followed):
// the same device and, where the system tells mounts apart (Linux), the same mount, so that a bind mount of
// a folder of the same disk counts as another. False when either cannot be asked.
bool SameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b);
// path spelled so that two names of one file compare equal the way the file system compares names: letter
// case folded on Windows, unchanged on POSIX.
std::filesystem::path FoldCase(const std::filesystem::path& path);
// The system's text for the last failed call of the standard library (errno or GetLastError).
std::string LastErrorText();

// Whether a file can be created in folder now: tried with a file removed at once, since neither the mode bits
// nor a read-only mount or an access list alone answers it. False for a folder that does not exist.
bool CanCreateFilesIn(const std::filesystem::path& folder);
// The value of the environment variable name as UTF-8, nullopt when it is not set.
std::optional<std::string> EnvironmentVariable(const char* name);

// An exclusive lock on the file path names, held until the handle is closed: a second lock on it, from any
// process, is refused at once (busy set). Advisory (flock) on POSIX, where programs that take no lock may
// still write; on Windows a handle that denies others writing but lets them read and rename over the file.
// A file system without locks gives an unlocked handle. Only a regular file is locked, as OpenFile reads.
FileHandle LockFile(const std::filesystem::path& path, bool& busy, std::string& reason);
// Whether the open file handle is the file path names now (a file renamed over it is another file).
bool IsSameFile(FileHandle handle, const std::filesystem::path& path);

// Makes the C library keep the local time zone it loaded instead of checking /etc/localtime again at each
// time conversion, as glibc does while TZ is unset (libzip converts one time per entry of a directory): TZ
// becomes ":/etc/localtime", the same zone, when it is unset and that file exists. Nothing on Windows. Call
// it before other threads read the environment.
void KeepLocalTimeZone();

// CPU time (user and system, seconds) used so far by this process's threads, and by the child processes it
// has waited for (0 where the system does not count those); the benchmarks report them beside wall time.
double ProcessCpuSeconds();
double ChildrenCpuSeconds();

// How many CPUs this process may run on, at least 1: those of its affinity mask (taskset, a container's
// cpuset, "start /affinity"), where std::thread::hardware_concurrency counts every CPU of the machine and
// so starts more threads than a pinned process can run at once.
unsigned UsableCores();

// This process's id, and whether a process of that id is running (one of another user counts as running).
std::uint64_t CurrentProcessId();
bool ProcessIsRunning(std::uint64_t pid);

} // namespace quornel::platform
