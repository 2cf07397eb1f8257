/*
 * Reads and writes little-endian fields in memory. Each reader get first asks Take, which checks
 * the length but does not advance; the get then moves the position itself. A failure is sticky:
 * later gets fail too, and Require turns it into an Error. The writer appends to a vector the
 * caller owns, and U32At overwrites a field appended earlier.
 */
#include "common/ByteIo.h"

#include "common/Error.h"

namespace quornel {

bool ByteReader::Take(std::size_t n) {
    // The position never exceeds the size, so the subtraction cannot wrap, as pos_ + n could. With
    // 10 bytes and position 8, a get of 4 fails since 4 > 2.
    if (!ok_ || n > data_.size() - pos_) {
        ok_ = false;
        pos_ = data_.size();
        return false;
    }
    return true;
}

std::uint8_t ByteReader::U8() {
    if (!Take(1)) {
        return 0;
    }
    return data_[pos_++];
}

std::uint16_t ByteReader::U16() {
    if (!Take(2)) {
        return 0;
    }
    const auto v = static_cast<std::uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
}

std::uint32_t ByteReader::U32() {
    if (!Take(4)) {
        return 0;
    }
    const std::uint32_t v = LoadU32(data_.data() + pos_);
    pos_ += 4;
    return v;
}

std::span<const std::uint8_t> ByteReader::Bytes(std::size_t n) {
    if (!Take(n)) {
        return {};
    }
    auto view = data_.subspan(pos_, n);
    pos_ += n;
    return view;
}

std::string ByteReader::Chars(std::size_t n) {
    auto view = Bytes(n);
    return std::string(view.begin(), view.end());
}

void ByteReader::Skip(std::size_t n) {
    if (Take(n)) {
        pos_ += n;
    }
}

void ByteReader::Seek(std::size_t pos) {
    // Seeking to the very end is allowed, and a valid seek does not clear an earlier failure.
    if (pos > data_.size()) {
        ok_ = false;
        pos_ = data_.size();
        return;
    }
    pos_ = pos;
}

void ByteReader::Require(const std::string& what) const {
    if (!ok_) {
        throw Error("Unexpected end of data while reading " + what);
    }
}

void ByteWriter::U8(std::uint8_t v) {
    out_.push_back(v);
}

void ByteWriter::U16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ByteWriter::U32(std::uint32_t v) {
    std::uint8_t b[4];
    StoreU32(b, v);
    out_.insert(out_.end(), b, b + 4);
}

void ByteWriter::Bytes(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void ByteWriter::Chars(const std::string& text) {
    out_.insert(out_.end(), text.begin(), text.end());
}

void ByteWriter::U32At(std::size_t pos, std::uint32_t v) {
    // With 10 bytes written, pos 6 is accepted and 7 refused.
    if (pos > out_.size() || out_.size() - pos < 4) {
        throw Error("Internal error: field written outside its buffer");
    }
    StoreU32(out_.data() + pos, v);
}

} // namespace quornel
