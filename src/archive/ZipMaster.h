// The ZIP archive component: reads an archive's directory, extracts entries under a base folder and adds
// files back, replacing the entry of the same name. Built on libzip; compression for adding is libdeflate.
// Every event is raised on the caller's thread, nested inside the call that causes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quornel {

class ByteSource;
// An entry whose every piece an extraction inflated on its own and found to be what its record says.
struct ProvenPieces;

// The error codes of ErrCode() and of the message event. 0 is success; 10204 is success with bytes after
// the end of the archive (they are dropped by the next update). Every other code is a failure.
inline constexpr int kZipOk = 0;
inline constexpr int kZipGarbageAtEnd = 10204;
inline constexpr int kZipNoFileName = 10001;
inline constexpr int kZipBusy = 10002;
inline constexpr int kZipCannotRead = 10003;
// A libzip failure while opening: kZipLibzipBase + libzip's ZIP_ER_* code (10119: not a zip archive).
inline constexpr int kZipLibzipBase = 10100;

inline constexpr char kGarbageAtEndMessage[] = "Warning - Garbage at the end of the zipfile!";
inline constexpr char kNoTexFileMessage[] = "No TEX file found in the archive.";

// Bounds on what one entry may expand to. Flat textures deflate at 10-50:1, and deflate itself cannot pass
// about 1032:1, so only data that is nearly all one run reaches kMaxExpansionRatio; it is refused once the
// entry is past kRatioCheckedFrom. A TEX file addresses its entries with 32-bit offsets: nothing real is
// larger than kMaxEntrySize.
inline constexpr std::uint64_t kMaxExpansionRatio = 1000;
inline constexpr std::uint64_t kRatioCheckedFrom = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxEntrySize = std::uint64_t{4} << 30;

enum class ProgressType {
    TotalFiles2Process, // fileSize is the number of files of the batch
    TotalSize2Process,  // fileSize is the batch's total number of bytes
    NewFile,            // a file starts; fileSize is its size
    ProgressUpdate,     // fileSize is the number of bytes of the current file done so far
    EndOfItem,          // the file is complete and closed
    EndOfBatch,         // once, after every file of a successful batch is complete and closed
};

// Steps of an archive rewrite, for the fault hook of the tests.
enum class ArchiveWriteStep {
    BeginWrite, // the temporary file is about to be created
    Write,      // a block is about to be written to the temporary file
    Sync,       // the temporary file is about to be flushed to disk
    Rename,     // the temporary file is about to replace the archive
    Committed,  // the archive has been replaced and its folder flushed
};

// What the directory says of one entry.
struct EntryFacts {
    std::string name;       // exactly as stored (libzip's UTF-8 form)
    std::uint32_t crc = 0;  // of the uncompressed data
    std::uint64_t size = 0; // uncompressed
    bool symlink = false;   // marked as a Unix symbolic link
};

class ZipMaster {
public:
    ZipMaster();
    ~ZipMaster();
    ZipMaster(const ZipMaster&) = delete;
    ZipMaster& operator=(const ZipMaster&) = delete;

    // The "libraries" are libzip itself: loading always succeeds. They only decide what the versions show.
    bool LoadZipLibrary();
    bool LoadUnzipLibrary();
    void UnloadZipLibrary();
    void UnloadUnzipLibrary();
    // major * 100 + minor of libzip (107 for 1.7.3); 0 while the library is not loaded.
    int ZipLibraryVersion() const;
    int UnzipLibraryVersion() const;
    // libzip's own version text, such as "1.7.3".
    std::string Version() const;

    // True while SetZipFileName, Extract or Add runs (also while their events run).
    bool Busy() const { return busy_; }

    // Reads the archive's directory at once. ErrCode() is then kZipOk, kZipGarbageAtEnd (reported through
    // the message event, the archive still accepted) or a failure code, already reported through the
    // message event; after a failure the directory is empty. While Busy() nothing changes but ErrCode(),
    // which is kZipBusy (also reported).
    void SetZipFileName(const std::filesystem::path& path);
    const std::filesystem::path& ZipFileName() const { return zipFileName_; }
    int ErrCode() const { return errCode_; }
    const std::string& ErrMessage() const { return errMessage_; }

