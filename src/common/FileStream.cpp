/*
 * Reads and writes one file through a position kept here, which each call hands to the platform
 * layer or to a borrowed Source. Reads shorter than the read-ahead length are served from two
 * windows of earlier bytes, while longer ones go straight to the file. A write drops those
 * windows, tells a watch if one is set, and then writes. Failures of the system become Error with
 * the path in the text. The functions at the end read or write a whole file over such a stream.
 */
#include "common/FileStream.h"

#include "common/ByteIo.h"
#include "common/Error.h"

#include <algorithm>
#include <random>
#include <utility>

namespace quornel {

// u8string gives UTF-8 on any system, as char8_t, and the bytes are copied unchanged into a plain
// string, so the result does not depend on the locale.
std::string DisplayName(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// The inverse of DisplayName. Going through u8string matters on Windows, where a path made from a
// plain char string is read in the system's narrow encoding.
std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

FileStream::FileStream(const std::filesystem::path& path, Mode mode) : path_(path) {
    std::string reason;
    const auto platformMode = mode == Mode::Read        ? platform::OpenMode::Read
                              : mode == Mode::ReadWrite ? platform::OpenMode::ReadWrite
                              : mode == Mode::Create    ? platform::OpenMode::Create
                                                        : platform::OpenMode::CreateNew;
    handle_ = platform::OpenFile(path, platformMode, reason);
    if (handle_ == platform::kInvalidHandle) {
        // AtomicFile cuts exactly this "Cannot create file" prefix, path included, off the message
        // to put the target's name in place of the temporary one. Change the wording in both
        // places together.
        const char* verb =
            mode == Mode::Create || mode == Mode::CreateNew ? "Cannot create file \"" : "Cannot open file \"";
        throw Error(verb + DisplayName(path) + "\". " + reason);
    }
}

// Does not throw when no such file can be made: the caller tests IsOpen and falls back, as
// AtomicFile does with a temporary name. path serves only for messages until NameAs gives the file
// a name.
FileStream FileStream::Unnamed(const std::filesystem::path& folder, const std::filesystem::path& path) {
    FileStream s;
    s.handle_ = platform::CreateUnnamedFile(folder);
    s.path_ = path;
    return s;
}

// The source is borrowed, not owned: it must outlive the reads made through this stream.
FileStream FileStream::Over(Source& source, const std::filesystem::path& path) {
    FileStream s;
    s.source_ = &source;
    s.path_ = path;
    return s;
}

// False means only that the name is taken, which AtomicFile::Commit answers by trying another
// name. Other failures throw.
bool FileStream::NameAs(const std::filesystem::path& path, bool& taken) {
    std::string reason;
    if (platform::NameUnnamedFile(handle_, path, taken, reason)) {
        return true;
    }
    if (taken) {
        return false;
    }
    throw Error("Cannot write to file \"" + DisplayName(path) + "\". " + reason);
}

FileStream::~FileStream() {
    Close();
}

FileStream::FileStream(FileStream&& other) noexcept
    : handle_(std::exchange(other.handle_, platform::kInvalidHandle)),
      source_(std::exchange(other.source_, nullptr)), path_(std::move(other.path_)), pos_(other.pos_),
      readCalls_(other.readCalls_), watch_(std::exchange(other.watch_, nullptr)),
      ahead_(std::move(other.ahead_)) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
    // Without this test a self-assignment would close the stream's own file.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, platform::kInvalidHandle);
        source_ = std::exchange(other.source_, nullptr);
        path_ = std::move(other.path_);
        pos_ = other.pos_;
        readCalls_ = other.readCalls_;
        watch_ = std::exchange(other.watch_, nullptr);
        ahead_ = std::move(other.ahead_);
    }
    return *this;
}

void FileStream::Close() {
    platform::CloseFile(handle_);
    // Reset so that a second Close, such as the destructor's after an explicit one, does not close
    // the same handle again.
    handle_ = platform::kInvalidHandle;
    source_ = nullptr;
}

std::uint64_t FileStream::Size() const {
    if (source_ != nullptr) {
        return source_->Size();
    }
    if (ahead_.size >= 0) {
        return static_cast<std::uint64_t>(ahead_.size);
    }
    std::string reason;
    const std::int64_t size = platform::FileSize(handle_, reason);
    if (size < 0) {
        throw Error("Cannot read the size of \"" + DisplayName(path_) + "\". " + reason);
    }
    // The size is kept only while reading ahead is on, which spares a system call for each
    // ReadExact(count). Write resets it.
    if (ahead_.window > 0) {
        ahead_.size = size;
    }
    return static_cast<std::uint64_t>(size);
}

void FileStream::ReadAhead(std::size_t bytes) {
    ahead_ = Ahead{};
    ahead_.window = bytes;
}

