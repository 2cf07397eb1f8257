// Locating an entry's payload and walking its stored levels, for the exporters and importers: each walk
// checks that every size field and every level lies inside the file before anyone reads or writes texels. The
// walks read only size fields, never texel data, and check no tag (the converters check the kind themselves).
//
// Payload of RGBA and DXT entries: LevelCount(MipCount) records of u32 LevelSize + LevelData, back to back.
// RGBA level data is always w x h x 4 bytes by the halving rule, whatever LevelSize says; DXT level data is
// exactly LevelSize bytes. PALN: u32 LevelSize (= Width x Height), the index bytes, u32 PaletteCount, then
// PaletteCount x 4 bytes of palette; MipCount is not consulted.
//
// Damaged entries are refused here, once for every converter: an entry whose header, name or payload lies
// over the file header (16 bytes at 0) or the offset table (8192 bytes at OffsetTableStart), so that no
// import can ever rewrite them; a name longer than kMaxListedNameLength; more than kMaxMipLevels levels.
// Every check costs at most what the entry really holds: no name is read past that length, no walk past that
// many levels.
#pragma once

#include "tex/TexFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quornel {

class FileStream;

struct EntryInfo {
    TexEntryHeader header;
    std::string name;             // Name without its NUL, at most kMaxListedNameLength characters as listed
    std::uint64_t payloadPos = 0; // just behind the NUL that ends Name
    std::uint64_t fileSize = 0;   // of the TEX file, when located
    std::uint32_t tablePos = 0;   // OffsetTableStart as the file header gives it
};

// Seeks to entryOffset, reads the 36-byte header and the name with its NUL; leaves the stream at payloadPos.
// Throws Error when the header is cut short by the end of the file, when the name runs on for more than
// kMaxListedNameLength bytes, and when header or name lie over the file header or the offset table. A name
// running to the end of the file ends there (payloadPos is then the file size, and every walk fails).
EntryInfo LocatePayload(FileStream& tex, std::uint32_t entryOffset);

// For a converter that reads level 1 only: Error when the RGBA payload, its MipCount levels laid out by the
// halving rule as far as they lie inside the file, overlaps the file header or the offset table. Reads
// nothing; levels past the end of the file are no fault here.
void CheckRgbaPayloadPlace(const EntryInfo& entry);

// The most levels a texture can have: a side of at most 65535 pixels halves to 1 in 16 steps (17 levels), and
// the halving rule lets a few 1 x 1 levels follow. A walk refuses a MipCount above it as damage.
inline constexpr std::uint32_t kMaxMipLevels = 32;

struct MipLevelSpan {
    std::uint64_t sizeFieldPos = 0; // where the level's u32 LevelSize lies
    std::uint32_t LevelSize = 0;    // as stored
    std::uint64_t dataPos = 0;      // sizeFieldPos + 4
    std::uint64_t dataBytes = 0;    // RGBA: width x height x 4; DXT: LevelSize
    std::uint32_t width = 0;        // by the halving rule from the header's Width and Height
    std::uint32_t height = 0;
};

// LevelCount(MipCount) levels; Error naming the first level whose size field or data lies outside the file,
// then Error for more than kMaxMipLevels levels and for a payload over the header or the table.
std::vector<MipLevelSpan> WalkRgbaLevels(FileStream& tex, const EntryInfo& entry);
// The same with dataBytes = LevelSize. A MipCount whose size fields alone would not fit is refused before any
// read, and the walk stops at the first level that runs past the end of the file or at level kMaxMipLevels +
// 1, so a MipCount of 4294967295 fails fast and the result never holds more than kMaxMipLevels levels.
std::vector<MipLevelSpan> WalkDxtLevels(FileStream& tex, const EntryInfo& entry);

struct PalnLayout {
    std::uint64_t sizeFieldPos = 0; // u32 LevelSize, the index byte count
    std::uint32_t LevelSize = 0;
    std::uint64_t indexPos = 0;        // LevelSize index bytes, y * Width + x
    std::uint64_t paletteCountPos = 0; // u32 PaletteCount
    std::uint32_t PaletteCount = 0;
    std::uint64_t palettePos = 0; // PaletteCount x 4 bytes, red, green, blue, alpha
};

// Error if LevelSize != Width x Height, if any part lies outside the file, or over the header or the table.
PalnLayout WalkPaln(FileStream& tex, const EntryInfo& entry);

} // namespace quornel
