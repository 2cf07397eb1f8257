// A mod file: a ZIP holding mod.json (what the mod changes) and one file entries/<offset>.bin per changed
// entry with its new payload, nothing else. Reads only what its manifest declares, each payload no longer
// than the size stated there; refuses a manifest of another format, members outside the layout and
// payloads whose size or CRC-32 differ from the manifest (docs/mods.md).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quornel {

class ZipMaster;

inline constexpr int kModFormat = 1;
inline constexpr char kModManifestName[] = "mod.json";
// A manifest of 2048 entries (a full offset table) with long names stays far below this.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxModEntries = 2048;

// One changed entry: where it is and what it is, the CRC-32 of its payload before and after.
struct ModEntry {
    std::string name;
    std::uint32_t offset = 0;
    std::string kind; // "RGBA", "DXT1", "DXT3" or "PALN"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t levels = 0; // MipCount as stored
    std::uint64_t size = 0;   // payload bytes
    std::uint32_t originalCrc = 0;
    std::uint32_t crc = 0;

    // "entries/<offset>.bin": the only member name an entry may have.
    std::string File() const;
    bool operator==(const ModEntry&) const = default;
};

struct ModManifest {
    int format = kModFormat;
    std::string title;
    std::string archive; // the archive's file name, as "demo01.zip"
    std::vector<ModEntry> entries;
    bool operator==(const ModManifest&) const = default;
};

// The manifest's JSON text, one entry per line.
std::string ManifestText(const ModManifest& manifest);
// Throws Error with what is wrong: not JSON, another format, a field missing or of the wrong type or range,
// a kind Quornel does not import, an empty entry name, two entries at one offset, a "file" other than File().
ModManifest ParseManifest(std::span<const std::uint8_t> text);

// CRC-32 (the ZIP one).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// Writes the mod through a temporary file that replaces target when complete; payloads[i] is entries[i]'s.
void WriteModFile(const std::filesystem::path& target, const ModManifest& manifest,
                  std::span<const std::vector<std::uint8_t>> payloads);

// An opened mod: its manifest read and checked against the ZIP's directory, payloads read on demand.
class ModFile {
public:
    // Throws Error when the file is no ZIP, lacks mod.json, holds a member the manifest does not name
    // (a folder, "../x", another archive's files) or misses one, or when a member's size in the directory
    // is not the manifest's.
    explicit ModFile(const std::filesystem::path& path);
    ~ModFile();
    ModFile(const ModFile&) = delete;
    ModFile& operator=(const ModFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    const ModManifest& Manifest() const { return manifest_; }
    // The title, or the file's name without its extension when the mod has none.
    std::string Label() const;
    // Entry i's payload: exactly its manifest size inflated (never more, whatever the stream holds), and
    // Error unless its CRC-32 is the manifest's.
    std::vector<std::uint8_t> ReadPayload(std::size_t i) const;

private:
    std::filesystem::path path_;
    std::unique_ptr<ZipMaster> zip_;
    ModManifest manifest_;
};

} // namespace quornel
