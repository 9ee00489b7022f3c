// Party and tournament messages from a server: the input is a script of steps, each a message
// chosen from the party table and the mission client's tournament messages with its fields drawn
// from the input (small ids most of the time, so that messages meet the same parties, players,
// battles, search entries and tournaments), encoded from the wire layouts and fed through a game
// connection into a fresh party and mission context; a few steps make the player's requests, call
// the character client's updates, change the map or reset the module. A message that breaks a
// rule may fail the connection (a new one is made); nothing asserts. After the script every query
// of the windows runs over what the module holds, and the module resets.
#include "Party/Cli/PartyCli.h"
#include "Party/Cli/PartyCliContext.h"
#include "Party/Cli/PartyCliProcs.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstMission.h"
#include "Const/ConstTest.h"
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Mission/Cli/MissionCliTest.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"

#include "Support/FuzzWireScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Wire fields: 1, 2, 4 integers; sN a string of fewer than N units; hN a u16 count of at most N
// u16 values; rN a byte count of at most N elements of the fields after it.
#define TOURNAMENT "4 1 4 4 4 4 4 4 1 1 1 1 1 2 2 2 2 2 4 1 1 4 1"
#define BATTLE "1 1 s32 4 1 4"
struct Layout {
    u32         id;
    const char* fields;
};
const Layout s_layouts[] = {
    {0x1b2, "2 1"}, {0x1b3, BATTLE}, {0x1b4, ""}, {0x1b5, BATTLE}, {0x1b6, ""}, {0x1b7, "1"}, {0x1b8, "1"},
    {0x1b9, ""}, {0x1ba, ""}, {0x1bb, "2 1 s122"}, {0x1bc, "1"}, {0x1bd, "4"}, {0x1be, "1"},
    {0x1bf, "2 2 s20 1 1"}, {0x1c0, "2 2"}, {0x1c1, "2"}, {0x1c2, "2 2 2 1 1"}, {0x1c3, "2 2 2"}, {0x1c4, "2"},
    {0x1c5, "2"}, {0x1c6, "2"}, {0x1c7, "2"}, {0x1c8, "2"}, {0x1c9, "2"}, {0x1ca, "1"}, {0x1cb, "2 2 1"},
    {0x1cc, "2 2"}, {0x1cd, "2 2"}, {0x1ce, "2 2"}, {0x1cf, "2 2"}, {0x1d0, "2 2"}, {0x1d1, "2 2 1"},
    {0x1d2, "2"}, {0x1d3, "2"}, {0x1d4, "s122"}, {0x1d5, ""}, {0x1d6, "1"}, {0x1d7, "h16 r16 4 4 4"},
    {0x1d8, ""}, {0x1d9, "1 1 s122"}, {0x1db, "2 1"}, {0x1dc, "2 2"}, {0x1dd, "2 2"},
    {0x1de, "2 2 1 1 1 1 1 s32 s20 1 1 1 4"}, {0x1df, "2"}, {0x1e0, "2"}, {0x1e1, "2 1 1"}, {0x1e2, "2 1 1"},
    {0x1e3, "1"}, {0x1e4, "s122"}, {0x1e5, "1"}, {0x1e6, "1"},
    // The tournaments of the mission client.
    {0x16f, ""}, {0x170, ""}, {0x171, TOURNAMENT}, {0x172, "4"}, {0x173, "4"}, {0x174, TOURNAMENT},
    {0x175, "4 2 1 s64"}, {0x176, "4 2"}, {0x177, "4 2 1 s64"},
    {0x178, "2 s64 s6 2 1 1 1 1 2 2 1 1 1 1 2 2 4 4 4 1"}, {0x179, "4 2 1"}, {0x19c, "s122"},
};
constexpr u32 LAYOUTS = sizeof(s_layouts) / sizeof(s_layouts[0]);

using fuzzwire::Connect;
using fuzzwire::Feed;
using fuzzwire::Put;
using fuzzwire::Reader;
using fuzzwire::Split;

void Encode(Reader& in, const std::vector<std::string>& fields, size_t first, std::vector<u8>& m) {
    for (size_t f = first; f < fields.size(); ++f) {
        const std::string& field = fields[f];
        if (field[0] == 's') {
            const u32 limit = (u32)std::stoul(field.substr(1));
            const u32 chars = in.Byte() % (limit + 1);  // one past the limit fails in the message layer
            Put(m, chars, 2);
            for (u32 n = 0; n < chars; ++n) {
                const u32 pick = in.Byte();
                Put(m, pick < 0xF0 ? 'a' + pick % 26 : (pick - 0xF0), 2);  // now and then a control unit
            }
        } else if (field[0] == 'h') {
            const u32 limit = (u32)std::stoul(field.substr(1));
            const u32 count = in.Byte() % (limit + 2);
            Put(m, count, 2);
            for (u32 n = 0; n < count; ++n)
                Put(m, in.Value(2), 2);
        } else if (field[0] == 'r') {
            const u32 limit = (u32)std::stoul(field.substr(1));
            const u32 count = in.Byte() % (limit + 2);
            Put(m, count, 1);
            for (u32 n = 0; n < count && in.More(); ++n)
                Encode(in, fields, f + 1, m);
            return;  // the array ends the message
        } else {
            const u32 bytes = (u32)(field[0] - '0');
            Put(m, in.Value(bytes), bytes);
        }
    }
}

