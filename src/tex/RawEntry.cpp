#include "common/FileStream.h"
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

// Appends bytes up to the first NUL (or all of them), at most limit characters in all; true when a NUL came.
bool TakeName(std::string& name, const std::uint8_t* begin, const std::uint8_t* end, std::size_t limit) {
    const auto nul = std::find(begin, end, std::uint8_t{0});
    const auto room = static_cast<std::ptrdiff_t>(limit - std::min(limit, name.size()));
    name.append(begin, std::min(nul, begin + std::min(room, nul - begin)));
    return nul != end;
}

} // namespace

RawEntry ReadRawEntry(FileStream& stream, std::uint32_t offset, std::uint64_t fileSize, std::size_t nameLimit,
                      bool stepOverName) {
    RawEntry e;
    if (offset >= fileSize) {
        e.behindName = fileSize;
        return e;
    }
    std::array<std::uint8_t, kTexEntryHeaderSize + kNameChunk> buf{};
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), fileSize - offset));
    stream.Seek(offset);
    const std::size_t n = stream.Read(std::span<std::uint8_t>(buf.data(), want));

    // buf is zeroed, so a short read leaves zeros that ClearMissingFields then discards field by field.
    e.headerBytes = std::min(n, kTexEntryHeaderSize);
    e.header = ParseTexEntryHeader(
        std::span<const std::uint8_t, kTexEntryHeaderSize>(buf.data(), kTexEntryHeaderSize));
    ClearMissingFields(e.header, e.headerBytes);
    if (n <= kTexEntryHeaderSize) {
        e.behindName = offset + n;
        return e;
    }

    const std::uint8_t* nameBegin = buf.data() + kTexEntryHeaderSize;
    const std::uint8_t* nameEnd = buf.data() + n;
    if (TakeName(e.name, nameBegin, nameEnd, nameLimit)) {
        e.nameEnded = true;
        e.behindName = offset + kTexEntryHeaderSize + (std::find(nameBegin, nameEnd, 0) - nameBegin) + 1;
        stream.Seek(e.behindName);
        return e;
    }
    const std::uint64_t rest = offset + n;
    if (rest >= fileSize) {
        e.behindName = fileSize;
        return e;
    }
    stream.Seek(rest);
    if (stepOverName) {
        // The whole name is stepped over, however long; only its first nameLimit characters are kept.
        const std::size_t room = nameLimit - std::min(nameLimit, e.name.size());
        std::string more;
        e.nameEnded = ScanZString(stream, more, room);
        e.name += CutAtNul(more);
        e.behindName = stream.Position();
        return e;
    }
    if (e.name.size() >= nameLimit) {
        return e;
    }
    std::vector<std::uint8_t> more(
        static_cast<std::size_t>(std::min<std::uint64_t>(nameLimit - e.name.size(), fileSize - rest)));
    const std::size_t m = stream.Read(std::span<std::uint8_t>(more));
    e.nameEnded = TakeName(e.name, more.data(), more.data() + m, nameLimit);
    return e;
}

} // namespace quornel::detail
