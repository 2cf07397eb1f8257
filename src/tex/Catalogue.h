// The catalogue reader behind ParseTex: checks the header of an open TEX stream, reads the offset table and
// every entry header, and returns the rows the type filters let through with the counts and status texts.
// It knows nothing of windows: the caller fills its list from the rows.
#pragma once

#include "tex/TexFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quornel {

class ByteSource;
class FileStream;
class Reporter;

// The four filter boxes as they stand when the parse starts. Unrecognised kinds are always listed.
struct TypeFilters {
    bool rgba = true;
    bool dxt1 = true;
    bool dxt3 = true;
    bool paln = true;
};

// One listed entry. Other commands find the entry again from offset and type.
struct CatalogueRow {
    std::uint32_t offset = 0; // the EntryOffset
    std::string name;
    std::string type; // the reversed TypeTag: "RGBA", "DXT1", "DXT3", "PALN" or an unrecognised text
    TexKind kind = TexKind::Unknown; // what the commands go by; type is only shown
    std::uint32_t size = 0;
    std::uint32_t index = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t mipCount = 0;

    std::string OffsetText() const;
    std::string SizeText() const;
    std::string IndexText() const;
    // "256x128", width first, plus " w/MipMap" when mipCount is above 1.
    std::string Description() const;
};

struct Catalogue {
    std::vector<CatalogueRow> rows;                     // listed entries in offset-table order
    std::size_t total = 0;                              // used slots
    std::size_t shown = 0;                              // rows.size()
    std::size_t rgba = 0, dxt1 = 0, dxt3 = 0, paln = 0; // every entry of each kind, listed or not
    std::string doneText; // "Parse TEX: Done! ..." as already shown through the Reporter
};

// Steps 4 to 10 of ParseTex on an open stream: header check, "Parse TEX: [1/3] Reading offsets...",
// ShowEntryCount(total), "Parse TEX: [2/3] Reading entries information...", ShowEntryCount(shown), the Done
// text. A refused header throws Error(kNotTexFileMessage) before anything is reported; a failed read throws
// the stream's error. The caller closes the stream and reports "Error: " + message in both cases.
//
// Damaged entries are still listed. A header field the file does not hold in full (the entry offset lies at
// or past the end, or the header is cut short) reads as 0 and a tag as empty text, so such a row shows as an
// unrecognised kind with an empty Type; a name running to the end of the file ends there. Names are listed
// with at most kMaxListedNameLength characters, so a damaged file cannot make the list hold a copy of the
// whole file per entry. An entry that many slots name is read once, and no name is read past that length.
// Entries lying over the file header or the offset table are listed too; the converters refuse them.

Catalogue ReadCatalogue(FileStream& tex, const TypeFilters& filters, Reporter& reporter);
// The same from any source, such as an archive entry inflated in memory; the source's own errors are thrown.
Catalogue ReadCatalogue(ByteSource& tex, const TypeFilters& filters, Reporter& reporter);

} // namespace quornel
