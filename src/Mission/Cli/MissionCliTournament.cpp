// Automated tournaments: the two tournament sets (current and building, which differ during a
// batch), registrations, the standings collected until a stage commits them, throttled stage
// requests and the notice of the next tournament the player is registered in.
#include "Mission/Cli/MissionCliPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstUiMsgIds.h"
#include "Const/Programmer/ConstCaption.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

constexpr u32 STAGE_REPEAT_MS = 2000;    // a stage asked again sooner is not sent
constexpr u32 STAGE_VALUE_MS  = 60000;   // a stage asked this long ago or less sends its value

constexpr u32 TEXT_NOTICE_REGISTERED   = 63053;
constexpr u32 TEXT_NOTICE_QUEUED       = 59885;
constexpr u32 TEXT_NOTICE_WAITING      = 61782;
constexpr u32 TEXT_NOTICE_NEXT_STAGE   = 59901;
constexpr u32 TEXT_NOTICE_OPEN         = 59884;

#pragma pack(push, 1)
// f[0] is the tournament's id and comes after the message id, so field n of the message is f[n -
// 1]. Store spreads the words over the named members.
struct RecTournament {  // 0x171, 0x174: the 23 fields in message order
    u32 id;
    u32 f[23];
};
struct RecRegistration {  // 0x175, 0x177
    u32      id, tournamentId, value, status;
    char16_t name[64];
};
struct RecRegistrationRemove {  // 0x176
    u32 id, tournamentId, value;
};
// Laid over the raw message like the other records; the fields keep the message's order, which is
// not the order of the assignments in MissionCliOnStandingAdd.
struct RecStanding {  // 0x178
    u32      id, g1;
    char16_t name[64];
    char16_t tag[6];
    u32      g4, g5, g6, g7, g8, g9, g10, g11, g12, g13, g14, g15, g16, g17, g18, g19, g20;
};
struct RecCommit {  // 0x179
    u32 id, tournamentId, stage, value;
};
#pragma pack(pop)
// Catches a changed field before it shifts the rest of a message: RecTournament is one id word and
// 23 fields, 24 * 4 = 96 bytes.
static_assert(sizeof(RecTournament) == 96 && sizeof(RecRegistration) == 144 && sizeof(RecStanding) == 216);

// Without arguments this name gives the state; the overload further down, which takes a record,
// writes a tournament into it.
MissionTournaments& Store() {
    return MissionCliGetContext()->tournaments;
}

// The getters and the notice read this set, while the messages that change tournaments write to
// the building one. Outside a batch both indexes are equal, so changes show at once; inside one,
// readers keep the old tournaments until the batch ends.
MissionTournamentSet& Current(MissionTournaments& store) {
    return store.sets[store.current];
}
MissionTournamentSet& Building(MissionTournaments& store) {
    return store.sets[store.building];
}

// The id is the index into byId, where unused ids are null. An id beyond the vector gives null
// too, so callers may pass a message's id unchecked.
MissionCliTournament* Find(MissionTournamentSet& set, u32 id) {
    return id < set.byId.size() ? set.byId[id].get() : nullptr;
}

void Empty(MissionTournamentSet& set) {
    set.byId.clear();
    set.count = 0;
}

// Frees the slot but keeps the vector's length, so other ids stay where they are. count drops only
// when something was there, which keeps it equal to the number of filled slots.
void Remove(MissionTournamentSet& set, u32 id) {
    if (id < set.byId.size() && set.byId[id]) {
        set.byId[id].reset();
        --set.count;
    }
}

// Counts each registration looked at by FindRegistration and by the notice's walk. It only grows,
// so a test compares two readings.
u64 s_missionTournamentSteps = 0;  // MissionCliStepsForTest

// The first registration of the tournament, or registrations.end().
auto FindRegistration(MissionTournaments& store, u32 tournamentId) {
    return std::find_if(store.registrations.begin(), store.registrations.end(), [tournamentId](const auto& r) {
        ++s_missionTournamentSteps;
        return r->tournamentId == tournamentId;
    });
}

