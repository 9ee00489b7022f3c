// The toggle box: a small check box on the game window base (UiCtlInstance). It asks its frame
// for content elements rather than drawing art itself; a class the owner adds draws them (the
// skill list's menu image class does), and without one it draws nothing:
//   layer 0 (not with style 0x1000): element 2, or 1 while pressed or checked (value 0);
//   layer 1: element 5, or 4 while pressed or checked (value = the box's value);
//   layer 2: element 3 while highlighted or under the mouse and neither pressed nor checked.
//
//   UiCtlToggleBoxProc   createParam: the value (a number)
//
// A left press checks or unchecks it at once; a press with mouse flag 0x4 (touch) only when it is
// released inside. Notifications to the parent (p1 the FrameMsgMouse): 7 now unchecked, 8 now
// checked.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_CTL_TOGGLE_BOX_STYLE_NO_MOUSE = 0x1000;  // ignores the mouse, no background element

constexpr u32 UI_CTL_TOGGLE_BOX_MSG_SET_HIGHLIGHT = 85;  // p1 0 or 1
constexpr u32 UI_CTL_TOGGLE_BOX_MSG_SET_VALUE = 86;      // p1 the value
constexpr u32 UI_CTL_TOGGLE_BOX_MSG_SET_CHECKED = 87;    // p1 0 or 1; no notification

constexpr u32 UI_CTL_TOGGLE_BOX_NOTIFY_UNCHECKED = 7;
constexpr u32 UI_CTL_TOGGLE_BOX_NOTIFY_CHECKED = 8;

u32 UiCtlToggleBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2);
