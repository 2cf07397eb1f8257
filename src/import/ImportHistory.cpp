/*
 * Works out the byte range of one texture entry, saves that range before and after an import, and
 * swaps the two copies in and out of the open file. Begin takes the first copy, the caller then
 * runs the import, and Commit rereads the same range and records a step if it differs. The steps
 * form one list whose tail of undone_ entries is what Redo can replay; Undo and Redo only move
 * that boundary.
 */
#include "import/ImportHistory.h"

#include "common/Error.h"
#include "common/FileStream.h"
#include "tex/Payload.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace quornel {

EntryExtent ImportExtent(FileStream& tex, std::uint32_t entryOffset) {
    const EntryInfo entry = LocatePayload(tex, entryOffset);
    std::uint64_t end = 0;
    switch (KindOfTag(entry.header.TypeTag)) {
    case TexKind::Rgba:
    case TexKind::Dxt1:
    case TexKind::Dxt3: {
        const auto levels = KindOfTag(entry.header.TypeTag) == TexKind::Rgba ? WalkRgbaLevels(tex, entry)
                                                                             : WalkDxtLevels(tex, entry);
        for (const MipLevelSpan& level : levels) {
            // The range must reach the furthest level, wherever the levels lie.
            end = std::max(end, level.dataPos + level.dataBytes);
        }
        break;
    }
    case TexKind::Paln: {
        const PalnLayout layout = WalkPaln(tex, entry);
        // Four bytes per colour, multiplied in 64 bits: 256 colours add 1024 bytes.
        end = layout.palettePos + std::uint64_t{layout.PaletteCount} * 4;
        break;
    }
    case TexKind::Unknown:
        throw Error("The entry \"" + entry.name + "\" is of an unknown kind and takes no import.");
    }
    return {entryOffset, end - entryOffset};
}

ImportHistory::ImportHistory(std::filesystem::path folder, std::uint64_t maxBytes)
    : folder_(std::move(folder)), maxBytes_(maxBytes) {}

ImportHistory::Pending ImportHistory::Begin(FileStream& tex, std::uint32_t entryOffset) const {
    Pending pending;
    pending.offset = entryOffset;
    pending.extent = ImportExtent(tex, entryOffset);
    tex.Seek(pending.extent.begin);
    pending.before = tex.ReadExact(static_cast<std::size_t>(pending.extent.size));
    return pending;
}

bool ImportHistory::Commit(FileStream& tex, const Pending& pending) {
    tex.Seek(pending.extent.begin);
    const std::vector<std::uint8_t> after = tex.ReadExact(static_cast<std::size_t>(pending.extent.size));
    if (after == pending.before) {
        return false;
    }
    // Undone steps go even if the new import proves too large to keep, so Redo cannot replay past
    // a newer change.
    while (undone_ > 0) {
        Drop(steps_.back());
        steps_.pop_back();
        --undone_;
    }
    const std::uint64_t cost = 2 * pending.extent.size;
    if (cost > maxBytes_) {
        return false; // larger than everything the history may keep
    }
    // undone_ is 0 by now, so dropping from the front cannot upset the tail. With a limit of 100,
    // 80 kept and a cost of 40, dropping an oldest step of 30 is enough.
    while (!steps_.empty() && kept_ + cost > maxBytes_) {
        Drop(steps_.front());
        steps_.pop_front();
    }
    std::filesystem::create_directories(folder_);
    Step step;
    step.offset = pending.offset;
    step.extent = pending.extent;
    const std::string stem = "import-" + std::to_string(next_++);
    step.before = folder_ / (stem + "-before.bin");
    step.after = folder_ / (stem + "-after.bin");
    // Both files are written before the step is listed and counted, so a failed write records no
    // step.
    WriteFileAtomically(step.before, pending.before);
    WriteFileAtomically(step.after, after);
    steps_.push_back(step);
    kept_ += cost;
    return true;
}

std::uint32_t ImportHistory::Apply(FileStream& tex, const Step& step, bool undo) {
    const std::vector<std::uint8_t> expected = ReadWholeFile(undo ? step.after : step.before);
    const std::vector<std::uint8_t> wanted = ReadWholeFile(undo ? step.before : step.after);
    // A copy of another length could write past the entry or leave part of it stale.
    if (expected.size() != step.extent.size || wanted.size() != step.extent.size) {
        throw Error("The copy kept of an import is damaged; nothing was changed.");
    }
    tex.Seek(step.extent.begin);
    if (tex.ReadExact(static_cast<std::size_t>(step.extent.size)) != expected) {
        throw Error("The entry has changed since that import; nothing was changed.");
    }
    // The comparison moved the file position past the range.
    tex.Seek(step.extent.begin);
    tex.Write(wanted);
    return step.offset;
}

std::uint32_t ImportHistory::Undo(FileStream& tex) {
    if (!CanUndo()) {
        throw Error("Nothing to undo.");
    }
    // With three steps and one undone, Undo takes index 1 and Redo index 2. The count changes only
    // after Apply succeeds.
    const std::uint32_t offset = Apply(tex, steps_[steps_.size() - 1 - undone_], true);
    ++undone_;
    return offset;
}

std::uint32_t ImportHistory::Redo(FileStream& tex) {
    if (!CanRedo()) {
        throw Error("Nothing to redo.");
    }
    const std::uint32_t offset = Apply(tex, steps_[steps_.size() - undone_], false);
    --undone_;
    return offset;
}

// Callers take the step off the list themselves. A file that cannot be removed raises no error,
// and its bytes still leave the total.
void ImportHistory::Drop(const Step& step) {
    std::error_code ec;
    std::filesystem::remove(step.before, ec);
    std::filesystem::remove(step.after, ec);
    kept_ -= 2 * step.extent.size;
}

void ImportHistory::Clear() {
    for (const Step& step : steps_) {
        Drop(step);
    }
    steps_.clear();
    // A count left over would make CanRedo true on an empty list.
    undone_ = 0;
    kept_ = 0;
}

} // namespace quornel
