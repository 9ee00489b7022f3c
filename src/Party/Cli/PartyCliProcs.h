// The party client's calls up into the agent view, through a table the agent view fills when it
// starts. Until it is filled the refreshes do nothing; tests install recording tables.
#pragma once

#include "Base/Os/Types.h"

struct MsgConn;

struct PartyCliAgentViewProcs {
    void (*charRefresh)(u32 agentId);  // AvCharRefresh
    void (*charRefreshAll)();          // AvCharRefreshAll
};
void PartyCliSetAgentViewProcs(const PartyCliAgentViewProcs* procs);  // null empties the table

// The game connection the requests send on (null restores the network client's).
void PartyCliSetConnProcForTest(MsgConn* (*getConn)());
// The heroes' owners read by the member lists' builds and the entries the lookups of a player,
// henchman or hero walked since the start (a test hook: a build reads about n log n of them, a pass
// over every hero for each player the product of the counts).
u64 PartyCliStepsForTest();
