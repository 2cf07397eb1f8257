// Emptying the temporary directory before each extraction and at exit.
#pragma once

#include <filesystem>
#include <vector>

namespace quornel {

// The file that makes a folder Quornel's own temporary folder: only a folder holding it is ever emptied.
inline constexpr const char* kTempMarkerName = ".quornel-temp";

// What ClearTempDir does with a folder that does not exist.
enum class MissingTempDir {
    Leave, // nothing was extracted there (at exit)
    Make,  // made and marked, since the extraction that follows would make it unmarked
};

// Deletes everything inside tempPath (the "TempPath" value as read) and keeps the folder itself: files of
// any attribute, hidden ones included, and folders after clearing them. A file that cannot be deleted is
// passed over; a folder that cannot be removed raises Error at once. A symbolic link is removed itself and
// never followed, and a folder on another file system or mount (a mount point inside) is neither entered
// nor removed.
//
// Refuses with Error, before deleting anything, an empty tempPath, a file-system root, a path that is not a
// folder, a folder that holds any of protectedPaths (the program, its settings file, the open archive; names
// compared as the file system compares them), and a path that is not a full path (on Windows "C:Work" or
// "\\Work", which name a folder below a drive's working folder).
//
// Empties only a folder Quornel owns, one holding the marker file, and keeps the marker. An unmarked folder
// that holds nothing is marked and so becomes Quornel's; one that holds anything is refused with Error.
void ClearTempDir(const std::filesystem::path& tempPath,
                  const std::vector<std::filesystem::path>& protectedPaths = {},
                  MissingTempDir missing = MissingTempDir::Leave);

// Whether folder holds the marker (a plain file, not a link).
bool IsMarkedTempDir(const std::filesystem::path& folder);
// Makes the existing folder Quornel's own temporary folder: writes the marker unless it is there. Raises
// Error when it cannot be written.
void MarkTempDir(const std::filesystem::path& folder);

} // namespace quornel
