// The shy text: a label (base CtlTextProc) that fades to 0.2 while the mouse is over a sibling
// it watches, and back when the mouse leaves it.
//
//   UiCtlTextShyProc   createParam as CtlTextProc's (a coded text or null)
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_CTL_TEXT_SHY_MSG_WATCH = 93;  // p1 the child code of the sibling to watch (-1 none)

u32 UiCtlTextShyProc(const FrameMsgHdr* hdr, void* p1, void* p2);
