// Presentation of what the server says about characters: facing another agent and the follow
// source that the combat reports name.
//
//   CharCliFaceAgent         turns a character toward another agent
//   CharCliSetFollowSource   message 0xc4: faces the controlled character and records the source
//   ChCliGetFollowSource     the module-wide follow source and its valid flag
//   ChCliClearFollowValid    after each combat report
//   ChCliForgetFollowSource  at the reset of an instance: the agent was one of the map left
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Char/Cli/ChCliChallenge.h"

#include <cstring>

class CChCliBase;

constexpr float CHAR_FACE_RATE = 2.0943952f;  // radians per second

struct ChCliFollowSource {
    u32 agent;
    u32 valid;
};

void CharCliFaceAgent(u32 classData, u32 source);
void ChCliFaceAgent(CChCliBase* base, u32 source);  // the same for a base record
void CharCliSetFollowSource(u32 agent);             // 0xc4
ChCliFollowSource ChCliGetFollowSource();
void ChCliClearFollowValid();
void ChCliForgetFollowSource();

// ---- Agent values, equipment display and presentation -------------------------------------------

constexpr u32 CHAR_ITEM_KIND_BUNDLE = 6;
constexpr u32 CHAR_AURA_NONE        = 44;
constexpr u32 UI_MSG_CHAR_BUNDLE_TAKEN   = 0x10000031;  // {agent, item}
constexpr u32 UI_MSG_CHAR_BUNDLE_DROPPED = 0x10000032;  // {agent}
constexpr u32 UI_MSG_CHAR_AGENT_VALUE    = 0x10000046;  // {agent, value}
constexpr u32 UI_MSG_CHAR_VALUE_48       = 0x10000025;  // {agent, value}
constexpr u32 UI_MSG_CHAR_VIEW_CREATED   = 0x10000007;  // value: the agent

struct ChCliAgentValue {
    u32 agent;
    u32 value;
};

// The dispatch's members of the character client context.
struct ChCliDispatchState {
    u32                     pendingSource = 0;
    u32                     pending[5] = {};  // kinds 23 to 27
    u32                     kind64Agent = 0;
    TArray<ChCliAgentValue> agentValues{16};
    TArray<u32>             agentValueSlots{64};  // per agent id: its place in agentValues + 1, 0 none
    void Reset() {
        pendingSource = 0;
        std::memset(pending, 0, sizeof(pending));
        kind64Agent = 0;
        agentValues.SetCount(0);
        agentValueSlots.SetCount(0);
    }
};

void CharCliAgentApplyValue(u32 kind, u32 agent, u32 source, u32 value);  // 0x9f, 0xa0
void CharCliAgentApplyFloat(u32 kind, u32 agent, u32 source, float x);    // 0xa2, 0xa3
void CharCliAgentSetPoolRate(u32 agent, float a, float b);                // 0x9d
void CharCliAgentSetStatus(u32 agent, u32 status, u32 second);            // 0xf0 (second 0), 0xf1 (1)
void CharCliAgentSetValue(u32 agent, u32 value);                          // 0x93
void CharCliAgentRemoveFromModules(u32 agent);                            // 0xf8
u32  CharCliAgentGetValue(u32 agent);
u32  CharCliGetKind64Agent();

void CharCliAgentSetWeapons(u32 agent, const u32 items[2]);               // 0x6d
void CharCliAgentSetEquipmentAll(u32 agent, const u32 items[9]);          // 0x6e
void CharCliAgentSetEquipmentSlot(u32 agent, u32 slot, u32 item);         // 0x6f
u32  CharCliAgentGetEquipment(u32 agent, u32 viewSlot);                   // of a character agent, view slot < 9 (asserted)

// Server sounds and pass-through presentation messages (the agent view's calls).
void CharCliPlaySoundAt(const CharCliMapPoint* point, u32 fileId);  // 0xa8
void CharCliAgentPlayFile(u32 agent, u32 fileId);                     // 0xa9
void CharCliAgentSetViewFloats(u32 agent, float x, float y);          // 0x35
void CharCliAgentSetViewValue(u32 agent, u32 value);                  // 0x48
void CharCliControlledViewEvent(u32 agent, u32 a, u32 b);             // 0x5c
// 0x87: three values, then five 32-bit, five 16-bit and five 8-bit values.
void CharCliViewEventA(u32 a, u32 b, u32 c, const u32 words[5], const u32 halves[5], const u32 bytes[5]);
void CharCliViewEventB(u32 value);                                    // 0x88
void CharCliViewEventC(u32 value, const u32 point3[3], const float2* point);  // 0x89
void CharCliViewPointEvent(const CharCliMapPoint* point, u32 a, u32 b, u32 c, u32 d);  // 0xa1
void CharCliAgentViewEvent(u32 agent, const CharCliMapPoint* point, float x, u32 a, u32 b);  // 0xa4
void CharCliAgentSetProfessions(u32 agent, u32 primary, u32 secondary);  // 0xa6
void CharCliAgentViewEvent2(u32 agent, u32 a, u32 b);                 // 0xa7
void CharCliAgentRebuildModel(u32 agent);                             // 0xbe
