/*
 * Works out the frame rate from a request, the player's limit, the display's refresh rate,
 * vertical sync and a parameter, and hands it to the event loop. UiSetFrameRate gathers the
 * inputs, while UiFrameRateChoose computes from them alone.
 */
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Ui.h"

u32 UiFrameRateChoose(const UiFrameRateInputs& in) {
    u32 rate = in.requested ? in.requested : UI_FRAME_RATE_MAX;
    const u32 refresh = (in.device && in.refreshRate) ? in.refreshRate : UI_FRAME_RATE_DEFAULT;

    u32 cap = 0;
    switch (in.fpsLimit) {
        case 1: cap = UI_FRAME_RATE_LOW; break;
        case 2: cap = UI_FRAME_RATE_DEFAULT; break;
        case 3: cap = refresh; break;
        default: break;
    }
    if (cap && rate > cap)
        rate = cap;
    if (!rate || rate > UI_FRAME_RATE_MAX)
        rate = UI_FRAME_RATE_MAX;
    if (rate < UI_FRAME_RATE_MIN)
        rate = UI_FRAME_RATE_MIN;
    // With vertical sync the device's presentation already waits for the display.
    if (in.device && rate >= refresh && in.vsync)
        rate = 0;
    // Applied last, so a nonzero parameter overrides the limit, the minimum and maximum, and the 0
    // chosen for vertical sync.
    if (in.fpsOption)
        rate = in.fpsOption;
    return rate;
}

void UiSetFrameRate(u32 requested) {
    UiFrameRateInputs in{};
    in.requested = requested;
    in.fpsLimit = PrefGetEnum(PREF_ENUM_FPS_LIMIT);
    in.device = GrDeviceExists() != 0;
    if (in.device) {
        in.refreshRate = GrDeviceGetMetric(nullptr, GR_METRIC_DESKTOP_REFRESH);
        in.vsync = GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC) != 0;
    }
    in.fpsOption = ParamGetValue(PARAM_VALUE_FPS);
    EventSetFrameRate(UiFrameRateChoose(in));
}
