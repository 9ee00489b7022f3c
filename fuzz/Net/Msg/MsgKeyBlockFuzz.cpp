// The key-agreement block comes from a setting the user can edit: any 136 bytes (a shorter input
// is zero-filled, its length kept as the block's) make a connection whose key record holds at
// most 64 bytes of the client's value, and the server's key record then opens the stream.
#include "MsgFuzzChannel.h"

#include "Net/Msg/MsgTest.h"

#include "Base/Os/Err.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

u32 s_recordBytes = 0;

void Sent(MsgConn*, const void* data, u32 bytes) {
    const u8* record = static_cast<const u8*>(data);
    if (!s_recordBytes) {  // the client's key record: {0, length, value}
        ASSERT(bytes >= 2 && bytes <= 66 && record[0] == 0 && record[1] == bytes && bytes % 4 == 2);
    }
    s_recordBytes += bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    msgfuzz::RegisterOnce();
    u8 block[MSG_KEY_BLOCK_BYTES] = {};
    const u32 blockBytes = size < MSG_KEY_BLOCK_BYTES ? (u32)size : MSG_KEY_BLOCK_BYTES;
    std::memcpy(block, data, blockBytes);
    const u8 secret[20] = {1, 2, 3};
    s_recordBytes = 0;
    MsgTestSetSendProc(Sent);
    MsgConn* mc = MsgConnCreate(nullptr, msgfuzz::PROTOCOL, nullptr, blockBytes, block, 20, secret);
    ASSERT(mc && s_recordBytes);
    const u8 record[22] = {1, 22};
    ASSERT(MsgConnFeed(mc, record, 22, nullptr) == 1);
    ASSERT(MsgConnGetMode(mc) == MSGCONN_MODE_ENCRYPTED);
    MsgTestSetSendProc(nullptr);
    MsgConnClose(mc, 0, 0);
    return 0;
}
