// Small controls that game windows create as children.
//
//   UiCtlBulletProc          a two-state dot before list texts (base CtlImageListProc); 89 sets the state
//   UiCtlFadePanelProc       a layout container, opaque while the mouse is over it, 0.7 otherwise
//   UiCtlHideUiProc          a toggle (base UiCtlBtnProc) that hides the interface and the cursor ten
//                            seconds after a one-second wait and brings them back on any input; one
//                            button lives at a time (a new one destroys the old)
//   UiCtlBtnExpandProc       a plus/minus toggle (base UiCtlBtnProc)
//   UiCtlDropMenuEntryProc   one line of a drop-down menu: icon and text; notification 7 when chosen
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_CTL_BULLET_MSG_SET_STATE = 89;   // p1 nonzero: image 0, else image 1
constexpr u32 UI_CTL_HIDE_UI_MSG_SET_CHECKED = 86; // the button's own set-checked message
constexpr u32 UI_CTL_HIDE_UI_TEXT = 50513;        // the button's label
constexpr u32 UI_CTL_HIDE_UI_TEXT_SEPARATOR = 8;  // text id taking the literal " "
constexpr u32 UI_CTL_HIDE_UI_TEXT_CLOCK = 1130;   // text id taking minutes and seconds
constexpr u32 UI_CTL_HIDE_UI_COUNTDOWN = 10;      // seconds counted down before the interface goes

struct UiCtlDropMenuEntryCreateParam {
    FrameProc       entryProc;        // not read by the entry: the drop menu's (UiCtlDropMenuItem)
    FrameProc       iconProc;         // or null: no icon child
    void*           iconCreateParam;
    const char16_t* codedText;        // or null: no text child
};

u32 UiCtlBulletProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlFadePanelProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlHideUiProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlBtnExpandProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2);
