/*
 * Turns a command's path into an opened TEX source and its selectors into catalogue rows.
 * OpenInput gives a TEX path for reading or changing, while OpenPartialInput offers a read-only
 * route and returns null when the caller must fall back to OpenInput. The row lookups return
 * references or pointers into the caller's catalogue, so it must outlive them and its rows must
 * not be reallocated meanwhile.
 */
#include "cli/CommandInput.h"

#include "common/AsciiCase.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "workspace/Container.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace quornel::cli {

bool LooksLikeArchive(const fs::path& path) {
    return quornel::LooksLikeArchive(path);
}

std::unique_ptr<ResourceArchive> OpenArchive(const fs::path& path, ArchiveUse use) {
    return OpenTexArchive(path, use);
}

Input OpenInput(const fs::path& path, ArchiveUse use) {
    OpenedTex opened = OpenTexOf(path, use);
    return Input{std::move(opened.archive), std::move(opened.temp), opened.texPath};
}

std::unique_ptr<PartialTex> OpenPartialInput(const fs::path& path, bool inPlace) {
    // A missing path also gives null here, so reporting it is left to whatever the caller opens
    // next.
    if (!fs::exists(path) || !LooksLikeArchive(path)) {
        return nullptr;
    }
    // The archive object is destroyed at the end of this statement; only the pieces live on, owned
    // by the PartialTex.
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
    // Gathers every match instead of stopping at the first, so that the error can list the offsets
    // to choose from.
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

std::vector<const CatalogueRow*> RowsByPattern(const Catalogue& catalogue, const std::string& pattern) {
    // An exact name wins over its reading as a pattern: with an entry named "wall[1]", that text
    // selects it alone, and throws if two entries carry it.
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
