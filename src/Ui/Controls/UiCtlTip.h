// The tip box, the button inside a tip box and the mode icon.
//
//   UiCtlTipProc       a framed panel with an optional colour field (UI_CTL_DLG_MSG_SET_COLOR) and
//                      close button (class flag UI_CTL_TIP_CLOSE, non-client zone 2); the background
//                      of tooltips, game windows and drop-menu lists
//   UiCtlTipBtnProc    a small game button in a tip box (base UiCtlTipProc); messages of 85 and up
//                      go to the button, its notifications of 7 and up to the parent
//   UiCtlModeIconProc  one of four 64 x 64 mode icons with a tooltip text; 85 sets the mode
//                      (UI_MODE_ICONS = none), 86 switches the tooltip on (nonzero) or off
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_CTL_TIP_CLOSE = 0x1;

constexpr u32 UI_MODE_ICONS = 4;
constexpr u32 UI_CTL_MODE_ICON_MSG_SET_MODE = 85;  // p1 mode 0..4
constexpr u32 UI_CTL_MODE_ICON_MSG_TOOLTIP = 86;   // p1 nonzero: the mode's tooltip; 0: none

u32 UiCtlTipProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlTipBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlModeIconProc(const FrameMsgHdr* hdr, void* p1, void* p2);

void UiCtlModeIconSetMode(FrameId frameId, u32 mode);  // asserts "icon <= UI_MODE_ICONS"
