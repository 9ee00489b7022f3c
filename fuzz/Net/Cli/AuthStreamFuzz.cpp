// Arbitrary server bytes into a live authentication session after a fixed handshake, the
// receivers and their posted events included, the input cut into chunks (CSession::FeedChunks).
#include "GcFuzzSession.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gcfuzz::CSession session;
    session.FeedChunks(data, size);
    return 0;
}
