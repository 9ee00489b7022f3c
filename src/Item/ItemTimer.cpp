/*
 * Keeps delayed calls in a linked list sorted by due time and has one agent timer entry stand for
 * the head of that list. Adding, removing or firing a call relinks the list first and sets the
 * entry again when the head changes. A node is unlinked and freed before its callback runs, so
 * Fired and Cancelled receive copied values and find the list consistent.
 */
#include "Item/ItemTimer.h"

#include "Base/Os/Err.h"

namespace {

void Reschedule(CItemTimer* timer) {
    if (timer->m_first)
        AgentTimerSet(&timer->m_timer, timer->m_first->dueTime);
    else
        AgentTimerClear(&timer->m_timer);
}

void TimerProc(AgentTimer* entry) {
    ((CItemTimer*)entry->owner)->OnTimer();
}

// The clock was set while the first call was queued: every call stays as far ahead as it was.
void TimerMoved(AgentTimer* entry, u32 step) {
    // The same step goes to every node, so the order holds and no re-sorting is needed.
    for (ItemTimerNode* node = ((CItemTimer*)entry->owner)->m_first; node; node = node->next)
        node->dueTime += step;
}

}  // namespace

CItemTimer::CItemTimer() {
    m_timer.proc = TimerProc;
    m_timer.moved = TimerMoved;
    m_timer.owner = this;
}

CItemTimer::~CItemTimer() {
    // ItemTimerDestroy has cancelled every call; a timer deleted otherwise drops its calls.
    while (ItemTimerNode* node = m_first) {
        m_first = node->next;
        MemFree(node);
    }
}

// The next call is scheduled before Fired runs, so Fired may itself add or remove calls.
void CItemTimer::OnTimer() {
    ItemTimerNode* node = m_first;
    ASSERT(node);
    m_first = node->next;
    Reschedule(this);
    const u32 id = node->id, value = node->value;
    MemFree(node);
    Fired(id, value);
}

void ItemTimerAdd(CItemTimer* timer, u32 id, u32 delay, u32 value) {
    if (!delay) {
        timer->Fired(id, value);
        return;
    }
    ItemTimerNode* node = (ItemTimerNode*)ALLOC(sizeof(ItemTimerNode));
    node->dueTime = AgentGetTime() + delay;
    node->id = id;
    node->value = value;
    ItemTimerNode** at = &timer->m_first;
    // The signed difference keeps the order right when the clock wraps: due 0x10 against
    // 0xFFFFFFF0 gives +0x20, so it sorts later. Stopping at an equal time puts the new node ahead
    // of it.
    while (*at && (i32)((*at)->dueTime - node->dueTime) < 0)
        at = &(*at)->next;
    node->next = *at;
    *at = node;
    if (timer->m_first == node)
        Reschedule(timer);
}

void ItemTimerRemove(CItemTimer* timer, u32 id) {
    ItemTimerNode** at = &timer->m_first;
    while (*at && (*at)->id != id)
        at = &(*at)->next;
    ItemTimerNode* node = *at;
    if (!node)
        return;
    // Must be read before the unlink, which overwrites m_first when the node is the head.
    const bool wasFirst = node == timer->m_first;
    *at = node->next;
    if (wasFirst)
        Reschedule(timer);
    const u32 value = node->value;
    MemFree(node);
    timer->Cancelled(id, value);
}

// Cancelled is called here, not in the destructor, because by then the derived class's override is
// gone.
void ItemTimerDestroy(CItemTimer* timer) {
    AgentTimerClear(&timer->m_timer);
    while (ItemTimerNode* node = timer->m_first) {
        timer->m_first = node->next;
        const u32 id = node->id, value = node->value;
        MemFree(node);
        timer->Cancelled(id, value);
    }
    delete timer;
}
