// The work of an edit that did not reach its archive: the picture the editor saved and whatever else it
// wrote beside it (a layered .xcf or .psd of the same stem), moved out of a temporary folder that is about to
// be removed, to a folder the user is told of.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quornel {

// "<target's name>.edits" beside target (the archive or TEX file edited) when a file can be created there,
// else in the user's data folder's "quornel" folder ($XDG_DATA_HOME or ~/.local/share, %LOCALAPPDATA% on
// Windows).
std::filesystem::path KeptEditsFolder(const std::filesystem::path& target);

// Moves each of files (plain files or folders; links, pipes and devices are passed over) into
// KeptEditsFolder(target), made when missing, under its own name or, when that is taken, NAME~2.EXT and on:
// nothing there is replaced. Returns where they went, in order. Throws Error when one cannot be moved: those
// moved before stay moved, the others stay where they were.
std::vector<std::filesystem::path> KeepEditFiles(const std::filesystem::path& target,
                                                 const std::vector<std::filesystem::path>& files);

// The file that makes a temporary folder an edit's, naming its picture as exported: four lines, the
// picture's file name (UTF-8), its size, its modification time in the file clock's ticks, and the archive or
// TEX file edited (UTF-8).
inline constexpr const char* kEditMarkerName = ".quornel-edit";

struct EditMarker {
    std::string picture;
    std::uintmax_t size = 0;
    long long modified = 0;
    std::string target;

    bool operator==(const EditMarker&) const = default;
};

std::string FormatEditMarker(const EditMarker& marker);
// Nothing for a text that is not one FormatEditMarker writes (a file name that is empty, holds a separator
// or a line end, or a number that is not one).
std::optional<EditMarker> ParseEditMarker(std::span<const std::uint8_t> bytes);

// Writes the marker into folder for picture as it is now, the edit being of target. Raises Error when it
// cannot be written.
void MarkEditFolder(const std::filesystem::path& folder, const std::filesystem::path& picture,
                    const std::filesystem::path& target);

// Whether folder is an edit's holding more than its untouched export: the picture changed, or any other file
// beside it. An edit's folder whose marker cannot be read counts as holding work.
bool EditFolderHoldsWork(const std::filesystem::path& folder);

// The work of an edit killed before it ended, moved out of a folder it left in tempBase.
struct KeptLeftover {
    std::filesystem::path target;
    std::vector<std::filesystem::path> files; // where they are now
};

// Moves what each folder under tempBase of an edit whose process is gone holds beyond its untouched export
// beside the file that edit was of (KeepEditFiles), and removes the folder once it is empty of work. A
// folder whose files cannot be moved stays as it is.
std::vector<KeptLeftover> KeepStaleEdits(const std::filesystem::path& tempBase);

} // namespace quornel
