#include "archive/ResourceArchive.h"

#include "archive/ArchiveNames.h"
#include "common/FileStream.h"
#include "common/OwnedTemp.h"
#include "common/Reporter.h"
#include "tex/ByteSource.h"
#include "tex/Catalogue.h"

#include <functional>
#include <system_error>

namespace quornel {

namespace fs = std::filesystem;

namespace {

// A lock taken on a file that was then renamed over is a lock on nothing: try again this often.
constexpr int kLockAttempts = 8;

std::string Quoted(const fs::path& path) {
    std::string text(1, '"');
    text += DisplayName(path);
    text += '"';
    return text;
}

std::uint32_t CrcOf(const std::vector<EntryFacts>& entries, const std::string& name) {
    for (const EntryFacts& entry : entries) {
        if (entry.name == name) {
            return entry.crc;
        }
    }
    return 0;
}

std::vector<EntryFacts> DirectoryOf(const ZipMaster& zip) {
    std::vector<EntryFacts> entries;
    for (std::size_t i = 0; i < zip.Count(); ++i) {
        entries.push_back(zip.Entry(i));
    }
    return entries;
}

} // namespace

ResourceArchive::~ResourceArchive() {
    Unlock();
}

void ResourceArchive::Lock(const std::string& outcome) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        bool busy = false;
        std::string reason;
        const platform::FileHandle handle = platform::LockFile(path_, busy, reason);
        if (busy) {
            throw ArchiveHeld("The archive " + Quoted(path_) + " is in use by another program: it " +
                              outcome);
        }
        if (handle == platform::kInvalidHandle) {
            return; // not there or not a file: reading the directory says so
        }
        if (platform::IsSameFile(handle, path_)) {
            lock_ = handle;
            return;
        }
        platform::CloseFile(handle);
    }
    throw ArchiveHeld("The archive " + Quoted(path_) + " is in use by another program: it " + outcome);
}

void ResourceArchive::Hold() {
    if (open_ && !Held()) {
        Lock("is open for viewing and export only.");
    }
}

void ResourceArchive::Unlock() {
    platform::CloseFile(lock_);
    lock_ = platform::kInvalidHandle;
}

ResourceArchive::Snapshot ResourceArchive::TakeSnapshot(const std::vector<EntryFacts>& entries) const {
    Snapshot snapshot;
    std::error_code ec;
    snapshot.size = fs::file_size(path_, ec);
    snapshot.modified = fs::last_write_time(path_, ec);
    snapshot.texCrc = CrcOf(entries, texName_);
    return snapshot;
}

Error ResourceArchive::ChangedMeanwhile() const {
    return Error("The archive " + Quoted(path_) +
                 " was changed by another program since it was opened: it was not updated.");
}

bool ResourceArchive::IsAsRead(const fs::path& file) const {
    std::error_code ec;
    const bool sameFile = lock_ == platform::kInvalidHandle || platform::IsSameFile(lock_, file);
    const std::uintmax_t size = fs::file_size(file, ec);
    const bool sameSize = !ec && size == snapshot_.size;
    const fs::file_time_type modified = fs::last_write_time(file, ec);
    return sameFile && sameSize && !ec && modified == snapshot_.modified;
}

void ResourceArchive::CheckUnchanged(const std::vector<EntryFacts>& entries) const {
    if (!IsAsRead(path_) || CrcOf(entries, texName_) != snapshot_.texCrc) {
        throw ChangedMeanwhile();
    }
}

void ResourceArchive::Open(const fs::path& path, ArchiveUse use) {
    Unlock();
    open_ = false;
    proven_ = nullptr;
    path_ = path;
    texName_.clear();
    if (use == ArchiveUse::Change) {
        Lock();
    }
    try {
        zip_.SetZipFileName(path);
        if (zip_.ErrCode() != kZipOk && zip_.ErrCode() != kZipGarbageAtEnd) {
            throw ArchiveUnreadable("Zip Error: " + zip_.ErrMessage());
        }
        // The stem as UTF-8 on every system, as the entry names come from libzip.
        if (!IsKnownArchiveName(zip_, DisplayName(path.stem()))) {
            throw NotResourceArchive(
                "Not an Tessaline ZIP archive. (" + DisplayName(path.filename()) +
                " holds a file without the archive's own name; resource archives must keep their name.)");
        }
    } catch (...) {
        Unlock();
        throw;
    }
    texName_ = TexNameForArchive(zip_);
    snapshot_ = TakeSnapshot(DirectoryOf(zip_));
    open_ = true;
}

