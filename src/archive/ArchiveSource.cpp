/*
 * Answers the commands libzip sends to a data source, for an archive on disk that may be rewritten
 * and for a deflate stream held in memory. libzip calls a static Callback with the object as its
 * state; the archive's one passes each command to Handle and turns what is thrown there into a
 * libzip code and a text. Reading and writing keep separate positions, so the old archive can be
 * read while the new one is written. A write runs from BeginWrite through writes and seeks to
 * Commit or a rollback, and a non-empty tempPath_ marks a temporary file that DiscardTemp still
 * has to delete.
 */
#include "archive/ArchiveSource.h"

#include "common/Error.h"
#include "common/OwnedTemp.h"
#include "common/platform/Platform.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace quornel {

namespace fs = std::filesystem;

namespace {

constexpr char kTempSuffix[] = ".tmp";

// A failure inside a source callback: the user's text and the libzip code that goes with it.
struct SourceFailure {
    int zipError;
    std::string text;
};

} // namespace

// The three hooks are kept as pointers, not copied, so the functions must live as long as this
// object. A null pointer and an empty function both mean that there is no hook.
ArchiveSource::ArchiveSource(fs::path archive, bool writable,
                             const std::function<bool(ArchiveWriteStep)>* faultHook,
                             const std::function<void(const fs::path&)>* beforeReplace,
                             const std::function<bool(const fs::path&)>* stillTheSame)
    : archive_(std::move(archive)), writable_(writable), faultHook_(faultHook), beforeReplace_(beforeReplace),
      stillTheSame_(stillTheSame) {
    zip_error_init(&error_);
}

// After ZIP_SOURCE_FREE the temporary file is already gone and DiscardTemp finds nothing to
// delete; this call serves an object whose source was never made or freed.
ArchiveSource::~ArchiveSource() {
    DiscardTemp();
    zip_error_fini(&error_);
}

zip_source_t* ArchiveSource::Create(zip_error_t* error) {
    return zip_source_function_create(&ArchiveSource::Callback, this, error);
}

// On -1 libzip asks for the reason with ZIP_SOURCE_ERROR, which is answered from error_. That
// holds only codes, so the user's text is kept beside it in lastError_.
zip_int64_t ArchiveSource::Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<ArchiveSource*>(state);
    // No exception may cross libzip's C frames.
    try {
        return self->Handle(data, len, cmd);
    } catch (const SourceFailure& failure) {
        self->lastError_ = failure.text;
        zip_error_set(&self->error_, failure.zipError, 0);
    } catch (const std::exception& e) {
        self->lastError_ = e.what();
        zip_error_set(&self->error_, ZIP_ER_INTERNAL, 0);
    } catch (...) {
        self->lastError_ = "Unknown failure.";
        zip_error_set(&self->error_, ZIP_ER_INTERNAL, 0);
    }
    // After a failed write command the partial new archive is useless. A failed read leaves it
    // alone, since a rollback, the source's end or the destructor deletes it.
    if (cmd == ZIP_SOURCE_BEGIN_WRITE || cmd == ZIP_SOURCE_WRITE || cmd == ZIP_SOURCE_COMMIT_WRITE ||
        cmd == ZIP_SOURCE_SEEK_WRITE) {
        self->DiscardTemp();
    }
    return -1;
}

// Runs before the real operation, so a hook that returns false makes the failure take the same
// path as a real one, cleanup included.
void ArchiveSource::Step(ArchiveWriteStep step, const std::string& failure) {
    if (faultHook_ && *faultHook_ && !(*faultHook_)(step)) {
        throw SourceFailure{ZIP_ER_WRITE, failure + " Simulated failure."};
    }
}

