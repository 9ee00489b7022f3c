// Post-processing's state for tests (never called by the program).
#pragma once

#include "Base/Os/Types.h"

struct PostProcState {
    f32  fadeCurrent, fadeTarget;
    f32  bloomBase;
    bool bloomAddSmooth;
    f32  motionBase[2], colorBase[2], tintBase[3];
    f32  bloom, motion[2], color[2], tint[3];  // the outputs
    f32  distortion[3], distortionTime;        // the distortion follower's current value
    u32  started, enabled, passFlags;
    bool initialized;
    u32  surfaceMask;
    bool surfacesFailed;
};
const PostProcState* PostProcGetStateForTest();  // a snapshot, valid until the next call

// The bases the environment blends.
struct PostProcBases {
    f32  bloom;
    bool bloomAddSmooth;
    f32  tintAmount;
    f32  saturation;
    f32  tint[3];  // R, G, B in 0..1
};
const PostProcBases* PostProcGetBases();
