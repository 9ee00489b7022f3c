/*
 * Checks how nested tasks map onto one overall progress value. Reports are appended to a shared
 * list and compared in order and exactly, which works because each cost is a binary fraction that
 * floats hold.
 */
#include "Engine/Map/Services/MsProgress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Its address is also the user pointer Record expects; it outlives each test, so recording tests
// clear it first.
std::vector<float> s_reports;

void Record(u32 zero, void* user, float value) {
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(user, &s_reports);
    s_reports.push_back(value);
}

TEST(MsProgress, NestedTasksSubdivideTheirShare) {
    s_reports.clear();
    MsProgress p(Record, &s_reports);
    p.Push(0.5f);         // [0, 0.5)
    p.Push(0.5f);         //   [0, 0.25)
    p.Set(0.5f);          //   0.125
    p.Pop();              //   0.25
    p.Push(0.5f);         //   [0.25, 0.5)
    p.Pop();              //   0.5
    p.Pop();              // 0.5
    // A cost is a share of the parent's whole span, not of what remains: 0.5 + 0.25 * 1 = 0.75.
    p.Push(0.25f);        // [0.5, 0.75)
    p.Set(1.0f);          // 0.75
    EXPECT_EQ(p.Position(), 0.5f);  // Set does not move the position
    p.Pop();
    // Equal values are reported again: 0.5 ends both the inner and the outer task.
    EXPECT_EQ(s_reports, (std::vector<float>{0.125f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f}));
    EXPECT_EQ(p.LastReported(), 0.75f);
    EXPECT_EQ(p.Depth(), 1u);
    EXPECT_DEATH(p.Pop(), "m_tasks.Count\\(\\) > 1");
    EXPECT_DEATH(p.Push(1.5f), "cost <= 1.0f");
}

TEST(MsProgress, RestartGoesBackToTheStartOfTheCurrentTask) {
    s_reports.clear();
    MsProgress p(Record, &s_reports);
    p.Push(0.5f);
    p.Pop();
    p.Restart();  // the root task again
    EXPECT_EQ(p.Position(), 0.0f);
    p.Push(1.0f);
    p.Pop();
    // The 0.0 is reported by Restart itself.
    EXPECT_EQ(s_reports, (std::vector<float>{0.5f, 0.0f, 1.0f}));
}

TEST(MsProgress, WithoutCallbackPopsReportNothing) {
    MsProgress p(nullptr, nullptr);
    p.Push(1.0f);
    p.Pop();
    EXPECT_EQ(p.Value(), 1.0f);
    EXPECT_EQ(p.LastReported(), 0.0f);
    p.Set(0.5f);  // Set stores the value as reported, callback or not
    EXPECT_EQ(p.LastReported(), 0.5f);
}

}  // namespace
