// Whether a file still holds what exporting its entry writes: how the folder import tells an edited picture
// from one left as it was exported.
#pragma once

#include "export/ExportCommand.h"

#include <filesystem>

namespace quornel {

class FileStream;

// Exports the entry into memory (as a PNG picture for a ".png" file, else the kind's own export) and
// compares the bytes with file's; nothing is written. False when the file cannot be read or the export
// fails.
bool SameAsExport(FileStream& tex, bool xbox, const ExportItem& item, const std::filesystem::path& file);

} // namespace quornel
