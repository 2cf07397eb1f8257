/*
 * Turns an archive's catalogue into a small checksummed file and back, and keeps such files in one
 * folder. Store encodes the key and rows and writes them to the file FileFor names; Find reads
 * that file, has ParseCachedCatalogue check it, and hands out the rows only when the key inside
 * equals the one asked for. EncodeCachedCatalogue and ParseCachedCatalogue must go through the
 * fields in the same order. Exceptions derived from std::exception end as a miss or as false, so a
 * broken cache costs a fresh read of the archive and nothing more.
 */
#include "workspace/CatalogueCache.h"

#include "common/AtomicFile.h"
#include "common/ByteIo.h"
#include "common/FileStream.h"
#include "common/platform/Platform.h"
#include "settings/Settings.h"

#include <system_error>

namespace quornel {

namespace fs = std::filesystem;

namespace {

// Raise this whenever the layout written by EncodeCachedCatalogue changes: the parser refuses
// another number, so older files become misses and are replaced by the next store.
constexpr std::uint32_t kCacheVersion = 1;
constexpr std::size_t kHeaderSize = 8; // "QCAT" and the version
constexpr std::size_t kChecksumSize = 8;
// Far above 2048 rows of the longest names: anything bigger is not ours.
constexpr std::uint64_t kMaxCacheFileSize = std::uint64_t{16} << 20;
constexpr std::size_t kMaxTypeLength = 4; // a tag's four bytes
constexpr std::size_t kMaxPathLength = 64 * 1024;

// 64-bit FNV-1a: xor the byte in, then multiply, wrapping modulo 2^64. It serves both as the
// checksum and as the source of the file names, so a change here orphans the files already stored.
std::uint64_t Fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) {
        hash = (hash ^ b) * 0x100000001b3ull;
    }
    return hash;
}

// Low half first: 0x0000000100000002 goes out as the 32-bit values 2 and then 1.
void PutU64(ByteWriter& out, std::uint64_t v) {
    out.U32(static_cast<std::uint32_t>(v));
    out.U32(static_cast<std::uint32_t>(v >> 32));
}

// The low half is read in a statement of its own because the operands of | have no fixed order of
// evaluation; two reads in one expression could swap the halves.
std::uint64_t GetU64(ByteReader& in) {
    const std::uint64_t low = in.U32();
    return low | static_cast<std::uint64_t>(in.U32()) << 32;
}

void PutText(ByteWriter& out, const std::string& text) {
    out.U32(static_cast<std::uint32_t>(text.size()));
    out.Chars(text);
}

// nullopt when the length is above limit or the bytes are not there.
std::optional<std::string> GetText(ByteReader& in, std::size_t limit) {
    const std::uint32_t length = in.U32();
    // The length is held against the bytes left before it is used, so a damaged length cannot ask
    // for more text than the file has.
    if (!in.Ok() || length > limit || length > in.Remaining()) {
        return std::nullopt;
    }
    return in.Chars(length);
}

} // namespace

std::vector<std::uint8_t> EncodeCachedCatalogue(const CachedCatalogue& catalogue) {
    std::vector<std::uint8_t> bytes;
    ByteWriter out(bytes);
    out.Chars("QCAT");
    out.U32(kCacheVersion);
    const CatalogueKey& key = catalogue.key;
    PutText(out, key.path);
    PutU64(out, key.size);
    PutU64(out, static_cast<std::uint64_t>(key.modified));
    PutText(out, key.texName);
    out.U32(key.texCrc);
    PutU64(out, key.texSize);
    out.U32(static_cast<std::uint32_t>(catalogue.rows.size()));
    for (const CatalogueRow& row : catalogue.rows) {
        out.U32(row.offset);
        out.U32(row.size);
        out.U32(row.index);
        out.U16(row.width);
        out.U16(row.height);
        out.U32(row.mipCount);
        PutText(out, row.type);
        PutText(out, row.name);
    }
    // The hash is computed before PutU64 appends anything, so it covers exactly the bytes in front
    // of it, which is the body the parser hashes.
    PutU64(out, Fnv1a(bytes));
    return bytes;
}

