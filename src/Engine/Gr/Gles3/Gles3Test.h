// Test controls of the OpenGL ES 3 back end (never called by the program).
//
//   GlTestRefuseClipDistance   contexts test the user clip plane per fragment although GL offers
//                              GL_EXT_clip_cull_distance
//   GlEglResetForTest          forgets the shared EGL display
//   GlDeviceFailSurfacesForTest  surface creations that fail
//   GlDeviceSetClockForTest  the clock and the sleep of the presents that find no surface
#pragma once

#include "Base/Os/Types.h"

// Applies to the device contexts made after the call (their shaders are translated for it).
void GlTestRefuseClipDistance(bool refuse);
// Forgets the display and its references without asking EGL.
void GlEglResetForTest();
// The next `count` surface creations fail as if EGL refused them.
void GlDeviceFailSurfacesForTest(u32 count);
// Replaces the millisecond clock and the sleep that pace presents without a surface; null restores
// the steady clock and the real sleep.
void GlDeviceSetClockForTest(u64 (*nowMs)(), void (*sleepMs)(u32 ms));
