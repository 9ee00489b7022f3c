// The game widget set: the window base, the dialog look and the game's small controls.
//
//   UiCtlInstance.h  UiCtlInstance, UiCtlClass<T>: one object per frame, 33 handlers
//   UiCtlDlg.h       UiCtlDlgProc: border, title band, close and collapse buttons, grips, close keys
//   UiCtlBtn.h       skins: game button, angled button, panel, separator, hint box, title text
//   UiCtlSmall.h     bullet, fading panel, hide-UI button, expand button, drop-menu entry
//   UiCtlTip.h       tip box, tip button, mode icon
//   UiTip.h          text and dynamic tooltips over the tip box
//   UiCtlAnimSelection.h  the ring whose texture runs round a selected frame
//   UiCtlMsgBox.h    UiMsgBoxProc: the game's message box over the engine's
//
//   UiCtlSetFlags, UiCtlTestFlags   the widget set's global flag word (touch-friendly skins)
//   UI_CTL_DLG_MSG_SET_COLOR        the background colour of a dialog or tip box
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 UI_CTL_FLAG_MOBILE_HUD = 0x1;  // the game view sets it from the client feature "MobileHUD"

// flags = (flags & ~clear) | set; 0 at start.
void UiCtlSetFlags(u32 set, u32 clear);
u32  UiCtlTestFlags(u32 mask);  // 1 when every bit of mask is set

// Sent with FrameSendMessage, p1 = const u32* ARGB: a different colour is stored and the content
// redrawn; the same colour does nothing. Check FrameHasClass first.
constexpr u32 UI_CTL_DLG_MSG_SET_COLOR = 0x7FFFFFFF;
