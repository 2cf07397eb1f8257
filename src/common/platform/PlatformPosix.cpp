#include "common/platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quornel::platform {

namespace {

// Takes the error number as an argument so that a caller can save errno, close its descriptor and
// only then ask for the text.
std::string ErrnoText(int err) {
    return std::strerror(err);
}

// A rename changes the folder's entries, not the file, so syncing the file alone would not make
// the new name survive a power loss.
bool SyncDirectoryOf(const std::filesystem::path& path, std::string& reason) {
    auto dir = path.parent_path();
    // A bare file name has no parent part and lies in the working directory.
    if (dir.empty()) {
        dir = ".";
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        reason = ErrnoText(errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok) {
        reason = ErrnoText(errno);
    }
    ::close(fd);
    return ok;
}

// Opens an existing file for reading (O_RDONLY or O_RDWR in flags) without waiting on it: a pipe or a
// device would block the open, or the first read, for as long as nobody writes. Only a regular file is
// kept, asked before the open (opening a device can act on it) and of the descriptor (the name may have
// changed meanwhile); the descriptor then blocks again, as every reader expects.
int OpenRegularFile(const std::filesystem::path& path, int flags, std::string& reason) {
    const auto refuse = [&reason](const struct stat& st) {
        reason = S_ISDIR(st.st_mode) ? ErrnoText(EISDIR) : std::string(kNotRegularFileReason);
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        refuse(st);
        return -1;
    }
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = ErrnoText(errno);
        return -1;
    }
    int status = -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (status = ::fcntl(fd, F_GETFL)) < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        if (S_ISREG(st.st_mode) || st.st_mode == 0) {
            reason = ErrnoText(err);
        } else {
            refuse(st);
        }
        return -1;
    }
    return fd;
}

} // namespace

