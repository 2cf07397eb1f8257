// Names of the temporary files and folders Quornel leaves only when it is killed: they say they are
// Quornel's and which process made them, "<stem>quornel-<pid>-<n><suffix>", so that a later run can remove
// the ones whose process is gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quornel {

// stem + "quornel-" + this process's id + "-" + a random number + suffix.
std::string OwnedTempName(const std::string& stem, const std::string& suffix);

// The process id in name when name is stem + "quornel-<pid>-<n>" + suffix for some stem, nothing otherwise.
std::optional<std::uint64_t> OwnerOfTempName(const std::string& name, const std::string& suffix);

// Removes what folder holds directly under such a name whose process is no longer running: files when
// folders is false, folders (with their content, links never followed) when true, but never an edit's folder
// holding a save or the editor's files (KeptEdits.h). Failures are ignored:
// this is tidying, and the next run tries again.
void RemoveStaleTemps(const std::filesystem::path& folder, const std::string& suffix, bool folders);

} // namespace quornel
