// Helpers the graphics option pages share.
#pragma once

#include "Engine/Gr/Gr.h"

// Sets a display metric for the windowed and the full-screen mode alike.
inline void DlgOptSetBothModes(u32 metric, u32 value) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, metric, value);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric, value);
}
