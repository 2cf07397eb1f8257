#include "common/Percent.h"

namespace quornel {

int PercentOf(std::uint64_t n, std::uint64_t total) {
    if (total == 0 || n >= total) {
        return n == 0 && total != 0 ? 0 : 100;
    }
    // Exact integer arithmetic so that no float misrounds a half; step counts stay far below 2^57.
    const std::uint64_t scaled = n * 100u;
    std::uint64_t q = scaled / total;
    const std::uint64_t r = scaled % total;
    if (r * 2 > total || (r * 2 == total && (q & 1u) != 0)) {
        ++q;
    }
    return static_cast<int>(q);
}

} // namespace quornel
