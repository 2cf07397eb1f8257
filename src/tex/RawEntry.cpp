#include "common/FileStream.h"
#include "tex/ByteSource.h"
#include "tex/TexDetail.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quornel::detail {

namespace {

constexpr std::size_t kNameChunk = 128;

// A header cut short keeps only the fields it holds in full.
void ClearMissingFields(TexEntryHeader& h, std::size_t have) {
    if (have < 4) {
        h.Size = 0;
    }
    if (have < 8) {
        h.TypeTag.clear();
    }
    if (have < 12) {
        h.TypeTag2.clear();
    }
    if (have < 16) {
        h.Index = 0;
    }
    if (have < 18) {
        h.Height = 0;
    }
    if (have < 20) {
        h.Width = 0;
    }
    if (have < 24) {
        h.MipCount = 0;
    }
}

} // namespace

RawEntry ReadRawEntry(FileStream& stream, std::uint32_t offset, std::uint64_t fileSize,
                      std::size_t nameLimit) {
    FileByteSource source(stream);
    return ReadRawEntry(source, offset, fileSize, nameLimit);
}

RawEntry ReadRawEntry(ByteSource& source, std::uint32_t offset, std::uint64_t fileSize,
                      std::size_t nameLimit) {
    RawEntry e;
    if (offset >= fileSize) {
        e.behindName = fileSize;
        return e;
    }
    std::array<std::uint8_t, kTexEntryHeaderSize + kNameChunk> buf{};
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), fileSize - offset));
    const std::size_t n = source.ReadAt(offset, std::span<std::uint8_t>(buf.data(), want));

    // buf is zeroed, so a short read leaves zeros that ClearMissingFields then discards field by field.
    e.headerBytes = std::min(n, kTexEntryHeaderSize);
    e.header = ParseTexEntryHeader(
        std::span<const std::uint8_t, kTexEntryHeaderSize>(buf.data(), kTexEntryHeaderSize));
    ClearMissingFields(e.header, e.headerBytes);
    if (n <= kTexEntryHeaderSize) {
        e.behindName = offset + n;
        return e;
    }

    const std::uint64_t nameStart = offset + kTexEntryHeaderSize;
    std::span<const std::uint8_t> name(buf.data() + kTexEntryHeaderSize, n - kTexEntryHeaderSize);
    std::vector<std::uint8_t> longer;
    const bool nulInChunk = std::find(name.begin(), name.end(), std::uint8_t{0}) != name.end();
    if (!nulInChunk && name.size() <= nameLimit && offset + n < fileSize) {
        // One more read, of one byte beyond the limit: enough to tell a name that ends from one that runs on.
        const auto rest = static_cast<std::size_t>(
            std::min<std::uint64_t>(nameLimit + 1 - name.size(), fileSize - (offset + n)));
        longer.assign(name.begin(), name.end());
        longer.resize(name.size() + rest);
        const std::size_t m =
            source.ReadAt(offset + n, std::span<std::uint8_t>(longer.data() + name.size(), rest));
        longer.resize(name.size() + m);
        name = longer;
    }
    const auto nul = std::find(name.begin(), name.end(), std::uint8_t{0});
    const auto length = static_cast<std::size_t>(nul - name.begin());
    if (length > nameLimit) {
        e.nameRunsOn = true;
        e.name.assign(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(nameLimit));
        e.behindName = nameStart + name.size();
        return e;
    }
    e.name.assign(name.begin(), nul);
    e.nameEnded = nul != name.end();
    // Without a NUL within the limit the read reached the end of the file.
    e.behindName = nameStart + length + (e.nameEnded ? 1 : 0);
    return e;
}

} // namespace quornel::detail
