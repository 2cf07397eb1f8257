// Little-endian reading and writing of binary fields over byte spans.
// ByteReader never reads outside its span: a get past the end returns 0, marks the reader failed and
// leaves the position at the end, so a caller may run several gets and check once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quornel {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    // A view of the next n bytes; empty (and failed) when fewer remain.
    std::span<const std::uint8_t> Bytes(std::size_t n);
    // Copies the next n bytes as single-byte characters.
    std::string Chars(std::size_t n);
    void Skip(std::size_t n);
    void Seek(std::size_t pos);

    std::size_t Position() const { return pos_; }
    std::size_t Remaining() const { return data_.size() - pos_; }
    std::size_t Size() const { return data_.size(); }
    bool Ok() const { return ok_; }
    // Throws Error("Unexpected end of data while reading " + what) when a get failed.
    void Require(const std::string& what) const;

private:
    bool Take(std::size_t n);

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Appends little-endian fields to a growable buffer, or overwrites them at a given place.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void U8(std::uint8_t v);
    void U16(std::uint16_t v);
    void U32(std::uint32_t v);
    void Bytes(std::span<const std::uint8_t> bytes);
    void Chars(const std::string& text);
    // Writes v at pos, which must lie inside what is already written (throws Error otherwise).
    void U32At(std::size_t pos, std::uint32_t v);

    std::size_t Size() const { return out_.size(); }

private:
    std::vector<std::uint8_t>& out_;
};

// Field access on a fixed buffer, for callers that parse a span they already hold.
inline std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

} // namespace quornel
