/*
 * Keeps, per agent, the attribute ranks and points the server reported together with the player's
 * raises and lowers that still await an answer. A raise or lower is recorded as a pending change,
 * applied at once to the entry and the points, broadcast to the UI and then sent with its
 * sequence. A single rank or point update from the server overwrites the stored number and replays
 * the pending changes on it, a full set discards them, and an acknowledgement takes the oldest one
 * back out. Everything hangs on one state per agent, which the creation message must set up before
 * other updates can land. The list of shown attributes is refreshed from professions and chapter
 * access after rank updates and on request.
 */
#include "Char/Cli/ChCliAttrib.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliMsg.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/ChCliSorted.h"
#include "Const/ConstAttrib.h"

namespace {

constexpr u32 MSG_ACK = 0x36, MSG_CREATE = 0x37, MSG_POINTS = 0x38, MSG_SECOND = 0x39, MSG_ALL = 0x3a, MSG_ONE = 0x3b;
constexpr u32 ATTRIB_TOP_RANK = 12;
constexpr u32 ALL_CHAPTERS = 0xFFFFFFFF;

// Sort key of the state list for ChCliFind and ChCliLowerBound; both rely on the list staying
// ordered by agent.
u32 AttribStateKey(ChCliAttribState* const& s) {
    return s->agent;
}
u32 AttribWordKey(const u32& w) {
    return w;
}

ChCliAttribModule& AttribModule() {
    return ChCliGetContext()->attrib;
}

// Null is an ordinary result here: the queries turn it into 0 or null, the raise and lower
// requests assert on it.
ChCliAttribState* FindState(u32 agent) {
    ChCliAttribState** found = ChCliFind(AttribModule().states, agent, AttribStateKey);
    return found ? *found : nullptr;
}

// The state of a received update, or null with the message's drop line.
ChCliAttribState* StateForMessage(u32 msgId, u32 agent) {
    ChCliAttribState* state = FindState(agent);
    if (!state)
        ChCliDrop(msgId, "attribState (an update for an agent without attribute state)", agent);
    return state;
}

// Has to run before the id indexes attrib[], which holds CHAR_ATTRIBS entries: 50 passes, 51 is
// dropped.
bool AttribInRange(u32 msgId, u32 attrib) {
    if (attrib < CHAR_ATTRIBS)
        return true;
    ChCliDrop(msgId, "attrib < arrsize(attribState->attrib)", attrib);
    return false;
}

// A rank is a signed word: a base above it would read as negative once the player lowers it.
bool RankInRange(u32 msgId, u32 base) {
    if ((i32)base >= 0)
        return true;
    ChCliDrop(msgId, "(int)baseValue >= 0 (a base rank above the signed range)", base);
    return false;
}

// Ranks above the top one (a server's value plus pending raises) cost -1 and refund the top rank's.
i32 Cost(u32 base) {
    return base <= ATTRIB_TOP_RANK ? CharDataAttribPointsCost(base) : -1;
}
i32 Refund(u32 base) {
    return CharDataAttribPointsRefund(base <= ATTRIB_TOP_RANK ? base : ATTRIB_TOP_RANK);
}

void BroadcastPoints(const ChCliAttribState* state, i32 points) {
    const CharCliUiAgentValue notice{state->agent, (u32)points};
    ChCliBroadcast(UI_MSG_CHAR_ATTRIB_POINTS, &notice);
}

// The payload points at the live entry inside the state, not at a copy, so it shows whatever the
// entry holds when it is read.
void BroadcastEntry(const ChCliAttribState* state, u32 attrib) {
    const CharCliUiAttrib notice{state->agent, &state->attrib[attrib]};
    ChCliBroadcast(UI_MSG_CHAR_ATTRIB, &notice);
}

// Cost and refund of the entry's base rank, with the profession rules.
void Recompute(const ChCliAttribState* state, CharCliAttribEntry* entry) {
    // The refund depends on the rank alone; the profession rules below can only block raising, so
    // ranks of a profession no longer held can still be lowered.
    entry->refund = (u32)Refund(entry->baseValue);
    entry->cost = Cost(entry->baseValue);
    const CharCliProfession* professions = IChCliFindProfession(state->agent);
    const u32 profession = ConstAttribGetProfession(entry->attrib);
    // Raising needs a profession record, an attribute that belongs to the agent's primary or
    // secondary profession, and, for a primary attribute, that profession as the primary one. Any
    // failure overrides the cost with -1, which CharCliAttribRaise refuses.
    if (!professions || profession == 0 || profession == CHAR_PROFESSION_NONE ||
        (profession != professions->primary && profession != professions->secondary) ||
        (ConstAttribIsPrimary(entry->attrib) && profession != professions->primary))
        entry->cost = -1;
}

// Stores the server's ranks and replays the pending changes of this attribute on them: a reported
// base of 3 with one raise pending is kept as 4. Points are left alone, since they arrive in their
// own message. The caller broadcasts the entry.
void EntryUpdate(ChCliAttribState* state, u32 attrib, u32 base, u32 shown) {
    CharCliAttribEntry* entry = &state->attrib[attrib];
    entry->attrib = attrib;
    entry->baseValue = base;
    entry->value = shown;
    for (ChCliAttribMod& mod : state->mods) {
        if (mod.attrib != attrib)
            continue;
        // The cut is written back into the pending change, so UndoMod later returns only what was
        // really taken. With a reported base of 0, a pending -1 becomes 0.
        if (mod.rankDelta < 0 && (u32)-mod.rankDelta > entry->baseValue)
            mod.rankDelta = -(i32)entry->baseValue;
        // Adding the delta as u32 wraps, so -1 subtracts one; the cut above keeps the base from
        // passing below 0.
        entry->baseValue += (u32)mod.rankDelta;
        // The shown rank may hold less than the base when the server says so: it stops at 0.
        entry->value = mod.rankDelta < 0 && (u32)-mod.rankDelta > entry->value ? 0 : entry->value + (u32)mod.rankDelta;
    }
    Recompute(state, entry);
}

// Adds only the id, at its sorted place, and ignores one already listed; filling the entry is left
// to EntryUpdate.
void ShownInsert(ChCliAttribState* state, u32 attrib) {
    const u32 at = ChCliLowerBound(state->shown, attrib, AttribWordKey);
    if (at < state->shown.Count() && state->shown[at] == attrib)
        return;
    state->shown.Insert(at, attrib);
}

// Applies one change to both rank and points. The mod must be the stored element, not a copy,
// because the cut deltas have to be the ones UndoMod reads later.
void ApplyMod(ChCliAttribState* state, ChCliAttribMod* mod) {
    CharCliAttribEntry* entry = &state->attrib[mod->attrib];
    if (mod->rankDelta < 0 && (u32)-mod->rankDelta > entry->baseValue)
        mod->rankDelta = -(i32)entry->baseValue;
    // Points never go below 0: with 3 left, a delta of -5 is cut to -3.
    if (mod->pointsDelta < 0 && -mod->pointsDelta > state->attribPointsAvail)
        mod->pointsDelta = -state->attribPointsAvail;
    entry->baseValue += (u32)mod->rankDelta;
    entry->value = mod->rankDelta < 0 && (u32)-mod->rankDelta > entry->value ? 0 : entry->value + (u32)mod->rankDelta;
    state->attribPointsAvail += mod->pointsDelta;
    ASSERT_MSG((int)entry->baseValue >= 0, "(int)attribState->attrib[attrib].baseValue >= 0");
    ASSERT_MSG((int)state->attribPointsAvail >= 0, "(int)attribState->attribPointsAvail >= 0");
    BroadcastPoints(state, state->attribPointsAvail);
}

// Appends and applies a change of the player; returns its sequence.
u32 AddMod(ChCliAttribState* state, u32 attrib, i32 rankDelta, i32 pointsDelta) {
    u32 sequence;
    // Sequences given back by UndoMod are reused before the counter grows, so no two pending
    // changes of a state carry the same number.
    if (state->freeSequences.Count()) {
        sequence = *state->freeSequences.Top();
        state->freeSequences.DeleteLast();
    } else {
        sequence = state->nextSequence++;
    }
    state->mods.Add(ChCliAttribMod{sequence, attrib, rankDelta, pointsDelta});
    // Top is the element just added, so any cut made while applying it lands in the list.
    // Recompute has to follow, because cost and refund depend on the new base rank.
    ApplyMod(state, state->mods.Top());
    Recompute(state, &state->attrib[attrib]);
    BroadcastEntry(state, attrib);
    return sequence;
}

// Takes a pending change back out of the shown values; its sequence is free again.
void UndoMod(ChCliAttribState* state, const ChCliAttribMod& mod) {
    CharCliAttribEntry* entry = &state->attrib[mod.attrib];
    // Works in 64 bits and stops at 0, because a plain unsigned subtraction could wrap to a huge
    // rank. Undoing a raise takes 4 to 3, undoing a lower takes 3 to 4, and undoing a raise on 0
    // stays at 0.
    const auto less = [](u32 value, i32 delta) -> u32 {
        const i64 result = (i64)value - delta;
        return result < 0 ? 0 : (u32)result;
    };
    entry->baseValue = less(entry->baseValue, mod.rankDelta);
    entry->value = less(entry->value, mod.rankDelta);
    const i64 points = (i64)state->attribPointsAvail - mod.pointsDelta;
    // The result can fall below 0 when points gained by one change were spent by a later one: 3
    // points, a lower giving 5, then a raise costing 8 leave 0, and undoing the lower would give
    // -5.
    state->attribPointsAvail = points < 0 ? 0 : (i32)points;
    BroadcastPoints(state, state->attribPointsAvail);
    state->freeSequences.Add(mod.sequence);
}

// Chapter access limits only the controlled character; for another agent every chapter bit is set.
// The PvP flag of the profession record picks which of the two access sets applies.
u32 ChapterSet(u32 agent) {
    if (agent != CharCliAgentGetControlled())
        return ALL_CHAPTERS;
    const ChCliMissionProcs& mission = ChCliMission();
    return (CharCliProfessionGetFlags(agent) & CHAR_PROFESSION_FLAG_PVP) ? mission.getPvpChapterAccess()
                                                                         : mission.getChapterAccess();
}

bool Allowed(u32 profession, u32 chapters) {
    const u32 chapter = IChCliProfessionChapter(profession);
    // The bound comes first because shifting a 32-bit value by 32 or more is undefined. It also
    // rejects the 0xFFFFFFFF of an unknown profession, even when all chapters are open.
    return chapter < 32 && (chapters >> chapter & 1);
}

// Walks the profession's attributes until the lookup returns an id outside the table. Attributes
// already listed keep their ranks; new ones start at 0 plus any pending change and are broadcast.
// The secondary profession is passed with skipPrimary, since its primary attribute is open only to
// those who have it as primary.
void InsertShownOfProfession(ChCliAttribState* state, u32 profession, bool skipPrimary) {
    u32 cursor = 0;
    for (u32 attrib; (attrib = ConstAttribGetNextForProfession(profession, &cursor)) < CHAR_ATTRIBS;) {
        if (skipPrimary && ConstAttribIsPrimary(attrib))
            continue;
        const u32 at = ChCliLowerBound(state->shown, attrib, AttribWordKey);
        if (at < state->shown.Count() && state->shown[at] == attrib)
            continue;
        state->shown.Insert(at, attrib);
        EntryUpdate(state, attrib, 0, 0);
        BroadcastEntry(state, attrib);
    }
}

// Brings the shown list in line with professions and chapters in two passes: first it removes what
// no longer belongs, then it adds what is absent. Running it again without changes in between
// sends no notices.
void Refresh(ChCliAttribState* state) {
    const u32 agent = state->agent;
    const u32 primary = CharCliProfessionGetPrimary(agent);
    const u32 secondary = CharCliProfessionGetSecondary(agent);
    const u32 chapters = ChapterSet(agent);
    // Runs from the end because DeleteOrdered moves the later ids down; going forward would skip
    // the one after each removal.
    for (u32 i = state->shown.Count(); i-- > 0;) {
        const u32 attrib = state->shown[i];
        const u32 profession = ConstAttribGetProfession(attrib);
        const bool listed = profession != 0 && profession != CHAR_PROFESSION_NONE &&
                            (profession == primary || profession == secondary) &&
                            !(ConstAttribIsPrimary(attrib) && profession != primary) && Allowed(profession, chapters);
        const CharCliAttribEntry& entry = state->attrib[attrib];
        // An attribute outside the current professions stays listed while it still has a base or
        // shown rank, so ranks do not vanish from the window.
        if (listed || entry.baseValue || entry.value)
            continue;
        state->shown.DeleteOrdered(i);
        const CharCliUiAgentValue notice{agent, attrib};
        ChCliBroadcast(UI_MSG_CHAR_ATTRIB_REMOVED, &notice);
    }
    if (primary && primary != CHAR_PROFESSION_NONE && Allowed(primary, chapters))
        InsertShownOfProfession(state, primary, false);
    if (secondary && secondary != CHAR_PROFESSION_NONE && Allowed(secondary, chapters))
        InsertShownOfProfession(state, secondary, true);
}

void FreeState(ChCliAttribState* state) {
    delete state;
}

}  // namespace

