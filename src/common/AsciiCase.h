// Letter case of ASCII text only. Names in archives, settings keys and file extensions are compared this way:
// the C library's toupper/tolower follow the locale, which would make "i" and "I" differ under a Turkish one.
#pragma once

#include <string>
#include <string_view>

namespace quornel {

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiLower(std::string text) {
    for (char& c : text) {
        c = AsciiLower(c);
    }
    return text;
}

inline std::string AsciiUpper(std::string text) {
    for (char& c : text) {
        c = AsciiUpper(c);
    }
    return text;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace quornel
