// The drop list: a one-line face that shows the selected item's text and, while open, a popup
// list control (child CTL_LIST) with every item. Items carry a coded text and a caller value;
// the selection is an item index.
//
//   CtlDropListProc                  the class (base CtlDefProc)
//   CtlDropListPopupProc             the default popup procedure (base CtlListProc)
//   CtlDropListHoverProc             the class added to every popup: the row under the pointer lights
//   CTL_DROPLIST_STYLE_*, CTL_DROPLIST_MSG_*, CTL_DROPLIST_NOTIFY_*, CTL_DROPLIST_INDEX_NULL
//   CtlDropListAddRecord, CtlDropListTextRecord, CtlDropListValueRecord, CtlDropListPopupInfo,
//   CtlDropListSortFunc              the records of the messages and the order predicate
//   Senders                          CtlDropListAddItem, CtlDropListAddDisabledItem,
//                                    CtlDropListGetCount, CtlDropListGetSelection,
//                                    CtlDropListGetItemValue, CtlDropListOpen, CtlDropListIsOpen,
//                                    CtlDropListSetMaxHeight, CtlDropListSetSelection,
//                                    CtlDropListSetItemValue
//
// With a sort function the items are sorted again whenever a text arrives; the selection follows
// its item through every sort, and an open popup whose order changed gets its rows again. A
// parent may destroy the drop list from any notification. Game thread only.
#pragma once

#include "Engine/Controls/CtlList.h"

constexpr u32 CTL_DROPLIST_INDEX_NULL = 0xFFFFFFFF;

constexpr u32 CTL_DROPLIST_STYLE_ROW_TEXT_FLAG = 0x2000;  // popup rows get CtlListItem::FLAG_TEXT_FLAGS

constexpr u32 CTL_DROPLIST_MSG_ADD_ITEM          = 85;  // p1 const CtlDropListAddRecord*
constexpr u32 CTL_DROPLIST_MSG_ADD_DISABLED_ITEM = 86;  // p1 const CtlDropListAddRecord*
constexpr u32 CTL_DROPLIST_MSG_CLEAR             = 87;
constexpr u32 CTL_DROPLIST_MSG_CLOSE             = 88;
constexpr u32 CTL_DROPLIST_MSG_GET_COUNT         = 89;  // p1 u32*
constexpr u32 CTL_DROPLIST_MSG_GET_POPUP_INFO    = 90;  // sent to itself: p2 CtlDropListPopupInfo*, zeroed
constexpr u32 CTL_DROPLIST_MSG_GET_SELECTION     = 91;  // p1 u32*
constexpr u32 CTL_DROPLIST_MSG_GET_ITEM_TEXT     = 92;  // p1 const CtlDropListTextRecord*
constexpr u32 CTL_DROPLIST_MSG_GET_ITEM_VALUE    = 93;  // p1 CtlDropListValueRecord*
constexpr u32 CTL_DROPLIST_MSG_OPEN              = 94;
constexpr u32 CTL_DROPLIST_MSG_SET_MAX_HEIGHT    = 95;  // p1 const float*
constexpr u32 CTL_DROPLIST_MSG_SET_SELECTION     = 96;  // p1 index (0xFFFFFFFF: the last item)
constexpr u32 CTL_DROPLIST_MSG_SET_SORT          = 97;  // p1 CtlDropListSortFunc or null
constexpr u32 CTL_DROPLIST_MSG_SET_ITEM_VALUE    = 98;  // p1 const CtlDropListValueRecord* (0xFFFFFFFF: last)
constexpr u32 CTL_DROPLIST_MSG_ADD_TEXT          = 99;  // p1 FrameMsgText: the face's text to add

constexpr u32 CTL_DROPLIST_NOTIFY_SELECT = 7;  // p1 the new selection (user changes only)
constexpr u32 CTL_DROPLIST_NOTIFY_CLOSED = 8;  // the popup was destroyed
constexpr u32 CTL_DROPLIST_NOTIFY_OPENED = 9;  // opened by mouse or keyboard

struct CtlDropListAddRecord {
    const char16_t* text;  // coded, required
    u32             value;
};

struct CtlDropListTextRecord {
    u32       index;
    u32       bufferChars;
    char16_t* buffer;
};

struct CtlDropListValueRecord {
    u32 index;
    u32 value;
};

struct CtlDropListPopupInfo {
    FrameProc popupProc;  // null: CtlDropListPopupProc
    float     left;       // added to the popup's left edge
    float     right;      // added to its right edge
    float     below;      // vertical offset when it opens below the face
    float     above;      // vertical offset when it opens above
};

// Nonzero when item A must follow item B; the texts are the decoded display texts.
using CtlDropListSortFunc = int (*)(const char16_t* textA, u32 valueA, const char16_t* textB, u32 valueB);

u32 CtlDropListProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 CtlDropListPopupProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 CtlDropListHoverProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// Senders (each asserts "frameId"; the add senders assert "text").
void CtlDropListAddItem(FrameId frameId, const char16_t* text, u32 value);
void CtlDropListAddDisabledItem(FrameId frameId, const char16_t* text, u32 value);
u32  CtlDropListGetCount(FrameId frameId);
u32  CtlDropListGetSelection(FrameId frameId);
u32  CtlDropListGetItemValue(FrameId frameId, u32 index);
void CtlDropListOpen(FrameId frameId);
int  CtlDropListIsOpen(FrameId frameId);
void CtlDropListSetMaxHeight(FrameId frameId, float height);
void CtlDropListSetSelection(FrameId frameId, u32 index);
void CtlDropListSetItemValue(FrameId frameId, u32 index, u32 value);
