#include "import/FolderImport.h"

#include "common/Error.h"
#include "common/FileStream.h"
#include "common/PortableName.h"
#include "common/Reporter.h"
#include "common/TempFolder.h"
#include "common/platform/Platform.h"
#include "import/ImportCommand.h"
#include "import/ImportHistory.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace quornel {

namespace fs = std::filesystem;

namespace {

// Passes status texts and progress on, keeps error boxes as the refusal's reason.
class RefusalReporter : public Reporter {
public:
    explicit RefusalReporter(Reporter& inner) : inner_(inner) {}
    void ShowStatus(const std::string& msg) override { inner_.ShowStatus(msg); }
    void ShowError(const std::string& msg) override {
        // The first error shown is the one kept; later ones in the same import are dropped.
        if (reason_.empty()) {
            // The prefix is 7 characters long: "Error: Bad flags" is kept as "Bad flags".
            reason_ = msg.rfind("Error: ", 0) == 0 ? msg.substr(7) : msg;
        }
    }
    void SetProgressCaption(const std::string& format) override { inner_.SetProgressCaption(format); }
    void SetProgress(int percent) override { inner_.SetProgress(percent); }
    const std::string& Reason() const { return reason_; }
    void Clear() { reason_.clear(); }

private:
    Reporter& inner_;
    std::string reason_;
};

// What a dry run imports into: a copy of the TEX file in a private temporary folder, made when the first
// file would go in, so that every check the import makes is made (a picture's size, its pixels) and the
// user's file is only read.
class DryRunCopy {
public:
    explicit DryRunCopy(const FileStream& tex) : tex_(tex) {}

    FileStream& Stream() {
        if (!copy_.IsOpen()) {
            folder_ = std::make_unique<TempFolder>();
            const fs::path path = folder_->Path() / "dry-run.tex";
            std::string reason;
            if (!platform::CloneFile(tex_.Path(), path, reason)) {
                throw Error("Cannot copy the TEX file for the dry run: " + reason);
            }
            copy_ = FileStream(path, FileStream::Mode::ReadWrite);
        }
        return copy_;
    }

private:
    const FileStream& tex_;
    std::unique_ptr<TempFolder> folder_;
    FileStream copy_; // closed before its folder goes
};

// The level a PNG level file's (folded) name gives and the entry PNG name it stands for, as the PNG export
// makes them: "wall_mip2.png" -> 2, "wall.png". Nothing for any other name.
std::optional<std::pair<int, std::string>> LevelOfName(const std::string& key) {
    const std::string png = FileNameKey(".png");
    const std::size_t at = key.rfind("_mip");
    if (at == std::string::npos || key.size() < png.size() ||
        key.compare(key.size() - png.size(), png.size(), png) != 0) {
        return std::nullopt;
    }
    const std::string digits = key.substr(at + 4, key.size() - png.size() - at - 4);
    if (digits.empty() || digits.size() > 2 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::make_pair(std::stoi(digits), key.substr(0, at) + png);
}

std::vector<std::uint8_t> EntryBytes(FileStream& tex, std::uint32_t entryOffset) {
    const EntryExtent extent = ImportExtent(tex, entryOffset);
    const std::uint64_t keep = tex.Position();
    tex.Seek(extent.begin);
    std::vector<std::uint8_t> bytes = tex.ReadExact(static_cast<std::size_t>(extent.size));
    tex.Seek(keep);
    return bytes;
}

// One entry's set of level files: what became of it, told on each of its files.
struct LevelSet {
    FolderOutcome outcome = FolderOutcome::Refused;
    std::string reason;
};

} // namespace

std::vector<FolderMatch> MatchFolder(const fs::path& folder, std::span<const FolderEntry> entries) {
    std::unordered_map<std::string, std::size_t> byName;
    std::unordered_map<std::string, std::size_t> byPngName;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == TexKind::Unknown) {
            continue;
        }
        byName.try_emplace(FileNameKey(entries[i].nativeName), i);
        byName.try_emplace(FileNameKey(entries[i].pngName), i);
        byPngName.try_emplace(FileNameKey(entries[i].pngName), i);
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        throw Error("Cannot read the folder " + DisplayName(folder) + ". " + ec.message());
    }
    std::vector<fs::path> files;
    std::vector<fs::path> notFiles;
    for (const fs::directory_entry& item : it) {
        std::error_code typeEc;
        if (item.is_regular_file(typeEc)) {
            files.push_back(item.path());
        } else if (!item.is_directory(typeEc) &&
                   byName.contains(FileNameKey(DisplayName(item.path().filename())))) {
            notFiles.push_back(item.path());
            files.push_back(item.path());
        }
    }
    std::sort(notFiles.begin(), notFiles.end());
    // One folder: the names' text orders them as path comparison would, without its parsing per compare.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    std::vector<FolderMatch> matches;
    std::vector<bool> taken(entries.size(), false);
    for (const fs::path& file : files) {
        FolderMatch match{file, std::nullopt, false};
        const std::string key = FileNameKey(DisplayName(file.filename()));
        const auto found = byName.find(key);
        // A level file goes only into the entry whose PNG name it carries before "_mipN": the export gives
        // an entry named like another's level file a suffix, so the two never meet.
        const auto level = found == byName.end() ? LevelOfName(key) : std::nullopt;
        if (const auto owner = level ? byPngName.find(level->second) : byPngName.end();
            owner != byPngName.end()) {
            match.entry = owner->second;
            match.level = level->first;
            match.notAFile = std::binary_search(notFiles.begin(), notFiles.end(), file);
        } else if (found != byName.end()) {
            match.entry = found->second;
            match.notAFile = std::binary_search(notFiles.begin(), notFiles.end(), file);
            match.duplicate = taken[found->second];
            taken[found->second] = true;
        }
        matches.push_back(std::move(match));
    }
    return matches;
}

