// The party client's context, its lookups and queries, the player's requests with their gates,
// the called targets, allied agents, the membership lock and the reset.
#include "Party/Cli/PartyCliContext.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Comm/Comm.h"
#include "Const/ConstMission.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"

#include <algorithm>
#include <cstring>
#include <new>

using PartyClient::Party;

namespace {

// Marks a table entry without a text of its own. It is compared against and never encoded;
// PartyCliResultText swaps it for TEXT_NO_RESULT.
constexpr u32 TEXT_NONE = 100298;
constexpr u32 TEXT_NO_RESULT = 2599;
// Encoded on its own first and then passed as a parameter into the text of result code 71.
constexpr u32 TEXT_CODE_71_NESTED = 82779;

// Text ids of the result codes (TEXT_NONE: no text).
constexpr u32 N = TEXT_NONE;
// Indexed directly by result code, so the order of the entries is fixed. An N entry shows the
// fallback: code 2 finds N and yields text 2599, while code 43 names 2599 itself and yields the
// same text.
const u32 s_partyResultText[PARTY_RESULT_CODES] = {
    59896, 63117, N,     2582,  2583,  2584,  N,     62668, 55090, 55091,  // 0-9
    2585,  2587,  2588,  2589,  62670, 2590,  2591,  59836, 59837, 61676,  // 10-19
    59897, 64065, 64066, 64067, 61677, 59898, 59838, 59899, 61678, 59900,  // 20-29
    64903, 68607, 80958, 2592,  N,     2593,  2594,  2595,  2596,  2597,   // 30-39
    2598,  N,     N,     2599,  2600,  75274, 77637, 2601,  2602,  2603,   // 40-49
    2604,  2605,  2606,  2607,  2608,  2609,  2610,  2611,  2612,  2613,   // 50-59
    2614,  2615,  57807, 57808, 2616,  51802, 2617,  51803, 2618,  57809,  // 60-69
    2619,  82876, 83575, 83576, 85987, 88098, 88099, 89153, 89154, 89155,  // 70-79
    89156, 33746, 2620,  2621,  2622,  2623,  2624,  2625,  51804,         // 80-88
};

// Ids of the messages the client sends. Each goes out as the first 32-bit word of its record,
// followed by the arguments, if the message has them.
constexpr u32 MSG_C_MISSION_REQUEST_START  = 0x98;
constexpr u32 MSG_C_MISSION_REQUEST_CANCEL = 0x99;
constexpr u32 MSG_C_SET_MODE      = 0x9b;
constexpr u32 MSG_C_ACCEPT_INVITE = 0x9c;
constexpr u32 MSG_C_CANCEL_INVITE = 0x9d;
constexpr u32 MSG_C_DECLINE_INVITE = 0x9e;
constexpr u32 MSG_C_INVITE_AGENT  = 0x9f;
constexpr u32 MSG_C_INVITE_PLAYER = 0xa0;
constexpr u32 MSG_C_INVITE_NAME   = 0xa1;
constexpr u32 MSG_C_LEAVE         = 0xa2;
constexpr u32 MSG_C_LEAVE_QUEUE   = 0xa3;
constexpr u32 MSG_C_ENTER_BATTLE  = 0xa4;
constexpr u32 MSG_C_ENTER_MISSION = 0xa5;
constexpr u32 MSG_C_ENTER_MAP     = 0xa6;
constexpr u32 MSG_C_REDIRECT      = 0xa7;
constexpr u32 MSG_C_KICK_HENCHMAN = 0xa8;
constexpr u32 MSG_C_KICK_PLAYER   = 0xa9;
constexpr u32 MSG_C_SET_READY     = 0xaf;
constexpr u32 MSG_C_TRAVEL_LOCATION = 0xb0;
constexpr u32 MSG_C_TRAVEL_MAP    = 0xb1;
constexpr u32 MSG_C_TRAVEL        = 0xb2;

// One outstanding request of these kinds blocks the others: both gates answer BUSY while one of
// the bits is set, and PartyCliRedirect does nothing.
constexpr u32 PENDING_BITS = PARTY_FLAG_MISSION_REQUEST_PENDING | PARTY_FLAG_LEAVE_QUEUE_PENDING | PARTY_FLAG_ENTER_PENDING;

// Empty until PartyCliSetAgentViewProcs fills it, so each call through it tests its pointer first.
PartyCliAgentViewProcs s_av = {};

u32 UiId(const PyCliContext* context, const Party* party) {
    return PartyCliUiId(context, party);
}

// For requests that consist of the message id alone; the record is just those four bytes.
bool SendId(u32 id) { return PartyCliSend(sizeof(id), &id); }

// The gates' refusal of a mission request: chat line and UI_MSG_PARTY_ERROR.
void RefuseRequest(u32 code) {
    const char16_t* text = PartyCliResultText(code);
    PartyCliPostResult(text);
    const PartyCliCodeMsg payload = {code, text};
    PartyCliBroadcast(UI_MSG_PARTY_ERROR, &payload);
}

void RefuseEnter(PyCliContext* context, u32 code) {
    context->partyFlags &= ~PARTY_FLAG_ENTER_PENDING;
    const PartyCliEnterMsg payload = {code, PARTY_ENTER_SUBCODE_REFUSED, PartyCliResultText(code)};
    PartyCliBroadcast(UI_MSG_PARTY_ENTER_RESULT, &payload);
}

// Picks the refusal code for a mission request. The state is tested before leadership, so a member
// who is not the leader, asking in the wrong state, gets WRONG_STATE. A pending request is tested
// last and overrides both, so the same member gets BUSY while one is outstanding.
u32 RequestGate(bool active) {
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    u32 code = !active ? PARTY_RESULT_WRONG_STATE
               : (context->partyFlags & PARTY_FLAG_LEADER) ? PARTY_RESULT_OK
                                                           : PARTY_RESULT_NOT_LEADER;
    if (context->partyFlags & PENDING_BITS)
        code = PARTY_RESULT_BUSY;
    return code;
}

// Shared path of the start and cancel requests: gate, send, then mark as pending. A refusal is
// shown to the player; a failed send only returns 0.
u32 MissionRequest(bool active, u32 msgId) {
    const u32 code = RequestGate(active);
    if (code != PARTY_RESULT_OK) {
        RefuseRequest(code);
        return 0;
    }
    if (!SendId(msgId))
        return 0;
    // Set only after the record went out. Setting it before a send that fails would leave both
    // gates answering BUSY for a request the server never got.
    PartyCliGetContext()->partyFlags |= PARTY_FLAG_MISSION_REQUEST_PENDING;
    return 1;
}

// The enter gate; battleIndex ~0u for the requests without a battle.
u32 EnterGate(PyCliContext* context, u32 battleIndex) {
    u32 code;
    // A battle request needs the mission request flag, no queue state, leadership and an existing
    // battle, tested in that order. Slot 0 is refused even if the table has an entry there, so
    // callers can pass 0 for "no battle found".
    if (battleIndex != ~0u) {
        if (!(context->partyFlags & PARTY_FLAG_MISSION_REQUEST) || context->queueState)
            code = PARTY_RESULT_WRONG_STATE;
        else if (!(context->partyFlags & PARTY_FLAG_LEADER))
            code = PARTY_RESULT_NOT_LEADER;
        else
            code = battleIndex && battleIndex < context->battles.size() && context->battles[battleIndex]
                       ? PARTY_RESULT_OK
                       : PARTY_RESULT_WRONG_STATE;
    } else {
        // Without a battle the mission request flag does not matter; just the queue state and
        // leadership decide.
        code = context->queueState                              ? PARTY_RESULT_WRONG_STATE
               : (context->partyFlags & PARTY_FLAG_LEADER)     ? PARTY_RESULT_OK
                                                                : PARTY_RESULT_NOT_LEADER;
    }
    // Comes last so that BUSY replaces whatever the tests above found, as in RequestGate.
    if (context->partyFlags & PENDING_BITS)
        code = PARTY_RESULT_BUSY;
    return code;
}

// Sends an enter request after its gate passed; the refusal otherwise.
u32 Enter(PyCliContext* context, u32 battleIndex, u32 bytes, const void* record) {
    const u32 code = EnterGate(context, battleIndex);
    if (code != PARTY_RESULT_OK) {
        RefuseEnter(context, code);
        return 0;
    }
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    if (!PartyCliSend(bytes, record))
        return 0;
    context->partyFlags |= PARTY_FLAG_ENTER_PENDING;
    return 1;
}

// Builds the fixed-size battle record and hands it to Enter. A null text leaves the field all
// zeros, because the record is cleared on creation; that also keeps stray stack bytes out of the
// message.
u32 SendEnterBattle(PyCliContext* context, u32 battleIndex, const char16_t* text) {
#pragma pack(push, 1)
    struct {
        u32      id, battleIndex;
        char16_t text[64];
    } r = {};
#pragma pack(pop)
    // Two words and 64 two-byte characters: 4 + 4 + 128 = 136. The packing and this check hold the
    // layout that is sent byte for byte.
    static_assert(sizeof(r) == 136);
    r.id = MSG_C_ENTER_BATTLE;
    r.battleIndex = battleIndex;
    if (text)
        StrCopyWhole(r.text, text, 64);
    return Enter(context, battleIndex, sizeof(r), &r);
}

bool Leader(const PyCliContext* context) {
    return context->partyFlags & PARTY_FLAG_LEADER;
}

// Resolves the id first and compares records, so 0 stands for the own party as elsewhere. An id
// without a party resolves to null, which matches no record on the list. The cast only satisfies
// PartyCliFind's signature; nothing is modified.
bool OnList(const std::vector<Party*>& list, u32 partyId, const PyCliContext* context) {
    return std::any_of(list.begin(), list.end(), [&](const Party* p) { return p == PartyCliFind((PyCliContext*)context, partyId); });
}

// Counts the owner reads in Rebuild and the entries visited by the PartyCliFind walks, so that a
// test can measure the work done. Nothing sets it back to zero, so compare two readings.
u64 s_partyCliStepsForTest = 0;  // PartyCliStepsForTest

// The member list and its two sorted indexes, rebuilt when the party changed.
void Rebuild(Party* party) {
    if (!party->dirty)
        return;
    party->members.clear();
    party->byAgent.clear();
    party->byPlayer.clear();
    // An upper bound: a hero whose owner is not among the players is never reached by the loop
    // below and gets no member entry.
    party->members.reserve(party->players.size() + party->heroes.size() + party->henchmen.size() + party->allies.size());
    // The position is taken before the push, so it is the index of the entry about to be added.
    // The 1 in the entry marks an agent id; players get 0 there.
    const auto addAgent = [party](u32 agentId) {
        const u32 position = (u32)party->members.size();
        party->members.push_back({position, 1, agentId});
        party->byAgent.push_back({agentId, position});
    };
    // The heroes in owner order, each owner's in the order they came: every player finds its own
    // by a search instead of a pass over all heroes, whose time grows with the product of the
    // counts the server chose.
    std::vector<u32> heroes(party->heroes.size());
    for (u32 n = 0; n < heroes.size(); ++n)
        heroes[n] = n;
    const auto owner = [party](u32 hero) {
        ++s_partyCliStepsForTest;
        return party->heroes[hero].ownerPlayerId;
    };
    // Must be stable: heroes of one owner compare equal, and a plain sort could mix up their
    // arrival order.
    std::stable_sort(heroes.begin(), heroes.end(), [&owner](u32 a, u32 b) { return owner(a) < owner(b); });
    for (const PartyCliPlayerEntry& player : party->players) {
        const u32 position = (u32)party->members.size();
        party->members.push_back({position, 0, player.playerId});
        party->byPlayer.push_back({player.playerId, position});
        // Finds the player's first hero in the sorted indexes; the loop then runs until the owner
        // changes. A player without heroes lands on another owner's hero or on the end, and the
        // loop does not run.
        auto hero = std::lower_bound(heroes.begin(), heroes.end(), player.playerId,
                                     [&owner](u32 index, u32 playerId) { return owner(index) < playerId; });
        for (; hero != heroes.end() && owner(*hero) == player.playerId; ++hero)
            addAgent(party->heroes[*hero].agentId);
    }
    for (const PartyCliHenchmanEntry& henchman : party->henchmen)
        addAgent(henchman.agentId);
    for (u32 ally : party->allies)
        addAgent(ally);
    const auto byId = [](const PartyClient::IdPosition& a, const PartyClient::IdPosition& b) { return a.id < b.id; };
    // Sorted only now, when all positions are fixed. FindMember's binary search depends on this
    // order.
    std::sort(party->byAgent.begin(), party->byAgent.end(), byId);
    std::sort(party->byPlayer.begin(), party->byPlayer.end(), byId);
    party->dirty = 0;
}

// Binary search in one of the sorted indexes, then a jump to the member by its position. Call
// Rebuild first, or the positions may not fit the list. The returned pointer lasts only until the
// next rebuild, which refills members.
const PartyCliMemberEntry* FindMember(Party* party, const std::vector<PartyClient::IdPosition>& index, u32 id) {
    const auto at = std::lower_bound(index.begin(), index.end(), id,
                                     [](const PartyClient::IdPosition& e, u32 v) { return e.id < v; });
    return at != index.end() && at->id == id ? &party->members[at->position] : nullptr;
}

}  // namespace

