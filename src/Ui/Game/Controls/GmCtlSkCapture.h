// The skill capture flash: a three-second animation over a skill icon (the skill image's capture
// child). Three textured quads spin and shrink about the frame's centre while the whole fades in
// over the first 0.3 s and out over the last 0.3 s; the frame then destroys itself. It takes no
// mouse input and has no base class.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"
#include "Engine/Gr/Gr.h"

constexpr u32   GM_CTL_SK_CAPTURE_ART      = 85012;
constexpr float GM_CTL_SK_CAPTURE_SECONDS  = 3.0f;
constexpr u32   GM_CTL_SK_CAPTURE_LAYER    = 4;
constexpr u32   GM_CTL_SK_CAPTURE_CATEGORY = 6;

struct GmCtlSkCapture {
    FrameId  m_frameId;
    HGrModel m_model;
    float    m_elapsed;
};

u32 GmCtlSkCaptureProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// Three quads on -1..1 with the texture rectangles {uMin, vMin, uMax, vMax}, quad q in group q.
HGrGeoset GmCtlSkCaptureBuildGeoset(const float (*texRects)[4]);
// The opacity at progress p (0..1 of the three seconds): rising over the first tenth, falling
// over the last.
float GmCtlSkCaptureAlpha(float p);
