// The folder import for files picked one by one (several pictures dropped on the list), and the one line
// each file's outcome is told in, for the console and the window alike.
#pragma once

#include "import/FolderImport.h"

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quornel {

// The files, sorted by path, each matched to its entry as MatchFolder matches the files of its folder; a
// second file for one entry is a duplicate, whichever folder it comes from. A file that is not a regular file
// takes no entry. Throws Error when a file's folder cannot be read.
std::vector<FolderMatch> MatchFiles(std::span<const std::filesystem::path> files,
                                    std::span<const FolderEntry> entries);

// "wall.tga: imported ("wall" at offset 100)", "odd.tga: refused ("odd" at offset 300): <reason>",
// "notes.txt: no matching entry": the file's name without its folder.
std::string FolderResultLine(const FolderResult& result, std::span<const FolderEntry> entries);

} // namespace quornel
