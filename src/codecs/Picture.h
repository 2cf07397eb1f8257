// Pictures for the converting import and the PNG export: 8-bit RGBA, rows from the top, whatever the file
// stored. Reads PNG (libpng), PSD (the composited image), BMP, JPEG and Targa of any flavour (stb_image; the
// program's own reader for 32-bit uncompressed Targa) and the top level of DXT1/DXT3/DXT5 DDS files
// (libsquish). Refuses every picture wider or higher than kMaxPictureSide before allocating its pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quornel {

struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width x height x 4 bytes: red, green, blue, alpha per pixel, pixel (x, y) at (y x width + x) x 4, y = 0
    // the top row: the byte order of RGBA level data.
    std::vector<std::uint8_t> rgba;
};

// The largest side a picture may have: a texture never comes near it, and a damaged header must not make the
// program allocate gigabytes.
inline constexpr std::uint32_t kMaxPictureSide = 16384;

enum class PictureFormat { Png, Psd, Bmp, Jpeg, Dds, Targa, Unknown };

// The format by the file's first bytes. Targa files carry no signature: a file is taken as Targa only when
// nothing else matches and its name ends in ".tga" (any case), or, under another name, when head is the whole
// file and its Targa header agrees with itself and with the file's size.
PictureFormat SniffPicture(std::span<const std::uint8_t> head, const std::filesystem::path& name);

// "PNG", "PSD", "BMP", "JPEG", "DDS", "TGA"; empty for Unknown. Used in the status texts ("PNG->DXT1").
std::string PictureFormatName(PictureFormat format);

// Throws Error "The <format> picture is WxH pixels; pictures up to 16384 pixels wide and high are read."
// when a side is 0 or above maxSide.
void CheckPictureSize(std::uint64_t width, std::uint64_t height, std::uint32_t maxSide,
                      const std::string& format);

// Decodes a file's bytes of the given format. Throws Error with a text naming the format and the reason for
// a damaged or unsupported file, for a picture above maxSide (before its pixels are allocated), and for
// Unknown.
RgbaPicture DecodePicture(std::span<const std::uint8_t> file, PictureFormat format,
                          std::uint32_t maxSide = kMaxPictureSide);

// The picture's width and height as its header gives them, nothing decoded, so that a picture of the wrong
// size is refused before its pixels are allocated; nothing for Unknown or a header that cannot be read
// (decoding then says why).
std::optional<std::pair<std::uint32_t, std::uint32_t>> PictureHeaderSize(std::span<const std::uint8_t> file,
                                                                         PictureFormat format);

// The largest picture file read: a 16384 x 16384 picture stored uncompressed (1 GiB of pixels) fits, and a
// file of several gigabytes chosen by mistake is refused before it is read into memory.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{2} << 30;

// A picture file's bytes; throws Error "The file "NAME" holds N bytes; picture files up to 2 GiB are read."
// for a larger one, before reading it.
std::vector<std::uint8_t> ReadPictureFile(const std::filesystem::path& path);

// Reads and decodes a picture file, its format sniffed. Throws Error when the file cannot be read, its
// format is none of the above ("... is not a PNG, PSD, BMP, JPEG, Targa or DDS picture."), or decoding fails.
// format receives the format found, also when decoding then fails.
RgbaPicture LoadPicture(const std::filesystem::path& path, PictureFormat& format);

} // namespace quornel
