// Presentation of what the server says about characters: facing another agent and the follow
// source that the combat reports name.
//
//   CharCliFaceAgent         turns a character toward another agent
//   CharCliSetFollowSource   message 0xc4: faces the controlled character and records the source
//   ChCliGetFollowSource     the module-wide follow source and its valid flag
//   ChCliClearFollowValid    after each combat report
#pragma once

#include "Base/Os/Types.h"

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
