// Level-9 deflate with libdeflate, fast on large files: the data is cut into pieces of a fixed size that are
// compressed at the same time on the machine's cores and joined into one ordinary deflate stream (each
// piece but the last has its final-block flag cleared and ends with an empty stored block, which brings
// the next piece to a byte boundary). The result depends only on the data, never on the number of cores.
// Internal to archive/.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quornel {

inline constexpr std::size_t kDeflatePiece = std::size_t{2} << 20;

// The raw deflate stream of data. progress, if given, is called on the caller's thread only, with the
// number of input bytes compressed so far; an exception it throws stops the work and leaves the call.
std::vector<std::uint8_t> DeflateLevel9(std::span<const std::uint8_t> data,
                                        const std::function<void(std::uint64_t done)>& progress = {});

} // namespace quornel
