// Feeds the block walk that joins deflate pieces arbitrary streams, and libdeflate's streams of arbitrary
// bytes (the first byte chooses which, and the level): where zlib inflates a stream whole, the walk finds the
// same final block, end and inflated size; where the walk takes a stream zlib refuses, zlib refused it for a
// code it does not take (the walk keeps an incomplete code until a missing code is met).
#include "FuzzSupport.h"
#include "archive/Deflate.h"
#include "archive/ZlibWalk.h"

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

bool Says(const char* message, const char* text) {
    return message && std::strcmp(message, text) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 16)) {
        return 0;
    }
    std::vector<std::uint8_t> stream;
    const bool compressed = (data[0] & 1) != 0;
    if (compressed) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(data[0] / 2 % 12 + 1);
        stream.resize(libdeflate_deflate_compress_bound(c, size - 1));
        stream.resize(libdeflate_deflate_compress(c, data + 1, size - 1, stream.data(), stream.size()));
        libdeflate_free_compressor(c);
    } else {
        stream.assign(data + 1, data + size);
    }
    quornel::DeflateWalker walker;
    const auto shape = walker.Walk(stream);
    const quornel::test::ZlibWalk zlib = quornel::test::ZlibWalkOf(stream);
    if (compressed) {
        QUORNEL_FUZZ_CHECK(shape && shape->inflated == size - 1);
    }
    if (zlib.shape) {
        QUORNEL_FUZZ_CHECK(shape);
        QUORNEL_FUZZ_CHECK(shape->finalHeader == zlib.shape->finalHeader);
        QUORNEL_FUZZ_CHECK(shape->end == zlib.shape->end);
        QUORNEL_FUZZ_CHECK(shape->inflated == zlib.shape->inflated);
    } else if (shape) {
        QUORNEL_FUZZ_CHECK(Says(zlib.message, "invalid code lengths set") ||
                           Says(zlib.message, "invalid literal/lengths set") ||
                           Says(zlib.message, "invalid distances set"));
    }
    return 0;
}