zip_int64_t ArchiveSource::Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
        return writable_ ? ZIP_SOURCE_SUPPORTS_WRITABLE : ZIP_SOURCE_SUPPORTS_SEEKABLE;

    case ZIP_SOURCE_STAT: {
        // The macro gives null, with the error set, when libzip's buffer is smaller than the
        // structure.
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
        if (!st) {
            return -1;
        }
        if (!sizeKnown_) {
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(archive_, ec);
            if (ec) {
                throw SourceFailure{ec == std::errc::no_such_file_or_directory ? ZIP_ER_NOENT : ZIP_ER_OPEN,
                                    "Cannot open file \"" + DisplayName(archive_) + "\". " + ec.message()};
            }
            readSize_ = size;
            sizeKnown_ = true;
        }
        zip_stat_init(st);
        st->size = readSize_;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }

    case ZIP_SOURCE_OPEN:
        try {
            reader_ = FileStream(archive_, FileStream::Mode::Read);
            // Taken again from the opened file, since the name may have led to another file when
            // ZIP_SOURCE_STAT looked.
            readSize_ = reader_.Size();
            sizeKnown_ = true;
        } catch (const Error& e) {
            throw SourceFailure{ZIP_ER_OPEN, e.what()};
        }
        readPos_ = 0;
        // The buffer may hold bytes from an earlier opening, before the archive was replaced.
        bufferLength_ = 0;
        return 0;

    case ZIP_SOURCE_READ: {
        std::size_t n = 0;
        try {
            n = Read(static_cast<std::uint8_t*>(data), static_cast<std::size_t>(len));
        } catch (const Error& e) {
            throw SourceFailure{ZIP_ER_READ, e.what()};
        }
        // Read does not move readPos_, so a failed read leaves the position where it was. At the
        // end of the file n is 0, which libzip takes as the end of the data.
        readPos_ += n;
        return static_cast<zip_int64_t>(n);
    }

    case ZIP_SOURCE_CLOSE:
        reader_.Close();
        bufferLength_ = 0;
        return 0;

    case ZIP_SOURCE_SEEK: {
        // Turns an offset from the start, the position or the end into an absolute one and refuses
        // a result outside 0 to readSize_: at position 100, a step of -30 gives 70. The file
        // itself is not moved here; Read seeks when it needs to.
        const zip_int64_t pos = zip_source_seek_compute_offset(readPos_, readSize_, data, len, &error_);
        if (pos < 0) {
            return -1;
        }
        readPos_ = static_cast<std::uint64_t>(pos);
        return 0;
    }

    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(readPos_);

    case ZIP_SOURCE_BEGIN_WRITE:
        BeginWrite();
        return 0;

    case ZIP_SOURCE_WRITE: {
        Step(ArchiveWriteStep::Write, "Cannot write to file \"" + DisplayName(tempPath_) + "\".");
        // ZIP_SOURCE_SEEK_WRITE moves only writePos_, so the file has to be brought there before
        // the bytes go out.
        writer_.Seek(writePos_);
        try {
            writer_.Write(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), len));
        } catch (const Error& e) {
            throw SourceFailure{ZIP_ER_WRITE, e.what()};
        }
        writePos_ += len;
        // Going back to patch earlier bytes must not shrink the size: after 1000 bytes, a seek to
        // 14 and a write of 12 leave writePos_ at 26 and writeSize_ at 1000.
        writeSize_ = std::max(writeSize_, writePos_);
        return static_cast<zip_int64_t>(len);
    }

    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t pos = zip_source_seek_compute_offset(writePos_, writeSize_, data, len, &error_);
        if (pos < 0) {
            return -1;
        }
        writePos_ = static_cast<std::uint64_t>(pos);
        return 0;
    }

    case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(writePos_);

    case ZIP_SOURCE_COMMIT_WRITE:
        sizeKnown_ = false; // the archive is the new one now
        Commit();
        return 0;

    case ZIP_SOURCE_ROLLBACK_WRITE:
        DiscardTemp();
        return 0;

    case ZIP_SOURCE_REMOVE: {
        // libzip asks for this only when every entry of the archive has been deleted.
        std::error_code ec;
        // remove also gives false for a file that is already gone, but then without an error, and
        // that counts as success.
        if (!fs::remove(archive_, ec) && ec) {
            throw SourceFailure{ZIP_ER_REMOVE,
                                "Cannot delete file \"" + DisplayName(archive_) + "\". " + ec.message()};
        }
        return 0;
    }

    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);

    // Only libzip's source ends here. This object lives on, so LastError, Stranded and ArchiveSize
    // can still be asked afterwards.
    case ZIP_SOURCE_FREE:
        DiscardTemp();
        reader_.Close();
        return 0;

    default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Fills data from readPos_ on, from the buffer where it covers the position and from the file
