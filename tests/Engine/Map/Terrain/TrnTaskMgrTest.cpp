#include "Engine/Map/Terrain/TrnTaskMgr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs every queued task, one pop at a time; the run as "type:value:x" words. `during` is called
// before each pop with the number of tasks run so far.
template <typename F>
std::string RunAll(CTrnTaskMgr& m, F&& during) {
    std::string out;
    for (u32 n = 0; m.TaskCount(); ++n) {
        const u32 value = m.GetActiveValue();
        const u32 type  = m.ActiveTask();
        EXPECT_LT(type, (u32)TASKS);
        const TrnTask* t = m.Head(type);
        EXPECT_TRUE(t);
        EXPECT_EQ(t->value, value);
        out += "BPDLT"[type] + std::to_string(value) + ":" + std::to_string(t->x) + " ";
        during(n);
        m.PopTask(type);
    }
    EXPECT_EQ(m.ActiveTask(), (u32)TASK_NONE);
    EXPECT_EQ(m.GetActiveValue(), 0u);
    return out;
}

std::string RunAll(CTrnTaskMgr& m) {
    return RunAll(m, [](u32) {});
}

TEST(TrnTaskMgr, OldestValueFirstThenTypeOrder) {
    CTrnTaskMgr m;
    EXPECT_EQ(m.GetActiveValue(), 0u);
    EXPECT_EQ(m.ActiveTask(), (u32)TASK_NONE);

    m.AddTask(TASK_BUILD, 7, 1, 0);
    m.AddTask(TASK_BUILD, 7, 2, 0);
    m.AddTask(TASK_LIGHT, 5, 3, 0);
    m.AddTask(TASK_LIGHT, 5, 4, 0);
    EXPECT_EQ(RunAll(m), "L5:3 L5:4 B7:1 B7:2 ");

    // Builds added while the predecimates of the same value run wait for the rescan.
    m.AddTask(TASK_TEXTURE, 3, 9, 0);
    m.AddTask(TASK_PREDECIMATE, 3, 5, 0);
    m.AddTask(TASK_BUILD, 3, 1, 0);
    m.AddTask(TASK_PREDECIMATE, 3, 6, 0);
    m.AddDecimateTask(TASK_DECIMATE, 4);
    m.AddTask(TASK_BUILD, 3, 2, 0);
    EXPECT_EQ(RunAll(m, [&m](u32 n) {
                  if (n == 2)
                      m.AddTask(TASK_BUILD, 3, 8, 0);
              }),
              "B3:1 B3:2 P3:5 P3:6 T3:9 B3:8 D4:0 ");

    // An all-ones head value never wins over a real one.
    m.AddTask(TASK_BUILD, 0xFFFFFFFFu, 1, 1);
    m.AddTask(TASK_TEXTURE, 6, 2, 2);
    EXPECT_EQ(m.GetActiveValue(), 6u);
    EXPECT_EQ(m.ActiveTask(), (u32)TASK_TEXTURE);
    m.Clear();

    EXPECT_DEATH(m.AddTask(TASK_DECIMATE, 1, 0, 0), "taskType");
    EXPECT_DEATH(m.AddDecimateTask(TASK_BUILD, 1), "taskType == TASK_DECIMATE");
}

TEST(TrnTaskMgr, RemovingAChunksTasks) {
    CTrnTaskMgr m;
    m.AddTask(TASK_BUILD, 2, 1, 1);
    m.AddTask(TASK_BUILD, 2, 2, 2);
    m.AddTask(TASK_TEXTURE, 2, 1, 1);
    m.AddTask(TASK_TEXTURE, 2, 3, 3);
    m.AddTask(TASK_TEXTURE, 2, 1, 1);
    EXPECT_EQ(m.GetActiveValue(), 2u);
    ASSERT_EQ(m.ActiveTask(), (u32)TASK_BUILD);

    // Another type's tasks: the active type stays.
    m.RemoveChunkTasks(TASK_TEXTURE, 1, 1);
    EXPECT_EQ(m.ActiveTask(), (u32)TASK_BUILD);
    EXPECT_EQ(m.QueueCount(TASK_TEXTURE), 1u);
    EXPECT_EQ(m.TaskCount(), 3u);

    // The active type's tasks: when its queue runs dry the next type takes over.
    m.RemoveChunkTasks(TASK_BUILD, 1, 1);
    EXPECT_EQ(m.ActiveTask(), (u32)TASK_BUILD);
    m.RemoveChunkTasks(TASK_BUILD, 2, 2);
    EXPECT_EQ(m.ActiveTask(), (u32)TASK_TEXTURE);
    EXPECT_EQ(RunAll(m), "T2:3 ");

    // Removing a chunk with nothing queued changes nothing; popping an empty queue neither.
    m.RemoveChunkTasks(TASK_LIGHT, 5, 5);
    m.PopTask(TASK_LIGHT);
    EXPECT_EQ(m.TaskCount(), 0u);
    EXPECT_EQ(m.ActiveTask(), (u32)TASK_NONE);
}

}  // namespace
