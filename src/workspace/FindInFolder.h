// Finding entries by a name pattern in every resource archive of a game folder and its subfolders. The
// catalogues are read without extracting anything, and kept in a CatalogueCache so that a second look
// through an unchanged folder inflates nothing.
#pragma once

#include "tex/Catalogue.h"
#include "workspace/CatalogueCache.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quornel {

struct FindRequest {
    std::string pattern; // a shell pattern (GlobMatch) over entry names, letter case as stored
    TypeFilters kinds;
    bool unknownKinds = true; // entries of an unrecognised kind match too
    unsigned threads = 0;     // archives read at once; 0: every usable core
};

// One archive of the folder, or one folder that could not be read.
struct ArchiveFinding {
    std::filesystem::path path; // as walked: the folder given, then the path below it
    std::vector<CatalogueRow> hits;
    std::string error;   // why it could not be read; empty when it was
    std::string skipped; // why it is no resource archive to look in (not recognised by its names, no TEX)
    bool fromCache = false;
};

struct FindSummary {
    std::size_t archives = 0; // looked in
    std::size_t hits = 0;
    std::size_t unreadable = 0; // archives and folders
    std::size_t fromCache = 0;
};

// Every file of folder and the folders below it (a link is never followed into a folder) whose extension is
// .zip in any letter case, in path order, each opened as a resource archive and its catalogue matched
// against request; onArchive is called for each, on the caller's thread, in that order. The archives are
// read on request.threads threads. Throws Error when folder itself is no folder that can be read.
FindSummary FindInFolder(const std::filesystem::path& folder, const FindRequest& request,
                         const CatalogueCache& cache,
                         const std::function<void(const ArchiveFinding&)>& onArchive);

} // namespace quornel
