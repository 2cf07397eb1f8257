/*
 * Matches hand-picked files to entries by running MatchFolder on the folder of each and looking
 * the file up in that listing, so picked files and whole folders share one naming rule. It also
 * builds the text line for an outcome, starting from OutcomeText and adding the entry and the
 * reason where there are any.
 */
#include "import/FolderFiles.h"

#include "common/FileStream.h"

#include <algorithm>
#include <map>

namespace quornel {

namespace fs = std::filesystem;

std::vector<FolderMatch> MatchFiles(std::span<const fs::path> files, std::span<const FolderEntry> entries) {
    std::vector<fs::path> sorted(files.begin(), files.end());
    std::sort(sorted.begin(), sorted.end());
    // A path picked twice would otherwise come out as a duplicate of itself.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Each folder read once; its matches give the entry by the folder rule itself.
    std::map<fs::path, std::map<fs::path, FolderMatch>> byFolder;
    std::vector<FolderMatch> matches;
    std::vector<bool> taken(entries.size(), false);
    for (const fs::path& file : sorted) {
        const fs::path folder = file.parent_path();
        auto listed = byFolder.find(folder);
        if (listed == byFolder.end()) {
            std::map<fs::path, FolderMatch> inFolder;
            // A bare "wall.tga" has an empty parent, and listing "." gives "./wall.tga", so the
            // inner map is keyed by file name alone.
            for (FolderMatch& m : MatchFolder(folder.empty() ? fs::path(".") : folder, entries)) {
                inFolder.emplace(m.file.filename(), m);
            }
            listed = byFolder.emplace(folder, std::move(inFolder)).first;
        }
        // A picked path the listing lacks, such as a subfolder, keeps no entry.
        FolderMatch match{file, std::nullopt, false};
        if (const auto found = listed->second.find(file.filename()); found != listed->second.end()) {
            match.entry = found->second.entry;
            match.notAFile = found->second.notAFile;
        }
        if (match.entry) {
            // Worked out anew, because MatchFolder's own flag also counts files that were not
            // picked: "wall.tga" picked without its neighbour "wall.png" is no duplicate.
            match.duplicate = taken[*match.entry];
            taken[*match.entry] = true;
        }
        matches.push_back(std::move(match));
    }
    return matches;
}

std::string FolderResultLine(const FolderResult& result, std::span<const FolderEntry> entries) {
    std::string line = DisplayName(result.file.filename()) + ": " + OutcomeText(result);
    if (result.entry && *result.entry < entries.size()) {
        const FolderEntry& entry = entries[*result.entry];
        line += " (\"" + entry.name + "\" at offset " + std::to_string(entry.offset) + ")";
    }
    if (!result.reason.empty()) {
        line += ": " + result.reason;
    }
    return line;
}

} // namespace quornel
