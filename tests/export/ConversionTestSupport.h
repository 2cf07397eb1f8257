// Fixtures for the conversion tests: a built TEX file on disk opened read/write as the window opens it,
// hand-made Targa and DDS files, and byte views of what the converters wrote.
#pragma once

#include "codecs/Dds.h"
#include "codecs/Targa.h"
#include "common/ByteIo.h"
#include "common/FileStream.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "tex/TexBuilder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quornel::test {

// A TEX file in a fresh temporary folder, open read/write; remembers its bytes as built.
class TexOnDisk {
public:
    explicit TexOnDisk(const TexLayout& layout) : path_(dir_ / "test.tex"), layout_(layout) {
        layout.WriteTo(path_);
        stream_ = FileStream(path_, FileStream::Mode::ReadWrite);
    }

    FileStream& Stream() { return stream_; }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    const TempDir& Dir() const { return dir_; }

    std::uint32_t Offset(std::size_t entry = 0) const { return layout_.entryOffsets.at(entry); }
    const std::vector<std::uint8_t>& Original() const { return layout_.bytes; }
    std::vector<std::uint8_t> Bytes() const { return ReadBytes(path_); }
    bool Unchanged() const { return Bytes() == layout_.bytes; }

private:
    TempDir dir_;
    std::filesystem::path path_;
    TexLayout layout_;
    FileStream stream_;
};

inline TexLayout LayoutOf(std::vector<TexEntrySpec> entries, std::vector<std::uint8_t> trailer = {}) {
    TexBuilder b;
    for (auto& e : entries) {
        b.Add(std::move(e));
    }
    b.trailer = std::move(trailer);
    if (b.trailer.empty() && entries.empty()) {
        b.trailer.push_back(0);
    }
    return b.Build();
}

// Where an entry's payload starts: behind the 36-byte header and the name with its NUL.
inline std::size_t PayloadPos(std::uint32_t entryOffset, const std::string& name) {
    return entryOffset + kTexEntryHeaderSize + name.size() + 1;
}

inline std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t pos,
                                       std::size_t count) {
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(pos + count));
}

// The byte where Targa pixel data starts and the footer's length.
inline constexpr std::size_t kTgaHeader = 18;
inline constexpr std::size_t kTgaFooter = 26;

// A 32-bit uncompressed Targa file of a picture given top row first, each pixel red, green, blue, alpha,
// stored from the corner that descriptor bits 4 and 5 name (0x00 bottom-left, 0x20 top-left).
inline std::vector<std::uint8_t> TgaBytes(std::uint16_t width, std::uint16_t height,
                                          const std::vector<TColorRGBA>& topFirst,
                                          std::uint8_t descriptor = 8) {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.U8(0);
    w.U8(0);
    w.U8(2);
    w.U16(0);
    w.U16(0);
    w.U8(0);
    w.U16(0);
    w.U16(0);
    w.U16(width);
    w.U16(height);
    w.U8(32);
    w.U8(descriptor);
    const bool fromTop = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint32_t y = fromTop ? r : height - 1 - r;
        for (std::uint32_t c = 0; c < width; ++c) {
            const std::uint32_t x = rightToLeft ? width - 1 - c : c;
            const TColorRGBA& p = topFirst.at(std::size_t{y} * width + x);
            w.U8(p.b);
            w.U8(p.g);
            w.U8(p.r);
            w.U8(p.a);
        }
    }
    return out;
}

// A picture's pixels as TEX level bytes (red, green, blue, alpha, rows from the top).
inline std::vector<std::uint8_t> LevelBytes(const std::vector<TColorRGBA>& topFirst) {
    std::vector<std::uint8_t> out;
    for (const TColorRGBA& p : topFirst) {
        out.insert(out.end(), {p.r, p.g, p.b, p.a});
    }
    return out;
}

// The pixel data of a written Targa file, as stored (bottom row first, blue, green, red, alpha).
inline std::vector<std::uint8_t> TgaPixelData(const std::vector<std::uint8_t>& file) {
    return Slice(file, kTgaHeader, file.size() - kTgaHeader - kTgaFooter);
}

// A DDS file: "DDS ", the header, then data.
inline std::vector<std::uint8_t> DdsBytes(const DdsHeader& header, const std::vector<std::uint8_t>& data) {
    const auto start = EncodeDdsFileHeader(header);
    std::vector<std::uint8_t> out(start.begin(), start.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
    return LoadU32(bytes.data() + pos);
}

// The events of a recording reporter as one text per line, for readable failure output.
inline std::string Joined(const std::vector<std::string>& events) {
    std::string out;
    for (const auto& e : events) {
        out += e + "\n";
    }
    return out;
}

} // namespace quornel::test
