/*
 * Walks the pattern and the text together with one position in each. A star first stands for an
 * empty run; when a later character fails, the loop returns to the last star met and lets it take
 * one character more. Sets in brackets are read by the lambda, which leaves both positions to the
 * loop.
 */
#include "common/Glob.h"

#include <optional>

namespace quornel {

bool GlobMatch(std::string_view pattern, std::string_view text) {
    // Backtracking to the last `*` only: linear in practice, and never recursive.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starT = 0;
    // The set at pattern[at] ('[' there): whether c is in it, and where the pattern goes on after it.
    const auto inSet = [&](std::size_t at, char c, std::size_t& next) {
        std::size_t i = at + 1;
        const bool negated = i < pattern.size() && pattern[i] == '!';
        if (negated) {
            ++i;
        }
        bool found = false;
        bool first = true;
        // A ']' standing first is a member, not the end: "[]a]" holds ']' and 'a'.
        for (; i < pattern.size() && (first || pattern[i] != ']'); ++i, first = false) {
            // A '-' right before the closing bracket stands for itself: "[a-]" holds 'a' and '-'.
            if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
                found = found || (pattern[i] <= c && c <= pattern[i + 2]);
                i += 2;
            } else {
                found = found || pattern[i] == c;
            }
        }
        if (i >= pattern.size()) {
            return std::optional<bool>{}; // no closing bracket: a plain '['
        }
        next = i + 1;
        return std::optional<bool>{found != negated};
    };
    while (t < text.size()) {
        std::size_t next = 0;
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
            continue;
        }
        if (p < pattern.size() && pattern[p] == '[') {
            if (const auto in = inSet(p, text[t], next)) {
                if (*in) {
                    p = next;
                    ++t;
                    continue;
                }
            } else if (text[t] == '[') {
                ++p;
                ++t;
                continue;
            }
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
            continue;
        }
        if (starP == std::string_view::npos) {
            return false;
        }
        // For "*ab" on "aab", 'b' fails at text position 1, so the star takes the first 'a' and
        // matching resumes there with pattern position 1.
        p = starP + 1;
        t = ++starT;
    }
    // The text is used up, and only stars can match nothing.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace quornel
