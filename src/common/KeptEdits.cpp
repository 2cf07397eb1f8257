/*
 * Saves what an edit left in its temporary folder before that folder goes. A marker file in the
 * folder records the exported picture's name, size and modification time and the file being
 * edited. Later scans compare the folder's content with that record: whatever differs counts as
 * work and is moved to a folder named after the edited file. The marker takes its numbers from the
 * disk, so it has to be written after the export and before an editor saves.
 */
#include "common/KeptEdits.h"

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/OwnedTemp.h"
#include "common/platform/Platform.h"

#include <array>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace quornel {

namespace fs = std::filesystem;

namespace {

// Gives an empty path for a value that is unset, empty or relative, so the kept files never depend
// on the current directory.
fs::path FullFolder(const std::optional<std::string>& value) {
    if (!value || value->empty()) {
        return {};
    }
    fs::path folder = PathFromUtf8(*value);
    return folder.is_absolute() ? folder : fs::path();
}

fs::path UserDataFolder() {
#ifdef _WIN32
    return FullFolder(platform::EnvironmentVariable("LOCALAPPDATA"));
#else
    if (fs::path folder = FullFolder(platform::EnvironmentVariable("XDG_DATA_HOME")); !folder.empty()) {
        return folder;
    }
    const fs::path home = FullFolder(platform::EnvironmentVariable("HOME"));
    return home.empty() ? fs::path() : home / ".local" / "share";
#endif
}

// The link itself is looked at, not what it points to, so a dangling link also occupies its name.
bool Taken(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// name, or NAME~2.EXT, NAME~3.EXT... the first one free in folder.
fs::path FreeName(const fs::path& folder, const fs::path& name) {
    fs::path candidate = folder / name;
    for (int n = 2; Taken(candidate); ++n) {
        fs::path numbered = name.stem();
        numbered += "~";
        numbered += std::to_string(n);
        numbered += name.extension();
        candidate = folder / numbered;
    }
    return candidate;
}

void CopyFile(const fs::path& from, const fs::path& to) {
    FileStream in(from, FileStream::Mode::Read);
    AtomicFile out(to);
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    while (const std::size_t got = in.Read(buffer)) {
        out.Stream().Write(std::span(buffer.data(), got));
    }
    // Reached only when every byte was copied, since Read and Write throw on a failure.
    out.Commit();
}

// A rename where it can be one; across file systems a copy, the original removed only once the copy is whole.
void Move(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(from, ec);
    fs::rename(from, to, ec);
    if (!ec) {
        return;
    }
    // Callers pass plain files and folders only, so what is not a plain file is handled as a
    // folder below.
    if (fs::is_regular_file(status)) {
        CopyFile(from, to);
    } else {
        if (!fs::create_directory(to, ec)) {
            throw Error("Cannot create folder \"" + DisplayName(to) + "\". " + ec.message() + ".");
        }
        // Listed whole before anything leaves it.
        std::vector<fs::path> inside;
        for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::error_code kind;
            const fs::file_status inner = it->symlink_status(kind);
            // Links, pipes and devices inside a folder are not carried across file systems; they
            // go with the source when it is removed.
            if (!kind && (fs::is_regular_file(inner) || fs::is_directory(inner))) {
                inside.push_back(it->path());
            }
        }
        if (ec) {
            throw Error("Cannot read folder \"" + DisplayName(from) + "\". " + ec.message() + ".");
        }
        for (const fs::path& path : inside) {
            Move(path, to / path.filename());
        }
    }
    // A failed copy throws before this. A failure to remove is ignored: the work then exists
    // twice, which is better than losing it.
    fs::remove_all(from, ec);
}

// Fills all but the target, which is the caller's to set. A size that cannot be read comes back as
// the largest uintmax_t, which has 20 digits and is refused by ParseNumber, so such an entry never
// equals a parsed marker.
EditMarker LookAtPicture(const fs::path& picture) {
    std::error_code ec;
    EditMarker look;
    const auto name = picture.filename().u8string();
    look.picture.assign(name.begin(), name.end());
    look.size = fs::file_size(picture, ec);
    const auto modified = fs::last_write_time(picture, ec);
    look.modified = ec ? 0 : static_cast<long long>(modified.time_since_epoch().count());
    return look;
}

// A marker is a few dozen bytes: anything much larger is not one, and is not read.
constexpr std::uintmax_t kMaxMarkerBytes = 4096;

// Takes decimal digits with an optional leading '-', which is refused for an unsigned Number. Two
// texts of 19 digits compare as strings just as their numbers do, so "9223372036854775808" is
// refused. After a false return value may hold a partial number: "12x" leaves 12.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    // 19 digits at most, and no more than the largest long long: the sums below never overflow.
    if (digits.empty() || digits.size() > 19 || (negative && !std::is_signed_v<Number>) ||
        (digits.size() == 19 && digits > "9223372036854775807")) {
        return false;
    }
    value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = static_cast<Number>(value * 10 + (c - '0'));
    }
    value = negative ? static_cast<Number>(-value) : value;
    return true;
}

} // namespace

