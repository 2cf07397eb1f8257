#include "cli/EditCommand.h"

#include "cli/CommandInput.h"
#include "cli/Commands.h"
#include "codecs/Picture.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/KeptEdits.h"
#include "common/TempFolder.h"
#include "common/platform/Process.h"
#include "export/ExportCommand.h"
#include "export/ExportPng.h"
#include "import/EntryGuard.h"
#include "import/ImportCommand.h"
#include "import/ImportPicture.h"

#include <ostream>
#include <span>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace quornel::cli {

namespace {

// While it lives, Ctrl+C only asks for the end: the last save is still taken and the archive committed.
class InterruptScope {
public:
    InterruptScope() { platform::CatchInterrupt(); }
    ~InterruptScope() { platform::StopCatchingInterrupt(); }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// The file's bytes, or none when it cannot be read now or is no picture the import reads: a pipe is never
// opened, and a file above the picture files' limit is never read whole.
std::optional<std::vector<std::uint8_t>> BytesOf(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxPictureFileBytes || ec) {
        return std::nullopt;
    }
    try {
        FileStream in(file, FileStream::Mode::Read);
        if (in.Size() > kMaxPictureFileBytes) {
            return std::nullopt;
        }
        return in.ReadExact(static_cast<std::size_t>(in.Size()));
    } catch (const Error&) {
        return std::nullopt;
    }
}

// What the edit's folder holds besides its marker.
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().filename() != kEditMarkerName) {
            files.push_back(it->path());
        }
    }
    return files;
}

// Looks a few more times at the end, so that a save made just before the editor ended is taken once it has
// settled; a file written on and on is given up after these.
constexpr int kLastLooks = 50;

} // namespace

FileLook LookAt(const fs::path& file) {
    std::error_code ec;
    FileLook look;
    const auto size = fs::file_size(file, ec);
    if (ec) {
        return look;
    }
    const auto modified = fs::last_write_time(file, ec);
    if (ec) {
        return look;
    }
    look.exists = true;
    look.size = size;
    look.modified = modified;
    return look;
}

