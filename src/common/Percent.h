#pragma once

#include <cstdint>

namespace quornel {

// 100 * n / total rounded to the nearest integer, a half going to the even neighbour
// (1 of 8 is 12.5 -> 12, 3 of 8 is 37.5 -> 38). A total of 0 counts as done: 100.
int PercentOf(std::uint64_t n, std::uint64_t total);

} // namespace quornel
