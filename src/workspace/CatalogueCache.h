// The catalogues of archives read before, kept in the user's cache folder so that looking through a game
// folder again inflates nothing. One small file per archive, named by a hash of its path; a file that is
// damaged, of another version or of another key is no hit, and the next store replaces it.
#pragma once

#include "tex/Catalogue.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quornel {

// What must be the same for a kept catalogue to stand for the archive: the archive's full path, its size
// and modification time, and its TEX entry as the ZIP directory tells it (read without inflating).
struct CatalogueKey {
    std::string path; // UTF-8
    std::uint64_t size = 0;
    std::int64_t modified = 0; // the file clock's ticks
    std::string texName;
    std::uint32_t texCrc = 0;
    std::uint64_t texSize = 0; // uncompressed

    bool operator==(const CatalogueKey&) const = default;
};

struct CachedCatalogue {
    CatalogueKey key;
    std::vector<CatalogueRow> rows; // every entry, whatever its kind, in offset-table order
};

// A cache file's bytes: "QCAT", a version, the key, the rows, and a checksum of all before it.
std::vector<std::uint8_t> EncodeCachedCatalogue(const CachedCatalogue& catalogue);
// nullopt for anything but what EncodeCachedCatalogue writes: another version, a bad checksum, a count or a
// length past the TEX format's own bounds (kOffsetSlotCount rows, kMaxListedNameLength name characters).
std::optional<CachedCatalogue> ParseCachedCatalogue(std::span<const std::uint8_t> bytes);

class CatalogueCache {
public:
    // folder holds the cache files (made when the first one is stored); an empty folder keeps nothing.
    explicit CatalogueCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // $XDG_CACHE_HOME/quornel/catalogues (~/.cache when unset), %LOCALAPPDATA%\quornel\cache\catalogues on
    // Windows; empty when the environment names no such folder.
    static std::filesystem::path DefaultFolder();

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path FileFor(const std::string& archivePath) const;

    // The kept rows when the file for key.path holds exactly that key, else nullopt. Never throws.
    std::optional<std::vector<CatalogueRow>> Find(const CatalogueKey& key) const;
    // Keeps rows under key through a temporary file renamed over the old one, so that another process
    // reads the old file or the new one whole. A failure only leaves the cache as it was: false.
    bool Store(const CatalogueKey& key, const std::vector<CatalogueRow>& rows) const;

private:
    std::filesystem::path folder_;
};

} // namespace quornel