    // The directory last read, in archive order; names exactly as stored (libzip's UTF-8 form), folder
    // part included.
    std::size_t Count() const { return entries_.size(); }
    const std::string& EntryName(std::size_t index) const { return entries_.at(index).name; }
    const EntryFacts& Entry(std::size_t index) const { return entries_.at(index); }

    // The names to extract or add; cleared and filled by the caller before each Extract or Add.
    std::vector<std::string>& FSpecArgs() { return fspecArgs_; }
    const std::vector<std::string>& FSpecArgs() const { return fspecArgs_; }

    // Where Extract writes. Entries land at their stored folder path under it.
    void SetExtrBaseDir(const std::filesystem::path& dir) { extrBaseDir_ = dir; }
    const std::filesystem::path& ExtrBaseDir() const { return extrBaseDir_; }
    // What the names given to Add are relative to.
    void SetRootDir(const std::filesystem::path& dir) { rootDir_ = dir; }
    const std::filesystem::path& RootDir() const { return rootDir_; }
    // Kept for the window; libzip needs no library folder.
    void SetDLLDirectory(const std::filesystem::path& dir) { dllDirectory_ = dir; }
    const std::filesystem::path& DLLDirectory() const { return dllDirectory_; }

    // Extracts the entries named in FSpecArgs (exact stored names) under ExtrBaseDir, recreating their
    // folders and overwriting existing files. Every name is checked before anything is written: an empty
    // name (kNoTexFileMessage), a name that is absolute, has a drive letter or holds a ".." step ("\" counts
    // as a separator), a symbolic-link entry or a name not in the archive raises Error and writes nothing.
    // An entry that expands beyond kMaxEntrySize, beyond kMaxExpansionRatio once past kRatioCheckedFrom,
    // or beyond the free space of ExtrBaseDir is refused the same way, before anything is written.
    // A failure while writing removes the partly written file and raises Error. EndOfBatch is raised only
    // when every file is complete and closed.
    void Extract();
    // What the last Extract proved of a TEX-like entry with a record: every piece inflated on its own,
    // each checked as an update checks the pieces it copies; nullptr when nothing was proven (no record,
    // a piece that failed and the entry inflated whole instead, an entry too large to hold).
    std::shared_ptr<const ProvenPieces> LastProven() const { return lastProven_; }

    // The entry of that exact stored name as bytes inflated on demand, nothing written to disk: checked as
    // Extract checks it (name, link, encryption, method, the expansion bounds). Reads go forward through
    // the stream and keep only the bytes asked for (and announced through WillRead); a read behind them
    // starts the stream again. The CRC is not checked, since the stream is not read to its end. The source
    // keeps the archive open until it is destroyed. Throws Error.
    // An entry written in pieces with a record that agrees with it is read piece by piece instead: any read
    // inflates only the pieces it needs.
    std::unique_ptr<ByteSource> OpenEntry(const std::string& name) const;
    // The entry read piece by piece, or nullptr when it has no record that agrees with it. Throws Error as
    // OpenEntry does.
    std::unique_ptr<ByteSource> OpenPieces(const std::string& name) const;

    // Reads every entry of the archive to its end, as a test of it does: Error naming the first entry that
    // does not inflate, is cut short or fails its CRC, or lies beyond the bounds Extract keeps. Encrypted
    // entries are read as they are stored, their CRC unchecked (there is no password).
    void TestEntries() const;

