// Fixtures for the conversion tests: a built TEX file on disk opened read/write as the window opens it,
// hand-made Targa and DDS files, and byte views of what the converters wrote.
#pragma once

#include "codecs/Dds.h"
#include "codecs/Targa.h"
#include "codecs/XboxSwizzle.h"
#include "common/ByteIo.h"
#include "common/FileStream.h"
#include "support/RecordingReporter.h"
#include "support/TargaBuilder.h"
#include "support/TempDir.h"
#include "tex/TexBuilder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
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
    std::vector<std::uint8_t> out(start.size() + data.size());
    std::copy(start.begin(), start.end(), out.begin());
    std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(start.size()));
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

// Texels in the Xbox console's order, as an Xbox TEX file stores them.
inline std::vector<std::uint8_t> Swizzled(const std::vector<std::uint8_t>& linear, std::uint32_t w,
                                          std::uint32_t h, std::uint32_t bytes) {
    std::vector<std::uint8_t> out(linear.size());
    SwizzleLevel(linear, out, w, h, bytes, false);
    return out;
}

// A 4 x 2 PALN entry of an Xbox file (indices swizzled, palette not), and the RGBA rows it shows.
inline std::pair<TexEntrySpec, std::vector<std::uint8_t>> XboxPalnEntry() {
    const std::vector<std::uint8_t> indices = {0, 1, 2, 1, 0, 2, 2, 2};
    const std::vector<std::uint8_t> palette = {255, 0, 0, 255, 0, 0, 255, 128, 1, 2, 3, 0};
    TexEntrySpec e;
    e.tag = kTagPaln;
    e.name = "e";
    e.width = 4;
    e.height = 2;
    e.payload = PalnPayload(Swizzled(indices, 4, 2, 1), palette);
    std::vector<std::uint8_t> rgba;
    for (std::uint8_t i : indices) {
        rgba.insert(rgba.end(), palette.begin() + i * 4, palette.begin() + i * 4 + 4);
    }
    return {e, rgba};
}

} // namespace quornel::test