// Removes the first registration of the tournament whose value matches (any value for 0); the
// last registration takes its place.
void RemoveRegistration(MissionTournaments& store, u32 tournamentId, u32 value) {
    auto& list = store.registrations;
    for (size_t n = 0; n < list.size(); ++n) {
        if (list[n]->tournamentId != tournamentId || (value && list[n]->value != value))
            continue;
        // Fills the gap without shifting, so the order is not kept: removing A from A, B, C leaves
        // C, B, which can change which registration counts as a tournament's first. When the match
        // is the last entry, the self-move leaves it in place and pop_back frees it.
        list[n] = std::move(list.back());
        list.pop_back();
        return;
    }
}

void BroadcastNone(u32 msgId) {
    MissionCliBroadcast(msgId, nullptr);
}

// Accepts 1, 4 and 6 to 12; a registration with status 0, 2, 3, 5 or more than 12 raises no
// notice.
bool NoticeRegistrationStatus(u32 status) {
    return status == 1 || (status >= 4 && status != 5 && status <= 12);
}

// Picks the text by period, and in period 2 also by the registration's status and the party's
// state. The caller admits only periods 1 to 3, so the default branch serves period 1. icon is set
// on every path.
const char16_t* NoticeText(const MissionCliTournament& t, const MissionCliRegistration& r, u32* icon) {
    const ConstTournamentStage stage = {t.formatKind, t.f10, t.f12};
    const std::u16string format = ConstTournamentFormatStage(&stage);
    const std::u16string name = TextEncodeId(t.nameTextId);
    switch (t.period) {
        case 2: {
            u32 textId;
            if (r.status == 1) {
                textId = TEXT_NOTICE_REGISTERED;
                *icon = 4;
            } else if (MissionCliUp().partyGetQueueMark && MissionCliUp().partyGetQueueMark() == 1) {
                textId = TEXT_NOTICE_QUEUED;
                // The party calls may be unfilled, so each is tested before use; a missing one
                // counts as not queued or not leading, and the icon is then 4.
                const bool leading = MissionCliUp().partyIsQueued && MissionCliUp().partyIsQueued() == 1 &&
                                     MissionCliUp().partyIsLeader && MissionCliUp().partyIsLeader() == 1;
                *icon = leading ? 6 : 4;
            } else {
                textId = TEXT_NOTICE_WAITING;
                *icon = 5;
            }
            return TextEncodeIdParams(textId, {{TEXT_PARAM_VALUE_1, t.f10},
                                               {TEXT_PARAM_VALUE_1 + 1, t.f12},
                                               {TEXT_PARAM_CODED_1, name.c_str()},
                                               {TEXT_PARAM_LITERAL_1, r.name},
                                               {TEXT_PARAM_CODED_1 + 1, format.c_str()}});
        }
        case 3:
            *icon = 4;
            return TextEncodeIdParams(TEXT_NOTICE_NEXT_STAGE, {{TEXT_PARAM_CODED_1, name.c_str()},
                                                               {TEXT_PARAM_CODED_1 + 1, format.c_str()},
                                                               {TEXT_PARAM_VALUE_1, t.f10},
                                                               {TEXT_PARAM_VALUE_1 + 1, t.f12}});
        default:
            *icon = 4;
            return TextEncodeIdParams(TEXT_NOTICE_OPEN, {{TEXT_PARAM_CODED_1, name.c_str()}});
    }
}

