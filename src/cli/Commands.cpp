#include "cli/Commands.h"

#include "archive/ResourceArchive.h"
#include "cli/CommandInput.h"
#include "cli/JsonRows.h"
#include "common/AsciiCase.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/OwnedTemp.h"
#include "common/Percent.h"
#include "common/TempFolder.h"
#include "common/platform/Platform.h"
#include "export/ExportCommand.h"
#include "export/ExportPng.h"
#include "export/ParallelPng.h"
#include "export/SameAsExport.h"
#include "export/SkippedExport.h"
#include "import/FolderImport.h"
#include "import/ImportCommand.h"
#include "import/ImportHistory.h"
#include "tex/ByteSource.h"
#include "tex/Payload.h"
#include "tex/TexFormat.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <unordered_map>

namespace fs = std::filesystem;

namespace quornel::cli {

namespace {

// What an export reads of the TEX file in one call: many entries' headers, size fields and levels.
constexpr std::size_t kExportReadAhead = std::size_t{1} << 20;
// Native exports at once: their writes overlap well up to a few, and each holds its entry's picture, so
// that fewer run side by side where the largest would hold more than the budget between them.
constexpr std::size_t kNativeExportThreads = 4;
constexpr std::uint64_t kNativeExportBudget = std::uint64_t{256} << 20;

std::size_t NativeExportThreads(const std::vector<const CatalogueRow*>& rows) {
    std::uint64_t largest = 1;
    for (const CatalogueRow* row : rows) {
        largest = std::max(largest, std::uint64_t{row->width} * row->height * 4); // a 32-bit picture at most
    }
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(kNativeExportBudget / largest, 1, kNativeExportThreads));
}

Catalogue ReadAll(FileStream& tex, const TypeFilters& filters, Reporter& reporter) {
    return ReadCatalogue(tex, filters, reporter);
}

// The selected rows in catalogue order, each once; every selector is checked before anything is written.
// strict receives the rows named by offset or by an entry's very name: those must be exportable.
std::vector<const CatalogueRow*> Select(const Catalogue& catalogue, const Selection& selection,
                                        std::set<const CatalogueRow*>& strict) {
    std::set<const CatalogueRow*> chosen;
    if (selection.all) {
        for (const auto& row : catalogue.rows) {
            chosen.insert(&row);
        }
    }
    for (const auto offset : selection.offsets) {
        const CatalogueRow* row = &RowByOffset(catalogue, offset);
        chosen.insert(row);
        strict.insert(row);
    }
    for (const auto& name : selection.names) {
        const auto rows = RowsByPattern(catalogue, name);
        chosen.insert(rows.begin(), rows.end());
        if (rows.size() == 1 && rows.front()->name == name) {
            strict.insert(rows.front());
        }
    }
    std::vector<const CatalogueRow*> rows;
    for (const auto& row : catalogue.rows) {
        // A kind --types did not name is not asked for, so not skipped either.
        const bool leftOut =
            selection.unknownLeftOut && row.kind == TexKind::Unknown && strict.count(&row) == 0;
        if (chosen.count(&row) != 0 && !leftOut) {
            rows.push_back(&row);
        }
    }
    return rows;
}

// The files of a folder by the paths an export names them with.
std::set<fs::path> FilesIn(const fs::path& folder) {
    std::set<fs::path> files;
    std::error_code ec;
    // An error ends the walk without throwing, so a folder that cannot be read gives an empty set.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        // The set is searched by path, so the folder has to be joined to the file name exactly as
        // the export targets are, separator included; otherwise an existing file would be taken
        // for a new one.
        files.insert(FolderWithSeparator(folder) += it->path().filename());
    }
    return files;
}

ExportItem ItemOf(const CatalogueRow& row) {
    return ExportItem{row.offset, row.name, row.kind};
}

// A conversion that reported its failure in an error box has already printed it.
void ThrowIfReported(const ConsoleReporter& reporter) {
    if (reporter.Failed()) {
        throw AlreadyReported();
    }
}

} // namespace

