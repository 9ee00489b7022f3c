// A connection past a fixed key exchange gets an arbitrary message stream: the input is the
// plain stream, encrypted here with the server's key stream so that the fuzzer steers what the
// decoder sees. The input cuts itself into chunks: each chunk is one length byte (0 means 256)
// and that many bytes. The feed result is 0 or 1; once 0 it stays 0.
#include "MsgFuzzChannel.h"

#include "Base/Os/Err.h"

#include "Support/FuzzGameConn.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    u32 last = 1;
    vyfuzz::FuzzConnFeed(msgfuzz::Create(), data, size, [&last](u32 result) {
        ASSERT(result == 0 || result == 1);
        ASSERT(last || !result);
        last = result;
        return true;  // a refused chunk does not end the feed: later ones must be refused too
    });
    return 0;
}
