/*
 * Searches a folder through FindInFolder and turns each archive's finding into output as it
 * arrives. Text hits are printed straight from the callback, while JSON hits are gathered in one
 * array and printed after the search, so that the output is a single document. Errors and verbose
 * notes go to the reporter, apart from the results. The exit code comes from the summary, where a
 * match outranks an unreadable archive.
 */
#include "cli/FindCommand.h"

#include "cli/JsonRows.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/OwnedTemp.h"
#include "workspace/FindInFolder.h"

#include <ostream>
#include <system_error>

namespace fs = std::filesystem;

namespace quornel::cli {

int FindCommand(const fs::path& folder, const std::string& pattern, const std::optional<TypeFilters>& kinds,
                bool json, const fs::path& cacheFolder, std::ostream& out, ConsoleReporter& reporter) {
    // The folders that killed runs left are tidied, as every run that reads an archive does.
    std::error_code ec;
    // With ec passed, a failed lookup of the temporary folder gives an empty path instead of an
    // exception.
    RemoveStaleTemps(fs::temp_directory_path(ec), "", true);
    FindRequest request;
    request.pattern = pattern;
    request.kinds = kinds.value_or(TypeFilters{});
    // Without a filter, entries of unrecognised kinds are asked for too; naming kinds leaves them
    // out.
    request.unknownKinds = !kinds;
    auto hits = nlohmann::json::array();
    FindSummary summary;
    try {
        summary =
            FindInFolder(folder, request, CatalogueCache(cacheFolder), [&](const ArchiveFinding& finding) {
                const std::string archive = DisplayName(finding.path);
                if (!finding.error.empty()) {
                    // Lines still buffered go out before the error, so the two streams keep their
                    // order on a terminal.
                    out.flush();
                    reporter.Note("Error: " + archive + ": " + finding.error);
                } else if (!finding.skipped.empty() && reporter.Verbose()) {
                    reporter.Note(archive + ": skipped: " + finding.skipped);
                }
                for (const CatalogueRow& row : finding.hits) {
                    if (json) {
                        nlohmann::json hit = JsonRow(row);
                        hit["archive"] = archive;
                        hits.push_back(std::move(hit));
                    } else {
                        out << archive << ": " << row.OffsetText() << ' ' << row.name << ' ' << row.type
                            << ' ' << row.SizeText() << ' ' << row.Description() << '\n';
                    }
                }
            });
    } catch (const Error& e) {
        reporter.Note(std::string("Error: ") + e.what());
        return kFindUnreadable;
    }
    if (json) {
        out << JsonText(hits) << '\n';
    }
    if (reporter.Verbose()) {
        reporter.Note("Find: " + std::to_string(summary.hits) + " entries matched in " +
                      std::to_string(summary.archives) + " archives (" + std::to_string(summary.fromCache) +
                      " catalogues from the cache, " + std::to_string(summary.unreadable) + " unreadable)");
    }
    // Two hits beside one unreadable archive give kFindMatched; no hits beside it give
    // kFindUnreadable.
    if (summary.hits != 0) {
        return kFindMatched;
    }
    return summary.unreadable != 0 ? kFindUnreadable : kFindNothing;
}

} // namespace quornel::cli
