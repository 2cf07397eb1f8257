/*
 * Builds temporary names that carry the id of the process making them, and reads that id back to
 * find leftovers. The sweep removes an entry only when its name parses, its process is gone and it
 * is of the kind asked for; folders must also hold no unsaved edit.
 */
#include "common/OwnedTemp.h"

#include "common/KeptEdits.h"
#include "common/platform/Platform.h"

#include <random>
#include <system_error>

namespace quornel {

namespace fs = std::filesystem;

namespace {

constexpr char kMark[] = "quornel-";

// At most 19 digits, so that std::stoull cannot overflow 64 bits on the process id.
bool AllDigits(const std::string& text) {
    if (text.empty() || text.size() > 19) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string OwnedTempName(const std::string& stem, const std::string& suffix) {
    std::random_device rd;
    return stem + kMark + std::to_string(platform::CurrentProcessId()) + "-" +
           std::to_string(rd() % 1000000000u) + suffix;
}

std::optional<std::uint64_t> OwnerOfTempName(const std::string& name, const std::string& suffix) {
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string body = name.substr(0, name.size() - suffix.size());
    // The last mark counts, as the stem may contain one too. It must start the name or follow '.'
    // or '/': "x.quornel-12-7.tmp" with suffix ".tmp" gives 12, "myquornel-12-7" gives nothing.
    const std::size_t mark = body.rfind(kMark);
    if (mark == std::string::npos || (mark > 0 && body[mark - 1] != '.' && body[mark - 1] != '/')) {
        return std::nullopt;
    }
    // sizeof counts the terminating null as well, hence the 1 taken off.
    const std::string ids = body.substr(mark + sizeof kMark - 1);
    const std::size_t dash = ids.find('-');
    if (dash == std::string::npos || !AllDigits(ids.substr(0, dash)) || !AllDigits(ids.substr(dash + 1))) {
        return std::nullopt;
    }
    return std::stoull(ids.substr(0, dash));
}

void RemoveStaleTemps(const fs::path& folder, const std::string& suffix, bool folders) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const auto name = it->path().filename().u8string();
        const auto owner = OwnerOfTempName(std::string(name.begin(), name.end()), suffix);
        // When the system has given the id to a new process, the leftover stays until that one
        // ends.
        if (!owner || *owner == platform::CurrentProcessId() || platform::ProcessIsRunning(*owner)) {
            continue;
        }
        std::error_code kind;
        // A link is neither kind here, so it is left alone.
        const fs::file_status st = it->symlink_status(kind);
        if (kind || (folders ? !fs::is_directory(st) : !fs::is_regular_file(st))) {
            continue;
        }
        // A killed edit's save, or its editor's own files, are work that no archive holds yet.
        if (folders && EditFolderHoldsWork(it->path())) {
            continue;
        }
        std::error_code removed;
        if (folders) {
            fs::remove_all(it->path(), removed);
        } else {
            fs::remove(it->path(), removed);
        }
    }
}

} // namespace quornel
