// The libzip sources of the component. Internal to archive/.
//
// ArchiveSource reads the archive through FileStream and, when writable, owns libzip's write protocol: the
// new archive goes to a temporary file in the archive's folder, which is flushed to disk, closed and
// renamed over the archive (the folder flushed too) only at commit. Every failure, a rollback and the
// source's end delete the temporary file, so the archive is either the old one or the complete new one.
//
// DeflatedSource hands libzip data that is already deflated, declaring its method, sizes and CRC, so that
// libzip copies it into the archive without compressing it again.
#pragma once

#include "archive/ZipMaster.h"
#include "common/FileStream.h"

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quornel {

class ArchiveSource {
public:
    // beforeReplace, when set, is called with the complete temporary file just before it replaces the
    // archive.
    // stillTheSame, when set, decides at the replacement whether the archive is still the one read
    // (platform::ReplaceFileIfSame).
    ArchiveSource(std::filesystem::path archive, bool writable,
                  const std::function<bool(ArchiveWriteStep)>* faultHook = nullptr,
                  const std::function<void(const std::filesystem::path&)>* beforeReplace = nullptr,
                  const std::function<bool(const std::filesystem::path&)>* stillTheSame = nullptr);
    ~ArchiveSource();
    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;

    // A new libzip source over this object, which must outlive it. nullptr with error set on failure.
    zip_source_t* Create(zip_error_t* error);
    // The text of the last failure inside the source, empty if libzip's own text is all there is.
    const std::string& LastError() const { return lastError_; }
    // Whether the replacement was refused too late to swap the files back (platform::ReplaceOutcome).
    bool Stranded() const { return stranded_; }
    // The archive's size as seen when libzip opened it.
    std::uint64_t ArchiveSize() const { return readSize_; }

private:
    static zip_int64_t Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
    zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd);
    void Step(ArchiveWriteStep step, const std::string& failure);
    void BeginWrite();
    void Commit();
    void DiscardTemp();
    std::size_t Read(std::uint8_t* data, std::size_t length);

    std::filesystem::path archive_;
    bool writable_;
    const std::function<bool(ArchiveWriteStep)>* faultHook_;
    const std::function<void(const std::filesystem::path&)>* beforeReplace_;
    const std::function<bool(const std::filesystem::path&)>* stillTheSame_;
    zip_error_t error_{};
    std::string lastError_;
    bool stranded_ = false;

    FileStream reader_;
    std::uint64_t readPos_ = 0;
    std::uint64_t readSize_ = 0;
    bool sizeKnown_ = false; // readSize_ holds the archive's size: one stat per open, not one per question
    // libzip reads the directory and the local headers in small pieces: they come from this buffer.
    std::vector<std::uint8_t> readBuffer_;
    std::uint64_t bufferStart_ = 0;
    std::size_t bufferLength_ = 0;

    std::filesystem::path tempPath_;
    FileStream writer_;
    std::uint64_t writePos_ = 0;
    std::uint64_t writeSize_ = 0;
};

class DeflatedSource {
public:
    // data is the raw deflate stream of size uncompressed bytes with the given CRC-32; it must outlive the
    // source.
    DeflatedSource(std::span<const std::uint8_t> data, std::uint64_t size, std::uint32_t crc,
                   std::time_t mtime);
    DeflatedSource(const DeflatedSource&) = delete;
    DeflatedSource& operator=(const DeflatedSource&) = delete;

    zip_source_t* Create(zip_error_t* error);

private:
    static zip_int64_t Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);

    std::span<const std::uint8_t> data_;
    std::uint64_t size_;
    std::uint32_t crc_;
    std::time_t mtime_;
    std::uint64_t pos_ = 0;
    zip_error_t error_{};
};

} // namespace quornel
