// The TEX file a use case works on: an archive's TEX entry extracted into a private folder, or a loose TEX
// file; and the kept original of an archive, opened under the archive's own name.
#pragma once

#include "archive/ResourceArchive.h"
#include "common/TempFolder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quornel {

// An archive by its extension or by the signature of a local header or of an empty archive's end record.
bool LooksLikeArchive(const std::filesystem::path& path);

// One resource archive, recognised as the window recognises it; Error when it holds no TEX entry.
std::unique_ptr<ResourceArchive> OpenTexArchive(const std::filesystem::path& path, ArchiveUse use);

struct OpenedTex {
    std::unique_ptr<ResourceArchive> archive; // none for a loose TEX file
    std::unique_ptr<TempFolder> temp;
    std::filesystem::path texPath;
};

// The archive's TEX entry in a private folder removed at the end, or the TEX file itself.
OpenedTex OpenTexOf(const std::filesystem::path& path, ArchiveUse use = ArchiveUse::Read);

// The TEX of another copy of archive (its kept original, or any archive or TEX file given): an archive is
// opened through a private copy named as archive, whose name its entries carry. Throws Error.
OpenedTex OpenOtherCopy(const std::filesystem::path& copy, const std::filesystem::path& archive);

// Writes a new ZIP of the files named (relative to folder, '/' separated) through a temporary file that
// replaces target when complete. Throws Error "Cannot create <what>: <reason>".
void WriteNewArchive(const std::filesystem::path& target, const std::filesystem::path& folder,
                     const std::vector<std::string>& names, const std::string& what);

} // namespace quornel
