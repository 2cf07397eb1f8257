// File names made from entry names so that Windows, macOS and Linux all store them as given, made the same
// way on each system: an export or an extraction gives the same files everywhere. A name that is already
// such a name is kept byte for byte, so that files written before these rules still carry their names.
#pragma once

#include <string>
#include <string_view>

namespace quornel {

// The start of a file name that an extension follows (the stem of an export, before ".tga" or "~2.dds"):
// - "\", "/", ":" (an NTFS stream), "*", "?", '"', "<", ">", "|" and control characters (0x00-0x1F, 0x7F
//   and U+0080-U+009F) become "_";
// - a byte that is not part of a UTF-8 sequence is read as a Windows-1252 character (the game's single-byte
//   names), so that the result is always UTF-8; its five unassigned bytes become "_";
// - a Windows device name (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, also with "¹²³", CONIN$, CONOUT$) in
//   any case, as the whole part before the first dot with spaces behind it ignored, gets "_" after it
//   ("nul" -> "nul_", "Com1.old" -> "Com1_.old", "aux .x" -> "aux_ .x").
// Dots and spaces at the end stay: the extension behind them keeps Windows from dropping them.
std::string PortableStem(std::string_view stem);

// A whole file name (a step of an extracted path): PortableStem, then every dot or space ending the name
// becomes "_" ("wall. " -> "wall__"), since Windows would drop them and reach another file.
std::string PortableFileName(std::string_view name);

// The text two file names share when one system folder cannot hold both: lower case for ASCII letters and
// for the letters Windows-1252 adds (À-Þ, Š, Œ, Ž, Ÿ), as NTFS and APFS fold them. For names made by
// PortableStem or PortableFileName.
std::string FileNameKey(std::string_view name);

} // namespace quornel
