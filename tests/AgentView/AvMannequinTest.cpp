// Mannequins (player composites from the composite writer's data) and map flag markers (ghosts of
// test models under the markers' file ids).
#include "AvTestKit.h"

#include "AgentView/AvGhost.h"
#include "AgentView/AvMannequin.h"
#include "AgentView/AvTrigger.h"

#include <vector>

namespace {

using namespace avtest;

constexpr u32 APPEARANCE = (1u << 30) | (1u << 20);  // race 1, profession 1

class AvMannequinTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        LoadComposites();
        for (u32 file : {254690u, 254695u, 254696u, 254697u})
            MakeModel(FileIdPath(file), {{0, 0, 100000}});
    }
    void Place(u32 index, float x) {
        const float at[3] = {x, 0, 0}, dir[2] = {0, 1};
        AvMannequinSetPlacement(index, at, dir);
        AvMannequinSetAppearance(index, APPEARANCE, 0, nullptr, nullptr, nullptr);
    }
    static u32 Drawn() {
        const float viewer[3] = {0, 0, 0};
        TArray<HGrModel> list;
        AvMannequinRenderAll(viewer, 1.0f, &list);
        const u32 count = list.Count();
        list.Free();
        return count;
    }
    static AgentPoint Point(float x) { return AgentPointMake(x, 100); }
};

// The table grows to the index asked for, 64 at most; indexes from the server past it are dropped.
TEST_F(AvMannequinTest, TableGrowsToSixtyFourAtMost) {
    Place(63, 100);
    EXPECT_EQ(AvMannequinGetCount(), 64u);
    AvMannequin* record = AvMannequinGet(63);
    ASSERT_NE(record->m_model, nullptr);
    EXPECT_EQ(ModelGetScale(record->m_model), AV_MANNEQUIN_SCALE);
    for (u32 index : {64u, 1000u, 0xFFFFFFFFu}) {
        Place(index, 100);
        AvMannequinClear(index);
    }
    EXPECT_EQ(AvMannequinGetCount(), 64u);
    AvMannequinClear(63);  // the record stays without its composite
    EXPECT_EQ(record->m_model, nullptr);
    EXPECT_EQ(record->m_composite, nullptr);
    EXPECT_EQ(AvMannequinGetCount(), 64u);
}

// Drawn closer than 5000 units from the viewer, at 5001 not.
TEST_F(AvMannequinTest, DrawnWithinRange) {
    Place(0, 4999);
    const u32 one = Drawn();
    EXPECT_GT(one, 0u);
    Place(1, 5001);
    EXPECT_EQ(Drawn(), one);
    Place(1, -4999);
    EXPECT_EQ(Drawn(), 2 * one);
    // A new appearance replaces the old composite; clearing removes it from the pass.
    Place(1, -4999);
    EXPECT_EQ(Drawn(), 2 * one);
    AvMannequinClear(0);
    EXPECT_EQ(Drawn(), one);
}

// One marker per flag; clearing one leaves the others; hidden views make none.
TEST_F(AvMannequinTest, FlagMarkers) {
    const u32 before = GhostGetLiveCount();
    const AgentPoint p = Point(100);
    AvFlagSet(2, &p);
    Ghost* first = AvFlagGetGhost(2);
    ASSERT_NE(first, nullptr);
    AvFlagSet(2, &p);
    EXPECT_EQ(GhostGetLiveCount(), before + 1);
    EXPECT_NE(AvFlagGetGhost(2), nullptr);
    for (u32 flag : {0u, 1u, 3u})
        AvFlagSet(flag, &p);
    EXPECT_EQ(GhostGetLiveCount(), before + 4);
    AvFlagClear(2);
    EXPECT_EQ(AvFlagGetGhost(2), nullptr);
    for (u32 flag : {0u, 1u, 3u})
        EXPECT_NE(AvFlagGetGhost(flag), nullptr) << flag;
    EXPECT_EQ(GhostGetLiveCount(), before + 3);

    // A marker's ghost ended elsewhere empties its entry.
    GhostDestroyAfter(AvFlagGetGhost(3), 0);
    TriggerUpdate(0.01f);
    EXPECT_EQ(AvFlagGetGhost(3), nullptr);

    // Flags past the eight are dropped.
    AvFlagSet(8, &p);
    AvFlagClear(8);
    EXPECT_EQ(GhostGetLiveCount(), before + 2);

    // While the views are hidden a flag shows nothing and its old marker goes.
    AvSuspend();
    AvFlagSet(1, &p);
    EXPECT_EQ(AvFlagGetGhost(1), nullptr);
    AvFlagSet(5, &p);
    EXPECT_EQ(AvFlagGetGhost(5), nullptr);
    AvResume();
    AvFlagSet(5, &p);
    EXPECT_NE(AvFlagGetGhost(5), nullptr);
}

}  // namespace
