#include "archive/ResourceArchive.h"

#include "archive/ArchiveNames.h"
#include "common/FileStream.h"
#include "common/TempFolder.h"

namespace quornel {

namespace fs = std::filesystem;

void ResourceArchive::Open(const fs::path& path) {
    open_ = false;
    path_ = path;
    texName_.clear();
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
    texName_ = TexNameForArchive(zip_);
    open_ = true;
}

fs::path ResourceArchive::ExtractTex(const fs::path& folder) {
    zip_.FSpecArgs().clear();
    zip_.FSpecArgs().push_back(texName_);
    zip_.SetExtrBaseDir(folder);
    zip_.Extract();
    return SafeEntryPath(folder, texName_);
}

void ResourceArchive::ReplaceTexFrom(const fs::path& folder) {
    zip_.SetRootDir(folder);
    zip_.FSpecArgs().clear();
    zip_.FSpecArgs().push_back(texName_);
    zip_.Add();
    if (zip_.SuccessCnt() != 1) {
        throw Error("The archive " + DisplayName(path_) + " was not updated.");
    }
}

void ResourceArchive::ReplaceTex(const fs::path& texFile) {
    if (texName_.empty()) {
        throw Error(kNoTexFileMessage);
    }
    // The component adds an entry from its stored name under a root folder, so a copy is staged there.
    TempFolder stage;
    const fs::path staged = SafeEntryPath(stage.Path(), texName_);
    fs::create_directories(staged.parent_path());
    WriteWholeFile(staged, ReadWholeFile(texFile));
    ReplaceTexFrom(stage.Path());
}

} // namespace quornel