// The list owns its states, so they are freed before the count is cleared. With the count at 0,
// the destructor's call after an earlier Reset frees nothing twice.
void ChCliAttribModule::Reset() {
    professions.SetCount(0);
    for (ChCliAttribState* state : states)
        FreeState(state);
    states.SetCount(0);
}

// ---- Attributes: received -----------------------------------------------------------------------

void CharCliAttribCreate(u32 agent, i32 points, u32 second) {
    if (!ChCliAgentListable(agent, MSG_CREATE))
        return;
    TArray<ChCliAttribState*>& states = AttribModule().states;
    // The lower bound serves both as the duplicate test and as the insert position that keeps the
    // list sorted.
    const u32 at = ChCliLowerBound(states, agent, AttribStateKey);
    if (at < states.Count() && states[at]->agent == agent) {
        ChCliDrop(MSG_CREATE, "!attribState (the agent has an attribute state)", agent);
        return;
    }
    if (points < 0) {
        ChCliDrop(MSG_CREATE, "attribute points below 0", (u32)points);
        return;
    }
    ChCliAttribState* state = new ChCliAttribState;
    state->agent = agent;
    state->attribPointsAvail = points;
    state->second = second;
    states.Insert(at, state);
}

// Pending changes go with the state, and an agent without one is ignored. Pointers to its entries
// handed out by the queries are invalid afterwards.
void CharCliAttribRemove(u32 agent) {
    TArray<ChCliAttribState*>& states = AttribModule().states;
    const u32 at = ChCliLowerBound(states, agent, AttribStateKey);
    if (at < states.Count() && states[at]->agent == agent) {
        FreeState(states[at]);
        states.DeleteOrdered(at);
    }
}

