// Stored archive streams as the file manager meets them at a lock: u16 trailer length (bytes 0-1,
// little-endian), then the stored bytes. The trailer walk and the decompression must reject any
// damage without reading outside the stored bytes or looping.
#include "Base/Rtl/Exe/StreamTrailer.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1 << 20))
        return 0;
    const u32       trailerBytes = (u32)data[0] | ((u32)data[1] << 8);
    std::vector<u8> stored(data + 2, data + size);  // exact size, so overreads are caught
    u32             payload = 0, uncompressed = 0;
    const u32       form    = StreamTrailerExamine(stored.data(), (u32)stored.size(), trailerBytes, &payload, &uncompressed);
    if (form == STREAM_FORM_CORRUPT)
        return 0;
    if (payload + trailerBytes != stored.size())
        __builtin_trap();
    if (form == STREAM_FORM_COMPRESSED) {
        if (uncompressed < payload || uncompressed > STREAM_TRAILER_MAX_BYTES)
            __builtin_trap();
        if (uncompressed <= (4u << 20)) {  // larger claims are valid to examine but costly to fill here
            std::vector<u8> out(uncompressed);
            StreamTrailerDecode(out.data(), uncompressed, stored.data(), payload);
        }
    }
    return 0;
}
