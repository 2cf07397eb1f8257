// File names every system keeps as given: what changes, what stays byte for byte, and how names compare.
#include "common/PortableName.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace quornel::test {
namespace {

// One input with both results expected for it. The reason also names the case, so it has to differ
// from row to row.
struct NameRow {
    std::string name;
    std::string stem;     // PortableStem
    std::string fileName; // PortableFileName
    const char* reason;
};

// GoogleTest finds this by argument lookup and prints the reason; without it a failure would show
// the row as raw bytes.
void PrintTo(const NameRow& r, std::ostream* os) {
    *os << r.reason;
}

class PortableNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(PortableNameTest, MadeTheSameOnEverySystem) {
    const NameRow& row = GetParam();
    // The two results part only at the end of a name: "wall. " stays as it is for a stem, which an
    // extension may still follow, but becomes "wall__" as a whole file name.
    EXPECT_EQ(PortableStem(row.name), row.stem) << row.reason;
    EXPECT_EQ(PortableFileName(row.name), row.fileName) << row.reason;
    // A made name needs nothing more: exporting its file's name again gives it back.
    EXPECT_EQ(PortableFileName(row.fileName), row.fileName) << row.reason;
}

// Input that is not valid UTF-8 is read byte by byte as Windows-1252: in "\xE2\x82" the first byte
// is U+00E2, written C3 A2, and the second is U+201A, written E2 80 9A. Device names are looked
// for after that step, so "com\xB9" gets both the two-byte digit and the underscore. The
// underscore goes right behind the device name, before any space or extension.
INSTANTIATE_TEST_SUITE_P(
    Names, PortableNameTest,
    ::testing::Values(
        NameRow{"Wall_brick-01 (old)", "Wall_brick-01 (old)", "Wall_brick-01 (old)", "a safe name is kept"},
        NameRow{"textures/wall\\brick", "textures_wall_brick", "textures_wall_brick", "both slashes"},
        NameRow{"a:b", "a_b", "a_b", "a colon would open an NTFS stream"},
        NameRow{"*?\"<>|", "______", "______", "characters Windows refuses"},
        NameRow{"tab\there\nend\x7f", "tab_here_end_", "tab_here_end_", "control characters"},
        NameRow{"nul", "nul_", "nul_", "a device name"},
        NameRow{"Com1.old", "Com1_.old", "Com1_.old", "a device name before an extension any case"},
        NameRow{"LPT0", "LPT0_", "LPT0_", "LPT0 is a device too"},
        NameRow{"aux .x", "aux_ .x", "aux_ .x", "spaces behind a device name"},
        NameRow{"conout$", "conout$_", "conout$_", "the console's output"},
        NameRow{"COM\xC2\xB9", "COM\xC2\xB9_", "COM\xC2\xB9_", "a superscript digit counts"},
        NameRow{"com\xB9", "com\xC2\xB9_", "com\xC2\xB9_", "a superscript digit from the code page counts"},
        NameRow{"com10", "com10", "com10", "two digits are no device"},
        NameRow{"nullish.con", "nullish.con", "nullish.con", "a device name not before the first dot"},
        NameRow{"w\xE4nde", "w\xC3\xA4nde", "w\xC3\xA4nde", "a code-page byte becomes UTF-8"},
        NameRow{"w\xC3\xA4nde", "w\xC3\xA4nde", "w\xC3\xA4nde", "UTF-8 is kept"},
        NameRow{"\x80\x8A", "\xE2\x82\xAC\xC5\xA0", "\xE2\x82\xAC\xC5\xA0", "Windows 1252 beyond Latin 1"},
        NameRow{"a\x81", "a_", "a_", "a byte the code page leaves unassigned"},
        NameRow{"a\xC2\x85", "a_", "a_", "a C1 control character in UTF 8"},
        NameRow{"\xC0\xAF", "\xC3\x80\xC2\xAF", "\xC3\x80\xC2\xAF", "an overlong form is no UTF 8"},
        NameRow{"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", "\xC3\xAD\xC2\xA0\xE2\x82\xAC",
                "a surrogate is no UTF 8"},
        NameRow{"\xE2\x82", "\xC3\xA2\xE2\x80\x9A", "\xC3\xA2\xE2\x80\x9A", "a sequence cut short"},
        NameRow{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "four bytes of UTF 8 are kept"},
        NameRow{"wall. ", "wall. ", "wall__", "dots and spaces at the end of a whole name"},
        NameRow{"..x", "..x", "..x", "dots at the start are kept"}, NameRow{"", "", "", "an empty name"}),
    NamedBy<&NameRow::reason>());

// Two names and whether they must share a key, which means that one folder on a case-insensitive
// system could not hold both.
struct KeyRow {
    std::string a;
    std::string b;
    bool same;
    const char* reason;
};

void PrintTo(const KeyRow& r, std::ostream* os) {
    *os << r.reason;
}

class FileNameKeyTest : public ::testing::TestWithParam<KeyRow> {};

TEST_P(FileNameKeyTest, NamesOneFolderCannotHoldApart) {
    const KeyRow& row = GetParam();
    // The keys are compared only with each other, so the form of a key may change without touching
    // these rows.
    EXPECT_EQ(FileNameKey(row.a) == FileNameKey(row.b), row.same) << row.reason;
}

// Case pairs are not all a fixed distance apart: C5 B8 (U+0178) pairs with C3 BF (U+00FF). The
// reverse trap is C3 97 and C3 B7, which lie 0x20 apart just like the Latin 1 letters around them
// and yet must stay different.
INSTANTIATE_TEST_SUITE_P(
    Keys, FileNameKeyTest,
    ::testing::Values(KeyRow{"Wall.TGA", "wall.tga", true, "ASCII case"},
                      KeyRow{"\xC3\x84rger", "\xC3\xA4rger", true, "Latin 1 letters"},
                      KeyRow{"\xC5\xA0\xC5\x92\xC5\xBD\xC5\xB8", "\xC5\xA1\xC5\x93\xC5\xBE\xC3\xBF", true,
                             "the letters Windows 1252 adds"},
                      KeyRow{"\xC3\x97", "\xC3\xB7", false, "the multiplication sign is no letter"},
                      KeyRow{"a_b", "a~b", false, "other characters differ"}),
    NamedBy<&KeyRow::reason>());

} // namespace
} // namespace quornel::test