// Stores a tournament of message 0x171 or 0x174 in the building set.
void Store(MissionTournaments& store, const RecTournament& r) {
    auto t = std::make_unique<MissionCliTournament>();
    const u32* f = r.f;  // f[0] is field 1
    t->id = f[0];
    t->type = f[1];
    t->nameTextId = f[2];
    // The order of this table is the message's order, and its 14 entries match the loop below.
    // f[3] goes to f4, f[4] to serverTime, f[6] to startTime and f[16] to f17; a member added or
    // moved here shifts the values behind it.
    u32* words[] = {&t->f4,  &t->serverTime, &t->f6,  &t->startTime, &t->f8,  &t->f9,  &t->f10,
                    &t->formatKind, &t->f12, &t->f13, &t->f14, &t->f15, &t->f16, &t->f17};
    for (u32 n = 0; n < 14; ++n)
        *words[n] = f[3 + n];
    t->f18 = f[17];
    t->f19 = f[18];
    t->f20 = f[19];
    t->f21 = f[20];
    t->f22 = f[21];
    t->period = f[22];
    // The distance from server to local seconds, taken on arrival. With a server time of 1000 and
    // a local one of 5000 it is 4000, so a start at server time 1060 falls at 5060 locally. The
    // unsigned arithmetic also holds when the server is ahead.
    t->offset = TimeGetSeconds() - t->serverTime;
    MissionTournamentSet& set = Building(store);
    // Grows the vector to whatever id arrives, so callers must bound it first: the add handler
    // checks it against MISSION_TOURNAMENT_IDS, and the replace handler accepts only an id already
    // held.
    if (t->id >= set.byId.size())
        set.byId.resize(t->id + 1);
    if (!set.byId[t->id])
        ++set.count;
    // An entry already under this id is destroyed along with its stages and standings, and count
    // stays the same.
    set.byId[t->id] = std::move(t);
}

// Logs and returns 0, so a handler can refuse a message in one statement.
int Fail(u32 messageId, const char* what, u32 value) {
    LogMsg(LOG_ERROR, "Mission: tournament message 0x%x: %s %u", messageId, what, value);
    return 0;
}

}  // namespace

void MissionCliTournamentsReset(MsCliContext* context) {
    MissionTournaments& store = context->tournaments;
    Empty(store.sets[0]);
    Empty(store.sets[1]);
    // Equal indexes mean that no batch is open, so a batch cut short by leaving the game does not
    // block the next one.
    store.current = store.building = 0;
    // The shown flag is dropped without an empty notice being broadcast.
    store.noticeFlags = 0;
    store.registrations.clear();
    store.pendingStandings.clear();
}

int MissionCliOnTournamentBatchBegin(const void* record, void*) {  // 0x16f
    MissionTournaments& store = Store();
    if (store.IsBatching())
        return Fail(((const MsgRecId*)record)->id, "a batch begun inside a batch", 0);
    // Flips between the two sets: with current 0 the batch fills set 1. What an earlier batch left
    // there is emptied first.
    store.building = store.current ^ 1;
    Empty(Building(store));
    // There is one registration list for both sets, so it is already empty for readers during the
    // batch, while the old tournaments stay visible.
    store.registrations.clear();
    return 1;
}

int MissionCliOnTournamentBatchEnd(const void* record, void*) {  // 0x170
    MissionTournaments& store = Store();
    if (!store.IsBatching())
        return Fail(((const MsgRecId*)record)->id, "the end of a batch never begun", 0);
    // The old set has to be emptied before the switch; afterwards Current would name the freshly
    // filled one.
    Empty(Current(store));
    // Makes the indexes equal again, which closes the batch. It must come before the notice
    // update, as that chooses nothing while a batch is open.
    store.current = store.building;
    BroadcastNone(UI_MSG_PARTY_BATTLES_CHANGED);
    BroadcastNone(UI_MSG_TOURNAMENTS_CHANGED);
    MissionCliUpdateTournamentNotice();
    return 1;
}

