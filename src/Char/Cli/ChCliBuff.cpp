/*
 * Keeps two buff lists for each agent, one for buffs it is the source of and one for buffs it is
 * the target of, and broadcasts single additions, extensions and removals to the UI. States are
 * ordered by agent id and entries by buff id, so a search gives both the match and the place to
 * insert. One counter in the context covers the entries of all lists and limits them together;
 * code that inserts or deletes must change it too. Readers walk a list with a cursor they hold
 * themselves.
 */
#include "Char/Cli/ChCliBuff.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliSorted.h"

#include <cmath>

namespace {

// The three key functions define the sort order of their lists, so a key must not change while its
// entry is listed.
u32 BuffStateKey(ChCliBuffState* const& s) {
    return s->agent;
}
u32 SourceKey(const CharCliBuffSource& s) {
    return s.buffId;
}
u32 TargetKey(const CharCliBuffTarget& t) {
    return t.buffId;
}

// The list holds pointers, so a state keeps its address when others are inserted before it.
TArray<ChCliBuffState*>& States() {
    return ChCliGetContext()->buff.states;
}

ChCliBuffState* BuffFind(u32 agent) {
    ChCliBuffState** found = ChCliFind(States(), agent, BuffStateKey);
    return found ? *found : nullptr;
}

// The agent's state, made when missing; null (with the drop line) for an agent id past the limit.
ChCliBuffState* FindOrCreate(u32 agent, u32 msgId) {
    TArray<ChCliBuffState*>& states = States();
    const u32 at = ChCliLowerBound(states, agent, BuffStateKey);
    if (at < states.Count() && states[at]->agent == agent)
        return states[at];
    // The limit is tested only for a new state; an agent already listed returned above.
    if (!ChCliAgentListable(agent, msgId))
        return nullptr;
    ChCliBuffState* state = new ChCliBuffState;
    state->agent = agent;
    states.Insert(at, state);
    return state;
}

// Whether the lists of all agents hold CHAR_BUFF_ENTRIES_MAX entries; then the message is dropped.
bool BuffListsFull(u32 msgId, u32 buffId) {
    // Callers test this before FindOrCreate, so a message dropped for lack of room doesn't leave
    // an empty state behind.
    if (ChCliGetContext()->buff.entries < CHAR_BUFF_ENTRIES_MAX)
        return false;
    ChCliDrop(msgId, "the buff lists are full", buffId);
    return true;
}

// Inserts a target entry in buff id order; false when the id is taken.
bool InsertTarget(ChCliBuffState* state, const CharCliBuffTarget& entry, const CharCliBuffTarget** placed) {
    // On success placed points into the list itself and is good only until the list next changes;
    // on a duplicate it is left unset.
    const u32 at = ChCliLowerBound(state->targets, entry.buffId, TargetKey);
    if (at < state->targets.Count() && state->targets[at].buffId == entry.buffId)
        return false;
    state->targets.Insert(at, entry);
    ++ChCliGetContext()->buff.entries;
    *placed = &state->targets[at];
    return true;
}

// The notice is a local that points at the list entry, so a receiver that needs the data later has
// to copy it.
void BroadcastTarget(u32 agent, const CharCliBuffTarget* entry) {
    const CharCliUiBuffTarget notice{agent, entry};
    ChCliBroadcast(UI_MSG_BUFF_TARGET_ADD, &notice);
}

}  // namespace

// Sends no removal notices. The counter is zeroed with the lists, or later additions would meet
// the limit too early.
void ChCliBuffModule::Reset() {
    for (ChCliBuffState* state : states)
        delete state;
    states.SetCount(0);
    entries = 0;
}

