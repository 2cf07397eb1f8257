/*
 * Searches a folder tree for archives and matches their entries against a request on several
 * threads. Walk first collects the sorted list of archives and unreadable folders; worker threads
 * then claim indexes from a shared counter, run LookIn and put the finding into the slot of the
 * same index. The calling thread waits for the slots in order, adds them to the summary and passes
 * them to the callback, so the output order does not depend on which worker is done first. The
 * mutex guards the slots; the archives are read outside it.
 */
#include "workspace/FindInFolder.h"

#include "archive/ResourceArchive.h"
#include "common/AsciiCase.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Glob.h"
#include "common/Reporter.h"
#include "common/platform/Platform.h"
#include "tex/ByteSource.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace quornel {

namespace fs = std::filesystem;

namespace {

// A file to look in, or a folder the walk could not read (error set).
struct Walked {
    fs::path path;
    std::string error;
};

// Goes through the tree with a stack of its own instead of recursion. The order in which folders
// come off it does not matter, because the list is sorted at the end.
std::vector<Walked> Walk(const fs::path& folder) {
    std::vector<Walked> found;
    std::vector<fs::path> folders{folder};
    while (!folders.empty()) {
        const fs::path current = std::move(folders.back());
        folders.pop_back();
        std::error_code ec;
        fs::directory_iterator it(current, ec);
        // ec is tested before the iterator: an error ends this folder's loop, and the archives
        // found in it up to then stay in the list.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code typeEc;
            // This does not follow links, so a symbolic link to a folder is no directory here and
            // is not entered.
            const fs::file_status own = it->symlink_status(typeEc);
            if (fs::is_directory(own)) {
                // MinGW's symlink_status calls a junction a folder: it is asked again, so that no walk loops.
                if (!platform::IsLink(it->path())) {
                    folders.push_back(it->path());
                }
            } else if (AsciiUpper(DisplayName(it->path().extension())) == ".ZIP" &&
                       fs::is_regular_file(it->status(typeEc))) {
                found.push_back({it->path(), {}}); // a link to an archive is the archive
            }
        }
        if (ec) {
            found.push_back({current, "Cannot read the folder: " + ec.message() + "."});
        }
    }
    std::sort(found.begin(), found.end(), [](const Walked& a, const Walked& b) { return a.path < b.path; });
    return found;
}

std::int64_t ModifiedTicks(const fs::path& path, std::error_code& ec) {
    return static_cast<std::int64_t>(fs::last_write_time(path, ec).time_since_epoch().count());
}

// The key of an open archive: its file and its TEX entry as the directory tells them.
CatalogueKey KeyOf(const ResourceArchive& archive) {
    CatalogueKey key;
    std::error_code ec;
    // Makes the path absolute and takes out "." and ".." so that one archive has one key however
    // the folder was given. This works on the text only: a link and its target have separate keys.
    key.path = DisplayName(fs::absolute(archive.Path(), ec).lexically_normal());
    key.size = fs::file_size(archive.Path(), ec);
    key.modified = ModifiedTicks(archive.Path(), ec);
    key.texName = archive.TexName();
    const ZipMaster& zip = archive.Component();
    for (std::size_t i = 0; i < zip.Count(); ++i) {
        // Without a matching entry the CRC and size in the key stay 0.
        if (zip.Entry(i).name == key.texName) {
            key.texCrc = zip.Entry(i).crc;
            key.texSize = zip.Entry(i).size;
            break;
        }
    }
    return key;
}

bool Wanted(const CatalogueRow& row, const FindRequest& request) {
    const TypeFilters& k = request.kinds;
    const bool kind = (row.kind == TexKind::Rgba && k.rgba) || (row.kind == TexKind::Dxt1 && k.dxt1) ||
                      (row.kind == TexKind::Dxt3 && k.dxt3) || (row.kind == TexKind::Paln && k.paln) ||
                      (row.kind == TexKind::Unknown && request.unknownKinds);
    return kind && GlobMatch(request.pattern, row.name);
}

