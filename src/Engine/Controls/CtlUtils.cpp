// Press, drag and step trackers.
#include "Engine/Controls/CtlUtils.h"

#include "Base/Os/Err.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"

#include <algorithm>
#include <cmath>

namespace {

// Tracks pointer presses, drags and wheel-like steps for controls, which own the tracker structs
// and pass them in. A press or drag starts with its Begin function, and later calls return 1 once,
// when the gesture passes its threshold. Press thresholds are shared by all press trackers, while
// drag settings are stored here but handed to CtlDragMove by the caller. The step accumulator
// turns small deltas into whole steps and keeps the rest.
struct PressSettings {
    float holdTime = 0.2f;
    // Squared, so a move is tested without a square root: 9 stands for a distance of 3.
    float dragDistanceSq = 9.0f;
};

// A local static is built on first use, so the defaults are in place whenever the first caller
// comes.
PressSettings& Press() {
    static PressSettings s_press;
    return s_press;
}

struct DragSettingsStore {
    CtlDragSettings settings{};
    bool            set = false;
};

DragSettingsStore& DragStore() {
    static DragSettingsStore s_drag;
    return s_drag;
}

float LengthSq(const float2& v) {
    return v.x * v.x + v.y * v.y;
}

}  // namespace

void CtlUtilsSetPressSettings(float holdTime, float dragDistance) {
    ASSERT_MSG(holdTime >= 0.0f, "holdTime >= 0.0f");
    ASSERT_MSG(dragDistance >= 0.0f, "dragDistance >= 0.0f");
    Press().holdTime = holdTime;
    Press().dragDistanceSq = dragDistance * dragDistance;
}

void CtlPressBegin(CtlPress* tracker, u32 value, const float2& point) {
    ASSERT(tracker);
    tracker->pressValue = value;
    tracker->pressStart = tracker->pressCurrent = point;
    tracker->heldSeconds = 0;
    tracker->pressState = CTL_PRESS_PRESSED;
}

// Returns 1 on the one move that turns the press into a drag; later moves just update
// pressCurrent. From (10, 10) with the default distance, (12, 12) gives 8 and stays a press, while
// (13, 10) gives 9 and counts as moved.
int CtlPressMove(CtlPress* tracker, const float2& point) {
    ASSERT(tracker);
    tracker->pressCurrent = point;
    if (tracker->pressState != CTL_PRESS_PRESSED)
        return 0;
    const float2 d{point.x - tracker->pressStart.x, point.y - tracker->pressStart.y};
    if (LengthSq(d) < Press().dragDistanceSq)
        return 0;
    tracker->pressState = CTL_PRESS_MOVED;
    return 1;
}

// Shares CTL_PRESS_MOVED with CtlPressMove, so whichever threshold is passed first reports and the
// other stays quiet. With the default 0.2, two calls of 0.125 seconds report on the second.
int CtlPressHold(CtlPress* tracker, float seconds) {
    ASSERT(tracker);
    tracker->heldSeconds += seconds;
    if (tracker->pressState != CTL_PRESS_PRESSED || tracker->heldSeconds < Press().holdTime)
        return 0;
    tracker->pressState = CTL_PRESS_MOVED;
    return 1;
}

// Leaves the value, points and held time readable; CtlPressBegin sets them anew.
void CtlPressReset(CtlPress* tracker) {
    ASSERT(tracker);
    tracker->pressState = CTL_PRESS_IDLE;
}

void CtlDragSetSettings(const CtlDragSettings* settings) {
    ASSERT(settings);
    DragStore().settings = *settings;
    DragStore().set = true;
}

// Null until settings have been stored. The pointer leads to the shared store, so a later
// CtlDragSetSettings changes what it shows.
const CtlDragSettings* CtlDragGetSettings() {
    return DragStore().set ? &DragStore().settings : nullptr;
}

void CtlDragBegin(CtlDrag* tracker, const float2& point) {
    ASSERT(tracker);
    tracker->dragState = CTL_DRAG_PRESSED;
    tracker->dragStart = tracker->dragLast = point;
    tracker->dragDelta = {0, 0};
    tracker->dragScaledDelta = {0, 0};
}

