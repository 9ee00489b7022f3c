// The UI scale: the screen size in pixels and the DPI scale give the UI size (the screen in UI
// units) and the UI scale, the UI units of one pixel.
#include "Engine/Frame/FrameFont.h"
#include "Engine/Frame/FramePrivate.h"

#include <algorithm>
#include <cmath>

float FrameGetUiScale() {
    FRAME_THREAD();
    return FrameSys().uiScale;
}

void FrameUpdateUiScale(const u32 screenSize[2], float dpiScale) {
    FRAME_THREAD();
    ASSERT(screenSize);
    FrameSystem& sys = FrameSys();
    const u32 w = screenSize[0], h = screenSize[1];
    float x = std::max(dpiScale, 1.0f);
    FrameFontSetScale(x);
    float e = FrameFontGetScale();
    float2 size{(float)w, (float)h};
    if (w < 792 || h < 536) {
        float k = std::min((float)h / 536.0f, (float)w / 792.0f);
        if (k > 0)
            size = {size.x / k, size.y / k};
    } else {
        // Squared diagonal in 64 bits: no window size can wrap it.
        u64 d2 = (u64)w * w + (u64)h * h;
        if (d2 < 913936) {
            float grow = std::sqrt(913936.0f / (float)d2);
            size = {size.x * grow, size.y * grow};
            e *= 0.9f;
        } else if (d2 < 1638400) {
            e *= 0.9f;
        }
    }
    float s = 1 / e;
    sys.uiScale = s;
    sys.uiSize = {size.x * s, size.y * s};
    if (w != sys.announced[0] || h != sys.announced[1]) {
        sys.announced[0] = w;
        sys.announced[1] = h;
        FrameBroadcastInternal(FRAME_MSG_UI_SCALE, nullptr, nullptr);
    }
}

void FrameScaleReset() {
    FrameSystem& sys = FrameSys();
    sys.uiScale = 0;
    sys.uiSize = {0, 0};
    sys.announced[0] = sys.announced[1] = 0;
}