u64 PartyCliStepsForTest() {
    return s_partyCliStepsForTest;
}

// ---- Context and shared helpers ------------------------------------------------------------------
PyCliContext::~PyCliContext() {
    for (Party* party : parties)
        if (party)
            party->~Party();
    if (m_partyBuilding)
        m_partyBuilding->~Party();
}

// Id 0 means the own party and may give null when there is none. The own party is also found under
// its real id, since it sits in the table like the others.
Party* PartyCliFind(PyCliContext* context, u32 partyId) {
    if (!partyId)
        return context->m_partyClient;
    return partyId < context->parties.size() ? context->parties[partyId] : nullptr;
}

Party* PartyCliFindForAdd(PyCliContext* context, u32 partyId) {
    if (context->m_partyBuilding && context->m_partyBuilding->partyId == partyId)
        return context->m_partyBuilding;
    return PartyCliFind(context, partyId);
}

// The inverse of PartyCliFind: the own party becomes 0, which PartyCliFind turns back into the own
// party. The real id of the own party comes from PartyCliGetPartyId.
u32 PartyCliUiId(const PyCliContext* context, const Party* party) {
    return party == context->m_partyClient ? 0 : party->partyId;
}

// Only creates the record. The caller has to store it in the table or as the party under
// construction, or neither the lookups nor the cleanup will find it.
Party* PartyCliNewParty(PyCliContext* context, u32 partyId) {
    Party* party = new (context->pool.New(sizeof(Party), "PartyClient::Party")) Party();
    party->partyId = partyId;
    return party;
}