// The entry is filed under agent, the buff's source, and names targetAgent inside. A buff id
// already present keeps its first entry.
void BuffSourceAdd(u32 targetAgent, u32 agent, u32 skill, u32 value, u32 buffId) {
    if (BuffListsFull(0x3f, buffId))
        return;
    ChCliBuffState* state = FindOrCreate(agent, 0x3f);
    if (!state)
        return;
    const u32 at = ChCliLowerBound(state->sources, buffId, SourceKey);
    if (at < state->sources.Count() && state->sources[at].buffId == buffId) {
        LogMsg(LOG_ERROR, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", agent, skill);
        return;
    }
    state->sources.Insert(at, CharCliBuffSource{skill, value, buffId, targetAgent});
    ++ChCliGetContext()->buff.entries;
    const CharCliUiBuffSource notice{agent, &state->sources[at]};
    ChCliBroadcast(UI_MSG_BUFF_SOURCE_ADD, &notice);
}

void BuffSourceRemove(u32 agent, u32 buffId) {
    ChCliBuffState* state = BuffFind(agent);
    if (!state) {
        LogMsg(LOG_ERROR, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", agent, buffId);
        return;
    }
    const u32 at = ChCliLowerBound(state->sources, buffId, SourceKey);
    // The end test comes first, as the position may be one past the last entry.
    if (at == state->sources.Count() || state->sources[at].buffId != buffId) {
        LogMsg(LOG_ERROR, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", agent, buffId);
        return;
    }
    // The ordered delete keeps the list searchable. A state left with no entries stays until its
    // agent is removed or the module is reset.
    state->sources.DeleteOrdered(at);
    --ChCliGetContext()->buff.entries;
    const CharCliUiBuffRemove notice{agent, buffId};
    ChCliBroadcast(UI_MSG_BUFF_SOURCE_REMOVE, &notice);
}

void BuffTargetAdd(u32 agent, u32 sourceAgent, u32 skill, u32 value, u32 buffId) {
    if (BuffListsFull(0x41, buffId))
        return;
    ChCliBuffState* state = FindOrCreate(agent, 0x41);
    if (!state)
        return;
    const CharCliBuffTarget* placed = nullptr;
    // A duration of 0 marks a buff without its own clock, for which CharCliBuffGetRemainingMs
    // gives 0.
    if (!InsertTarget(state, CharCliBuffTarget{skill, value, buffId, sourceAgent, 0, 0}, &placed)) {
        LogMsg(LOG_ERROR, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already", agent, skill, buffId);
        return;
    }
    BroadcastTarget(agent, placed);
}

void BuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, float duration) {
    if (BuffListsFull(0x42, buffId))
        return;
    ChCliBuffState* state = FindOrCreate(agent, 0x42);
    if (!state)
        return;
    const CharCliBuffTarget* placed = nullptr;
    // The source agent is 0 here, which is how BuffTargetExtendTimed tells a timed buff from one
    // maintained by an agent.
    if (!InsertTarget(state, CharCliBuffTarget{skill, value, buffId, 0, duration, TimeGetMs()}, &placed)) {
        LogMsg(LOG_ERROR, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already", agent, skill, buffId);
        return;
    }
    BroadcastTarget(agent, placed);
}

void BuffTargetExtendTimed(u32 agent, u32 value, u32 buffId, float duration) {
    ChCliBuffState* state = BuffFind(agent);
    if (!state) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent", agent, buffId);
        return;
    }
    CharCliBuffTarget* entry = ChCliFind(state->targets, buffId, TargetKey);
    if (!entry) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", agent, buffId);
        return;
    }
    // A maintained buff has no running time to extend, so its entry stays unchanged.
    if (entry->sourceAgent) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId is maintained by agent %d", agent, buffId,
               entry->sourceAgent);
        return;
    }
    // The time starts over rather than adding up: a buff with 4 s left that is extended with 10
    // has 10 s left, not 14.
    entry->duration = duration;
    entry->startMs = TimeGetMs();
    const CharCliUiBuffExtend notice{buffId, value, duration};
    ChCliBroadcast(UI_MSG_BUFF_TARGET_EXTEND, &notice);
}

void BuffTargetRemove(u32 agent, u32 buffId) {
    ChCliBuffState* state = BuffFind(agent);
    if (!state) {
        LogMsg(LOG_ERROR, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", agent, buffId);
        return;
    }
    const u32 at = ChCliLowerBound(state->targets, buffId, TargetKey);
    if (at == state->targets.Count() || state->targets[at].buffId != buffId) {
        LogMsg(LOG_ERROR, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", agent, buffId);
        return;
    }
    state->targets.DeleteOrdered(at);
    --ChCliGetContext()->buff.entries;
    // Unlike the source removal, this notice carries the buff id without the agent.
    ChCliBroadcastValue(UI_MSG_BUFF_TARGET_REMOVE, buffId);
}

// Start with the cursor at 0 and call until null: two entries are returned at 0 and 1, and the
// third call ends with the cursor still at 2. Changing the list between calls shifts entries under
// the cursor, so some may be skipped or repeated.
const CharCliBuffSource* CharCliBuffEnumSource(u32 agent, u32* cursor) {
    const ChCliBuffState* state = BuffFind(agent);
    if (!state || *cursor >= state->sources.Count())
        return nullptr;
    return &state->sources[(*cursor)++];
}

const CharCliBuffTarget* CharCliBuffEnumTarget(u32 agent, u32* cursor) {
    const ChCliBuffState* state = BuffFind(agent);
    if (!state || *cursor >= state->targets.Count())
        return nullptr;
    return &state->targets[(*cursor)++];
}

u32 CharCliBuffGetRemainingMs(const CharCliBuffTarget* entry) {
    // Written as a negation so that NaN gives 0 along with zero and negative durations.
    if (!(entry->duration > 0))
        return 0;
    const double total = std::floor((double)entry->duration * 1000.0);
    // The unsigned subtraction stays right across a clock wrap: start 0xFFFFFF00 and now 0x100
    // give 512 ms.
    const double elapsed = (double)(u32)(TimeGetMs() - entry->startMs);
    if (elapsed >= total)
        return 0;
    const double left = total - elapsed;
    // The cap is needed because converting a double beyond the u32 range is undefined.
    return left >= 4294967295.0 ? 0xFFFFFFFFu : (u32)left;
}

// Drops both lists of the agent without notices or an error line, so calling it for an agent with
// no buffs is fine. Entries that other agents hold about this one remain.
void CharCliBuffRemoveAgent(u32 agent) {
    TArray<ChCliBuffState*>& states = States();
    const u32 at = ChCliLowerBound(states, agent, BuffStateKey);
    if (at < states.Count() && states[at]->agent == agent) {
        // The counts must be read before the state is deleted.
        ChCliGetContext()->buff.entries -= states[at]->sources.Count() + states[at]->targets.Count();
        delete states[at];
        states.DeleteOrdered(at);
    }
}
