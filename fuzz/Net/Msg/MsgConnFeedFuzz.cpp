// A connection past a fixed key exchange gets an arbitrary message stream: the input is the
// plain stream, encrypted here with the server's key stream so that the fuzzer steers what the
// decoder sees. The input cuts itself into chunks: each chunk is one length byte (0 means 256)
// and that many bytes. The feed result is 0 or 1; once 0 it stays 0.
#include "MsgFuzzChannel.h"

#include "Base/Os/Err.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgConn* mc = msgfuzz::Create();
    const u8 payload[20] = {};
    u8 key[20] = {};
    key[0] = 1;  // the payload XOR the agreed value 1
    MsgRc4 server;
    MsgRc4Init(&server, 20, key);
    u8 record[22] = {1, 22};
    std::memcpy(record + 2, payload, 20);
    ASSERT(MsgConnFeed(mc, record, 22, nullptr) == 1);

    u32 last = 1;
    std::vector<u8> chunk;
    for (size_t at = 0; at < size;) {
        size_t bytes = data[at++];
        bytes = bytes ? bytes : 256;
        if (bytes > size - at)
            bytes = size - at;
        chunk.resize(bytes);
        MsgRc4Process(&server, chunk.data(), data + at, (u32)bytes);
        at += bytes;
        const u32 result = MsgConnFeed(mc, chunk.data(), (u32)bytes, nullptr);
        ASSERT(result == 0 || result == 1);
        ASSERT(last || !result);
        last = result;
    }
    MsgConnClose(mc, 0, 0);
    return 0;
}
