// The game's edit that lets go of the keyboard focus when Enter, Escape or Tab is pressed in it
// (base UiCtlEditProc). Class flags keep the focus for some of them: GM_CTL_EDIT_KEEP_ON_ENTER,
// _ON_ESCAPE, _ON_TAB. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 GM_CTL_EDIT_KEEP_ON_ENTER = 0x1;
constexpr u32 GM_CTL_EDIT_KEEP_ON_ESCAPE = 0x2;
constexpr u32 GM_CTL_EDIT_KEEP_ON_TAB = 0x4;

u32 GmCtlEditUnfocusProc(const FrameMsgHdr* hdr, void* p1, void* p2);
