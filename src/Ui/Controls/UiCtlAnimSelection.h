// The animated selection: a rectangular ring around its frame whose texture runs round it, half a
// texture length a second (a fifth with style UI_CTL_ANIM_SELECTION_THIN, which also draws a
// thinner ring). The ring is built once in the unit square and scaled to the frame.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_CTL_ANIM_SELECTION_THIN = 0x1000;

u32 UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, void* p1, void* p2);