FileHandle OpenFile(const std::filesystem::path& path, OpenMode mode, std::string& reason) {
    int fd = -1;
    if (mode == OpenMode::Read || mode == OpenMode::ReadWrite) {
        fd = OpenRegularFile(path, mode == OpenMode::Read ? O_RDONLY : O_RDWR, reason);
        if (fd < 0 || mode == OpenMode::Read) {
            return fd < 0 ? kInvalidHandle : fd;
        }
    } else {
        // Create truncates only once the lock test below has passed, so a file held by a writer keeps its
        // bytes. CreateNew's O_EXCL also refuses a link at the name: the file made is always a new regular
        // file, which no other stream can hold yet, so neither the lock nor the truncate is needed.
        const int flags = O_CLOEXEC | O_WRONLY | O_CREAT | (mode == OpenMode::CreateNew ? O_EXCL : 0);
        fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0) {
            reason = ErrnoText(errno);
            return kInvalidHandle;
        }
        if (mode == OpenMode::CreateNew) {
            return fd;
        }
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        reason = ErrnoText(err);
        return kInvalidHandle;
    }
    // The advisory lock stands in for Windows' deny-write sharing: a ReadWrite stream holds it exclusively,
    // and creating over such a file is refused like any second writer. A file system without locks
    // (ENOLCK, EOPNOTSUPP) is used unlocked.
    if (::flock(fd, (mode == OpenMode::ReadWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno != ENOLCK &&
        errno != EOPNOTSUPP) {
        const int err = errno;
        ::close(fd);
        reason = err == EWOULDBLOCK ? "The file is in use by another process." : ErrnoText(err);
        return kInvalidHandle;
    }
    if (mode == OpenMode::Create && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        reason = ErrnoText(err);
        return kInvalidHandle;
    }
    return fd;
}

void CloseFile(FileHandle handle) {
    if (handle != kInvalidHandle) {
        ::close(static_cast<int>(handle));
    }
}

// pread may deliver less than asked, so the loop goes on until size is reached or 0 signals the
// end: 50 bytes at offset 80 of a 100-byte file return 20. The descriptor's own offset is neither
// used nor moved. An error after some bytes still returns -1, though buffer has been partly
// filled.
std::int64_t ReadAt(FileHandle handle, std::uint64_t offset, void* buffer, std::size_t size,
                    std::string& reason) {
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
        const ssize_t n =
            ::pread(static_cast<int>(handle), out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            // A signal interrupted the call before it moved any byte, so the same range is tried
            // again.
            if (errno == EINTR) {
                continue;
            }
            reason = ErrnoText(errno);
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// Repeats pwrite until the whole buffer is out, since one call may take only a part. After -1 the
// bytes of earlier rounds are already in the file, and the caller is not told how many.
std::int64_t WriteAt(FileHandle handle, std::uint64_t offset, const void* buffer, std::size_t size,
                     std::string& reason) {
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < size) {
        const ssize_t n =
            ::pwrite(static_cast<int>(handle), in + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            reason = ErrnoText(errno);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t FileSize(FileHandle handle, std::string& reason) {
    struct stat st {};
    if (::fstat(static_cast<int>(handle), &st) != 0) {
        reason = ErrnoText(errno);
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

FileHandle CreateUnnamedFile(const std::filesystem::path& folder) {
#if defined(__linux__) && defined(O_TMPFILE)
    // The file is named through /proc (a link by descriptor needs a privilege otherwise): without /proc
    // there is no way to name it, so none is made.
    static const bool procFd = ::access("/proc/self/fd", X_OK) == 0;
    // Checked once per process and remembered, because NameUnnamedFile depends on the same folder.
    if (!procFd) {
        return kInvalidHandle;
    }
    const auto dir = folder.empty() ? std::filesystem::path(".") : folder;
    // O_EXCL must not be added: together with O_TMPFILE it would forbid linking the file in later.
    const int fd = ::open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    return fd < 0 ? kInvalidHandle : fd;
#else
    (void)folder;
    return kInvalidHandle;
#endif
}

bool NameUnnamedFile(FileHandle handle, const std::filesystem::path& path, bool& taken, std::string& reason) {
    taken = false;
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    // The /proc entry is a link to the open file; AT_SYMLINK_FOLLOW makes linkat name that file
    // instead of the entry. A hard link cannot cross file systems, so path must lie on the one
    // that holds the folder the file was created in.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // linkat does not replace an existing name. The reason is filled in this case too, so
        // taken is what tells the two failures apart.
        taken = errno == EEXIST;
        reason = ErrnoText(errno);
        return false;
    }
    return true;
}

namespace {
double CpuSecondsOf(int who) {
    struct rusage ru {};
    if (::getrusage(who, &ru) != 0) {
        return 0;
    }
    // For example, 2 s and 500000 µs give 2.5.
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}
} // namespace

double ProcessCpuSeconds() {
    return CpuSecondsOf(RUSAGE_SELF);
}

double ChildrenCpuSeconds() {
    return CpuSecondsOf(RUSAGE_CHILDREN);
}

unsigned UsableCores() {
#ifdef __linux__
    // A machine of more CPUs than a cpu_set_t holds makes the call fail with EINVAL: the set grows until it
    // holds them all.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) {
            break;
        }
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const bool ok = ::sched_getaffinity(0, bytes, set) == 0;
        // Saved before CPU_FREE, which could change it.
        const int error = errno;
        const int count = ok ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (ok) {
            return count > 0 ? static_cast<unsigned>(count) : 1u;
        }
        // A larger set only helps against EINVAL; other errors go straight to the general count
        // below.
        if (error != EINVAL) {
            break;
        }
    }
#endif
    // hardware_concurrency may return 0 when it cannot tell, hence the lower bound of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

bool SyncFile(FileHandle handle, std::string& reason) {
    if (::fsync(static_cast<int>(handle)) != 0) {
        reason = ErrnoText(errno);
        return false;
    }
    return true;
}

// The rename swaps the file in one step, and both paths must lie on one file system. When only the
// sync of the folder fails, the result is false although to already names the new file.
bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& reason) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        reason = ErrnoText(errno);
        return false;
    }
    return SyncDirectoryOf(to, reason);
}

bool WriteRefused(const std::filesystem::path& path, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // The mode bits asked first: root may write any file, but one made read-only is not meant to change.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM))) {
        reason = ErrnoText(EACCES);
        return true;
    }
    return false;
}

ReplaceOutcome ReplaceFileIfSame(const std::filesystem::path& from, const std::filesystem::path& to,
                                 const std::function<bool(const std::filesystem::path& current)>& sameAsRead,
                                 std::string& reason) {
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        // from names the file that was at to: whatever wrote to it until now is in it.
        if (!sameAsRead(from)) {
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
                reason = "The file another program left there is kept as \"" + from.string() + "\" (" +
                         ErrnoText(errno) + ").";
                return ReplaceOutcome::Stranded;
            }
            return ReplaceOutcome::Refused;
        }
        ::unlink(from.c_str()); // a kill before this leaves a temporary file the next update removes
        return SyncDirectoryOf(to, reason) ? ReplaceOutcome::Replaced : ReplaceOutcome::Failed;
    }
    // EINVAL: a file system that cannot swap (or to is gone, ENOENT, which the check sees below).
#endif
    if (!sameAsRead(to)) {
        return ReplaceOutcome::Refused;
    }
    return ReplaceFile(from, to, reason) ? ReplaceOutcome::Replaced : ReplaceOutcome::Failed;
}