int CtlDragMove(CtlDrag* tracker, const CtlDragSettings* settings, const float2& point) {
    ASSERT(tracker);
    tracker->dragDelta = {point.x - tracker->dragLast.x, point.y - tracker->dragLast.y};
    tracker->dragLast = point;
    tracker->dragScaledDelta = tracker->dragDelta;
    if (tracker->dragState != CTL_DRAG_PRESSED)
        return 0;
    // Measured from the start and not from the last point, so a slow drag of tiny moves still
    // reaches the threshold.
    float2 d{point.x - tracker->dragStart.x, point.y - tracker->dragStart.y};
    u32 dpi[2], window[2];
    EventGetDpi(dpi);
    EventGetWindowSize(window);
    const float uiScale = FrameIsInitialized() ? FrameGetUiScale() : 0;
    // Before the first window events (or frames) the ratios are unknown: a move is unscaled.
    if (settings && settings->enabled && dpi[0] && dpi[1] && window[0] && window[1] && uiScale > 0) {
        const float rx = (float)dpi[0] / (float)window[0], ry = (float)dpi[1] / (float)window[1];
        const float span = settings->ratio1 - settings->ratio0;
        // Places the smaller ratio between ratio0 and ratio1: with 1 and 3, a ratio of 2 gives
        // 0.5, and scales 1 and 2 then give 1.5. Equal ratios would divide by zero, so they act as
        // a switch at ratio1.
        const float t = span != 0 ? std::clamp((std::min(rx, ry) - settings->ratio0) / span, 0.0f, 1.0f)
                                  : (std::min(rx, ry) >= settings->ratio1 ? 1.0f : 0.0f);
        const float scale = settings->scale0 + (settings->scale1 - settings->scale0) * t;
        if (scale > 0) {
            // UI units to pixels, then by the density, then against the scale.
            d = {d.x / uiScale * rx / scale, d.y / uiScale * ry / scale};
            tracker->dragScaledDelta = {tracker->dragDelta.x / uiScale * rx / scale,
                                        tracker->dragDelta.y / uiScale * ry / scale};
        }
    }
    // Without settings the threshold is 0 and the first move starts the drag. With 10, a distance
    // of (6, 8) gives exactly 100 and starts it too.
    const float threshold = settings ? settings->threshold : 0;
    if (threshold * threshold > LengthSq(d))
        return 0;
    tracker->dragState = CTL_DRAG_DRAGGING;
    return 1;
}

void CtlDragReset(u32* value) {
    ASSERT(value);
    *value = 0;
}

void CtlStepAccumulatorInit(CtlStepAccumulator* accumulator, float step, u32 flags) {
    ASSERT(accumulator);
    accumulator->accumulated = 0;
    accumulator->step = step < 0 ? -step : step;
    accumulator->flags = flags;
}

// Returns the movement of the whole steps, not their number. With step 120, three deltas of 50
// give 0, 0 and 120, and 30 is kept.
float CtlStepAccumulatorAdd(CtlStepAccumulator* accumulator, float delta) {
    ASSERT(accumulator);
    // A replayed wheel delta is outside data: one that is not finite is no movement.
    if (delta == 0 || !std::isfinite(delta))
        return 0;
    CtlStepAccumulator& a = *accumulator;
    // Drops a leftover of the opposite sign, so a turn starts from zero: after 30, a delta of -100
    // leaves -100 and not -70.
    if ((a.flags & CTL_STEP_RESET_ON_TURN) && ((delta < 0) != (a.accumulated < 0)) && a.accumulated != 0)
        a.accumulated = 0;
    a.accumulated += delta;
    // A step of 0 yields no movement and would otherwise be a divisor.
    if (!(a.step > 0))
        return 0;
    // Whole steps at once: a huge delta must not loop once per step.
    const float steps = std::trunc(a.accumulated / a.step);
    const float result = steps * a.step;
    a.accumulated -= result;
    return result;
}
