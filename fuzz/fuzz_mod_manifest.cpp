// Feeds arbitrary bytes as a mod's mod.json: a manifest read is one ManifestText writes again to the same
// manifest, and every entry's member name stays inside the mod's entries/ folder.
#include "FuzzSupport.h"
#include "common/Error.h"
#include "workspace/ModFile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quornel;
    ModManifest manifest;
    try {
        manifest = ParseManifest(std::span(data, size));
    } catch (const Error&) {
        return 0;
    }
    for (const ModEntry& e : manifest.entries) {
        QUORNEL_FUZZ_CHECK(!e.name.empty());
        QUORNEL_FUZZ_CHECK(e.File().rfind("entries/", 0) == 0 && e.File().find("..") == std::string::npos);
    }
    const std::string again = ManifestText(manifest);
    QUORNEL_FUZZ_CHECK(ParseManifest(std::span(reinterpret_cast<const std::uint8_t*>(again.data()),
                                               again.size())) == manifest);
    return 0;
}
