#include "import/ImportCommand.h"

#include "import/Importers.h"
#include "tex/TexFormat.h"

namespace quornel {

std::optional<ImportDialog> ImportDialogFor(TexKind kind) {
    switch (kind) {
    case TexKind::Dxt1:
    case TexKind::Dxt3:
        return ImportDialog{"Select DDS (" + KindName(kind) + ") to import...",
                            "Microsoft DirectDraw Surface (*.DDS)|*.DDS", true};
    case TexKind::Rgba:
    case TexKind::Paln:
        return ImportDialog{"Select TGA to import...", "Targa 32bpp with alpha channel (*.TGA)|*.TGA", false};
    case TexKind::Unknown:
        break;
    }
    return std::nullopt;
}

bool ImportEntry(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind, std::uint32_t entryOffset,
                 const std::filesystem::path& file) {
    switch (kind) {
    case TexKind::Dxt1:
    case TexKind::Dxt3:
        ImportDdsToDxt(tex, reporter, kind == TexKind::Dxt1 ? DxtFormat::Dxt1 : DxtFormat::Dxt3, entryOffset,
                       file);
        return true;
    case TexKind::Rgba:
        ImportTgaToRgba(tex, reporter, xbox, entryOffset, file);
        return true;
    case TexKind::Paln:
        ImportTgaToPaln(tex, reporter, xbox, entryOffset, file);
        return true;
    case TexKind::Unknown:
        break;
    }
    return false;
}

} // namespace quornel
