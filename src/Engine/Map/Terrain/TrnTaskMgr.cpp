/*
 * Queues terrain tasks by type and keeps the choice of the type being served. Adding only appends;
 * the choice is made late, when GetActiveValue finds tasks but no active type, so callers ask for
 * the value before they read ActiveTask. Each removal lowers the task count first, then moves on
 * if the active queue no longer starts with the served value. headValue mirrors the front task's
 * value while a queue holds tasks.
 */
#include "Engine/Map/Terrain/TrnTaskMgr.h"

#include "Base/Os/Err.h"

void CTrnTaskMgr::Append(u32 type, const TrnTask& task) {
    Queue& q = m_queue[type];
    if (q.tasks.empty())
        q.headValue = task.value;
    q.tasks.push_back(task);
    ++m_taskCount;
}

void CTrnTaskMgr::AddTask(u32 type, u32 value, u32 chunkX, u32 chunkY) {
    switch (type) {
    case TASK_BUILD:
    case TASK_PREDECIMATE:
    case TASK_LIGHT:
    case TASK_TEXTURE:
        Append(type, TrnTask{value, chunkX, chunkY, 0, 0});
        break;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'taskType'");
    }
}

void CTrnTaskMgr::AddDecimateTask(u32 type, u32 value) {
    ASSERT_MSG(type == TASK_DECIMATE, "taskType == TASK_DECIMATE");
    Append(TASK_DECIMATE, TrnTask{value, 0, 0, 0, 0});
}

u32 CTrnTaskMgr::GetActiveValue() {
    if (m_taskCount && m_activeTask == TASK_NONE)
        ChooseBest();
    return m_bestValue;
}

u32 CTrnTaskMgr::QueueCount(u32 type) const {
    ASSERT(type < TASKS);
    return (u32)m_queue[type].tasks.size();
}

TrnTask* CTrnTaskMgr::Head(u32 type) {
    ASSERT(type < TASKS);
    return m_queue[type].tasks.empty() ? nullptr : &m_queue[type].tasks.front();
}

// Only the active queue's front matters: after a 7 is popped with another 7 behind it, nothing
// moves.
void CTrnTaskMgr::AfterRemoval(u32 type) {
    const Queue& q = m_queue[type];
    if (type == m_activeTask && (q.tasks.empty() || q.headValue != m_bestValue))
        NextActive();
}

void CTrnTaskMgr::PopTask(u32 type) {
    ASSERT(type < TASKS);
    Queue& q = m_queue[type];
    if (q.tasks.empty())
        return;
    q.tasks.pop_front();
    if (!q.tasks.empty())
        q.headValue = q.tasks.front().value;
    --m_taskCount;
    AfterRemoval(type);
}

void CTrnTaskMgr::RemoveChunkTasks(u32 type, u32 chunkX, u32 chunkY) {
    ASSERT(type < TASKS);
    Queue& q = m_queue[type];
    for (size_t i = 0; i < q.tasks.size();) {
        if (q.tasks[i].x != chunkX || q.tasks[i].y != chunkY) {
            ++i;
            continue;
        }
        // The next task slides into index i, so i stays put after an erase.
        q.tasks.erase(q.tasks.begin() + (std::ptrdiff_t)i);
        if (!q.tasks.empty())
            q.headValue = q.tasks.front().value;
        --m_taskCount;
        AfterRemoval(type);
    }
}

void CTrnTaskMgr::NextActive() {
    ASSERT(m_activeTask < TASKS);
    // Looks forward only. If light runs out at value 7, texture is tried for 7; a build of value 7
    // queued meanwhile is left for ChooseBest.
    for (++m_activeTask; m_activeTask < TASK_NONE; ++m_activeTask) {
        const Queue& q = m_queue[m_activeTask];
        if (!q.tasks.empty() && q.headValue == m_bestValue)
            return;
    }
    ASSERT(m_activeTask <= TASK_NONE);
    if (m_taskCount)
        ChooseBest();
    else
        m_bestValue = 0;
}

void CTrnTaskMgr::ChooseBest() {
    u32 bestTask = TASK_NONE;
    u32 best     = 0xFFFFFFFFu;
    for (u32 t = 0; t < TASKS; ++t) {
        const Queue& q = m_queue[t];
        // Strictly smaller, so a tie goes to the lowest type: heads 5, 3, 3 choose type 1.
        if (!q.tasks.empty() && q.headValue < best) {
            best     = q.headValue;
            bestTask = t;
        }
    }
    if (!m_taskCount) {
        m_activeTask = TASK_NONE;
        m_bestValue  = 0;
        return;
    }
    ASSERT(bestTask != TASK_NONE);
    m_activeTask = bestTask;
    m_bestValue  = best;
}

void CTrnTaskMgr::Clear() {
    for (Queue& q : m_queue) {
        q.tasks.clear();
        q.headValue = 0;
    }
    m_taskCount  = 0;
    m_activeTask = TASK_NONE;
    m_bestValue  = 0;
}