MsgConn* s_conn;

const MissionCliNetProcs& NetProcs() {
    static const MissionCliNetProcs s_procs = {
        [] { return s_conn; },
        [](u32, u32, u32, u32, const char16_t*, const u8*, const u8*, u32) {},
        [] {},
        [](u32, u32, const NetAddress*, u32, u32, u32) {},
        [](u32) {},
        [](u32) {},
        [] { return 7u; },
        [](u32) {},
        [] { return 0u; },
        [](u32) { return (u64)0; },
        [](u32) { return (u64)0; },
        [](u8 id[16]) { std::memset(id, 0, 16); },
        [](u32, const u32*, u32) {},
        [] {},
        [] { return false; },
        [](void (*)(), bool) {},
        [](void (*)()) {},
        [] { return false; },
        [] { return 1u; },
        [](u32, u32, f32) {},
        [](u32) {},
        [] {},
        [](f32, u32) {},
    };
    return s_procs;
}

// Maps 1 and 2 are of the notice's types 4 and 15.
MissionClientData s_maps[3];

// A step of the player, the interface shell's travel or the character client.
void Call(Reader& in) {
    const u32 own = PartyCliGetPartyId();  // the requests that need the own party only with one
    // The kicks, the invitations by agent or name, ready, the search's cancels and travel from 0xE8 on.
    const u32 step = in.Byte();
    switch (step < 0xE8 ? step % 24 : 24 + step % 8) {
        case 0: if (own) PartyCliMissionRequestStart(); break;
        case 1: if (own) PartyCliMissionRequestCancel(); break;
        case 2: if (own) PartyCliEnterBattle(in.Value(1), u"go"); break;
        case 3: if (own) PartyCliEnterTournament(in.Value(4)); break;
        case 4: if (own) PartyCliEnterMission(in.Value(1)); break;
        case 5: if (own) PartyCliEnterMap(in.Byte() & 1 ? CONST_MISSIONS : in.Value(2), in.Value(4), in.Value(1)); break;
        case 6: if (own) PartyCliLeaveQueue(); break;
        case 7: PartyCliRedirect(); break;
        case 8: if (own) PartyCliLeave(); break;
        case 9: if (own) PartyCliInvitePlayer(in.Value(2)); break;
        case 10: {
            std::vector<u32> in_;
            PartyCliGetInvitesIn(&in_);
            if (own && !in_.empty())
                (in.Byte() & 1 ? PartyCliAcceptInvite : PartyCliDeclineInvite)(in_[in.Byte() % in_.size()]);
            break;
        }
        case 11: {
            std::vector<u32> out;
            PartyCliGetInvitesOut(&out);
            if (own && !out.empty())
                PartyCliCancelInvite(out[in.Byte() % out.size()]);
            break;
        }
        case 12: PartyCliSetCalledTarget(in.Value(2), in.Value(2)); break;
        case 13: PartyCliAddAlly(in.Value(2), in.Value(2)); break;
        case 14: PartyCliRemoveAlly(in.Value(2), in.Value(2)); break;
        case 15: PartyCliSearchSet(in.Value(1), u"desc", in.Value(2)); break;
        case 16: PartyCliSearchRequest(in.Value(2)); break;
        case 17: PartyCliSearchSetCategory(in.Value(1)); break;
        case 18: PartyCliShowCandidates(); break;
        case 19: MissionCliRequestTournamentStage(in.Value(4), in.Value(2)); break;
        case 20: MissionCliSetMapForTest(MISSION_MAP_OUTPOST, in.Byte() % 3); break;
        case 21: PartyCliReset(); break;
        case 22: MissionCliResetContextForTest(); break;
        case 23: if (own) PartyCliSetMode(in.Byte() & 1); break;
        case 24: if (own) PartyCliInviteAgent(in.Value(2)); break;
        case 25: if (own) PartyCliInviteByName(in.Byte() & 1 ? u"Orin" : u""); break;
        case 26: {  // mostly a henchman the own party holds
            const u32 count = PartyCliGetHenchmanCount(0);
            const u32 pick = in.Byte();
            if (own)
                PartyCliKickHenchman(count && pick < 0xC0 ? PartyCliGetHenchman(0, pick % count)->agentId : in.Value(2));
            break;
        }
        case 27: {  // mostly a player of the own party
            const u32 count = PartyCliGetPlayerCount(0);
            const u32 pick = in.Byte();
            if (own)
                PartyCliKickPlayer(count && pick < 0xC0 ? PartyCliGetPlayer(0, pick % count)->playerId : in.Value(2));
            break;
        }
        case 28: if (own) PartyCliSetReady(in.Byte() & 1); break;
        case 29: PartyCliSearchRemove(); break;
        case 30: PartyCliSearchRequestCancel(in.Value(2)); break;
        default: PartyCliTravelToMap(in.Value(2), in.Value(1), in.Value(2), in.Value(1), in.Value(1)); break;
    }
}

