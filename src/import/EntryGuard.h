// Keeps the bytes an import overwrites, so that an import failing part-way (a full disk, an I/O error) leaves
// the entry as it was rather than half new.
#pragma once

#include "common/FileStream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quornel {

class EntryGuard final : private FileStream::WriteWatch {
public:
    // From now on, keeps what each write to tex replaces, where it differs from what the write puts there:
    // the import's heap grows only by the bytes it changes, as it changes them.
    EntryGuard(FileStream& tex, std::uint32_t entryOffset);
    // Over the entry's bytes read before from pos (the window's undo copy, which must outlive the guard).
    EntryGuard(FileStream& tex, std::uint32_t entryOffset, std::uint64_t pos,
               std::span<const std::uint8_t> before);
    ~EntryGuard();
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

    // Writes the kept bytes back where the file now differs from them: a failed write leaves new bytes only
    // before the point where it failed, so writing the old ones there can succeed where the import did not.
    // Returns whether any were written. Throws Error "The entry "<name>" at offset <offset> was left partly
    // written and could not be put back: <reason>" when that fails too.
    bool PutBack();

private:
    struct Kept {
        std::uint64_t pos = 0;
        std::size_t size = 0;
        // Not zero-filled first: every byte is read from the file.
        std::unique_ptr<std::uint8_t[]> bytes;
        std::span<const std::uint8_t> Bytes() const { return {bytes.get(), size}; }
    };
    void BeforeWrite(FileStream& stream, std::uint64_t pos, std::span<const std::uint8_t> bytes) override;
    // Writes before back over [pos, pos + size) where the file differs.
    void WriteBack(std::uint64_t pos, std::span<const std::uint8_t> before);

    FileStream& tex_;
    std::uint32_t entryOffset_;
    bool watching_ = false;
    FileStream::WriteWatch* outer_ = nullptr;
    std::vector<Kept> kept_; // in the order written
    std::vector<std::uint8_t> piece_;
    std::uint64_t copyPos_ = 0;
    std::span<const std::uint8_t> copy_;
    bool written_ = false;
};

} // namespace quornel