std::vector<FolderResult> ImportFolder(FileStream& tex, Reporter& reporter, bool xbox, bool convert,
                                       std::span<const FolderEntry> entries,
                                       std::span<const FolderMatch> matches, const SameAsEntry& sameAsEntry,
                                       bool dryRun,
                                       const std::function<void(const FolderResult&)>& onResult) {
    std::vector<FolderResult> results;
    results.reserve(matches.size());
    RefusalReporter refusals(reporter);
    DryRunCopy dryRunCopy(tex);
    // An entry is claimed by the first of its files that differs from what it holds; a file that holds it
    // is unchanged wherever it sorts, so that an edited "wall.png" beside the exported "wall.tga" goes in.
    std::vector<bool> claimed(entries.size(), false);
    std::unordered_map<std::size_t, LevelSet> levelSets;
    const auto importLevels = [&](std::size_t index) {
        const FolderEntry& entry = entries[index];
        LevelSet set;
        std::vector<const FolderMatch*> files;
        for (const FolderMatch& m : matches) {
            if (m.entry == index && m.level > 0) {
                files.push_back(&m);
            }
        }
        std::sort(files.begin(), files.end(), [](auto* a, auto* b) { return a->level < b->level; });
        std::vector<fs::path> paths;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i]->notAFile) {
                set.reason = DisplayName(files[i]->file.filename()) +
                             " is not a file (a link to nothing, a pipe or a device).";
                return set;
            }
            if (files[i]->level != static_cast<int>(i) + 1) {
                set.reason = "the level " + std::to_string(i + 1) + " of the entry \"" + entry.name +
                             "\" is missing or given twice.";
                return set;
            }
            paths.push_back(files[i]->file);
        }
        if (claimed[index]) {
            set.reason = "another file of the folder goes into the entry \"" + entry.name + "\" already.";
            return set;
        }
        claimed[index] = true;
        try {
            // Asked though a level file is never the entry's export: the window keeps the entry's undo copy
            // from this call, as for any file.
            sameAsEntry(entry, paths.front());
            FileStream& target = dryRun ? dryRunCopy.Stream() : tex;
            const std::vector<std::uint8_t> before = EntryBytes(target, entry.offset);
            refusals.Clear();
            ImportEntryLevels(target, refusals, xbox, entry.kind, entry.offset, paths);
            set.reason = refusals.Reason();
            if (set.reason.empty()) {
                set.outcome = EntryBytes(target, entry.offset) == before ? FolderOutcome::Unchanged
                              : dryRun                                   ? FolderOutcome::Planned
                                                                         : FolderOutcome::Imported;
            }
        } catch (const Error& e) {
            set.reason = e.what();
        }
        return set;
    };
    for (const FolderMatch& match : matches) {
        FolderResult result{match.file, match.entry, FolderOutcome::NoEntry, {}};
        if (match.entry && match.level > 0) {
            auto set = levelSets.find(*match.entry);
            if (set == levelSets.end()) {
                set = levelSets.emplace(*match.entry, importLevels(*match.entry)).first;
            }
            result.outcome = set->second.outcome;
            result.reason = set->second.reason;
        } else if (match.entry) {
            const FolderEntry& entry = entries[*match.entry];
            try {
                if (match.notAFile) {
                    result.outcome = FolderOutcome::Refused;
                    result.reason = "it is not a file (a link to nothing, a pipe or a device).";
                } else if (sameAsEntry(entry, match.file)) {
                    result.outcome = FolderOutcome::Unchanged;
                } else if (claimed[*match.entry]) {
                    result.outcome = FolderOutcome::Refused;
                    result.reason =
                        "another file of the folder goes into the entry \"" + entry.name + "\" already.";
                } else {
                    claimed[*match.entry] = true;
                    refusals.Clear();
                    ImportEntry(dryRun ? dryRunCopy.Stream() : tex, refusals, xbox, entry.kind, entry.offset,
                                match.file, convert);
                    const FolderOutcome done = dryRun ? FolderOutcome::Planned : FolderOutcome::Imported;
                    result.outcome = refusals.Reason().empty() ? done : FolderOutcome::Refused;
                    result.reason = refusals.Reason();
                }
            } catch (const Error& e) {
                claimed[*match.entry] = true;
                result.outcome = FolderOutcome::Refused;
                result.reason = e.what();
            }
        }
        results.push_back(std::move(result));
        if (onResult) {
            onResult(results.back());
        }
    }
    return results;
}

std::string OutcomeText(const FolderResult& result) {
    switch (result.outcome) {
    case FolderOutcome::Imported:
        return "imported";
    case FolderOutcome::Unchanged:
        return "unchanged";
    case FolderOutcome::Refused:
        return "refused";
    case FolderOutcome::NoEntry:
        return "no matching entry";
    case FolderOutcome::Planned:
        return "would be imported";
    }
    return {};
}

} // namespace quornel