std::optional<CachedCatalogue> ParseCachedCatalogue(std::span<const std::uint8_t> bytes) {
    // Below 16 bytes (8 of header, 8 of checksum) the subtraction in the next step would wrap
    // around.
    if (bytes.size() < kHeaderSize + kChecksumSize) {
        return std::nullopt;
    }
    const auto body = bytes.first(bytes.size() - kChecksumSize);
    ByteReader tail(bytes.last(kChecksumSize));
    if (GetU64(tail) != Fnv1a(body)) {
        return std::nullopt;
    }
    ByteReader in(body);
    if (in.Chars(4) != "QCAT" || in.U32() != kCacheVersion) {
        return std::nullopt;
    }
    CachedCatalogue catalogue;
    CatalogueKey& key = catalogue.key;
    auto path = GetText(in, kMaxPathLength);
    key.size = GetU64(in);
    key.modified = static_cast<std::int64_t>(GetU64(in));
    auto texName = GetText(in, kMaxPathLength);
    key.texCrc = in.U32();
    key.texSize = GetU64(in);
    const std::uint32_t count = in.U32();
    // The two texts are tested only here, after the numbers behind them were read. If one failed,
    // those numbers are meaningless, but they are thrown away with the rest. The count is bounded
    // before it sizes the reserve below.
    if (!path || !texName || !in.Ok() || count > kOffsetSlotCount) {
        return std::nullopt;
    }
    key.path = std::move(*path);
    key.texName = std::move(*texName);
    catalogue.rows.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        CatalogueRow row;
        row.offset = in.U32();
        row.size = in.U32();
        row.index = in.U32();
        row.width = in.U16();
        row.height = in.U16();
        row.mipCount = in.U32();
        auto type = GetText(in, kMaxTypeLength);
        // The name is read only when the type was, so the one test of name covers a failure of
        // either.
        auto name = type ? GetText(in, kMaxListedNameLength) : std::nullopt;
        if (!name) {
            return std::nullopt;
        }
        row.type = std::move(*type);
        // The kind is not stored; it is derived again from the type text, so the two cannot
        // disagree.
        row.kind = KindOfTypeText(row.type);
        row.name = std::move(*name);
        catalogue.rows.push_back(std::move(row));
    }
    // The body must be used up exactly: bytes left behind the last row make the file invalid even
    // though its checksum fits.
    if (!in.Ok() || in.Remaining() != 0) {
        return std::nullopt;
    }
    return catalogue;
}

fs::path CatalogueCache::DefaultFolder() {
    const fs::path cache = UserFoldersFrom(platform::EnvironmentVariable).cache;
    if (cache.empty()) {
        return {};
    }
#ifdef _WIN32
    return cache / "quornel" / "cache" / "catalogues";
#else
    return cache / "quornel" / "catalogues";
#endif
}

// Two paths may share a hash and so a file. That gives no wrong rows, because Find compares the
// whole key; the two archives merely replace each other's file.
fs::path CatalogueCache::FileFor(const std::string& archivePath) const {
    const std::uint64_t hash =
        Fnv1a(std::span(reinterpret_cast<const std::uint8_t*>(archivePath.data()), archivePath.size()));
    char name[32];
    for (int i = 0; i < 16; ++i) {
        // Takes four bits at a time from the top: i = 0 shifts by 60, i = 15 by 0, which gives 16
        // digits with leading zeros kept.
        name[i] = "0123456789abcdef"[(hash >> (60 - 4 * i)) & 0xF];
    }
    name[16] = '\0';
    return folder_ / (std::string(name) + ".qcat");
}

std::optional<std::vector<CatalogueRow>> CatalogueCache::Find(const CatalogueKey& key) const {
    if (folder_.empty()) {
        return std::nullopt;
    }
    try {
        FileStream in(FileFor(key.path), FileStream::Mode::Read);
        const std::uint64_t size = in.Size();
        if (size > kMaxCacheFileSize) {
            return std::nullopt;
        }
        const std::vector<std::uint8_t> bytes = in.ReadExact(static_cast<std::size_t>(size));
        auto cached = ParseCachedCatalogue(bytes);
        // Besides a hash collision this catches an archive that changed since: its path, and so
        // its file, is the same, but its size, time or TEX entry is not.
        if (!cached || cached->key != key) {
            return std::nullopt;
        }
        return std::move(cached->rows);
    } catch (const std::exception&) {
        return std::nullopt; // not there, unreadable or cut short: read the archive again
    }
}

bool CatalogueCache::Store(const CatalogueKey& key, const std::vector<CatalogueRow>& rows) const {
    if (folder_.empty()) {
        return false;
    }
    try {
        std::error_code ec;
        // The result is not looked at: if the folder could not be made, creating the file in it is
        // what fails.
        fs::create_directories(folder_, ec);
        const std::vector<std::uint8_t> bytes = EncodeCachedCatalogue({key, rows});
        AtomicFile out(FileFor(key.path));
        out.Stream().Write(bytes);
        out.Commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace quornel