// otherwise; less than length comes back only at the end of the file. With an empty buffer, 30
// bytes at 1000 load up to 65536 bytes from there, and the next 30 at 1030 need no file access. If
// the buffer covers just the first 10000 of 100000 bytes, these are copied and the other 90000 are
// read directly.
std::size_t ArchiveSource::Read(std::uint8_t* data, std::size_t length) {
    constexpr std::size_t kBufferSize = std::size_t{64} << 10;
    std::size_t done = 0;
    while (done < length) {
        const std::uint64_t pos = readPos_ + done;
        if (pos >= bufferStart_ && pos < bufferStart_ + bufferLength_) {
            const auto at = static_cast<std::size_t>(pos - bufferStart_);
            const std::size_t n = std::min(length - done, bufferLength_ - at);
            std::memcpy(data + done, readBuffer_.data() + at, n);
            done += n;
            continue;
        }
        // Filling the buffer leaves the file's own position past the bytes handed out, so it
        // cannot be relied on here.
        reader_.Seek(pos);
        if (length - done >= kBufferSize) {
            // Entry data in large pieces goes straight to libzip.
            const std::size_t n = reader_.Read(std::span<std::uint8_t>(data + done, length - done));
            done += n;
            if (n == 0) {
                break;
            }
            continue;
        }
        readBuffer_.resize(kBufferSize);
        bufferStart_ = pos;
        bufferLength_ = reader_.Read(std::span<std::uint8_t>(readBuffer_));
        if (bufferLength_ == 0) {
            break;
        }
    }
    return done;
}

void ArchiveSource::BeginWrite() {
    // A second begin without a commit or rollback starts afresh.
    DiscardTemp();
    const fs::path folder = archive_.parent_path();
    Step(ArchiveWriteStep::BeginWrite,
         "Cannot create a temporary file in the folder \"" + DisplayName(folder) + "\".");
    // "pack.zip.quornel-<pid>-<n>.tmp": what a killed update leaves says whose it is, and the next update in
    // this folder removes it once its process is gone.
    RemoveStaleTemps(folder.empty() ? fs::path(".") : folder, kTempSuffix, false);
    std::error_code ec;
    for (int attempt = 0; attempt < 100 && tempPath_.empty(); ++attempt) {
        fs::path candidate = archive_;
        candidate += OwnedTempName(".", kTempSuffix);
        // symlink_status does not follow links, so a name held by a dangling link counts as taken
        // too.
        if (!fs::exists(fs::symlink_status(candidate, ec))) {
            tempPath_ = candidate;
        }
    }
    if (tempPath_.empty()) {
        throw SourceFailure{ZIP_ER_TMPOPEN,
                            "Cannot create a temporary file in the folder \"" + DisplayName(folder) + "\"."};
    }
    try {
        writer_ = FileStream(tempPath_, FileStream::Mode::Create);
    } catch (const Error& e) {
        // The file was not created by this object, so DiscardTemp must not delete whatever bears
        // that name.
        tempPath_.clear();
        throw SourceFailure{ZIP_ER_TMPOPEN, e.what()};
    }
    // The new archive keeps the old one's owner (an update by root must not hand a user's archive to root)
    // and permissions; where they cannot be copied the defaults stay. Owner first: chown clears set-id bits.
    if (const auto owner = platform::OwnerOf(archive_)) {
        platform::SetOwner(tempPath_, *owner);
    }
    const fs::perms mode = fs::status(archive_, ec).permissions();
    if (!ec) {
        fs::permissions(tempPath_, mode, fs::perm_options::replace, ec);
    }
    writePos_ = 0;
    writeSize_ = 0;
}