bool CloneFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& reason) {
    const int in = OpenRegularFile(from, O_RDONLY, reason);
    if (in < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        reason = ErrnoText(errno);
        ::close(in);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        reason = ErrnoText(errno);
        ::close(in);
        return false;
    }
    bool ok = false;
#if defined(__linux__)
    // FICLONE from <linux/fs.h>, spelled out so that no kernel header is needed.
    constexpr unsigned long kFiClone = 0x40049409;
    ok = ::ioctl(out, kFiClone, in) == 0;
#endif
    if (!ok) {
        ok = true;
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
                if (put < 0 && errno == EINTR) {
                    continue;
                }
                if (put <= 0) {
                    ok = false;
                    break;
                }
                done += put;
            }
            if (!ok) {
                break;
            }
        }
    }
    if (!ok) {
        reason = ErrnoText(errno);
    }
    if (ok && ::fsync(out) != 0) {
        reason = ErrnoText(errno);
        ok = false;
    }
    if (::close(out) != 0 && ok) {
        reason = ErrnoText(errno);
        ok = false;
    }
    ::close(in);
    if (!ok) {
        ::unlink(to.c_str());
    }
    return ok;
}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void PrepareStandardStreams() {
    // POSIX streams carry bytes as they are, and a terminal's character set is the user's own choice.
}

void AdviseFilledWhole(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    // madvise wants whole pages: the pages wholly inside the buffer.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // The start is rounded up and the end down: with 4096-byte pages, 10000 bytes at address 5000
    // give 8192 to 12288, one page. A buffer that holds no whole page gives last <= first and is
    // skipped.
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + bytes) / page * page;
    if (last > first) {
        // A refused hint is no failure, so the caller's errno is put back.
        const int saved = errno;
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        errno = saved;
    }
#else
    (void)data;
    (void)bytes;
#endif
}

// Must be called directly after the failed call, before anything else sets errno.
std::string LastErrorText() {
    return ErrnoText(errno);
}

// stat follows links, so this is the owner of the file a link names; chown in SetOwner follows
// them as well.
std::optional<FileOwner> OwnerOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileOwner{static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_gid)};
}

bool SetOwner(const std::filesystem::path& path, const FileOwner& owner) {
    return ::chown(path.c_str(), static_cast<uid_t>(owner.user), static_cast<gid_t>(owner.group)) == 0;
}

bool IsLink(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// unlink removes a regular file just as readily, so the caller has to know that path is a link,
// for instance from IsLink.
bool RemoveLink(const std::filesystem::path& path, std::string& reason) {
    if (::unlink(path.c_str()) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool SameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
#if defined(__linux__) && defined(STATX_MNT_ID)
    struct statx xa {};
    struct statx xb {};
    if (::statx(AT_FDCWD, a.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &xa) == 0 &&
        ::statx(AT_FDCWD, b.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &xb) == 0) {
        const bool sameDevice = xa.stx_dev_major == xb.stx_dev_major && xa.stx_dev_minor == xb.stx_dev_minor;
        // Kernels before 5.8 give no mount id: the device alone then answers.
        const bool ids = (xa.stx_mask & xb.stx_mask & STATX_MNT_ID) != 0;
        return sameDevice && (!ids || xa.stx_mnt_id == xb.stx_mnt_id);
    }
    // Only a kernel without statx goes on to the plain device check; another error, such as a
    // missing name, means no.
    if (errno != ENOSYS) {
        return false;
    }
#endif
    struct stat sa {};
    struct stat sb {};
    // Here the device alone decides, so a bind mount of the same disk counts as the same file
    // system.
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

std::filesystem::path FoldCase(const std::filesystem::path& path) {
    return path;
}

bool CanCreateFilesIn(const std::filesystem::path& folder) {
    // mkostemp replaces the six X in place, so the string must be writable, and the unlink below
    // then sees the real name.
    std::string name = (folder / ".quornel-write-check-XXXXXX").string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(name.c_str());
    return true;
}

std::optional<std::string> EnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Copied, since a later change of the environment may overwrite the text getenv points to.
    return std::string(value);
}

FileHandle LockFile(const std::filesystem::path& path, bool& busy, std::string& reason) {
    busy = false;
    const int fd = OpenRegularFile(path, O_RDONLY, reason);
    if (fd < 0) {
        return kInvalidHandle;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
        const int err = errno;
        ::close(fd);
        busy = err == EWOULDBLOCK;
        reason = busy ? "The file is in use by another process." : ErrnoText(err);
        return kInvalidHandle;
    }
    return fd;
}

// Device and inode together identify a file. After a lock is taken, this tells whether path still
// leads to the locked file or another was renamed over it.
bool IsSameFile(FileHandle handle, const std::filesystem::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(static_cast<int>(handle), &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::uint64_t CurrentProcessId() {
    return static_cast<std::uint64_t>(::getpid());
}

bool ProcessIsRunning(std::uint64_t pid) {
    // To kill, 0 means the caller's own process group, and a number too large for pid_t could turn
    // negative and mean a group too. Ids read from file names can have up to 19 digits, so both
    // cases can arrive here.
    if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    // Signal 0 sends nothing and only tests whether the process exists; EPERM means it does but
    // belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void KeepLocalTimeZone() {
    // A TZ that is set but empty counts as set and is left as it is.
    if (std::getenv("TZ") == nullptr && ::access("/etc/localtime", R_OK) == 0) {
        ::setenv("TZ", ":/etc/localtime", 0);
    }
}

} // namespace quornel::platform
