// The party channel: the 27 send and 52 receive layouts of the game connection, their
// registration, and the handlers of the server's party messages. Each handler checks the rules
// the client relies on before it changes anything; a breach is logged with severity "Error" and
// fails the connection.
#include "Party/Cli/PartyCliContext.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/Msg.h"

#include <algorithm>

using PartyClient::Party;

// The search and candidate handlers (PartyCliSearch.cpp).
int PartyCliOnCandidates(const void* record, void*);
int PartyCliOnSearchRequest(const void* record, void*);
int PartyCliOnSearchRequestEnded(const void* record, void*);
int PartyCliOnSearchEntry(const void* record, void*);
int PartyCliOnSearchId(const void* record, void*);
int PartyCliOnSearchRemoved(const void* record, void*);
int PartyCliOnSearchValues(const void* record, void*);
int PartyCliOnSearchCategory(const void* record, void*);

namespace {

// Field words for the layouts below. U16 and U8 give the width on the wire; in the unpacked record
// each integer takes a full u32, which is why the record structs and W() below read u32 words
// throughout.
constexpr u32 U32 = MsgFieldWord(MSG_FIELD_U32, 0, 0);
constexpr u32 U16 = MsgFieldWord(MSG_FIELD_INT, 0, 2);
constexpr u32 U8 = MsgFieldWord(MSG_FIELD_INT, 0, 1);
constexpr u32 Block(u32 n) { return MsgFieldWord(MSG_FIELD_BLOCK, 0, n); }
constexpr u32 Str(u32 n) { return MsgFieldString(n); }
constexpr u32 Repeat(u32 n) { return MsgFieldWord(MSG_FIELD_STRUCT, 0, n); }
constexpr u32 Halves(u32 n) { return MsgFieldWord(MSG_FIELD_VARCOUNT, 1, n); }  // a u16 count of u16 values
constexpr u32 VAR = MsgFieldWord(MSG_FIELD_VAR, 0, 0);

// The first word of a layout is the message id, and the fields follow in wire order. A handler
// casts the unpacked record to a matching struct or word view, so a field added, removed or moved
// here must be changed in its handler too.
#define LAYOUT(name, ...) const u32 name[] = {__VA_ARGS__}
#define SEND(name) {name, ARRAY_COUNT(name)}
#define RECV(name, proc) {name, ARRAY_COUNT(name), proc}

// Client to server.
LAYOUT(c98, 0x98);
LAYOUT(c99, 0x99);
LAYOUT(c9a, 0x9a);
LAYOUT(c9b, 0x9b, U8);
LAYOUT(c9c, 0x9c, U16);
LAYOUT(c9d, 0x9d, U16);
LAYOUT(c9e, 0x9e, U16);
LAYOUT(c9f, 0x9f, U16);
LAYOUT(ca0, 0xa0, U16);
LAYOUT(ca1, 0xa1, Str(20));
LAYOUT(ca2, 0xa2);
LAYOUT(ca3, 0xa3);
LAYOUT(ca4, 0xa4, U8, Str(64));
LAYOUT(ca5, 0xa5, U8);
LAYOUT(ca6, 0xa6, U16, U32, U8);
LAYOUT(ca7, 0xa7);
LAYOUT(ca8, 0xa8, U16);
LAYOUT(ca9, 0xa9, U16);
LAYOUT(caa, 0xaa, U8, Str(32), U16);
LAYOUT(cab, 0xab);
LAYOUT(cac, 0xac, U16);
LAYOUT(cad, 0xad, U16);
LAYOUT(cae, 0xae, U8);
LAYOUT(caf, 0xaf, U8);
LAYOUT(cb0, 0xb0, Block(16), U8);
LAYOUT(cb1, 0xb1, U16, U8, U16, U8, U8);
LAYOUT(cb2, 0xb2, U8);

// Server to client.
LAYOUT(s1b2, 0x1b2, U16, U8);
LAYOUT(s1b3, 0x1b3, U8, U8, Str(32), U32, U8, U32);
LAYOUT(s1b4, 0x1b4);
LAYOUT(s1b5, 0x1b5, U8, U8, Str(32), U32, U8, U32);
LAYOUT(s1b6, 0x1b6);
LAYOUT(s1b7, 0x1b7, U8);
LAYOUT(s1b8, 0x1b8, U8);
LAYOUT(s1b9, 0x1b9);
LAYOUT(s1ba, 0x1ba);
LAYOUT(s1bb, 0x1bb, U16, U8, Str(122));
LAYOUT(s1bc, 0x1bc, U8);
LAYOUT(s1bd, 0x1bd, U32);
LAYOUT(s1be, 0x1be, U8);
LAYOUT(s1bf, 0x1bf, U16, U16, Str(20), U8, U8);
LAYOUT(s1c0, 0x1c0, U16, U16);
LAYOUT(s1c1, 0x1c1, U16);
LAYOUT(s1c2, 0x1c2, U16, U16, U16, U8, U8);
LAYOUT(s1c3, 0x1c3, U16, U16, U16);
LAYOUT(s1c4, 0x1c4, U16);
LAYOUT(s1c5, 0x1c5, U16);
LAYOUT(s1c6, 0x1c6, U16);
LAYOUT(s1c7, 0x1c7, U16);
LAYOUT(s1c8, 0x1c8, U16);
LAYOUT(s1c9, 0x1c9, U16);
LAYOUT(s1ca, 0x1ca, U8);
LAYOUT(s1cb, 0x1cb, U16, U16, U8);
LAYOUT(s1cc, 0x1cc, U16, U16);
LAYOUT(s1cd, 0x1cd, U16, U16);
LAYOUT(s1ce, 0x1ce, U16, U16);
LAYOUT(s1cf, 0x1cf, U16, U16);
LAYOUT(s1d0, 0x1d0, U16, U16);
LAYOUT(s1d1, 0x1d1, U16, U16, U8);
LAYOUT(s1d2, 0x1d2, U16);
LAYOUT(s1d3, 0x1d3, U16);
LAYOUT(s1d4, 0x1d4, Str(122));
LAYOUT(s1d5, 0x1d5);
LAYOUT(s1d6, 0x1d6, U8);
LAYOUT(s1d7, 0x1d7, Halves(16), VAR, Repeat(16), U32, U32, U32);
LAYOUT(s1d8, 0x1d8);
LAYOUT(s1d9, 0x1d9, U8, U8, Str(122));
LAYOUT(s1db, 0x1db, U16, U8);
LAYOUT(s1dc, 0x1dc, U16, U16);
LAYOUT(s1dd, 0x1dd, U16, U16);
LAYOUT(s1de, 0x1de, U16, U16, U8, U8, U8, U8, U8, Str(32), Str(20), U8, U8, U8, U32);
LAYOUT(s1df, 0x1df, U16);
LAYOUT(s1e0, 0x1e0, U16);
LAYOUT(s1e1, 0x1e1, U16, U8, U8);
LAYOUT(s1e2, 0x1e2, U16, U8, U8);
LAYOUT(s1e3, 0x1e3, U8);
LAYOUT(s1e4, 0x1e4, Str(122));
LAYOUT(s1e5, 0x1e5, U8);
LAYOUT(s1e6, 0x1e6, U8);

#pragma pack(push, 1)
// The id word comes first, then each field of the layout in order. The U8 index and type fill a
// u32 each and Str(32) fills 32 char16_t, so the three words after the name start at byte 76.
struct RecBattle {  // 0x1b3, 0x1b5
    u32      id, index, type;
    char16_t name[32];
    u32      valueA, valueB, tournament;
};
struct RecQueueNotice {  // 0x1bb
    u32      id, noticeId, flag;
    char16_t text[122];
};
struct RecHenchman {  // 0x1bf
    u32      id, partyId, agentId;
    char16_t name[20];
    u32      a, b;
};
struct RecQueueState {  // 0x1d9
    u32      id, state, flag;
    char16_t text[122];
};
struct RecText {  // 0x1e4
    u32      id;
    char16_t text[122];
};
#pragma pack(pop)
// Worked sizes: RecBattle is 3*4 + 32*2 + 3*4 = 88, RecHenchman 3*4 + 20*2 + 2*4 = 60,
// RecQueueState 3*4 + 122*2 = 256. A mismatch means that a struct has drifted from its layout.
static_assert(sizeof(RecBattle) == 88 && sizeof(RecHenchman) == 60 && sizeof(RecQueueState) == 256);

// Views a record as its id followed by plain words, so r.w[0] is the first field after the id. It
// suits records made of integers only; one with text before the wanted field needs its own struct.
const PartyCliRecWords& W(const void* record) {
    return *(const PartyCliRecWords*)record;
}

PyCliContext* Ctx() {
    return PartyCliGetContext();
}

// The party a message names that must be known.
Party* Known(PyCliContext* context, u32 partyId) {
    return PartyCliFind(context, partyId);
}

// The payload lives on this stack frame and entry points into one of the party's lists, so a
// listener must use both during the broadcast and keep neither pointer.
void BroadcastEntry(u32 msgId, const PyCliContext* context, const Party* party, const void* entry) {
    const PartyCliEntryMsg payload = {PartyCliUiId(context, party), entry};
    PartyCliBroadcast(msgId, &payload);
}

void BroadcastIds(u32 msgId, u32 a, u32 b) {
    const u32 payload[2] = {a, b};
    PartyCliBroadcast(msgId, payload);
}

void BroadcastNone(u32 msgId) {
    PartyCliBroadcast(msgId, nullptr);
}

// True while the party is still being filled between 0x1d2 and 0x1d3. The add handlers then skip
// their broadcasts and agent refreshes, because OnEnd refreshes all agents once the party is
// complete.
bool Building(const PyCliContext* context, const Party* party) {
    return party == context->m_partyBuilding;
}

// ---- Own party, leadership, states -----------------------------------------------------------------
int OnOwnParty(const void* record, void*) {  // 0x1b2
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    Party* party = Known(context, r.w[0]);
    // Checked before any flag is touched, so a rejected message leaves the former own party, its
    // flags and its caller order as they were.
    if (!party)
        return PartyCliReject(r.id, "own party unknown", r.w[0]);
    // Requests still waiting for an answer are dropped even when the message names the party that
    // is already the own one.
    context->partyFlags &= ~(PARTY_FLAG_MISSION_REQUEST_PENDING | PARTY_FLAG_LEAVE_QUEUE_PENDING | PARTY_FLAG_ENTER_PENDING);
    // The comparison needs the old m_partyClient, so it must come before the assignment below. A
    // repeat for the same party keeps the caller order, whose indexes still fit its players.
    if (party != context->m_partyClient)
        context->callers.clear();  // indexes into the former own party's players
    context->m_partyClient = party;
    context->partyFlags = r.w[1] ? context->partyFlags | PARTY_FLAG_LEADER : context->partyFlags & ~PARTY_FLAG_LEADER;
    BroadcastIds(UI_MSG_PARTY_JOINED, r.w[0], r.w[1]);
    // The leader broadcast goes out only when the client leads the new party. Otherwise listeners
    // have just the flag in UI_MSG_PARTY_JOINED to learn it from.
    if (r.w[1])
        BroadcastNone(UI_MSG_PARTY_LEADER_CHANGED);
    PartyCliAgentRefreshAll();
    return 1;
}

int OnLeader(const void* record, void*) {  // 0x1ca
    PyCliContext* context = Ctx();
    context->partyFlags = W(record).w[0] ? context->partyFlags | PARTY_FLAG_LEADER : context->partyFlags & ~PARTY_FLAG_LEADER;
    BroadcastNone(UI_MSG_PARTY_LEADER_CHANGED);
    return 1;
}

// The flag keeps only zero or non-zero, while listeners receive the mode value as the server sent
// it.
int OnMode(const void* record, void*) {  // 0x1be
    PyCliContext* context = Ctx();
    const u32 mode = W(record).w[0];
    context->partyFlags = mode ? context->partyFlags | PARTY_FLAG_MODE : context->partyFlags & ~PARTY_FLAG_MODE;
    PartyCliBroadcast(UI_MSG_PARTY_MODE, &mode);
    return 1;
}

int OnPartyState(const void* record, void*) {  // 0x1bd
    // Stored first, so that the mission client's update below runs with the new state in place.
    Ctx()->partyState = W(record).w[0];
    MissionCliUpdateTournamentNotice();
    return 1;
}

int OnRedirect(const void*, void*) {  // 0x1d8
    Ctx()->partyFlags |= PARTY_FLAG_REDIRECT;
    BroadcastNone(UI_MSG_PARTY_REDIRECT);
    return 1;
}

int OnObserverParty(const void*, void*) {  // 0x1d5
    Ctx()->partyFlags |= PARTY_FLAG_OBSERVER_PARTY;
    BroadcastNone(UI_MSG_PARTY_OBSERVER_PARTY);
    return 1;
}

int OnQueueNotice(const void* record, void*) {  // 0x1bb
    const RecQueueNotice* r = (const RecQueueNotice*)record;
    PyCliContext* context = Ctx();
    context->partyFlags = r->flag ? context->partyFlags | PARTY_FLAG_QUEUE_NOTICE : context->partyFlags & ~PARTY_FLAG_QUEUE_NOTICE;
    // The text pointer leads into the received record, so listeners must copy what they want to
    // keep. The payload order is text, flag, notice id, unlike the record, where the id comes
    // before the flag.
    const PartyCliQueueNoticeMsg payload = {r->text, r->flag, r->noticeId};
    PartyCliBroadcast(UI_MSG_PARTY_QUEUE_NOTICE, &payload);
    return 1;
}

int OnQueueState(const void* record, void*) {  // 0x1d9
    const RecQueueState* r = (const RecQueueState*)record;
    PyCliContext* context = Ctx();
    // An answer of either kind has arrived, so both waiting flags go, even when the state turns
    // out to be unchanged.
    context->partyFlags &= ~(PARTY_FLAG_LEAVE_QUEUE_PENDING | PARTY_FLAG_ENTER_PENDING);
    // The notice flag needs both a non-zero state and a non-zero flag, so leaving the queue clears
    // it whatever the flag says.
    context->partyFlags = r->state && r->flag ? context->partyFlags | PARTY_FLAG_QUEUE_NOTICE
                                              : context->partyFlags & ~PARTY_FLAG_QUEUE_NOTICE;
    // Only a change of state goes further. This keeps a repeated message from taking a second
    // membership lock or releasing one twice.
    if (r->state == context->queueState)
        return 1;
    // The old state decides which edge was crossed. For the states 0, 1, 2, 2, 0 the lock is taken
    // at 1, kept at 2, the repeated 2 stops above, and the last 0 releases it: one lock and one
    // unlock.
    const u32 old = context->queueState;
    // Stored before the broadcasts, so that a listener reading queueState from inside one sees the
    // new value.
    context->queueState = r->state;
    if (!old) {
        PartyCliMembershipLock(context);
        const u32 queued = 1;
        PartyCliBroadcast(UI_MSG_PARTY_QUEUED, &queued);
        // Only entry into the queue announces the text, with notice id 0. A move between two
        // non-zero states changes the flag and the stored state but sends neither of these
        // broadcasts.
        if (r->text[0]) {
            const PartyCliQueueNoticeMsg payload = {r->text, r->flag, 0};
            PartyCliBroadcast(UI_MSG_PARTY_QUEUE_NOTICE, &payload);
        }
    } else if (!r->state) {
        const u32 queued = 0;
        PartyCliBroadcast(UI_MSG_PARTY_QUEUED, &queued);
        PartyCliMembershipUnlock(context);
    }
    MissionCliUpdateTournamentNotice();
    return 1;
}

// ---- Mission request ---------------------------------------------------------------------------------
int OnMissionRequestResult(const void* record, void*) {  // 0x1b8
    // The code is judged last: one at or above PARTY_RESULT_CODES is still posted and broadcast
    // before the handler returns 0. OnError and OnLeaveQueueResult work in the same order.
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    context->partyFlags &= ~PARTY_FLAG_MISSION_REQUEST_PENDING;
    const char16_t* text = PartyCliCodeText(r.id, r.w[0]);
    PartyCliPostResult(text);
    const PartyCliCodeMsg payload = {r.w[0], text};
    PartyCliBroadcast(UI_MSG_PARTY_MISSION_REQUEST_RESULT, &payload);
    return r.w[0] < PARTY_RESULT_CODES;
}

int OnMissionRequestStart(const void*, void*) {  // 0x1b9
    PyCliContext* context = Ctx();
    if (!(context->partyFlags & PARTY_FLAG_MISSION_REQUEST))  // the active request holds one lock
        PartyCliMembershipLock(context);
    // Ends the waiting and marks the request active in one step. The test above needs the old
    // flag, so this line must stay below it.
    context->partyFlags = (context->partyFlags & ~PARTY_FLAG_MISSION_REQUEST_PENDING) | PARTY_FLAG_MISSION_REQUEST;
    const u32 active = 1;
    PartyCliBroadcast(UI_MSG_PARTY_MISSION_REQUEST, &active);
    return 1;
}

int OnMissionRequestEnd(const void*, void*) {  // 0x1ba
    PyCliContext* context = Ctx();
    // Remembered now because the flag is cleared before the lock is released. An end without a
    // started request still clears the battles and is announced, but it releases no lock.
    const bool held = context->partyFlags & PARTY_FLAG_MISSION_REQUEST;
    // A held request implies a lock count of at least one. Checking it before the changes keeps
    // the count from dropping below zero and leaves battles and flags untouched on a breach.
    if (held && !context->m_membershipLockRefCount)
        return PartyCliReject(0x1ba, "membership lock released at", 0);
    context->battles.clear();
    BroadcastNone(UI_MSG_PARTY_BATTLES_CHANGED);
    context->partyFlags &= ~(PARTY_FLAG_MISSION_REQUEST_PENDING | PARTY_FLAG_MISSION_REQUEST);
    const u32 active = 0;
    PartyCliBroadcast(UI_MSG_PARTY_MISSION_REQUEST, &active);
    // Gives back the one lock that OnMissionRequestStart took, after listeners have heard that the
    // request is over.
    if (held)
        PartyCliMembershipUnlock(context);
    return 1;
}

// ---- Results and notices -----------------------------------------------------------------------------
int OnError(const void* record, void*) {  // 0x1bc
    const PartyCliRecWords& r = W(record);
    const char16_t* text = PartyCliCodeText(r.id, r.w[0]);
    PartyCliPostResult(text);
    const PartyCliCodeMsg payload = {r.w[0], text};
    PartyCliBroadcast(UI_MSG_PARTY_ERROR, &payload);
    return r.w[0] < PARTY_RESULT_CODES;
}

int OnLeaveQueueResult(const void* record, void*) {  // 0x1d6
    const PartyCliRecWords& r = W(record);
    // The waiting flag is cleared whatever the code says, so a failed attempt to leave does not
    // keep the request pending.
    Ctx()->partyFlags &= ~PARTY_FLAG_LEAVE_QUEUE_PENDING;
    const char16_t* text = PartyCliCodeText(r.id, r.w[0]);
    PartyCliPostResult(text);
    const PartyCliCodeMsg payload = {r.w[0], text};
    PartyCliBroadcast(UI_MSG_PARTY_LEAVE_QUEUE_RESULT, &payload);
    return r.w[0] < PARTY_RESULT_CODES;
}

int OnEnterResult(const void* record, void*) {  // 0x1e3
    const PartyCliRecWords& r = W(record);
    Ctx()->partyFlags &= ~PARTY_FLAG_ENTER_PENDING;
    // A plain result code carries the fixed subcode PARTY_ENTER_SUBCODE_REFUSED. Unlike the other
    // result handlers, this one only broadcasts the text and does not post it.
    const PartyCliEnterMsg payload = {r.w[0], PARTY_ENTER_SUBCODE_REFUSED, PartyCliCodeText(r.id, r.w[0])};
    PartyCliBroadcast(UI_MSG_PARTY_ENTER_RESULT, &payload);
    return r.w[0] < PARTY_RESULT_CODES;
}

int OnEnterText(const void* record, void*) {  // 0x1e4
    const RecText* r = (const RecText*)record;
    Ctx()->partyFlags &= ~PARTY_FLAG_ENTER_PENDING;
    // The server supplies the wording itself, so the code is PARTY_RESULT_OK and the text points
    // into the record, valid only while this handler runs.
    const PartyCliEnterMsg payload = {PARTY_RESULT_OK, PARTY_ENTER_SUBCODE_REFUSED, r->text};
    PartyCliBroadcast(UI_MSG_PARTY_ENTER_RESULT, &payload);
    return 1;
}

int OnEnterIndexed(const void* record, void*) {  // 0x1e5
    const PartyCliRecWords& r = W(record);
    // The field is an offset from PARTY_RESULT_OK, so 0 selects that code's own text. The bound
    // keeps PARTY_RESULT_OK + w[0] below PARTY_RESULT_CODES, and an offset beyond it leaves the
    // waiting flag set.
    if (r.w[0] >= PARTY_RESULT_CODES - PARTY_RESULT_OK)
        return PartyCliReject(r.id, "result index", r.w[0]);
    Ctx()->partyFlags &= ~PARTY_FLAG_ENTER_PENDING;
    const PartyCliEnterMsg payload = {PARTY_RESULT_OK, r.w[0], PartyCliResultText(PARTY_RESULT_OK + r.w[0])};
    PartyCliBroadcast(UI_MSG_PARTY_ENTER_RESULT, &payload);
    return 1;
}

int OnNotice(const void* record, void*) {  // 0x1e6
    const PartyCliRecWords& r = W(record);
    if (r.w[0] >= PARTY_RESULT_CODES - PARTY_RESULT_OK)
        return PartyCliReject(r.id, "result index", r.w[0]);
    // Listeners get the offset as sent, not the code it stands for; only the text lookup adds
    // PARTY_RESULT_OK.
    const PartyCliCodeMsg payload = {r.w[0], PartyCliResultText(PARTY_RESULT_OK + r.w[0])};
    PartyCliBroadcast(UI_MSG_PARTY_NOTICE, &payload);
    return 1;
}

// ---- Battles -------------------------------------------------------------------------------------------
void AddBattle(PyCliContext* context, const RecBattle* r) {
    if (context->battles.size() >= PARTY_BATTLE_SLOTS)
        return;
    // The index is the position in the table. Index 3 arriving for an empty table resizes it to 4
    // and leaves slots 0 to 2 null, so whoever walks the table must expect null slots.
    if (r->index >= context->battles.size())
        context->battles.resize(r->index + 1);
    auto battle = std::make_unique<PartyCliBattle>();
    battle->index = r->index;
    battle->type = r->type;
    StrCopy(battle->name, r->name, 32);
    battle->valueA = r->valueA;
    battle->valueB = r->valueB;
    battle->tournament = r->tournament;
    // Assigning to a slot that is already filled releases the battle held there, so a second
    // message with the same index replaces the first.
    context->battles[r->index] = std::move(battle);
}

int OnBattleAdd(const void* record, void*) {  // 0x1b3
    const RecBattle* r = (const RecBattle*)record;
    AddBattle(Ctx(), r);
    // A battle of type 6 is stored like the rest but not announced.
    if (r->type != 6)
        BroadcastNone(UI_MSG_PARTY_BATTLES_CHANGED);
    return 1;
}

// Stores a battle without telling listeners. A run of these can be closed by 0x1b6, whose handler
// does nothing but send the change broadcast.
int OnBattleAddQuiet(const void* record, void*) {  // 0x1b5
    AddBattle(Ctx(), (const RecBattle*)record);
    return 1;
}

int OnBattlesClear(const void*, void*) {  // 0x1b4
    Ctx()->battles.clear();
    BroadcastNone(UI_MSG_PARTY_BATTLES_CHANGED);
    return 1;
}

int OnBattlesChanged(const void*, void*) {  // 0x1b6
    BroadcastNone(UI_MSG_PARTY_BATTLES_CHANGED);
    return 1;
}

int OnBattleRemove(const void* record, void*) {  // 0x1b7
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    if (r.w[0] >= context->battles.size())
        return PartyCliReject(r.id, "battle index beyond the table", r.w[0]);
    // Empties the slot instead of erasing it, because erasing would shift the later battles away
    // from the indexes the server uses. Removing from a slot that is already empty passes and is
    // announced again.
    context->battles[r.w[0]].reset();
    BroadcastNone(UI_MSG_PARTY_BATTLES_CHANGED);
    return 1;
}

// ---- Henchmen and heroes -------------------------------------------------------------------------------
int OnHenchmanAdd(const void* record, void*) {  // 0x1bf
    const RecHenchman* r = (const RecHenchman*)record;
    PyCliContext* context = Ctx();
    Party* party = PartyCliFindForAdd(context, r->partyId);
    if (!party)
        return 1;
    // henchmanIds is the index of the henchmen list: an agent is in both or in neither. The insert
    // doubles as the duplicate test, and a repeat leaves the first entry unchanged.
    if (!party->henchmanIds.insert(r->agentId).second)
        return 1;  // listed already
    PartyCliHenchmanEntry entry = {};
    entry.agentId = r->agentId;
    StrCopy(entry.name, r->name, 20);
    entry.a = r->a;
    entry.b = r->b;
    party->henchmen.push_back(entry);
    party->dirty = 1;
    if (!Building(context, party)) {
        // The pointer is taken after push_back, since growing the vector may move its entries.
        BroadcastEntry(UI_MSG_PARTY_HENCHMAN_ADDED, context, party, &party->henchmen.back());
        PartyCliAgentRefresh(r->agentId);
    }
    return 1;
}

int OnHenchmanRemove(const void* record, void*) {  // 0x1c0
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    Party* party = PartyCliFind(context, r.w[0]);
    if (!party)
        return 1;
    // The index is consulted first, so an agent that is not listed ends here without a broadcast.
    // When the erase succeeds, the search below must find the entry, as the assertion states.
    if (!party->henchmanIds.erase(r.w[1]))
        return 1;  // not listed
    auto& list = party->henchmen;
    const auto at = std::find_if(list.begin(), list.end(), [&](const PartyCliHenchmanEntry& h) { return h.agentId == r.w[1]; });
    ASSERT_MSG(at != list.end(), "an indexed henchman is listed");
    list.erase(at);
    party->dirty = 1;
    BroadcastIds(UI_MSG_PARTY_HENCHMAN_REMOVED, PartyCliUiId(context, party), r.w[1]);
    PartyCliAgentRefresh(r.w[1]);
    return 1;
}

int OnHenchmenClear(const void* record, void*) {  // 0x1c1
    PyCliContext* context = Ctx();
    Party* party = PartyCliFind(context, W(record).w[0]);
    if (!party)
        return 1;
    // List and index are emptied together; an id left in henchmanIds would make OnHenchmanAdd drop
    // that henchman as listed already.
    party->henchmen.clear();
    party->henchmanIds.clear();
    party->dirty = 1;
    const u32 id = PartyCliUiId(context, party);
    PartyCliBroadcast(UI_MSG_PARTY_HENCHMEN_CLEARED, &id);
    // The separate agent ids are gone by now, so all agents are refreshed instead of one by one.
    PartyCliAgentRefreshAll();
    return 1;
}

int OnHeroAdd(const void* record, void*) {  // 0x1c2 {partyId, owner, agent, heroId, last}
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    Party* party = PartyCliFindForAdd(context, r.w[0]);
    if (!party)
        return 1;
    // The entry starts with the agent and then the owner, the reverse of the record. Word 0 of the
    // record is the id, so index 5 is the fifth field, the last one of 0x1c2.
    party->heroes.push_back({r.w[2], r.w[1], r.w[3], 0, 0, ((const u32*)record)[5]});
    // Counts the entries for each agent, since the same agent may be added more than once. A new
    // key starts at 0 and becomes 1.
    ++party->heroAgents[r.w[2]];
    party->dirty = 1;
    if (!Building(context, party)) {
        BroadcastEntry(UI_MSG_PARTY_HERO_ADDED, context, party, &party->heroes.back());
        PartyCliAgentRefresh(r.w[2]);
    }
    return 1;
}

int OnHeroRemove(const void* record, void*) {  // 0x1c3 {partyId, owner, agent}
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    Party* party = Known(context, r.w[0]);
    if (!party)
        return PartyCliReject(r.id, "hero removed from an unknown party", r.w[0]);
    // From here on an unlisted hero is no breach: the party is still marked dirty and the agent
    // refreshed, only the removal and its broadcast are skipped.
    party->dirty = 1;
    if (const auto counted = party->heroAgents.find(r.w[2]); counted != party->heroAgents.end()) {
        // Keeps the count equal to the entries in the list. With an agent added twice, the first
        // removal goes from 2 to 1 and erases the earlier entry; the second reaches 0 and erases
        // the key as well.
        if (!--counted->second)
            party->heroAgents.erase(counted);
        auto& list = party->heroes;
        const auto at = std::find_if(list.begin(), list.end(), [&](const PartyCliHeroEntry& h) { return h.agentId == r.w[2]; });
        ASSERT_MSG(at != list.end(), "a counted hero is listed");
        // Copied because the erase below invalidates the iterator, while the broadcast still needs
        // the agent, owner and hero id.
        const PartyCliHeroEntry hero = *at;
        list.erase(at);
        // An entry with hero id 0 is removed without a broadcast; the agent refresh below still
        // happens.
        if (hero.heroId) {
            const u32 payload[4] = {PartyCliUiId(context, party), hero.agentId, hero.ownerPlayerId, hero.heroId};
            PartyCliBroadcast(UI_MSG_PARTY_HERO_REMOVED, payload);
        }
    }
    // Uses the agent from the message, so it runs whether or not an entry was found.
    PartyCliAgentRefresh(r.w[2]);
    return 1;
}

// ---- Players -------------------------------------------------------------------------------------------
int OnPlayerAdd(const void* record, void*) {  // 0x1cb
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    Party* party = PartyCliFindForAdd(context, r.w[0]);
    if (!party)
        return PartyCliReject(r.id, "player added to an unknown party", r.w[0]);
    // Of the flags sent, only the active and ready bits are kept. The mark bit cannot arrive this
    // way; it is set by 0x1cd alone among the handlers here.
    party->players.push_back({r.w[1], 0, r.w[2] & (PARTY_PLAYER_FLAG_ACTIVE | PARTY_PLAYER_FLAG_READY)});
    party->dirty = 1;
    if (!Building(context, party))
        BroadcastEntry(UI_MSG_PARTY_PLAYER_ADDED, context, party, &party->players.back());
    return 1;
}

// The member a player message names; null (after the Error line) when the party or the player is
// unknown.
PartyCliPlayerEntry* Member(PyCliContext* context, const PartyCliRecWords& r, Party** outParty, u32* outIndex = nullptr) {
    // The outputs are written only on success. The breach is already logged when null comes back,
    // so callers just return 0. The returned pointer leads into the players vector and is void
    // once that vector changes.
    Party* party = Known(context, r.w[0]);
    if (!party) {
        PartyCliReject(r.id, "unknown party", r.w[0]);
        return nullptr;
    }
    for (u32 n = 0; n < party->players.size(); ++n) {
        if (party->players[n].playerId == r.w[1]) {
            *outParty = party;
            if (outIndex)
                *outIndex = n;
            return &party->players[n];
        }
    }
    PartyCliReject(r.id, "player not a member", r.w[1]);
    return nullptr;
}

// The shared body of the five flag messages. It broadcasts even when the bit already had the
// wanted value, and the entry it sends holds the new flags.
int PlayerFlag(const void* record, u32 bit, bool set, u32 msgId) {
    PyCliContext* context = Ctx();
    Party* party;
    PartyCliPlayerEntry* entry = Member(context, W(record), &party);
    if (!entry)
        return 0;
    entry->flags = set ? entry->flags | bit : entry->flags & ~bit;
    BroadcastEntry(msgId, context, party, entry);
    return 1;
}

int OnPlayerUnmark(const void* r, void*) { return PlayerFlag(r, PARTY_PLAYER_FLAG_MARK, false, UI_MSG_PARTY_PLAYER_UNMARKED); }
int OnPlayerMark(const void* r, void*) { return PlayerFlag(r, PARTY_PLAYER_FLAG_MARK, true, UI_MSG_PARTY_PLAYER_MARKED); }
int OnPlayerActive(const void* r, void*) { return PlayerFlag(r, PARTY_PLAYER_FLAG_ACTIVE, true, UI_MSG_PARTY_PLAYER_ACTIVE); }
int OnPlayerInactive(const void* r, void*) {
    return PlayerFlag(r, PARTY_PLAYER_FLAG_ACTIVE, false, UI_MSG_PARTY_PLAYER_INACTIVE);
}
// The one flag message with a third field, which decides between setting and clearing; the others
// fix that by their id.
int OnPlayerReady(const void* r, void*) {  // 0x1d1
    return PlayerFlag(r, PARTY_PLAYER_FLAG_READY, W(r).w[2] != 0, UI_MSG_PARTY_PLAYER_READY);
}

int OnPlayerRemove(const void* record, void*) {  // 0x1d0
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    Party* party;
    u32 index;
    if (!Member(context, r, &party, &index))
        return 0;
    // Erased by index, not through the entry pointer, because the caller order below needs the
    // same index.
    party->players.erase(party->players.begin() + index);
    party->dirty = 1;
    if (party == context->m_partyClient) {  // the caller order holds indexes of the players
        // Drops the removed player's index and moves the higher ones down by one. With callers {3,
        // 1, 2} and index 1 removed, the list becomes {3, 2} and then {2, 1}, in the same calling
        // order. Without this the order would name the wrong players.
        auto& callers = context->callers;
        callers.erase(std::remove(callers.begin(), callers.end(), index), callers.end());
        for (u32& at : callers)
            if (at > index)
                --at;
    }
    BroadcastIds(UI_MSG_PARTY_PLAYER_REMOVED, PartyCliUiId(context, party), r.w[1]);
    // Agent 0 means the player has no agent to refresh.
    if (const u32 agent = CharCliPlayerGetAgent(r.w[1]))
        PartyCliAgentRefresh(agent);
    return 1;
}

int OnExtraCount(const void* record, void*) {  // 0x1db
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    Party* party = PartyCliFind(context, r.w[0]);
    if (!party)
        return 1;
    party->extraCount = r.w[1];
    BroadcastIds(UI_MSG_PARTY_EXTRA_COUNT, PartyCliUiId(context, party), r.w[1]);
    return 1;
}

// ---- Party building --------------------------------------------------------------------------------------
int OnBegin(const void* record, void*) {  // 0x1d2
    // Only one party can be under construction at a time. It is reached through m_partyBuilding
    // alone and enters the party table when OnEnd accepts it.
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    if (context->m_partyBuilding)
        return PartyCliReject(r.id, "begins a party while building party", context->m_partyBuilding->partyId);
    context->m_partyBuilding = PartyCliNewParty(context, r.w[0]);
    return 1;
}

int OnEnd(const void* record, void*) {  // 0x1d3
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    Party* built = context->m_partyBuilding;
    // The end must name the party that was begun; a stray end or another id changes nothing.
    if (!built || built->partyId != r.w[0])
        return PartyCliReject(r.id, "ends a party not being built", r.w[0]);
    Party* existing = PartyCliFind(context, r.w[0]);
    if (existing) {
        // The known party keeps its record and takes over the new contents, so m_partyClient and
        // the invitation lists, which hold pointers to it, stay valid. Fields not copied here,
        // such as invite and extraCount, keep their values.
        existing->players = built->players;
        existing->henchmen = built->henchmen;
        existing->heroes = built->heroes;
        existing->henchmanIds = built->henchmanIds;
        existing->heroAgents = built->heroAgents;
        existing->dirty = 1;
        if (existing == context->m_partyClient)
            context->callers.clear();  // the new entries call no target
        PartyCliFreeParty(context, built);
    } else {
        // The table is indexed by party id: id 5 with a table of 3 slots grows it to 6. The table
        // then holds the built record itself, so it must not be freed here.
        if (r.w[0] >= context->parties.size())
            context->parties.resize(r.w[0] + 1);
        // Id 0 names the own party: without one, a record built before under it is stored there
        // and no lookup finds it. It goes whole, instead of leaving its lists behind.
        if (Party* replaced = context->parties[r.w[0]])
            PartyCliFreeParty(context, replaced);
        built->dirty = 1;
        context->parties[r.w[0]] = built;
    }
    // After an update the built record is already freed, so the pointer is dropped before the
    // refresh runs. It also lets the next 0x1d2 pass its check.
    context->m_partyBuilding = nullptr;
    PartyCliAgentRefreshAll();
    return 1;
}

// ---- Invitations -----------------------------------------------------------------------------------------
int InviteAdd(const void* record, u32 list) {
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    Party* party = Known(context, r.w[0]);
    if (!party)
        return PartyCliReject(r.id, "invitation of an unknown party", r.w[0]);
    // A non-zero invite names the list the party is on. Refusing a second add keeps each party on
    // at most one list, and only once.
    if (party->invite)
        return PartyCliReject(r.id, "invitation of a party already on a list", r.w[0]);
    party->invite = list;
    (list == PartyClient::INVITE_IN ? context->invitesIn : context->invitesOut).push_back(party);
    const u32 id = PartyCliUiId(context, party);
    PartyCliBroadcast(list == PartyClient::INVITE_IN ? UI_MSG_PARTY_INVITE_IN_ADDED : UI_MSG_PARTY_INVITE_OUT_ADDED, &id);
    return 1;
}

// Shared by the four removal messages, which differ in the list they expect and in the reason
// number, passed on to listeners as it is.
int InviteRemove(const void* record, u32 list, u32 reason) {
    const PartyCliRecWords& r = W(record);
    PyCliContext* context = Ctx();
    Party* party = Known(context, r.w[0]);
    if (!party)
        return PartyCliReject(r.id, "invitation of an unknown party", r.w[0]);
    // This match guarantees that the search below finds the party; erasing at end() would be
    // undefined behaviour.
    if (party->invite != list)
        return PartyCliReject(r.id, "invitation not on the list of party", r.w[0]);
    auto& parties = list == PartyClient::INVITE_IN ? context->invitesIn : context->invitesOut;
    parties.erase(std::find(parties.begin(), parties.end(), party));
    // Cleared together with the list entry, so that the party can be invited again.
    party->invite = 0;
    BroadcastIds(UI_MSG_PARTY_INVITE_REMOVED, PartyCliUiId(context, party), reason);
    return 1;
}

int OnInviteOutAdd(const void* r, void*) { return InviteAdd(r, PartyClient::INVITE_OUT); }          // 0x1c4
int OnInviteInAdd(const void* r, void*) { return InviteAdd(r, PartyClient::INVITE_IN); }            // 0x1c5
int OnInviteOutRemove1(const void* r, void*) { return InviteRemove(r, PartyClient::INVITE_OUT, 1); }  // 0x1c6
int OnInviteInRemove0(const void* r, void*) { return InviteRemove(r, PartyClient::INVITE_IN, 0); }    // 0x1c7
int OnInviteInRemove2(const void* r, void*) { return InviteRemove(r, PartyClient::INVITE_IN, 2); }    // 0x1c8
int OnInviteOutRemove3(const void* r, void*) { return InviteRemove(r, PartyClient::INVITE_OUT, 3); }  // 0x1c9

const MsgSendDef s_sendDefs[] = {
    SEND(c98), SEND(c99), SEND(c9a), SEND(c9b), SEND(c9c), SEND(c9d), SEND(c9e), SEND(c9f), SEND(ca0),
    SEND(ca1), SEND(ca2), SEND(ca3), SEND(ca4), SEND(ca5), SEND(ca6), SEND(ca7), SEND(ca8), SEND(ca9),
    SEND(caa), SEND(cab), SEND(cac), SEND(cad), SEND(cae), SEND(caf), SEND(cb0), SEND(cb1), SEND(cb2),
};
// The ids run from 0x98 to 0xb2 without a gap, which makes 27.
static_assert(ARRAY_COUNT(s_sendDefs) == 27);

// Pairs each layout with its handler. The compiler cannot check that the two agree, since every
// handler takes a const void*, so a wrong pairing would read the record through the wrong struct.
const MsgRecvDef s_recvDefs[] = {
    RECV(s1b2, OnOwnParty),        RECV(s1b3, OnBattleAdd),         RECV(s1b4, OnBattlesClear),
    RECV(s1b5, OnBattleAddQuiet),  RECV(s1b6, OnBattlesChanged),    RECV(s1b7, OnBattleRemove),
    RECV(s1b8, OnMissionRequestResult), RECV(s1b9, OnMissionRequestStart), RECV(s1ba, OnMissionRequestEnd),
    RECV(s1bb, OnQueueNotice),     RECV(s1bc, OnError),             RECV(s1bd, OnPartyState),
    RECV(s1be, OnMode),            RECV(s1bf, OnHenchmanAdd),       RECV(s1c0, OnHenchmanRemove),
    RECV(s1c1, OnHenchmenClear),   RECV(s1c2, OnHeroAdd),           RECV(s1c3, OnHeroRemove),
    RECV(s1c4, OnInviteOutAdd),    RECV(s1c5, OnInviteInAdd),       RECV(s1c6, OnInviteOutRemove1),
    RECV(s1c7, OnInviteInRemove0), RECV(s1c8, OnInviteInRemove2),   RECV(s1c9, OnInviteOutRemove3),
    RECV(s1ca, OnLeader),          RECV(s1cb, OnPlayerAdd),         RECV(s1cc, OnPlayerUnmark),
    RECV(s1cd, OnPlayerMark),      RECV(s1ce, OnPlayerActive),      RECV(s1cf, OnPlayerInactive),
    RECV(s1d0, OnPlayerRemove),    RECV(s1d1, OnPlayerReady),       RECV(s1d2, OnBegin),
    RECV(s1d3, OnEnd),             RECV(s1d4, MissionCliOnServerText), RECV(s1d5, OnObserverParty),
    RECV(s1d6, OnLeaveQueueResult), RECV(s1d7, PartyCliOnCandidates), RECV(s1d8, OnRedirect),
    RECV(s1d9, OnQueueState),      RECV(s1db, OnExtraCount),        RECV(s1dc, PartyCliOnSearchRequest),
    RECV(s1dd, PartyCliOnSearchRequestEnded), RECV(s1de, PartyCliOnSearchEntry), RECV(s1df, PartyCliOnSearchId),
    RECV(s1e0, PartyCliOnSearchRemoved), RECV(s1e1, PartyCliOnSearchValues), RECV(s1e2, PartyCliOnSearchCategory),
    RECV(s1e3, OnEnterResult),     RECV(s1e4, OnEnterText),         RECV(s1e5, OnEnterIndexed),
    RECV(s1e6, OnNotice),
};
// The ids 0x1b2 to 0x1e6 span 53 numbers; 0x1da has no layout, which leaves 52.
static_assert(ARRAY_COUNT(s_recvDefs) == 52);

// The source of the connection for PartyCliSend, held as a pointer so that a test can put its own
// in place.
MsgConn* (*s_getConn)() = GcGameCmdGetConn;

void* CreateContext() { return new PyCliContext(); }
// The cast back is required: deleting through void* would not run the destructor.
void DestroyContext(void* value) { delete (PyCliContext*)value; }

// The slot, the party tables on the game channel, the leave-game reset and the party reads of the
// mission client and the character client's party calls, registered at static initialisation beside the context lookup every operation
// of the client calls, so that whatever uses the client links its registration.
const struct PartyCliRegistrar {
    PartyCliRegistrar() {
        // Creator and destructor are registered as a pair, so the slot can both make a context and
        // free it.
        PropRegisterSlot(PROP_SLOT_PARTY, CreateContext);
        PropRegisterSlotFree(PROP_SLOT_PARTY, DestroyContext);
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendDefs, ARRAY_COUNT(s_sendDefs), s_recvDefs,
                           ARRAY_COUNT(s_recvDefs));
        // Zeroed first, so an entry not set below is null. The same holds for the second table.
        MissionCliUpProcs procs = {};
        procs.partyReset = PartyCliReset;
        procs.partyGetQueueMark = PartyCliGetQueueMark;
        procs.partyIsQueued = PartyCliIsQueued;
        procs.partyIsLeader = PartyCliIsLeader;
        procs.partyGetPartyId = PartyCliGetPartyId;
        MissionCliSetUpProcs(&procs);
        // The character client's message 0x34 names a member's called target.
        ChCliPartyProcs party = {};
        party.setMemberAgent = PartyCliSetCalledTarget;
        // Captureless lambdas convert to plain function pointers; they serve here to return the
        // member entries as const void*.
        party.getPlayerEntry = [](u32 partyId, u32 playerId) -> const void* {
            return PartyCliFindMemberByPlayer(partyId, playerId);
        };
        party.getAgentEntry = [](u32 partyId, u32 agent) -> const void* { return PartyCliFindMemberByAgent(partyId, agent); };
        ChCliSetPartyProcs(&party);
    }
} s_registrar;

}  // namespace

