// Arbitrary server bytes on a game connection past a fixed key exchange, with every table of the
// game channel registered here (the character, cinematic and gadget messages, the base messages
// and the account tables): the input is the plain stream, encrypted with the server's key stream
// and cut into chunks (one length byte, 0 meaning 256, then that many bytes). The character client
// runs over the real agent layer without agents in the run's one event context, its notices and the gadget notices go nowhere,
// the downloader takes no requests (download list entries go no further), the mission client's
// network calls do nothing (a redirect never starts a real connection) and the modules above
// it keep their defaults. A message that breaks a layout fails the
// connection; no handler may assert. The character client is reset after each input.
#include "Account/Cli/AccountCliTest.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliTest.h"
#include "Char/Cli/CharCli.h"
#include "Cinematic/CiMsg.h"
#include "Gadget/Cli/GadgetCliMsg.h"
#include "Gadget/Cli/GadgetCliTest.h"
#include "Mission/Cli/MissionCliTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Download/Dn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../../Mission/Cli/MissionFuzzKit.h"

namespace {

void Ignore(u32, const void*, const void*) {}
void IgnoreAccount(u32, const void*) {}

// {version 1, g 2, p = 2^32 - 5, Y = 1}: the agreed value is 1.
void KeyBlock(u8 block[MSG_KEY_BLOCK_BYTES]) {
    std::memset(block, 0, MSG_KEY_BLOCK_BYTES);
    block[0] = 1;
    block[4] = 2;
    std::memset(block + 8, 0xFF, 4);
    block[8] = 0xFB;
    block[72] = 1;
}

void OnStart(const EventInfo*, const void*) {}

EventContext* s_context = nullptr;
u32           s_now = 0;

// At exit, before the worker pool's own teardown: the context ends with its pending events.
void TearDownAtExit() {
    EventContextClose();
    PropContextSet(nullptr);
    for (int n = 0; n < 10 && EventContextPump(s_context, s_now += 16); ++n) {
    }
}

// One event context for the whole run: the base messages post their events into it, and the
// character client's context lives in its property slots.
EventContext* Context() {
    if (!s_context) {
        EvtTestSetCreateBinding(0x7002);
        EventSetFrameRate(0);
        s_context = EventContextCreate(OnStart, 0, nullptr, nullptr);
        ASSERT(s_context);
        s_now = s_context->createTime;
        EventContextPump(s_context, s_now);
        std::atexit(TearDownAtExit);
    }
    return s_context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CinematicMsgLink();
    GadgetCliMsgLink();
    DownloadCreate(false);
    MissionCliSetNetProcsForTest(&missionfuzz::Procs());
    EventContext* context = Context();
    PropContextSet(context->prop);
    float4 rect{0, 0, 20000, 20000};
    AgentSetWorldRect(&rect);
    ChCliSetBroadcastProcForTest(Ignore);
    GadgetCliSetBroadcastProcForTest(Ignore);
    AccountCliSetBroadcastProcForTest(IgnoreAccount);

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

    CharCliContextReset();
    AgentClearAll(true);
    ChCliSetBroadcastProcForTest(nullptr);
    GadgetCliSetBroadcastProcForTest(nullptr);
    AccountCliSetBroadcastProcForTest(nullptr);
    EventContextPump(context, s_now += 16);  // the posted events go
    return 0;
}
