// The Import command without its dialog: which importer a row's kind takes and what the dialog shows.
// The window asks for the file, shows the need-update indicator, stores the folder and checks that the file
// exists, then hands over here.
#pragma once

#include "tex/TexFormat.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quornel {

class FileStream;
class Reporter;

struct ImportDialog {
    std::string title;  // "Select DDS (DXT3) to import..." or "Select TGA to import..."
    std::string filter; // "Microsoft DirectDraw Surface (*.DDS)|*.DDS" or the Targa filter
    bool dds = false;   // whether the kind takes a DDS file (else a Targa file)
    // The second filter entry, offered after filter: the pictures the converting import reads.
    std::string pictureFilter = "Pictures (*.png *.psd *.bmp *.jpg *.jpeg)|*.png *.psd *.bmp *.jpg *.jpeg";
};

// The dialog for a row's kind, or nothing for an unknown kind.
std::optional<ImportDialog> ImportDialogFor(TexKind kind);

// An entry's bytes read before the import, from pos (the header) to the end of its payload (ImportExtent).
struct EntryCopy {
    std::uint64_t pos = 0;
    std::span<const std::uint8_t> bytes;
};

// The refusal of an import into an entry whose data, walked as its importer walks it, runs over another
// entry's header (a damaged or crafted TEX file: the import would write into that entry); nothing otherwise,
// also for an entry that cannot be walked (its importer refuses it with its own text). Keeps the position.
std::optional<std::string> OverlapRefusal(FileStream& tex, std::uint32_t entryOffset);

// Runs the importer of the kind, chosen by the file's extension (any case): a ".png", ".psd", ".bmp", ".jpg"
// or ".jpeg" file, a ".tga" file for a DXT entry and a ".dds" file for an RGBA or PALN entry take the
// converting import (ImportPicture); any other file takes ImportDdsToDxt (DXT1, DXT3) or ImportTgaToRgba /
// ImportTgaToPaln, with their checks and texts. With convert, such a file takes the converting import all the
// same when those checks would refuse its format: a Targa file other than uncompressed 32-bit, a DDS file
// that is not of the entry's kind, size and level count. Returns false, doing nothing, for an unknown kind.
// Only a DDS file that cannot be opened raises.
// A failed import (reported or raised) leaves the entry's bytes as they were: they are kept before it (or
// taken from before, when the caller holds them already) and the ones it changed written back (EntryGuard);
// when that fails too, raises the Error that the entry was left partly written. An entry OverlapRefusal
// refuses is reported so and left alone.
bool ImportEntry(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind, std::uint32_t entryOffset,
                 const std::filesystem::path& file, bool convert = false, const EntryCopy& before = {});

// As ImportEntry, every level from a picture of its own as painted (ImportPictureLevels).
bool ImportEntryLevels(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind,
                       std::uint32_t entryOffset, std::span<const std::filesystem::path> files);

} // namespace quornel