void CharCliAttribSetPoints(u32 agent, i32 points) {
    ChCliAttribState* state = StateForMessage(MSG_POINTS, agent);
    if (!state)
        return;
    if (points < 0) {
        ChCliDrop(MSG_POINTS, "attribute points below 0", (u32)points);
        return;
    }
    state->attribPointsAvail = points;
    // Replays the pending changes in order on the received total. With 10 points and pending
    // deltas of -4 and -8, the first leaves 6, the second is cut to -6 and leaves 0; the cut is
    // kept for the undo.
    for (ChCliAttribMod& mod : state->mods) {
        if (mod.pointsDelta < 0 && -mod.pointsDelta > state->attribPointsAvail)
            mod.pointsDelta = -state->attribPointsAvail;
        state->attribPointsAvail += mod.pointsDelta;
    }
    ASSERT_MSG((int)state->attribPointsAvail >= 0, "(int)attribState->attribPointsAvail >= 0");
    BroadcastPoints(state, points);
}

void CharCliAttribSetSecond(u32 agent, u32 value) {
    ChCliAttribState* state = StateForMessage(MSG_SECOND, agent);
    if (!state)
        return;
    state->second = value;
    const CharCliUiAgentValue notice{agent, value};
    ChCliBroadcast(UI_MSG_CHAR_ATTRIB_SECOND, &notice);
}

