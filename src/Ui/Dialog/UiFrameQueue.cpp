/*
 * Places child frames along the edges of a container and lets queued children show one at a time.
 * A queue frame is built on the placement container: it forwards item creation and layout to that
 * base and adds arrival numbers, kept in each item's frame user data, plus a list holding the
 * queue frames and the active item. Adding an item shows it at once if nothing is active;
 * otherwise it waits until the active one is dequeued, removed or destroyed and ShowNext picks a
 * successor. Showing, hiding and messaging run other handlers that may destroy frames, so validity
 * is tested again after many such calls.
 */
#include "Ui/Dialog/UiFrameQueue.h"

#include "Base/Os/Err.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Ui/Services/UiServices.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr u32 PLACEMENT_DEFAULT_STYLE = 0x300;
constexpr u32 QUEUE_SEQUENCE_LAST     = 0xFFFFFFFE;  // the counter wraps to 0 after it

// ---- Placement container -------------------------------------------------------------------
u32 AnchorFlags(const FrameMsgHdr* hdr) {
    // The parameter slot holds the flag bits themselves, not a pointer to allocated state, so the
    // container has nothing to free when it is destroyed.
    return (u32)(uintptr_t)*hdr->param;
}

FrameId AddItem(FrameId container, const UiPlacementItem* item) {
    return FrameCreate(container, item->style ? item->style : PLACEMENT_DEFAULT_STYLE, item->childId, item->proc,
                       item->createParam, nullptr);
}

