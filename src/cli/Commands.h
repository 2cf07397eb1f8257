// The commands of quornel-cli. Each throws quornel::Error with the user's message on failure; output goes
// to the given stream, status texts and progress to the reporter.
#pragma once

#include "cli/ConsoleReporter.h"
#include "common/Error.h"
#include "tex/Catalogue.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quornel::cli {

// A failure that a conversion has already printed through its error box.
struct AlreadyReported {};

// A wrong argument: exit code 2, like the parser's own errors.
class UsageError : public Error {
public:
    using Error::Error;
};

struct Selection {
    bool all = false;
    std::vector<std::uint32_t> offsets;
    std::vector<std::string> names; // entry names or shell patterns (RowsByPattern)
    // --types named the kinds wanted: an entry of an unknown kind is none of them, so --all and a pattern
    // leave it out rather than skip it.
    bool unknownLeftOut = false;
};

// "RGBA,DXT1" -> the filter boxes; an unknown kind name is an Error.
TypeFilters ParseTypes(const std::string& list);

void ListCommand(const std::filesystem::path& input, const TypeFilters& filters, bool json, std::ostream& out,
                 ConsoleReporter& reporter);
// Several inputs: each one's table after a line "PATH:" (JSON: an array of {"container", "entries"}), no
// summary on standard error; a failed one is reported and the others listed (AlreadyReported at the end).
// One input: as above.
void ListCommand(std::span<const std::filesystem::path> inputs, const TypeFilters& filters, bool json,
                 std::ostream& out, ConsoleReporter& reporter);
// png: every entry as a PNG picture (with mips, every level as NAME_mipN.png) instead of Targa and DDS.
// One line per file, "PATH: new" or "PATH: replaced"; with noClobber an existing file is left ("PATH:
// kept"). Entries of an unknown kind are skipped with a note on the reporter's stream.
void ExportCommand(const std::filesystem::path& input, const std::filesystem::path& outDir,
                   const Selection& selection, const TypeFilters& filters, bool xbox, std::ostream& out,
                   ConsoleReporter& reporter, bool png = false, bool mips = false, bool noClobber = false);
// Several inputs: each after a line "PATH:", into outDir/STEM (STEM~2 for a stem taken twice); a failed one
// is reported and the others exported (AlreadyReported at the end). One input: as above, into outDir.
void ExportCommand(std::span<const std::filesystem::path> inputs, const std::filesystem::path& outDir,
                   const Selection& selection, const TypeFilters& filters, bool xbox, std::ostream& out,
                   ConsoleReporter& reporter, bool png = false, bool mips = false, bool noClobber = false);
// convert: see ImportEntry.
// levels: instead of image, one picture per level, the main image first (ImportEntryLevels).
void ImportCommand(const std::filesystem::path& input, std::optional<std::uint32_t> offset,
                   const std::optional<std::string>& name, const std::filesystem::path& image, bool xbox,
                   std::ostream& out, ConsoleReporter& reporter, bool convert = false,
                   std::span<const std::filesystem::path> levels = {});
// Every file of dir into the entry whose exported name it carries; one line per file. With dryRun, only the
// plan. An archive is rewritten once, at the end, when a file was imported. AlreadyReported when any file was
// refused (the others are imported all the same).
// With recursive, the files of dir's subfolders too (MatchTree: a name found twice is a second file for
// its entry).
void ImportFolderCommand(const std::filesystem::path& input, const std::filesystem::path& dir, bool xbox,
                         bool convert, bool dryRun, std::ostream& out, ConsoleReporter& reporter,
                         bool recursive = false);
void ExtractCommand(const std::filesystem::path& archive, const std::filesystem::path& toDir,
                    std::ostream& out, ConsoleReporter& reporter);
void UpdateCommand(const std::filesystem::path& archive, const std::filesystem::path& texFile,
                   std::ostream& out, ConsoleReporter& reporter);
// Puts the archive's kept original back (neither entryName nor offset given), or only the original bytes
// of the entry of that name or at that offset into the current TEX entry, committed as an import is.
void RestoreCommand(const std::filesystem::path& archive, const std::optional<std::string>& entryName,
                    std::optional<std::uint32_t> offset, std::ostream& out, ConsoleReporter& reporter);
void DemoCommand(const std::filesystem::path& dir, std::ostream& out, ConsoleReporter& reporter);

} // namespace quornel::cli