// Takes the party off both invitation lists before the memory goes back to the pool, so they hold
// no dangling pointer. The slot in parties, m_partyClient and m_partyBuilding are not touched; the
// caller must clear those that point to this record.
void PartyCliFreeParty(PyCliContext* context, Party* party) {
    for (auto* list : {&context->invitesIn, &context->invitesOut})
        list->erase(std::remove(list->begin(), list->end(), party), list->end());
    party->~Party();
    context->pool.Delete(party);
}

void PartyCliPostResult(const char16_t* text) {
    if (text && *text)
        CommCliPostMessage(COMM_TYPE_SYSTEM, text);
}

int PartyCliReject(u32 messageId, const char* what, u32 value) {
    LogMsg(LOG_ERROR, "Party: message 0x%x: %s %u", messageId, what, value);
    return 0;
}

const char16_t* PartyCliCodeText(u32 messageId, u32 code) {
    if (code >= PARTY_RESULT_CODES)
        LogMsg(LOG_ERROR, "Party: message 0x%x: result code %u beyond the text table", messageId, code);
    return PartyCliResultText(code);
}

// Locks nest, and the UI hears only of the outer edges. Lock, lock, unlock, unlock takes the count
// through 1, 2, 1, 0 and broadcasts 1 at the first call and 0 at the last.
void PartyCliMembershipLock(PyCliContext* context) {
    if (++context->m_membershipLockRefCount == 1) {
        const u32 locked = 1;
        PartyCliBroadcast(UI_MSG_PARTY_MEMBERSHIP_LOCK, &locked);
    }
}

