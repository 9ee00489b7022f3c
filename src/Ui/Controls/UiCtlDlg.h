// The game dialog: a class that gives any frame the dialog look and behaviour. Add it with
// FrameAddClass (class flags = dialog flags) or name it as the base on FRAME_MSG_CLASS_CREATE.
//
// It draws the border, the title band with the frame's title (and hotkey text), the close and
// collapse buttons and the gamepad close hint; answers margins and non-client hit zones (2 close,
// 6 corner grip, 9 right grip, 10 bottom grip, 12 caption, 13 collapse toggle); binds Escape and
// the close-window key; and broadcasts UI_MSG_DIALOG_PLACEMENT_CHANGED (p1 = const FrameId*)
// when the user ends a move or resize or uses the collapse toggle. The class's parameter slot
// holds the background colour (UI_CTL_DLG_MSG_SET_COLOR).
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_CTL_DLG_CLOSE          = 0x1;    // close button (zone 2) and close keys
constexpr u32 UI_CTL_DLG_NO_CLOSE_KEYS  = 0x2;    // no close keys and no gamepad close hint
constexpr u32 UI_CTL_DLG_NO_PLACEMENT   = 0x4;    // no broadcast at the end of a move or resize
constexpr u32 UI_CTL_DLG_SIZE_WIDTH     = 0x8;    // right grip (zone 9; with SIZE_HEIGHT the corner, 6)
constexpr u32 UI_CTL_DLG_SIZE_HEIGHT    = 0x10;   // bottom grip (zone 10)
constexpr u32 UI_CTL_DLG_NO_EXTRA       = 0x20;   // no extra margins
constexpr u32 UI_CTL_DLG_TITLE          = 0x40;   // title band; implied by either size flag
constexpr u32 UI_CTL_DLG_TINT           = 0x80;   // the plain border tinted 0x50FFFFFF
constexpr u32 UI_CTL_DLG_COLLAPSE       = 0x100;  // collapse button (zone 13)
constexpr u32 UI_CTL_DLG_FILL_SCREEN    = 0x200;  // placed 8 units inside the root at every layout

constexpr u32 UI_CTL_DLG_KEY_ESCAPE       = 9;    // frame keys that close a dialog
constexpr u32 UI_CTL_DLG_KEY_CLOSE_WINDOW = 302;
constexpr u32 UI_CTL_DLG_PREF_FLAG_NO_ESCAPE = 69;  // account preference flag: Escape does not close

u32 UiCtlDlgProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// Binds (closeButton and enabled and the frame not collapsed) or removes the close keys of any
// frame: Escape and the close-window key, only the latter while preference flag 69 is on.
void UiCtlUpdateCloseKeys(FrameId frameId, u32 closeButton, u32 enabled);
void UiCtlDlgUpdateCloseKeys(const FrameMsgHdr* hdr);  // the dialog's own call, from its flags
