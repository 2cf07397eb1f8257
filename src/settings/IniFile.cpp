// A line-based INI reader/writer of our own: a general INI library rewrites the whole file from its model
// and so drops comments after the last key, lines that are not "key=value", blank lines and CRLF endings.
// Here a write changes one line (or inserts one) and copies every other byte.
#include "settings/IniFile.h"

#include "common/AsciiCase.h"
#include "common/Error.h"
#include "common/FileStream.h"

#include <cstdint>
#include <exception>
#include <span>
#include <system_error>

namespace quornel {

namespace {

#ifdef _WIN32
// Used just for a text that has no line break yet, such as a new file; otherwise NewlineOf follows
// the breaks already there.
constexpr std::string_view kNativeNewline = "\r\n";
#else
constexpr std::string_view kNativeNewline = "\n";
#endif

// SplitLines starts behind these three bytes, since a "[section]" on the first line would
// otherwise begin with them and be classed as Other. Writes still copy them.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// "\n" is left out because lines are already split at it. "\r" counts, so with "\r\r\n" the second
// one is dropped with the line break and the first is trimmed as a blank.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool SameName(std::string_view a, std::string_view b) {
    return EqualsIgnoringAsciiCase(a, b);
}

enum class LineKind { Other, Section, Key };

// Offsets count from the start of the whole text, and name is a view into it, so a Line is valid
// only while that text lives unchanged. "a = 1\r\n" at offset 0 gives end 5, next 7, valueBegin 4
// and valueEnd 5.
struct Line {
    std::size_t end = 0;  // end of the content, before "\n" or "\r\n"
    std::size_t next = 0; // start of the following line; equals end when the text ends without a newline
    LineKind kind = LineKind::Other;
    std::string_view name; // section or key name, trimmed
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0; // trimmed value range of a key line
};

// Splits text into classified lines. Blank lines, comments (";" or "#") and anything that is neither a
// "[section]" nor a "key=value" line are Other and are never touched.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
    // A text that ends in a newline adds no empty last line, because pos then equals the size.
    // next lies beyond pos on each turn, so the loop ends.
    while (pos < text.size()) {
        Line line;
        const std::size_t lf = text.find('\n', pos);
        line.next = lf == std::string_view::npos ? text.size() : lf + 1;
        line.end = lf == std::string_view::npos ? text.size() : lf;
        // Without the first test, an empty line would look at the byte before its own start, or
        // before the text itself.
        if (line.end > pos && text[line.end - 1] == '\r') {
            --line.end;
        }
        std::size_t b = pos;
        while (b < line.end && IsBlank(text[b])) {
            ++b;
        }
        std::size_t e = line.end;
        while (e > b && IsBlank(text[e - 1])) {
            --e;
        }
        const std::string_view content = text.substr(b, e - b);
        if (!content.empty() && content[0] != ';' && content[0] != '#') {
            if (content[0] == '[') {
                // The first "]" closes the name and the rest of the line is ignored, so "[a] ;
                // note" is section "a". A header with no "]" stays Other and leaves the current
                // section open.
                const std::size_t close = content.find(']');
                if (close != std::string_view::npos) {
                    std::string_view name = content.substr(1, close - 1);
                    while (!name.empty() && IsBlank(name.front())) {
                        name.remove_prefix(1);
                    }
                    while (!name.empty() && IsBlank(name.back())) {
                        name.remove_suffix(1);
                    }
                    line.kind = LineKind::Section;
                    line.name = name;
                }
            } else if (const std::size_t eq = content.find('='); eq != std::string_view::npos) {
                // The split is at the first "=", so "a=b=c" has the value "b=c". A ";" further
                // along is part of the value too, as comments are recognised just at the start of
                // a line.
                std::string_view name = content.substr(0, eq);
                while (!name.empty() && IsBlank(name.back())) {
                    name.remove_suffix(1);
                }
                if (!name.empty()) {
                    line.kind = LineKind::Key;
                    line.name = name;
                    // eq counts from the trimmed content, so b is added to get an offset into
                    // text. For "a=" the value range is empty, with both ends at e.
                    std::size_t vb = b + eq + 1;
                    while (vb < e && IsBlank(text[vb])) {
                        ++vb;
                    }
                    line.valueBegin = vb;
                    line.valueEnd = e;
                }
            }
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

// Index of the first key line of section/key, or -1.
std::ptrdiff_t FindKeyLine(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    // Starts false, so keys above the first header match no section.
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section) {
            // Set anew at each header, so a second block of the same name is searched too when the
            // first lacks the key.
            inSection = SameName(line.name, section);
        } else if (inSection && line.kind == LineKind::Key && SameName(line.name, key)) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

// The first line break decides for the whole text, so a file with mixed endings gets new lines in
// the style of its first line.
std::string_view NewlineOf(std::string_view text) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
        return kNativeNewline;
    }
    return lf > 0 && text[lf - 1] == '\r' ? std::string_view("\r\n") : std::string_view("\n");
}

// A break left in a value would start a new line, which the next parse would read as a key or
// section of its own. Each character is replaced separately, so "a\r\nb" becomes "a", two spaces,
// "b".
std::string OneLine(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return out;
}

// Gives 0 to 15, or -1 for anything else; "F" is lowered first and yields 5 + 10 = 15.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = AsciiLower(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string WriteFailure(const std::filesystem::path& path) {
    return "Unable to write to " + DisplayName(path);
}

} // namespace