void PartyCliMembershipUnlock(PyCliContext* context) {
    ASSERT_MSG(context->m_membershipLockRefCount > 0, "m_membershipLockRefCount > 0");
    if (!--context->m_membershipLockRefCount) {
        const u32 locked = 0;
        PartyCliBroadcast(UI_MSG_PARTY_MEMBERSHIP_LOCK, &locked);
    }
}

void PartyCliAgentRefresh(u32 agentId) {
    if (s_av.charRefresh)
        s_av.charRefresh(agentId);
}

void PartyCliAgentRefreshAll() {
    if (s_av.charRefreshAll)
        s_av.charRefreshAll();
}

// The table is copied, so the caller's struct need not outlive the call. Null removes the
// callbacks, and the refresh helpers then do nothing.
void PartyCliSetAgentViewProcs(const PartyCliAgentViewProcs* procs) {
    s_av = procs ? *procs : PartyCliAgentViewProcs{};
}

// ---- Queries -------------------------------------------------------------------------------------
u32 PartyCliGetPartyId() {
    const Party* own = PartyCliGetContext()->m_partyClient;
    return own ? own->partyId : 0;
}
u32 PartyCliIsLeader() {
    return (PartyCliGetContext()->partyFlags & PARTY_FLAG_LEADER) ? 1 : 0;
}
u32 PartyCliIsMissionRequestActive() {
    return (PartyCliGetContext()->partyFlags & PARTY_FLAG_MISSION_REQUEST) ? 1 : 0;
}
u32 PartyCliGetModeFlag() {
    return (PartyCliGetContext()->partyFlags & PARTY_FLAG_MODE) ? 1 : 0;
}
u32 PartyCliIsObserverPartyShown() {
    return (PartyCliGetContext()->partyFlags & PARTY_FLAG_OBSERVER_PARTY) ? 1 : 0;
}
u32 PartyCliIsMembershipLocked() {
    return PartyCliGetContext()->m_membershipLockRefCount ? 1 : 0;
}
u32 PartyCliIsQueued() {
    return PartyCliGetContext()->queueState ? 1 : 0;
}
// True for queue state 3, or when bit 0 of the party state is set whatever the queue state is.
u32 PartyCliGetQueueMark() {
    const PyCliContext* context = PartyCliGetContext();
    return context->queueState == 3 || (context->partyState & 1) ? 1 : 0;
}
u32 PartyCliGetFlags() {
    return PartyCliGetContext()->partyFlags;
}

u32 PartyCliGetPlayerCount(u32 partyId) {
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    return party ? (u32)party->players.size() : 0;
}
const PartyCliPlayerEntry* PartyCliGetPlayer(u32 partyId, u32 index) {
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    return party && index < party->players.size() ? &party->players[index] : nullptr;
}
u32 PartyCliGetHeroCount(u32 partyId) {
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    return party ? (u32)party->heroes.size() : 0;
}
const PartyCliHeroEntry* PartyCliGetHero(u32 partyId, u32 index) {
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    return party && index < party->heroes.size() ? &party->heroes[index] : nullptr;
}
u32 PartyCliGetHenchmanCount(u32 partyId) {
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    return party ? (u32)party->henchmen.size() : 0;
}
const PartyCliHenchmanEntry* PartyCliGetHenchman(u32 partyId, u32 index) {
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    return party && index < party->henchmen.size() ? &party->henchmen[index] : nullptr;
}
u32 PartyCliGetAllyCount(u32 partyId) {
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    return party ? (u32)party->allies.size() : 0;
}
const u32* PartyCliGetAlly(u32 partyId, u32 index) {
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    return party && index < party->allies.size() ? &party->allies[index] : nullptr;
}
u32 PartyCliGetExtraCount(u32 partyId) {
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    return party ? party->extraCount : 0;
}

