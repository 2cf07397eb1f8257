// The DDS file start as the DXT export writes it and the DDS import checks it: the magic "DDS " and the
// 124-byte DdsHeader behind it, all fields little-endian u32. Only FourCC-compressed DXT1 and DXT3 surfaces
// are written; reading takes any 128 bytes and leaves the checks to the importer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quornel {

inline constexpr std::size_t kDdsMagicSize = 4;
inline constexpr std::size_t kDdsHeaderSize = 124;     // dwSize as written
inline constexpr std::size_t kDdsFileHeaderSize = 128; // magic + DdsHeader; level data starts here
inline constexpr std::uint32_t kDdsPixelFormatSize = 32;
inline constexpr const char* kDdsMagic = "DDS ";

inline constexpr std::uint32_t DDSD_CAPS = 0x1;
inline constexpr std::uint32_t DDSD_HEIGHT = 0x2;
inline constexpr std::uint32_t DDSD_WIDTH = 0x4;
inline constexpr std::uint32_t DDSD_PIXELFORMAT = 0x1000;
inline constexpr std::uint32_t DDSD_MIPMAPCOUNT = 0x20000;
inline constexpr std::uint32_t DDSD_LINEARSIZE = 0x80000;
// What every written file carries (0x81007) and every read file must carry.
inline constexpr std::uint32_t kDdsRequiredFlags =
    DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_LINEARSIZE;
inline constexpr std::uint32_t DDPF_FOURCC = 0x4;
inline constexpr std::uint32_t DDSCAPS_COMPLEX = 0x8;
inline constexpr std::uint32_t DDSCAPS_TEXTURE = 0x1000;
inline constexpr std::uint32_t DDSCAPS_MIPMAP = 0x400000;

struct DdsPixelFormat {
    std::uint32_t dwSize = 0;
    std::uint32_t dwFlags = 0;
    std::array<std::uint8_t, 4> dwFourCC{}; // four characters, "DXT1" or "DXT3" when written
    std::uint32_t dwRGBBitCount = 0;
    std::uint32_t dwRBitMask = 0;
    std::uint32_t dwGBitMask = 0;
    std::uint32_t dwBBitMask = 0;
    std::uint32_t dwABitMask = 0;
};

// The 124 bytes behind the magic, in file order (file offsets 4 to 127).
struct DdsHeader {
    std::uint32_t dwSize = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwHeight = 0;
    std::uint32_t dwWidth = 0;
    std::uint32_t dwPitchOrLinearSize = 0;
    std::uint32_t dwDepth = 0;
    std::uint32_t dwMipMapCount = 0;
    std::array<std::uint32_t, 11> dwReserved1{};
    DdsPixelFormat ddspf;
    std::uint32_t dwCaps = 0;
    std::uint32_t dwCaps2 = 0;
    std::uint32_t dwCaps3 = 0;
    std::uint32_t dwCaps4 = 0;
    std::uint32_t dwReserved2 = 0;
};

// The two block-compressed formats written and read.
enum class DxtFormat { Dxt1, Dxt3 };

// '1' or '3': the last character of the FourCC and of the texts that name the format ("DXT1->DDS").
char DxtDigit(DxtFormat format);

// The header of a DXT entry's export. mipCount is the entry's MipCount as stored (also 0 or 1). Above 1 it
// adds DDSD_MIPMAPCOUNT (dwFlags 0xA1007) and the mipmap caps (0x401008).
DdsHeader MakeDxtDdsHeader(DxtFormat format, std::uint32_t width, std::uint32_t height,
                           std::uint32_t linearSize, std::uint32_t mipCount);

// "DDS " followed by the header, field by field.
std::array<std::uint8_t, kDdsFileHeaderSize> EncodeDdsFileHeader(const DdsHeader& header);

struct DdsFileHeader {
    std::string magic; // the first four bytes as text, cut at the first NUL
    DdsHeader header;
};
DdsFileHeader DecodeDdsFileHeader(std::span<const std::uint8_t, kDdsFileHeaderSize> bytes);

// A four-character code as text, cut at its first NUL (so a code holding a NUL never equals "DXT1").
std::string FourCCText(const std::array<std::uint8_t, 4>& code);

} // namespace quornel
