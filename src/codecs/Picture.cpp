/*
 * Works out what format a picture file holds and turns its bytes into RGBA pixels. LoadPicture
 * runs the whole path: ReadPictureFile loads the file, SniffPicture picks a format from the bytes
 * and then the name, and DecodePicture hands both to the decoder for that format. PNG and the
 * formats read by stb_image go straight to their own modules, while Targa and DDS headers are
 * examined here first. PictureHeaderSize is a separate way in that reads just the dimensions. The
 * functions share no state, so a caller carries the format from one to the next.
 */
#include "codecs/Picture.h"

#include "codecs/Dds.h"
#include "codecs/Dxt.h"
#include "codecs/Png.h"
#include "codecs/StbPicture.h"
#include "codecs/Targa.h"
#include "common/AsciiCase.h"
#include "common/ByteIo.h"
#include "common/Error.h"
#include "common/FileStream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quornel {

namespace {

// The size test must come first: std::equal would read past the end of a head shorter than magic.
bool StartsWith(std::span<const std::uint8_t> head, std::initializer_list<std::uint8_t> magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
}

bool HasTgaName(const std::filesystem::path& name) {
    return AsciiLower(DisplayName(name.extension())) == ".tga";
}

// Whether a file under another name holds a Targa header that agrees with itself and with the file's size
// (a Targa saved as "wall.png" by mistake). No other format read here, nor GIF, TIFF or WebP, starts with a
// colour map type of 0 or 1 and an image type of 1 to 3 or 9 to 11.
bool LooksLikeTarga(std::span<const std::uint8_t> file) {
    // A Targa header takes 18 bytes, so after this test none of the reads below can run out.
    if (file.size() < 18) {
        return false;
    }
    ByteReader r(file);
    const std::uint8_t idLength = r.U8();
    const std::uint8_t mapType = r.U8();
    const std::uint8_t imageType = r.U8();
    // Skips the index of the colour map's first entry; the later skip of 4 passes over the x and y
    // origin.
    r.Skip(2);
    const std::uint16_t mapLength = r.U16();
    const std::uint8_t mapBits = r.U8();
    r.Skip(4);
    const std::uint16_t width = r.U16();
    const std::uint16_t height = r.U16();
    const std::uint8_t bits = r.U8();
    const std::uint8_t descriptor = r.U8();
    const bool mapped = imageType == 1 || imageType == 9;
    // Types 1, 2 and 3 are colour-mapped, true colour and grey; 9, 10 and 11 are the same three,
    // run-length coded.
    const bool known = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 ||
                       imageType == 10 || imageType == 11;
    const auto depth = [](std::uint8_t b) { return b == 8 || b == 15 || b == 16 || b == 24 || b == 32; };
    // With no signature to go by, every field has to fit. A colour map must be there exactly when
    // the image type uses one, so a true colour file that also carries a palette is not recognised
    // this way.
    if (!known || mapType > 1 || mapped != (mapType == 1) || width == 0 || height == 0 || !depth(bits) ||
        (descriptor & 0xC0) != 0 || (mapType == 1 && (mapLength == 0 || !depth(mapBits)))) {
        return false;
    }
    // Entry sizes round up to whole bytes: 256 entries of 15 bits take 256 x 2 = 512 bytes.
    // Without a map its length and depth fields are ignored.
    const std::uint64_t mapBytes = mapType == 1 ? std::uint64_t{mapLength} * ((mapBits + 7) / 8) : 0;
    const std::uint64_t start = 18 + std::uint64_t{idLength} + mapBytes;
    // Needs 64 bits: 65535 x 65535 pixels of 4 bytes are over 17 billion bytes.
    const std::uint64_t pixels = std::uint64_t{width} * height * ((bits + 7) / 8);
    // Run-length coded data has no size known from the header, so one byte after the map is
    // enough. Uncompressed pixels must fit whole: 64 x 64 at 24 bits without ID or map needs 18 +
    // 12288 = 12306 bytes. Extra bytes are allowed, as a Targa may end in a footer.
    return imageType >= 9 ? start < file.size() : start + pixels <= file.size();
}

// The flavour the program's own Targa reader takes (uncompressed, true colour, 32 bits, no ID or colour
// map); that reader honours all four origin corners, stb_image only two.
bool IsPlain32BitTarga(std::span<const std::uint8_t> file) {
    return file.size() >= 18 && file[0] == 0 && file[1] == 0 && file[2] == 2 && file[16] == 32;
}

RgbaPicture DecodeTarga(std::span<const std::uint8_t> file, std::uint32_t maxSide) {
    if (!IsPlain32BitTarga(file)) {
        return DecodeWithStb(file, PictureFormat::Targa, maxSide);
    }
    ByteReader header(file);
    // Width and height stand at offset 12. They are read ahead of the real decoding so that the
    // size is refused before LoadFromTgaMemory runs.
    header.Seek(12);
    const std::uint16_t width = header.U16();
    const std::uint16_t height = header.U16();
    CheckPictureSize(width, height, maxSide, "TGA");
    TSaveImage32 image;
    image.LoadFromTgaMemory(file);
    RgbaPicture picture;
    picture.width = static_cast<std::uint32_t>(image.Width());
    picture.height = static_cast<std::uint32_t>(image.Height());
    const auto bytes = PixelBytes(std::as_const(image).Pixels.Data());
    // image ends with this function, so its pixels are copied into the picture.
    picture.rgba.assign(bytes.begin(), bytes.end());
    return picture;
}

// The main image of a DXT1, DXT3 or DXT5 DDS file; further levels are not read.
RgbaPicture DecodeDds(std::span<const std::uint8_t> file, std::uint32_t maxSide) {
    // first<kDdsFileHeaderSize>() below is undefined on a shorter span, and the subtraction
    // further down relies on this test too.
    if (file.size() < kDdsFileHeaderSize) {
        throw Error("Cannot read the DDS picture: the file is shorter than a DDS header");
    }
    const DdsFileHeader start = DecodeDdsFileHeader(file.first<kDdsFileHeaderSize>());
    const DdsHeader& h = start.header;
    if (start.magic != kDdsMagic || h.dwSize != kDdsHeaderSize || h.ddspf.dwSize != kDdsPixelFormatSize) {
        throw Error("Cannot read the DDS picture: not a DDS file");
    }
    // The code counts only when DDPF_FOURCC is set, hence the flag in every test below.
    const std::string code = FourCCText(h.ddspf.dwFourCC);
    BlockFormat format = BlockFormat::Dxt1;
    if ((h.ddspf.dwFlags & DDPF_FOURCC) != 0 && code == "DXT1") {
        format = BlockFormat::Dxt1;
    } else if ((h.ddspf.dwFlags & DDPF_FOURCC) != 0 && code == "DXT3") {
        format = BlockFormat::Dxt3;
    } else if ((h.ddspf.dwFlags & DDPF_FOURCC) != 0 && code == "DXT5") {
        format = BlockFormat::Dxt5;
    } else {
        // The code goes into the message only if it is four ASCII letters or digits, such as
        // "DX10"; other bytes from the file never reach the text.
        const bool printable =
            code.size() == 4 && std::all_of(code.begin(), code.end(), [](char c) {
                return (c >= '0' && c <= '9') || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z');
            });
        throw Error("Cannot read the DDS picture: only DXT1, DXT3 and DXT5 files are read" +
                    std::string((h.ddspf.dwFlags & DDPF_FOURCC) != 0 && printable
                                    ? " (this one holds " + code + ")"
                                    : " (this one is not block-compressed)"));
    }
    CheckPictureSize(h.dwWidth, h.dwHeight, maxSide, "DDS");
    // Partial blocks count whole: a 10 x 6 DXT1 picture has 3 x 2 blocks of 8 bytes, so 48 bytes
    // must follow the header.
    const std::uint64_t needed = DxtLevelBytes(format, h.dwWidth, h.dwHeight);
    if (file.size() - kDdsFileHeaderSize < needed) {
        throw Error("Cannot read the DDS picture: the file ends inside its main image");
    }
    RgbaPicture picture;
    picture.width = h.dwWidth;
    picture.height = h.dwHeight;
    picture.rgba = DecompressDxt(format, file.subspan(kDdsFileHeaderSize), h.dwWidth, h.dwHeight);
    return picture;
}

} // namespace

