// The drop menu: a button that opens a list of entries below itself. The owner fills the list each
// time it opens and hears the chosen entry's value.
//
//   UiCtlDropMenuProc   no base; createParam: const UiCtlDropMenuCreateParam* (required). The button
//                       is the toggle box (UiCtlToggleBox.h) or a class over it: the menu drives it
//                       with the toggle box's messages 86 (value) and 87 (checked)
//
// Notifications to the parent: 7 (p1 0) the list opened or was cleared and wants its entries (add
// them with 85-87 now); 8 (p1 the value) an entry was chosen. Once the list closed, a press in the
// same frame does not open it again.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"
#include "Ui/Controls/UiCtlSmall.h"

constexpr u32 UI_CTL_DROP_MENU_MSG_ADD = 85;           // p1 const UiCtlDropMenuItem*; the list must be open
constexpr u32 UI_CTL_DROP_MENU_MSG_ADD_DISABLED = 86;  // p1 as 85; the entry is disabled
constexpr u32 UI_CTL_DROP_MENU_MSG_ADD_SEPARATOR = 87; // p2 the separator's procedure, or null: UiCtlSeparatorProc
constexpr u32 UI_CTL_DROP_MENU_MSG_GET_BUTTON = 88;    // p2 u32*: the button's frame id
constexpr u32 UI_CTL_DROP_MENU_MSG_REFILL = 89;        // an open list is emptied and asks for entries again
constexpr u32 UI_CTL_DROP_MENU_MSG_SET_BUTTON_STATE = 90;  // p1 the button's value (its message 86)

constexpr u32 UI_CTL_DROP_MENU_NOTIFY_FILL = 7;
constexpr u32 UI_CTL_DROP_MENU_NOTIFY_CHOSEN = 8;

constexpr u32 UI_CTL_DROP_MENU_CHILD_BUTTON = 0;
constexpr u32 UI_CTL_DROP_MENU_CHILD_LIST = 1;

struct UiCtlDropMenuCreateParam {
    FrameProc buttonProc;
    void*     buttonCreateParam;
};

// One entry: its value, then the entry's create parameter (entry.entryProc names the entry's
// procedure, null for UiCtlDropMenuEntryProc; the entry is created with &entry).
struct UiCtlDropMenuItem {
    u32                           value;
    UiCtlDropMenuEntryCreateParam entry;
};

u32 UiCtlDropMenuProc(const FrameMsgHdr* hdr, void* p1, void* p2);
