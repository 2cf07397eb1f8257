// What a file sent to the Targa or DDS reader by its extension really holds, told by its first bytes: a
// picture format (Quornel's own or GIF, WebP, TIFF), a ZIP archive, or text. Nothing else is claimed, so a
// damaged Targa or DDS file still gets its reader's own text.
#pragma once

#include "codecs/Picture.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quornel {

// The bytes ProbeRouted looks at: a text is told by its first line or so, a signature by fewer.
inline constexpr std::size_t kProbeBytes = 512;

// The refusal of a file routed to the reader of reader (Targa or DDS) whose first bytes hold something else
// (head: up to kProbeBytes of them). Formats Quornel reads under another name ("wall.webp" holding a PNG):
// "\"wall.webp\" holds a PNG picture, not what its name says: named \"wall.png\", it is imported as one.";
// anything else recognised: "\"notes.txt\" holds text, which is not a picture Quornel reads: PNG, PSD, BMP,
// JPEG, Targa, DDS.". Nothing when the bytes may be what the reader takes (no Targa header begins as any of
// these do: its second byte is 0 or 1), are of nothing recognised, or the name ends in the reader's own
// extension (.tga, .dds), whose refusals the reader words.
std::optional<std::string> ProbeRouted(std::span<const std::uint8_t> head, const std::filesystem::path& name,
                                       PictureFormat reader);

} // namespace quornel
