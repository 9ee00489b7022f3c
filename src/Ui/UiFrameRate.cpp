#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Ui.h"

void UiSetFrameRate(u32 requested) {
    u32 rate = requested ? requested : UI_FRAME_RATE_MAX;
    const bool device = GrDeviceExists() != 0;
    u32 refresh = device ? GrDeviceGetMetric(nullptr, GR_METRIC_DESKTOP_REFRESH) : 0;
    if (!refresh)
        refresh = UI_FRAME_RATE_DEFAULT;

    u32 cap = 0;
    switch (PrefGetEnum(UI_PREF_ENUM_FRAME_LIMIT)) {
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
    if (device && rate >= refresh && GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC))
        rate = 0;
    if (u32 fps = ParamGetValue(PARAM_VALUE_FPS))
        rate = fps;
    EventSetFrameRate(rate);
}
