// find: the entries of every resource archive of a game folder whose names match a pattern.
#pragma once

#include "cli/ConsoleReporter.h"
#include "tex/Catalogue.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace quornel::cli {

// Exit codes of find.
inline constexpr int kFindMatched = 0;
inline constexpr int kFindNothing = 1;    // nothing matched, and every archive was read
inline constexpr int kFindUnreadable = 3; // nothing matched, and an archive or a folder could not be read

// One line per matching entry, "ARCHIVE: offset name kind size description" (JSON: an array of list's
// rows, each with its "archive"); every archive or folder that cannot be read gets "Error: PATH: reason" on
// the reporter's stream, and the others are looked in all the same. kinds: only those kinds (no unknown
// one); none given, every entry. cacheFolder: where catalogues are kept (empty: none kept). Returns the
// exit code (kFindUnreadable, with "Error: " and the reason, when folder cannot be read at all).
int FindCommand(const std::filesystem::path& folder, const std::string& pattern,
                const std::optional<TypeFilters>& kinds, bool json, const std::filesystem::path& cacheFolder,
                std::ostream& out, ConsoleReporter& reporter);

} // namespace quornel::cli