void ResourceArchive::CheckTexEntry(bool links) const {
    if (texName_.empty()) {
        return; // the component says there is none
    }
    const std::string entry = "The TEX entry \"" + texName_ + "\" of the archive " + Quoted(path_);
    std::size_t named = 0;
    bool link = false;
    for (std::size_t i = 0; i < zip_.Count(); ++i) {
        if (zip_.Entry(i).name == texName_) {
            ++named;
            link = link || zip_.Entry(i).symlink;
        }
    }
    // ZIP readers disagree on which of two entries of one name counts: none is taken.
    if (named > 1) {
        throw Error(entry + " is stored " + std::to_string(named) +
                    " times: the archive is refused, since programs disagree on which one counts.");
    }
    if (texName_.back() == '/' || texName_.back() == '\\') {
        throw Error(entry + " is a folder, not a file: the archive is refused.");
    }
    if (links && link) {
        throw Error(entry + " is a symbolic link, not a file: the archive is refused.");
    }
}

fs::path ResourceArchive::ExtractTex(const fs::path& folder) {
    CheckTexEntry(false);
    // An entry named like the archive, extracted beside it, would replace the archive it comes from.
    if (!texName_.empty()) {
        fs::path target;
        try {
            target = SafeEntryPath(folder, texName_);
        } catch (const Error&) {
            // The component refuses the name itself, in its own order.
        }
        std::error_code ec;
        if (!target.empty() && fs::equivalent(target, path_, ec)) {
            throw Error("The TEX entry \"" + texName_ + "\" would be extracted over the archive " +
                        Quoted(path_) + " itself: nothing was extracted.");
        }
    }
    zip_.FSpecArgs().clear();
    zip_.FSpecArgs().push_back(texName_);
    zip_.SetExtrBaseDir(folder);
    proven_ = nullptr;
    zip_.Extract();
    proven_ = zip_.LastProven();
    return TexPathIn(folder);
}

fs::path ResourceArchive::TexPathIn(const fs::path& folder) const {
    if (texName_.empty()) {
        throw Error(kNoTexFileMessage);
    }
    return SafeEntryPath(folder, texName_);
}

std::unique_ptr<ByteSource> ResourceArchive::OpenTex() const {
    CheckTexEntry(false);
    return zip_.OpenEntry(texName_);
}

std::unique_ptr<ByteSource> ResourceArchive::OpenTexPieces() const {
    CheckTexEntry(true);
    return zip_.OpenPieces(texName_);
}

fs::path ResourceArchive::OriginalOf(const fs::path& archive) {
    // An update replaces the file a link points to: its original goes beside that file, where every link
    // to it finds the same one.
    fs::path original = archive;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(archive, ec))) {
        const fs::path target = fs::canonical(archive, ec);
        if (!ec) {
            original = target;
        }
    }
    original += ".orig";
    return original;
}

namespace {

// A durable copy of from at to, through a temporary name beside it, so that to is whole or absent.
// beforeRename runs with the copy once it is whole, just before it is renamed over to; an exception it
// throws leaves to as it was.
void CopyDurably(const fs::path& from, const fs::path& to,
                 const std::function<void(const fs::path& copy)>& beforeRename = {}) {
    fs::path temp = to;
    // Named as the update's own temporary files, so the next update here removes it after a kill.
    temp += OwnedTempName(".", ".tmp");
    std::error_code ec;
    fs::remove(temp, ec);
    std::string reason;
    const bool copied = platform::CloneFile(from, temp, reason);
    if (copied && beforeRename) {
        try {
            beforeRename(temp);
        } catch (...) {
            fs::remove(temp, ec);
            throw;
        }
    }
    if (!copied || !platform::ReplaceFile(temp, to, reason)) {
        fs::remove(temp, ec);
        throw Error("Cannot copy " + Quoted(from) + " to " + Quoted(to) + ": " + reason);
    }
}

} // namespace