// A party's indexes of its henchmen and heroes agree with its lists.
void CheckIndexes(const PartyClient::Party* party) {
    if (!party)
        return;
    std::unordered_set<u32> henchmen;
    for (const PartyCliHenchmanEntry& h : party->henchmen)
        if (!henchmen.insert(h.agentId).second)
            abort();  // listed twice
    std::unordered_map<u32, u32> heroes;
    for (const PartyCliHeroEntry& h : party->heroes)
        ++heroes[h.agentId];
    if (henchmen != party->henchmanIds || heroes != party->heroAgents)
        abort();
}

// Every query of the windows over what the module holds.
void Check() {
    PyCliContext* context = PartyCliGetContext();
    for (const PartyClient::Party* party : context->parties)
        CheckIndexes(party);
    CheckIndexes(context->m_partyBuilding);
    for (u32 party = 0; party < 64; ++party) {
        const u32 members = PartyCliGetMemberCount(party);
        for (u32 n = 0; n < members; ++n) {
            const PartyCliMemberEntry* m = PartyCliGetMember(party, n);
            if (!m || m->position != n)
                abort();
            const PartyCliMemberEntry* found =
                m->kind ? PartyCliFindMemberByAgent(party, m->id) : PartyCliFindMemberByPlayer(party, m->id);
            if (!found || found->id != m->id)
                abort();
        }
        for (u32 n = 0; n < PartyCliGetPlayerCount(party); ++n) {
            PartyCliIsPlayerReady(party, PartyCliGetPlayer(party, n)->playerId);
            PartyCliIsPlayerInvited(PartyCliGetPlayer(party, n)->playerId);
        }
        for (u32 n = 0; n < PartyCliGetHeroCount(party); ++n) {
            u32 owner;
            if (!PartyCliFindHero(party, PartyCliGetHero(party, n)->agentId, &owner))
                abort();
        }
        for (u32 n = 0; n < PartyCliGetHenchmanCount(party); ++n) {
            u32 at;
            if (!PartyCliFindHenchman(party, PartyCliGetHenchman(party, n)->agentId, &at) || at > n)
                abort();
        }
        for (u32 n = 0; n < PartyCliGetAllyCount(party); ++n)
            if (!PartyCliFindMemberByAgent(party, *PartyCliGetAlly(party, n)))
                abort();
        PartyCliGetExtraCount(party);
    }
    for (u32 n = 0; n < PartyCliGetBattleCount(); ++n)
        if (const PartyCliBattle* battle = PartyCliGetBattle(n); battle && battle->index != n)
            abort();
    for (u32 n = 0; PartyCliGetCaller(n); ++n) {
    }
    u32 cursor = 0;
    while (PartyCliNextBattle(&cursor)) {
    }
    cursor = 0;
    while (const PartyCliSearchEntry* entry = PartyCliSearchNext(&cursor)) {
        if (PartyCliGetSearchEntry(entry->searchId) != entry)
            abort();
        PartyCliSearchHasRequestFrom(entry->searchId);
        PartyCliSearchHasRequestTo(entry->searchId);
    }
    cursor = 0;
    while (const MissionCliTournament* t = MissionCliNextTournament(&cursor)) {
        for (u32 stage = 0; stage < t->stages.size(); ++stage)
            for (u32 n = 0; n < MissionCliGetStandingCount(t->id, stage); ++n)
                if (MissionCliGetStandingEntry(t->id, stage, n)->position != n + 1)
                    abort();
    }
    MissionCliUpdateTournamentNotice();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    s_maps[1].mapType = 4;
    s_maps[2].mapType = 15;
    ConstMissionSetTableForTest(s_maps, 3);
    PropContext* prop = PropContextCreate(0);
    PropContextSet(prop);
    MissionCliSetNetProcsForTest(&NetProcs());
    PartyCliSetConnProcForTest([] { return s_conn; });
    MsgRc4 server;
    s_conn = Connect(&server);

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
        Feed(&server, &s_conn, m);
    }
    Check();
    MsgConnClose(s_conn, 0, 0);
    s_conn = nullptr;
    PartyCliReset();
    MissionCliResetContextForTest();
    PartyCliSetConnProcForTest(nullptr);
    MissionCliSetNetProcsForTest(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    ConstMissionSetTableForTest(nullptr, 0);
    return 0;
}
