// Arbitrary handshake records (and whatever follows a key record) fed to a new connection,
// cut into chunks by the input: each chunk is one length byte (0 means 256) and that many bytes.
#include "MsgFuzzChannel.h"

#include "Base/Os/Err.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgConn* mc = msgfuzz::Create();
    u32 last = 1;
    for (size_t at = 0; at < size;) {
        size_t bytes = data[at++];
        bytes = bytes ? bytes : 256;
        if (bytes > size - at)
            bytes = size - at;
        const u32 result = MsgConnFeed(mc, data + at, (u32)bytes, nullptr);
        at += bytes;
        ASSERT(result == 0 || result == 1);
        ASSERT(last || !result);
        last = result;
    }
    MsgConnClose(mc, 0, 0);
    return 0;
}
