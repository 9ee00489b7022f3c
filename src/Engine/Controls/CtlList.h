// The list control: rows of cells in fixed columns with an optional header row, one selection,
// per-cell coded text, images, caller data, flags and values, and a vertical scroll bar.
//
//   CtlListProc                     the class (base CtlDefProc)
//   CTL_LIST_STYLE_*, CTL_LIST_MSG_*, CTL_LIST_NOTIFY_*, CTL_LIST_INDEX_*
//   CtlListItem                     the cell record of insert, get, set and find
//   CtlListCreate, CtlListMetrics   the create argument; borders and spacings a subclass gives
//   CtlListNotify*, CtlListDrag     the records of the notifications
//
// Rows hang from the top (y up) or, with CTL_LIST_STYLE_ORIGIN_BOTTOM, stack from the bottom.
// Only the rows shown keep display models; cell sizes are measured once until text, style or
// width changes. Row arithmetic (the top clamp, bottom-origin positions, paging) runs in signed
// 64 bits and clamps. A parent may destroy the list from any notification. Game thread only.
#pragma once

#include "Engine/Controls/Ctl.h"

constexpr u32 CTL_LIST = 0;  // child code of a drop list's popup list

constexpr u32 CTL_LIST_STYLE_HEADER        = 0x2000;   // row 0 is a header: shown on top, never selected
constexpr u32 CTL_LIST_STYLE_SCROLL_LEFT   = 0x4000;   // the scroll bar at the left edge
constexpr u32 CTL_LIST_STYLE_NO_SELECT     = 0x8000;   // selection requests are ignored
constexpr u32 CTL_LIST_STYLE_ORIGIN_BOTTOM = 0x10000;  // rows from the bottom up; no header
constexpr u32 CTL_LIST_STYLE_OWNER_DRAW    = 0x20000;  // the parent draws and measures the cells
constexpr u32 CTL_LIST_STYLE_SCROLL_ALWAYS = 0x40000;  // the scroll bar shows even when all fits

constexpr u32 CTL_LIST_INDEX_NULL   = 0xFFFFFFFF;
constexpr u32 CTL_LIST_INDEX_HEADER = 0;

constexpr u32 CTL_LIST_MSG_INSERT_ROW        = 85;   // p1 CtlListItem[columns]
constexpr u32 CTL_LIST_MSG_CLEAR             = 86;   // every row but the header
constexpr u32 CTL_LIST_MSG_DELETE_ROW        = 87;   // p1 row (CTL_LIST_INDEX_NULL: the selection)
constexpr u32 CTL_LIST_MSG_INVALIDATE        = 88;   // p1 const CtlListCell* (0xFFFFFFFF: every)
constexpr u32 CTL_LIST_MSG_FIND              = 89;   // p1 CtlListItem*; index out
constexpr u32 CTL_LIST_MSG_HIT_TEST          = 90;   // p1 CtlListHitTest*
constexpr u32 CTL_LIST_MSG_GET_ITEM          = 91;   // p1 CtlListItem*
constexpr u32 CTL_LIST_MSG_GET_ROW_COUNT     = 92;   // p1 u32*: rows with the header
constexpr u32 CTL_LIST_MSG_GET_METRICS       = 93;   // sent to itself: p2 CtlListMetrics*, zeroed
constexpr u32 CTL_LIST_MSG_GET_TOP           = 94;   // p1 u32*
constexpr u32 CTL_LIST_MSG_GET_SELECTION     = 95;   // p1 u32*
constexpr u32 CTL_LIST_MSG_ACTIVATE          = 96;   // p1 const CtlListActivate*
constexpr u32 CTL_LIST_MSG_MOVE_ROW          = 97;   // p1 const CtlListMove*
constexpr u32 CTL_LIST_MSG_CONTEXT           = 98;   // p1 const CtlListActivate*
constexpr u32 CTL_LIST_MSG_SET_IMAGE_LIST    = 99;   // p1 HFrameImageList or null (duplicated)
constexpr u32 CTL_LIST_MSG_SET_ITEM          = 100;  // p1 const CtlListItem*
constexpr u32 CTL_LIST_MSG_SET_TOP           = 101;  // p1 row
constexpr u32 CTL_LIST_MSG_ADD_SCROLL_CLASS  = 102;  // p1 FrameProc
constexpr u32 CTL_LIST_MSG_SELECT            = 103;  // p1 row or CTL_LIST_INDEX_NULL; no notification
constexpr u32 CTL_LIST_MSG_TEXT              = 104;  // p1 FrameMsgText: a cell's text to add
constexpr u32 CTL_LIST_MSG_TEXT_DISABLED     = 105;
constexpr u32 CTL_LIST_MSG_TEXT_SELECTED     = 106;

