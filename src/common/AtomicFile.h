// A file written whole or not at all: the bytes go to a temporary file beside the target, which Commit
// renames over it, or, for a new name where the system allows it, to a file without a name that Commit links
// in (no name to make and rename, and a kill leaves nothing). Until then an earlier file of the target's name
// keeps its bytes, and a failure or an abandoned write leaves no partial file. A symbolic link at the target
// is replaced, never written through; a device or a pipe there is written directly. A file the user made
// read-only is refused, as a write into it is; a replaced file keeps its mode.
#pragma once

#include "common/FileStream.h"

#include <filesystem>

namespace quornel {

class AtomicFile {
public:
    // Throws "Cannot create file "<target>". <reason>" when the temporary file cannot be made, or when target
    // is a folder or a file this process may not write (platform::WriteRefused).
    explicit AtomicFile(const std::filesystem::path& target);
    // Removes the temporary file unless Commit ran.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    FileStream& Stream() { return stream_; }
    const std::filesystem::path& Target() const { return target_; }

    // Closes the stream and puts the file in the target's place. An earlier file of that name is replaced
    // only after the new bytes are on disk, so that even a power cut leaves one of the two whole; a new name
    // is not synced, since a lost new file costs nothing a second export does not mend.
    void Commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    FileStream stream_;
    bool committed_ = false;
    bool unnamed_ = false; // stream_ has no name until Commit
};

} // namespace quornel
