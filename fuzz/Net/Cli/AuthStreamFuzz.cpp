// Arbitrary server bytes into a live authentication session after a fixed handshake, the
// receivers and their posted events included. The input cuts itself into chunks: one length byte
// (0 means 256) and that many bytes. Once the feed has failed the session is lost and the
// remaining chunks are dropped as the switchboard would.
#include "GcFuzzSession.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gcfuzz::CSession session;
    for (size_t at = 0; at < size;) {
        size_t bytes = data[at++];
        bytes = bytes ? bytes : 256;
        if (bytes > size - at)
            bytes = size - at;
        const int result = session.Feed(data + at, (u32)bytes);
        ASSERT(result == 0 || result == 1);
        at += bytes;
        if (!result)
            break;
    }
    return 0;
}
