// Entry reading shared by the catalogue and the payload locator; not part of the module's interface.
#pragma once

#include "tex/TexFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quornel {

class ByteSource;
class FileStream;

namespace detail {

// Reads from the current position up to and including the first NUL, or to the end of the file, appending at
// most keep - out.size() of those bytes to out. Leaves the stream just behind the last byte it consumed.
// Returns whether a NUL ended the text.
bool ScanZString(FileStream& stream, std::string& out, std::size_t keep);

struct RawEntry {
    TexEntryHeader header;        // fields the file does not hold in full read as 0, tags as empty text
    std::size_t headerBytes = 0;  // how many of the 36 header bytes the file holds
    std::string name;             // without its NUL, at most nameLimit characters
    bool nameEnded = false;       // a NUL ended the name (false: the file ended first, or nameRunsOn)
    bool nameRunsOn = false;      // more than nameLimit characters before a NUL or the end of the file
    std::uint64_t behindName = 0; // just behind the NUL, or the end of the file; unknown when nameRunsOn
};

// Reads the header and the first 128 bytes of the name in one system read; a longer name costs one more read
// of at most nameLimit + 1 bytes, never more: a name that runs on past nameLimit characters is not followed
// to its end.
RawEntry ReadRawEntry(ByteSource& source, std::uint32_t offset, std::uint64_t fileSize,
                      std::size_t nameLimit);
RawEntry ReadRawEntry(FileStream& stream, std::uint32_t offset, std::uint64_t fileSize,
                      std::size_t nameLimit);

} // namespace detail
} // namespace quornel
