// The frame list: a container whose rows are whole child frames, stacked from the top down in
// the order a caller's sort predicate decides, keyed by item codes (the items' child codes).
//
//   CtlFrameListProc         the plain list (no base class)
//   CtlFrameListSelProc      the selectable list (base CtlFrameListProc): one selected item
//   CTL_FRAMELIST_STYLE_*, CTL_FRAMELIST_REL_*, CTL_FRAMELIST_MSG_*, CTL_FRAMELIST_ITEM_MSG_*,
//   CTL_FRAMELIST_ITEM_NOTIFY_*, CTL_FRAMELIST_NOTIFY_*
//   CtlFrameListAddItem ... CtlFrameListSelect   the senders
//
// The list keeps no item table: the item order is the list frame's child order (moved only with
// FrameSetOrder) and "shown" is the item frame's own shown state. Items' notifications of id 7
// and up reach the list's parent as CTL_FRAMELIST_NOTIFY_ITEM (a selectable list keeps 7 and 8,
// its items' release and select requests). Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"

constexpr u32 CTL_FRAMELIST_STYLE_KEEP_HIDDEN = 0x2000;
constexpr u32 CTL_FRAMELIST_STYLE_FIT_WIDTH = 0x4000;
constexpr u32 CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR = 0x8000;
constexpr u32 CTL_FRAMELIST_STYLE_SELECT_FIRST = 0x10000;

constexpr u32 CTL_FRAMELIST_REL_NEXT = 0;
constexpr u32 CTL_FRAMELIST_REL_PREV = 1;
constexpr u32 CTL_FRAMELIST_REL_FIRST = 2;
constexpr u32 CTL_FRAMELIST_REL_LAST = 3;

constexpr u32 CTL_FRAMELIST_MSG_CLEAR = 85;
constexpr u32 CTL_FRAMELIST_MSG_ADD_ITEM = 86;          // p1 CtlFrameListAdd*, p2 FrameId* or null
constexpr u32 CTL_FRAMELIST_MSG_REMOVE_ITEM = 87;       // p1 item code
constexpr u32 CTL_FRAMELIST_MSG_GET_ITEM = 88;          // p1 CtlFrameListGet*
constexpr u32 CTL_FRAMELIST_MSG_GET_SHOWN_ITEM = 89;    // p1 CtlFrameListGet*
constexpr u32 CTL_FRAMELIST_MSG_GET_ITEM_FRAME = 90;    // p1 item code, p2 FrameId*
constexpr u32 CTL_FRAMELIST_MSG_GET_ITEM_RECT = 91;     // p1 item code, p2 float4* (root coordinates)
constexpr u32 CTL_FRAMELIST_MSG_IS_EMPTY = 92;          // p2 int*
constexpr u32 CTL_FRAMELIST_MSG_IS_ITEM_SHOWN = 93;     // p1 item code, p2 int*
constexpr u32 CTL_FRAMELIST_MSG_MOVE_ITEM = 94;         // p1 CtlFrameListMove*
constexpr u32 CTL_FRAMELIST_MSG_RESORT = 95;
constexpr u32 CTL_FRAMELIST_MSG_RESORT_ITEM = 96;       // p1 item code
constexpr u32 CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER = 97;   // p1 CtlFrameListLayoutHandler or null
constexpr u32 CTL_FRAMELIST_MSG_SET_MEASURE_HANDLER = 98;  // p1 CtlFrameListMeasureHandler or null
constexpr u32 CTL_FRAMELIST_MSG_SET_SORT_HANDLER = 99;     // p1 CtlFrameListSortHandler or null
constexpr u32 CTL_FRAMELIST_MSG_SHOW_ITEM = 100;        // p1 CtlFrameListShow*
constexpr u32 CTL_FRAMELIST_MSG_CLEAR_SELECTION = 101;
constexpr u32 CTL_FRAMELIST_MSG_GET_SELECTION = 102;    // p2 CtlFrameListSelection*
constexpr u32 CTL_FRAMELIST_MSG_SELECT = 103;           // p1 item code