namespace {

// Anything but a file of its own under the original's name (a folder, a link to nothing or to the archive)
// is no way back.
bool IsOwnFile(const fs::path& original, const fs::path& archive) {
    std::error_code ec;
    return fs::is_regular_file(original, ec) && !fs::equivalent(original, archive, ec);
}

Error NoFileAt(const fs::path& original, const std::string& consequence) {
    return Error(Quoted(original) + " is not a file of its own: " + consequence);
}

Error NotTrueOriginal(const fs::path& original, const fs::path& archive, const std::string& why) {
    return Error(Quoted(original) + " is no intact original of " + Quoted(archive) + ": " + why +
                 " The archive was not restored.");
}

// Only what Open would take for this archive goes back over it: a ZIP archive that reads, every entry of
// it whole with its CRC, and every name carrying the archive's own. copy is the bytes to test.
void CheckTrueOriginal(const fs::path& copy, const fs::path& original, const fs::path& archive) {
    ZipMaster zip;
    zip.SetZipFileName(copy);
    if (zip.ErrCode() != kZipOk && zip.ErrCode() != kZipGarbageAtEnd) {
        std::string reason = zip.ErrMessage();
        // The reason names the temporary copy; the user knows the original.
        const std::string temp = Quoted(copy);
        if (const std::size_t at = reason.find(temp); at != std::string::npos) {
            reason.replace(at, temp.size(), Quoted(original));
        }
        throw NotTrueOriginal(original, archive, reason);
    }
    // By the name of the file it is the original of: for a link, the file the link points to.
    if (!IsKnownArchiveName(zip, DisplayName(original.stem().stem()))) {
        throw NotTrueOriginal(original, archive,
                              "it holds a file without the archive's own name, so it is another archive.");
    }
    try {
        zip.TestEntries();
    } catch (const Error& e) {
        throw NotTrueOriginal(original, archive, e.what());
    }
}

} // namespace

bool ResourceArchive::KeepOriginal() const {
    const fs::path original = OriginalOf(path_);
    std::error_code ec;
    if (!keepOriginal_) {
        return false;
    }
    if (fs::exists(fs::symlink_status(original, ec))) {
        if (IsOwnFile(original, path_)) {
            return false;
        }
        throw NoFileAt(original, "the original cannot be kept there. The archive was not updated.");
    }
    try {
        CopyDurably(path_, original);
    } catch (const Error& e) {
        throw Error(std::string(e.what()) + ". The original was not kept: the archive was not updated.");
    }
    return true;
}

void ResourceArchive::RestoreOriginal(const fs::path& archive) {
    const fs::path original = OriginalOf(archive);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(original, ec)) && !IsOwnFile(original, archive)) {
        throw NoFileAt(original, "it holds no original. The archive was not restored.");
    }
    if (!fs::is_regular_file(original, ec)) {
        throw Error("No original of " + Quoted(archive) + " is kept (" + Quoted(original) + " is missing).");
    }
    // A link there names some file of the user's, which is no copy Quornel kept.
    if (platform::IsLink(original)) {
        throw NotTrueOriginal(original, archive, "it is a link to another file, not a copy kept by Quornel.");
    }
    // The original goes back over the file a link points to, the link kept.
    fs::path target = archive;
    if (fs::is_symlink(fs::symlink_status(archive, ec))) {
        target = fs::canonical(archive, ec);
        if (ec) {
            throw Error("Cannot restore " + Quoted(archive) + ": " + ec.message());
        }
    }
    bool busy = false;
    std::string reason;
    const platform::FileHandle lock = platform::LockFile(archive, busy, reason);
    if (busy) {
        throw Error("The archive " + Quoted(archive) + " is in use by another program: it was not restored.");
    }
    platform::FileHandle held = lock;
    // Windows renames nothing over an open file, this lock included: it goes once the copy is whole. Until
    // then it kept other Quornels away; the rename itself fails should another program open it meanwhile.
    const auto release = [&held] {
        platform::CloseFile(held);
        held = platform::kInvalidHandle;
    };
    // What goes back is tested as it will lie there, so that a file changed meanwhile is caught too.
    const auto check = [&](const fs::path& copy) {
        CheckTrueOriginal(copy, original, archive);
#ifdef _WIN32
        release();
#endif
    };
    try {
        CopyDurably(original, target, check);
    } catch (...) {
        release();
        throw;
    }
    release();
}

void ResourceArchive::ReplaceTexFrom(const fs::path& folder) {
    CheckTexEntry(true);
    zip_.SetRootDir(folder);
    zip_.FSpecArgs().clear();
    zip_.FSpecArgs().push_back(texName_);
    ReplaceWith([this] { zip_.Add(); });
}

