// The terrain's task queues: one first-in first-out queue per task type, and the choice of the
// type that runs next. Tasks queued in one generation share one value (smaller is older); the
// manager serves every task of the smallest value, type by type in the order build,
// predecimate, decimate, light, texture, and within a type in queue order. It only rescans the
// queues when the active type runs out of tasks of the value it serves, so builds added while a
// later type of the same value runs wait for the rescan.
//
// The update state reads the head task of the active type, runs one step of it and pops it when
// it is complete. Game thread only.
#pragma once

#include "Base/Os/Types.h"

#include <deque>

enum TrnTaskType : u32 {
    TASK_BUILD       = 0,
    TASK_PREDECIMATE = 1,
    TASK_DECIMATE    = 2,
    TASK_LIGHT       = 3,
    TASK_TEXTURE     = 4,
    TASK_NONE        = 5,
    TASKS            = 5,
};

struct TrnTask {
    u32 value;   // generation when queued
    u32 x, y;    // the chunk (not used by decimate tasks)
    u32 phase;   // build, texture and decimate tasks: the next step, from 0
    u32 zero;    // texture tasks: a word that starts at 0
};

class CTrnTaskMgr {
public:
    void AddTask(u32 type, u32 value, u32 chunkX, u32 chunkY);  // build, predecimate, light, texture
    void AddDecimateTask(u32 type, u32 value);                  // type must be TASK_DECIMATE
    u32  GetActiveValue();
    u32  ActiveTask() const { return m_activeTask; }
    u32  TaskCount() const { return m_taskCount; }
    u32  QueueCount(u32 type) const;
    // The task to run next of a type (null when its queue is empty).
    TrnTask* Head(u32 type);
    void     PopTask(u32 type);
    void     RemoveChunkTasks(u32 type, u32 chunkX, u32 chunkY);
    void     Clear();  // drops every task

private:
    struct Queue {
        std::deque<TrnTask> tasks;
        u32                 headValue = 0;
    };
    void NextActive();
    void ChooseBest();
    void Append(u32 type, const TrnTask& task);
    void AfterRemoval(u32 type);

    Queue m_queue[TASKS];
    u32   m_bestValue  = 0;
    u32   m_activeTask = TASK_NONE;
    u32   m_taskCount  = 0;
};
