// Arbitrary server bytes on a game connection past a fixed key exchange, with every table of the
// game channel registered here (the character, cinematic and gadget messages, the base messages
// and the account tables): the input is the plain stream, encrypted with the server's key stream
// and cut into chunks (one length byte, 0 meaning 256, then that many bytes). The character client
// runs over the real agent layer in the run's one event context, with four character agents for
// the messages to name (1 and 2 of monster classes 0 and 1, 3 and 4 of players 1 and 2, agent 3
// the controlled character); its notices and the gadget notices go nowhere,
// the downloader takes no requests (download list entries go no further), the mission client's
// network calls do nothing (a redirect never starts a real connection), the default archive is a
// fresh one in the run's temporary folder and the modules above
// it keep their defaults. A message that breaks a layout fails the
// connection; no handler may assert. The character client is reset after each input, and the
// text result buffers go back to their pool as at the end of a frame.
#include "Account/Cli/AccountCliTest.h"
#include "Char/Cli/ChCliBase.h"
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
#include "Engine/Text/Text.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../../Mission/Cli/MissionFuzzKit.h"
#include "Support/AgentSpawn.h"
#include "Support/FuzzGameConn.h"

namespace {

void Ignore(u32, const void*, const void*) {}
void IgnoreAccount(u32, const void*) {}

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

// The character agents the stream's messages may name; player 1's is given control as the
// server gives it.
void SpawnCharacters() {
    const u32 classes[] = {CHAR_CLASS_MONSTER_BASE, CHAR_CLASS_MONSTER_BASE + 1, CHAR_CLASS_PLAYER_BASE + 1,
                           CHAR_CLASS_PLAYER_BASE + 2};
    for (u32 i = 0; i < 4; ++i)
        SpawnTestAgent(i + 1, AGENT_DEF_CHAR, classes[i], 1000.0f + 100.0f * (float)i, 1000);
    if (CChCliBase* base = ChCliBaseOfAgent(3)) {
        AgentNotification n{AGENT_NOTIFY_EVENT, 3, AGENT_DEF_CHAR, base->m_slot, 3, AGENT_DEF_CHAR, base->m_slot, 1};
        base->Notify(&n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As in the program, a data archive is open before any connection: a mission redirect's
    // preload reads its record from it.
    if (!missionfuzz::Archive())
        return 0;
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
    SpawnCharacters();

    vyfuzz::FuzzConnFeed(vyfuzz::FuzzConnCreate(MSG_PROTOCOL_GAME), data, size, [](u32 result) { return result != 0; });

    CharCliContextReset();
    AgentClearAll(true);
    ChCliSetBroadcastProcForTest(nullptr);
    GadgetCliSetBroadcastProcForTest(nullptr);
    AccountCliSetBroadcastProcForTest(nullptr);
    EventContextPump(context, s_now += 16);  // the posted events go
    TextRecycleBuffers();                    // as each frame does: the texts coded for this input go back to the pool
    return 0;
}
