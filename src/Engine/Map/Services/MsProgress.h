// Weighted progress of a map load or conversion: a stack of tasks, each a stretch [start, end)
// of its parent's. A task pushed with cost c takes the next c of its parent's stretch; popping it
// moves the position to its end and reports that value.
//
//   MsProgress::Push   a child task of the given share (at most 1) of the current task
//   MsProgress::Pop    ends the current task (the root stays) and reports its end
//   MsProgress::Set    reports a fraction of the current task
//   MsProgress::Restart   back to the start of the current task (a failed attempt is redone)
//
// The callback, when set, is called as callback(0, userData, value). One thread at a time.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

using MsProgressCallback = void (*)(u32 zero, void* userData, float value);

class MsProgress {
public:
    MsProgress(MsProgressCallback callback, void* userData);

    void Push(float cost);
    void Pop();
    void Set(float fraction);
    // Value and position go back to the current task's start and that value is reported, so a
    // task that is tried again does not run past its end.
    void Restart();

    float Value() const { return m_value; }
    float Position() const { return m_position; }
    float LastReported() const { return m_lastReported; }
    u32   Depth() const { return m_tasks.Count(); }

private:
    struct Task {
        float start, end;
    };
    void Report(float value);

    MsProgressCallback m_callback;
    void*              m_userData;
    float              m_value        = 0.0f;
    float              m_position     = 0.0f;
    float              m_lastReported = 0.0f;
    TArray<Task>       m_tasks{32};
};
