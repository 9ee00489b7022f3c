/*
 * Maps fractions of nested tasks onto one overall value; a new task starts at m_position, which
 * Pop and Restart move but Set does not, so siblings line up end to end.
 */
#include "Engine/Map/Services/MsProgress.h"

#include "Base/Os/Err.h"

MsProgress::MsProgress(MsProgressCallback callback, void* userData) : m_callback(callback), m_userData(userData) {
    m_tasks.Resize(4, 0);
    m_tasks.Add({0.0f, 1.0f});
}

void MsProgress::Push(float cost) {
    ASSERT(cost <= 1.0f);
    ASSERT(m_tasks.Count());
    const Task& top = *m_tasks.Top();
    // Under the root, two tasks of cost 0.5, pushed and popped in turn, cover 0 to 0.5 and 0.5 to
    // 1.
    m_tasks.Add({m_position, m_position + cost * (top.end - top.start)});
}

void MsProgress::Pop() {
    ASSERT(m_tasks.Count() > 1);
    // The end is taken whatever fraction Set last reported, so the next sibling starts in the
    // right place.
    const float end = m_tasks.Top()->end;
    m_value         = end;
    m_position      = end;
    m_tasks.DeleteLast();
    if (m_callback)
        Report(end);
}

void MsProgress::Set(float fraction) {
    const Task& top = *m_tasks.Top();
    m_value         = top.start + fraction * (top.end - top.start);
    Report(m_value);
}

void MsProgress::Report(float value) {
    m_lastReported = value;
    if (m_callback)
        m_callback(0, m_userData, value);
}

void MsProgress::Restart() {
    m_position = m_tasks.Top()->start;
    Set(0.0f);
}
