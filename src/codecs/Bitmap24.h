// A 24-bit bitmap of our own: rows from the top, each pixel 3 bytes blue, green, red, rows unpadded,
// in one flat buffer. It carries colours between the image classes and the mipmap resampler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quornel {

class TBitmap24 {
public:
    TBitmap24() = default;
    TBitmap24(std::uint32_t width, std::uint32_t height) { SetSize(width, height); }

    // Resizes and fills with black. Callers check that width * height * 3 is sensible first.
    void SetSize(std::uint32_t width, std::uint32_t height) {
        width_ = width;
        height_ = height;
        bits_.assign(static_cast<std::size_t>(width) * height * 3, 0);
    }

    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    std::uint8_t* Row(std::uint32_t y) { return bits_.data() + static_cast<std::size_t>(y) * width_ * 3; }
    const std::uint8_t* Row(std::uint32_t y) const {
        return bits_.data() + static_cast<std::size_t>(y) * width_ * 3;
    }
    std::vector<std::uint8_t>& Bits() { return bits_; }
    const std::vector<std::uint8_t>& Bits() const { return bits_; }

private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint8_t> bits_;
};

} // namespace quornel
