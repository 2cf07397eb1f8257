#include "common/ClearTempDir.h"

#include "common/Error.h"
#include "common/FileStream.h"
#include "common/platform/Platform.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <system_error>

namespace quornel {

namespace fs = std::filesystem;

namespace {

// The absolute form with links resolved as far as the path exists, without a trailing separator.
fs::path Resolved(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) {
        resolved = fs::absolute(path, ec).lexically_normal();
    }
    if (resolved.has_relative_path() && resolved.filename().empty()) {
        resolved = resolved.parent_path();
    }
    return resolved;
}

// Compared as the file system compares names: on Windows "Prog" and "PROG" are one folder.
bool IsInside(const fs::path& item, const fs::path& folder) {
    const fs::path rel = platform::FoldCase(item).lexically_relative(platform::FoldCase(folder));
    return !rel.empty() && *rel.begin() != "..";
}

void DeleteFileOrLink(const fs::path& path) {
    std::error_code ec;
    if (fs::remove(path, ec) || !ec) {
        return;
    }
    // A read-only file (Windows attribute): make it writable and try once more; otherwise pass over it.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ec);
    fs::remove(path, ec);
}

bool IsMarker(const fs::path& item) {
    return platform::FoldCase(item.filename()) == platform::FoldCase(fs::path(kTempMarkerName));
}

// A folder that cannot be listed counts as holding something.
bool HoldsAnything(const fs::path& folder) {
    std::error_code ec;
    const fs::directory_iterator it(folder, ec);
    return ec || it != fs::directory_iterator();
}

// keepMarker: the top folder's marker stays, so that the folder stays Quornel's.
void ClearFolder(const fs::path& folder, bool keepMarker) {
    std::error_code ec;
    std::vector<fs::path> items;
    // An unreadable folder keeps its items; removing it then fails and raises below.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!keepMarker || !IsMarker(it->path())) {
            items.push_back(it->path());
        }
    }
    for (const fs::path& item : items) {
        // Asked of the system itself: std::filesystem on Windows takes links and junctions for folders.
        if (platform::IsLink(item)) {
            std::string reason;
            if (!platform::RemoveLink(item, reason)) {
                DeleteFileOrLink(item);
            }
            continue;
        }
        const fs::file_status st = fs::symlink_status(item, ec);
        if (!ec && fs::is_directory(st)) {
            // A mount point: what is mounted there is not the temporary folder's, and removing the folder
            // would fail anyway.
            if (!platform::SameFileSystem(folder, item)) {
                continue;
            }
            ClearFolder(item, false);
            if (!fs::remove(item, ec) && ec) {
                throw Error("Cannot remove folder \"" + DisplayName(item) + "\". " + ec.message());
            }
        } else {
            // Links are removed themselves, never followed.
            DeleteFileOrLink(item);
        }
    }
}

} // namespace

bool IsMarkedTempDir(const fs::path& folder) {
    const fs::path marker = folder / kTempMarkerName;
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(marker, ec)) && !platform::IsLink(marker);
}

void MarkTempDir(const fs::path& folder) {
    if (IsMarkedTempDir(folder)) {
        return;
    }
    constexpr std::string_view text =
        "This folder is Quornel's temporary folder: Quornel empties it before each extraction and when it\n"
        "closes. Keep no files of your own here. Without this file Quornel empties nothing here.\n";
    WriteFileAtomically(folder / kTempMarkerName,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ClearTempDir(const fs::path& tempPath, const std::vector<fs::path>& protectedPaths,
                  MissingTempDir missing) {
    if (tempPath.empty()) {
        throw Error("The temporary directory is not set (\"TempPath\" is empty): nothing was deleted.");
    }
    const std::string shown = "The temporary directory \"" + DisplayName(tempPath) + "\"";
    const fs::path folder = Resolved(tempPath);
    if (!folder.has_relative_path()) {
        throw Error(shown + " is the root of a drive: nothing was deleted.");
    }
    for (const fs::path& kept : protectedPaths) {
        if (!kept.empty() && IsInside(Resolved(kept), folder)) {
            throw Error(shown + " holds \"" + DisplayName(kept) + "\": nothing was deleted.");
        }
    }
    // A relative form would follow a working folder ("C:Work" and "\\Work" on Windows one of the drive's
    // own), which is then emptied: only a full path is cleared.
    if (!tempPath.is_absolute()) {
        throw Error(shown + " is not a full path: nothing was deleted.");
    }
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    if (!fs::exists(st)) {
        // A folder that cannot be made here is left to the extraction to report.
        if (missing == MissingTempDir::Make && fs::create_directories(folder, ec) && !ec) {
            MarkTempDir(folder);
        }
        return;
    }
    if (!fs::is_directory(st)) {
        throw Error(shown + " is not a folder: nothing was deleted.");
    }
    // A folder named here by mistake (a home folder, a documents folder) must keep the user's files.
    if (!IsMarkedTempDir(folder)) {
        if (HoldsAnything(folder)) {
            throw Error(
                shown + " holds files and is not Quornel's own (it has no \"" + kTempMarkerName +
                "\" file): nothing was deleted. Set \"TempPath\" to an empty folder or to one Quornel "
                "made.");
        }
        MarkTempDir(folder);
        return;
    }
    ClearFolder(folder, true);
}

} // namespace quornel
