#include "common/KeptEdits.h"

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/platform/Platform.h"

#include <array>
#include <sstream>
#include <system_error>

namespace quornel {

namespace fs = std::filesystem;

namespace {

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

bool Taken(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// name, or NAME~2.EXT, NAME~3.EXT... the first one free in folder.
fs::path FreeName(const fs::path& folder, const fs::path& name) {
    fs::path candidate = folder / name;
    for (int n = 2; Taken(candidate); ++n) {
        fs::path numbered = name.stem();
        numbered += "~" + std::to_string(n);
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
    if (fs::is_regular_file(status)) {
        CopyFile(from, to);
    } else {
        if (!fs::create_directory(to, ec)) {
            throw Error("Cannot create folder \"" + DisplayName(to) + "\". " + ec.message() + ".");
        }
        for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            const fs::file_status inner = it->symlink_status(ec);
            if (!ec && (fs::is_regular_file(inner) || fs::is_directory(inner))) {
                Move(it->path(), to / it->path().filename());
            }
        }
        if (ec) {
            throw Error("Cannot read folder \"" + DisplayName(from) + "\". " + ec.message() + ".");
        }
    }
    fs::remove_all(from, ec);
}

struct MarkedPicture {
    std::string name;
    std::uintmax_t size = 0;
    long long modified = 0;
};

MarkedPicture LookAtPicture(const fs::path& picture) {
    std::error_code ec;
    MarkedPicture look;
    const auto name = picture.filename().u8string();
    look.name.assign(name.begin(), name.end());
    look.size = fs::file_size(picture, ec);
    const auto modified = fs::last_write_time(picture, ec);
    look.modified = ec ? 0 : static_cast<long long>(modified.time_since_epoch().count());
    return look;
}

} // namespace

fs::path KeptEditsFolder(const fs::path& target) {
    fs::path name = target.filename();
    name += ".edits";
    const fs::path beside = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (platform::CanCreateFilesIn(beside)) {
        return beside / name;
    }
    const fs::path data = UserDataFolder();
    return data.empty() ? beside / name : data / "quornel" / name;
}

std::vector<fs::path> KeepEditFiles(const fs::path& target, const std::vector<fs::path>& files) {
    const fs::path folder = KeptEditsFolder(target);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        throw Error("Cannot create folder \"" + DisplayName(folder) + "\". " + ec.message() + ".");
    }
    std::vector<fs::path> kept;
    for (const fs::path& file : files) {
        const fs::file_status status = fs::symlink_status(file, ec);
        if (ec || !(fs::is_regular_file(status) || fs::is_directory(status))) {
            continue;
        }
        const fs::path to = FreeName(folder, file.filename());
        Move(file, to);
        kept.push_back(to);
    }
    return kept;
}

void MarkEditFolder(const fs::path& folder, const fs::path& picture) {
    const MarkedPicture look = LookAtPicture(picture);
    const std::string text =
        look.name + "\n" + std::to_string(look.size) + "\n" + std::to_string(look.modified) + "\n";
    WriteFileAtomically(folder / kEditMarkerName,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool EditFolderHoldsWork(const fs::path& folder) {
    const fs::path marker = folder / kEditMarkerName;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(marker, ec))) {
        return false;
    }
    MarkedPicture marked;
    try {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(marker);
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        if (!std::getline(in, marked.name) || !(in >> marked.size >> marked.modified) ||
            marked.name.empty()) {
            return true;
        }
    } catch (const Error&) {
        return true;
    }
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const auto name = it->path().filename().u8string();
        const std::string text(name.begin(), name.end());
        if (text == kEditMarkerName) {
            continue;
        }
        if (text != marked.name) {
            return true;
        }
        const MarkedPicture now = LookAtPicture(it->path());
        if (now.size != marked.size || now.modified != marked.modified) {
            return true;
        }
    }
    return static_cast<bool>(ec);
}

} // namespace quornel
