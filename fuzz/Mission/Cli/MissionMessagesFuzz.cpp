// Mission messages from a server: the input is a script of steps, each a message chosen from the
// mission channel's 68 receive layouts with its fields drawn from the input (small values most of
// the time, so that messages meet the same bars, counters, pages, games, teams and
// tournaments), encoded from the wire layouts and fed through a game connection into a fresh
// mission context; a few steps call what the windows and the game view call (the frame's update,
// the clock, bars, feat pages, observable games, stage requests), change the map or reset the
// context. The run has one event context, whose clock starts a minute before the millisecond
// count wraps. A message that breaks a rule may fail the connection (a new one is made); nothing
// asserts. After the script every query of the windows runs over what the context holds, the
// mission context resets and the text result buffers go back to their pool as at the end of a frame.
#include "MissionFuzzKit.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstMission.h"
#include "Const/ConstTest.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"

#include "Support/FuzzWireScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Wire fields: 1, 2, 4 integers; sN a string of fewer than N units; bN a block of N bytes; kN a
// u16 count of at most N bytes; rN a byte count of at most N elements of the fields after it.
#define TOURNAMENT "4 1 4 4 4 4 4 4 1 1 1 1 1 2 2 2 2 2 4 1 1 4 1"
struct Layout {
    u32         id;
    const char* fields;
};
const Layout s_layouts[] = {
    {0x16e, "1"}, {0x16f, ""}, {0x170, ""}, {0x171, TOURNAMENT}, {0x172, "4"}, {0x173, "4"}, {0x174, TOURNAMENT},
    {0x175, "4 2 1 s64"}, {0x176, "4 2"}, {0x177, "4 2 1 s64"},
    {0x178, "2 s64 s6 2 1 1 1 1 2 2 1 1 1 1 2 2 4 4 4 1"}, {0x179, "4 2 1"}, {0x17a, "1"}, {0x17b, ""},
    {0x17c, "1 1 1 1"}, {0x17d, "s20"}, {0x17e, ""}, {0x17f, "4"}, {0x180, "s122 1 4 4"}, {0x181, "4"},
    {0x182, "s122 1"}, {0x183, "s128 4"}, {0x184, "s128 s256"}, {0x185, "s128 4"}, {0x186, ""}, {0x187, "4"},
    {0x188, "b16 s20 2 k1024"}, {0x189, ""}, {0x18a, ""}, {0x18b, "4"}, {0x18c, "1"}, {0x18d, "2"}, {0x18e, ""},
    {0x18f, "2 2 4"}, {0x190, "1 4"}, {0x191, "2"}, {0x192, "2 1 1 1 4 s64 r8 s20"}, {0x193, "2 1"},
    {0x194, "1"}, {0x195, "4 4 4 2 1 1 b8"}, {0x196, "k1024"}, {0x197, "1 2 4"}, {0x198, "1"},
    {0x199, "4 2 1 4 1 1"}, {0x19a, "4 4"}, {0x19b, "2"}, {0x19c, "s122"},
    {0x19d, "4 2 2 1 1 1 r2 1 1 1 1 1 1 1 2 1 s48"}, {0x19e, ""}, {0x19f, "r16 2 4"},
    {0x1a0, "1 s122 s122 1 4 4 4 4"}, {0x1a1, "1"}, {0x1a2, "1 1 4 4 4 4"}, {0x1a3, "1 s122 s122"},
    {0x1a4, "4 2 1 4 1 1 4 4 4 2 1 1 s20 b8"}, {0x1a5, "b24 4 1 2 1 4"},
    {0x1a6, "1 1 4 s122 4 s122 4 1 1"}, {0x1a7, "1"}, {0x1a8, "1 4"}, {0x1a9, "1 4"}, {0x1aa, "1"},
    {0x1ab, "4"}, {0x1ac, "2 4 4 s20"}, {0x1ad, "2 4 1 1 1 s20"}, {0x1ae, "2 1 1 1 1 1 2 1 4 4 s32 s6"},
    {0x1af, "s122"}, {0x1b0, "4"}, {0x1b1, "2 1 4"},
};
constexpr u32 LAYOUTS = sizeof(s_layouts) / sizeof(s_layouts[0]);
static_assert(LAYOUTS == 68);

using fuzzwire::Connect;
using fuzzwire::Feed;
using fuzzwire::Put;
using fuzzwire::Reader;
using fuzzwire::Split;

void Encode(Reader& in, const std::vector<std::string>& fields, size_t first, std::vector<u8>& m) {
    for (size_t f = first; f < fields.size(); ++f) {
        const std::string& field = fields[f];
        const u32 n = field.size() > 1 ? (u32)std::stoul(field.substr(1)) : 0;
        if (field[0] == 's') {
            const u32 chars = in.Byte() % (n + 1);  // one past the limit fails in the message layer
            Put(m, chars, 2);
            for (u32 c = 0; c < chars; ++c) {
                const u32 pick = in.Byte();
                Put(m, pick < 0xF0 ? 'a' + pick % 26 : (pick - 0xF0), 2);  // now and then a control unit
            }
        } else if (field[0] == 'b') {
            for (u32 c = 0; c < n; ++c)
                Put(m, in.Byte(), 1);
        } else if (field[0] == 'k') {
            const u32 count = in.Byte() & 1 ? in.Value(2) % (n + 2) : in.Byte() % 16;
            Put(m, count, 2);
            for (u32 c = 0; c < count; ++c)
                Put(m, in.Byte(), 1);
        } else if (field[0] == 'r') {
            const u32 count = in.Byte() % (n + 2);
            Put(m, count, 1);
            for (u32 c = 0; c < count && in.More(); ++c)
                Encode(in, fields, f + 1, m);
            return;  // the array ends the message
        } else {
            const u32 bytes = (u32)(field[0] - '0');
            Put(m, in.Value(bytes), bytes);
        }
    }
}