namespace ini {

// The result tells an absent key from an empty one: "k=" returns true with an empty value, while
// an absent key returns false and leaves value as it was. ReadString and ReadBool choose the
// default by it.
bool FindValue(std::string_view text, std::string_view section, std::string_view key, std::string& value) {
    const auto lines = SplitLines(text);
    const std::ptrdiff_t i = FindKeyLine(lines, section, key);
    if (i < 0) {
        return false;
    }
    const Line& line = lines[static_cast<std::size_t>(i)];
    value.assign(text.substr(line.valueBegin, line.valueEnd - line.valueBegin));
    return true;
}

// A header with no key below it does not count, and with several blocks of one name a key in any
// of them is enough.
bool HasSection(std::string_view text, std::string_view section) {
    bool inSection = false;
    for (const Line& line : SplitLines(text)) {
        if (line.kind == LineKind::Section) {
            inSection = SameName(line.name, section);
        } else if (inSection && line.kind == LineKind::Key) {
            return true;
        }
    }
    return false;
}

std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value) {
    // Cleaned before the comparison below, so that a value with line breaks equals the form an
    // earlier write stored.
    const std::string clean = OneLine(value);
    const auto lines = SplitLines(text);
    const std::string_view newline = NewlineOf(text);
    std::string out;
    out.reserve(text.size() + key.size() + clean.size() + section.size() + 8);

    if (const std::ptrdiff_t i = FindKeyLine(lines, section, key); i >= 0) {
        // Keep the key's own spelling and spacing; replace the value and any blanks after it.
        const Line& line = lines[static_cast<std::size_t>(i)];
        // Handing back the identical text lets StoreIfChanged skip the write. Falling through
        // instead would drop blanks after the value and so change the file.
        if (text.substr(line.valueBegin, line.valueEnd - line.valueBegin) == clean) {
            return std::string(text);
        }
        out.append(text.substr(0, line.valueBegin));
        out.append(clean);
        // Copying resumes at the end of the content, so the line keeps its own break: setting 2 in
        // "a = 1  \r\n" gives "a = 2\r\n".
        out.append(text.substr(line.end));
        return out;
    }

    // After the last key of the first section of that name, or right after its header.
    std::ptrdiff_t anchor = -1;
    bool inSection = false;
    bool seen = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section) {
            // Tested before inSection is updated, so it still describes the block that this header
            // ends. Stopping here keeps the entry out of a later block of the same name.
            if (seen && inSection) {
                break;
            }
            inSection = SameName(line.name, section);
            if (inSection) {
                seen = true;
                anchor = static_cast<std::ptrdiff_t>(i);
            }
        } else if (inSection && line.kind == LineKind::Key) {
            // Moves down with each key but not with blank or comment lines. In "[s]", "a=1", blank
            // line, "[t]", a new key goes directly under "a=1" and the blank line still separates
            // the sections.
            anchor = static_cast<std::ptrdiff_t>(i);
        }
    }

    std::string entry;
    entry.append(key).append("=").append(clean).append(newline);
    if (anchor >= 0) {
        const Line& line = lines[static_cast<std::size_t>(anchor)];
        out.append(text.substr(0, line.next));
        // Without this break the entry would be glued to the anchor: "[s]\na=1" plus b=2 must
        // become "[s]\na=1\nb=2\n".
        if (line.next == line.end) {
            out.append(newline); // the anchor was the last line and had no line break
        }
        out.append(entry);
        out.append(text.substr(line.next));
        return out;
    }

    out.append(text);
    // A text that is empty or just a byte order mark has no content, so its first section gets no
    // blank line above it.
    const bool hasContent = out.size() > (text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0);
    if (hasContent) {
        // An unfinished last line is closed first; the second newline then makes the blank line.
        // "[a]\n" becomes "[a]\n\n[s]\nk=v\n".
        if (out.back() != '\n') {
            out.append(newline);
        }
        out.append(newline);
    }
    out.append("[").append(section).append("]").append(newline);
    out.append(entry);
    return out;
}

