// zlib's view of a raw deflate stream, the reference the block walk is held to: where the final block
// starts and where the stream ends, to the bit, and how many bytes it inflates to. inflate with Z_BLOCK
// stops at the start of each block and at the end of the last, data_type telling which.
#pragma once

#include "archive/Deflate.h"

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quornel::test {

struct ZlibWalk {
    std::optional<DeflateShape> shape; // set where the stream is whole and nothing follows it
    const char* message = nullptr;     // zlib's reason otherwise, if it gave one (a static text)
};

inline ZlibWalk ZlibWalkOf(const std::vector<std::uint8_t>& stream) {
    ZlibWalk walk;
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        walk.message = "inflateInit2 failed";
        return walk;
    }
    std::vector<std::uint8_t> out(std::size_t{1} << 16);
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    DeflateShape shape;
    int ret = Z_OK;
    while (ret == Z_OK) {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        ret = inflate(&zs, Z_BLOCK);
        const std::uint64_t bit = std::uint64_t{zs.total_in} * 8 - static_cast<unsigned>(zs.data_type & 63);
        if (ret == Z_OK && (zs.data_type & 128)) {
            ((zs.data_type & 64) ? shape.end : shape.finalHeader) = bit;
        } else if (ret == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            ret = Z_DATA_ERROR; // cut short
        }
    }
    shape.inflated = zs.total_out;
    if (ret == Z_STREAM_END && zs.avail_in == 0 && (shape.end + 7) / 8 == stream.size()) {
        walk.shape = shape;
    }
    walk.message = zs.msg;
    inflateEnd(&zs);
    return walk;
}

} // namespace quornel::test