// The agent view asks whether each of its characters is in the own party after every change of the
// party: a question without the position is answered by the indexes, not by a walk of a list whose
// length the server chose.
u32 PartyCliFindPlayer(u32 partyId, u32 playerId, u32* outIndex) {
    if (outIndex)
        *outIndex = 0;
    Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    if (!party)
        return 0;
    if (!outIndex) {
        Rebuild(party);
        return FindMember(party, party->byPlayer, playerId) ? 1 : 0;
    }
    for (u32 n = 0; n < party->players.size(); ++n) {
        ++s_partyCliStepsForTest;
        if (party->players[n].playerId == playerId) {
            if (outIndex)
                *outIndex = n;
            return 1;
        }
    }
    return 0;
}

// Without outIndex the answer comes from henchmanIds alone, so that set must be kept in step with
// the henchmen list. Otherwise the two forms of the question would disagree.
u32 PartyCliFindHenchman(u32 partyId, u32 agentId, u32* outIndex) {
    if (outIndex)
        *outIndex = 0;
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    if (!party)
        return 0;
    if (!outIndex)
        return party->henchmanIds.count(agentId) ? 1 : 0;
    for (u32 n = 0; n < party->henchmen.size(); ++n) {
        ++s_partyCliStepsForTest;
        if (party->henchmen[n].agentId == agentId) {
            if (outIndex)
                *outIndex = n;
            return 1;
        }
    }
    return 0;
}

u32 PartyCliFindHero(u32 partyId, u32 agentId, u32* outOwnerPlayerId) {
    if (outOwnerPlayerId)
        *outOwnerPlayerId = 0;
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    if (!party)
        return 0;
    // Tests whether the key exists, not the count stored under it. Code that removes an agent's
    // last hero entry must erase the key, because a count of 0 left behind would still answer yes.
    if (!outOwnerPlayerId)
        return party->heroAgents.count(agentId) ? 1 : 0;
    for (const PartyCliHeroEntry& hero : party->heroes) {
        ++s_partyCliStepsForTest;
        if (hero.agentId == agentId) {
            if (outOwnerPlayerId)
                *outOwnerPlayerId = hero.ownerPlayerId;
            return 1;
        }
    }
    return 0;
}

u32 PartyCliGetMemberCount(u32 partyId) {
    Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    if (!party)
        return 0;
    Rebuild(party);
    return (u32)party->members.size();
}

// The index is a position in the combined list of players, heroes, henchmen and allies. The
// pointer may go stale once the party changes and a later query rebuilds the list.
const PartyCliMemberEntry* PartyCliGetMember(u32 partyId, u32 index) {
    Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    if (!party)
        return nullptr;
    Rebuild(party);
    return index < party->members.size() ? &party->members[index] : nullptr;
}

const PartyCliMemberEntry* PartyCliFindMemberByAgent(u32 partyId, u32 agentId) {
    Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    if (!party)
        return nullptr;
    Rebuild(party);
    return FindMember(party, party->byAgent, agentId);
}

const PartyCliMemberEntry* PartyCliFindMemberByPlayer(u32 partyId, u32 playerId) {
    Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    if (!party)
        return nullptr;
    Rebuild(party);
    return FindMember(party, party->byPlayer, playerId);
}

// An absent party counts as ready, while a player who is not in an existing party counts as not
// ready.
u32 PartyCliIsPlayerReady(u32 partyId, u32 playerId) {
    const Party* party = PartyCliFind(PartyCliGetContext(), partyId);
    if (!party)
        return 1;
    u32 index;
    if (!PartyCliFindPlayer(partyId, playerId, &index))
        return 0;  // not a member: not ready
    return (party->players[index].flags & PARTY_PLAYER_FLAG_READY) ? 1 : 0;
}

// Index 0 is the newest caller, although the list is stored oldest first. With callers {3, 0, 2},
// index 0 gives player entry 2 and index 2 gives entry 3. The range test comes first because the
// subtraction below is unsigned and would wrap.
const PartyCliPlayerEntry* PartyCliGetCaller(u32 index) {
    PyCliContext* context = PartyCliGetContext();
    if (index >= context->callers.size() || !context->m_partyClient)
        return nullptr;
    const u32 at = context->callers[context->callers.size() - 1 - index];
    return at < context->m_partyClient->players.size() ? &context->m_partyClient->players[at] : nullptr;
}

u32 PartyCliIsPlayerInvited(u32 playerId) {
    for (const Party* party : PartyCliGetContext()->invitesOut)
        for (const PartyCliPlayerEntry& player : party->players)
            if (player.playerId == playerId)
                return 1;
    return 0;
}

// Appends the real party ids in list order and keeps what the vector already holds; clear it first
// for a fresh list.
void PartyCliGetInvitesIn(std::vector<u32>* out) {
    ASSERT(out);
    const PyCliContext* context = PartyCliGetContext();
    out->reserve(out->size() + context->invitesIn.size());
    for (const Party* party : context->invitesIn)
        out->push_back(party->partyId);
}

void PartyCliGetInvitesOut(std::vector<u32>* out) {
    ASSERT(out);
    const PyCliContext* context = PartyCliGetContext();
    out->reserve(out->size() + context->invitesOut.size());
    for (const Party* party : context->invitesOut)
        out->push_back(party->partyId);
}

const PartyCliBattle* PartyCliGetBattle(u32 index) {
    const PyCliContext* context = PartyCliGetContext();
    return index < context->battles.size() ? context->battles[index].get() : nullptr;
}

u32 PartyCliGetBattleCount() {
    return (u32)PartyCliGetContext()->battles.size();
}

