// An unbuffered file stream: every Read and Write is one positioned system call, so what an import
// writes is in the file the moment Write returns (another reader, such as the archive update, sees it).
// Opened ReadWrite, it lets other processes read the file but not write it.
#pragma once

#include "common/platform/Platform.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quornel {

class FileStream {
public:
    // CreateNew: a file that must not exist yet (a link at the name counts as existing), made without a
    // truncate.
    enum class Mode { Read, ReadWrite, Create, CreateNew };

    FileStream() = default;
    // Throws Error "Cannot open file "<path>". <reason>" (or "Cannot create file ..." for Create).
    FileStream(const std::filesystem::path& path, Mode mode);
    ~FileStream();
    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&& other) noexcept;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // A file without a name in folder, for writing, until NameAs links it in (see
    // platform::CreateUnnamedFile); path names it in messages. Not open where the system has no such files.
    static FileStream Unnamed(const std::filesystem::path& folder, const std::filesystem::path& path);
    // Reads served by another reader rather than by a file (an archive's entry read where it lies).
    class Source {
    public:
        virtual std::uint64_t Size() const = 0;
        // Up to buffer.size() bytes from offset, fewer only at the end; throws Error on a failure.
        virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;

    protected:
        ~Source() = default;
    };
    // A stream that only reads, each read one of source's (which must outlive it); path names it in
    // messages. Writing to it throws.
    static FileStream Over(Source& source, const std::filesystem::path& path);
    // Gives an unnamed stream's file the name path, which must not exist yet; false with taken set when it
    // does. Throws "Cannot write to file ..." on another failure.
    bool NameAs(const std::filesystem::path& path, bool& taken);

    bool IsOpen() const { return handle_ != platform::kInvalidHandle || source_ != nullptr; }
    void Close();
    const std::filesystem::path& Path() const { return path_; }

    std::uint64_t Size() const;
    std::uint64_t Position() const { return pos_; }
    // Any position is allowed; reads past the end return nothing.
    void Seek(std::uint64_t pos) { pos_ = pos; }

    // Reads up to buffer.size() bytes; fewer only at the end of the file. Throws on a system error.
    std::size_t Read(std::span<std::uint8_t> buffer);
    // Reads exactly buffer.size() bytes or throws "Stream read error: unexpected end of file "<name>"".
    void ReadExact(std::span<std::uint8_t> buffer);
    std::vector<std::uint8_t> ReadExact(std::size_t count);
    std::uint32_t ReadU32();
    // Writes every byte or throws an error naming the file and the system's reason.
    void Write(std::span<const std::uint8_t> bytes);
    // Makes the written data durable.
    void Flush();

    // For a stream only read, by one reader that goes forward through small reads (an export of every
    // entry): each read that misses reads up to bytes from its position in one call, and the size is taken
    // once. Off (0) by default: every read is then one call, and the size is asked each time.
    void ReadAhead(std::size_t bytes);

    // System read calls made through this stream so far (the catalogue benchmark counts them).
    std::uint64_t ReadCalls() const { return readCalls_; }

    // Told of every Write before it is made, and free to read the stream then (an import's guard keeps the
    // bytes a write replaces, so that a failed import can be undone).
    class WriteWatch {
    public:
        virtual void BeforeWrite(FileStream& stream, std::uint64_t pos,
                                 std::span<const std::uint8_t> bytes) = 0;

    protected:
        ~WriteWatch() = default;
    };
    // Sets the watch (nullptr for none); returns the one set before.
    WriteWatch* Watch(WriteWatch* watch) {
        WriteWatch* before = watch_;
        watch_ = watch;
        return before;
    }

private:
    platform::FileHandle handle_ = platform::kInvalidHandle;
    Source* source_ = nullptr;
    std::filesystem::path path_;
    std::uint64_t pos_ = 0;
    std::uint64_t readCalls_ = 0;
    WriteWatch* watch_ = nullptr;
    struct Window {
        std::vector<std::uint8_t> bytes; // the file's bytes from pos on
        std::uint64_t pos = 0;
    };
    // Two windows: an entry's reads go back to the file header between its own.
    struct Ahead {
        std::size_t window = 0; // 0: off
        Window held[2];
        std::size_t next = 0;   // the one to fill next
        std::int64_t size = -1; // the file's, once asked
    };
    mutable Ahead ahead_;
};

// Whole-file helpers; errors name the file and the system's reason.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Writes a temporary file beside path, flushes it, then renames it over path: a crash leaves either the
// old file or the new one.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The file name as the user knows it, for messages.
std::string DisplayName(const std::filesystem::path& path);
// A path from a UTF-8 text (a command-line argument, a setting): std::filesystem::path of a std::string
// reads the ANSI code page on Windows.
std::filesystem::path PathFromUtf8(std::string_view text);

} // namespace quornel
