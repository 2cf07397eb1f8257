// The Export command without its dialogs: target names, the dispatch by kind and the multi-export walk.
// The window asks for the file or folder and hands the answer here.
#pragma once

#include "tex/TexFormat.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quornel {

class FileStream;
class Reporter;

// One selected catalogue row: the Offset column as a number, the Name and the kind.
struct ExportItem {
    std::uint32_t offset = 0;
    std::string name;
    TexKind kind = TexKind::Unknown;
};

// The entry name as the start of a file name every system stores as it is (PortableStem): "\", "/", the
// other characters Windows refuses and control characters as "_", a device name such as "nul" as "nul_",
// bytes that are not UTF-8 read as Windows-1252 ("textures/wall\brick" -> "textures_wall_brick",
// "a:b" -> "a_b"). A name that needs none of it is kept as it is. Always followed by an extension.
std::string SafeName(const std::string& entryName);

// ".dds" for DXT1 and DXT3, ".tga" for RGBA and PALN, empty for any other kind.
std::string ExportExtension(TexKind kind);

// The name a single export offers in its save dialog: the safe name plus the kind's extension, no folder.
std::string SuggestedFileName(const ExportItem& item);

// The folder with a trailing separator (the platform's own) added when it has none.
std::filesystem::path FolderWithSeparator(const std::filesystem::path& folder);

// The folder part of a chosen file, with its trailing separator (what "ExportPath" and "ImportPath" store).
std::filesystem::path FolderOf(const std::filesystem::path& file);

// A multi-export target: the folder with its separator, then the safe name, then the kind's extension.
std::filesystem::path MultiExportTarget(const std::filesystem::path& folder, const ExportItem& item);

// The targets of a multi-export of items, in order: MultiExportTarget of each, except that a file name
// already taken in the same run gets "~2", "~3", ... before its extension ("wall/brick" and "wall_brick" give
// wall_brick.tga and wall_brick~2.tga), so no entry's file replaces another's. Names are compared by
// FileNameKey (letter case ignored, as Windows and macOS compare them), so that the files are the same on
// every system.
// Items of a kind that is not exported take no name.
// With png, every exported kind takes ".png" (the PNG export) in place of its own extension, and a name that
// is another entry's level file name (MipLevelTarget: "wall_mip2" beside "wall") takes a suffix as well
// ("wall_mip2~2.png"), with or without the levels exported, so that no file stands for two entries.
std::vector<std::filesystem::path> MultiExportTargets(const std::filesystem::path& folder,
                                                      std::span<const ExportItem> items, bool png = false);

// Whether a chosen target takes the PNG export (ExportToPng) rather than the kind's own: its name ends in
// ".png" in any case (".png" alone included).
bool IsPngTarget(const std::filesystem::path& target);

// The multi-export's percentage after n of total rows: 100 * n / total, a half going to the even neighbour
// (8 rows: 12, 25, 38, 50, 62, 75, 88, 100).
int MultiExportPercent(std::size_t n, std::size_t total);

// What the single export's save dialog shows for a row, or nothing for a kind that is not exported.
struct SingleExportDialog {
    std::string askStatus;    // "DXT1->DDS: Asking for output filename..."
    std::string fileName;     // SuggestedFileName
    std::string filter;       // "Microsoft DirectDraw Surface (*.DDS)|*.DDS" or the Targa filter
    std::string title;        // "Save DDS file..." or "Save TGA file..."
    std::string cancelStatus; // "DXT1->DDS: Canceled."
    // The second file type, offered after filter: a PNG picture of the entry (IsPngTarget).
    std::string pngFilter = "Portable Network Graphics (*.PNG)|*.PNG";
};
std::optional<SingleExportDialog> SingleExportDialogFor(const ExportItem& item);

// Calls the exporter of the item's kind with target; returns false (and does nothing) for another kind.
// Errors the exporter raises pass through.
bool ExportEntry(FileStream& tex, Reporter& reporter, bool xbox, const ExportItem& item,
                 const std::filesystem::path& target);

// The multi-export of the selected rows, in display order, into folder: caption "Multi-exporting... %d%%",
// then for each row its export (rows of other kinds count but write nothing) and the percentage. An error an
// exporter raises ends the walk there and passes through; the exporters report their other failures.
// With png every row of a known kind is written as NAME.png (its top level) in place of its own file.
// stop, when given, is asked after each row; true ends the walk there.
struct MultiExportWalk {
    std::size_t walked = 0;     // the rows walked
    std::size_t filesAhead = 0; // after a stop: the PNG files rows beyond walked had already written whole
};
MultiExportWalk MultiExport(FileStream& tex, Reporter& reporter, bool xbox,
                            std::span<const ExportItem> selected, const std::filesystem::path& folder,
                            bool png = false, const std::function<bool()>& stop = {});

} // namespace quornel
