// One resource archive as both programs use it: open it (read its directory, recognise it by its entries'
// names, find its TEX entry), extract the TEX entry into a folder, and replace it from a file. The rules
// of the archive live here once; ZipMaster does the ZIP work underneath and raises the events (messages,
// progress) the caller wires to its own display through Component().
#pragma once

#include "archive/ZipMaster.h"
#include "common/Error.h"
#include "common/platform/Platform.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quornel {

// The directory could not be read. The component has already raised its message event with the reason;
// the text is "Zip Error: " and that reason.
class ArchiveUnreadable : public Error {
public:
    using Error::Error;
};

// An entry of the archive lacks the archive's own name: renamed archives are refused.
class NotResourceArchive : public Error {
public:
    using Error::Error;
};

// Another program (another Quornel) holds the archive's lock: the message says what that leaves.
class ArchiveHeld : public Error {
public:
    using Error::Error;
};

// What the caller means to do with an archive it opens.
enum class ArchiveUse {
    Read,   // list or extract only
    Change, // replace the TEX entry later: the archive is locked from Open to the end
};

class ResourceArchive {
public:
    ResourceArchive() = default;
    ~ResourceArchive();
    ResourceArchive(const ResourceArchive&) = delete;
    ResourceArchive& operator=(const ResourceArchive&) = delete;

    // The component underneath, for its events, its busy flag and its versions.
    ZipMaster& Component() { return zip_; }
    const ZipMaster& Component() const { return zip_; }

    // Reads the archive's directory and recognises it by its file name's stem (taken as UTF-8). Throws
    // ArchiveUnreadable or NotResourceArchive; bytes after the archive's end are only reported (message
    // event). An archive without a TEX entry opens, with TexName() empty. For ArchiveUse::Change the
    // archive is locked first (Error when another process holds it) and stays locked, through every
    // update, until the next Open or the end of this object: no other Quornel changes it meanwhile.
    void Open(const std::filesystem::path& path, ArchiveUse use = ArchiveUse::Read);
    // For an archive Open took for reading while another program held it: takes the lock now, for a
    // change. Throws ArchiveHeld while the other still holds it. What Open read stays the comparison, so
    // a replacement refuses an archive the other changed meanwhile.
    void Hold();
    bool Held() const { return lock_ != platform::kInvalidHandle; }
    bool IsOpen() const { return open_; }
    const std::filesystem::path& Path() const { return path_; }
    // The TEX entry's stored name; empty when the archive holds none.
    const std::string& TexName() const { return texName_; }

    // Extracts the TEX entry under folder (at its stored folder path) and returns where it landed. Throws
    // Error (kNoTexFileMessage when there is no TEX entry; a TEX entry of a name stored twice, a folder or
    // a symbolic link is refused).
    std::filesystem::path ExtractTex(const std::filesystem::path& folder);
    // Where ExtractTex puts the TEX entry under folder and ReplaceTexFrom takes it from: the stored folders
    // and name made portable, which may differ from the stored name ("dir\name.tex", "aux.tex"). Throws
    // Error for a name that extraction refuses, or when there is no TEX entry.
    std::filesystem::path TexPathIn(const std::filesystem::path& folder) const;

    // The TEX entry inflated in memory as it is read, for reading without writing anything to disk (the
    // catalogue): the rules of ExtractTex but the one of the target folder. Throws Error.
    std::unique_ptr<ByteSource> OpenTex() const;
    // The same read piece by piece, for an entry Quornel wrote in pieces; nullptr for any other entry.
    std::unique_ptr<ByteSource> OpenTexPieces() const;

    // Replaces the TEX entry by the file at its stored name under folder, where ExtractTex put it. The
    // archive is rewritten through a temporary file: it is either unchanged or fully updated. Throws Error,
    // also when the archive is no longer the one Open read (another file, another size or modification
    // time, or another TEX entry CRC): then nothing is changed.
    void ReplaceTexFrom(const std::filesystem::path& folder);
    // Replaces the TEX entry by any file, read where it lies. Throws Error.
    void ReplaceTex(const std::filesystem::path& texFile);

    // Before the first change of an archive, both replacements keep the archive as it was beside it, as
    // OriginalOf names it, made durable before the change begins. Later changes keep that first original.
    // On by default; off, nothing is kept.
    void SetKeepOriginal(bool keep) { keepOriginal_ = keep; }
    // "NAME.zip.orig": beside the archive, where the user finds it, under a name the game does not load.
    static std::filesystem::path OriginalOf(const std::filesystem::path& archive);
    // Puts the kept original back over the archive in one rename (the original stays kept). Throws Error
    // when there is none, or when another program holds the archive.
    static void RestoreOriginal(const std::filesystem::path& archive);

private:
    // The archive as Open (or the last update) left it.
    struct Snapshot {
        std::uint64_t size = 0;
        std::filesystem::file_time_type modified{};
        std::uint32_t texCrc = 0;
    };

    // The TEX entry's rules for every command: the only entry of its name, and a file, not a folder;
    // with links, not a symbolic link either (extraction refuses those itself).
    void CheckTexEntry(bool links) const;
    // Throws ArchiveHeld, its message ending in "it " + outcome, when another program holds the archive.
    void Lock(const std::string& outcome = "was not opened.");
    void Unlock();
    Snapshot TakeSnapshot(const std::vector<EntryFacts>& entries) const;
    // Keeps the original unless one is kept or keeping is off; whether it made one.
    bool KeepOriginal() const;
    void CheckUnchanged(const std::vector<EntryFacts>& entries) const;
    // Whether file is the archive as the snapshot saw it: the file locked, its size and modification time.
    bool IsAsRead(const std::filesystem::path& file) const;
    Error ChangedMeanwhile() const;
    // The replacement's protocol around add, which writes the new archive: the checks, the original, the
    // lock.
    void ReplaceWith(const std::function<void()>& add);

    ZipMaster zip_;
    std::filesystem::path path_;
    std::string texName_;
    bool open_ = false;
    platform::FileHandle lock_ = platform::kInvalidHandle;
    Snapshot snapshot_;
    // What the last extraction proved of the TEX entry of the archive as Open read it: the update copies
    // those pieces without inflating them again, the archive being held to the snapshot up to the rename.
    std::shared_ptr<const ProvenPieces> proven_;
    bool keepOriginal_ = true;
};

} // namespace quornel