// Maps 1 to 4 are of types 0, 3, 4 and 15.
MissionClientData s_maps[5];

// A step of the windows, the game view or the travel.
void Call(Reader& in) {
    switch (in.Byte() % 12) {
        case 0: MissionCliUpdate((f32)in.Value(1) / 16.0f); break;
        case 1: {
            u32 out;
            MissionCliGetClockTime(&out);
            break;
        }
        case 2: MissionCliRequestFeatPage(in.Value(2), in.Value(1)); break;
        case 3: MissionCliRequestObservableGames(); break;
        case 4: {
            const u32 count = MissionCliGetObservableGameCount();
            if (count)
                MissionCliObserveGame(MissionCliGetObservableGame(in.Byte() % count)->gameKey);
            break;
        }
        case 5: MissionCliRequestTournamentStage(in.Value(4), in.Value(2)); break;
        case 6: MissionCliSetMapForTest(in.Byte() % 3, in.Byte() % 5); break;
        case 7: MissionCliResetContextForTest(); break;
        default: {
            TimeContextAdvance(in.Value(4));
            break;
        }
    }
}

// Every query of the windows over what the context holds.
void Check() {
    u32 out = 0;
    MissionCliGetClockTime(&out);
    for (u32 id = 0; id < MISSION_PROGRESS_BARS + 2; ++id) {
        MissionCliProgressBar bar;
        if (MissionCliGetProgressBar(id, &bar) && (bar.id != id || !(bar.fill >= 0.0f && bar.fill <= 1.0f)))
            abort();
    }
    for (u32 index = 0; index < 256; ++index)
        MissionCliGetScoreTime(index);
    for (u32 n = 0; n < MissionCliGetObservableGameCount(); ++n) {
        const MissionCliObservableGame* game = MissionCliGetObservableGame(n);
        if (!game || game->teamCount > 2 || !MissionCliFindObservableGame(game->gameKey))
            abort();
        for (u32 t = 0; t < game->teamCount; ++t)
            if (!game->teams[t].name)
                abort();
    }
    for (u32 board = 0; board < 4; ++board)
        for (u32 page = 0; page < 4; ++page)
            for (u32 row = 0; row < 8; ++row)
                if (const MissionCliFeatRow* r = MissionCliGetFeatRow(board, page, row))
                    if (!r->text || r->nameCount > 8)
                        abort();
    u32 cursor = 0;
    while (MissionCliNextTournament(&cursor)) {
    }
    if (MissionCliGetMap() == MISSION_MAP_GAME) {
        std::vector<u32> keys;
        MissionCliGetTeamKeys(&keys);
        for (u32 party = 0; party < 16; ++party) {
            MissionCliGetPartyName(party);
            MissionCliGetPartyTabard(party);
            MissionCliGetPartyIdValue2(party);
        }
    }
    MissionCliUpdateTournamentNotice();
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

// One event context for the whole run, as the game has: the travel's timers run in it and the
// mission context lives in its property slots; its clock starts a minute before the millisecond
// count wraps.
EventContext* Context() {
    if (!s_context) {
        EvtTestSetCreateBinding(0x7003);
        EventSetFrameRate(0);
        s_context = EventContextCreate(OnStart, 0, nullptr, nullptr);
        ASSERT(s_context);
        s_now = s_context->createTime;
        EventContextPump(s_context, s_now);
        PropContextSet(s_context->prop);
        ((TimeContext*)PropGetSlot(PROP_SLOT_TIME))->ms = 0xFFFFFFFFu - 60000;
        std::atexit(TearDownAtExit);
    }
    return s_context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16) || !missionfuzz::Archive())
        return 0;
    s_maps[1].mapType = 0;
    s_maps[2].mapType = 3;
    s_maps[3].mapType = 4;
    s_maps[4].mapType = 15;
    ConstMissionSetTableForTest(s_maps, 5);
    EventContext* context = Context();
    PropContextSet(context->prop);
    MissionCliSetNetProcsForTest(&missionfuzz::Procs());
    MsgRc4 server;
    missionfuzz::Fuzz().conn = Connect(&server);

    Reader in{data, size};
    while (in.More()) {
        const u32 op = in.Byte();
        if (op >= 0xF0) {
            if (op == 0xFF)
                Check();
            else
                Call(in);
            continue;
        }
        const Layout& layout = s_layouts[op % LAYOUTS];
        std::vector<u8> m;
        Put(m, layout.id, 2);
        Encode(in, Split(layout.fields), 0, m);
        Feed(&server, &missionfuzz::Fuzz().conn, m);
    }
    Check();
    MsgConnClose(missionfuzz::Fuzz().conn, 0, 0);
    missionfuzz::Fuzz().conn = nullptr;
    MissionCliResetContextForTest();
    EventContextPump(context, s_now += 16);  // the posted events and due timers go
    MissionCliSetNetProcsForTest(nullptr);
    ConstMissionSetTableForTest(nullptr, 0);
    TextRecycleBuffers();  // as each frame does: the texts coded for this input go back to the pool
    return 0;
}