int MissionCliOnTournamentAdd(const void* record, void*) {  // 0x171
    const RecTournament* r = (const RecTournament*)record;
    // Store sizes the vector by this id, so without the limit one message could ask for a huge
    // allocation.
    if (r->f[0] >= MISSION_TOURNAMENT_IDS)
        return Fail(r->id, "tournament id", r->f[0]);
    MissionTournaments& store = Store();
    Store(store, *r);
    // Inside a batch the visible set has not changed, so windows are told once at its end instead
    // of for every tournament.
    if (!store.IsBatching())
        BroadcastNone(UI_MSG_TOURNAMENTS_CHANGED);
    MissionCliUpdateTournamentNotice();
    return 1;
}

int MissionCliOnTournamentReplace(const void* record, void*) {  // 0x174
    const RecTournament* r = (const RecTournament*)record;
    MissionTournaments& store = Store();
    // Besides refusing unknown tournaments, this bounds the id for Store, since only an id already
    // in the vector gets through.
    if (!Find(Building(store), r->f[0]))
        return Fail(r->id, "replaces an absent tournament", r->f[0]);
    Remove(Building(store), r->f[0]);
    Store(store, *r);
    if (!store.IsBatching())
        BroadcastNone(UI_MSG_TOURNAMENTS_CHANGED);
    MissionCliUpdateTournamentNotice();
    return 1;
}

int MissionCliOnTournamentRemove(const void* record, void*) {  // 0x172
    const MsgRecWord* r = (const MsgRecWord*)record;
    MissionTournaments& store = Store();
    if (!Find(Building(store), r->value))
        return Fail(r->id, "removes an absent tournament", r->value);
    RemoveRegistration(store, r->value, 0);
    Remove(Building(store), r->value);
    if (!store.IsBatching())
        BroadcastNone(UI_MSG_TOURNAMENTS_CHANGED);
    MissionCliUpdateTournamentNotice();  // a notice may have named it
    return 1;
}

int MissionCliOnTournamentClear(const void* record, void*) {  // 0x173
    const MsgRecWord* r = (const MsgRecWord*)record;
    MissionTournaments& store = Store();
    MissionCliTournament* t = Find(Building(store), r->value);
    if (!t)
        return Fail(r->id, "drops the stages of an absent tournament", r->value);
    // Drops the collected standings but keeps the tournament and its place in count, unlike the
    // remove message.
    t->stages.clear();
    RemoveRegistration(store, r->value, 0);
    if (!store.IsBatching())
        BroadcastNone(UI_MSG_TOURNAMENTS_CHANGED);
    MissionCliUpdateTournamentNotice();
    return 1;
}

int MissionCliOnRegistrationAdd(const void* record, void*) {  // 0x175
    const RecRegistration* r = (const RecRegistration*)record;
    // Checked before storing, because the name later goes into the notice as literal text.
    if (!MissionCliPlainName(r->name))
        return Fail(r->id, "control character in the registration's name of tournament", r->tournamentId);
    // Registrations leave only by the server's removals and its batches: one that never sends
    // them must not fill the client's memory.
    if (Store().registrations.size() >= MISSION_TOURNAMENT_REGISTRATIONS)
        return Fail(r->id, "registrations beyond the client's bound, tournament", r->tournamentId);
    auto reg = std::make_unique<MissionCliRegistration>();
    reg->tournamentId = r->tournamentId;
    reg->value = r->value;
    reg->status = r->status;
    StrCopy(reg->name, r->name, 32);
    MissionTournaments& store = Store();
    store.registrations.push_back(std::move(reg));
    BroadcastNone(UI_MSG_PARTY_BATTLES_CHANGED);
    MissionCliUpdateTournamentNotice();
    return 1;
}

int MissionCliOnRegistrationRemove(const void* record, void*) {  // 0x176
    const RecRegistrationRemove* r = (const RecRegistrationRemove*)record;
    // A value of 0 in the message matches any registration of the tournament, and only the first
    // match goes. The broadcast follows even when nothing matched.
    RemoveRegistration(Store(), r->tournamentId, r->value);
    BroadcastNone(UI_MSG_PARTY_BATTLES_CHANGED);
    MissionCliUpdateTournamentNotice();
    return 1;
}

