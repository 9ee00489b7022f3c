// Test controls of the OpenGL ES 3 back end (never called by the program).
//
//   GlTestRefuseClipDistance   contexts test the user clip plane per fragment although GL offers
//                              GL_EXT_clip_cull_distance
//   GlEglResetForTest          forgets the shared EGL display
//   GlDeviceFailSurfacesForTest  surface creations that fail
#pragma once

#include "Base/Os/Types.h"

// Applies to the device contexts made after the call (their shaders are translated for it).
void GlTestRefuseClipDistance(bool refuse);
// Forgets the display and its references without asking EGL.
void GlEglResetForTest();
// The next `count` surface creations fail as if EGL refused them.
void GlDeviceFailSurfacesForTest(u32 count);
