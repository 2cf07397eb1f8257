#include "codecs/StbPicture.h"

#include "common/ByteIo.h"
#include "common/Error.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace quornel {

namespace {

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

[[noreturn]] void Refuse(const std::string& format, const std::string& reason) {
    throw Error("Cannot read the " + format + " picture: " + reason);
}

// stb_image reads a memory buffer past its end as zeros, so a cut PSD, BMP or Targa decodes to a picture
// with a black or transparent tail. Its callbacks are used instead, and a read that comes up short is noted:
// one into stb_image's own buffer (the first read goes there) only when nothing at all is left, as it asks
// for a whole buffer's worth however little it needs; one straight into the pixels (a Targa's rows) whenever
// it is short. A skip past the end is not noted: a writer may leave out the padding of the last row.
struct Source {
    std::span<const std::uint8_t> file;
    std::size_t pos = 0;
    bool ranOut = false;
    const char* ownBuffer = nullptr;

    static int Read(void* user, char* data, int size) {
        auto* s = static_cast<Source*>(user);
        if (s->ownBuffer == nullptr) {
            s->ownBuffer = data;
        }
        const auto asked = static_cast<std::size_t>(std::max(size, 0));
        const std::size_t n = std::min(asked, s->file.size() - s->pos);
        if (data == s->ownBuffer ? n == 0 && asked > 0 : n < asked) {
            s->ranOut = true;
        }
        if (n > 0) {
            std::memcpy(data, s->file.data() + s->pos, n);
        }
        s->pos += n;
        return static_cast<int>(n);
    }
    static void Skip(void* user, int n) {
        auto* s = static_cast<Source*>(user);
        if (n < 0) {
            s->pos -= std::min(s->pos, static_cast<std::size_t>(-static_cast<long long>(n)));
        } else {
            s->pos += std::min(static_cast<std::size_t>(n), s->file.size() - s->pos);
        }
    }
    static int Eof(void* user) {
        const auto* s = static_cast<const Source*>(user);
        return s->pos >= s->file.size() ? 1 : 0;
    }
};

constexpr stbi_io_callbacks kCallbacks{Source::Read, Source::Skip, Source::Eof};

std::uint16_t Be16(ByteReader& r) {
    const std::uint16_t hi = r.U8();
    return static_cast<std::uint16_t>(hi << 8 | r.U8());
}

std::uint32_t Be32(ByteReader& r) {
    const std::uint32_t hi = Be16(r);
    return hi << 16 | Be16(r);
}

// What stb_image would misread (a 16-bit run-length encoded composite comes out as noise) or refuse without
// a useful word. Nothing for a header it reads, or one too short to tell (stb_image then says why).
std::optional<std::string> PsdRefusal(std::span<const std::uint8_t> file) {
    ByteReader r(file);
    r.Skip(4);
    const std::uint16_t version = Be16(r);
    r.Skip(6);
    r.Skip(2 + 4 + 4); // channels, height, width
    const std::uint16_t depth = Be16(r);
    const std::uint16_t mode = Be16(r);
    if (!r.Ok()) {
        return std::nullopt;
    }
    if (version == 2) {
        return "large document (PSB) files are not read; save it as PSD or PNG";
    }
    static constexpr const char* kModes[] = {"Bitmap", "Grayscale", "Indexed",      "RGB",     "CMYK",
                                             "",       "",          "Multichannel", "Duotone", "Lab"};
    if (mode != 3) {
        const std::string name = mode < std::size(kModes) && kModes[mode][0] != '\0'
                                     ? std::string(kModes[mode]) + " mode"
                                     : "colour mode " + std::to_string(mode);
        return "only RGB files are read, and this one is in " + name +
               "; change the mode to RGB in your image editor and save it again";
    }
    if (depth != 8 && depth != 16) {
        return "only 8 and 16 bits per channel are read, and this file has " + std::to_string(depth) +
               "; save it with 8 bits per channel";
    }
    for (int section = 0; section < 3; ++section) {
        const std::uint32_t length = Be32(r);
        if (!r.Ok() || length > r.Remaining()) {
            return std::nullopt;
        }
        r.Skip(length);
    }
    const std::uint16_t compression = Be16(r);
    if (!r.Ok()) {
        return std::nullopt;
    }
    if (compression > 1) {
        return "its image data is ZIP-compressed, which is not read; save it with RLE compression or as PNG";
    }
    if (depth == 16 && compression == 1) {
        return "a 16-bit file is read only uncompressed, and this one is RLE-compressed; save it with 8 bits "
               "per channel or as PNG";
    }
    return std::nullopt;
}

std::optional<std::string> BmpRefusal(std::span<const std::uint8_t> file) {
    ByteReader r(file);
    r.Seek(14);
    const std::uint32_t headerSize = r.U32();
    r.Skip(4 + 4 + 2 + 2); // width, height, planes, bits
    const std::uint32_t compression = r.U32();
    if (!r.Ok() || headerSize < 40) {
        return std::nullopt;
    }
    if (compression == 1 || compression == 2) {
        return "run-length encoded (RLE) BMP files are not read; save it uncompressed or as PNG";
    }
    if (compression == 4 || compression == 5) {
        return "a BMP file holding a JPEG or PNG picture is not read; save it uncompressed or as PNG";
    }
    return std::nullopt;
}

// stb_image goes over every block of the picture in each scan, so a small file of many scans (a few bytes
// each) takes time in proportion to their number rather than to the picture: 400 000 scans took two
// minutes. Encoders write one scan per component in a baseline file and about ten in a progressive one.
constexpr std::size_t kMaxJpegScans = 100;

// Leaves r at the marker that ends a scan's entropy-coded data: an 0xFF followed by neither a stuffed 0 nor
// a restart marker (fill bytes 0xFF before it included).
void SkipEntropyCodedData(ByteReader& r) {
    while (r.Ok() && r.Remaining() > 0) {
        const std::size_t start = r.Position();
        const std::span<const std::uint8_t> rest = r.Bytes(r.Remaining());
        const auto mark = std::find(rest.begin(), rest.end(), std::uint8_t{0xFF});
        if (mark == rest.end()) {
            return;
        }
        const std::size_t at = start + static_cast<std::size_t>(mark - rest.begin());
        r.Seek(at + 1);
        const std::uint8_t next = r.U8();
        if (next != 0x00 && (next < 0xD0 || next > 0xD7)) {
            r.Seek(at);
            return;
        }
    }
}

// The frame header's kind (stb_image reads baseline and progressive Huffman-coded 8-bit files only) and the
// number of scans, walked marker by marker to the end of the picture.
std::optional<std::string> JpegRefusal(std::span<const std::uint8_t> file) {
    ByteReader r(file);
    r.Skip(2);
    std::size_t scans = 0;
    while (r.Ok()) {
        if (r.U8() != 0xFF) {
            return std::nullopt;
        }
        std::uint8_t marker = r.U8();
        while (marker == 0xFF && r.Ok()) {
            marker = r.U8();
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            continue;
        }
        if (marker == 0xD9) {
            return std::nullopt;
        }
        const std::uint16_t length = Be16(r);
        if (!r.Ok() || length < 2) {
            return std::nullopt;
        }
        if (marker == 0xDA) {
            if (++scans > kMaxJpegScans) {
                return "it is written in more than " + std::to_string(kMaxJpegScans) +
                       " scans (a progressive JPEG takes about 10), which is not read; save it again as a "
                       "baseline JPEG or as PNG";
            }
            r.Skip(length - 2u);
            SkipEntropyCodedData(r);
            continue;
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            r.Skip(length - 2u);
            continue;
        }
        const std::uint8_t precision = r.U8();
        if (!r.Ok()) {
            return std::nullopt;
        }
        if (marker >= 0xC9) {
            return "arithmetic-coded JPEG files are not read; save it with Huffman coding (the usual kind)";
        }
        if (marker == 0xC3 || marker >= 0xC5) {
            return "lossless and hierarchical JPEG files are not read; save it as a baseline JPEG or as PNG";
        }
        if (precision != 8) {
            return "only 8-bit JPEG files are read, and this one has " + std::to_string(precision) +
                   " bits per sample";
        }
        r.Skip(length - 3u);
    }
    return std::nullopt;
}

std::optional<std::string> HeaderRefusal(std::span<const std::uint8_t> file, PictureFormat format) {
    switch (format) {
    case PictureFormat::Psd:
        return PsdRefusal(file);
    case PictureFormat::Bmp:
        return BmpRefusal(file);
    case PictureFormat::Jpeg:
        return JpegRefusal(file);
    default:
        return std::nullopt;
    }
}

// stb_image honours a Targa's top or bottom origin but not a right-to-left one (bit 4 of the descriptor).
bool IsRightToLeftTarga(std::span<const std::uint8_t> file) {
    return file.size() >= 18 && (file[17] & 0x10) != 0;
}

void MirrorRows(RgbaPicture& picture) {
    const std::size_t stride = std::size_t{picture.width} * 4;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        std::uint8_t* row = picture.rgba.data() + y * stride;
        for (std::uint32_t l = 0, r = picture.width - 1; l < r; ++l, --r) {
            std::swap_ranges(row + std::size_t{l} * 4, row + std::size_t{l} * 4 + 4,
                             row + std::size_t{r} * 4);
        }
    }
}

} // namespace

