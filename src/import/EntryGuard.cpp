#include "import/EntryGuard.h"

#include "common/Error.h"
#include "tex/Payload.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quornel {

namespace {

// Blocks compared with memcmp, which the C library vectorises, before the one that differs is walked byte
// by byte: std::mismatch is a byte loop, and a guard compares every byte an import writes.
constexpr std::size_t kCompareBlock = 256;

std::size_t FirstDiffering(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::size_t at = 0;
    while (at + kCompareBlock <= n && std::memcmp(a + at, b + at, kCompareBlock) == 0) {
        at += kCompareBlock;
    }
    while (at < n && a[at] == b[at]) {
        ++at;
    }
    return at;
}

// One past the last position where they differ; 0 where they do not.
std::size_t LastDiffering(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::size_t end = n;
    while (end >= kCompareBlock &&
           std::memcmp(a + end - kCompareBlock, b + end - kCompareBlock, kCompareBlock) == 0) {
        end -= kCompareBlock;
    }
    while (end > 0 && a[end - 1] == b[end - 1]) {
        --end;
    }
    return end;
}

// The first and one past the last position where a and b differ; {0, 0} where they do not.
std::pair<std::size_t, std::size_t> Differing(std::span<const std::uint8_t> a,
                                              std::span<const std::uint8_t> b) {
    const std::size_t first = FirstDiffering(a.data(), b.data(), a.size());
    if (first == a.size()) {
        return {0, 0};
    }
    return {first, first + LastDiffering(a.data() + first, b.data() + first, a.size() - first)};
}

// Compared a piece at a time, so that putting back holds one piece of the file, not a second copy.
constexpr std::size_t kPiece = std::size_t{64} << 10;

} // namespace

EntryGuard::EntryGuard(FileStream& tex, std::uint32_t entryOffset)
    : tex_(tex), entryOffset_(entryOffset), watching_(true), outer_(tex.Watch(this)) {}

EntryGuard::EntryGuard(FileStream& tex, std::uint32_t entryOffset, std::uint64_t pos,
                       std::span<const std::uint8_t> before)
    : tex_(tex), entryOffset_(entryOffset), copyPos_(pos), copy_(before) {}

EntryGuard::~EntryGuard() {
    if (watching_) {
        tex_.Watch(outer_);
    }
}

void EntryGuard::BeforeWrite(FileStream& stream, std::uint64_t pos, std::span<const std::uint8_t> bytes) {
    if (outer_ != nullptr) {
        outer_->BeforeWrite(stream, pos, bytes);
    }
    // What the file holds there now. Up to the first differing byte it is read a piece at a time into one
    // buffer that stays in the cache; from there on straight into what is kept. A write past the end has
    // nothing to keep (no importer writes past it: the file keeps its size).
    const std::uint64_t size = stream.Size();
    const std::size_t count =
        pos >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), size - pos));
    piece_.resize(std::min(kPiece, count));
    stream.Seek(pos);
    for (std::size_t at = 0; at < count; at += kPiece) {
        const std::size_t n = std::min(kPiece, count - at);
        const std::span<std::uint8_t> old(piece_.data(), n);
        stream.ReadExact(old);
        const auto [from, to] = Differing(old, bytes.subspan(at, n));
        if (from == to) {
            continue;
        }
        Kept kept{pos + at + from, count - at - from,
                  std::make_unique_for_overwrite<std::uint8_t[]>(count - at - from)};
        std::copy(old.begin() + static_cast<std::ptrdiff_t>(from), old.end(), kept.bytes.get());
        stream.ReadExact(std::span(kept.bytes.get(), kept.size).subspan(n - from));
        // Up to the last differing byte: the bytes behind it are the same either way.
        kept.size = Differing(kept.Bytes(), bytes.subspan(at + from, kept.size)).second;
        kept_.push_back(std::move(kept));
        return;
    }
}

void EntryGuard::WriteBack(std::uint64_t pos, std::span<const std::uint8_t> before) {
    std::vector<std::uint8_t> now;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t at = 0; at < before.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, before.size() - at);
        now.resize(n);
        tex_.Seek(pos + at);
        tex_.ReadExact(now);
        const auto [from, to] = Differing(now, before.subspan(at, n));
        if (from != to) {
            first = last == 0 ? at + from : first;
            last = at + to;
        }
    }
    if (last == 0) {
        return;
    }
    tex_.Seek(pos + first);
    tex_.Write(before.subspan(first, last - first));
    written_ = true;
}

bool EntryGuard::PutBack() {
    // Its own writes are not kept.
    if (watching_) {
        tex_.Watch(outer_);
        watching_ = false;
    }
    written_ = false;
    try {
        if (!copy_.empty()) {
            WriteBack(copyPos_, copy_);
        }
        // The latest first: a range written twice gets what the first write replaced.
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
            WriteBack(it->pos, it->Bytes());
        }
        if (written_) {
            tex_.Flush();
        }
    } catch (const Error& e) {
        std::string entry = "at offset " + std::to_string(entryOffset_);
        try {
            entry = "\"" + LocatePayload(tex_, entryOffset_).name + "\" " + entry;
        } catch (const Error&) {
            // The header is what cannot be read: the offset alone names it.
        }
        // Damaged for good: the caller must not take the file as it is (an archive is then not updated).
        throw Error("The entry " + entry + " was left partly written and could not be put back: " + e.what());
    }
    return written_;
}

} // namespace quornel
