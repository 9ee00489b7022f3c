// Buffs of the character client: per agent the effects it carries (targets, some timed) and the
// effects it maintains on others (sources), as the game server reports them.
//
//   Received   BuffSourceAdd (0x3f), BuffSourceRemove (0x40), BuffTargetAdd (0x41),
//              BuffTargetAddTimed (0x42), BuffTargetExtendTimed (0x43), BuffTargetRemove (0x44)
//   Queries    CharCliBuffEnumSource, CharCliBuffEnumTarget, CharCliBuffGetRemainingMs
//   Modules    CharCliBuffRemoveAgent (the agent leaves the modules)
//
// An inconsistent message is logged with severity Error and changes nothing. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Const/ConstUiMsgIds.h"

// Entries (sources and targets) of all agents together: one more is dropped with a line, so that a
// server naming ever new buff ids cannot grow the lists without bound.
constexpr u32 CHAR_BUFF_ENTRIES_MAX = 0x10000;

struct CharCliBuffSource {
    u32 skill;
    u32 value;
    u32 buffId;
    u32 targetAgent;
};

struct CharCliBuffTarget {
    u32   skill;
    u32   value;
    u32   buffId;
    u32   sourceAgent;  // 0 none
    float duration;     // seconds, 0 untimed
    u32   startMs;      // TimeGetMs at the start
};

struct ChCliBuffState {
    u32                       agent = 0;
    TArray<CharCliBuffSource> sources{16};  // sorted by buff id
    TArray<CharCliBuffTarget> targets{10};  // sorted by buff id
};

struct ChCliBuffModule {
    ChCliBuffModule() = default;
    ~ChCliBuffModule() { Reset(); }
    ChCliBuffModule(const ChCliBuffModule&) = delete;
    ChCliBuffModule& operator=(const ChCliBuffModule&) = delete;
    void Reset();

    TArray<ChCliBuffState*> states{7};  // sorted by agent
    u32                     entries = 0;  // sources and targets of every state
};

struct CharCliUiBuffSource {
    u32                      agent;
    const CharCliBuffSource* entry;
};
struct CharCliUiBuffTarget {
    u32                      agent;
    const CharCliBuffTarget* entry;
};
struct CharCliUiBuffRemove {
    u32 agent;
    u32 buffId;
};
struct CharCliUiBuffExtend {
    u32   buffId;
    u32   value;
    float duration;
};

void BuffSourceAdd(u32 targetAgent, u32 agent, u32 skill, u32 value, u32 buffId);    // 0x3f
void BuffSourceRemove(u32 agent, u32 buffId);                                        // 0x40
void BuffTargetAdd(u32 agent, u32 sourceAgent, u32 skill, u32 value, u32 buffId);    // 0x41
void BuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, float duration);  // 0x42
void BuffTargetExtendTimed(u32 agent, u32 value, u32 buffId, float duration);        // 0x43
void BuffTargetRemove(u32 agent, u32 buffId);                                        // 0x44

const CharCliBuffSource* CharCliBuffEnumSource(u32 agent, u32* cursor);  // null at the end
const CharCliBuffTarget* CharCliBuffEnumTarget(u32 agent, u32* cursor);  // null at the end
// Milliseconds left of a timed target (duration less the time since its start, 0 when over);
// 0 for an untimed one.
u32  CharCliBuffGetRemainingMs(const CharCliBuffTarget* entry);
void CharCliBuffRemoveAgent(u32 agent);
