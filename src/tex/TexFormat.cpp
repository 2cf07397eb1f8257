/*
 * Turns the raw header bytes of a TEX file into structs and decides whether the file header can be
 * accepted at all. Both parse functions take spans of exact size and pull the fields through one
 * ByteReader in stored order, so the order of their assignments is the layout and must not be
 * rearranged. Stored tags are kind names spelled backwards, which is why KindOfTypeText reverses
 * its text before it asks KindOfTag. ReadZString is ScanZString without a limit; both rely on the
 * seek that puts the stream back behind the NUL.
 */
#include "tex/TexFormat.h"

#include "common/ByteIo.h"
#include "common/FileStream.h"
#include "tex/TexDetail.h"

#include <algorithm>
#include <vector>

namespace quornel {

TexKind KindOfTag(const std::string& tag) {
    if (tag == kTagRgba) {
        return TexKind::Rgba;
    }
    if (tag == kTagDxt1) {
        return TexKind::Dxt1;
    }
    if (tag == kTagDxt3) {
        return TexKind::Dxt3;
    }
    if (tag == kTagPaln) {
        return TexKind::Paln;
    }
    return TexKind::Unknown;
}

TexKind KindOfTypeText(const std::string& type) {
    return KindOfTag(ReverseText(type));
}

std::string KindName(TexKind kind) {
    switch (kind) {
    case TexKind::Rgba:
        return kKindRgba;
    case TexKind::Dxt1:
        return kKindDxt1;
    case TexKind::Dxt3:
        return kKindDxt3;
    case TexKind::Paln:
        return kKindPaln;
    case TexKind::Unknown:
        break;
    }
    return {};
}

TexFileHeader ParseTexFileHeader(std::span<const std::uint8_t, kTexFileHeaderSize> bytes) {
    ByteReader r(bytes);
    TexFileHeader h;
    h.OffsetTableStart = r.U32();
    h.OffsetTableEnd = r.U32();
    h.Signature1 = r.U32();
    h.Signature2 = r.U32();
    return h;
}

bool IsTexFileHeaderAccepted(const TexFileHeader& header, std::uint64_t fileSize) {
    // The 32-bit subtraction wraps, so an end below its start fails as well: start 16 and end 8
    // give 4294967288. Start 16 with end 8208 passes once the file has 8209 bytes or more.
    return header.Signature1 == 3 && header.Signature2 == 4 && header.OffsetTableStart < fileSize &&
           header.OffsetTableEnd < fileSize &&
           static_cast<std::uint32_t>(header.OffsetTableEnd - header.OffsetTableStart) == kOffsetTableSize;
}

namespace {

std::string TagText(std::span<const std::uint8_t> four) {
    return CutAtNul(std::string(four.begin(), four.end()));
}

} // namespace

TexEntryHeader ParseTexEntryHeader(std::span<const std::uint8_t, kTexEntryHeaderSize> bytes) {
    ByteReader r(bytes);
    TexEntryHeader h;
    h.Size = r.U32();
    h.TypeTag = TagText(r.Bytes(4));
    h.TypeTag2 = TagText(r.Bytes(4));
    h.Index = r.U32();
    h.Height = r.U16();
    h.Width = r.U16();
    h.MipCount = r.U32();
    return h;
}

namespace detail {

bool ScanZString(FileStream& stream, std::string& out, std::size_t keep) {
    // Chunks grow so that a long name costs few system reads, yet a short one reads little.
    std::size_t chunk = 128;
    std::vector<std::uint8_t> buf;
    for (;;) {
        buf.resize(chunk);
        // Taken before the read, which carries the stream beyond the NUL; start + count is where
        // it must return to.
        const std::uint64_t start = stream.Position();
        const std::size_t n = stream.Read(std::span<std::uint8_t>(buf));
        const auto end = buf.begin() + static_cast<std::ptrdiff_t>(n);
        const auto nul = std::find(buf.begin(), end, std::uint8_t{0});
        const auto taken = nul == end ? end : nul + 1;
        const auto count = static_cast<std::size_t>(taken - buf.begin());
        // Once keep is reached bytes are dropped, yet the scan goes on to the NUL. With keep 4,
        // "brick" appends "bric" and still consumes 6 bytes.
        if (out.size() < keep) {
            const std::size_t room = std::min(keep - out.size(), count);
            out.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(room));
        }
        if (nul != end) {
            stream.Seek(start + count);
            return true;
        }
        // A short read means no more data, and the stream already stands behind the last byte.
        if (n < chunk) {
            return false; // end of file
        }
        chunk = std::min<std::size_t>(chunk * 2, 64 * 1024);
    }
}

} // namespace detail

std::string ReadZString(FileStream& stream) {
    std::string text;
    detail::ScanZString(stream, text, std::string::npos);
    return text;
}

std::string CutAtNul(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

std::string ReverseText(const std::string& text) {
    return std::string(text.rbegin(), text.rend());
}

std::uint32_t LevelCount(std::uint32_t mipCount) {
    return mipCount < 1 ? 1 : mipCount;
}

void HalveLevel(std::uint32_t& w, std::uint32_t& h) {
    w = w < 2 ? 1 : w / 2;
    h = h < 2 ? 1 : h / 2;
}

} // namespace quornel
