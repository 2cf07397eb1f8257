// The TEX container layout: a 16-byte file header, a table of 2048 entry offsets, and entries made of a
// 36-byte header, a NUL-ended name and the texture's payload (see Payload.h). All integers little-endian.
// The program never writes any of these fields; imports only overwrite texel and palette bytes in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quornel {

class FileStream;

inline constexpr std::size_t kTexFileHeaderSize = 16;
inline constexpr std::size_t kOffsetSlotCount = 2048;
inline constexpr std::uint32_t kOffsetTableSize = 8192; // kOffsetSlotCount slots of 4 bytes
inline constexpr std::size_t kTexEntryHeaderSize = 36;
// Names are kept with at most this many characters: real ones are far shorter, and a damaged file whose
// "name" runs on for megabytes must not be copied into every row that points at it.
inline constexpr std::size_t kMaxListedNameLength = 4096;

// The text of a refused header; the caller shows it as "Error: " + text.
inline constexpr const char* kNotTexFileMessage = "Source file doesn't seems to be a Tessaline TEX file.";

// 16 bytes at offset 0.
struct TexFileHeader {
    std::uint32_t OffsetTableStart = 0;
    std::uint32_t OffsetTableEnd = 0; // just past the table: OffsetTableStart + 8192
    std::uint32_t Signature1 = 0;     // always 3
    std::uint32_t Signature2 = 0;     // always 4
};

// 8192 bytes at OffsetTableStart. A slot of 0 is empty; empty slots may lie anywhere among used ones.
struct OffsetTable {
    std::array<std::uint32_t, kOffsetSlotCount> EntryOffset{};
};

// 36 bytes at an EntryOffset, followed directly by the NUL-ended Name.
struct TexEntryHeader {
    std::uint32_t Size = 0;  // shown in the list only
    std::string TypeTag;     // the 4 stored bytes as text, cut at the first NUL ("ABGR" for RGBA)
    std::string TypeTag2;    // the same again; exporters require it to equal TypeTag
    std::uint32_t Index = 0; // shown in the list only
    std::uint16_t Height = 0;
    std::uint16_t Width = 0;
    std::uint32_t MipCount = 0; // stored levels including the main image; 0 and 1 both mean one level
    // 12 Reserved bytes follow; never read or written.
};

// The four stored tags: each kind's name back to front.
inline constexpr const char* kTagRgba = "ABGR";
inline constexpr const char* kTagDxt1 = "1TXD";
inline constexpr const char* kTagDxt3 = "3TXD";
inline constexpr const char* kTagPaln = "NLAP";

// The Type texts of the list; the kind digit of a DXT entry is the fourth character.
inline constexpr const char* kKindRgba = "RGBA";
inline constexpr const char* kKindDxt1 = "DXT1";
inline constexpr const char* kKindDxt3 = "DXT3";
inline constexpr const char* kKindPaln = "PALN";

enum class TexKind { Rgba, Dxt1, Dxt3, Paln, Unknown };

// Exact, case-sensitive comparison with the stored tags ("ABGR" -> Rgba); anything else is Unknown.
TexKind KindOfTag(const std::string& tag);
// The same from a Type text of the list ("RGBA" -> Rgba).
TexKind KindOfTypeText(const std::string& type);
// The Type text of a recognised kind (Rgba -> "RGBA"); empty text for Unknown.
std::string KindName(TexKind kind);

// Parses the 16 header bytes (exactly kTexFileHeaderSize of them).
TexFileHeader ParseTexFileHeader(std::span<const std::uint8_t, kTexFileHeaderSize> bytes);
// The acceptance rule: signatures 3 and 4, both table bounds strictly inside the file, and the
// unsigned 32-bit difference End - Start exactly 8192.
bool IsTexFileHeaderAccepted(const TexFileHeader& header, std::uint64_t fileSize);

// Parses the 36 entry header bytes; tags are cut at their first NUL.
TexEntryHeader ParseTexEntryHeader(std::span<const std::uint8_t, kTexEntryHeaderSize> bytes);

// Reads from the current position up to and including the first NUL and returns it all, NUL included;
// stops at the end of the file as well. Reads in chunks, but always leaves the stream just behind the
// last byte it returns.
std::string ReadZString(FileStream& stream);
// The text before its first NUL, or all of it.
std::string CutAtNul(const std::string& text);
// The characters in reverse order: a stored tag to its kind name.
std::string ReverseText(const std::string& text);

// Number of stored levels for a MipCount: 0 and 1 both give 1.
std::uint32_t LevelCount(std::uint32_t mipCount);
// The next level's size: each side halved by integer division, never below 1 (1 x 8 -> 1 x 4).
void HalveLevel(std::uint32_t& w, std::uint32_t& h);

} // namespace quornel
