// Lays out a new TEX file in memory: the 16-byte header, the offset table at byte 16 and the entries back to
// back behind it. The program never rewrites an existing TEX file with this; it makes new ones (the demo).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quornel {

struct NewTexEntry {
    std::string tag; // stored tag ("ABGR"), at most 4 characters, padded with NUL bytes
    std::uint32_t size = 0;
    std::uint32_t index = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t mipCount = 1;
    std::string name;
    std::vector<std::uint8_t> payload; // the bytes behind the name's NUL
};

// One level record: u32 LevelSize = data.size(), then data.
void AppendLevel(std::vector<std::uint8_t>& payload, const std::vector<std::uint8_t>& data);

// At most 2048 entries (Error otherwise); slots beyond them stay empty.
std::vector<std::uint8_t> BuildTexFile(const std::vector<NewTexEntry>& entries);

} // namespace quornel
