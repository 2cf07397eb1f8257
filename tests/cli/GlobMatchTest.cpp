// The shell patterns --name takes.
#include "cli/CommandInput.h"

#include <gtest/gtest.h>

namespace quornel::cli {
namespace {

// One row of the table: the pattern, the whole text it is tried on, and the expected answer.
struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

class GlobTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, Matches) {
    const GlobCase& c = GetParam();
    // The default test name carries just the row's index, so a failure prints the pattern and text
    // to identify the row.
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, GlobTest,
    ::testing::Values(GlobCase{"demo/*", "demo/checker", true}, GlobCase{"demo/*", "demo/", true},
                      GlobCase{"demo/*", "other/checker", false},
                      // Entry names are no paths: a star crosses a slash.
                      GlobCase{"*checker", "demo/sub/checker", true}, GlobCase{"*", "", true},
                      GlobCase{"wall?", "wall2", true}, GlobCase{"wall?", "wall", false},
                      GlobCase{"wall[0-9]", "wall7", true}, GlobCase{"wall[!0-9]", "wall7", false},
                      GlobCase{"wall[!0-9]", "wallx", true}, GlobCase{"[]x]", "]", true},
                      // No closing bracket: a plain '['.
                      GlobCase{"a[b", "a[b", true}, GlobCase{"*a*b*c", "xaybzc", true},
                      GlobCase{"*a*b*c", "xaybz", false}, GlobCase{"**", "anything", true},
                      GlobCase{"Demo/*", "demo/checker", false}));

} // namespace
} // namespace quornel::cli
