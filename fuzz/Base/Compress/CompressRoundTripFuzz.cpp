// Every stream written to an archive is compressed first, whatever its bytes (downloads among
// them): the compressor, given any data and an older version of it, writes within the source's
// size and what it writes decompresses to the data again. Input: byte 0 chooses the method
// (bit 0: delta) and, for the delta method, the old version's share of the rest (the old data
// first, then the new); with bit 1 the new data is the old one with the rest of the input
// written over its middle, so that old-data matches are found.
#include "Base/Compress/Compress.h"
#include "Base/Compress/Decompress.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 18))
        return 0;
    const u8        mode = data[0];
    std::vector<u8> rest(data + 1, data + size);
    std::vector<u8> source, old;
    if (!(mode & 1)) {
        source = rest;
    } else if (!(mode & 2)) {
        const size_t oldBytes = rest.size() * (mode >> 2) / 63;
        old.assign(rest.begin(), rest.begin() + (std::ptrdiff_t)oldBytes);
        source.assign(rest.begin() + (std::ptrdiff_t)oldBytes, rest.end());
    } else {
        // The old version is the input repeated; the new one keeps its ends and takes the input
        // in its middle.
        const u32 copies = 1 + (u32)(mode >> 2) % 8;
        for (u32 i = 0; i < copies; ++i)
            old.insert(old.end(), rest.begin(), rest.end());
        source = old;
        const size_t at = source.size() / 3;
        std::memcpy(source.data() + at, rest.data(), std::min(rest.size(), source.size() - at));
        std::reverse(source.begin() + (std::ptrdiff_t)at, source.begin() + (std::ptrdiff_t)(at + rest.size() / 2));
    }

    const u32       bytes = (u32)source.size();
    std::vector<u8> packed(bytes);  // exactly the room the compressor may use
    u32             packedBytes = bytes;
    CmpCompress(packed.data(), &packedBytes, source.data(), bytes, old.empty() ? nullptr : old.data(), (u32)old.size(), 0);
    if (packedBytes > bytes)
        abort();
    if (packedBytes == bytes) {
        if (bytes && std::memcmp(packed.data(), source.data(), bytes))
            abort();  // stored: the source unchanged
        return 0;
    }
    std::vector<u8> compressed(packed.begin(), packed.begin() + packedBytes);
    std::vector<u8> out(bytes);
    if (!CmpDecompress(out.data(), bytes, compressed.data(), packedBytes, old.empty() ? nullptr : old.data(), (u32)old.size()))
        abort();
    if (out != source)
        abort();
    return 0;
}
