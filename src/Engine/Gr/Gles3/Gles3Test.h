// Test controls of the OpenGL ES 3 back end (never called by the program).
//
//   GlTestRefuseClipDistance   contexts test the user clip plane per fragment although GL offers
//                              GL_EXT_clip_cull_distance
#pragma once

// Applies to the device contexts made after the call (their shaders are translated for it).
void GlTestRefuseClipDistance(bool refuse);
