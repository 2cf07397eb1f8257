/*
 * Gives the callers a TEX file on disk, whether they name an archive or a loose TEX file, and
 * builds new ZIP archives. LooksLikeArchive decides which way a path goes; for an archive the TEX
 * entry is extracted into a temporary folder that the returned OpenedTex owns. The texPath of an
 * archive is therefore good only while that OpenedTex lives.
 */
#include "workspace/Container.h"

#include "archive/ZipMaster.h"
#include "common/AsciiCase.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/platform/Platform.h"

namespace fs = std::filesystem;

namespace quornel {

namespace {

// The end record of an archive without entries, which libzip opens for adding.
constexpr std::uint8_t kEmptyZip[22] = {'P', 'K', 5, 6};

} // namespace

bool LooksLikeArchive(const fs::path& path) {
    // The extension alone is enough, without opening the file, so a damaged .zip fails later as an
    // archive instead of being taken for a loose TEX file.
    if (AsciiUpper(DisplayName(path.extension())) == ".ZIP") {
        return true;
    }
    FileStream in(path, FileStream::Mode::Read);
    std::uint8_t magic[4] = {};
    // A file shorter than four bytes holds no signature and counts as no archive.
    if (in.Read(magic) != 4) {
        return false;
    }
    return magic[0] == 'P' && magic[1] == 'K' &&
           ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
}

std::unique_ptr<ResourceArchive> OpenTexArchive(const fs::path& path, ArchiveUse use) {
    auto archive = std::make_unique<ResourceArchive>();
    archive->Open(path, use);
    if (archive->TexName().empty()) {
        throw Error(kNoTexFileMessage);
    }
    return archive;
}

OpenedTex OpenTexOf(const fs::path& path, ArchiveUse use) {
    OpenedTex opened;
    if (!fs::exists(path)) {
        throw Error("File not found: " + DisplayName(path));
    }
    if (LooksLikeArchive(path)) {
        opened.archive = OpenTexArchive(path, use);
        opened.temp = std::make_unique<TempFolder>();
        opened.texPath = opened.archive->ExtractTex(opened.temp->Path());
    } else {
        // A loose file is used where it lies: archive and temp stay null, and writes to texPath
        // change the user's own file.
        opened.texPath = path;
    }
    return opened;
}

OpenedTex OpenOtherCopy(const fs::path& copy, const fs::path& archive) {
    if (!fs::is_regular_file(copy)) {
        throw Error("File not found: " + DisplayName(copy));
    }
    if (!LooksLikeArchive(copy)) {
        return OpenTexOf(copy);
    }
    OpenedTex opened;
    opened.temp = std::make_unique<TempFolder>();
    // A kept original may have another file name, so the copy is given the name of archive before
    // it is opened.
    const fs::path named = opened.temp->Path() / archive.filename();
    std::string reason;
    if (!platform::CloneFile(copy, named, reason)) {
        throw Error("Cannot read " + DisplayName(copy) + ": " + reason);
    }
    opened.archive = OpenTexArchive(named, ArchiveUse::Read);
    // The subfolder keeps the extracted files apart from the cloned archive in the same temporary
    // folder.
    opened.texPath = opened.archive->ExtractTex(opened.temp->Path() / "tex");
    return opened;
}

void WriteNewArchive(const fs::path& target, const fs::path& folder, const std::vector<std::string>& names,
                     const std::string& what) {
    TempFolder stage;
    const fs::path building = stage.Path() / "new.zip";
    WriteWholeFile(building, kEmptyZip);
    ZipMaster zip;
    std::string lastError;
    zip.OnMessage = [&lastError](int code, const std::string& message) {
        // Only messages with a positive code are kept, the latest replacing the one before, as the
        // reason for the Errors below.
        if (code > 0) {
            lastError = message;
        }
    };
    zip.SetZipFileName(building);
    if (zip.ErrCode() != kZipOk) {
        throw Error("Cannot create " + what + ": " + lastError);
    }
    zip.SetRootDir(folder);
    zip.FSpecArgs() = names;
    zip.Add();
    // One file that could not be added fails the whole archive; target has not been touched by
    // then.
    if (zip.SuccessCnt() != static_cast<int>(names.size())) {
        throw Error("Cannot create " + what + ": " + lastError);
    }
    WriteFileAtomically(target, ReadWholeFile(building));
}

} // namespace quornel