TypeFilters ParseTypes(const std::string& list) {
    // All kinds start switched off and the list switches them on: "dxt1,PALN" leaves rgba and dxt3
    // false. An empty list runs the loop zero times and leaves all four off.
    TypeFilters filters{false, false, false, false};
    std::stringstream in(list);
    std::string item;
    // Items are not trimmed, so the second one in "RGBA, DXT1" is " DXT1" and is refused. An empty
    // item between two commas is refused too, while a single comma at the end adds no item.
    while (std::getline(in, item, ',')) {
        const std::string kind = AsciiUpper(item);
        if (kind == kKindRgba) {
            filters.rgba = true;
        } else if (kind == kKindDxt1) {
            filters.dxt1 = true;
        } else if (kind == kKindDxt3) {
            filters.dxt3 = true;
        } else if (kind == kKindPaln) {
            filters.paln = true;
        } else {
            throw UsageError("Unknown texture kind \"" + item +
                             "\" in --types (use RGBA, DXT1, DXT3, PALN).");
        }
    }
    return filters;
}

namespace {

Catalogue ListedCatalogue(const fs::path& inputPath, const TypeFilters& filters, ConsoleReporter& reporter) {
    if (!fs::exists(inputPath)) {
        throw Error("File not found: " + DisplayName(inputPath));
    }
    if (!LooksLikeArchive(inputPath)) {
        FileStream tex(inputPath, FileStream::Mode::Read);
        return ReadAll(tex, filters, reporter);
    }
    // The catalogue straight from the entry as it inflates: nothing is written to disk. The folders that
    // killed runs left are still tidied, as every run that reads an archive does.
    std::error_code ec;
    RemoveStaleTemps(fs::temp_directory_path(ec), "", true);
    const auto archive = OpenArchive(inputPath, ArchiveUse::Read);
    const auto tex = archive->OpenTex();
    return ReadCatalogue(*tex, filters, reporter);
}

nlohmann::json JsonRows(const Catalogue& catalogue) {
    auto rows = nlohmann::json::array();
    for (const auto& row : catalogue.rows) {
        rows.push_back(JsonRow(row));
    }
    return rows;
}

void PrintTable(const Catalogue& catalogue, std::ostream& out) {
    out << "Offset\tName\tType\tSize\tIndex\tDescription\n";
    for (const auto& row : catalogue.rows) {
        out << row.OffsetText() << '\t' << row.name << '\t' << row.type << '\t' << row.SizeText() << '\t'
            << row.IndexText() << '\t' << row.Description() << '\n';
    }
}

} // namespace

void ListCommand(const fs::path& inputPath, const TypeFilters& filters, bool json, std::ostream& out,
                 ConsoleReporter& reporter) {
    const Catalogue catalogue = ListedCatalogue(inputPath, filters, reporter);
    if (!reporter.Verbose()) {
        reporter.Note(catalogue.doneText);
    }
    if (json) {
        out << JsonText(JsonRows(catalogue)) << '\n';
    } else {
        PrintTable(catalogue, out);
    }
}

void ListCommand(std::span<const fs::path> inputs, const TypeFilters& filters, bool json, std::ostream& out,
                 ConsoleReporter& reporter) {
    if (inputs.size() == 1) {
        ListCommand(inputs.front(), filters, json, out, reporter);
        return;
    }
    // Several: each labelled by its path on standard output, standard error kept for the failures; one that
    // fails leaves the others listed.
    bool failed = false;
    auto listed = nlohmann::json::array();
    for (const fs::path& input : inputs) {
        try {
            const Catalogue catalogue = ListedCatalogue(input, filters, reporter);
            if (json) {
                listed.push_back({{"container", DisplayName(input)}, {"entries", JsonRows(catalogue)}});
            } else {
                out << (&input == inputs.data() ? "" : "\n") << DisplayName(input) << ":\n";
                PrintTable(catalogue, out);
            }
        } catch (const std::exception& e) {
            out.flush();
            reporter.Note(std::string("Error: ") + e.what());
            failed = true;
        }
    }
    if (json) {
        out << JsonText(listed) << '\n';
    }
    if (failed) {
        throw AlreadyReported();
    }
}