int MissionCliOnRegistrationUpdate(const void* record, void*) {  // 0x177
    const RecRegistration* r = (const RecRegistration*)record;
    if (!MissionCliPlainName(r->name))
        return Fail(r->id, "control character in the registration's name of tournament", r->tournamentId);
    MissionTournaments& store = Store();
    // Changes the first registration of the tournament in place, so its position in the list is
    // kept. An update for a tournament without one is accepted and ignored.
    const auto at = FindRegistration(store, r->tournamentId);
    if (at == store.registrations.end())
        return 1;
    (*at)->value = r->value;
    (*at)->status = r->status;
    StrCopy((*at)->name, r->name, 32);
    BroadcastNone(UI_MSG_PARTY_BATTLES_CHANGED);
    MissionCliUpdateTournamentNotice();
    return 1;
}

int MissionCliOnStandingAdd(const void* record, void*) {  // 0x178
    const RecStanding* r = (const RecStanding*)record;
    if (Store().pendingStandings.size() >= MISSION_TOURNAMENT_STANDINGS)  // no stage commits them
        return Fail(r->id, "standings beyond the client's bound of a stage, entry", r->g1);
    auto e = std::make_unique<MissionCliStanding>();
    e->g1 = r->g1;
    StrCopy(e->name, r->name, 32);
    StrCopy(e->tag, r->tag, 5);
    // 0xffff in the message stands for -1; other values are kept, so 12 stays 12.
    e->g4 = r->g4 == 0xffff ? -1 : (i32)r->g4;
    e->g5 = r->g5;
    e->g6 = r->g6;
    e->g7 = r->g7;
    e->g8 = r->g8;
    e->g10 = r->g10;
    e->g9 = r->g9;
    e->g11 = r->g11;
    e->g12 = r->g12;
    e->g13 = r->g13;
    e->g14 = r->g14;
    e->g16 = r->g16;
    e->g15 = r->g15;
    e->g17 = r->g17;
    e->g18 = r->g18;
    e->g19 = r->g19;
    // Set properly only by the commit, which numbers the entries once the whole stage has arrived.
    e->position = 0;
    e->g20 = r->g20;
    // Entries carry no tournament or stage of their own: they wait here in order of arrival, and
    // the next commit message says where they belong.
    Store().pendingStandings.push_back(std::move(e));
    return 1;
}

// Ends a run of standing messages by moving all that are pending into one stage, replacing what
// the stage held before. The stage is created if needed.
int MissionCliOnStandingCommit(const void* record, void*) {  // 0x179
    const RecCommit* r = (const RecCommit*)record;
    // Comes before the resize below, which would otherwise grow to whatever number the message
    // holds.
    if (r->stage >= MISSION_TOURNAMENT_STAGES)
        return Fail(r->id, "stage number", r->stage);
    MissionTournaments& store = Store();
    MissionCliTournament* t = Find(Building(store), r->tournamentId);
    if (!t) {  // standings of a tournament the client does not hold are dropped
        store.pendingStandings.clear();
        return 1;
    }
    if (r->stage >= t->stages.size())
        t->stages.resize(r->stage + 1);
    if (!t->stages[r->stage])
        t->stages[r->stage] = std::make_unique<MissionCliTournamentStage>();
    MissionCliTournamentStage& stage = *t->stages[r->stage];
    // Receiving a stage counts like asking for it, so a request within the next two seconds is
    // held back.
    stage.requestTime = TimeGetMs();
    stage.value = r->value;
    stage.entries = std::move(store.pendingStandings);
    store.pendingStandings.clear();
    // Positions start at 1 and follow the order of arrival; nothing is sorted here.
    for (u32 n = 0; n < stage.entries.size(); ++n)
        stage.entries[n]->position = n + 1;
    u32 payload[2] = {r->tournamentId, r->stage};
    MissionCliBroadcast(UI_MSG_TOURNAMENT_STANDINGS, payload);
    return 1;
}