RgbaPicture DecodeWithStb(std::span<const std::uint8_t> file, PictureFormat format, std::uint32_t maxSide) {
    const std::string name = PictureFormatName(format);
    if (format != PictureFormat::Psd && format != PictureFormat::Bmp && format != PictureFormat::Jpeg &&
        format != PictureFormat::Targa) {
        throw Error("Internal error: stb_image asked for a " + name + " picture");
    }
    if (file.size() > static_cast<std::size_t>(INT_MAX)) {
        Refuse(name, "the file is larger than 2 GiB");
    }
    if (const auto reason = HeaderRefusal(file, format)) {
        Refuse(name, *reason);
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header alone: the size is checked before stb_image allocates the pixels.
    Source header{file};
    if (stbi_info_from_callbacks(&kCallbacks, &header, &width, &height, &channels) == 0) {
        const char* reason = stbi_failure_reason();
        Refuse(name, reason != nullptr ? reason : "unknown error");
    }
    // A BMP stored top row first gives its height negative in the header, which stb_image's size passes on.
    const std::int64_t rows = format == PictureFormat::Bmp && height < 0 ? -std::int64_t{height} : height;
    // stb_image finds the format by itself, and a Targa, having no signature, is its last guess: bytes it
    // reads as a JPEG (behind fill bytes) are no Targa, whatever the file's name.
    if (format == PictureFormat::Targa &&
        (file.size() < 18 || (file[12] | file[13] << 8) != width || (file[14] | file[15] << 8) != rows)) {
        Refuse(name, "the file holds no Targa picture of the size its header gives");
    }
    CheckPictureSize(width < 0 ? 0 : static_cast<std::uint64_t>(width),
                     rows < 0 ? 0 : static_cast<std::uint64_t>(rows), maxSide, name);
    int loadedWidth = 0;
    int loadedHeight = 0;
    Source pixelsSource{file};
    const std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_callbacks(&kCallbacks, &pixelsSource, &loadedWidth, &loadedHeight, &channels, 4));
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        Refuse(name, reason != nullptr ? reason : "unknown error");
    }
    if (pixelsSource.ranOut) {
        Refuse(name, "the file ends before its pixels do");
    }
    // The header read twice must agree; anything else is a file stb_image reads two ways.
    if (loadedWidth != width || loadedHeight != rows) {
        Refuse(name, "the picture's size changed while it was read");
    }
    RgbaPicture picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(rows);
    picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
    std::memcpy(picture.rgba.data(), pixels.get(), picture.rgba.size());
    if (format == PictureFormat::Targa && IsRightToLeftTarga(file)) {
        MirrorRows(picture);
    }
    return picture;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> StbHeaderSize(std::span<const std::uint8_t> file) {
    if (file.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    Source header{file};
    if (stbi_info_from_callbacks(&kCallbacks, &header, &width, &height, &channels) == 0 || width <= 0 ||
        height == 0 || height == INT_MIN) {
        return std::nullopt;
    }
    return std::pair{static_cast<std::uint32_t>(width),
                     static_cast<std::uint32_t>(height < 0 ? -height : height)};
}

} // namespace quornel