// For "maps/a.tex" this is "maps/a.tex.edits"; a target without a folder part uses the current
// directory. With no data folder either, the place beside the target is returned although files
// cannot be created there, and the failure shows when it is used.
fs::path KeptEditsFolder(const fs::path& target) {
    const fs::path beside = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const fs::path data = UserDataFolder();
    fs::path name = target.filename();
    name += ".edits";
    return platform::CanCreateFilesIn(beside) || data.empty() ? beside / name : data / "quornel" / name;
}

std::vector<fs::path> KeepEditFiles(const fs::path& target, const std::vector<fs::path>& files) {
    // Where the first place refuses (a full disk, a folder made read-only meanwhile), the user's data folder
    // takes what is left.
    std::vector<fs::path> folders = {KeptEditsFolder(target)};
    if (const fs::path data = UserDataFolder(); !data.empty()) {
        fs::path name = target.filename();
        name += ".edits";
        // KeptEditsFolder may already have chosen the data folder, and the same place need not be
        // tried twice.
        if (data / "quornel" / name != folders.front()) {
            folders.push_back(data / "quornel" / name);
        }
    }
    std::vector<fs::path> kept;
    for (const fs::path& file : files) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(file, ec);
        // A file that has vanished is passed over like a link, without an error, so the result can
        // be shorter than files.
        if (ec || !(fs::is_regular_file(status) || fs::is_directory(status))) {
            continue;
        }
        // Each file starts again at the first folder, even when the one before it had to fall
        // back, so one call can spread its files over both places.
        for (std::size_t i = 0; i < folders.size(); ++i) {
            try {
                fs::create_directories(folders[i], ec);
                if (ec) {
                    throw Error("Cannot create folder \"" + DisplayName(folders[i]) + "\". " + ec.message() +
                                ".");
                }
                const fs::path to = FreeName(folders[i], file.filename());
                Move(file, to);
                kept.push_back(to);
                break;
            } catch (const Error&) {
                // Only the last folder's failure reaches the caller; an earlier one just leads to
                // the next folder.
                if (i + 1 == folders.size()) {
                    throw;
                }
            }
        }
    }
    return kept;
}

// Names are written without escaping. One that holds a line end makes more than four lines, which
// ParseEditMarker refuses.
std::string FormatEditMarker(const EditMarker& marker) {
    return marker.picture + "\n" + std::to_string(marker.size) + "\n" + std::to_string(marker.modified) +
           "\n" + marker.target + "\n";
}

