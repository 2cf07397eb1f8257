// Where the TEX readers take their bytes from: a file, or an archive entry inflated on the fly. A source
// that can only go forward (an inflating one) is told the ranges a reader needs before it reads them, so
// it keeps those and nothing else.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quornel {

class FileStream;

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads up to buffer.size() bytes at offset; fewer only at the end of the data. Throws Error.
    virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
    // Reads exactly buffer.size() bytes or throws Error.
    virtual void ReadExactAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
    // The ranges the reader is about to read, in any order. Reads outside them stay allowed.
    virtual void WillRead(const std::vector<ByteRange>& ranges) { (void)ranges; }
};

// A FileStream as a source: each read is one positioned read of the stream, with its own error texts.
class FileByteSource : public ByteSource {
public:
    explicit FileByteSource(FileStream& stream) : stream_(stream) {}
    std::uint64_t Size() const override;
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    void ReadExactAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

private:
    FileStream& stream_;
};

} // namespace quornel