// The result belongs to the set and goes away when the tournament is removed or replaced or a
// batch ends, so it should be looked up again instead of kept.
const MissionCliTournament* MissionCliGetTournament(u32 id) {
    return Find(Current(Store()), id);
}

// Start with a cursor of 0 and call until null. With ids 3 and 7 held, the first call returns 3
// and leaves 4, the second returns 7 and leaves 8, and the third returns null. The step past the
// result is what keeps a caller from getting the same one again.
const MissionCliTournament* MissionCliNextTournament(u32* cursor) {
    ASSERT(cursor);
    MissionTournamentSet& set = Current(Store());
    for (; *cursor < set.byId.size(); ++*cursor) {
        if (set.byId[*cursor])
            return set.byId[(*cursor)++].get();
    }
    return nullptr;
}

u32 MissionCliGetTournamentCount() {
    return Current(Store()).count;
}

u32 MissionCliGetRegistrationValue(u32 id) {
    MissionTournaments& store = Store();
    const auto at = FindRegistration(store, id);
    // 0 stands for no registration; with several for one tournament, the first in the list
    // answers.
    return at == store.registrations.end() ? 0 : (*at)->value;
}

// index counts from 0, so entry 0 is the one whose position is 1. A gap in the stages, which a
// commit to a higher stage number can leave, gives null.
const MissionCliStanding* MissionCliGetStandingEntry(u32 id, u32 stage, u32 index) {
    const MissionCliTournament* t = MissionCliGetTournament(id);
    if (!t || stage >= t->stages.size() || !t->stages[stage] || index >= t->stages[stage]->entries.size())
        return nullptr;
    return t->stages[stage]->entries[index].get();
}

u32 MissionCliGetStandingCount(u32 id, u32 stage) {
    const MissionCliTournament* t = MissionCliGetTournament(id);
    if (!t || stage >= t->stages.size() || !t->stages[stage])
        return 0;
    return (u32)t->stages[stage]->entries.size();
}

// Returns the milliseconds since the last request when this one is held back, otherwise 0, whether
// it was sent, the tournament is unknown or there is no connection. After a request at 10000, one
// at 11500 returns 1500 and sends nothing, and one at 12000 is sent.
u32 MissionCliRequestTournamentStage(u32 id, u32 stage) {
    MissionCliTournament* t = Find(Current(Store()), id);
    if (!t)
        return 0;
    const u32 now = TimeGetMs();
    // A stage never received has no slot to hold a time, so its requests are not throttled.
    MissionCliTournamentStage* s = stage < t->stages.size() ? t->stages[stage].get() : nullptr;
    if (s && now - s->requestTime < STAGE_REPEAT_MS)
        return now - s->requestTime;
    // Must be read before requestTime is overwritten below. The stage's last value goes along for
    // up to 60 seconds after the last request or commit; later, or for an unknown stage, 0 is
    // sent.
    const u32 value = s && now - s->requestTime <= STAGE_VALUE_MS ? s->value : 0;
    if (!MissionCliNet().getConn()) {
        LogMsg(LOG_ERROR, "Mission: no game connection, message 0x%x not sent", MSG_C_TOURNAMENT_STAGE);
        return 0;
    }
    // Stamped only after the connection test, so a request that could not be sent does not hold
    // back the next one.
    if (s)
        s->requestTime = now;
    const u32 record[4] = {MSG_C_TOURNAMENT_STAGE, id, stage, value};
    MissionCliSend(sizeof(record), record);
    return 0;
}