void ExportCommand(const fs::path& inputPath, const fs::path& outDir, const Selection& selection,
                   const TypeFilters& filters, bool xbox, std::ostream& out, ConsoleReporter& reporter,
                   bool png, bool mips, bool noClobber) {
    // From an archive Quornel wrote only the pieces that hold what the export reads are inflated; straight
    // into the exporters' buffers, but for the PNG exports, which read a file of their own on every core.
    const std::unique_ptr<PartialTex> partial = OpenPartialInput(inputPath, !png);
    Input input = partial ? Input{} : OpenInput(inputPath);
    FileStream whole = partial ? FileStream() : FileStream(input.texPath, FileStream::Mode::Read);
    FileStream& tex = partial ? partial->Stream() : whole;
    whole.ReadAhead(kExportReadAhead);
    const Catalogue catalogue =
        partial ? partial->ReadCatalogue(filters, reporter) : ReadAll(tex, filters, reporter);
    std::set<const CatalogueRow*> strict;
    const auto rows = Select(catalogue, selection, strict);
    for (const auto* row : rows) {
        if (row->kind == TexKind::Unknown && strict.count(row) != 0) {
            throw Error("The entry at offset " + row->OffsetText() + " is of kind \"" + row->type +
                        "\", which cannot be exported.");
        }
    }
    if (rows.empty()) {
        throw Error("No entry to export.");
    }
    if (partial) {
        std::vector<PartialEntry> wanted;
        for (const auto* row : rows) {
            wanted.push_back({row->offset, row->kind});
        }
        partial->Fill(std::move(wanted));
        tex.ReadAhead(kExportReadAhead);
    }
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (!fs::is_directory(outDir)) {
        throw Error("Cannot create the folder " + DisplayName(outDir) + (ec ? ". " + ec.message() : "."));
    }
    reporter.SetProgressCaption("Multi-exporting... %d%%");
    std::vector<ExportItem> items;
    for (const auto* row : rows) {
        items.push_back(ItemOf(*row));
    }
    const std::vector<fs::path> targets = MultiExportTargets(outDir, items, png);
    // The folder's files before the walk, so that each written file can say whether it replaced one.
    const std::set<fs::path> existing = FilesIn(outDir);
    const auto said = [&](const fs::path& file) {
        return DisplayName(file) + (existing.count(file) != 0 ? ": replaced" : ": new");
    };
    const auto kept = [&](const fs::path& target) {
        return noClobber && existing.count(png && mips ? MipLevelTarget(target, 1) : target) != 0;
    };
    // The PNG exports run ahead on every core, and so do the native ones of an entry read in place (a few
    // at once: each holds its picture); the loop takes them in order.
    const bool ahead = png || (partial && rows.size() > 1);
    std::vector<std::size_t> jobOf(items.size(), 0);
    std::vector<PngJob> jobs;
    for (std::size_t i = 0; ahead && i < items.size(); ++i) {
        const ExportItem& item = items[i];
        if (item.kind != TexKind::Unknown && !kept(targets[i])) {
            jobOf[i] = jobs.size();
            jobs.push_back({item.kind, item.offset, targets[i], mips, !png});
        }
    }
    std::optional<ParallelPngExport> pngs;
    if (!jobs.empty() && png) {
        pngs.emplace(tex.Path(), xbox, std::move(jobs));
    } else if (!jobs.empty()) {
        pngs.emplace([&] { return partial->OpenStream(); }, xbox, std::move(jobs), NativeExportThreads(rows));
    }
    std::size_t done = 0;
    bool failed = false;
    for (const ExportItem& item : items) {
        const fs::path& target = targets[done];
        const std::size_t errorsBefore = reporter.Errors().size();
        if (item.kind == TexKind::Unknown) {
            reporter.Note(SkippedExportText(*rows[done]));
        } else if (kept(target)) {
            out << DisplayName(target) << ": kept\n";
        } else if (ahead) {
            const std::vector<fs::path> written = pngs->Take(jobOf[done], reporter);
            reporter.EndProgressLine();
            for (const fs::path& file : written) {
                out << said(file) << '\n';
            }
            failed = failed || reporter.Errors().size() != errorsBefore;
        } else if (ExportEntry(tex, reporter, xbox, item, target)) {
            if (reporter.Errors().size() == errorsBefore) {
                reporter.EndProgressLine();
                out << said(target) << '\n';
            } else {
                failed = true;
            }
        }
        ++done;
        if (rows.size() > 1) {
            reporter.SetProgress(PercentOf(done, rows.size()));
        }
    }
    reporter.EndProgressLine();
    if (failed) {
        throw AlreadyReported();
    }
}

