/*
 * Pins down what IniFile reads from and writes to an ini file on disk. The tests put exact bytes
 * into a temporary folder, call IniFile on that path, then compare the returned value or the
 * file's raw bytes with what is expected. Tables of rows drive the boolean reads, text reads,
 * section lookups and single writes, while separate tests cover sequences of calls, unchanged
 * values, two objects on one file and refused writes. Byte comparison matters throughout, because
 * spacing, line ends, comments and a leading UTF-8 mark must survive a write.
 */
#include "settings/IniFile.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace quornel;
using quornel::test::TempDir;

namespace {

// Goes through raw bytes rather than a text stream, so "\r\n", "\n" and the UTF-8 mark reach the
// disk exactly as a row spells them on any system.
void PutText(const std::filesystem::path& path, const std::string& text) {
    test::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// text with the system's own line end: what a file that has none yet is written with ("\r\n" on Windows).
std::string WithNativeNewlines(const std::string& text) {
#ifdef _WIN32
    // Expects text with bare "\n": a "\r\n" passed in here would come out as "\r\r\n". That is why
    // the write test skips this conversion for rows whose starting text already has a line end.
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
#else
    return text;
#endif
}

// Reads raw bytes, so a stray or missing CR shows up in a comparison instead of being hidden by
// newline translation.
std::string GetText(const std::filesystem::path& path) {
    const auto bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Lists the names directly inside the folder, without descending into subfolders. They are sorted
// because directory_iterator gives no fixed order, and callers compare whole lists.
std::vector<std::string> FolderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Serves pieces longer than one byte, which the count constructor of std::string cannot repeat. A
// count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Boolean reads.

struct BoolRow {
    // Also becomes the test's name suffix through the lambda at the end of the table, so it must
    // be unique within the table and hold only characters GoogleTest accepts there.
    const char* name;
    std::optional<std::string> fileText; // nothing: no file at all
    // Chosen to make the outcome telling: a row whose value must be understood uses the opposite
    // of the expected result, and a row that must fall back uses the same value.
    bool def;
    bool expected;
    const char* reason;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// messages in place of a dump of its fields.
void PrintTo(const BoolRow& row, std::ostream* os) {
    *os << row.name;
}

class IniReadBool : public ::testing::TestWithParam<BoolRow> {};

TEST_P(IniReadBool, FollowsTheIntegerRule) {
    const BoolRow& row = GetParam();
    TempDir dir;
    const auto path = dir / "q.ini";
    // The row without text skips this step, so the read meets a path where no file exists.
    if (row.fileText) {
        PutText(path, *row.fileText);
    }
    EXPECT_EQ(IniFile(path).ReadBool("VSKEditor", "XboxMode", row.def), row.expected) << row.reason;
}

// The section and key must stay the same as those the test above asks for; otherwise the rows
// would all read as the default, and the rows expecting a fallback would pass for the wrong
// reason.
std::string Value(const std::string& v) {
    return "[VSKEditor]\nXboxMode=" + v + "\n";
}

// Hex and decimal have different upper limits: 0xFFFFFFFF is accepted, while decimal 2147483648, a
// smaller number, is out of range and gives the default. Refused text falls back as a whole
// instead of being read up to the bad character: "0x1g" and "1.0" with default false give false,
// although their leading parts are non-zero.
INSTANTIATE_TEST_SUITE_P(
    Values, IniReadBool,
    ::testing::Values(
        BoolRow{"one", Value("1"), false, true, "1 is true"},
        BoolRow{"zero", Value("0"), true, false, "0 is false"},
        BoolRow{"hex", Value("0x10"), false, true, "0x10 is sixteen, non-zero"},
        BoolRow{"hexUpper", Value("0X1f"), false, true, "the prefix and the digits in either case"},
        BoolRow{"hexZero", Value("0x0"), true, false, "0x0 is zero"},
        BoolRow{"hexMax", Value("0xFFFFFFFF"), false, true, "32 bits of hex are an integer"},
        BoolRow{"hexTooWide", Value("0x100000000"), false, false, "beyond 32 bits is no integer"},
        BoolRow{"hexTooWideDefTrue", Value("0x100000000"), true, true, "beyond 32 bits reads as default"},
        BoolRow{"hexPrefixOnly", Value("0x"), true, true, "a bare prefix is no integer"},
        BoolRow{"hexBadDigit", Value("0x1g"), false, false, "g is no hex digit"},
        BoolRow{"wordDefFalse", Value("abc"), false, false, "no integer: default"},
        BoolRow{"wordDefTrue", Value("abc"), true, true, "no integer: default"},
        BoolRow{"trueWord", Value("true"), false, false, "a word is no integer, even 'true'"},
        BoolRow{"emptyDefTrue", Value(""), true, true, "empty boolean reads as default"},
        BoolRow{"emptyDefFalse", Value(""), false, false, "empty boolean reads as default"},
        BoolRow{"negative", Value("-1"), false, true, "-1 is non-zero"},
        BoolRow{"plusZero", Value("+0"), true, false, "a sign is allowed"},
        BoolRow{"signOnly", Value("-"), true, true, "a sign alone is no integer"},
        BoolRow{"decimalPoint", Value("1.0"), false, false, "a fraction is no integer"},
        BoolRow{"int32Max", Value("2147483647"), false, true, "largest 32-bit integer"},
        BoolRow{"int32Min", Value("-2147483648"), false, true, "smallest 32-bit integer"},
        BoolRow{"overflow", Value("2147483648"), false, false, "out of range is no integer"},
        BoolRow{"leadingZeros", Value("0010"), false, true, "decimal with leading zeros"},
        BoolRow{"blanks", "[VSKEditor]\nXboxMode =  1  \n", false, true, "blanks around = and value"},
        BoolRow{"crlf", "[VSKEditor]\r\nXboxMode=1\r\n", false, true, "CRLF line ends"},
        BoolRow{"keyCase", "[vskeditor]\nxboxmode=1\n", false, true, "names compared without case"},
        BoolRow{"absent", "[VSKEditor]\nOther=1\n", true, true, "absent key: default"},
        BoolRow{"otherSection", "[Other]\nXboxMode=1\n", false, false, "a key of another section"},
        BoolRow{"noFile", std::nullopt, true, true, "no file: default"}),
    [](const auto& item) { return std::string(item.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Text reads.

struct TextRow {
    const char* name;
    std::string fileText;
    std::string section;
    std::string key;
    std::string expected;
    const char* reason;
};

void PrintTo(const TextRow& row, std::ostream* os) {
    *os << row.name;
}

class IniReadString : public ::testing::TestWithParam<TextRow> {};

// The fallback "DEFAULT" occurs in no row's file text, so a result tells an absent key (DEFAULT)
// from a key that is present but empty (an empty string).
TEST_P(IniReadString, ReturnsTheStoredText) {
    const TextRow& row = GetParam();
    TempDir dir;
    const auto path = dir / "q.ini";
    PutText(path, row.fileText);
    EXPECT_EQ(IniFile(path).ReadString(row.section, row.key, "DEFAULT"), row.expected) << row.reason;
}

const std::string kLongAscii = std::string(3000, 'a');
// Makes 6000 bytes. The expected result is 2047 characters, or 4094 bytes; a cut at 2047 bytes
// would keep 1023 whole characters and the first half of the next.
const std::string kLongUtf8 = Repeat("\xC3\xA9", 3000); // e acute, two bytes each

// The rows "exact" and "long" fix the limit from both sides: 2047 characters come back whole, 3000
// come back as 2047. In "splitSection" the first [S] holds just A, so the search has to go on past
// [T] to the second [S] to find K=s. In "unclosedHeader" the line "[T" does not end section S, so
// K=x still belongs to S.
INSTANTIATE_TEST_SUITE_P(
    Values, IniReadString,
    ::testing::Values(
        TextRow{"plain", "[S]\nK=C:\\Games\\\n", "S", "K", "C:\\Games\\", "value as stored"},
        TextRow{"emptyValue", "[S]\nK=\n", "S", "K", "", "a present empty text is empty, not default"},
        TextRow{"blankValue", "[S]\nK=   \n", "S", "K", "", "blanks only are empty"},
        TextRow{"absent", "[S]\nOther=1\n", "S", "K", "DEFAULT", "absent key: default"},
        TextRow{"keyCase", "[S]\ntexpath=x\n", "S", "TEXPath", "x", "key case ignored"},
        TextRow{"sectionCase", "[vskeditor]\nK=x\n", "VSKEditor", "K", "x", "section case ignored"},
        TextRow{"trimmed", "[S]\n  K  =  a b  \n", "S", "K", "a b", "blanks around name and value go"},
        TextRow{"equalsInValue", "[S]\nK=a=b\n", "S", "K", "a=b", "only the first = splits"},
        TextRow{"crlf", "[S]\r\nK=x\r\n", "S", "K", "x", "no CR in the value"},
        TextRow{"noFinalNewline", "[S]\nK=x", "S", "K", "x", "last line without a line break"},
        TextRow{"bom", "\xEF\xBB\xBF[S]\nK=x\n", "S", "K", "x", "a UTF-8 mark before the first section"},
        TextRow{"firstWins", "[S]\nK=first\nK=second\n", "S", "K", "first", "the first of two keys"},
        TextRow{"splitSection", "[S]\nA=1\n[T]\nK=t\n[S]\nK=s\n", "S", "K", "s",
                "a section given twice is searched in both"},
        TextRow{"otherSection", "[T]\nK=t\n", "S", "K", "DEFAULT", "a key of another section"},
        TextRow{"beforeAnySection", "K=x\n[S]\nA=1\n", "S", "K", "DEFAULT",
                "keys before a header belong nowhere"},
        TextRow{"commented", "[S]\n;K=x\n#K=y\n", "S", "K", "DEFAULT", "comment lines hold no key"},
        TextRow{"headerBlanks", "[ S ]\nK=x\n", "S", "K", "x", "blanks inside the brackets"},
        TextRow{"unclosedHeader", "[S]\n[T\nK=x\n", "S", "K", "x", "an unclosed header is no header"},
        TextRow{"long", "[S]\nK=" + kLongAscii + "\n", "S", "K", std::string(2047, 'a'), "cut at 2047"},
        TextRow{"exact", "[S]\nK=" + std::string(2047, 'b') + "\n", "S", "K", std::string(2047, 'b'),
                "2047 characters are kept whole"},
        TextRow{"longUtf8", "[S]\nK=" + kLongUtf8 + "\n", "S", "K", Repeat("\xC3\xA9", 2047),
                "characters, not bytes, and never half a character"}),
    [](const auto& item) { return std::string(item.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Section presence.

struct SectionRow {
    const char* name;
    std::string fileText;
    bool expected;
    const char* reason;
};

void PrintTo(const SectionRow& row, std::ostream* os) {
    *os << row.name;
}

class IniSectionExists : public ::testing::TestWithParam<SectionRow> {};

// The section counts as present when at least one key line stands under its header; the header by
// itself is not enough.
TEST_P(IniSectionExists, NeedsAKey) {
    const SectionRow& row = GetParam();
    TempDir dir;
    const auto path = dir / "q.ini";
    PutText(path, row.fileText);
    EXPECT_EQ(IniFile(path).SectionExists("VSKEditor"), row.expected) << row.reason;
}

// "noEquals" and "emptyKey" mark the border: "word" is not a key, "A=" is one although nothing
// follows the sign.
INSTANTIATE_TEST_SUITE_P(
    Values, IniSectionExists,
    ::testing::Values(SectionRow{"empty", "", false, "empty file"},
                      SectionRow{"headerOnly", "[VSKEditor]\n", false, "no key"},
                      SectionRow{"comment", "[VSKEditor]\n; note\n\n", false, "a comment is no key"},
                      SectionRow{"noEquals", "[VSKEditor]\nword\n", false, "a line without = is no key"},
                      SectionRow{"emptyKey", "[VSKEditor]\nA=\n", true, "a key with an empty value counts"},
                      SectionRow{"case", "[vskeditor]\nA=1\n", true, "case ignored"},
                      SectionRow{"keyElsewhere", "[VSKEditor]\n[Other]\nA=1\n", false,
                                 "the key belongs to the next section"}),
    [](const auto& item) { return std::string(item.param.name); });

// Presence is separate from content: the key with nothing after "=" exists, even when asked for in
// another letter case. A missing file answers false and raises no error.
TEST(IniFile, ValueExistsAlsoForAnEmptyValue) {
    TempDir dir;
    const auto path = dir / "q.ini";
    PutText(path, "[VSKEditor]\nSearchValue=\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.ValueExists("VSKEditor", "searchvalue"));
    EXPECT_FALSE(ini.ValueExists("VSKEditor", "TEXPath"));
    EXPECT_FALSE(IniFile(dir / "none.ini").ValueExists("VSKEditor", "SearchValue"));
}

// ---------------------------------------------------------------------------------------------------------
// Writes: only the key's line changes or is added; every other byte stays.

struct WriteRow {
    const char* name;
    std::optional<std::string> before; // nothing: no file
    std::string key;
    std::string value;
    // Spelled with "\n" when the starting text has no line end; the test converts it to the
    // system's line end before comparing.
    std::string after;
    const char* reason;
};

void PrintTo(const WriteRow& row, std::ostream* os) {
    *os << row.name;
}

class IniWrite : public ::testing::TestWithParam<WriteRow> {};

// Compares the whole file, not just the key read back, so a change to a neighbouring line, a
// comment or a line end fails the row.
TEST_P(IniWrite, ChangesOnlyThatKey) {
    const WriteRow& row = GetParam();
    TempDir dir;
    const auto path = dir / "q.ini";
    if (row.before) {
        PutText(path, *row.before);
    }
    IniFile(path).WriteString("VSKEditor", row.key, row.value);
    // A file without a line end yet takes the system's; one with a line end keeps its own.
    const bool hasNewline = row.before && row.before->find('\n') != std::string::npos;
    // "headerNoBreak" starts as "[VSKEditor]" with no "\n", so its expected text is converted.
    // "lastLineNoBreak" has one after the header, so its added lines must use plain "\n" on
    // Windows too.
    EXPECT_EQ(GetText(path), hasNewline ? row.after : WithNativeNewlines(row.after)) << row.reason;
    // Compares the full listing, so it also shows that the file was created under the right name
    // when there was none.
    EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"q.ini"}) << "no temporary file left";
}

// In "lineBreakInValue" the value "x\nReadWarning=1\r" is stored as "x ReadWarning=1 ", one blank
// for each break character; kept as it was, it would put a ReadWarning key on a line of its own.
// In "appendSection" the old text ends in "; tail" without a break, so one break ends that line
// and a second makes the blank line before the new header. In "bom" nothing but the mark comes
// before the header, so no blank line is added.
INSTANTIATE_TEST_SUITE_P(
    Values, IniWrite,
    ::testing::Values(
        WriteRow{"newFile", std::nullopt, "TEXPath", "/games/", "[VSKEditor]\nTEXPath=/games/\n",
                 "a missing file is created"},
        WriteRow{"inPlaceCrlf", "; mine\r\n[VSKEditor]\r\nTEXPath = old  \r\nXboxMode=1\r\n; tail\r\n",
                 "TEXPath", "new", "; mine\r\n[VSKEditor]\r\nTEXPath = new\r\nXboxMode=1\r\n; tail\r\n",
                 "the line keeps its spelling, spacing and CRLF; comments and the tail stay"},
        WriteRow{"inPlaceCase", "[vskeditor]\ntexpath=a\n", "TEXPath", "b", "[vskeditor]\ntexpath=b\n",
                 "an existing key keeps the file's letter case"},
        WriteRow{"emptyValue", "[VSKEditor]\nSearchValue=abc\n", "SearchValue", "",
                 "[VSKEditor]\nSearchValue=\n", "an empty value"},
        WriteRow{"firstOfTwo", "[VSKEditor]\nK=1\nK=2\n", "K", "3", "[VSKEditor]\nK=3\nK=2\n",
                 "the key that reads is the one written"},
        WriteRow{"afterLastKey", "[VSKEditor]\nA=1\n\n; about T\n[T]\nB=2\n", "K", "v",
                 "[VSKEditor]\nA=1\nK=v\n\n; about T\n[T]\nB=2\n",
                 "added after the section's last key, before the blank line and the next section"},
        WriteRow{"emptySection", "[VSKEditor]\n; note\n[T]\nB=2\n", "K", "v",
                 "[VSKEditor]\nK=v\n; note\n[T]\nB=2\n",
                 "an empty section gets the key right after its header"},
        WriteRow{"appendSection", "[T]\nB=2\n; tail", "K", "v", "[T]\nB=2\n; tail\n\n[VSKEditor]\nK=v\n",
                 "an absent section goes at the end, after a line break the old text lacked"},
        WriteRow{"appendCrlf", "[T]\r\nB=2\r\n", "K", "v", "[T]\r\nB=2\r\n\r\n[VSKEditor]\r\nK=v\r\n",
                 "new lines follow the file's CRLF"},
        WriteRow{"lastLineNoBreak", "[VSKEditor]\nA=1", "K", "v", "[VSKEditor]\nA=1\nK=v\n",
                 "a line break is added after a last line without one"},
        WriteRow{"headerNoBreak", "[VSKEditor]", "K", "v", "[VSKEditor]\nK=v\n", "header alone"},
        WriteRow{"bom", "\xEF\xBB\xBF", "K", "v", "\xEF\xBB\xBF[VSKEditor]\nK=v\n",
                 "the UTF-8 mark stays first"},
        WriteRow{"otherLinesKept", "[VSKEditor]\nword\n\tA = 1\n", "A", "2", "[VSKEditor]\nword\n\tA = 2\n",
                 "a line that is no key and the indentation stay"},
        WriteRow{"lineBreakInValue", "[VSKEditor]\nA=1\n", "SearchValue", "x\nReadWarning=1\r",
                 "[VSKEditor]\nA=1\nSearchValue=x ReadWarning=1 \n",
                 "line breaks in a value must not make new keys"}),
    [](const auto& item) { return std::string(item.param.name); });

TEST(IniFile, WriteBoolStoresOneAndZero) {
    TempDir dir;
    const auto path = dir / "q.ini";
    IniFile ini(path);
    ini.WriteBool("VSKEditor", "XboxMode", true);
    ini.WriteBool("VSKEditor", "ReadWarning", false);
    EXPECT_EQ(GetText(path), WithNativeNewlines("[VSKEditor]\nXboxMode=1\nReadWarning=0\n"));
    // The defaults passed here are the opposite of what was written, so a read that fell back
    // would fail the check.
    EXPECT_TRUE(ini.ReadBool("VSKEditor", "XboxMode", false));
    EXPECT_FALSE(ini.ReadBool("VSKEditor", "ReadWarning", true));
}

// A write whose value equals the stored one must not touch the file. The modification time shows
// this, since a rewrite with identical bytes would pass a text comparison.
TEST(IniFile, WritingTheStoredValueLeavesTheFileAlone) {
    TempDir dir;
    const auto path = dir / "q.ini";
    const std::string text = "[VSKEditor]\r\nShowOnlyPALN = 1 \r\nSearchValue=abc\r\n";
    PutText(path, text);
    // Set an hour back so that a rewrite during the test gives a clearly different time, however
    // coarse the file system's clock is.
    const auto old = std::filesystem::last_write_time(path) - std::chrono::hours(1);
    std::filesystem::last_write_time(path, old);
    IniFile ini(path);
    // The line reads "ShowOnlyPALN = 1 " and the key is passed in lower case, yet this counts as
    // the same value: letter case and the blanks around the stored 1 make no difference.
    ini.WriteBool("VSKEditor", "showonlypaln", true);
    ini.WriteString("VSKEditor", "SearchValue", "abc");
    ini.WriteStrings("VSKEditor", {{"SearchValue", "abc"}});
    EXPECT_EQ(GetText(path), text);
    EXPECT_EQ(std::filesystem::last_write_time(path), old) << "not rewritten";

    // The blanks around the stored text are not part of its value, so the file holds "abc" while
    // "abc " is asked for. They differ, and the line is rewritten with the blank at its end.
    ini.WriteString("VSKEditor", "SearchValue", "abc ");
    EXPECT_EQ(GetText(path), "[VSKEditor]\r\nShowOnlyPALN = 1 \r\nSearchValue=abc \r\n")
        << "a trailing blank is a change";
    EXPECT_NE(std::filesystem::last_write_time(path), old);
}

// Pairs take effect in the order given, and a repeated key updates its own line. B=2 is added
// first, A=1 goes after it, then B=3 replaces the 2 in place, which leaves B before A.
TEST(IniFile, WriteStringsLandsInOrderInOneWrite) {
    TempDir dir;
    const auto path = dir / "q.ini";
    PutText(path, "[Other]\nX=1\n");
    IniFile(path).WriteStrings("VSKEditor", {{"B", "2"}, {"A", "1"}, {"B", "3"}});
    EXPECT_EQ(GetText(path), "[Other]\nX=1\n\n[VSKEditor]\nB=3\nA=1\n");
    EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"q.ini"});
}

// Two objects share one path, and neither may answer from a copy kept since an earlier call.
TEST(IniFile, SeesAnotherWritersValueAtOnce) {
    TempDir dir;
    const auto path = dir / "q.ini";
    IniFile reader(path);
    IniFile writer(path);
    // Reads before the file exists, so a reader that remembered the missing file would be caught
    // by the next read.
    EXPECT_EQ(reader.ReadString("VSKEditor", "SearchValue", "none"), "none");
    writer.WriteString("VSKEditor", "SearchValue", "tree");
    EXPECT_EQ(reader.ReadString("VSKEditor", "SearchValue", "none"), "tree");
    PutText(path, "[VSKEditor]\nSearchValue=rock\n"); // an outside editor, same size as before
    EXPECT_EQ(reader.ReadString("VSKEditor", "SearchValue", "none"), "rock");
}

// ---------------------------------------------------------------------------------------------------------
// Refused writes.

TEST(IniFile, RefusedWriteRaisesTheUserText) {
    // The function pointers take lambdas without captures; whatever they need comes in through the
    // TempDir argument. prepare must run before the write, as it creates the obstacle that iniPath
    // then points at or below.
    struct Row {
        const char* name;
        void (*prepare)(const TempDir&);
        std::filesystem::path (*iniPath)(const TempDir&);
    };
    // The first row has a regular file where the settings folder would have to be, so q.ini cannot
    // be created inside it. In the second the path itself is a folder, so no file can take its
    // place.
    const Row rows[] = {
        {"folder is a regular file", [](const TempDir& d) { PutText(d / "plain", "x"); },
         [](const TempDir& d) { return d / "plain" / "q.ini"; }},
        {"settings path is a folder",
         [](const TempDir& d) { std::filesystem::create_directory(d / "q.ini"); },
         [](const TempDir& d) { return d / "q.ini"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        row.prepare(dir);
        // Taken after prepare, so the obstacle itself is part of the listing that must stay the
        // same.
        const auto before = FolderListing(dir.Path());
        const auto path = row.iniPath(dir);
        IniFile ini(path);
        const std::string expected = "Unable to write to " + DisplayName(path);
        // Runs the three write methods in turn on the same object, so a refused write must leave
        // it able to refuse the next one with the same message.
        for (int call = 0; call < 3; ++call) {
            try {
                switch (call) {
                case 0:
                    ini.WriteString("VSKEditor", "TEXPath", "x");
                    break;
                case 1:
                    ini.WriteBool("VSKEditor", "XboxMode", true);
                    break;
                default:
                    ini.WriteStrings("VSKEditor", {{"A", "1"}});
                    break;
                }
                // Reached when the write returns normally. The failure is not fatal, so the
                // remaining calls and rows still run.
                ADD_FAILURE() << "write " << call << " did not fail";
            } catch (const Error& e) {
                // Just Error is caught here; an exception of an unrelated type leaves the loop and
                // fails the test.
                EXPECT_EQ(std::string(e.what()), expected) << "write " << call;
            }
        }
        EXPECT_EQ(FolderListing(dir.Path()), before) << "nothing created, nothing left behind";
        // Reading the same unusable path gives the default, as for a missing file, even after
        // three failed writes.
        EXPECT_EQ(ini.ReadString("VSKEditor", "TEXPath", "def"), "def") << "reads never throw";
    }
}

} // namespace
