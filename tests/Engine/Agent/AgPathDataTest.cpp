// Agents on real path data: the map core answers the agent layer's path questions from a path
// layer imported from Bloated data laid out by tests/Support/peers/path_writer.py (no fake rows).
#include "AgentTestUtil.h"

#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/Path/Path.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

namespace {

class AgPathDataTest : public AgentTest {
protected:
    // A floor from y0 to y1 across a map of 18 x 18 cells, with one obstacle circle at (1160, 1000, 50).
    void Floor(float y0, float y1) {
        const auto files = PythonWriterFiles(
            VY_TEST_PEERS_DIR, "path_writer",
            "floor = w.Plane([(" + std::to_string(y0) + ", " + std::to_string(y1) +
                ", [(0, 0, 20000, 20000)])])\n"
                "grid = w.obstacle_grid((0, 0, 18432, 18432), [(1160, 1000, 50)])\n"
                "files['path'] = w.path_data([floor], obstacles=grid)\n");
        const std::vector<u8>& bytes = files.at("path");
        m_map.params.x1 = m_map.params.y1 = 18432;
        PropSetSlot(PROP_SLOT_MAP, &m_map);
        PathInstall();
        ASSERT_EQ(MapChunkInfoGet(MAP_CHUNK_PATH).load(MAP_STAGE_BLOAT, u"map", 0, 0, (u32)bytes.size(), bytes.data(),
                                                       nullptr, nullptr, &m_map),
                  1u);
    }
    void TearDown() override {
        if (m_map.path)
            MapChunkInfoGet(MAP_CHUNK_PATH).destroy(MAP_STAGE_BLOAT, &m_map);
        PropSetSlot(PROP_SLOT_MAP, nullptr);
        MapSetChunkInfo(MAP_CHUNK_PATH, nullptr);
        MapSetFeatureProcs(nullptr);
        AgentTest::TearDown();
    }
    void Move(AgentId id, float x, float y) {
        const AgentPoint target = AgentPointMake(x, y);
        AgentMoveTo(id, &target, 1.0f, 1, 5);
    }

    MapContext m_map;
};

TEST_F(AgPathDataTest, AnObstacleOfThePathDataIsGoneRound) {
    Floor(0, 20000);
    Add(1, {1000, 1000, 10});
    Move(1, 3000, 1000);
    CAgent* a = Async(1);
    EXPECT_EQ(a->m_timeObstacleEvent, 1000u);  // touched after 1160 - 50 - 10 - 1000 units
    Advance(1023);
    EXPECT_TRUE(a->m_flags & INTERNAL_FLAG_DETOURING);
    EXPECT_EQ(a->m_detourCount, 1u);
    Advance(40000);
    ASSERT_EQ(Notes(AGENT_NOTIFY_ARRIVED).size(), 1u);
    EXPECT_EQ(Pos(1).x, 3000.0f);
}

TEST_F(AgPathDataTest, NoWayRoundInANarrowCorridor) {
    // The detour point lies 70 units beside the line: off a corridor 50 units each way, so the
    // agent is not deflected and keeps its course, as when its detours are used up.
    Floor(950, 1050);
    Add(1, {1000, 1000, 10});
    Move(1, 3000, 1000);
    Advance(1023);
    EXPECT_FALSE(Async(1)->m_flags & INTERNAL_FLAG_DETOURING);
    EXPECT_EQ(Async(1)->m_velocity.x, 100.0f);
}

TEST_F(AgPathDataTest, SeventhObstacleNoLongerDeflects) {
    Floor(0, 20000);
    Add(1, {1000, 1000, 10});
    Move(1, 3000, 1000);
    Async(1)->m_detourCount = 6;
    Advance(1023);
    EXPECT_FALSE(Async(1)->m_flags & INTERNAL_FLAG_DETOURING);
    EXPECT_EQ(Async(1)->m_velocity.x, 100.0f);
}

}  // namespace
