#include "import/FolderImport.h"

#include "common/Error.h"
#include "common/FileStream.h"
#include "common/PortableName.h"
#include "common/Reporter.h"
#include "common/TempFolder.h"
#include "common/platform/Platform.h"
#include "import/ImportCommand.h"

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
        if (reason_.empty()) {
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

} // namespace

std::vector<FolderMatch> MatchFolder(const fs::path& folder, std::span<const FolderEntry> entries) {
    std::unordered_map<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == TexKind::Unknown) {
            continue;
        }
        byName.try_emplace(FileNameKey(entries[i].nativeName), i);
        byName.try_emplace(FileNameKey(entries[i].pngName), i);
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
        const auto found = byName.find(FileNameKey(DisplayName(file.filename())));
        if (found != byName.end()) {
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
    for (const FolderMatch& match : matches) {
        FolderResult result{match.file, match.entry, FolderOutcome::NoEntry, {}};
        if (match.entry) {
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