// Runs on the worker threads. Failures become the finding's error text, because an exception that
// left a thread's function would end the program.
ArchiveFinding LookIn(const Walked& walked, const FindRequest& request, const CatalogueCache& cache) {
    ArchiveFinding finding;
    finding.path = walked.path;
    if (!walked.error.empty()) {
        finding.error = walked.error;
        return finding;
    }
    try {
        ResourceArchive archive;
        try {
            // Only NotResourceArchive means "skipped"; other exceptions from Open pass to the
            // outer handler and count as errors.
            archive.Open(walked.path, ArchiveUse::Read);
        } catch (const NotResourceArchive& e) {
            finding.skipped = e.what();
            return finding;
        }
        if (archive.TexName().empty()) {
            finding.skipped = kNoTexFileMessage;
            return finding;
        }
        const CatalogueKey key = KeyOf(archive);
        std::vector<CatalogueRow> rows;
        if (auto kept = cache.Find(key)) {
            rows = std::move(*kept);
            finding.fromCache = true;
        } else {
            // Every kind is kept, whatever this request asks for; the same reader as list's.
            NullReporter quiet;
            const auto tex = archive.OpenTex();
            rows = ReadCatalogue(*tex, TypeFilters{}, quiet).rows;
            // Kept only when the archive did not change while it was read.
            CatalogueKey after = key;
            std::error_code ec;
            // Only size and time are taken again; the TEX fields of after are copies from key. If
            // either differs, the rows are still used for this search but are not stored.
            after.size = fs::file_size(walked.path, ec);
            after.modified = ModifiedTicks(walked.path, ec);
            if (!ec && after == key) {
                cache.Store(key, rows);
            }
        }
        // Comes after the store because the hits are moved out of rows; the cache must get the
        // full list.
        for (CatalogueRow& row : rows) {
            if (Wanted(row, request)) {
                finding.hits.push_back(std::move(row));
            }
        }
    } catch (const std::exception& e) {
        // A finding with an error carries no hits, so a partial result is never reported.
        finding.hits.clear();
        finding.error = e.what();
    }
    return finding;
}

} // namespace

FindSummary FindInFolder(const fs::path& folder, const FindRequest& request, const CatalogueCache& cache,
                         const std::function<void(const ArchiveFinding&)>& onArchive) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        throw Error("Folder not found: " + DisplayName(folder));
    }
    if (!fs::is_directory(folder, ec)) {
        throw Error("Not a folder: " + DisplayName(folder));
    }
    // Opened only to see whether it can be: an unreadable starting folder throws, while Walk
    // records an unreadable subfolder as a finding and goes on.
    const fs::directory_iterator probe(folder, ec);
    if (ec) {
        throw Error("Cannot read the folder " + DisplayName(folder) + ". " + ec.message());
    }
    const std::vector<Walked> walked = Walk(folder);

    // Workers take the archives in order; the caller hands each result on as soon as all before it are.
    std::vector<std::optional<ArchiveFinding>> results(walked.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // next++ hands out each index once, in rising order, without the mutex. With two workers
        // and three archives they start on 0 and 1, and whoever finishes first takes 2.
        for (std::size_t i = next++; i < walked.size(); i = next++) {
            ArchiveFinding finding = LookIn(walked[i], request, cache);
            const std::lock_guard lock(mutex);
            results[i] = std::move(finding);
            ready.notify_all();
        }
    };
    const unsigned cores = request.threads != 0 ? request.threads : platform::UsableCores();
    // Declared after the slots, the mutex, the condition and the counter, so that on any way out
    // the threads are joined before the things they refer to are destroyed.
    std::vector<std::jthread> threads;
    // No more threads than archives; for an empty list none is started and the loop below does not
    // run.
    for (std::size_t i = 0; i < std::min<std::size_t>(cores, walked.size()); ++i) {
        threads.emplace_back(work);
    }

    FindSummary summary;
    std::exception_ptr failure;
    for (std::size_t i = 0; i < walked.size() && !failure; ++i) {
        std::unique_lock lock(mutex);
        // A worker signals after any result, so the predicate checks that the one now due has
        // come.
        ready.wait(lock, [&] { return results[i].has_value(); });
        const ArchiveFinding finding = std::move(*results[i]);
        results[i].reset();
        // Unlocked before the callback, so that a slow callback does not keep workers from storing
        // their results.
        lock.unlock();
        // A skipped archive counts neither as looked in nor as unreadable. One archive with two
        // hits, one skipped and one failed give archives 1, hits 2, unreadable 1.
        summary.archives += finding.error.empty() && finding.skipped.empty() ? 1 : 0;
        summary.hits += finding.hits.size();
        summary.unreadable += finding.error.empty() ? 0 : 1;
        summary.fromCache += finding.fromCache ? 1 : 0;
        try {
            onArchive(finding);
        } catch (...) {
            failure = std::current_exception(); // the archives being read are finished, no other begun
            // Workers asking for an index from now on get one past the end and stop.
            next = walked.size();
        }
    }
    // Joins the workers before the exception goes on to the caller.
    threads.clear();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return summary;
}

} // namespace quornel
