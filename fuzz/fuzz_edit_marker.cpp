// Feeds arbitrary bytes as the marker of an edit's temporary folder, which any later run reads when it tidies
// the temporary directory: a marker read is one FormatEditMarker writes again to the same marker, and its
// picture's name never leaves the folder.
#include "FuzzSupport.h"
#include "common/KeptEdits.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quornel;
    const std::optional<EditMarker> marker = ParseEditMarker(std::span(data, size));
    if (!marker) {
        return 0;
    }
    QUORNEL_FUZZ_CHECK(!marker->picture.empty());
    QUORNEL_FUZZ_CHECK(marker->picture.find_first_of("/\\") == std::string::npos);
    QUORNEL_FUZZ_CHECK(marker->picture != "." && marker->picture != "..");
    const std::string again = FormatEditMarker(*marker);
    const auto reread =
        ParseEditMarker(std::span(reinterpret_cast<const std::uint8_t*>(again.data()), again.size()));
    QUORNEL_FUZZ_CHECK(reread && *reread == *marker);
    return 0;
}
