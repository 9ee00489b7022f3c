// The debug view of the path data on the recording back end: the ground's walls and the obstacle
// rings are hit by rays where the walls and obstacles stand, and a second toggle removes the model.
#include "Engine/Map/Path/Path.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Map/MapData.h"
#include "Support/GrTestDevice.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

namespace {

class PathDebugTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        m_map.params.x0 = -2000;
        m_map.params.y0 = -1000;
        m_map.params.x1 = 4000;
        m_map.params.y1 = 3000;
        PropSetSlot(PROP_SLOT_MAP, &m_map);
        const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "path_writer", R"PY(
room = w.Plane([(0, 1000, [(0, 0, 3000, 3000)]),
                (1000, 2000, [(0, 0, 1000, 1000), (2000, 2000, 3000, 3000)]),
                (2000, 2500, [(0, 0, 3000, 3000)])])
bridge = w.Plane([(0, 1000, [(-1000, -1000, 0, 0)])])
room.add_portal('L', [0], 1, 5)
bridge.add_portal('R', [0], 0, 5)
grid = w.obstacle_grid((-2000, -1000, 4000, 3000), [(1500, 500, 50)])
files['path'] = w.path_data([room, bridge], obstacles=grid)
)PY");
        const std::vector<u8>& bytes = files.at("path");
        m_path = PathImport(nullptr, bytes.data(), (u32)bytes.size(), nullptr);
        ASSERT_NE(m_path, nullptr);
    }
    void TearDown() override {
        if (m_path)
            PathDestroy(m_path);
        PropSetSlot(PROP_SLOT_MAP, nullptr);
        GrDeviceTest::TearDown();
    }
    // The distance at which a horizontal ray at height z from (x, y) along (dx, dy) meets the model.
    float Hit(float x, float y, float z, float dx, float dy) {
        const Vec3 origin = {x, y, z}, direction = {dx, dy, 0};
        float      dist   = 1e9f;
        return GrModelIntersectRay(m_path->debugModel, &origin, &direction, 0, &dist, 0) ? dist : -1.0f;
    }

    MapContext m_map;
    PathState* m_path = nullptr;
};

TEST_F(PathDebugTest, WallsAndObstaclesStandWhereThePathDataPutsThem) {
    // The room's walls: its right side and bottom line, and the piece of its top line between the
    // corridors; its left side is a portal and draws nothing, the corridors' bottoms are open.
    std::vector<float2> pairs;
    PathDebugWallSegments(&m_path->staticData->map[0].trapezoids[0], &pairs);
    const std::vector<std::array<float, 4>> expected = {{3000, 1000, 3000, 0}, {0, 0, 3000, 0}, {1000, 1000, 2000, 1000}};
    ASSERT_EQ(pairs.size(), expected.size() * 2);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(pairs[2 * i].x, expected[i][0]) << i;
        EXPECT_EQ(pairs[2 * i].y, expected[i][1]) << i;
        EXPECT_EQ(pairs[2 * i + 1].x, expected[i][2]) << i;
        EXPECT_EQ(pairs[2 * i + 1].y, expected[i][3]) << i;
    }

    PathToggleDebugModel(m_path, PATH_DEBUG_COLOUR);
    ASSERT_NE(m_path->debugModel, nullptr);
    std::vector<HGrModel> models;
    PathCollectDebugModel(m_path, &models);
    EXPECT_EQ(models.size(), 1u);
    // Rays from the walkable side (the ray test sees the faces that look inward).
    EXPECT_NEAR(Hit(2950, 400, 50, 1, 0), 50.0f, 1e-2);     // the right wall, within its 100 units
    EXPECT_EQ(Hit(2950, 400, 150, 1, 0), -1.0f);            // above it
    EXPECT_NEAR(Hit(1500, 800, 0, 0, 1), 200.0f, 1e-2);     // up into the wall between the corridors
    EXPECT_NEAR(Hit(500, 800, 0, 0, 1), 1700.0f, 1e-2);     // up the open corridor to the hall's far wall
    EXPECT_NEAR(Hit(1300, 500, -50, 1, 0), 150.0f, 1.0f);   // the obstacle's ring of radius 50
    EXPECT_NEAR(Hit(-500, 500, 50, 1, 0), 3500.0f, 1e-2);   // across the portal to the right wall
    PathToggleDebugModel(m_path, PATH_DEBUG_COLOUR);
    EXPECT_EQ(m_path->debugModel, nullptr);
    models.clear();
    PathCollectDebugModel(m_path, &models);
    EXPECT_TRUE(models.empty());
}

}  // namespace