void ArchiveSource::Commit() {
    // Empty when no BeginWrite succeeded, or when a failed write has already discarded the file.
    if (tempPath_.empty()) {
        throw SourceFailure{ZIP_ER_INTERNAL, "The new archive was not written."};
    }
    try {
        Step(ArchiveWriteStep::Sync, "Cannot write to file \"" + DisplayName(tempPath_) + "\".");
        // The data must be on disk before the rename, or a crash could leave the archive's name on
        // an incomplete file.
        writer_.Flush();
        writer_.Close();
    } catch (const Error& e) {
        throw SourceFailure{ZIP_ER_WRITE, e.what()};
    }
    Step(ArchiveWriteStep::Rename, "Cannot replace file \"" + DisplayName(archive_) + "\".");
    if (beforeReplace_ && *beforeReplace_) {
        try {
            (*beforeReplace_)(tempPath_);
        } catch (...) {
            // Only a lock is taken there; the archive is replaced without it.
        }
    }
    std::string reason;
    const std::string cannot = "Cannot replace file \"" + DisplayName(archive_) + "\". ";
    if (stillTheSame_ && *stillTheSame_) {
        // Refused and Failed keep tempPath_, so that Callback deletes the new archive nobody will
        // use. Stranded clears it first, because deleting that file would destroy the other
        // program's work.
        switch (platform::ReplaceFileIfSame(tempPath_, archive_, *stillTheSame_, reason)) {
        case platform::ReplaceOutcome::Replaced:
            break;
        case platform::ReplaceOutcome::Refused:
            throw SourceFailure{ZIP_ER_CHANGED, cannot + "Another program changed it meanwhile."};
        case platform::ReplaceOutcome::Stranded:
            tempPath_.clear(); // it holds the other program's file now
            stranded_ = true;
            throw SourceFailure{ZIP_ER_CHANGED, cannot + "Another program changed it meanwhile. " + reason};
        case platform::ReplaceOutcome::Failed:
            throw SourceFailure{ZIP_ER_RENAME, cannot + reason};
        }
    } else if (!platform::ReplaceFile(tempPath_, archive_, reason)) {
        throw SourceFailure{ZIP_ER_RENAME, cannot + reason};
    }
    // The file now bears the archive's name; from here on there is nothing for DiscardTemp to
    // remove.
    tempPath_.clear();
    // Only a notice: the answer is ignored, as the archive has already been replaced.
    if (faultHook_ && *faultHook_) {
        (*faultHook_)(ArchiveWriteStep::Committed);
    }
}

// Closes before deleting, since Windows may refuse to delete an open file. Errors are dropped
// because this runs in the destructor and after failures whose own text matters more. Calling it
// again does nothing.
void ArchiveSource::DiscardTemp() {
    writer_.Close();
    if (!tempPath_.empty()) {
        std::error_code ec;
        fs::remove(tempPath_, ec);
        tempPath_.clear();
    }
}

DeflatedSource::DeflatedSource(std::span<const std::uint8_t> data, std::uint64_t size, std::uint32_t crc,
                               std::time_t mtime)
    : data_(data), size_(size), crc_(crc), mtime_(mtime) {
    zip_error_init(&error_);
}

zip_source_t* DeflatedSource::Create(zip_error_t* error) {
    return zip_source_function_create(&DeflatedSource::Callback, this, error);
}

zip_int64_t DeflatedSource::Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<DeflatedSource*>(state);
    switch (cmd) {
    // Readable without seeking: libzip can only go through the stream from the start, and each
    // open rewinds it.
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_OPEN:
        self->pos_ = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // The inner min keeps the subtraction from going below zero. With 10 bytes and pos_ at 8,
        // a request for 4 gives 2, and the next one gives 0, the end.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
            len, self->data_.size() - std::min<std::uint64_t>(self->pos_, self->data_.size())));
        // An empty span may have a null pointer, which memcpy must not get even for no bytes.
        if (n > 0) {
            std::memcpy(data, self->data_.data() + self->pos_, n);
        }
        self->pos_ += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error_);
        if (!st) {
            return -1;
        }
        zip_stat_init(st);
        // The declared method makes libzip copy the stream as it is; without the CRC it refuses.
        st->size = self->size_;
        st->comp_size = self->data_.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->crc = self->crc_;
        st->mtime = self->mtime_;
        // libzip looks only at the fields whose bit is set here, so a field filled above without
        // its bit would go unnoticed.
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD |
                    ZIP_STAT_CRC | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error_, data, len);
    case ZIP_SOURCE_FREE:
        // The class has no destructor of its own, so the error is released here; the new init
        // leaves it valid should the object be used again.
        zip_error_fini(&self->error_);
        zip_error_init(&self->error_);
        return 0;
    default:
        zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace quornel