// Works the notice out afresh from the current set and the registrations, so handlers call it
// after any change to either. During a batch, or on a map of another type, nothing is chosen and a
// notice still shown is withdrawn.
void MissionCliUpdateTournamentNotice() {
    MsCliContext* context = MissionCliGetContext();
    MissionTournaments& store = context->tournaments;
    const MissionCliTournament*   chosen = nullptr;
    const MissionCliRegistration* chosenReg = nullptr;
    u32 chosenRemaining = 0;
    const u32 mapType = context->mapId < CONST_MISSIONS ? ConstMissionGetClientData(context->mapId)->mapType : ~0u;
    if (!store.IsBatching() && Current(store).count && (mapType == 4 || mapType == 15)) {
        const u32 now = TimeGetSeconds();
        // The first registration of each tournament, found in one walk of the registrations: the
        // server sets how many of both there are, and a search of every registration for each
        // tournament grows with their product.
        const auto& byId = Current(store).byId;
        std::vector<const MissionCliRegistration*> first(byId.size(), nullptr);
        for (const auto& registration : store.registrations) {
            ++s_missionTournamentSteps;
            const u32 id = registration->tournamentId;
            // A registration may name a tournament beyond this set, so the id is tested before it
            // is used as an index. Keeping the first one found gives the same choice as
            // FindRegistration.
            if (id < first.size() && !first[id])
                first[id] = registration.get();
        }
        for (const auto& entry : byId) {
            const MissionCliTournament* t = entry.get();
            if (!t)
                continue;
            // Store puts each tournament at the index of its own id, so t->id is within first,
            // which has the length of byId.
            const MissionCliRegistration* reg = first[t->id];
            if (!reg)
                continue;
            // Type 1 is announced only on map type 4 and type 0 only on 15; other types pass on
            // both.
            if ((t->type == 1 && mapType != 4) || (t->type == 0 && mapType != 15))
                continue;
            // The offset brings the server's start time to the local clock, and the signed result
            // shows a start already past as negative, which counts as 0 remaining. A start at 1060
            // with offset 4000 has 60 seconds left at local time 5000.
            const i32 left = (i32)(t->startTime + t->offset - now);
            const u32 remaining = left > 0 ? (u32)left : 0;
            if (!NoticeRegistrationStatus(reg->status) || t->period < 1 || t->period > 3)
                continue;
            // The strict comparison keeps the earlier one on a tie, and as byId is walked upwards
            // that is the lowest id. With 300, 60 and 60 seconds left, the second is chosen.
            if (!chosen || remaining < chosenRemaining) {
                chosen = t;
                chosenReg = reg;
                chosenRemaining = remaining;
            }
        }
    }
    if (chosen) {
        u32 icon = 0;
        const char16_t* text = NoticeText(*chosen, *chosenReg, &icon);
        MissionCliTournamentNotice notice = {text, icon, chosen->id, chosenRemaining};
        store.noticeFlags |= TOURNAMENT_NOTICE_SHOWN;
        MissionCliBroadcast(UI_MSG_TOURNAMENT_NOTICE, &notice);
    } else if (store.noticeFlags & TOURNAMENT_NOTICE_SHOWN) {
        MissionCliTournamentNotice notice = {};
        store.noticeFlags &= ~TOURNAMENT_NOTICE_SHOWN;
        MissionCliBroadcast(UI_MSG_TOURNAMENT_NOTICE, &notice);
    }
}

int MissionCliOnServerText(const void* record, void*) {  // 0x19c, and the party client's 0x1d4
    // The text follows the 4-byte message id and is used in place, so receivers must copy it if
    // they need it after the broadcast.
    const char16_t* text = (const char16_t*)((const u8*)record + 4);
    if (!TextValidateCoded(text))  // the window decodes it
        return MissionCliFail(*(const u32*)record, "server text that is no coded text, first unit", text[0]);
    MissionCliBroadcast(UI_MSG_MISSION_SERVER_TEXT, &text);
    return 1;
}

u64 MissionCliStepsForTest() {
    return s_missionTournamentSteps;
}
