// An export from a TEX entry that can be read anywhere at little cost (an archive Quornel wrote in pieces):
// a file of the entry's size in a private temporary folder that holds, at their places, the bytes the
// catalogue and the chosen entries' exports read, and holes elsewhere. The exporters read it as they read
// any TEX file, and find exactly the bytes they would find in the whole one.
#pragma once

#include "common/FileStream.h"
#include "common/TempFolder.h"
#include "tex/ByteSource.h"
#include "tex/Catalogue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quornel {

class Reporter;

struct PartialEntry {
    std::uint32_t offset = 0;
    TexKind kind = TexKind::Unknown;
};

class PartialTex {
public:
    // Throws Error when the file cannot be made.
    explicit PartialTex(std::unique_ptr<ByteSource> source);

    // The catalogue read from the source; what it read is in the file from then on.
    Catalogue ReadCatalogue(const TypeFilters& filters, Reporter& reporter);
    // Brings in every byte the export of each entry reads: its header and name, then its payload as its
    // walk finds it. An entry the walk refuses gets every byte from its offset to the end, so the export
    // refuses it with the whole file's words.
    void Fill(std::vector<PartialEntry> entries);

    FileStream& Stream() { return tex_; }

private:
    void Copy(std::uint64_t from, std::uint64_t to);
    // Where the bytes the export of the entry reads end, as the file now holds them.
    std::uint64_t ReadEnd(const PartialEntry& entry);

    std::unique_ptr<ByteSource> source_;
    TempFolder temp_;
    FileStream tex_;
    std::vector<std::uint8_t> buffer_;
};

} // namespace quornel
