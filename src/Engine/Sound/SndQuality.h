// The quality rows: how much work the sound system does per frame at each quality index.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 SND_QUALITY_COUNT   = 5;
constexpr u32 SND_QUALITY_DEFAULT = 2;

struct SndQualityRow {
    u32 decodeLimit;        // decode tasks in flight for short sounds
    u32 envelopeMs;         // envelope period
    u32 listenerMsSoft3d;   // listener interval in the software 3-D mode
    u32 listenerMsOther;    // listener interval in the other modes
    u32 decodeSteps;        // frames a decode task works per pass of the decode thread
    f32 listenerMoveSq;     // listener move threshold (distance squared)
    f32 listenerTurnCos;    // listener turn threshold (cosine)
};
static_assert(sizeof(SndQualityRow) == 28);

const SndQualityRow& SndGetQualityRow(u32 quality);  // asserts "quality < SND_QUALITY_COUNT"
// The row in use: the default until the sound system's quality setting changes it. Any thread.
const SndQualityRow& SndGetCurrentQualityRow();
void                 SndQualitySetCurrent(u32 quality);  // asserts "quality < SND_QUALITY_COUNT"
