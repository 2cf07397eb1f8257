// Emptying the temporary directory before each extraction and at exit.
#pragma once

#include <filesystem>
#include <vector>

namespace quornel {

// Deletes everything inside tempPath (the "TempPath" value as read) and keeps the folder itself: files of
// any attribute, hidden ones included, and folders after clearing them. A file that cannot be deleted is
// passed over; a folder that cannot be removed raises Error at once. A symbolic link is removed itself and
// never followed. A folder that does not exist is left alone.
//
// Refuses with Error, before deleting anything, an empty tempPath, a file-system root, a path that is not a
// folder, a folder that holds any of protectedPaths (the program, its settings file, the open archive; names
// compared as the file system compares them), and a path that is not a full path (on Windows "C:Work" or
// "\\Work", which name a folder below a drive's working folder).
void ClearTempDir(const std::filesystem::path& tempPath,
                  const std::vector<std::filesystem::path>& protectedPaths = {});

} // namespace quornel
