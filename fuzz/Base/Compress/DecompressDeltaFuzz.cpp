// Delta-method streams against a fixed old buffer, framed as in DecompressFuzz: old-data
// matches must stay inside the old data, whatever offsets and lengths the stream claims.
#include "Base/Compress/Decompress.h"

#include <vector>

namespace {

const std::vector<u8>& OldData() {
    static const std::vector<u8> s_old = [] {
        std::vector<u8> old(8192);
        u32             state = 12345;
        for (u8& b : old) {
            state = state * 1103515245u + 12345u;
            b     = (u8)(state >> 24);
        }
        return old;
    }();
    return s_old;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1 << 20))
        return 0;
    u32 extra = (u32)data[0] | ((u32)data[1] << 8);
    u32 compressedBytes = (u32)size - 2;
    std::vector<u8>        compressed(data + 2, data + size);
    std::vector<u8>        output(compressedBytes + extra);
    const std::vector<u8>& old = OldData();
    CmpDecompress(output.data(), (u32)output.size(), compressed.data(), compressedBytes, old.data(), (u32)old.size());
    return 0;
}
