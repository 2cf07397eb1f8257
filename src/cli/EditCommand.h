// quornel-cli edit: one entry as a PNG picture in the user's own editor, every save imported as it comes.
#pragma once

#include "cli/ConsoleReporter.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace quornel::cli {

// What one look at the edited file finds. A file that is missing (an editor saving by rename has removed it
// for a moment) is never a save to take.
struct FileLook {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};

    bool operator==(const FileLook&) const = default;
};

FileLook LookAt(const std::filesystem::path& file);

// Tells a complete save from one still being written by size and modification time alone: a save is taken
// once two looks in a row agree and differ from what was taken last. A writer pausing longer than a look's
// interval may still give a picture cut short; its import then fails, and the completed file is taken next.
class SaveWatch {
public:
    explicit SaveWatch(const FileLook& exported) : taken_(exported), last_(exported) {}

    // Whether now is a settled save not taken yet.
    bool Settled(const FileLook& now) {
        const bool settled = now.exists && now == last_ && now != taken_;
        last_ = now;
        return settled;
    }
    void Take(const FileLook& look) { taken_ = look; }
    // Whether the last look differs from what was taken (a save begun, settled or not).
    bool Pending() const { return last_ != taken_; }

private:
    FileLook taken_;
    FileLook last_;
};

// Exports the entry (by offset or by name) as a PNG picture into a private temporary folder, starts editor
// with its path (or, without one, says where the picture is), and imports each save through the converting
// import until the editor ends or Ctrl+C. A TEX file takes each save in place; an archive is rewritten once
// at the end, and only when a save went in. AlreadyReported when the last save was refused.
void EditCommand(const std::filesystem::path& input, std::optional<std::uint32_t> offset,
                 const std::optional<std::string>& name, const std::optional<std::string>& editor, bool xbox,
                 std::ostream& out, ConsoleReporter& reporter,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(100));

} // namespace quornel::cli
