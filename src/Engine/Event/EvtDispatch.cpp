// Handler lists: one intrusive list per dispatchable id, ordered by descending priority. A
// dispatch walks its list behind a marker node on its own stack, so handlers may register and
// unregister handlers of the same id (or dispatch it again) while they run.
#include "Engine/Event/EvtContext.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

void EvtRegister(EventContext* context, u32 id, EventHandler handler, i32 priority) {
    auto* node = (EvtHandlerNode*)ALLOC(sizeof(EvtHandlerNode));
    new (node) EvtHandlerNode{0, handler, priority, {}};
    TList<EvtHandlerNode>& list = context->handler[id];
    for (EvtHandlerNode* next = list.Head(); next; next = list.Next(next)) {
        if (!next->isMarker && next->priority < priority) {
            list.Link(node, LIST_LINK_BEFORE, next);
            return;
        }
    }
    list.LinkTail(node);
}

void EvtDispatch(EventContext* context, u32 infoFlags, u32 id, u32 bytes, const void* payload, void* param) {
    ASSERT_MSG(id < ARRAY_COUNT(context->handler), "id < arrsize(m_handler)");
    TList<EvtHandlerNode>& list = context->handler[id];
    EvtHandlerNode marker{1, nullptr, 0, {}};
    list.LinkHead(&marker);
    int stop = 0;
    EventInfo info = {infoFlags, id, bytes, &stop, param};
    for (;;) {
        EvtHandlerNode* node = list.Next(&marker);
        if (!node)
            break;
        list.Unlink(&marker);
        list.Link(&marker, LIST_LINK_AFTER, node);
        // An outer dispatch of this id stands here: the rest of the list is its to walk.
        if (node->isMarker)
            break;
        node->handler(&info, payload);
        if (stop)
            break;
    }
    list.Unlink(&marker);
}

void EvtFreeHandlers(EventContext* context) {
    for (TList<EvtHandlerNode>& list : context->handler) {
        while (EvtHandlerNode* node = list.Head()) {
            list.Unlink(node);
            node->~EvtHandlerNode();
            FREE(node);
        }
    }
}

void EventRegisterHandler(u32 id, EventHandler handler, i32 priority) {
    EventContext* context = EvtActive();
    ASSERT(id < EVENTS);
    ASSERT(id != EVENT_TIMER);
    ASSERT(handler);
    EvtRegister(context, id, handler, priority);
}

void EventUnregisterHandler(u32 id, EventHandler handler) {
    EventContext* context = EvtActive();
    ASSERT(id < EVENTS);
    ASSERT(id != EVENT_TIMER);
    ASSERT(handler);
    TList<EvtHandlerNode>& list = context->handler[id];
    for (EvtHandlerNode* node = list.Head(); node; node = list.Next(node)) {
        if (!node->isMarker && node->handler == handler) {
            list.Unlink(node);
            node->~EvtHandlerNode();
            FREE(node);
            return;
        }
    }
}