    // Adds the files named in FSpecArgs, taken relative to RootDir and stored under that relative name,
    // replacing the first entry of the same name. Deflated in pieces by libdeflate, which libzip copies as
    // it is (files with a store-only extension, and data that does not shrink, are stored); every other
    // entry keeps its bytes, compression and name. The archive is rewritten through a
    // temporary file in its folder that replaces it only once complete and flushed to disk; on any failure
    // the archive is left as it was, no temporary file remains and Error is raised. SuccessCnt() is the
    // number of files added. The directory is read again afterwards.
    // A file of more than one deflate piece (Deflate.h) is read piece by piece and written as the pieces
    // are compressed, never held whole, with a record of its pieces in its entry (SegmentRecord.h); it is
    // always deflated. When it replaces an entry with such a record, the pieces whose bytes did not
    // change are copied from the old entry instead of being compressed again, the result the same byte
    // for byte; every piece copied is inflated meanwhile to hold it to the record, and should one not be
    // what the record says the update starts over with the entry compressed whole (the archive untouched
    // until then). An entry without a record, or with one that disagrees with it, is compressed whole. A
    // file that changes while it is stored fails the update. A replaced entry that was encrypted is
    // written unencrypted: there is no password to give.
    void Add();
    // Add of one file from anywhere, stored under name: the file is read where it lies, no copy staged
    // under the root folder.
    void AddFile(const std::filesystem::path& file, const std::string& name);
    int SuccessCnt() const { return successCnt_; }
    // Pieces the next Add may copy without inflating them again, when the old entry has that name and the
    // very record proven. Only honoured with StillTheSame set: the caller vouches, by it, that the archive
    // is the one the proof read.
    void TrustProven(std::shared_ptr<const ProvenPieces> proven) { trusted_ = std::move(proven); }
    // How many copied pieces the last Add inflated to hold them to the record.
    std::size_t VerifiedPieces() const { return verifiedPieces_; }
    // How many pieces the last Add copied from the old entries.
    std::size_t ReusedPieces() const { return reusedPieces_; }

    // Events. Exceptions thrown by a handler end the operation (an update is then not made) and leave the
    // call they were raised in.
    std::function<void(int errCode, const std::string& message)> OnMessage;
    std::function<void(ProgressType type, const std::string& fileName, std::uint64_t fileSize)> OnProgress;
    std::function<void(std::uint64_t totalSize, int percent)> OnTotalProgress;
    // Called after every progress and total-progress event so the window can process pending events.
    std::function<void()> OnProcessEvents;

    // Called by Add once it has opened the archive for writing and before it changes anything, with the
    // archive's entries as they are now; an exception refuses the update (the archive stays as it was).
    std::function<void(const std::vector<EntryFacts>& entries)> BeforeUpdate;
    // Called by Add when the new archive is complete and closed, just before it replaces the archive, with
    // its temporary path (to take a lock that then holds the new archive). Exceptions are ignored.
    std::function<void(const std::filesystem::path& newArchive)> BeforeReplace;

    // Called by Add at the replacement's last moment with the path of the archive as it is then (on Linux
    // the old archive already swapped out under the temporary name, platform::ReplaceFileIfSame): false
    // refuses the update, the archive left as that other program made it. Unset, nothing is checked.
    std::function<bool(const std::filesystem::path& archiveNow)> StillTheSame;

    // For tests only: called before each step of an archive rewrite; returning false makes that step fail
    // as a system error would.
    std::function<bool(ArchiveWriteStep step)> WriteFaultHook;

private:
    class BusyGuard;
    struct Batch;

    void Message(int code, const std::string& text);
    void Progress(ProgressType type, const std::string& name, std::uint64_t size);
    void TotalProgress(std::uint64_t total, int percent);
    void ReadDirectory(bool report);
    // Add's work, list naming the files to add (path, entry name) once the component is known free.
    void AddFiles(const std::function<std::vector<std::pair<std::filesystem::path, std::string>>()>& list);
    // One attempt; with reuse, pieces of an old entry's record may be copied (ReuseRefused when they turn
    // out not to be what it says).
    void AddFilesOnce(const std::vector<std::pair<std::filesystem::path, std::string>>& files, bool reuse);

    bool zipLoaded_ = false;
    bool unzipLoaded_ = false;
    bool busy_ = false;
    bool haveDirectory_ = false; // the last read of zipFileName_ succeeded
    int errCode_ = kZipOk;
    std::string errMessage_;
    int successCnt_ = 0;
    std::size_t reusedPieces_ = 0;
    std::size_t verifiedPieces_ = 0;
    std::shared_ptr<const ProvenPieces> lastProven_;
    std::shared_ptr<const ProvenPieces> trusted_;
    std::filesystem::path zipFileName_;
    std::vector<EntryFacts> entries_;
    std::vector<std::string> fspecArgs_;
    std::filesystem::path extrBaseDir_;
    std::filesystem::path rootDir_;
    std::filesystem::path dllDirectory_ = "ZipDll";
};

} // namespace quornel
