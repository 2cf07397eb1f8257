#include "common/AtomicFile.h"

#include "common/Error.h"
#include "common/platform/Platform.h"

#include <cstdint>
#include <string>

#include <random>
#include <system_error>

namespace quornel {

namespace {

// "wall.tga" -> ".wall.tga.quornel-1f3a9c0e5b7d2468.tmp": hidden, and recognisably ours if a kill leaves it.
std::filesystem::path TempBeside(const std::filesystem::path& target) {
    // Seeded once per thread: opening the random device for every file cost more than writing a small one.
    thread_local std::mt19937_64 gen = [] {
        std::random_device rd;
        return std::mt19937_64((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
    }();
    const std::uint64_t token = gen();
    char hex[17];
    for (int i = 0; i < 16; ++i) {
        hex[i] = "0123456789abcdef"[(token >> (60 - 4 * i)) & 0xF];
    }
    hex[16] = '\0';
    std::filesystem::path name = u8".";
    name += target.filename();
    name += std::string(".quornel-") + hex + ".tmp";
    return target.parent_path() / name;
}

} // namespace

AtomicFile::AtomicFile(const std::filesystem::path& target) : target_(target) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(target, ec);
    if (std::filesystem::is_directory(status)) {
        throw Error("Cannot create file \"" + DisplayName(target) + "\". " +
                    std::make_error_code(std::errc::is_a_directory).message());
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_symlink(status)) {
        // A device or a pipe is written as it is: renaming over it would put a file in its place.
        stream_ = FileStream(target, FileStream::Mode::Create);
        return;
    }
    std::string refused;
    if (platform::WriteRefused(target, refused)) {
        // Refused as writing into the file was: renaming over it would change what the user made read-only.
        throw Error("Cannot create file \"" + DisplayName(target) + "\". " + refused);
    }
    if (!std::filesystem::exists(status)) {
        // A new name: the bytes go to a file without a name, linked in at Commit, where the system has them.
        stream_ = FileStream::Unnamed(target.parent_path(), target);
        if (stream_.IsOpen()) {
            unnamed_ = true;
            return;
        }
    }
    temp_ = TempBeside(target);
    try {
        // A fresh name made exclusively: nothing there to truncate or to write through.
        stream_ = FileStream(temp_, FileStream::Mode::CreateNew);
    } catch (const Error& e) {
        // The system's reason, under the name the user chose.
        const std::string message = e.what();
        const std::string prefix = "Cannot create file \"" + DisplayName(temp_) + "\". ";
        const std::string reason = message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
        throw Error("Cannot create file \"" + DisplayName(target) + "\". " + reason);
    }
    // The file that replaces an earlier one keeps its mode, as writing into it did (a file shared with the
    // group stays shared, a private one private); a file system without modes keeps its own.
    const auto earlier = std::filesystem::status(target, ec);
    if (!ec && std::filesystem::is_regular_file(earlier)) {
        std::filesystem::permissions(temp_, earlier.permissions() & std::filesystem::perms::all, ec);
    }
}

AtomicFile::~AtomicFile() {
    if (!committed_ && !temp_.empty()) {
        stream_.Close();
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
}

void AtomicFile::Commit() {
    if (unnamed_) {
        bool taken = false;
        if (stream_.NameAs(target_, taken)) {
            stream_.Close();
            committed_ = true;
            return;
        }
        // Something took the name meanwhile: a temporary name, then the replacement of an earlier file.
        temp_ = TempBeside(target_);
        if (!stream_.NameAs(temp_, taken)) {
            temp_.clear();
            throw Error("Cannot write to file \"" + DisplayName(target_) + "\". " +
                        std::make_error_code(std::errc::file_exists).message());
        }
    }
    if (temp_.empty()) {
        stream_.Close();
        committed_ = true;
        return;
    }
    std::error_code ec;
    const bool replacing = std::filesystem::exists(std::filesystem::symlink_status(target_, ec));
    if (replacing) {
        stream_.Flush();
    }
    stream_.Close();
    std::string reason;
    if (replacing) {
        if (!platform::ReplaceFile(temp_, target_, reason)) {
            throw Error("Cannot write to file \"" + DisplayName(target_) + "\". " + reason);
        }
    } else {
        std::filesystem::rename(temp_, target_, ec);
        if (ec) {
            throw Error("Cannot write to file \"" + DisplayName(target_) + "\". " + ec.message());
        }
    }
    committed_ = true;
}

} // namespace quornel
