// An INI file read and written the way the classic Windows profile calls do it, one value at a time.
// Every read parses the file afresh (another writer's change is seen at once); every write rewrites
// the whole file atomically, changing only the line of that key and keeping every other byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quornel {

// Longest text a read returns, in characters (UTF-8 sequences); longer values are cut.
inline constexpr std::size_t kIniMaxValueChars = 2047;

class IniFile {
public:
    explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& Path() const { return path_; }

    // Section and key names are compared without regard to (ASCII) letter case. The first occurrence of a
    // key in the file wins. A missing or unreadable file reads as empty; reads never throw.

    // The value of a present key, even an empty one; def when the key is absent.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // The value as an integer (decimal, or hexadecimal after "0x"), non-zero meaning true; def when the key
    // is absent, empty or holds no integer.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    // True only if the section holds at least one key.
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Each write reaches the file before it returns, through a temporary file renamed over the old one.
    // Line breaks in a value are stored as spaces, so a value always stays one line. A write that would
    // leave the text as it is does not touch the file.
    // A refused write throws Error "Unable to write to <path>" and leaves the file as it was.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Writes "1" or "0".
    void WriteBool(std::string_view section, std::string_view key, bool value);
    // Several keys of one section in one atomic write, in the given order: all of them land or none.
    void WriteStrings(std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& values);

private:
    std::string LoadText() const;
    std::string LoadTextForWrite() const;
    void Store(const std::string& text) const;
    void StoreIfChanged(const std::string& before, const std::string& after) const;

    std::filesystem::path path_;
};

// The parsing rules, exposed for the tests and for anyone holding INI text in memory.
namespace ini {

// The value of key in section within text, or nothing when absent.
bool FindValue(std::string_view text, std::string_view section, std::string_view key, std::string& value);
bool HasSection(std::string_view text, std::string_view section);
// text with key set to value: the key's existing line is changed in place, otherwise the key is added after
// the last key of the section, otherwise the section is added at the end. Nothing else changes.
std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value);
// The boolean rule: an integer (optional sign and decimal digits within 32 bits, or "0x"/"0X" and up to
// 32 bits of hex digits) gives non-zero; anything else gives def.
bool ParseBool(std::string_view value, bool def);
// value cut to at most kIniMaxValueChars characters, never inside a UTF-8 sequence.
std::string CutToMaxChars(std::string_view value);

} // namespace ini

} // namespace quornel