// Steps through the battles that can be offered now. Start with *cursor at 0 and pass the same
// variable again; it is left one past the returned slot, and null means the end. Empty slots are
// skipped.
const PartyCliBattle* PartyCliNextBattle(u32* cursor) {
    ASSERT(cursor);
    const PyCliContext* context = PartyCliGetContext();
    for (; *cursor < context->battles.size(); ++*cursor) {
        const PartyCliBattle* battle = context->battles[*cursor].get();
        if (!battle)
            continue;
        // For an existing tournament the registration value decides: type 6 is offered only while
        // it is 0, types 7 and 8 only when it is not, and other types either way. A tournament
        // MissionCliGetTournament does not find hides its battles.
        if (battle->tournament) {
            if (!MissionCliGetTournament(battle->tournament))
                continue;
            const u32 registered = MissionCliGetRegistrationValue(battle->tournament);
            if (battle->type == 6 && registered)
                continue;
            if ((battle->type == 7 || battle->type == 8) && !registered)
                continue;
        } else if (battle->type == 6 || battle->type == 7 || battle->type == 8) {
            continue;  // these types belong to a tournament
        }
        ++*cursor;
        return battle;
    }
    return nullptr;
}

// Always goes through a text id: a code beyond the table and a code without a text both give text
// 2599. Codes 47, 48, 69 and 71 have placeholders that are filled in here.
const char16_t* PartyCliResultText(u32 code) {
    const u32 textId = code < PARTY_RESULT_CODES ? s_partyResultText[code] : TEXT_NONE;
    if (textId == TEXT_NONE)
        return TextEncodeId(TEXT_NO_RESULT);
    switch (code) {
        case 47:
        case 48:
        case 69: {
            // The numbers come from the current map's data. A map id out of range or without a row
            // puts 0 into the placeholders instead of failing.
            const u32 mapId = MissionCliGetMapId();
            const MissionClientData* row = mapId < CONST_MISSIONS ? ConstMissionGetClientData(mapId) : nullptr;
            if (code == 69)
                return TextEncodeIdParams(textId, {{TEXT_PARAM_VALUE_1, row ? row->maxPartySize - row->minPlayers : 0}});
            return TextEncodeIdParams(textId, {{TEXT_PARAM_VALUE_1, row ? row->minLevel : 0},
                                               {TEXT_PARAM_VALUE_1 + 1, row ? row->maxLevel : 0}});
        }
        case 71: {
            // Held in a local string, so the outer encoding reads a copy that stays valid through
            // the call.
            const std::u16string nested = TextEncodeId(TEXT_CODE_71_NESTED);
            return TextEncodeIdParams(textId, {{TEXT_PARAM_CODED_1, nested.c_str()}});
        }
        default:
            return TextEncodeId(textId);
    }
}

// ---- Requests ------------------------------------------------------------------------------------
u32 PartyCliMissionRequestStart() {
    return MissionRequest(PartyCliGetContext()->partyFlags & PARTY_FLAG_MISSION_REQUEST, MSG_C_MISSION_REQUEST_START);
}

u32 PartyCliMissionRequestCancel() {
    return MissionRequest(!(PartyCliGetContext()->partyFlags & PARTY_FLAG_MISSION_REQUEST),
                          MSG_C_MISSION_REQUEST_CANCEL);
}

// Changes the local flag at once, without waiting for the server, so PartyCliGetModeFlag already
// shows the new mode when this returns.
u32 PartyCliSetMode(u32 mode) {
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    context->partyFlags = mode ? context->partyFlags | PARTY_FLAG_MODE : context->partyFlags & ~PARTY_FLAG_MODE;
    return PartyCliSendWord(MSG_C_SET_MODE, mode) ? 1 : 0;
}

// The caller must pass the id of a party on the incoming list. Leadership is tested before that
// rule, so a member who is not the leader just gets 0, with no message shown.
u32 PartyCliAcceptInvite(u32 partyId) {
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    if (!Leader(context))
        return 0;
    ASSERT_MSG(OnList(context->invitesIn, partyId, context), "found");
    return PartyCliSendWord(MSG_C_ACCEPT_INVITE, partyId) ? 1 : 0;
}

u32 PartyCliCancelInvite(u32 partyId) {
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    if (!Leader(context))
        return 0;
    ASSERT_MSG(OnList(context->invitesOut, partyId, context), "found");
    return PartyCliSendWord(MSG_C_CANCEL_INVITE, partyId) ? 1 : 0;
}

u32 PartyCliDeclineInvite(u32 partyId) {
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    if (!Leader(context))
        return 0;
    ASSERT_MSG(OnList(context->invitesIn, partyId, context), "found");
    return PartyCliSendWord(MSG_C_DECLINE_INVITE, partyId) ? 1 : 0;
}

u32 PartyCliInviteAgent(u32 agentId) {
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    return Leader(context) && PartyCliSendWord(MSG_C_INVITE_AGENT, agentId) ? 1 : 0;
}

u32 PartyCliInvitePlayer(u32 playerId) {
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    return Leader(context) && PartyCliSendWord(MSG_C_INVITE_PLAYER, playerId) ? 1 : 0;
}