constexpr u32 CTL_LIST_NOTIFY_DOUBLE_CLICK     = 7;   // p1 const CtlListNotifyCell*
constexpr u32 CTL_LIST_NOTIFY_DELETE_ROW       = 8;   // p1 row
constexpr u32 CTL_LIST_NOTIFY_PRESS            = 9;   // p1 const CtlListNotifyPress*
constexpr u32 CTL_LIST_NOTIFY_DRAW_CELL        = 10;  // p1 const CtlListNotifyDrawCell*
constexpr u32 CTL_LIST_NOTIFY_ACTIVATE         = 11;  // p1 const CtlListNotifyRow*
constexpr u32 CTL_LIST_NOTIFY_MEASURE_CELL     = 12;  // p1 CtlListNotifyMeasureCell*
constexpr u32 CTL_LIST_NOTIFY_DRAG_END         = 13;  // p1 const CtlListDrag*
constexpr u32 CTL_LIST_NOTIFY_DRAG_SOURCE_MOVE = 14;
constexpr u32 CTL_LIST_NOTIFY_DROP             = 15;
constexpr u32 CTL_LIST_NOTIFY_DRAG_OVER        = 16;
constexpr u32 CTL_LIST_NOTIFY_CONTEXT          = 17;  // p1 const CtlListNotifyRow*
constexpr u32 CTL_LIST_NOTIFY_SELECT           = 18;  // p1 the selection after a user action
constexpr u32 CTL_LIST_NOTIFY_HOVER_ENTER      = 19;  // p1 const CtlListNotifyHover*
constexpr u32 CTL_LIST_NOTIFY_HOVER_LEAVE      = 20;

// The cell record of insert, get, set and find. Pointers are pointer-sized fields.
struct CtlListItem {
    static constexpr u32 FIELD_DATA   = 0x1;
    static constexpr u32 FIELD_FLAGS  = 0x2;
    static constexpr u32 FIELD_IMAGES = 0x4;
    static constexpr u32 FIELD_INDEX  = 0x8;
    static constexpr u32 FIELD_VALUE  = 0x10;
    static constexpr u32 FIELD_TEXT   = 0x20;
    static constexpr u32 FIELD_COLOR  = 0x40;

    static constexpr u32 FLAG_DISABLED   = 0x1;  // the row cannot be selected (first cell)
    static constexpr u32 FLAG_TEXT_FLAGS = 0x2;  // the text is laid out with layout flag 0x10

    u32         fieldMask;
    u32         dataBytes;
    const void* data;
    u32         flags;
    u32         imageCount;
    const u32*  images;
    u32         index;       // insert position, row to get or set, answer of find
    u32         column;
    u32         value;
    u32         textChars;   // get: size of text in characters
    char16_t*   text;        // coded text in, decoded text out
    u32         color;
    u32         color2;
};

struct CtlListCreate {
    u32                columns;      // at least 1
    const float*       widths;       // columns - 1 fractions of the width; the last takes the rest
    const CtlListItem* headerItems;  // one per column, required with CTL_LIST_STYLE_HEADER
};

struct CtlListMetrics {
    FrameProc scrollProc;  // added as a class to the scroll bar, or null
    float     leftBorder, bottomBorder, rightBorder, topBorder;
    float     rowSpacing, columnSpacing;
};

struct CtlListCell {
    u32 row, column;
};

struct CtlListHitTest {
    float x, y;       // list coordinates
    u32   row;        // out: CTL_LIST_INDEX_NULL when no cell
    u32   column;
};

struct CtlListActivate {
    u32   row;  // CTL_LIST_INDEX_NULL: the selection
    float x, y;
};

struct CtlListMove {
    u32 srcIndex, dstIndex;
};

struct CtlListNotifyCell {
    u32    row, column;
    float2 point;  // in the parent
};

struct CtlListNotifyRow {
    u32    row;
    float2 point;  // in the parent
};

struct CtlListNotifyPress {
    u32    row, column, value;
    float2 point, cellPoint, cellSize;
    u32    buttonState, modifiers;
};

struct CtlListNotifyHover {
    u32    row, column, value;
    float2 point, cellPoint;
};

struct CtlListNotifyDrawCell {
    u32               row, column;
    float4            rect;
    float2            pos;
    TArray<HGrModel>* models;  // the cell's models: the parent appends, the list owns them
};

struct CtlListNotifyMeasureCell {
    u32     row, column;
    float2  available;
    float2* size;  // zeroed before the notification
};

struct CtlListDrag {
    u32                 row;        // under the point, or CTL_LIST_INDEX_NULL
    u32                 value;      // of that row's first cell, 0 when none
    float2              point;      // in the parent
    float2              cellPoint;  // in that cell
    const FrameMsgDrag* drag;
};

u32 CtlListProc(const FrameMsgHdr* hdr, void* p1, void* p2);
