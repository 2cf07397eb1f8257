// Feeds arbitrary bytes as a file of the catalogue cache, which find reads from the user's cache folder: a
// file taken is within the TEX format's bounds and is what EncodeCachedCatalogue writes again, byte for byte.
#include "FuzzSupport.h"
#include "workspace/CatalogueCache.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quornel;
    const auto bytes = std::span(data, size);
    const std::optional<CachedCatalogue> cached = ParseCachedCatalogue(bytes);
    if (!cached) {
        return 0;
    }
    QUORNEL_FUZZ_CHECK(cached->rows.size() <= kOffsetSlotCount);
    for (const CatalogueRow& row : cached->rows) {
        QUORNEL_FUZZ_CHECK(row.name.size() <= kMaxListedNameLength && row.type.size() <= 4);
        QUORNEL_FUZZ_CHECK(row.kind == KindOfTypeText(row.type));
    }
    const std::vector<std::uint8_t> again = EncodeCachedCatalogue(*cached);
    QUORNEL_FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
    return 0;
}
