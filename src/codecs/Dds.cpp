/*
 * Builds the 128-byte start of a DDS file and converts it between the DdsHeader struct and its
 * bytes. An export fills a header with MakeDxtDdsHeader and passes it to EncodeDdsFileHeader; an
 * import runs DecodeDdsFileHeader and judges the fields itself. Encoder and decoder walk the
 * fields one by one in the same order, so a change to one needs the same change in the other.
 */
#include "codecs/Dds.h"

#include "common/ByteIo.h"
#include "common/Error.h"

#include <algorithm>
#include <vector>

namespace quornel {

char DxtDigit(DxtFormat format) {
    return format == DxtFormat::Dxt1 ? '1' : '3';
}

// Fields not set here, such as the colour masks and reserved words, keep the zeros DdsHeader
// starts with.
DdsHeader MakeDxtDdsHeader(DxtFormat format, std::uint32_t width, std::uint32_t height,
                           std::uint32_t linearSize, std::uint32_t mipCount) {
    const bool hasMipmaps = mipCount > 1;
    DdsHeader h;
    h.dwSize = kDdsHeaderSize;
    h.dwFlags = kDdsRequiredFlags | (hasMipmaps ? DDSD_MIPMAPCOUNT : 0);
    h.dwHeight = height;
    h.dwWidth = width;
    h.dwPitchOrLinearSize = linearSize;
    h.dwDepth = 0;
    h.dwMipMapCount = mipCount;
    h.ddspf.dwSize = kDdsPixelFormatSize;
    h.ddspf.dwFlags = DDPF_FOURCC;
    // The FourCC is four plain bytes, not a number, so byte order plays no part: Dxt3 gives 'D',
    // 'X', 'T', '3'.
    h.ddspf.dwFourCC = {'D', 'X', 'T', static_cast<std::uint8_t>(DxtDigit(format))};
    h.dwCaps = hasMipmaps ? (DDSCAPS_COMPLEX | DDSCAPS_TEXTURE | DDSCAPS_MIPMAP) : DDSCAPS_TEXTURE;
    return h;
}

std::array<std::uint8_t, kDdsFileHeaderSize> EncodeDdsFileHeader(const DdsHeader& h) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kDdsFileHeaderSize);
    ByteWriter out(bytes);
    out.Chars(kDdsMagic);
    out.U32(h.dwSize);
    out.U32(h.dwFlags);
    out.U32(h.dwHeight);
    out.U32(h.dwWidth);
    out.U32(h.dwPitchOrLinearSize);
    out.U32(h.dwDepth);
    out.U32(h.dwMipMapCount);
    for (const std::uint32_t r : h.dwReserved1) {
        out.U32(r);
    }
    out.U32(h.ddspf.dwSize);
    out.U32(h.ddspf.dwFlags);
    out.Bytes(h.ddspf.dwFourCC);
    out.U32(h.ddspf.dwRGBBitCount);
    out.U32(h.ddspf.dwRBitMask);
    out.U32(h.ddspf.dwGBitMask);
    out.U32(h.ddspf.dwBBitMask);
    out.U32(h.ddspf.dwABitMask);
    out.U32(h.dwCaps);
    out.U32(h.dwCaps2);
    out.U32(h.dwCaps3);
    out.U32(h.dwCaps4);
    out.U32(h.dwReserved2);
    // Catches a field added or left out above. The sum is 4 for the magic, 28 for seven fields, 44
    // reserved, 32 for the pixel format and 20 for the last five fields: 128.
    if (bytes.size() != kDdsFileHeaderSize) {
        throw Error("Internal error: DDS header of " + std::to_string(bytes.size()) + " bytes");
    }
    std::array<std::uint8_t, kDdsFileHeaderSize> result{};
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

// The span's fixed length makes the caller supply exactly 128 bytes. Neither the magic nor any
// field value is judged here.
DdsFileHeader DecodeDdsFileHeader(std::span<const std::uint8_t, kDdsFileHeaderSize> bytes) {
    ByteReader in(bytes);
    DdsFileHeader f;
    std::array<std::uint8_t, 4> magic{};
    const auto magicBytes = in.Bytes(kDdsMagicSize);
    std::copy(magicBytes.begin(), magicBytes.end(), magic.begin());
    f.magic = FourCCText(magic);
    DdsHeader& h = f.header;
    h.dwSize = in.U32();
    h.dwFlags = in.U32();
    h.dwHeight = in.U32();
    h.dwWidth = in.U32();
    h.dwPitchOrLinearSize = in.U32();
    h.dwDepth = in.U32();
    h.dwMipMapCount = in.U32();
    for (std::uint32_t& r : h.dwReserved1) {
        r = in.U32();
    }
    h.ddspf.dwSize = in.U32();
    h.ddspf.dwFlags = in.U32();
    const auto code = in.Bytes(4);
    std::copy(code.begin(), code.end(), h.ddspf.dwFourCC.begin());
    h.ddspf.dwRGBBitCount = in.U32();
    h.ddspf.dwRBitMask = in.U32();
    h.ddspf.dwGBitMask = in.U32();
    h.ddspf.dwBBitMask = in.U32();
    h.ddspf.dwABitMask = in.U32();
    h.dwCaps = in.U32();
    h.dwCaps2 = in.U32();
    h.dwCaps3 = in.U32();
    h.dwCaps4 = in.U32();
    h.dwReserved2 = in.U32();
    in.Require("the DDS header");
    return f;
}

std::string FourCCText(const std::array<std::uint8_t, 4>& code) {
    std::string text;
    for (const std::uint8_t c : code) {
        // The bytes 'D', 'X', 0, '1' give "DX"; a leading NUL gives an empty text.
        if (c == 0) {
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    return text;
}

} // namespace quornel
