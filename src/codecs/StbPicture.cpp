#include "codecs/StbPicture.h"

#include "common/Error.h"

#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace quornel {

namespace {

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

[[noreturn]] void Refuse(const std::string& format, const char* reason) {
    throw Error("Cannot read the " + format +
                " picture: " + (reason != nullptr ? std::string(reason) : std::string("unknown error")));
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
    const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
    const int length = static_cast<int>(file.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header alone: the size is checked before stb_image allocates the pixels.
    if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0) {
        Refuse(name, stbi_failure_reason());
    }
    CheckPictureSize(width < 0 ? 0 : static_cast<std::uint64_t>(width),
                     height < 0 ? 0 : static_cast<std::uint64_t>(height), maxSide, name);
    int loadedWidth = 0;
    int loadedHeight = 0;
    const std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_memory(data, length, &loadedWidth, &loadedHeight, &channels, 4));
    if (!pixels) {
        Refuse(name, stbi_failure_reason());
    }
    // The header read twice must agree; anything else is a file stb_image reads two ways.
    if (loadedWidth != width || loadedHeight != height) {
        Refuse(name, "the picture's size changed while it was read");
    }
    RgbaPicture picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
    std::memcpy(picture.rgba.data(), pixels.get(), picture.rgba.size());
    return picture;
}

} // namespace quornel
