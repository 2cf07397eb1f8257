// Names for parameterised cases, so that a failing case says which row it is: a generator for
// INSTANTIATE_TEST_SUITE_P that takes a row's own description, and the text it turns into a name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quornel::test {

// Letters and digits kept, every other run of characters one '_': "a slash, and x" -> "a_slash_and_x".
inline std::string CaseName(std::string_view text) {
    std::string name;
    bool gap = false;
    for (const char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) {
            name += '_';
        }
        gap = false;
        name += c;
    }
    return name.empty() ? std::string("_") : name;
}

// The row's description member as its name: INSTANTIATE_TEST_SUITE_P(..., NamedBy<&Row::reason>()).
template <auto Field>
struct NamedBy {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& p) const {
        return CaseName(std::string_view(p.param.*Field));
    }
};

} // namespace quornel::test
