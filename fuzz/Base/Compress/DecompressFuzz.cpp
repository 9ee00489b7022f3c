// Plain-method streams from arbitrary bytes: the first two bytes choose how much output is
// promised beyond the stream's own size, the rest is the stream. Decoding either succeeds or
// reports corrupt data; it never reads or writes outside the exactly sized buffers.
#include "Base/Compress/Decompress.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1 << 20))
        return 0;
    u32 extra = (u32)data[0] | ((u32)data[1] << 8);
    u32 compressedBytes = (u32)size - 2;
    // Own copies so that the sanitizer sees the exact ends of both buffers.
    std::vector<u8> compressed(data + 2, data + size);
    std::vector<u8> output(compressedBytes + extra);
    CmpDecompress(output.data(), (u32)output.size(), compressed.data(), compressedBytes, nullptr, 0);
    return 0;
}