void EditCommand(const fs::path& inputPath, std::optional<std::uint32_t> offset,
                 const std::optional<std::string>& name, const std::optional<std::string>& editor, bool xbox,
                 std::ostream& out, ConsoleReporter& reporter, std::chrono::milliseconds interval) {
    // An empty command would have the shell run the picture itself.
    if (editor && editor->find_first_not_of(" \t") == std::string::npos) {
        throw UsageError("--editor needs a command (leave it out to save the picture from any program).");
    }
    // The work of edits killed before they ended goes where this run's would, and the user hears of it.
    std::error_code tempError;
    for (const KeptLeftover& leftover : KeepStaleEdits(fs::temp_directory_path(tempError))) {
        std::string names;
        for (const fs::path& file : leftover.files) {
            names += (names.empty() ? "" : ", ") + DisplayName(file.filename());
        }
        out << "An edit of " << DisplayName(leftover.target)
            << " that was ended before it finished left work; kept in "
            << DisplayName(leftover.files.front().parent_path()) << ": " << names << '\n';
    }
    Input input = OpenInput(inputPath, ArchiveUse::Change);
    // From here to the end of the commit: Ctrl+C during the rewrite must not leave it half done.
    InterruptScope interrupt;
    std::size_t imported = 0;
    bool lastRefused = false;
    std::optional<int> editorCode;
    // Lives past the commit: what the editor wrote is kept from it when the archive does not hold it.
    TempFolder work;
    fs::path picture;
    std::uint32_t entryOffset = 0;
    // The bytes of the picture the entry holds now: as exported, then each save that went in.
    std::optional<std::vector<std::uint8_t>> inEntry;
    std::optional<std::vector<std::uint8_t>> exported;
    const fs::path target = input.archive ? inputPath : input.texPath;
    // Everything the editor wrote but what the entry holds (then in the archive) is moved out of the folder
    // before it goes; when even that fails, the folder stays where the message says.
    const auto keep = [&](bool committed) {
        std::vector<fs::path> files = FilesIn(work.Path());
        const auto now = BytesOf(picture);
        if ((committed && now == inEntry) || (now && now == exported)) {
            std::erase(files, picture);
        }
        if (files.empty()) {
            return true;
        }
        std::vector<fs::path> kept;
        try {
            kept = KeepEditFiles(target, files);
        } catch (const std::exception& e) {
            work.Keep();
            reporter.ShowError(std::string("Error: ") + e.what() + " The edit's files stay in " +
                               DisplayName(work.Path()) + ".");
            return false;
        }
        std::string others;
        for (std::size_t i = 0; i < files.size() && i < kept.size(); ++i) {
            if (files[i] == picture) {
                out << "Kept the save that is not in " << DisplayName(target) << " as "
                    << DisplayName(kept[i]) << "; import it later with: quornel-cli import \""
                    << DisplayName(target) << "\" --offset " << entryOffset << " --file \""
                    << DisplayName(kept[i]) << "\"\n";
            } else {
                others += (others.empty() ? "" : ", ") + DisplayName(kept[i].filename());
            }
        }
        if (!others.empty()) {
            out << "Kept the editor's other files in " << DisplayName(kept.front().parent_path()) << ": "
                << others << '\n';
        }
        out.flush();
        return true;
    };
    try {
        FileStream tex(input.texPath, FileStream::Mode::ReadWrite);
        const Catalogue catalogue = ReadCatalogue(tex, TypeFilters{}, reporter);
        const CatalogueRow& row = offset ? RowByOffset(catalogue, *offset) : RowByName(catalogue, *name);
        if (row.kind == TexKind::Unknown) {
            throw Error("The entry at offset " + row.OffsetText() + " is of kind \"" + row.type +
                        "\", which cannot be edited.");
        }
        entryOffset = row.offset;
        const std::string entryText = "\"" + row.name + "\" at offset " + row.OffsetText();
        const ExportItem item{row.offset, row.name, row.kind};
        picture = MultiExportTargets(work.Path(), std::span(&item, 1), true).front();
        ExportToPng(tex, reporter, xbox, row.kind, row.offset, picture);
        reporter.EndProgressLine();
        if (reporter.Failed()) {
            throw AlreadyReported();
        }
        // So that a later run's tidying of a killed edit's folder leaves its saves.
        MarkEditFolder(work.Path(), picture, target);
        // Looked at before anyone is told of the file, so that no save can come first.
        SaveWatch watch(LookAt(picture));
        std::optional<std::vector<std::uint8_t>> takenBytes = BytesOf(picture);
        inEntry = takenBytes;
        out << "Exported " << entryText << " to " << DisplayName(picture) << '\n';

        platform::ChildProcess child;
        if (editor) {
            std::string reason;
            if (!child.Start(*editor, picture, reason)) {
                throw Error("Cannot start the editor \"" + *editor + "\": " + reason);
            }
            out << "Waiting for saves until the editor ends (Ctrl+C ends sooner).\n";
        } else {
            out << "Waiting for saves of " << DisplayName(picture) << "; press Ctrl+C to end.\n";
        }
        out.flush();

        const auto take = [&](const FileLook& look) {
            watch.Take(look);
            // None for a file too large to be a picture: the import refuses it by its size, unread.
            std::optional<std::vector<std::uint8_t>> bytes = BytesOf(picture);
            if (bytes && bytes == takenBytes) {
                // Saved without a change (or touched): nothing to import.
                return;
            }
            takenBytes = std::move(bytes);
            reporter.Reset();
            EntryGuard guard(tex, row.offset);
            try {
                if (const auto refusal = OverlapRefusal(tex, row.offset)) {
                    throw Error(*refusal);
                }
                ImportPicture(tex, reporter, xbox, row.kind, row.offset, picture);
            } catch (const std::exception& e) {
                reporter.ShowError(std::string("Error: ") + e.what());
            }
            reporter.EndProgressLine();
            lastRefused = reporter.Failed();
            reporter.Reset();
            if (lastRefused) {
                // Raises when the entry stays damaged: an archive is then not committed.
                guard.PutBack();
                out << DisplayName(picture) << ": refused (" << entryText << " keeps its picture)\n";
            } else {
                ++imported;
                inEntry = takenBytes;
                out << DisplayName(picture) << ": imported (" << entryText << ")\n";
            }
            out.flush();
        };

        while (!platform::Interrupted()) {
            if (editor && (editorCode = child.ExitCode())) {
                break;
            }
            std::this_thread::sleep_for(interval);
            const FileLook now = LookAt(picture);
            if (watch.Settled(now)) {
                take(now);
            }
        }
        for (int i = 0; i < kLastLooks; ++i) {
            const FileLook now = LookAt(picture);
            if (watch.Settled(now)) {
                take(now);
                break;
            }
            if (!watch.Pending()) {
                break;
            }
            std::this_thread::sleep_for(interval);
        }
        if (editor && !editorCode) {
            reporter.Note("The editor is still running: its later saves are not imported.");
        } else if (editorCode && *editorCode != 0 && imported > 0) {
            reporter.Note("The editor ended with exit code " + std::to_string(*editorCode) + ".");
        }
    } catch (...) {
        // Whatever stopped the edit, the saves and the editor's files outlive the folder.
        keep(false);
        throw;
    }
    std::string done;
    if (imported == 0) {
        if (editorCode && *editorCode != 0) {
            keep(true);
            throw Error("The editor \"" + *editor + "\" ended with exit code " + std::to_string(*editorCode) +
                        "; nothing was imported.");
        }
        done = "Nothing imported: " + DisplayName(inputPath) + " was not changed.";
    } else if (input.archive) {
        try {
            input.archive->ReplaceTexFrom(input.temp->Path());
        } catch (...) {
            keep(false);
            throw;
        }
        done = "Updated " + DisplayName(inputPath);
    } else {
        done = "Updated " + DisplayName(input.texPath);
    }
    const bool kept = keep(true);
    out << done << '\n';
    if (lastRefused || !kept) {
        throw AlreadyReported();
    }
}

} // namespace quornel::cli