bool ParseBool(std::string_view value, bool def) {
    // A bare "0x" is too short for this branch and fails below at the "x". A sign before the
    // prefix, as in "-0x1", fails there too, so both give def.
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        std::uint64_t n = 0;
        for (const char c : value.substr(2)) {
            const int d = HexDigit(c);
            if (d < 0) {
                return def;
            }
            n = n * 16 + static_cast<std::uint64_t>(d);
            // Checked after each digit, so n is at most 32 bits before the next multiplication and
            // 64 bits cannot overflow, however long the text is.
            if (n > 0xFFFFFFFFu) {
                return def;
            }
        }
        return n != 0;
    }
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    // Catches both the empty value and a sign with no digits.
    if (i == value.size()) {
        return def;
    }
    std::int64_t n = 0;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c < '0' || c > '9') {
            return def;
        }
        n = n * 10 + (c - '0');
        // Lets 2147483648 through for the moment, as it is valid after a minus; the check after
        // the loop refuses it without one.
        if (n > 2147483648LL) {
            return def;
        }
    }
    if (!negative && n > 2147483647LL) {
        return def;
    }
    return n != 0;
}

// Counts a character at its first byte and passes over the continuation bytes it announced. A
// continuation byte that nothing announced counts as a character of its own, so malformed text is
// bounded as well.
std::string CutToMaxChars(std::string_view value) {
    std::size_t chars = 0;
    int pendingContinuation = 0;
    std::size_t i = 0;
    for (; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if ((c & 0xC0) == 0x80 && pendingContinuation > 0) {
            --pendingContinuation;
            continue;
        }
        // Reached at the start of a character, so the last one admitted has already taken its
        // continuation bytes: 2047 two-byte characters keep all 4094 bytes.
        if (chars == kIniMaxValueChars) {
            break;
        }
        ++chars;
        // A lead byte announces how many continuation bytes belong to its character.
        pendingContinuation = 0;
        if (c >= 0xC0 && c <= 0xDF) {
            pendingContinuation = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            pendingContinuation = 2;
        } else if (c >= 0xF0 && c <= 0xF7) {
            pendingContinuation = 3;
        }
    }
    return std::string(value.substr(0, i));
}

} // namespace ini

// A failed read yields an empty text, in which no key is found, so the readers fall back to their
// defaults.
std::string IniFile::LoadText() const {
    try {
        const auto bytes = ReadWholeFile(path_);
        return std::string(bytes.begin(), bytes.end());
    } catch (const Error&) {
        return {};
    }
}

std::string IniFile::LoadTextForWrite() const {
    std::error_code ec;
    // The error_code form does not throw. A status that fails for another reason than absence goes
    // on to the read, whose failure then stops the write.
    if (std::filesystem::status(path_, ec).type() == std::filesystem::file_type::not_found) {
        return {};
    }
    // A file that is there but cannot be read must not be replaced by one holding our key alone.
    try {
        const auto bytes = ReadWholeFile(path_);
        return std::string(bytes.begin(), bytes.end());
    } catch (const Error&) {
        throw Error(WriteFailure(path_));
    }
}

// Turns whatever standard exception the write raises into the same Error that LoadTextForWrite
// throws, so callers have one kind to handle.
void IniFile::Store(const std::string& text) const {
    try {
        const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
        WriteFileAtomically(path_, std::span<const std::uint8_t>(data, text.size()));
    } catch (const std::exception&) {
        throw Error(WriteFailure(path_));
    }
}

void IniFile::StoreIfChanged(const std::string& before, const std::string& after) const {
    // The window stores a box's state whenever it is set, mostly to the value already there; skipping
    // those rewrites spares a flush to disk each time.
    if (after == before) {
        return;
    }
    Store(after);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    std::string value;
    if (!ini::FindValue(LoadText(), section, key, value)) {
        return std::string(def);
    }
    // The limit applies to text from the file; def is returned uncut.
    return ini::CutToMaxChars(value);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    std::string value;
    if (!ini::FindValue(LoadText(), section, key, value)) {
        return def;
    }
    return ini::ParseBool(value, def);
}

bool IniFile::SectionExists(std::string_view section) const {
    return ini::HasSection(LoadText(), section);
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    std::string value;
    return ini::FindValue(LoadText(), section, key, value);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string before = LoadTextForWrite();
    StoreIfChanged(before, ini::SetValue(before, section, key, value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// Each key is set in the text the previous one produced. The first may create the section and the
// next ones land below it, which keeps the given order. Comparing just the first and last text
// gives one store, or none.
void IniFile::WriteStrings(std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& values) {
    const std::string before = LoadTextForWrite();
    std::string text = before;
    for (const auto& [key, value] : values) {
        text = ini::SetValue(text, section, key, value);
    }
    StoreIfChanged(before, text);
}

} // namespace quornel