std::optional<EditMarker> ParseEditMarker(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::array<std::string_view, 4> lines;
    for (std::string_view& line : lines) {
        const std::size_t end = text.find('\n');
        // Every line needs its line end, the last one too, so a marker cut short is refused.
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        line = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    EditMarker marker;
    marker.picture = std::string(lines[0]);
    marker.target = std::string(lines[3]);
    // The picture must name an entry directly in the edit's folder, hence no separators, "." or
    // "..". The explicit lengths 4 and 2 keep the null character in the searched sets, where a
    // plain C string would end before it.
    if (!text.empty() || marker.picture.empty() || marker.picture == "." || marker.picture == ".." ||
        marker.picture.find_first_of(std::string_view("/\\\r\0", 4)) != std::string::npos ||
        marker.target.empty() ||
        marker.target.find_first_of(std::string_view("\r\0", 2)) != std::string::npos ||
        !ParseNumber(lines[1], marker.size) || !ParseNumber(lines[2], marker.modified)) {
        return std::nullopt;
    }
    return marker;
}

void MarkEditFolder(const fs::path& folder, const fs::path& picture, const fs::path& target) {
    EditMarker marker = LookAtPicture(picture);
    // Made absolute because KeepStaleEdits may read it in a later process with another current
    // directory.
    const auto name = fs::absolute(target).u8string();
    marker.target.assign(name.begin(), name.end());
    const std::string text = FormatEditMarker(marker);
    WriteFileAtomically(folder / kEditMarkerName,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {

// The folder's marker: nothing for a folder that is no edit's, an empty picture name for a damaged marker.
std::optional<EditMarker> ReadMarker(const fs::path& folder) {
    const fs::path marker = folder / kEditMarkerName;
    std::error_code ec;
    // A link under the marker's name does not count as a marker.
    if (!fs::is_regular_file(fs::symlink_status(marker, ec))) {
        return std::nullopt;
    }
    try {
        if (fs::file_size(marker, ec) <= kMaxMarkerBytes && !ec) {
            if (auto marked = ParseEditMarker(ReadWholeFile(marker))) {
                return marked;
            }
        }
    } catch (const Error&) {
    }
    // Too large, unreadable and malformed markers all end here. ParseEditMarker never returns an
    // empty picture name, so callers can tell this value from a real marker.
    return EditMarker{};
}

// What folder holds beyond its marker and its untouched export; unlisted when the folder cannot be read.
std::vector<fs::path> WorkIn(const fs::path& folder, const EditMarker& marked, bool& unlisted) {
    std::vector<fs::path> work;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const auto name = it->path().filename().u8string();
        const std::string text(name.begin(), name.end());
        EditMarker now = LookAtPicture(it->path());
        // With the target copied over, the comparison rests on name, size and time. A picture
        // exported with 120 bytes and saved with 130 is work; with a damaged marker, everything
        // but the marker is.
        now.target = marked.target;
        if (text == kEditMarkerName || (!marked.picture.empty() && now == marked)) {
            continue;
        }
        work.push_back(it->path());
    }
    // Also set when the listing breaks off midway, so that a partial list is not taken for the
    // whole.
    unlisted = static_cast<bool>(ec);
    return work;
}

} // namespace

bool EditFolderHoldsWork(const fs::path& folder) {
    const std::optional<EditMarker> marked = ReadMarker(folder);
    if (!marked) {
        return false;
    }
    bool unlisted = false;
    // WorkIn sets unlisted, so it has to be called before unlisted is read.
    return marked->picture.empty() || !WorkIn(folder, *marked, unlisted).empty() || unlisted;
}

std::vector<KeptLeftover> KeepStaleEdits(const fs::path& tempBase) {
    std::vector<KeptLeftover> leftovers;
    std::error_code ec;
    for (auto it = fs::directory_iterator(tempBase, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const auto name = it->path().filename().u8string();
        const auto owner = OwnerOfTempName(std::string(name.begin(), name.end()), "");
        std::error_code kind;
        // A folder of this process or of another running one may belong to an edit still going on.
        if (!owner || *owner == platform::CurrentProcessId() || platform::ProcessIsRunning(*owner) ||
            !fs::is_directory(it->symlink_status(kind)) || kind) {
            continue;
        }
        const std::optional<EditMarker> marked = ReadMarker(it->path());
        if (!marked || marked->picture.empty()) {
            continue; // no edit's, or one that cannot say where its work belongs: left for the user
        }
        bool unlisted = false;
        const std::vector<fs::path> work = WorkIn(it->path(), *marked, unlisted);
        // The folder is removed whole below, which would take the files that were not listed with
        // it.
        if (unlisted) {
            continue;
        }
        try {
            KeptLeftover leftover{PathFromUtf8(marked->target), {}};
            leftover.files = KeepEditFiles(leftover.target, work);
            // An untouched export gives no entry, yet its folder is removed all the same.
            if (!leftover.files.empty()) {
                leftovers.push_back(std::move(leftover));
            }
        } catch (const Error&) {
            continue;
        }
        std::error_code removed;
        // What is left by now is the marker, the unchanged picture and entries KeepEditFiles
        // passes over, such as links.
        fs::remove_all(it->path(), removed);
    }
    return leftovers;
}

} // namespace quornel
