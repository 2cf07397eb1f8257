// What several commands of quornel-cli share: the TEX file a command works on (the file itself, or an
// archive's TEX entry in a private folder) and the entry a selector names.
#pragma once

#include "archive/ResourceArchive.h"
#include "common/Glob.h"
#include "common/TempFolder.h"
#include "export/PartialTex.h"
#include "tex/Catalogue.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quornel::cli {

// An archive by its extension or by the signature of a local header or of an empty archive's end record.
bool LooksLikeArchive(const std::filesystem::path& path);

// One resource archive, recognised as the window recognises it; the command line needs its TEX entry.
std::unique_ptr<ResourceArchive> OpenArchive(const std::filesystem::path& path, ArchiveUse use);

// The TEX file a command works on: the file itself, or an archive's TEX entry in a private folder that is
// removed at the end, so nothing is left behind on disk.
struct Input {
    std::unique_ptr<ResourceArchive> archive;
    std::unique_ptr<TempFolder> temp;
    std::filesystem::path texPath;
};

Input OpenInput(const std::filesystem::path& path, ArchiveUse use = ArchiveUse::Read);

// For reading only: the TEX entry of an archive Quornel wrote in pieces, brought in piece by piece as the
// reads need it; nullptr for a TEX file or another archive, which OpenInput then opens. inPlace: the stream
// reads the entry itself (see PartialTex).
std::unique_ptr<PartialTex> OpenPartialInput(const std::filesystem::path& path, bool inPlace);

const CatalogueRow& RowByOffset(const Catalogue& catalogue, std::uint32_t offset);
// Error when no entry or several carry the name (these listed by offset).
const CatalogueRow& RowByName(const Catalogue& catalogue, const std::string& name);

// The rows --name selects: the entry carrying that very name (as RowByName), or else, for a pattern with
// `*`, `?` or `[`, every entry it matches. Error when it selects none.
std::vector<const CatalogueRow*> RowsByPattern(const Catalogue& catalogue, const std::string& pattern);

} // namespace quornel::cli
