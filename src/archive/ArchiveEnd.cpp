/*
 * Finds the end of a ZIP archive by reading the file's tail and walking it backwards for end
 * records. A record whose fields agree with its own position wins at once; the first that merely
 * fits in the file is remembered as a fallback. The search moves the stream's position.
 */
#include "archive/ArchiveEnd.h"

#include "common/ByteIo.h"
#include "common/FileStream.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quornel {

namespace {

constexpr std::size_t kEocdSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
// The record's comment is at most 65535 bytes; libzip looks no further back than this either.
constexpr std::uint64_t kSearchSpan = 65535 + kEocdSize + 1024;

bool HasSignature(std::span<const std::uint8_t> tail, std::size_t at, std::uint32_t signature) {
    return at + 4 <= tail.size() && LoadU32(tail.data() + at) == signature;
}

} // namespace

std::optional<std::uint64_t> FindArchiveEnd(FileStream& file, bool* commentHoldsRecord) {
    if (commentHoldsRecord) {
        *commentHoldsRecord = false;
    }
    const std::uint64_t size = file.Size();
    if (size < kEocdSize) {
        return std::nullopt;
    }
    const std::uint64_t start = size - std::min(size, kSearchSpan);
    file.Seek(start);
    const std::vector<std::uint8_t> tail = file.ReadExact(static_cast<std::size_t>(size - start));

    std::optional<std::uint64_t> loose;
    // The record at `at` is the one chosen: does its comment hold a signature of another?
    const auto chosen = [&](std::size_t at, std::size_t commentLength, std::uint64_t end) {
        if (commentHoldsRecord) {
            // Stays inside tail, because a record is chosen only when its end lies within the
            // file.
            const auto comment = std::span<const std::uint8_t>(tail).subspan(at + kEocdSize, commentLength);
            const std::array<std::uint8_t, 4> signature = {'P', 'K', 5, 6};
            *commentHoldsRecord = std::search(comment.begin(), comment.end(), signature.begin(),
                                              signature.end()) != comment.end();
        }
        return end;
    };
    // Starts at the last place where a whole record fits. The test runs before the decrement, so
    // offset 0 is still tried and the unsigned index never wraps inside the body.
    for (std::size_t at = tail.size() - kEocdSize + 1; at-- > 0;) {
        if (!HasSignature(tail, at, 0x06054b50u)) {
            continue;
        }
        ByteReader r(std::span<const std::uint8_t>(tail).subspan(at + 4, kEocdSize - 4));
        // Passes over the two disk numbers and the count of entries on this disk.
        r.Skip(6);
        const std::uint16_t entries = r.U16();
        const std::uint32_t cdSize = r.U32();
        const std::uint32_t cdOffset = r.U32();
        const std::uint16_t commentLength = r.U16();
        const std::uint64_t recordPos = start + at;
        const std::uint64_t end = recordPos + kEocdSize + commentLength;
        if (!r.Ok() || end > size) {
            continue;
        }
        // A field filled with ones means the real value stands in the ZIP64 record, so the
        // position check below cannot be used and the locator just before is looked for instead.
        const bool zip64 = entries == 0xFFFFu || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu;
        if (zip64) {
            if (at >= kZip64LocatorSize && HasSignature(tail, at - kZip64LocatorSize, 0x07064b50u)) {
                return chosen(at, commentLength, end);
            }
        } else if (static_cast<std::uint64_t>(cdOffset) + cdSize == recordPos) {
            return chosen(at, commentLength, end);
        }
        // Walking backwards, the first one kept is the last in the file. An archive with bytes put
        // before it ends up here, as its stored offsets no longer match.
        if (!loose) {
            loose = end;
        }
    }
    return loose;
}

} // namespace quornel