u32 PartyCliInviteByName(const char16_t* name) {
    ASSERT(name);
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    if (!Leader(context))
        return 0;
#pragma pack(push, 1)
    struct {
        u32      id;
        char16_t name[20];
    } r = {};
#pragma pack(pop)
    // One word and 20 two-byte characters: 4 + 40 = 44.
    static_assert(sizeof(r) == 44);
    r.id = MSG_C_INVITE_NAME;
    StrCopyWhole(r.name, name, 20);
    return PartyCliSend(sizeof(r), &r) ? 1 : 0;
}

u32 PartyCliLeave() {
    PyCliContext* context = PartyCliGetContext();
    const Party* own = context->m_partyClient;
    ASSERT_MSG(own, "m_partyClient");
    // With fewer than two entries there is nothing to leave. Allies do not count, so a lone player
    // with allies also gets 0.
    if (own->players.size() + own->henchmen.size() + own->heroes.size() < 2)
        return 0;
    return SendId(MSG_C_LEAVE) ? 1 : 0;
}

// Asks for neither leadership nor a queue state. A pending mission request does not block it,
// unlike in the two gates; a pending leave or enter does, and is answered with WRONG_STATE instead
// of BUSY.
u32 PartyCliLeaveQueue() {
    PyCliContext* context = PartyCliGetContext();
    if (context->partyFlags & (PARTY_FLAG_LEAVE_QUEUE_PENDING | PARTY_FLAG_ENTER_PENDING)) {
        RefuseRequest(PARTY_RESULT_WRONG_STATE);
        return 0;
    }
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    if (!SendId(MSG_C_LEAVE_QUEUE))
        return 0;
    context->partyFlags |= PARTY_FLAG_LEAVE_QUEUE_PENDING;
    return 1;
}

u32 PartyCliEnterBattle(u32 battleIndex, const char16_t* text) {
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    return SendEnterBattle(context, battleIndex, text);
}

// Takes the first battle of the tournament that PartyCliNextBattle offers, so the registration
// rules apply here too. If there is none, the index stays 0, which EnterGate refuses, and the
// player gets the usual refusal.
u32 PartyCliEnterTournament(u32 tournamentIndex) {
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    u32 cursor = 0, battleIndex = 0;
    while (const PartyCliBattle* battle = PartyCliNextBattle(&cursor)) {
        if (battle->tournament == tournamentIndex) {
            battleIndex = battle->index;
            break;
        }
    }
    return SendEnterBattle(context, battleIndex, nullptr);
}

u32 PartyCliEnterMission(u32 value) {
    PyCliContext* context = PartyCliGetContext();
    const u32 record[2] = {MSG_C_ENTER_MISSION, value};
    return Enter(context, ~0u, sizeof(record), record);
}

u32 PartyCliEnterMap(u32 mapId, u32 value, u32 value2) {
    PyCliContext* context = PartyCliGetContext();
    // CONST_MISSIONS is one past the last valid map id and here means "no map". The request then
    // becomes the mission message, which carries value2 and drops value.
    if (mapId == CONST_MISSIONS) {
        const u32 record[2] = {MSG_C_ENTER_MISSION, value2};
        return Enter(context, ~0u, sizeof(record), record);
    }
    const u32 record[4] = {MSG_C_ENTER_MAP, mapId, value, value2};
    return Enter(context, ~0u, sizeof(record), record);
}

u32 PartyCliRedirect() {
    PyCliContext* context = PartyCliGetContext();
    const u32 f = context->partyFlags;
    // Makes its own test instead of using EnterGate, because it needs the redirect flag and
    // refuses silently. Once sent, it counts as a pending enter like the others.
    if (!(f & PARTY_FLAG_LEADER) || !(f & PARTY_FLAG_REDIRECT) || (f & PENDING_BITS) || context->queueState)
        return 0;
    if (!SendId(MSG_C_REDIRECT))
        return 0;
    context->partyFlags |= PARTY_FLAG_ENTER_PENDING;
    return 1;
}

u32 PartyCliKickHenchman(u32 agentId) {
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    return Leader(context) && PartyCliSendWord(MSG_C_KICK_HENCHMAN, agentId) ? 1 : 0;
}

u32 PartyCliKickPlayer(u32 playerId) {
    PyCliContext* context = PartyCliGetContext();
    ASSERT_MSG(context->m_partyClient, "m_partyClient");
    return Leader(context) && PartyCliSendWord(MSG_C_KICK_PLAYER, playerId) ? 1 : 0;
}

u32 PartyCliSetReady(u32 ready) {
    ASSERT_MSG(PartyCliGetContext()->m_partyClient, "m_partyClient");
    return PartyCliSendWord(MSG_C_SET_READY, ready) ? 1 : 0;
}

// Six words, 24 bytes: the id, the 16 location bytes copied unchanged into words 1 to 4, and the
// value in word 5.
u32 PartyCliTravelToLocation(const u8 location[16], u32 value) {
    ASSERT(location);
    u32 record[6] = {MSG_C_TRAVEL_LOCATION};
    memcpy(&record[1], location, 16);
    record[5] = value;
    return PartyCliSend(sizeof(record), record) ? 1 : 0;
}