// Gives each child the size it asks for within the container and pins it by the flags; an axis
// with no flag is centred. A child 200 wide in a container 1000 wide lands at x 0 (left), 800
// (right) or 400 (neither).
void LayoutPlacement(FrameId container, u32 flags, const float2& size) {
    for (FrameId child = FrameGetRelative(container, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(container, FRAME_RELATION_NEXT_CHILD, child)) {
        float2 wanted{0, 0};
        FrameMeasureIn(&wanted, child, &size);
        float2 pos;
        pos.x = (flags & FRAME_ANCHOR_LEFT) ? 0.0f : (flags & FRAME_ANCHOR_RIGHT) ? size.x - wanted.x : (size.x - wanted.x) / 2;
        // Positions count up from the bottom edge, so the bottom anchor is 0 and the top one is
        // the remaining height: a child 100 high in 600 gets y 500 at the top.
        pos.y = (flags & FRAME_ANCHOR_BOTTOM) ? 0.0f : (flags & FRAME_ANCHOR_TOP) ? size.y - wanted.y : (size.y - wanted.y) / 2;
        FramePlaceBottomLeft(child, &pos, &wanted);
    }
}

// ---- Queue ---------------------------------------------------------------------------------
struct QueueEntry {
    FrameId frame;
    // Inverting the priority makes ascending order put the highest first: priority 5 becomes
    // 0xFFFFFFFA and sorts before priority 1, 0xFFFFFFFE.
    u32     key;  // ~priority: smaller first
};

struct UiFrameQueueList {
    std::vector<QueueEntry> entries;  // by key, ascending
    // Zero while no item holds the shown place. It can still name an item that has hidden itself
    // but stays queued.
    FrameId                 active = 0;
    u32                     sequence = 0;
    // True for a list allocated for one queue frame, which deletes it on destroy; the static
    // shared list keeps false.
    bool                    separate = false;
};

UiFrameQueueList s_shared;

struct QueueFrame {
    UiFrameQueueList* list;
};

void Broadcast(u32 shown) {
    FrameBroadcast(UI_MSG_QUEUE_ITEM_SHOWN, &shown, nullptr);
}

// Steps before returning, so the first number after a reset is 1. After 0xFFFFFFFE it returns 0,
// which keeps 0xFFFFFFFF free as the mark for an item that is not queued.
u32 NextSequence(UiFrameQueueList* list) {
    list->sequence = list->sequence >= QUEUE_SEQUENCE_LAST ? 0 : list->sequence + 1;
    return list->sequence;
}

// The active slot is filled before the item is shown: if a handler ends the item during FrameShow,
// Dequeue then recognises it as the active one and moves on.
void Activate(UiFrameQueueList* list, FrameId item) {
    list->active = item;
    FrameShow(item, 1);
    if (!FrameIsValid(item))  // its showing destroyed it: its end showed the next item
        return;
    FrameSendMessage(item, QUEUE_ITEM_MSG_ACTIVATED, nullptr, nullptr);
    Broadcast(1);
    // The activation message or the broadcast may have destroyed the item, so its parent is looked
    // up only after another check.
    if (FrameIsValid(item)) {
        const FrameId queue = FrameGetParent(item);
        FrameInvalidateSize(queue);
        FrameInvalidateLayout(queue);
    }
}

// The waiting item of the highest-priority queue frames that arrived first.
void ShowNext(UiFrameQueueList* list) {
    FrameId best = 0;
    u32     bestSequence = 0, bestKey = 0;
    for (const QueueEntry& entry : list->entries) {
        // Keys ascend, so once a candidate is found a different key can only mean a lower
        // priority. With priorities 5, 5 and 1, both frames of 5 are compared and the frame of 1
        // is reached only if neither has a waiting item.
        if (best && entry.key != bestKey)
            break;
        for (FrameId child = FrameGetRelative(entry.frame, FRAME_RELATION_FIRST_CHILD, 0); child;
             child = FrameGetRelative(entry.frame, FRAME_RELATION_NEXT_CHILD, child)) {
            const u32 sequence = FrameGetUserData(child);
            if (sequence == QUEUE_ITEM_NOT_QUEUED)
                continue;
            if (!best || sequence < bestSequence) {
                best = child;
                bestSequence = sequence;
                bestKey = entry.key;
            }
            // The first waiting child stands for its whole frame: sibling order decides within a
            // frame, and arrival numbers decide only between frames of equal priority.
            break;
        }
    }
    if (best)
        Activate(list, best);
}

// False when the queue frame went meanwhile: a handler of the item's hiding, or the next item
// shown, destroyed it (and with it a separate queue's list; its end showed the next item).
bool Dequeue(FrameId queue, UiFrameQueueList* list, FrameId item, bool hide) {
    // Must come before ShowNext, which would otherwise still see the leaving item as waiting and
    // could pick it again.
    FrameSetUserData(item, QUEUE_ITEM_NOT_QUEUED);
    FrameSetOrder(item, 1, 0);
    if (hide) {
        FrameShow(item, 0);
        Broadcast(0);
        if (!FrameIsValid(queue))
            return false;
    }
    // An item that was merely waiting leaves the shown one undisturbed; only the active item's
    // departure brings up a successor.
    if (list->active == item) {
        list->active = 0;
        ShowNext(list);
    }
    return FrameIsValid(queue) != 0;
}

// Counts hidden children as well as shown ones. The excepted frame is left out so that an item
// being destroyed does not keep its queue frame alive.
u32 CountChildren(FrameId frame, FrameId except) {
    u32 count = 0;
    for (FrameId child = FrameGetRelative(frame, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(frame, FRAME_RELATION_NEXT_CHILD, child))
        count += child != except;
    return count;
}

FrameId ChildOf(FrameId queue, void* childId) {
    return FrameGetChild(queue, (u32)(uintptr_t)childId);
}

void OnItemNotify(FrameId queue, const FrameMsgHdr* hdr, UiFrameQueueList* list, const FrameMsgNotify* n) {
    const FrameId item = n->frameId;
    switch (n->notifyId) {
    case FRAME_NOTIFY_DESTROYED:
        // The order of the tests matters: Dequeue returning false means the queue frame is already
        // gone, so it must be neither counted nor destroyed again.
        if (Dequeue(queue, list, item, true) && (hdr->style & QUEUE_STYLE_DESTROY_WHEN_EMPTY) &&
            !CountChildren(queue, item))
            FrameDestroy(queue);
        break;
    case QUEUE_ITEM_NOTIFY_DONE: Dequeue(queue, list, item, true); break;
    case QUEUE_ITEM_NOTIFY_RELEASE: Dequeue(queue, list, item, false); break;
    // Keeps both the arrival number and the active slot, so no other item takes the place until
    // this one is dequeued.
    case QUEUE_ITEM_NOTIFY_HIDE:
        FrameShow(item, 0);
        Broadcast(0);
        break;
    case QUEUE_ITEM_NOTIFY_REQUEUE:
        // Ignored for the active item and for one still waiting, so an item cannot lose its place
        // by asking twice. Otherwise it gets a fresh number, for example 8 when the last one given
        // was 7.
        if (item != list->active && FrameGetUserData(item) == QUEUE_ITEM_NOT_QUEUED) {
            FrameSetUserData(item, NextSequence(list));
            FrameSetOrder(item, 1, 0);
            if (!list->active)
                ShowNext(list);
        }
        break;
    case QUEUE_ITEM_NOTIFY_IS_SHOWN:
        ASSERT_MSG(n->p1, "isActive");
        *(int*)n->p1 = item == list->active ? 1 : 0;
        break;
    case QUEUE_ITEM_NOTIFY_IS_SIBLING_QUEUED: {
        ASSERT_MSG(n->p1, "isSiblingEnqueued");
        int queued = 0;
        // Looks only at siblings after the item and stops at the first queued one; a queued
        // sibling before it does not count.
        for (FrameId sibling = FrameGetRelative(queue, FRAME_RELATION_NEXT_CHILD, item); sibling && !queued;
             sibling = FrameGetRelative(queue, FRAME_RELATION_NEXT_CHILD, sibling))
            queued = FrameGetUserData(sibling) != QUEUE_ITEM_NOT_QUEUED;
        *(int*)n->p1 = queued;
        break;
    }
    default: break;
    }
}

// Treats a child by its state: a hidden one is destroyed, a visible one no longer queued is left
// alone, and a visible queued one is asked about hiding and then dequeued without being destroyed.
void RemoveQueued(FrameId queue, UiFrameQueueList* list, FrameId child) {
    if (!child)
        return;
    if (!FrameIsShown(child)) {
        FrameDestroy(child);
        return;
    }
    if (FrameGetUserData(child) == QUEUE_ITEM_NOT_QUEUED)
        return;
    int hide = 1;
    FrameSendMessage(child, QUEUE_ITEM_MSG_REMOVING, nullptr, &hide);
    // The item's handler may have destroyed the item or the queue frame, and a separate list dies
    // with its frame, so both are checked before the list is touched.
    if (!FrameIsValid(child) || !FrameIsValid(queue))
        return;
    FrameSetUserData(child, QUEUE_ITEM_NOT_QUEUED);
    FrameSetOrder(child, 1, 0);
    if (hide) {
        FrameShow(child, 0);
        Broadcast(0);
        if (!FrameIsValid(queue))
            return;
    }
    if (list->active == child) {
        list->active = 0;
        ShowNext(list);
    }
}

// Creates the item through the queue frame's own message, which falls through to the placement
// container. The id is handed out early, so a caller may receive the id of an item that was
// destroyed later in this call.
void Add(FrameId queue, UiFrameQueueList* list, const UiPlacementItem* params, FrameId* out) {
    FrameId item = 0;
    FrameSendMessage(queue, PLACEMENT_MSG_ADD_ITEM, (void*)params, &item);
    if (out)
        *out = item;
    if (!item || !FrameIsValid(item))
        return;
    FrameShow(item, 0);
    if (!FrameIsValid(item))  // its hiding destroyed it (and maybe the queue frame with it)
        return;
    // Numbering happens after creation because the item's own setup may have marked it as not
    // queued, and that mark must survive.
    if (FrameGetUserData(item) != QUEUE_ITEM_NOT_QUEUED)
        FrameSetUserData(item, NextSequence(list));
    if (list->active) {
        if (FrameGetParent(list->active) == queue)
            FrameSendMessage(list->active, QUEUE_ITEM_MSG_WAITING, nullptr, nullptr);
    } else {
        Activate(list, item);
    }
}

}  // namespace

u32 UiPlacementContainerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = p1 ? *(void**)p1 : nullptr;
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        break;
    case FRAME_MSG_POSITION: {
        const auto* position = (const FrameMsgPosition*)p1;
        const u32 flags = UiComputeAnchorFlags(position->pos.x, position->pos.y, position->size.x, position->size.y,
                                               position->parentSize.x, position->parentSize.y, 0);
        // Layout is redone only when the nearest edges change, so moving the container about near
        // the same edge costs nothing more.
        if (flags != AnchorFlags(hdr)) {
            *hdr->param = (void*)(uintptr_t)flags;
            FrameInvalidateLayout(id);
        }
        break;
    }
    case FRAME_MSG_LAYOUT:
        LayoutPlacement(id, AnchorFlags(hdr), ((const FrameMsgLayout*)p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE: {
        auto* measure = (FrameMsgMeasure*)p1;
        *measure->size = {measure->availableWidth, measure->availableHeight};
        return 1;
    }
    case PLACEMENT_MSG_ADD_ITEM: {
        const FrameId item = AddItem(id, (const UiPlacementItem*)p1);
        if (p2)
            *(FrameId*)p2 = item;
        return 0;
    }
    case PLACEMENT_MSG_DESTROY_ITEM: {
        const FrameId item = FrameGetChild(id, (u32)(uintptr_t)p1);
        // The child must exist here, whereas the lookup message below passes on whatever
        // FrameGetChild returns.
        ASSERT_MSG(item, "itemFrame");
        FrameDestroy(item);
        return 0;
    }
    case PLACEMENT_MSG_GET_ITEM:
        ASSERT_MSG(p2, "itemFrame");
        *(FrameId*)p2 = FrameGetChild(id, (u32)(uintptr_t)p1);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Sent to a queue frame, this message goes straight to the base, so the item gets no arrival
// number from the queue; QUEUE_MSG_ADD is the way to queue one.
FrameId UiPlacementContainerAddItem(FrameId container, u32 style, u32 childId, FrameProc proc, void* createParam) {
    const UiPlacementItem item{style, childId, proc, createParam};
    FrameId out = 0;
    FrameSendMessage(container, PLACEMENT_MSG_ADD_ITEM, (void*)&item, &out);
    return out;
}

FrameId UiPlacementContainerGetItem(FrameId container, u32 childId) {
    FrameId out = 0;
    FrameSendMessage(container, PLACEMENT_MSG_GET_ITEM, (void*)(uintptr_t)childId, &out);
    return out;
}

u32 UiFrameQueueProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    QueueFrame* self = hdr->param ? (QueueFrame*)*hdr->param : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto* create = (FrameMsgClassCreate*)p1;
        *create->baseProc = UiPlacementContainerProc;
        *create->baseCreateParam = nullptr;  // centred until it is placed
        return 0;
    }
    case FRAME_MSG_CREATE: {
        const auto* create = p1 ? *(const UiFrameQueueCreate* const*)p1 : nullptr;
        ASSERT_MSG(create, "msg.createParam");
        UiFrameQueueList* list = &s_shared;
        if (create->separate) {
            list = new UiFrameQueueList;
            list->separate = true;
        }
        // With no queue frame left in the list there are no waiting numbers to stay ahead of, so
        // counting can restart.
        if (list->entries.empty())
            list->sequence = 0;
        const QueueEntry entry{id, ~create->priority};
        // Finds the first key not smaller than the new one: priority 2 goes between 3 and 1. Among
        // equals the newcomer goes first, which does no harm because ShowNext compares their
        // arrival numbers.
        const auto at = std::find_if(list->entries.begin(), list->entries.end(),
                                     [&](const QueueEntry& e) { return e.key >= entry.key; });
        list->entries.insert(at, entry);
        *hdr->param = new QueueFrame{list};
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        return 0;
    }
    case FRAME_MSG_DESTROY: {
        ASSERT(self);
        UiFrameQueueList* list = self->list;
        const auto at = std::find_if(list->entries.begin(), list->entries.end(),
                                     [&](const QueueEntry& e) { return e.frame == id; });
        ASSERT_MSG(at != list->entries.end(), "ptr != term");
        // Erased before ShowNext runs, so the children of the dying frame cannot be chosen.
        list->entries.erase(at);
        // The shown item goes with its queue frame: the next one of the other frames shows.
        if (list->active && (!FrameIsValid(list->active) || FrameContains(id, list->active))) {
            list->active = 0;
            ShowNext(list);
        }
        // Comes after ShowNext, which still reads the list.
        if (list->separate)
            delete list;
        delete self;
        *hdr->param = nullptr;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (self)
            OnItemNotify(id, hdr, self->list, n);
        return 0;
    }
    case QUEUE_MSG_CLEAR:
        // A queue that goes when empty may go with its last item.
        while (FrameIsValid(id)) {
            // Fetched afresh on each turn because destroying a child can run handlers that change
            // the siblings. Destroying the active item may also briefly show a waiting one before
            // it goes too.
            const FrameId child = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0);
            if (!child)
                break;
            FrameDestroy(child);
        }
        return 0;
    case QUEUE_MSG_REMOVE:
        RemoveQueued(id, self->list, ChildOf(id, p1));
        return 0;
    case QUEUE_MSG_ADD:
        Add(id, self->list, (const UiPlacementItem*)p1, (FrameId*)p2);
        return 0;
    case QUEUE_MSG_GET_ITEM:
        ASSERT_MSG(p2, "childFrame");
        *(FrameId*)p2 = ChildOf(id, p1);
        return 0;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}
