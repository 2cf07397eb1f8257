// Undo and redo of imports: before an import the entry's bytes (header, name and payload) are kept, after it
// the bytes it left; each step's two copies lie in files of a folder of the history's own. Undo writes the
// earlier bytes back in place, Redo the later ones, each only when the entry still holds what the other left,
// so a change made some other way is never overwritten. The copies kept are bounded: past maxBytes the
// oldest steps are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <vector>

namespace quornel {

class FileStream;

// The bytes an import may rewrite: from the entry's header to the end of its payload. Throws Error for an
// entry that is damaged or of an unknown kind.
struct EntryExtent {
    std::uint64_t begin = 0;
    std::uint64_t size = 0;
};
EntryExtent ImportExtent(FileStream& tex, std::uint32_t entryOffset);

class ImportHistory {
public:
    ImportHistory(std::filesystem::path folder, std::uint64_t maxBytes);

    // What an import is about to change.
    struct Pending {
        std::uint32_t offset = 0;
        EntryExtent extent;
        std::vector<std::uint8_t> before;
    };
    // Reads the entry's bytes before an import; throws Error when they cannot be read.
    Pending Begin(FileStream& tex, std::uint32_t entryOffset) const;
    // After the import: a step when the bytes changed (the steps undone before are dropped). Returns whether
    // one was recorded.
    bool Commit(FileStream& tex, const Pending& pending);

    bool CanUndo() const { return undone_ < steps_.size(); }
    bool CanRedo() const { return undone_ > 0; }
    // The entry offset of the step undone or redone. Throws Error when there is none, when the entry no
    // longer holds what the step left, or when the copy cannot be read; nothing is written then.
    std::uint32_t Undo(FileStream& tex);
    std::uint32_t Redo(FileStream& tex);
    // Forgets every step and removes their files.
    void Clear();

    std::size_t Steps() const { return steps_.size(); }
    std::uint64_t BytesKept() const { return kept_; }

private:
    struct Step {
        std::uint32_t offset = 0;
        EntryExtent extent;
        std::filesystem::path before;
        std::filesystem::path after;
    };
    std::uint32_t Apply(FileStream& tex, const Step& step, bool undo);
    void Drop(const Step& step);

    std::filesystem::path folder_;
    std::uint64_t maxBytes_;
    std::deque<Step> steps_; // oldest first
    std::size_t undone_ = 0; // steps at the end that are undone
    std::uint64_t kept_ = 0;
    std::uint64_t next_ = 1;
};

} // namespace quornel