void CharCliAttribSet(u32 agent, u32 attrib, u32 base, u32 shown) {
    ChCliAttribState* state = StateForMessage(MSG_ONE, agent);
    if (!state || !AttribInRange(MSG_ONE, attrib))
        return;
    ShownInsert(state, attrib);
    EntryUpdate(state, attrib, base, shown);
    BroadcastEntry(state, attrib);
    // Needed after the insert as well: an attribute reported with both ranks at 0 and outside the
    // professions is taken off the list again here.
    Refresh(state);
}

void CharCliAttribSetAll(u32 agent, u32 count, const u32* attribs, const u32* bases, const u32* shown) {
    ChCliAttribState* state = StateForMessage(MSG_ALL, agent);
    if (!state)
        return;
    // The whole message is checked before anything changes, so one bad entry leaves the state and
    // its pending changes as they were.
    for (u32 i = 0; i < count; ++i) {
        if (!AttribInRange(MSG_ALL, attribs[i]) || !RankInRange(MSG_ALL, bases[i]))
            return;
    }
    // The entries are wiped just below, so what counts here is the points: this message carries
    // none, and undoing a pending -4 on 6 gives back 10. It also frees the sequences; newest first
    // puts the oldest one on top for reuse.
    for (u32 i = state->mods.Count(); i-- > 0;)
        UndoMod(state, state->mods[i]);
    state->mods.SetCount(0);
    for (CharCliAttribEntry& entry : state->attrib)
        entry = CharCliAttribEntry{};
    state->shown.SetCount(0);
    for (u32 i = 0; i < count; ++i) {
        ShownInsert(state, attribs[i]);
        EntryUpdate(state, attribs[i], bases[i], shown[i]);
        BroadcastEntry(state, attribs[i]);
    }
    Refresh(state);
}