// To the items of a selectable list (no arguments).
constexpr u32 CTL_FRAMELIST_ITEM_MSG_DESELECTED = 85;
constexpr u32 CTL_FRAMELIST_ITEM_MSG_SELECTED = 86;
// From the items to a selectable list (FrameNotifyParent, no arguments).
constexpr u32 CTL_FRAMELIST_ITEM_NOTIFY_RELEASE = 7;
constexpr u32 CTL_FRAMELIST_ITEM_NOTIFY_SELECT = 8;
// To the list's parent (p2 0).
constexpr u32 CTL_FRAMELIST_NOTIFY_ITEM = 7;        // p1 const FrameMsgNotify*: a copy of the item's
constexpr u32 CTL_FRAMELIST_NOTIFY_DESELECTED = 8;  // p1 the item code
constexpr u32 CTL_FRAMELIST_NOTIFY_SELECTED = 9;    // p1 the item code

// The item frame ids in child order (hidden ones only with KEEP_HIDDEN) and the message.
using CtlFrameListLayoutHandler = void (*)(const TArray<FrameId>* items, const FrameMsgLayout* msg);
using CtlFrameListMeasureHandler = void (*)(const TArray<FrameId>* items, FrameMsgMeasure* msg);
// Nonzero: item a must come after item b.
using CtlFrameListSortHandler = int (*)(FrameId a, FrameId b);

struct CtlFrameListAdd {
    u32       style;  // the item's style; the list adds 0x100 and 0x200
    u32       itemCode;
    FrameProc proc;
    void*     createParam;
};

struct CtlFrameListGet {
    u32      relation;  // CTL_FRAMELIST_REL_*
    u32      siblingCode;
    FrameId* outFrameId;  // or null
    u32*     outCode;     // or null
};

struct CtlFrameListMove {
    u32 itemCode;
    u32 relation;
    u32 siblingCode;
};

struct CtlFrameListShow {
    u32 itemCode;
    i32 show;
};

struct CtlFrameListSelection {
    u32 hasSelection;
    u32 selectedCode;
};

u32 CtlFrameListProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 CtlFrameListSelProc(const FrameMsgHdr* hdr, void* p1, void* p2);

void    CtlFrameListClear(FrameId listFrameId);
FrameId CtlFrameListAddItem(FrameId listFrameId, u32 style, u32 itemCode, FrameProc proc, void* createParam);
void    CtlFrameListRemoveItem(FrameId listFrameId, u32 itemCode);
void    CtlFrameListGetItem(FrameId listFrameId, u32 relation, u32 siblingCode, FrameId* outFrameId, u32* outCode);
void    CtlFrameListGetShownItem(FrameId listFrameId, u32 relation, u32 siblingCode, FrameId* outFrameId,
                                 u32* outCode);
FrameId CtlFrameListGetItemFrameId(FrameId listFrameId, u32 itemCode);  // 0 when no item has the code
void    CtlFrameListGetItemRect(FrameId listFrameId, u32 itemCode, float4* rect);
int     CtlFrameListIsEmpty(FrameId listFrameId);
int     CtlFrameListIsItemShown(FrameId listFrameId, u32 itemCode);
void    CtlFrameListMoveItem(FrameId listFrameId, u32 itemCode, u32 relation, u32 siblingCode);
void    CtlFrameListResort(FrameId listFrameId);
// 96 with p1 = the argument: the single-item resort of a frame list (the drop list's selection).
void    CtlFrameListResortItem(FrameId listFrameId, u32 itemCode);
void    CtlFrameListSetLayoutHandler(FrameId listFrameId, CtlFrameListLayoutHandler handler);
void    CtlFrameListSetMeasureHandler(FrameId listFrameId, CtlFrameListMeasureHandler handler);
void    CtlFrameListSetSortHandler(FrameId listFrameId, CtlFrameListSortHandler predicate);
void    CtlFrameListShowItem(FrameId listFrameId, u32 itemCode, int show);
void    CtlFrameListClearSelection(FrameId listFrameId);
u32     CtlFrameListGetSelection(FrameId listFrameId, u32* outCode);  // hasSelection; asserts "selectedCode"
void    CtlFrameListSelect(FrameId listFrameId, u32 itemCode);
