// The Import command without its dialog: which importer a row's kind takes and what the dialog shows.
// The window asks for the file, shows the need-update indicator, stores the folder and checks that the file
// exists, then hands over here.
#pragma once

#include "tex/TexFormat.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quornel {

class FileStream;
class Reporter;

struct ImportDialog {
    std::string title;  // "Select DDS (DXT3) to import..." or "Select TGA to import..."
    std::string filter; // "Microsoft DirectDraw Surface (*.DDS)|*.DDS" or the Targa filter
    bool dds = false;   // whether the kind takes a DDS file (else a Targa file)
};

// The dialog for a row's kind, or nothing for an unknown kind.
std::optional<ImportDialog> ImportDialogFor(TexKind kind);

// Runs the importer of the kind: ImportDdsToDxt, ImportTgaToRgba or ImportTgaToPaln. Returns false, doing
// nothing, for an unknown kind. Only a DDS file that cannot be opened raises.
bool ImportEntry(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind, std::uint32_t entryOffset,
                 const std::filesystem::path& file);

} // namespace quornel