// Ends the oldest pending change by taking its deltas back out; the lasting result comes from the
// server's own updates. If a base of 4 arrives while a raise is pending, the entry holds 5, and
// the acknowledgement brings it to 4. An agent without state is ignored here without a drop line.
void CharCliAttribAcknowledge(u32 agent, u32 sequence) {
    ChCliAttribState* state = FindState(agent);
    if (!state)
        return;
    if (!state->mods.Count() || state->mods[0].sequence != sequence) {
        ChCliDrop(MSG_ACK, "mod->sequence == sequence (not the oldest pending change)", sequence);
        return;
    }
    // Copied first, because deleting the element shifts the list and a reference into it would
    // then name another change.
    const ChCliAttribMod mod = state->mods[0];
    state->mods.DeleteOrdered(0);
    UndoMod(state, mod);
}

// ---- Attributes: the player's requests ------------------------------------------------------------

void CharCliAttribRaise(u32 agent, u32 attrib) {
    ChCliAttribState* state = FindState(agent);
    ASSERT_MSG(state, "attribState");
    ASSERT_MSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    const i32 cost = state->attrib[attrib].cost;
    // Cost 0 also covers an entry that has never been filled, whose fields are all zero. Since the
    // cost fits the available points, ApplyMod has nothing to cut from the delta.
    if (cost == 0 || cost == -1 || cost > state->attribPointsAvail)
        return;
    // The change is recorded before sending because the message needs its sequence, which the
    // acknowledgement must name again.
    const u32 sequence = AddMod(state, attrib, 1, -cost);
    ChCliSendAttribRaise(agent, sequence, attrib);
}

void CharCliAttribLower(u32 agent, u32 attrib) {
    ChCliAttribState* state = FindState(agent);
    ASSERT_MSG(state, "attribState");
    ASSERT_MSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    const CharCliAttribEntry& entry = state->attrib[attrib];
    if (!entry.baseValue)
        return;
    // The refund is read for the current rank before AddMod recomputes the entry for the rank
    // below.
    const u32 sequence = AddMod(state, attrib, -1, (i32)entry.refund);
    ChCliSendAttribLower(agent, sequence, attrib);
}

// Records no pending change: the shown ranks and points move only when the server's updates
// arrive.
void CharCliAttribRequestSet(u32 agent, u32 count, const u32* attribs, const u32* ranks) {
    if (!FindState(agent))
        return;
    ChCliSendAttribRequestSet(agent, count, attribs, ranks);
}

void CharCliAttribRefresh(u32 agent) {
    ChCliAttribState* state = FindState(agent);
    if (state)
        Refresh(state);
}

// ---- Attributes: queries ------------------------------------------------------------------------

const CharCliAttribEntry* CharCliAttribEnumShown(u32 agent, u32* cursor) {
    const ChCliAttribState* state = FindState(agent);
    if (!state || *cursor >= state->shown.Count())
        return nullptr;
    return &state->attrib[state->shown[(*cursor)++]];
}

// Returns the entry whether or not the attribute is listed, so an unused one comes back with zeros
// rather than null.
const CharCliAttribEntry* CharCliAttribGet(u32 agent, u32 attrib) {
    ASSERT_MSG(attrib < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    const ChCliAttribState* state = FindState(agent);
    return state ? &state->attrib[attrib] : nullptr;
}

// The figure already includes pending changes, so points spent on an unacknowledged raise are gone
// from it.
i32 CharCliAttribGetPoints(u32 agent) {
    const ChCliAttribState* state = FindState(agent);
    return state ? state->attribPointsAvail : 0;
}

u32 CharCliAttribGetSecond(u32 agent) {
    const ChCliAttribState* state = FindState(agent);
    return state ? state->second : 0;
}
