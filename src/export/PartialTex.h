// An export from a TEX entry that can be read anywhere at little cost (an archive Quornel wrote in pieces):
// a file of the entry's size in a private temporary folder that holds, at their places, the bytes the
// catalogue and the chosen entries' exports read, and holes elsewhere. The exporters read it as they read
// any TEX file, and find exactly the bytes they would find in the whole one. Read in place, the streams
// read the entry itself instead: no byte goes through a file of its own.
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

class InPlaceReads;

class PartialTex {
public:
    // Throws Error when the file cannot be made.
    PartialTex(std::unique_ptr<ByteSource> source, bool inPlace);
    ~PartialTex();
    PartialTex(const PartialTex&) = delete;
    PartialTex& operator=(const PartialTex&) = delete;

    // The catalogue read from the source; what it read is in the file from then on.
    Catalogue ReadCatalogue(const TypeFilters& filters, Reporter& reporter);
    // Brings in every byte the export of each entry reads: its header and name, then its payload as its
    // walk finds it. An entry the walk refuses gets every byte from its offset to the end, so the export
    // refuses it with the whole file's words. Read in place, there is nothing to bring in.
    void Fill(std::vector<PartialEntry> entries);

    FileStream& Stream() { return tex_; }
    // Read in place: one more stream over the entry, for an export on another thread; else a stream of the
    // file. Throws Error when it cannot be opened.
    FileStream OpenStream() const;

private:
    void Copy(std::uint64_t from, std::uint64_t to);
    // Where the bytes the export of the entry reads end, as the file now holds them.
    std::uint64_t ReadEnd(const PartialEntry& entry);

    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<InPlaceReads> inPlace_; // reading in place: the stream's reads
    TempFolder temp_;
    FileStream tex_;
    std::vector<std::uint8_t> buffer_;
};

} // namespace quornel
