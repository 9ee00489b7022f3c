/*
 * Keeps a morale value per agent in a hash table, ranks the teams around a watched agent or
 * marker, and edits the member lists of linked sets. CharCliObserveAgent and CharCliObserveMarker
 * store what is watched in the observer module and run ObserverUpdate at once; it broadcasts the
 * ranking and arms the timer, and ObserverTimerProc later repeats the update. The update bit and
 * the due time in the module are what the two share: the update sets them, the timer procedure
 * tests and clears the bit. Notices point at local data, which lives only as long as the broadcast
 * call.
 */
#include "Char/Cli/ChCliMorale.h"

#include "Base/Os/Err.h"
#include "Char/CharTimer.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/ChCliSorted.h"
#include "Engine/Agent/Agent.h"

#include <algorithm>

namespace {

constexpr float OBSERVER_WATCHED_SCORE = 100.0f;
constexpr float OBSERVER_NEAR_SQ = 1562500.0f;  // 1250 units
constexpr float OBSERVER_FAR_SQ = 4000000.0f;   // 2000 units
// Together 0x58; a base with one of these bits counts towards its team even when it is not a
// player.
constexpr u32 OBSERVED_BASE_FLAGS = 0x8 | 0x10 | 0x40;

u32 TeamKey(const ChCliObserverTeam& t) {
    return t.teamToken;
}

// The agent is its own hash, so the walk compares the key on every node the hash lookup yields.
ChCliMoraleNode* FindMorale(ChCliMoraleModule& module, u32 agent) {
    for (ChCliMoraleNode* node = module.table.FindHash(agent); node; node = module.table.NextHash(node)) {
        if (node->agent == agent)
            return node;
    }
    return nullptr;
}

void ObserverTimerProc(AgentTimer* timer);

void Schedule(ChCliObserverModule& observer) {
    CharTimerScheduleEarliest(&observer.timer, observer.timerBits, 1, &observer.due);
}

void ObserverUpdate(ChCliObserverModule& observer) {
    ChCliContext* context = ChCliGetContext();
    // The list is rebuilt on each run from players with a valid agent, one entry per token.
    // Inserting at the lower bound keeps it sorted for the ChCliFind lookup below.
    observer.teams.SetCount(0);
    for (const CharCliPlayer& player : context->players) {
        if (!player.agent || !AgentIsValid(player.agent))
            continue;
        const u32 token = AgentGetTeamToken(player.agent);
        const u32 at = ChCliLowerBound(observer.teams, token, TeamKey);
        if (at == observer.teams.Count() || observer.teams[at].teamToken != token)
            observer.teams.Insert(at, ChCliObserverTeam{0, token});
    }

    float px, py;
    // The agent wins over the marker. When neither gives a point the function returns without a
    // notice and without arming the timer, so after a timer run the ranking rests until the next
    // observe call.
    if (observer.watchedAgent && AgentIsValid(observer.watchedAgent)) {
        AgentGetPosition(&px, &py, observer.watchedAgent);
    } else {
        ChCliPosition marker;
        if (!observer.watchedMarker || !ChCliMarkerGetPoint(observer.watchedMarker, &marker))
            return;
        px = marker.x;
        py = marker.y;
    }

    for (ChCliObserverTeam& team : observer.teams)
        team.score = 0;
    const u32 manualTarget = ChCliAv().selectGetManualTarget();
    for (const CChCliBase* base : context->bases) {
        if (!base || !((base->m_flags & OBSERVED_BASE_FLAGS) || base->IsPlayer()) || !AgentIsValid(base->m_agent))
            continue;
        // A base whose team has no valid player agent has no entry and scores for nobody.
        ChCliObserverTeam* team = ChCliFind(observer.teams, AgentGetTeamToken(base->m_agent), TeamKey);
        if (!team)
            continue;
        float x, y;
        AgentGetPosition(&x, &y, base->m_agent);
        const float dx = x - px, dy = y - py;
        // Squared distances avoid the root. An offset of (900, 1200) gives 810000 + 1440000 =
        // 2250000, which lies between the two limits and adds 0.5.
        const float d2 = dx * dx + dy * dy;
        if (base->m_agent == observer.watchedAgent || (manualTarget && base->m_agent == manualTarget))
            team->score += OBSERVER_WATCHED_SCORE;
        else if (d2 <= OBSERVER_NEAR_SQ)
            team->score += 1.0f;
        else if (d2 <= OBSERVER_FAR_SQ)
            team->score += 0.5f;
        else
            team->score += 0.25f;
    }

    // Equal scores keep the team tokens' order.
    std::stable_sort(observer.teams.begin(), observer.teams.end(),
                     [](const ChCliObserverTeam& a, const ChCliObserverTeam& b) { return a.score > b.score; });
    TArray<u32> tokens(16);
    for (const ChCliObserverTeam& team : observer.teams)
        tokens.Add(team.teamToken);
    const CharCliUiObserverTeams notice{tokens.Count(), tokens.Ptr()};
    ChCliBroadcast(UI_MSG_OBSERVER_TEAMS, &notice);
    // Puts the entries back in token order, the order TeamKey searches need and the module
    // promises.
    std::sort(observer.teams.begin(), observer.teams.end(),
              [](const ChCliObserverTeam& a, const ChCliObserverTeam& b) { return a.teamToken < b.teamToken; });

    observer.timerBits |= CHAR_OBSERVER_TIMER_UPDATE;
    observer.due = AgentGetTime() + CHAR_OBSERVER_PERIOD_MS;
    Schedule(observer);
}

void ObserverTimerProc(AgentTimer* timer) {
    ChCliObserverModule& observer = *(ChCliObserverModule*)timer->owner;
    const u32 now = AgentGetTime();
    // The signed difference survives a wrap of the clock: due 0xFFFFFFF0 and now 0x10 give -32, so
    // the update is due.
    if ((observer.timerBits & CHAR_OBSERVER_TIMER_UPDATE) && (i32)(observer.due - now) <= 0) {
        // Cleared before the update because a successful update sets it again; clearing afterwards
        // would stop the cycle.
        observer.timerBits &= ~CHAR_OBSERVER_TIMER_UPDATE;
        ObserverUpdate(observer);
    }
    Schedule(observer);
    ASSERT_MSG(!AgentTimerIsSet(&observer.timer) || (i32)(AgentTimerGetTime(&observer.timer) - now) >= 0,
               "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

}  // namespace

// ---- Morale -------------------------------------------------------------------------------------

ChCliMoraleModule::ChCliMoraleModule() : table(LINK_OFFSET(ChCliMoraleNode, link), 8) {}

void ChCliMoraleModule::Reset() {
    // Each node is unlinked before it is freed, so the table never refers to freed memory.
    while (ChCliMoraleNode* node = table.Head()) {
        table.Unlink(node);
        delete node;
    }
}

void CharCliMoraleSet(u32 agent, u32 value) {
    ChCliMoraleModule& module = ChCliGetContext()->morale;
    ChCliMoraleNode* node = FindMorale(module, agent);
    if (!node) {
        // Only a new entry needs this check; an agent that already has a node is updated without
        // it.
        if (!ChCliAgentListable(agent, 0x9c))
            return;
        node = new ChCliMoraleNode{};
        node->agent = agent;
        module.table.Add(node, agent);
    }
    node->value = value;
    const u32 notice[2] = {agent, value};
    ChCliBroadcast(UI_MSG_CHAR_MORALE, notice);
}

u32 CharCliMoraleGet(u32 agent) {
    const ChCliMoraleNode* node = FindMorale(ChCliGetContext()->morale, agent);
    return node ? node->value : 0;
}

// ---- Observer -----------------------------------------------------------------------------------

ChCliObserverModule::ChCliObserverModule() {
    timer.proc = ObserverTimerProc;
    // When the agent clock is moved, the due time moves by the same step and the remaining wait
    // stays the same.
    timer.moved = [](AgentTimer* entry, u32 step) { ((ChCliObserverModule*)entry->owner)->due += step; };
    timer.owner = this;
}

ChCliObserverModule::~ChCliObserverModule() {
    // The timer holds a pointer to this module and must not outlive it.
    AgentTimerClear(&timer);
}

void ChCliObserverModule::Reset() {
    AgentTimerClear(&timer);
    teams.Free();
    timerBits = 0;
    due = 0;
    watchedAgent = 0;
    watchedMarker = 0;
}

void CharCliObserveAgent(u32 agent) {
    ChCliObserverModule& observer = ChCliGetContext()->observer;
    observer.watchedAgent = agent;
    // Only one of the two watch fields is set at a time, so the other is cleared here.
    observer.watchedMarker = 0;
    ChCliAv().setFocusAgent(agent);
    ObserverUpdate(observer);
}

void CharCliObserveMarker(u32 marker) {
    ChCliObserverModule& observer = ChCliGetContext()->observer;
    observer.watchedAgent = 0;
    observer.watchedMarker = marker;
    ChCliAv().setFocusMarker(marker);
    ObserverUpdate(observer);
}

// ---- Linked sets --------------------------------------------------------------------------------

void ChCliLinkedSetAdd(ChCliLinkedSet* set, u32 playerId) {
    // Duplicates are not filtered; a player added twice has to be removed twice.
    set->members.Add(playerId);
}

void ChCliLinkedSetRemove(ChCliLinkedSet* set, u32 playerId) {
    TArray<u32>& members = set->members;
    for (u32 i = 0; i < members.Count(); ++i) {
        if (members[i] == playerId) {
            members.DeleteUnordered(i);
            return;
        }
    }
}

void ChCliLinkedSetSetValues(ChCliLinkedSet* set, u32 first, u32 second) {
    // Both values are stored before the first notice, so a receiver that reads the set sees the
    // new pair.
    set->first = first;
    set->second = second;
    // The set lives in a player record: a window that answers a notice by reading a player the
    // table does not hold yet grows the table and moves the records, so the walk reads a copy.
    const TArray<u32> members(set->members);
    for (u32 member : members)
        ChCliBroadcastValue(CHAR_UI_LINKED_SET, member);
}

