// Gesture trackers that controls keep as members: a press tracker (press, drag or long press), a
// drag tracker for touch scrolling with speed-dependent scaling, and a step accumulator that turns
// fine deltas (wheel notches, drag distances) into whole steps.
//
//   Press      CtlUtilsSetPressSettings, CtlPressBegin, CtlPressMove, CtlPressHold, CtlPressReset
//   Drag       CtlDragSetSettings, CtlDragGetSettings, CtlDragBegin, CtlDragMove, CtlDragReset
//   Steps      CtlStepAccumulatorInit, CtlStepAccumulatorAdd
//
// Game thread only: the settings are process-wide.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"

constexpr u32 CTL_PRESS_IDLE = 0;
constexpr u32 CTL_PRESS_PRESSED = 1;
constexpr u32 CTL_PRESS_MOVED = 2;  // became a drag or a long press

struct CtlPress {
    u32    pressValue;
    float2 pressStart;
    float2 pressCurrent;
    float  heldSeconds;
    u32    pressState;
};

constexpr u32 CTL_DRAG_IDLE = 0;
constexpr u32 CTL_DRAG_PRESSED = 1;
constexpr u32 CTL_DRAG_DRAGGING = 2;

struct CtlDrag {
    u32    dragState;
    float2 dragStart;
    float2 dragLast;
    float2 dragDelta;        // since the previous point
    float2 dragScaledDelta;  // after the touch scaling
};

// Touch drag scaling: the scale runs from scale0 to scale1 as the smaller of the per-axis ratios
// DPI / window size runs from ratio0 to ratio1.
struct CtlDragSettings {
    float threshold;  // distance from the press point at which a drag starts
    float ratio0, scale0, ratio1, scale1;
    u32   enabled;
};
static_assert(sizeof(CtlDragSettings) == 24);

struct CtlStepAccumulator {
    float accumulated;
    float step;  // its absolute value
    u32   flags;  // CTL_STEP_RESET_ON_TURN
};
constexpr u32 CTL_STEP_RESET_ON_TURN = 0x1;

// Hold time (default 0.2 s) and drag distance (default 3, kept squared). Asserts both >= 0.
void CtlUtilsSetPressSettings(float holdTime, float dragDistance);

void CtlPressBegin(CtlPress* tracker, u32 value, const float2& point);
int  CtlPressMove(CtlPress* tracker, const float2& point);  // 1 when the press just became a drag
int  CtlPressHold(CtlPress* tracker, float seconds);        // 1 when it just became a long press
void CtlPressReset(CtlPress* tracker);

void CtlDragSetSettings(const CtlDragSettings* settings);  // copies and marks them set
// The process-wide settings, or null while nobody set them.
const CtlDragSettings* CtlDragGetSettings();
void CtlDragBegin(CtlDrag* tracker, const float2& point);
// 1 when the drag just started. settings may be null (no scaling, threshold 0).
int  CtlDragMove(CtlDrag* tracker, const CtlDragSettings* settings, const float2& point);
void CtlDragReset(u32* value);  // writes 0

void  CtlStepAccumulatorInit(CtlStepAccumulator* accumulator, float step, u32 flags);
// The whole steps taken, a signed multiple of the step; the remainder stays. A zero step takes none.
float CtlStepAccumulatorAdd(CtlStepAccumulator* accumulator, float delta);