std::size_t FileStream::Read(std::span<std::uint8_t> buffer) {
    if (buffer.empty()) {
        return 0;
    }
    if (source_ != nullptr) {
        // The source keeps what it read itself: no window of this stream's.
        ++readCalls_;
        const std::size_t n = source_->ReadAt(pos_, buffer);
        pos_ += n;
        return n;
    }
    if (ahead_.window > 0 && buffer.size() < ahead_.window) {
        const auto holding = [&]() -> Window* {
            for (Window& w : ahead_.held) {
                // The first test keeps the unsigned subtraction from wrapping. An emptied window
                // never matches.
                if (pos_ >= w.pos && pos_ - w.pos < w.bytes.size()) {
                    return &w;
                }
            }
            return nullptr;
        };
        Window* w = holding();
        if (w == nullptr) {
            w = &ahead_.held[ahead_.next];
            // The two windows are refilled in turn, so a caller that alternates between two places
            // in the file need not reload at each switch.
            ahead_.next = 1 - ahead_.next;
            w->bytes.resize(ahead_.window);
            w->pos = pos_;
            std::string reason;
            ++readCalls_;
            const std::int64_t n = platform::ReadAt(handle_, pos_, w->bytes.data(), w->bytes.size(), reason);
            if (n < 0) {
                // The buffer was already sized for the read; left so, a later Read here would take
                // its filler for file bytes.
                w->bytes.clear();
                throw Error("Stream read error: cannot read \"" + DisplayName(path_) + "\". " + reason);
            }
            w->bytes.resize(static_cast<std::size_t>(n));
            if (n == 0) {
                return 0; // at or past the end of the file
            }
        }
        const auto from = static_cast<std::size_t>(pos_ - w->pos);
        const std::size_t n = std::min(buffer.size(), w->bytes.size() - from);
        std::copy_n(w->bytes.begin() + static_cast<std::ptrdiff_t>(from), n, buffer.begin());
        pos_ += n;
        // The rest, if the window ended first, as a read of its own.
        return n == buffer.size() ? n : n + Read(buffer.subspan(n));
    }
    std::string reason;
    ++readCalls_;
    const std::int64_t n = platform::ReadAt(handle_, pos_, buffer.data(), buffer.size(), reason);
    if (n < 0) {
        throw Error("Stream read error: cannot read \"" + DisplayName(path_) + "\". " + reason);
    }
    pos_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
}

void FileStream::ReadExact(std::span<std::uint8_t> buffer) {
    // A short read has already moved the position by the bytes it got.
    if (Read(buffer) != buffer.size()) {
        throw Error("Stream read error: unexpected end of file \"" + DisplayName(path_) + "\"");
    }
}

std::vector<std::uint8_t> FileStream::ReadExact(std::size_t count) {
    // Never allocate more than the file can hold: a damaged size field must not cost gigabytes.
    const std::uint64_t size = Size();
    // The order matters: size - pos_ would wrap if the position were past the end. With size 100
    // and position 90, a count of 10 passes and 11 throws before anything is read.
    if (pos_ > size || count > size - pos_) {
        throw Error("Stream read error: unexpected end of file \"" + DisplayName(path_) + "\"");
    }
    std::vector<std::uint8_t> bytes(count);
    ReadExact(std::span<std::uint8_t>(bytes));
    return bytes;
}

std::uint32_t FileStream::ReadU32() {
    std::uint8_t b[4];
    ReadExact(std::span<std::uint8_t>(b, 4));
    return LoadU32(b);
}

void FileStream::Write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    for (Window& w : ahead_.held) {
        w.bytes.clear();
    }
    // -1 means not known, so the next Size asks the system again; the write may have made the file
    // longer.
    ahead_.size = -1;
    if (source_ != nullptr) {
        throw Error("Cannot write to file \"" + DisplayName(path_) + "\". It is only read.");
    }
    if (watch_ != nullptr) {
        // Not told of its own reads and writes; the position is the write's again afterwards.
        WriteWatch* watch = std::exchange(watch_, nullptr);
        const std::uint64_t pos = pos_;
        try {
            watch->BeforeWrite(*this, pos, bytes);
        } catch (...) {
            watch_ = watch;
            pos_ = pos;
            throw;
        }
        watch_ = watch;
        pos_ = pos;
    }
    std::string reason;
    const std::int64_t n = platform::WriteAt(handle_, pos_, bytes.data(), bytes.size(), reason);
    // A short count is a failure too, and the position then stays where the write began.
    if (n < 0 || static_cast<std::size_t>(n) != bytes.size()) {
        throw Error("Cannot write to file \"" + DisplayName(path_) + "\". " + reason);
    }
    pos_ += bytes.size();
}

void FileStream::Flush() {
    std::string reason;
    if (!platform::SyncFile(handle_, reason)) {
        throw Error("Cannot write to file \"" + DisplayName(path_) + "\". " + reason);
    }
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    FileStream in(path, FileStream::Mode::Read);
    // An empty file gives an empty vector, since a read of nothing succeeds.
    return in.ReadExact(static_cast<std::size_t>(in.Size()));
}

void WriteWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    FileStream out(path, FileStream::Mode::Create);
    out.Write(bytes);
}

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::random_device rd;
    auto tmp = path;
    // Added to the full path, so the temporary file lies in the target's folder: "a.ini" becomes,
    // say, "a.ini.tmp48213".
    tmp += ".tmp" + std::to_string(rd() % 1000000u);
    try {
        FileStream out(tmp, FileStream::Mode::Create);
        out.Write(bytes);
        // Synced before the replacement, so that the name does not pass to bytes that are not yet
        // on disk.
        out.Flush();
        out.Close();
        std::string reason;
        if (!platform::ReplaceFile(tmp, path, reason)) {
            throw Error("Cannot write to file \"" + DisplayName(path) + "\". " + reason);
        }
    } catch (...) {
        // The stream is local to the try block and so already closed here, which Windows may need
        // for the removal. A failed removal is ignored, and the caller gets the first error.
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        throw;
    }
}

} // namespace quornel
