// Morale values of agents, the observer that ranks the teams around the watched point every five
// seconds, and the linked sets of player records.
//
//   Morale       CharCliMoraleSet (0x9c), CharCliMoraleGet
//   Observer     CharCliObserveAgent (0xac), CharCliObserveMarker (0xad): watch and rank now, then
//                every CHAR_OBSERVER_PERIOD_MS on the agent clock while something is watched
//   Linked sets  ChCliLinkedSetAdd, ChCliLinkedSetRemove, ChCliLinkedSetSetValues
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Agent/AgentTimer.h"

constexpr u32 CHAR_OBSERVER_PERIOD_MS = 5000;
constexpr u32 CHAR_OBSERVER_TIMER_UPDATE = 0x1;

struct ChCliMoraleNode {
    u32                         agent;  // the key and its hash
    THashLink<ChCliMoraleNode>  link;
    u32                         value;
};

struct ChCliMoraleModule {
    ChCliMoraleModule();
    ~ChCliMoraleModule() { Reset(); }
    ChCliMoraleModule(const ChCliMoraleModule&) = delete;
    ChCliMoraleModule& operator=(const ChCliMoraleModule&) = delete;
    void Reset();  // unlinks and frees every node

    THash<ChCliMoraleNode, void> table;
};

struct ChCliObserverTeam {
    float score;
    u32   teamToken;
};

struct ChCliObserverModule {
    ChCliObserverModule();
    ~ChCliObserverModule();
    ChCliObserverModule(const ChCliObserverModule&) = delete;
    ChCliObserverModule& operator=(const ChCliObserverModule&) = delete;
    void Reset();

    AgentTimer                timer;
    TArray<ChCliObserverTeam> teams{16};  // sorted by team token
    u32                       timerBits = 0;
    u32                       due = 0;
    u32                       watchedAgent = 0;
    u32                       watchedMarker = 0;
};

struct CharCliUiObserverTeams {
    u32        count;
    const u32* teamTokens;  // highest score first
};

void CharCliMoraleSet(u32 agent, u32 value);
u32  CharCliMoraleGet(u32 agent);  // 0 for an agent without a value

void CharCliObserveAgent(u32 agent);
void CharCliObserveMarker(u32 marker);

struct ChCliLinkedSet;
void ChCliLinkedSetAdd(ChCliLinkedSet* set, u32 playerId);
void ChCliLinkedSetRemove(ChCliLinkedSet* set, u32 playerId);  // the last member takes its place
void ChCliLinkedSetSetValues(ChCliLinkedSet* set, u32 first, u32 second);  // notifies every member
