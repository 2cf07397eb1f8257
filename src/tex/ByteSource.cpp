/*
 * Each positioned read seeks the borrowed stream first, so calls may come in any offset order, and
 * each one moves that stream's position.
 */
#include "tex/ByteSource.h"

#include "common/FileStream.h"

namespace quornel {

std::uint64_t FileByteSource::Size() const {
    return stream_.Size();
}

std::size_t FileByteSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    stream_.Seek(offset);
    return stream_.Read(buffer);
}

void FileByteSource::ReadExactAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    stream_.Seek(offset);
    stream_.ReadExact(buffer);
}

} // namespace quornel
