// Arbitrary account messages on a game connection past a fixed key exchange: the input is the
// plain stream, encrypted here with the server's key stream, cut into chunks (one length byte,
// 0 meaning 256, then that many bytes). After the stream, every committed unlock's texts are
// asked for, and the committed entries must be sorted, one per set bit.
#include "Account/Cli/AccountCli.h"
#include "Account/Cli/AccountCliContext.h"
#include "Account/Cli/AccountCliTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Ignore(u32, const void*) {}

// {version 1, g 2, p = 2^32 - 5, Y = 1}: the agreed value is 1.
void KeyBlock(u8 block[MSG_KEY_BLOCK_BYTES]) {
    std::memset(block, 0, MSG_KEY_BLOCK_BYTES);
    block[0] = 1;
    block[4] = 2;
    std::memset(block + 8, 0xFF, 4);
    block[8] = 0xFB;
    block[72] = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropContext* prop = PropContextCreate(0);
    PropContextSet(prop);
    AccountCliSetBroadcastProcForTest(Ignore);

    u8 block[MSG_KEY_BLOCK_BYTES];
    KeyBlock(block);
    const u8 secret[20] = {1};
    MsgConn* mc = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, nullptr, MSG_KEY_BLOCK_BYTES, block, 20, secret);
    const u8 payload[20] = {};
    u8 key[20] = {};
    key[0] = 1;
    MsgRc4 server;
    MsgRc4Init(&server, 20, key);
    u8 record[22] = {1, 22};
    std::memcpy(record + 2, payload, 20);
    ASSERT(MsgConnFeed(mc, record, 22, nullptr) == 1);

    std::vector<u8> chunk;
    for (size_t at = 0; at < size;) {
        size_t bytes = data[at++];
        bytes = bytes ? bytes : 256;
        if (bytes > size - at)
            bytes = size - at;
        chunk.resize(bytes);
        MsgRc4Process(&server, chunk.data(), data + at, (u32)bytes);
        at += bytes;
        if (!MsgConnFeed(mc, chunk.data(), (u32)bytes, nullptr))
            break;
    }
    MsgConnClose(mc, 0, 0);

    const AcctCliContext* context = AcctCliGetContext();
    const TArray<AcctCliUnlock>& entries = context->m_unlocks.entries;
    for (u32 n = 0; n < entries.Count(); ++n) {
        ASSERT(!n || entries[n - 1].unlockIndex < entries[n].unlockIndex);
        ASSERT(entries[n].firstValue + entries[n].valueCount <= context->m_unlocks.values.Count());
        if (context->m_unlocks.bits.TestBit(entries[n].unlockIndex)) {
            const char16_t* text;
            const char16_t* second;
            AccountCliUnlockGetText(entries[n].unlockIndex, 1, &text, &second);
        }
    }
    AccountCliReset();
    AccountCliSetBroadcastProcForTest(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    return 0;
}