void ExportCommand(std::span<const fs::path> inputs, const fs::path& outDir, const Selection& selection,
                   const TypeFilters& filters, bool xbox, std::ostream& out, ConsoleReporter& reporter,
                   bool png, bool mips, bool noClobber) {
    if (inputs.size() == 1) {
        ExportCommand(inputs.front(), outDir, selection, filters, xbox, out, reporter, png, mips, noClobber);
        return;
    }
    // Several: each into a folder of its own under outDir, named as the archive or TEX file is without its
    // extension ("~2" for a name taken twice), so that two archives' "wall" never meet; one that fails
    // leaves the others exported.
    std::vector<ExportItem> folders;
    for (const fs::path& input : inputs) {
        folders.push_back(ExportItem{0, DisplayName(input.stem()), TexKind::Rgba});
    }
    const std::vector<fs::path> named = MultiExportTargets({}, folders, false);
    bool failed = false;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        out << (i == 0 ? "" : "\n") << DisplayName(inputs[i]) << ":\n";
        try {
            ExportCommand(inputs[i], outDir / named[i].stem(), selection, filters, xbox, out, reporter, png,
                          mips, noClobber);
        } catch (const AlreadyReported&) {
            failed = true;
        } catch (const std::exception& e) {
            out.flush();
            reporter.Note(std::string("Error: ") + e.what());
            failed = true;
        }
        reporter.Reset();
    }
    if (failed) {
        throw AlreadyReported();
    }
}

void ImportCommand(const fs::path& inputPath, std::optional<std::uint32_t> offset,
                   const std::optional<std::string>& name, const fs::path& image, bool xbox,
                   std::ostream& out, ConsoleReporter& reporter, bool convert,
                   std::span<const fs::path> levels) {
    for (const fs::path& file : levels.empty() ? std::span<const fs::path>(&image, 1) : levels) {
        if (!fs::is_regular_file(file)) {
            throw Error("File not found: " + DisplayName(file));
        }
    }
    Input input = OpenInput(inputPath, ArchiveUse::Change);
    {
        FileStream tex(input.texPath, FileStream::Mode::ReadWrite);
        const Catalogue catalogue = ReadAll(tex, TypeFilters{}, reporter);
        const CatalogueRow& row = offset ? RowByOffset(catalogue, *offset) : RowByName(catalogue, *name);
        if (levels.empty() ? !ImportEntry(tex, reporter, xbox, row.kind, row.offset, image, convert)
                           : !ImportEntryLevels(tex, reporter, xbox, row.kind, row.offset, levels)) {
            throw Error("The entry at offset " + row.OffsetText() + " is of kind \"" + row.type +
                        "\", which cannot be imported.");
        }
        reporter.EndProgressLine();
        ThrowIfReported(reporter);
    }
    if (input.archive) {
        input.archive->ReplaceTexFrom(input.temp->Path());
        out << "Updated " << DisplayName(inputPath) << '\n';
    } else {
        out << "Updated " << DisplayName(input.texPath) << '\n';
    }
}

void ExtractCommand(const fs::path& archivePath, const fs::path& toDir, std::ostream& out,
                    ConsoleReporter& /*reporter*/) {
    if (!fs::is_regular_file(archivePath)) {
        throw Error("File not found: " + DisplayName(archivePath));
    }
    // Opened before the target folder is created, so an archive that cannot be read, or has no TEX
    // entry, leaves no new folder behind.
    const auto archive = OpenArchive(archivePath, ArchiveUse::Read);
    std::error_code ec;
    fs::create_directories(toDir, ec);
    if (!fs::is_directory(toDir)) {
        throw Error("Cannot create the folder " + DisplayName(toDir) + (ec ? ". " + ec.message() : "."));
    }
    out << DisplayName(archive->ExtractTex(toDir)) << '\n';
}

void UpdateCommand(const fs::path& archivePath, const fs::path& texFile, std::ostream& out,
                   ConsoleReporter& /*reporter*/) {
    if (!fs::is_regular_file(archivePath)) {
        throw Error("File not found: " + DisplayName(archivePath));
    }
    if (!fs::is_regular_file(texFile)) {
        throw Error("File not found: " + DisplayName(texFile));
    }
    // The archive object is a temporary that is destroyed at the end of this statement, so it is
    // gone before success is printed.
    OpenArchive(archivePath, ArchiveUse::Change)->ReplaceTex(texFile);
    out << "Updated " << DisplayName(archivePath) << '\n';
}

