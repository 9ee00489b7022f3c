// The game's look of the engine's input-method windows: the candidate window and the reading
// window on the tip box's panel background, the page buttons as small menu buttons, the
// candidates as selectable text (numbers aligned by bit 0) and the page counter.
//
//   UiCtlImeCandProc       base CtlImeCandProc; answers the window's description (86)
//   UiCtlImeReadingProc    base CtlImeReadingProc
//   UiCtlImeCandNextProc, UiCtlImeCandPrevProc   ">" and "<" (base UiCtlMenuBtnProc)
//   UiCtlImeCandEntryProc  a candidate: UiCtlTextSelectableProc with its number aligned
//   UiCtlImeCandIndexProc  the page counter (base CtlTextProc)
#pragma once

#include "Engine/Frame/Frame.h"

u32 UiCtlImeCandProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlImeReadingProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlImeCandNextProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlImeCandPrevProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlImeCandEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlImeCandIndexProc(const FrameMsgHdr* hdr, void* p1, void* p2);
