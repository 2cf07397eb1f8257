// The folder import: every file of a folder goes into the entry whose exported name it carries (the names
// the multi-export gives, "~2" suffixes included, compared by FileNameKey as the export compares them), each
// through the import its file type takes (ImportEntry). A file holding what the entry's export would write
// is left out, so that importing a whole exported folder changes nothing; a refused file leaves its entry
// unchanged and the others still go in.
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

// One entry files are matched to, with the file names its export would take (no folder).
struct FolderEntry {
    std::uint32_t offset = 0;
    std::string name;
    TexKind kind = TexKind::Unknown;
    std::string nativeName; // the multi-export's name: "demo_checker.tga", "wall~2.dds"
    std::string pngName;    // the PNG export's name: "demo_checker.png"
};

// One file of the folder and the entry it goes to (an index into the entries), if any.
struct FolderMatch {
    std::filesystem::path file;
    std::optional<std::size_t> entry;
    // Another file of the folder was matched to the same entry first: this one goes in only when every file
    // before it holds what the entry holds (ImportFolder).
    bool duplicate = false;
    // Named like an entry but no file to read: a link to nothing, a pipe, a device. Refused, never opened
    // (a pipe would block the reader).
    bool notAFile = false;
    // 1..N for NAME_mipN.png: one level of a set painted by hand, which goes in whole (every level as
    // given) or not at all; 0 for a file of the whole entry.
    int level = 0;
};

// The regular files of folder (not its subfolders, no link followed into one), sorted by name, each matched
// to the entry whose nativeName or pngName it carries, compared by FileNameKey (letter case ignored, as the
// multi-export compares names when it makes them distinct). Entries of an unknown kind take no
// file. Anything else that is not a folder comes too when it carries an entry's name, as notAFile. Throws
// Error when the folder cannot be read.
std::vector<FolderMatch> MatchFolder(const std::filesystem::path& folder,
                                     std::span<const FolderEntry> entries);

enum class FolderOutcome {
    Imported,  // written into the entry
    Unchanged, // the file holds what the entry holds: nothing written
    Refused,   // the import refused it (reason given); the entry is unchanged
    NoEntry,   // no entry carries its name
    Planned,   // a dry run: would be imported
};

struct FolderResult {
    std::filesystem::path file;
    std::optional<std::size_t> entry;
    FolderOutcome outcome = FolderOutcome::NoEntry;
    std::string reason; // the refusal's text, without "Error: "
};

// Whether the file holds exactly what the entry's export to that file type would write, the entry as it was
// before the folder import began (callers work the checks out ahead, for every matched file).
using SameAsEntry = std::function<bool(const FolderEntry& entry, const std::filesystem::path& file)>;

// Imports every matched file in order (with dryRun, into a copy of the TEX file in a private temporary
// folder, so that a file is planned only when the import takes it; tex is only read). Of several files for
// one entry, those holding what it holds are unchanged and the first other one goes in; any further one is
// refused. The conversions' status texts and progress go to reporter; their error boxes become the
// refusals' reasons, not boxes.
// onResult, when given, is called after each file (for a progress display).
std::vector<FolderResult> ImportFolder(FileStream& tex, Reporter& reporter, bool xbox, bool convert,
                                       std::span<const FolderEntry> entries,
                                       std::span<const FolderMatch> matches, const SameAsEntry& sameAsEntry,
                                       bool dryRun,
                                       const std::function<void(const FolderResult&)>& onResult = {});

// "imported", "unchanged", "refused" (the reason apart), "no matching entry", "would be imported".
std::string OutcomeText(const FolderResult& result);

} // namespace quornel
