/*
 * Turns arbitrary bytes into file names that are valid UTF-8 and accepted alike by the supported
 * systems, and gives a key for finding names that would collide. PortableStem walks its input one
 * UTF-8 sequence at a time, replacing refused characters and converting stray bytes, and only then
 * looks for a device name in the finished text. PortableFileName adds the rule for the end of a
 * name. FileNameKey works on the output of these two and is for comparing, not for naming files.
 */
#include "common/PortableName.h"

#include "common/AsciiCase.h"

#include <array>
#include <cstdint>

namespace quornel {

namespace {

// Windows-1252 bytes 0x80-0x9F as code points; 0 where the code page assigns none. From 0xA0 on it is
// Latin-1.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The length of the well-formed UTF-8 sequence at text[at] (no overlong form, no surrogate, at most
// U+10FFFF), or 0.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const auto continues = [&](std::size_t i, unsigned char low, unsigned char high) {
        return at + i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    const unsigned char b = byte(0);
    if (b < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2; a
    // lone 0x80-0xBF falls through to 0.
    if (b >= 0xC2 && b <= 0xDF) {
        return continues(1, 0x80, 0xBF) ? 2 : 0;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        // After E0 a second byte below A0 would be overlong, and after ED one above 9F would
        // encode a surrogate (U+D800 is ED A0 80).
        const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b == 0xED ? 0x9F : 0xBF;
        return continues(1, low, high) && continues(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
        return continues(1, low, high) && continues(2, 0x80, 0xBF) && continues(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Three bytes are the most it writes, so c must stay below U+10000; the largest value passed in is
// U+2122 from the table. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsRefusedAscii(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
}

// A C1 control character in UTF-8: U+0080-U+009F is C2 80 - C2 9F.
bool IsC1Control(std::string_view sequence) {
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

bool IsDeviceName(std::string_view name) {
    const std::string upper = AsciiUpper(std::string(name));
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) {
            return true;
        }
    }
    if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) {
        return false;
    }
    // Exactly one digit may follow: "COM1" is a device, "COM10" and "COMX" are not.
    const std::string_view number = std::string_view(upper).substr(3);
    // "¹", "²" and "³" count as digits here.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

} // namespace

std::string PortableStem(std::string_view stem) {
    std::string out;
    out.reserve(stem.size());
    for (std::size_t at = 0; at < stem.size();) {
        const std::size_t length = Utf8Length(stem, at);
        if (length == 1) {
            out += IsRefusedAscii(stem[at]) ? '_' : stem[at];
        } else if (length > 1) {
            const std::string_view sequence = stem.substr(at, length);
            if (IsC1Control(sequence)) {
                out += '_';
            } else {
                out += sequence;
            }
        } else {
            // A byte below 0x80 has length 1 and was handled above, so b is at least 0x80 and the
            // table index lies in 0-31. A lone E9 maps to U+00E9 and is written as C3 A9.
            const auto b = static_cast<unsigned char>(stem[at]);
            const char32_t mapped = b < 0xA0 ? kCp1252High[b - 0x80] : char32_t{b};
            if (mapped == 0) {
                out += '_';
            } else {
                AppendUtf8(out, mapped);
            }
        }
        // After a bad byte only that byte is skipped, so a valid sequence right behind it is still
        // recognised.
        at += length == 0 ? 1 : length;
    }

    // Searched in out rather than in stem, because the replacements above change lengths. A name
    // that starts with a dot leaves end at 0, and the empty part is no device.
    const std::size_t dot = out.find('.');
    std::size_t end = dot == std::string::npos ? out.size() : dot;
    while (end > 0 && out[end - 1] == ' ') {
        --end;
    }
    if (IsDeviceName(std::string_view(out).substr(0, end))) {
        out.insert(end, 1, '_');
    }
    return out;
}

std::string PortableFileName(std::string_view name) {
    std::string out = PortableStem(name);
    // Walks back from the end and stops at the first other character, so inner dots stay; "." and
    // ".." become "_" and "__" and no longer name folders.
    for (auto it = out.rbegin(); it != out.rend() && (*it == '.' || *it == ' '); ++it) {
        *it = '_';
    }
    return out;
}

std::string FileNameKey(std::string_view name) {
    std::string key(name);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = AsciiLower(key[i]);
        if (i + 1 == key.size()) {
            break;
        }
        const auto lead = static_cast<unsigned char>(key[i]);
        const auto next = static_cast<unsigned char>(key[i + 1]);
        // The range stops at 9E because C3 9F is the lower-case "ß"; C3 97 is the multiplication
        // sign, which has no case.
        if (lead == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
            key[i + 1] = static_cast<char>(next + 0x20); // À-Þ (U+00C0-U+00DE, not ×) -> à-þ
            ++i;
        } else if (lead == 0xC5 && (next == 0xA0 || next == 0x92 || next == 0xBD)) {
            key[i + 1] = static_cast<char>(next + 1); // Š Œ Ž -> š œ ž
            ++i;
        } else if (lead == 0xC5 && next == 0xB8) {
            // The only pair whose lead byte changes too; both forms take two bytes, so the key
            // keeps its length.
            key[i] = static_cast<char>(0xC3); // Ÿ (U+0178) -> ÿ (U+00FF)
            key[i + 1] = static_cast<char>(0xBF);
            ++i;
        }
    }
    return key;
}

} // namespace quornel