PictureFormat SniffPicture(std::span<const std::uint8_t> head, const std::filesystem::path& name) {
    if (StartsWith(head, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
        return PictureFormat::Png;
    }
    if (StartsWith(head, {'8', 'B', 'P', 'S'})) {
        return PictureFormat::Psd;
    }
    if (StartsWith(head, {'B', 'M'})) {
        return PictureFormat::Bmp;
    }
    if (StartsWith(head, {0xFF, 0xD8, 0xFF})) {
        return PictureFormat::Jpeg;
    }
    if (StartsWith(head, {'D', 'D', 'S', ' '})) {
        return PictureFormat::Dds;
    }
    // Comes after the signatures, so a PNG named "wall.tga" is still read as PNG. The name alone
    // suffices, so a damaged ".tga" file counts as Targa and its decoder reports the trouble.
    if (HasTgaName(name) || LooksLikeTarga(head)) {
        return PictureFormat::Targa;
    }
    return PictureFormat::Unknown;
}

std::string PictureFormatName(PictureFormat format) {
    // No default case, so compilers can warn when a format is added and not handled here.
    switch (format) {
    case PictureFormat::Png:
        return "PNG";
    case PictureFormat::Psd:
        return "PSD";
    case PictureFormat::Bmp:
        return "BMP";
    case PictureFormat::Jpeg:
        return "JPEG";
    case PictureFormat::Dds:
        return "DDS";
    case PictureFormat::Targa:
        return "TGA";
    case PictureFormat::Unknown:
        break;
    }
    return {};
}

void CheckPictureSize(std::uint64_t width, std::uint64_t height, std::uint32_t maxSide,
                      const std::string& format) {
    // A side equal to maxSide passes. At 16384 x 16384 the pixels take 1 GiB.
    if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
        throw Error("The " + format + " picture is " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels; pictures up to " + std::to_string(maxSide) + " pixels wide and high are read.");
    }
}

// Goes by format alone and does not sniff again. Every decoder is given maxSide and has to apply
// it itself.
RgbaPicture DecodePicture(std::span<const std::uint8_t> file, PictureFormat format, std::uint32_t maxSide) {
    switch (format) {
    case PictureFormat::Png:
        return DecodePng(file, maxSide);
    case PictureFormat::Psd:
    case PictureFormat::Bmp:
    case PictureFormat::Jpeg:
        return DecodeWithStb(file, format, maxSide);
    case PictureFormat::Dds:
        return DecodeDds(file, maxSide);
    case PictureFormat::Targa:
        return DecodeTarga(file, maxSide);
    case PictureFormat::Unknown:
        break;
    }
    throw Error("Not a PNG, PSD, BMP, JPEG, Targa or DDS picture.");
}

// The sizes come back as stored, zero or huge ones included; comparing them with a limit is left
// to the caller.
std::optional<std::pair<std::uint32_t, std::uint32_t>> PictureHeaderSize(std::span<const std::uint8_t> file,
                                                                         PictureFormat format) {
    ByteReader r(file);
    switch (format) {
    case PictureFormat::Png: {
        // The signature, then the IHDR chunk's length and type, then width and height (big-endian).
        r.Seek(12);
        // 8 bytes of signature and 4 of chunk length put the type at offset 12.
        if (r.Chars(4) != "IHDR") {
            return std::nullopt;
        }
        const auto be32 = [&r] {
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                // Most significant byte first: 00 00 05 00 gives 5 x 256 = 1280.
                v = v << 8 | r.U8();
            }
            return v;
        };
        const std::uint32_t width = be32();
        const std::uint32_t height = be32();
        return r.Ok() ? std::optional(std::pair{width, height}) : std::nullopt;
    }
    case PictureFormat::Dds: {
        // Only the length is tested here; DecodeDds is what compares the magic and the size
        // fields.
        if (file.size() < kDdsFileHeaderSize) {
            return std::nullopt;
        }
        const DdsFileHeader start = DecodeDdsFileHeader(file.first<kDdsFileHeaderSize>());
        return std::pair{start.header.dwWidth, start.header.dwHeight};
    }
    case PictureFormat::Targa: {
        r.Seek(12);
        const std::uint32_t width = r.U16();
        const std::uint32_t height = r.U16();
        return r.Ok() ? std::optional(std::pair{width, height}) : std::nullopt;
    }
    case PictureFormat::Psd:
    case PictureFormat::Bmp:
    case PictureFormat::Jpeg:
        return StbHeaderSize(file);
    case PictureFormat::Unknown:
        break;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> ReadPictureFile(const std::filesystem::path& path) {
    FileStream in(path, FileStream::Mode::Read);
    const std::uint64_t size = in.Size();
    if (size > kMaxPictureFileBytes) {
        throw Error("The file \"" + DisplayName(path.filename()) + "\" holds " + std::to_string(size) +
                    " bytes; picture files up to 2 GiB are read.");
    }
    // The cast loses nothing, even where size_t has 32 bits, since size is at most 2 GiB here.
    return in.ReadExact(static_cast<std::size_t>(size));
}

RgbaPicture LoadPicture(const std::filesystem::path& path, PictureFormat& format) {
    const std::vector<std::uint8_t> file = ReadPictureFile(path);
    // Passing the whole file, not just its start, is what lets LooksLikeTarga compare the header
    // with the file's size.
    format = SniffPicture(file, path);
    // DecodePicture would refuse Unknown as well, but its text cannot name the file.
    if (format == PictureFormat::Unknown) {
        throw Error("\"" + DisplayName(path.filename()) +
                    "\" is not a PNG, PSD, BMP, JPEG, Targa or DDS picture.");
    }
    return DecodePicture(file, format);
}

} // namespace quornel
