#include "codecs/PictureProbe.h"

#include "common/AsciiCase.h"
#include "common/FileStream.h"

#include <algorithm>

namespace quornel {

namespace {

bool StartsWith(std::span<const std::uint8_t> head, std::string_view magic) {
    return head.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), head.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// Printable ASCII and line breaks, or bytes of UTF-8 and the code pages; no NUL nor other control byte. At
// least a Targa header's 18 bytes, so that a shorter file keeps the Targa reader's "too short".
bool IsText(std::span<const std::uint8_t> head) {
    return head.size() >= 18 && std::all_of(head.begin(), head.end(), [](std::uint8_t b) {
               return b >= 0x20 ? b != 0x7F : (b == '\t' || b == '\n' || b == '\r');
           });
}

struct Content {
    PictureFormat format = PictureFormat::Unknown; // one Quornel reads, or Unknown
    std::string what;                              // "a PNG picture"; empty when nothing is recognised
};

Content Identify(std::span<const std::uint8_t> head) {
    if (StartsWith(head, "\x89PNG\r\n\x1A\n")) {
        return {PictureFormat::Png, "a PNG picture"};
    }
    if (StartsWith(head, "8BPS")) {
        return {PictureFormat::Psd, "a PSD picture"};
    }
    if (StartsWith(head, "BM")) {
        return {PictureFormat::Bmp, "a BMP picture"};
    }
    if (StartsWith(head, "\xFF\xD8\xFF")) {
        return {PictureFormat::Jpeg, "a JPEG picture"};
    }
    if (StartsWith(head, "DDS ")) {
        return {PictureFormat::Dds, "a DDS file"};
    }
    if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) {
        return {PictureFormat::Unknown, "a GIF picture"};
    }
    if (StartsWith(head, "RIFF") && head.size() >= 12 && StartsWith(head.subspan(8), "WEBP")) {
        return {PictureFormat::Unknown, "a WebP picture"};
    }
    if (StartsWith(head, std::string_view("II*\0", 4)) || StartsWith(head, std::string_view("MM\0*", 4))) {
        return {PictureFormat::Unknown, "a TIFF picture"};
    }
    if (StartsWith(head, "PK\x03\x04") || StartsWith(head, "PK\x05\x06")) {
        return {PictureFormat::Unknown, "a ZIP archive"};
    }
    if (IsText(head)) {
        return {PictureFormat::Unknown, "text"};
    }
    return {};
}

std::string ExtensionFor(PictureFormat format) {
    switch (format) {
    case PictureFormat::Png:
        return ".png";
    case PictureFormat::Psd:
        return ".psd";
    case PictureFormat::Bmp:
        return ".bmp";
    case PictureFormat::Jpeg:
        return ".jpg";
    case PictureFormat::Dds:
        return ".dds";
    case PictureFormat::Targa:
        return ".tga";
    case PictureFormat::Unknown:
        break;
    }
    return {};
}

} // namespace

std::optional<std::string> ProbeRouted(std::span<const std::uint8_t> head, const std::filesystem::path& name,
                                       PictureFormat reader) {
    // Under the reader's own extension the reader's texts stand, whatever the file holds.
    const std::string ext = AsciiLower(DisplayName(name.extension()));
    if (ext == (reader == PictureFormat::Dds ? ".dds" : ".tga")) {
        return std::nullopt;
    }
    const Content content = Identify(head.first(std::min(head.size(), kProbeBytes)));
    if (content.what.empty() || content.format == reader) {
        return std::nullopt;
    }
    // Built in steps: g++ 12 at -O3 takes a one-character literal + string for an overlapping copy.
    std::string shown = "\"";
    shown += DisplayName(name.filename());
    shown += '"';
    if (content.format == PictureFormat::Unknown) {
        return shown + " holds " + content.what +
               ", which is not a picture Quornel reads: PNG, PSD, BMP, JPEG, Targa, DDS.";
    }
    std::filesystem::path renamed = name.filename();
    renamed.replace_extension(ExtensionFor(content.format));
    return shown + " holds " + content.what + ", not what its name says: named \"" + DisplayName(renamed) +
           "\", it is imported as one.";
}

} // namespace quornel