u32 PartyCliTravelToMap(u32 mapId, u32 a, u32 b, u32 c, u32 value) {
    const u32 record[6] = {MSG_C_TRAVEL_MAP, mapId, a, b, c, value};
    return PartyCliSend(sizeof(record), record) ? 1 : 0;
}

u32 PartyCliTravel(u32 value) {
    return PartyCliSendWord(MSG_C_TRAVEL, value) ? 1 : 0;
}

// ---- Called targets and allies -------------------------------------------------------------------
void PartyCliSetCalledTarget(u32 playerId, u32 targetAgentId) {
    PyCliContext* context = PartyCliGetContext();
    Party* own = context->m_partyClient;
    u32 index;
    if (!own || !PartyCliFindPlayer(0, playerId, &index))
        return;
    PartyCliPlayerEntry& entry = own->players[index];
    const u32 old = entry.calledTarget;
    entry.calledTarget = targetAgentId;
    bool wasNewest = false;
    if (old) {
        auto& callers = context->callers;
        const auto at = std::find(callers.begin(), callers.end(), index);
        if (at != callers.end()) {
            // Must be found out before the erase, which removes the entry and invalidates the
            // iterator.
            wasNewest = at + 1 == callers.end();
            callers.erase(at);
        }
    }
    u32 payload[3] = {playerId, targetAgentId, 0};
    if (targetAgentId) {
        context->callers.push_back(index);
    } else {
        // When a call is withdrawn, word 2 names the player who withdrew it. If it was the newest
        // call and others remain, words 0 and 1 carry the one now newest. With callers {1, 4},
        // clearing entry 4 leaves {1} and reports that player and its target; clearing entry 1
        // reports zeros.
        payload[0] = payload[1] = 0;
        payload[2] = playerId;
        if (wasNewest && !context->callers.empty()) {
            const PartyCliPlayerEntry& newest = own->players[context->callers.back()];
            payload[0] = newest.playerId;
            payload[1] = newest.calledTarget;
        }
    }
    PartyCliBroadcast(UI_MSG_PARTY_CALLED_TARGET, payload);
}

void PartyCliAddAlly(u32 partyId, u32 agentId) {
    PyCliContext* context = PartyCliGetContext();
    Party* party = PartyCliFind(context, partyId);
    if (!party) {
        if (!partyId)
            return;  // no own party to attach it to
        // An ally can be named before its party exists, so the party is created here. The table
        // grows until the id is a valid index: with 4 slots, id 9 makes it 10, and the new slots
        // are null.
        if (partyId >= context->parties.size())
            context->parties.resize(partyId + 1);
        party = context->parties[partyId] = PartyCliNewParty(context, partyId);
    }
    // An agent already listed is ignored, with no second entry, broadcast or refresh.
    if (std::find(party->allies.begin(), party->allies.end(), agentId) != party->allies.end())
        return;
    party->allies.push_back(agentId);
    party->dirty = 1;
    // The payload points into the allies vector, so it is good only during the broadcast; a later
    // change of the list can move the entry.
    const PartyCliEntryMsg payload = {UiId(context, party), &party->allies.back()};
    PartyCliBroadcast(UI_MSG_PARTY_ALLY_ADDED, &payload);
    PartyCliAgentRefresh(agentId);
}

void PartyCliRemoveAlly(u32 partyId, u32 agentId) {
    PyCliContext* context = PartyCliGetContext();
    Party* party = PartyCliFind(context, partyId);
    if (!party)
        return;
    const auto at = std::find(party->allies.begin(), party->allies.end(), agentId);
    if (at != party->allies.end()) {
        party->allies.erase(at);
        party->dirty = 1;
        const u32 payload[2] = {UiId(context, party), agentId};
        PartyCliBroadcast(UI_MSG_PARTY_ALLY_REMOVED, payload);
    }
    // Runs even when the agent was not on the list; only the broadcast depends on an actual
    // removal.
    PartyCliAgentRefresh(agentId);
}

// ---- Reset ---------------------------------------------------------------------------------------
void PartyCliReset() {
    PyCliContext* context = PartyCliGetContext();
    // The own party is one of the table's records.
    for (Party*& party : context->parties) {
        if (party)
            party->~Party();
        party = nullptr;
    }
    if (context->m_partyBuilding)
        context->m_partyBuilding->~Party();
    context->parties.clear();
    context->parties.shrink_to_fit();
    context->m_partyClient = nullptr;
    context->m_partyBuilding = nullptr;
    context->invitesIn.clear();
    context->invitesOut.clear();
    // Comes after the destructors above, which still need the records' memory, and after the
    // pointers to the records have been dropped.
    context->pool.Clear();
    context->partyFlags = 0;
    context->partyState = 0;
    context->queueState = 0;
    context->m_membershipLockRefCount = 0;
    context->battles.clear();
    context->callers.clear();
    context->callers.shrink_to_fit();
    // The search state has its own reset; the candidate lists are emptied here together with the
    // flag that marks them as received.
    PartyCliResetSearch(context);
    context->candidates.mapIds.clear();
    context->candidates.mapIds.shrink_to_fit();
    context->candidates.triples.clear();
    context->candidates.triples.shrink_to_fit();
    context->flags = 0;
}