void ResourceArchive::ReplaceWith(const std::function<void()>& add) {
    // The lock passes to the new archive before it replaces the old one, so no other process can slip in.
    platform::FileHandle newLock = platform::kInvalidHandle;
    // The original is kept once the archive is known to be the one Open read, before anything is written.
    bool keptNow = false;
    zip_.BeforeUpdate = [this, &keptNow](const std::vector<EntryFacts>& entries) {
        CheckUnchanged(entries);
        // Asked again should the update start over: the original it kept the first time stays its own.
        keptNow = KeepOriginal() || keptNow;
    };
    zip_.BeforeReplace = [&](const fs::path& newArchive) {
        if (lock_ != platform::kInvalidHandle) {
            bool busy = false;
            std::string reason;
            newLock = platform::LockFile(newArchive, busy, reason);
#ifdef _WIN32
            // Windows renames nothing over a file that is open, our own lock included: it goes just before
            // the rename, the new archive being locked already, and is taken again should the rename fail.
            if (newLock != platform::kInvalidHandle) {
                Unlock();
            }
#endif
        }
    };
    // A program that takes no lock (one appending in place, a copy renamed over the archive) may have
    // finished while the new archive was written: checked again as the new archive takes the old one's place.
    bool changedMeanwhile = false;
    zip_.StillTheSame = [this, &changedMeanwhile](const fs::path& archiveNow) {
        changedMeanwhile = !IsAsRead(archiveNow);
        return !changedMeanwhile;
    };
    // Set when, between our lock's release and the rename, another program took the old archive.
    bool takenMeanwhile = false;
    // Whether the new archive took the old one's place, and so holds the lock.
    const auto adoptNewLock = [&] {
        const bool replaced = newLock != platform::kInvalidHandle && platform::IsSameFile(newLock, path_);
        if (replaced) {
            Unlock();
            lock_ = newLock;
        } else {
            platform::CloseFile(newLock);
#ifdef _WIN32
            if (lock_ == platform::kInvalidHandle && newLock != platform::kInvalidHandle) {
                try {
                    Lock();
                } catch (const Error&) {
                    // Another program took the old archive meanwhile, which refused the rename.
                    takenMeanwhile = true;
                }
            }
#endif
        }
        newLock = platform::kInvalidHandle;
        zip_.BeforeUpdate = nullptr;
        zip_.BeforeReplace = nullptr;
        zip_.StillTheSame = nullptr;
        zip_.TrustProven(nullptr);
        // Whatever came of it, the next update proves its pieces again.
        proven_ = nullptr;
        return replaced;
    };
    zip_.TrustProven(proven_);
    try {
        add();
    } catch (...) {
        // A failure after the replacement (in an event handler) leaves our own new archive: it is the
        // one to compare with next time. Any other failure changed nothing.
        const bool replaced = adoptNewLock();
        if (replaced) {
            snapshot_ = TakeSnapshot(DirectoryOf(zip_));
        } else if (keptNow) {
            // The archive is as it was: the copy made for this change goes too, leaving the folder as it was.
            std::error_code ec;
            fs::remove(OriginalOf(path_), ec);
        }
        if (changedMeanwhile && !replaced) {
            throw ChangedMeanwhile();
        }
        if (takenMeanwhile) {
            throw Error("The archive " + Quoted(path_) +
                        " is in use by another program: it was not updated.");
        }
        throw;
    }
    adoptNewLock();
    snapshot_ = TakeSnapshot(DirectoryOf(zip_));
    if (zip_.SuccessCnt() != 1) {
        throw Error("The archive " + DisplayName(path_) + " was not updated.");
    }
}

void ResourceArchive::ReplaceTex(const fs::path& texFile) {
    if (texName_.empty()) {
        throw Error(kNoTexFileMessage);
    }
    CheckTexEntry(true);
    // Stored as it is, a file that is no TEX file (or the archive itself) would leave an archive that
    // every later command refuses.
    const std::string refused = "The file " + Quoted(texFile) + " was not stored: ";
    const std::string unchanged = " The archive was not changed.";
    std::error_code ec;
    if (fs::equivalent(texFile, path_, ec)) {
        throw Error(refused + "it is the archive itself." + unchanged);
    }
    {
        FileStream tex(texFile, FileStream::Mode::Read);
        NullReporter quiet;
        try {
            ReadCatalogue(tex, TypeFilters{}, quiet);
        } catch (const Error& e) {
            throw Error(refused + e.what() + unchanged);
        }
    }
    // Read where it lies, piece by piece: a 2 GiB file is never held whole, nor copied first.
    ReplaceWith([this, &texFile] { zip_.AddFile(texFile, texName_); });
}

} // namespace quornel
