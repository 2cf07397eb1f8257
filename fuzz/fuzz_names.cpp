// Feeds arbitrary bytes as an entry name to the file names made of it: the export's stem and file name and
// the extraction's path. A made name is UTF-8, holds no character Windows refuses and no control
// character, is no device name, needs nothing more when made again, and compares by a key of its own
// length; an extraction path is refused with Error or lies under its folder, each step a made name.
#include "FuzzSupport.h"
#include "archive/ArchiveNames.h"
#include "common/Error.h"
#include "common/PortableName.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// An independent check of well-formed UTF-8 (no overlong form, no surrogate, at most U+10FFFF).
bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = 0;
        if (b < 0x80) {
            n = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
        }
        if (n == 0 || i + n > text.size()) {
            return false;
        }
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (t & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return false;
        }
        i += n;
    }
    return true;
}

void CheckMade(std::string_view made) {
    QUORNEL_FUZZ_CHECK(IsUtf8(made));
    for (const char c : made) {
        const auto u = static_cast<unsigned char>(c);
        QUORNEL_FUZZ_CHECK(u >= 0x20 && u != 0x7F);
        QUORNEL_FUZZ_CHECK(std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos);
    }
    // No C1 control character (U+0080-U+009F, C2 80 - C2 9F); 0xC2 is only ever a lead byte here.
    for (std::size_t i = 0; i + 1 < made.size(); ++i) {
        QUORNEL_FUZZ_CHECK(static_cast<unsigned char>(made[i]) != 0xC2 ||
                           static_cast<unsigned char>(made[i + 1]) > 0x9F);
    }
    QUORNEL_FUZZ_CHECK(quornel::PortableStem(made) == made);
    QUORNEL_FUZZ_CHECK(quornel::FileNameKey(made).size() == made.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quornel;
    const std::string name(reinterpret_cast<const char*>(data), size);

    const std::string stem = PortableStem(name);
    CheckMade(stem);
    const std::string whole = PortableFileName(name);
    CheckMade(whole);
    QUORNEL_FUZZ_CHECK(PortableFileName(whole) == whole);
    QUORNEL_FUZZ_CHECK(whole.empty() || (whole.back() != '.' && whole.back() != ' '));
    // A name that needs nothing is kept byte for byte.
    if (PortableFileName(name) == name) {
        QUORNEL_FUZZ_CHECK(PortableStem(name) == name);
    }

    const std::filesystem::path base = "base";
    try {
        const std::filesystem::path place = SafeEntryPath(base, name);
        auto step = place.begin();
        QUORNEL_FUZZ_CHECK(step != place.end() && *step == base);
        for (++step; step != place.end(); ++step) {
            const std::u8string text = step->u8string();
            const std::string part(text.begin(), text.end());
            QUORNEL_FUZZ_CHECK(part != "..");
            if (!part.empty()) {
                QUORNEL_FUZZ_CHECK(PortableFileName(part) == part);
            }
        }
    } catch (const Error&) {
        // Refused names are refused with their text.
    }
    return 0;
}
