#include "cli/CommandInput.h"

#include "common/AsciiCase.h"
#include "common/Error.h"
#include "common/FileStream.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace quornel::cli {

bool LooksLikeArchive(const fs::path& path) {
    if (AsciiUpper(DisplayName(path.extension())) == ".ZIP") {
        return true;
    }
    FileStream in(path, FileStream::Mode::Read);
    std::uint8_t magic[4] = {};
    if (in.Read(magic) != 4) {
        return false;
    }
    return magic[0] == 'P' && magic[1] == 'K' &&
           ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
}

std::unique_ptr<ResourceArchive> OpenArchive(const fs::path& path, ArchiveUse use) {
    auto archive = std::make_unique<ResourceArchive>();
    archive->Open(path, use);
    if (archive->TexName().empty()) {
        throw Error(kNoTexFileMessage);
    }
    return archive;
}

Input OpenInput(const fs::path& path, ArchiveUse use) {
    Input input;
    if (!fs::exists(path)) {
        throw Error("File not found: " + DisplayName(path));
    }
    if (LooksLikeArchive(path)) {
        input.archive = OpenArchive(path, use);
        input.temp = std::make_unique<TempFolder>();
        input.texPath = input.archive->ExtractTex(input.temp->Path());
    } else {
        input.texPath = path;
    }
    return input;
}

std::unique_ptr<PartialTex> OpenPartialInput(const fs::path& path, bool inPlace) {
    if (!fs::exists(path) || !LooksLikeArchive(path)) {
        return nullptr;
    }
    auto pieces = OpenArchive(path, ArchiveUse::Read)->OpenTexPieces();
    return pieces ? std::make_unique<PartialTex>(std::move(pieces), inPlace) : nullptr;
}

namespace {

std::string OffsetList(const std::vector<const CatalogueRow*>& rows) {
    std::string out;
    for (const auto* row : rows) {
        out += (out.empty() ? "" : ", ") + row->OffsetText();
    }
    return out;
}

} // namespace

const CatalogueRow& RowByOffset(const Catalogue& catalogue, std::uint32_t offset) {
    for (const auto& row : catalogue.rows) {
        if (row.offset == offset) {
            return row;
        }
    }
    throw Error("No entry at offset " + std::to_string(offset) + ".");
}

const CatalogueRow& RowByName(const Catalogue& catalogue, const std::string& name) {
    std::vector<const CatalogueRow*> matches;
    for (const auto& row : catalogue.rows) {
        if (row.name == name) {
            matches.push_back(&row);
        }
    }
    if (matches.empty()) {
        throw Error("No entry named \"" + name + "\".");
    }
    if (matches.size() > 1) {
        throw Error("Several entries are named \"" + name + "\" (offsets " + OffsetList(matches) +
                    "); choose one with --offset.");
    }
    return *matches.front();
}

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
        for (; i < pattern.size() && (first || pattern[i] != ']'); ++i, first = false) {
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
        p = starP + 1;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::vector<const CatalogueRow*> RowsByPattern(const Catalogue& catalogue, const std::string& pattern) {
    const bool literal = std::any_of(catalogue.rows.begin(), catalogue.rows.end(),
                                     [&](const CatalogueRow& row) { return row.name == pattern; });
    if (literal || pattern.find_first_of("*?[") == std::string::npos) {
        return {&RowByName(catalogue, pattern)};
    }
    std::vector<const CatalogueRow*> rows;
    for (const auto& row : catalogue.rows) {
        if (GlobMatch(pattern, row.name)) {
            rows.push_back(&row);
        }
    }
    if (rows.empty()) {
        throw Error("No entry matches \"" + pattern + "\".");
    }
    return rows;
}

} // namespace quornel::cli