namespace {

// The folder's files and those of every folder below it, each folder's sorted as MatchFolder sorts them, the
// folder itself first and the others by path. A link is never followed into a folder. A file whose entry an
// earlier file took is a duplicate, whichever folders the two are in.
std::vector<FolderMatch> MatchTree(const fs::path& dir, std::span<const FolderEntry> entries) {
    std::vector<fs::path> folders{dir};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc) && !it->is_symlink(typeEc)) {
            folders.push_back(it->path());
        }
    }
    if (ec) {
        throw Error("Cannot read the folder " + DisplayName(dir) + ". " + ec.message());
    }
    std::sort(folders.begin() + 1, folders.end());
    std::vector<FolderMatch> matches;
    std::vector<bool> taken(entries.size(), false);
    for (const fs::path& folder : folders) {
        for (FolderMatch& match : MatchFolder(folder, entries)) {
            if (match.entry) {
                match.duplicate = taken[*match.entry];
                taken[*match.entry] = true;
            }
            matches.push_back(std::move(match));
        }
    }
    return matches;
}

} // namespace

void ImportFolderCommand(const fs::path& inputPath, const fs::path& dir, bool xbox, bool convert, bool dryRun,
                         std::ostream& out, ConsoleReporter& reporter, bool recursive) {
    if (!fs::is_directory(dir)) {
        throw Error("Folder not found: " + DisplayName(dir));
    }
    Input input = OpenInput(inputPath, dryRun ? ArchiveUse::Read : ArchiveUse::Change);
    std::vector<FolderResult> results;
    {
        FileStream tex(input.texPath, dryRun ? FileStream::Mode::Read : FileStream::Mode::ReadWrite);
        const Catalogue catalogue = ReadAll(tex, TypeFilters{}, reporter);
        std::vector<ExportItem> items;
        for (const auto& row : catalogue.rows) {
            items.push_back(ItemOf(row));
        }
        const auto nativeNames = MultiExportTargets({}, items, false);
        const auto pngNames = MultiExportTargets({}, items, true);
        std::vector<FolderEntry> entries;
        for (std::size_t i = 0; i < items.size(); ++i) {
            entries.push_back(FolderEntry{items[i].offset, items[i].name, items[i].kind,
                                          DisplayName(nativeNames[i]), DisplayName(pngNames[i])});
        }
        const std::vector<FolderMatch> matches =
            recursive ? MatchTree(dir, entries) : MatchFolder(dir, entries);
        // Every file's unchanged check ahead of the imports, several at once: a second file for an entry
        // goes in when the first holds what the entry held.
        std::vector<ExportItem> checked;
        std::vector<fs::path> checkedFiles;
        for (const FolderMatch& match : matches) {
            if (match.entry && !match.notAFile) {
                checked.push_back(items[*match.entry]);
                checkedFiles.push_back(match.file);
            }
        }
        const std::vector<bool> sameness = SameAsExports(input.texPath, xbox, checked, checkedFiles);
        std::unordered_map<fs::path::string_type, bool> unchanged;
        for (std::size_t i = 0; i < checkedFiles.size(); ++i) {
            unchanged.emplace(checkedFiles[i].native(), sameness[i]);
        }
        const auto same = [&](const FolderEntry&, const fs::path& file) {
            const auto found = unchanged.find(file.native());
            return found != unchanged.end() && found->second;
        };
        results = ImportFolder(tex, reporter, xbox, convert, entries, matches, same, dryRun,
                               [&](const FolderResult& result) {
                                   reporter.EndProgressLine();
                                   out << DisplayName(result.file) << ": " << OutcomeText(result);
                                   if (result.entry) {
                                       const FolderEntry& entry = entries[*result.entry];
                                       out << " (\"" << entry.name << "\" at offset " << entry.offset << ')';
                                   }
                                   if (!result.reason.empty()) {
                                       out << ": " << result.reason;
                                   }
                                   out << '\n';
                               });
        reporter.Reset();
    }
    const auto count = [&](FolderOutcome outcome) {
        return std::count_if(results.begin(), results.end(),
                             [&](const FolderResult& r) { return r.outcome == outcome; });
    };
    const auto imported = count(FolderOutcome::Imported);
    if (imported > 0) {
        if (input.archive) {
            input.archive->ReplaceTexFrom(input.temp->Path());
            out << "Updated " << DisplayName(inputPath) << '\n';
        } else {
            out << "Updated " << DisplayName(input.texPath) << '\n';
        }
    } else if (!dryRun) {
        out << "Nothing to import: " << DisplayName(inputPath) << " was not changed.\n";
    }
    if (count(FolderOutcome::Refused) > 0) {
        throw AlreadyReported();
    }
}

