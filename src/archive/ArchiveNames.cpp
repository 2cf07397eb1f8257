#include "archive/ArchiveNames.h"

#include "archive/ZipMaster.h"

#include "common/AsciiCase.h"
#include "common/Error.h"
#include "common/PortableName.h"

#include <algorithm>
#include <cctype>

namespace quornel {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Windows drops trailing dots and spaces from a name, so ". ." or "..." can act as "..".
bool IsParentStep(const std::string& part) {
    return std::count(part.begin(), part.end(), '.') >= 2 &&
           std::all_of(part.begin(), part.end(), [](char c) { return c == '.' || c == ' '; });
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

} // namespace

bool IsKnownArchiveName(const ZipMaster& zip, const std::string& baseName) {
    const std::string wanted = AsciiUpper(baseName);
    for (std::size_t i = 0; i < zip.Count(); ++i) {
        // An empty base name is contained in no name.
        if (wanted.empty() || AsciiUpper(zip.EntryName(i)).find(wanted) == std::string::npos) {
            return false;
        }
    }
    return true;
}

std::string TexNameForArchive(const ZipMaster& zip) {
    for (std::size_t i = 0; i < zip.Count(); ++i) {
        if (AsciiUpper(zip.EntryName(i)).find(".TEX") != std::string::npos) {
            return zip.EntryName(i);
        }
    }
    return {};
}

std::filesystem::path SafeEntryPath(const std::filesystem::path& baseDir, const std::string& entryName) {
    if (entryName.empty()) {
        throw Error("An entry without a name is refused.");
    }
    const std::string refused = "The entry name " + Quoted(entryName) + " is refused: ";
    if (IsSeparator(entryName[0])) {
        throw Error(refused + "it is an absolute path.");
    }
    if (entryName.size() >= 2 && std::isalpha(static_cast<unsigned char>(entryName[0])) &&
        entryName[1] == ':') {
        throw Error(refused + "it starts with a drive letter.");
    }
    // Each step made a name every system keeps (PortableFileName), and "\" a separator everywhere, so that
    // an extraction makes the same files on each system.
    std::filesystem::path relative;
    std::size_t start = 0;
    while (start <= entryName.size()) {
        std::size_t end = start;
        while (end < entryName.size() && !IsSeparator(entryName[end])) {
            ++end;
        }
        const std::string part = entryName.substr(start, end - start);
        if (IsParentStep(part)) {
            throw Error(refused + "it holds a \"..\" step.");
        }
        if (!part.empty() && part != ".") {
            const std::string safe = PortableFileName(part);
            relative /= std::filesystem::path(std::u8string(safe.begin(), safe.end()));
        }
        start = end + 1;
    }
    if (relative.empty()) {
        throw Error(refused + "it names no file.");
    }
    if (relative.has_root_path() || *relative.begin() == "..") {
        throw Error(refused + "it points outside its folder.");
    }
    if (IsSeparator(entryName.back())) {
        relative /= ""; // a folder entry keeps its trailing separator
    }
    return baseDir / relative;
}

} // namespace quornel
