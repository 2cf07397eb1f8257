// One resource archive as both programs use it: open it (read its directory, recognise it by its entries'
// names, find its TEX entry), extract the TEX entry into a folder, and replace it from a file. The rules
// of the archive live here once; ZipMaster does the ZIP work underneath and raises the events (messages,
// progress) the caller wires to its own display through Component().
#pragma once

#include "archive/ZipMaster.h"
#include "common/Error.h"

#include <filesystem>
#include <string>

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

class ResourceArchive {
public:
    ResourceArchive() = default;
    ResourceArchive(const ResourceArchive&) = delete;
    ResourceArchive& operator=(const ResourceArchive&) = delete;

    // The component underneath, for its events, its busy flag and its versions.
    ZipMaster& Component() { return zip_; }
    const ZipMaster& Component() const { return zip_; }

    // Reads the archive's directory and recognises it by its file name's stem (taken as UTF-8). Throws
    // ArchiveUnreadable or NotResourceArchive; bytes after the archive's end are only reported (message
    // event). An archive without a TEX entry opens, with TexName() empty.
    void Open(const std::filesystem::path& path);
    bool IsOpen() const { return open_; }
    const std::filesystem::path& Path() const { return path_; }
    // The TEX entry's stored name; empty when the archive holds none.
    const std::string& TexName() const { return texName_; }

    // Extracts the TEX entry under folder (at its stored folder path) and returns where it landed. Throws
    // Error (kNoTexFileMessage when there is no TEX entry).
    std::filesystem::path ExtractTex(const std::filesystem::path& folder);

    // Replaces the TEX entry by the file at its stored name under folder, where ExtractTex put it. The
    // archive is rewritten through a temporary file: it is either unchanged or fully updated. Throws Error.
    void ReplaceTexFrom(const std::filesystem::path& folder);
    // Replaces the TEX entry by any file (a copy is staged under the entry's name first). Throws Error.
    void ReplaceTex(const std::filesystem::path& texFile);

private:
    ZipMaster zip_;
    std::filesystem::path path_;
    std::string texName_;
    bool open_ = false;
};

} // namespace quornel