// Gives a context on every call, making one when the slot is still empty. Storing it in the slot
// is what lets later calls share the same state.
PyCliContext* PartyCliGetContext() {
    PyCliContext* context = (PyCliContext*)PropGetSlot(PROP_SLOT_PARTY);
    if (!context) {  // a context made before the slot's creator was registered
        context = new PyCliContext();
        PropSetSlot(PROP_SLOT_PARTY, context);
    }
    return context;
}

// The first word of the record must be the message id, which the log line prints. True means that
// the record was handed to the connection, not that the server received it.
bool PartyCliSend(u32 bytes, const void* record) {
    MsgConn* mc = s_getConn();
    if (!mc) {
        LogMsg(LOG_ERROR, "Party: no game connection, message 0x%x not sent", *(const u32*)record);
        return false;
    }
    MsgConnSend(mc, bytes, record);
    return true;
}

// The cast only fits the signature of FrameBroadcast. Payloads are often locals or point into
// records and lists, so listeners must neither write to them nor keep them.
void PartyCliBroadcast(u32 msgId, const void* payload) {
    FrameBroadcast(msgId, (void*)payload, nullptr);
}

// Passing null puts the real connection lookup back, so a test can undo its change.
void PartyCliSetConnProcForTest(MsgConn* (*getConn)()) {
    s_getConn = getConn ? getConn : GcGameCmdGetConn;
}