void RestoreCommand(const fs::path& archivePath, const std::optional<std::string>& entryName,
                    std::optional<std::uint32_t> offset, std::ostream& out, ConsoleReporter& reporter) {
    const fs::path original = ResourceArchive::OriginalOf(archivePath);
    std::error_code ec;
    // An archive that is gone comes back whole from its kept original.
    const bool gone = !entryName && !offset && !fs::exists(fs::symlink_status(archivePath, ec)) &&
                      fs::is_regular_file(original, ec);
    if (!gone && !fs::is_regular_file(archivePath)) {
        throw Error("File not found: " + DisplayName(archivePath));
    }
    // Only archives get an original kept; a TEX file is changed where it lies.
    if (!gone && !LooksLikeArchive(archivePath)) {
        throw Error("Not a resource archive: " + DisplayName(archivePath) + " (restore works on archives).");
    }
    if (!entryName && !offset) {
        ResourceArchive::RestoreOriginal(archivePath);
        out << "Restored " << DisplayName(archivePath) << " from " << DisplayName(original) << '\n';
        return;
    }
    if (!fs::is_regular_file(original)) {
        throw Error("No original of " + DisplayName(archivePath) + " is kept (" + DisplayName(original) +
                    " is missing).");
    }
    Input input = OpenInput(archivePath, ArchiveUse::Change);
    // The original opens under the archive's own name, which its entries carry, in a private folder.
    TempFolder kept;
    const fs::path copy = kept.Path() / archivePath.filename();
    std::string reason;
    if (!platform::CloneFile(original, copy, reason)) {
        throw Error("Cannot read " + DisplayName(original) + ": " + reason);
    }
    const auto originalArchive = OpenArchive(copy, ArchiveUse::Read);
    const fs::path originalTex = originalArchive->ExtractTex(kept.Path() / "tex");
    std::string restored;
    {
        FileStream now(input.texPath, FileStream::Mode::ReadWrite);
        FileStream then(originalTex, FileStream::Mode::Read);
        const Catalogue nowRows = ReadAll(now, TypeFilters{}, reporter);
        const Catalogue thenRows = ReadAll(then, TypeFilters{}, reporter);
        const CatalogueRow& row = offset ? RowByOffset(nowRows, *offset) : RowByName(nowRows, *entryName);
        const CatalogueRow& old = offset ? RowByOffset(thenRows, *offset) : RowByName(thenRows, *entryName);
        const std::string& name = row.name;
        restored = name;
        // The entry's bytes as its importer walks them, never as the header's Size field says, which nothing
        // else trusts: what the walk refuses (damage, an unknown kind, data over the next entry's header) is
        // refused here too.
        const auto walked = [](FileStream& tex, std::uint32_t at) {
            if (const auto refusal = OverlapRefusal(tex, at)) {
                throw Error(*refusal);
            }
            return ImportExtent(tex, at);
        };
        const EntryExtent nowExtent = walked(now, row.offset);
        const EntryExtent thenExtent = walked(then, old.offset);
        // In-place imports never move an entry: one that did cannot take its old bytes alone.
        if (row.offset != old.offset || row.name != old.name || row.size != old.size ||
            nowExtent.begin != thenExtent.begin || nowExtent.size != thenExtent.size) {
            throw Error("The entry \"" + name +
                        "\" lies elsewhere or has another name or size in the original: "
                        "restore the whole archive instead.");
        }
        then.Seek(thenExtent.begin);
        const std::vector<std::uint8_t> bytes = then.ReadExact(static_cast<std::size_t>(thenExtent.size));
        now.Seek(row.offset);
        if (now.ReadExact(bytes.size()) == bytes) {
            out << "Unchanged: \"" << name << "\" already holds its original bytes.\n";
            return;
        }
        now.Seek(row.offset);
        now.Write(bytes);
        now.Flush();
    }
    input.archive->ReplaceTexFrom(input.temp->Path());
    out << "Restored \"" << restored << "\" in " << DisplayName(archivePath) << " from "
        << DisplayName(original) << '\n';
}

} // namespace quornel::cli
