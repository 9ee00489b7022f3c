// Item timer: delayed calls of one owner on the agent clock, kept in due order and bound to one
// agent timer entry (scheduled at the first call's due time, in no queue while none is left).
//
//   CItemTimer        the base the item client derives from: Fired and Cancelled are its own
//   ItemTimerAdd      a call after delay ms (delay 0: at once, nothing kept)
//   ItemTimerRemove   cancels the first pending call with an id
//   ItemTimerDestroy  cancels every pending call in due order, then deletes the timer
//
// Game thread only.
#pragma once

#include "Base/Os/Mem.h"
#include "Base/Os/Types.h"
#include "Engine/Agent/AgentTimer.h"

struct ItemTimerNode {
    u32            dueTime;
    u32            id;
    u32            value;
    ItemTimerNode* next;
};

class CItemTimer {
public:
    CItemTimer();
    virtual ~CItemTimer();
    CItemTimer(const CItemTimer&) = delete;
    CItemTimer& operator=(const CItemTimer&) = delete;

    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        return MemAlloc((u32)bytes, 0, file, line);
    }
    static void operator delete(void* block) { MemFree(block); }
    static void operator delete(void* block, const char*, u32) { MemFree(block); }

    virtual void OnTimer();  // the first call is due
    virtual void Fired(u32 id, u32 value) = 0;
    virtual void Cancelled(u32 id, u32 value) = 0;

    bool IsScheduled() const { return AgentTimerIsSet(&m_timer); }
    u32  ScheduledTime() const { return AgentTimerGetTime(&m_timer); }

    AgentTimer     m_timer;
    u32            m_owner = 0;
    ItemTimerNode* m_first = nullptr;  // due order; among equal times the newest first
};

void ItemTimerAdd(CItemTimer* timer, u32 id, u32 delay, u32 value);
void ItemTimerRemove(CItemTimer* timer, u32 id);
void ItemTimerDestroy(CItemTimer* timer);
