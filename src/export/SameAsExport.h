// Whether a file still holds what exporting its entry writes: how the folder import tells an edited picture
// from one left as it was exported.
#pragma once

#include "export/ExportCommand.h"

#include <filesystem>
#include <span>
#include <vector>

namespace quornel {

class FileStream;

// Exports the entry into memory (as a PNG picture for a ".png" file, else the kind's own export) and
// compares the bytes with file's; nothing is written. False when the file cannot be read or the export
// fails.
bool SameAsExport(FileStream& tex, bool xbox, const ExportItem& item, const std::filesystem::path& file);

// SameAsExport of every item with its file (files[i] for items[i]), worked out on a few threads that read
// the TEX file at texPath through streams of their own: the checks of a folder import, which depend neither
// on each other nor on the imports that follow them. The TEX file must not change meanwhile.
std::vector<bool> SameAsExports(const std::filesystem::path& texPath, bool xbox,
                                std::span<const ExportItem> items,
                                std::span<const std::filesystem::path> files);

} // namespace quornel
