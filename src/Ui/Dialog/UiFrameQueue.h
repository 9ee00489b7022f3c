// Placement containers and frame queues: transparent frames that keep their children at the
// screen edge they sit nearest to, and queues whose children (notices, blurbs, dialogue) show one
// at a time across every queue frame sharing one queue, by the queue frames' priority and then by
// arrival.
//
//   UiPlacementContainerProc, UiPlacementContainerAddItem, UiPlacementContainerGetItem
//   PLACEMENT_MSG_*   messages of a container; UiPlacementItem their record
//   UiFrameQueueProc  a queue frame (base: the placement container); createParam UiFrameQueueCreate
//   QUEUE_MSG_*       messages of a queue frame; QUEUE_ITEM_MSG_* what a queue sends its items
//   QUEUE_ITEM_NOTIFY_*  what an item tells its queue frame (notifications)
//
// An item's frame user data is its arrival number while it is queued, QUEUE_ITEM_NOT_QUEUED when
// it is not (an item that sets it during its creation opts out of queuing). UI_MSG_QUEUE_ITEM_SHOWN
// {1 or 0} tells the heads-up display that a queued frame appeared or went away. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 PLACEMENT_MSG_ADD_ITEM     = 85;  // p1 const UiPlacementItem*, p2 FrameId* or null
constexpr u32 PLACEMENT_MSG_DESTROY_ITEM = 86;  // p1 child id (u32 in the pointer)
constexpr u32 PLACEMENT_MSG_GET_ITEM     = 87;  // p1 child id, p2 FrameId*

struct UiPlacementItem {
    u32       style;  // 0: 0x300
    u32       childId;
    FrameProc proc;
    void*     createParam;
};

u32     UiPlacementContainerProc(const FrameMsgHdr* hdr, void* p1, void* p2);  // createParam: anchor flags
FrameId UiPlacementContainerAddItem(FrameId container, u32 style, u32 childId, FrameProc proc, void* createParam);
FrameId UiPlacementContainerGetItem(FrameId container, u32 childId);

constexpr u32 QUEUE_MSG_CLEAR    = 88;  // destroys every item
constexpr u32 QUEUE_MSG_REMOVE   = 89;  // p1 child id
constexpr u32 QUEUE_MSG_ADD      = 90;  // p1 const UiPlacementItem*, p2 FrameId* or null
constexpr u32 QUEUE_MSG_GET_ITEM = 92;  // p1 child id, p2 FrameId*

constexpr u32 QUEUE_ITEM_MSG_ACTIVATED = 85;  // the item is the shown one now
constexpr u32 QUEUE_ITEM_MSG_REMOVING  = 86;  // p2 int* hide, 1 unless the item sets 0
constexpr u32 QUEUE_ITEM_MSG_WAITING   = 87;  // to the shown item: another joined its queue frame

constexpr u32 QUEUE_ITEM_NOTIFY_DONE     = 7;   // dequeue and hide
constexpr u32 QUEUE_ITEM_NOTIFY_RELEASE  = 8;   // dequeue, stay visible
constexpr u32 QUEUE_ITEM_NOTIFY_HIDE     = 9;   // hide, stay queued
constexpr u32 QUEUE_ITEM_NOTIFY_REQUEUE  = 10;  // queue again at the end
constexpr u32 QUEUE_ITEM_NOTIFY_IS_SHOWN = 11;  // p1 int*: 1 when it is the shown item
constexpr u32 QUEUE_ITEM_NOTIFY_IS_SIBLING_QUEUED = 12;  // p1 int*: 1 when a later sibling waits

constexpr u32 QUEUE_ITEM_NOT_QUEUED = 0xFFFFFFFF;
constexpr u32 QUEUE_STYLE_DESTROY_WHEN_EMPTY = 0x1000;

struct UiFrameQueueCreate {
    u32 priority;  // higher first
    u32 separate;  // 1: a queue of its own instead of the shared one
};

u32 UiFrameQueueProc(const FrameMsgHdr* hdr, void* p1, void* p2);
