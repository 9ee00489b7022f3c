#include "Engine/Map/Terrain/TrnUpdate.h"

#include "Engine/Map/Terrain/TrnIntensity.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnSteps.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Support/GrTestDevice.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A terrain whose update runs through a step table of recording rows: each row logs its call
// ("B0 x,y" and "B1 x,y" for the build phases' rows, "P", "L", "T0", "T5", "I" for predecimate,
// light, texture start and finish, install) and then does what the module's own row does, unless
// the test hooks it.
class TrnUpdateTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        s_test = this;
        TrnStepsSet(&s_rows);
        TrnSetDetailScale(1);
        m_baseHandles = OpenHandles();
    }
    void TearDown() override {
        if (m_terrain)
            Drop();
        TrnStepsSet(nullptr);
        TrnSetDetailScale(1);
        TrnPrefsSet(MAP_PREF_TEX_QUALITY, 2);
        s_test = nullptr;
        EXPECT_EQ(OpenHandles(), m_baseHandles);
        GrDeviceTest::TearDown();
    }

    void Make(u32 chunksX, u32 chunksY) {
        m_terrain = new TrnTerrain;
        const TrnDims dims{32 * chunksX, 32 * chunksY};
        TrnTerrainInit(m_terrain, dims, TrnRect{0, -96.0f * dims.y, 96.0f * dims.x, 0}, 0);
        const u8 type = 0;  // one tile type, as every made or imported terrain has
        m_terrain->mapMgr.SetTileBytes(1, &type);
        m_terrain->texMgr.SetTileTextures(m_terrain, 0, nullptr);
    }
    void Drop() {
        TrnTerrainFree(m_terrain);
        delete m_terrain;
        m_terrain = nullptr;
    }
    static u32 OpenHandles() {
        u32 count = 0, chunks = 0;
        HandleGetStats(&count, &chunks);
        return count;
    }
    // The middle of chunk (cx, cy), moved by (dx, dy) units east and south.
    static Vec3 At(float cx, float cy, float dx = 0, float dy = 0) {
        return Vec3{3072 * cx + 1536 + dx, -(3072 * cy + 1536 + dy), 0};
    }
    u32 ChunkCount() const {
        u32 n = 0;
        const TrnChunkCoord g = m_terrain->chunkMgr.GridDims();
        for (u32 y = 0; y < g.y; ++y)
            for (u32 x = 0; x < g.x; ++x)
                n += m_terrain->chunkMgr.GetChunkOrNull(x, y) != nullptr;
        return n;
    }
    std::string Log() {
        std::string all;
        for (const std::string& s : m_log)
            all += s + " ";
        m_log.clear();
        return all;
    }
    void Settle(const Vec3& camera) {
        TrnUpdate(m_terrain, camera, nullptr, 0);
        m_terrain->update.Run(m_terrain, 5000000);
        ASSERT_EQ(m_terrain->taskMgr.TaskCount(), 0u);
        m_log.clear();
    }

    static std::string Name(const char* what, const CTrnChunk* c) {
        return std::string(what) + std::to_string(c->m_coord.x) + "," + std::to_string(c->m_coord.y);
    }
    static const TrnStepTable& Own() { return TrnStepsDefault(); }

    // ---- Recording rows ----
    static u32 Classify(TrnTerrain* t, CTrnChunk* c, const Vec3& camera) {
        return s_test->m_classify ? s_test->m_classify(c) : Own().classifyChunk(t, c, camera);
    }
    static void Predecimate(TrnTerrain* t, CTrnChunk* c, const Vec3& camera) {
        s_test->m_log.push_back(Name("P", c));
        if (s_test->m_onPredecimate)
            s_test->m_onPredecimate(c);
        Own().predecimate(t, c, camera);
    }
    static bool Decimate(TrnTerrain* t, i64* units) {
        if (s_test->m_decimate)
            return s_test->m_decimate(units);
        return Own().decimateStep(t, units);
    }
    static void BuildVertices(TrnTerrain*, CTrnChunk* c) {
        s_test->m_log.push_back(Name("B0 ", c));
    }
    static void ComputeFields(TrnTerrain*, CTrnChunk* c) { c->m_lowest = c->m_highest = c->m_cornerHeights[0]; }
    static void MakeGeoset(TrnTerrain* t, CTrnChunk* c) {
        s_test->m_log.push_back(Name("B1 ", c));
        float     p[9]  = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        u16       ix[3] = {0, 1, 2};
        HGrGeoset g     = GrGeosetCreate(3, GR_FVF_POSITION, p, 3, ix, 0);
        c->SetPendingGeoset(g);
        HandleClose(g);
        s_test->Produced(t, c);
    }
    static void Install(TrnTerrain* t, CTrnChunk* c) {
        s_test->m_log.push_back(Name("I", c));
        s_test->Installed(t, c);
        if (c->m_pendingGeoset) {
            HandleCloseSafe(c->m_installedGeoset);
            c->m_installedGeoset = c->m_pendingGeoset;
            c->m_pendingGeoset   = nullptr;
        }
        Own().install(t, c);
    }
    static void Relight(TrnTerrain* t, const TrnChunkRect& r) {
        s_test->m_log.push_back("L" + std::to_string(r.x0 / 32) + "," + std::to_string(r.y0 / 32));
        Own().relight(t, r);
    }
    static void TextureStart(TrnTerrain*, CTrnChunk* c) { s_test->m_log.push_back(Name("T0 ", c)); }
    static bool TexturePhase(TrnTerrain* t, CTrnChunk* c, u32* phase, u32* step, i64* units) {
        if (s_test->m_texturePhase)
            return s_test->m_texturePhase(phase, units);
        return Own().texturePhase(t, c, phase, step, units);
    }
    static bool TextureFinish(TrnTerrain* t, CTrnChunk* c, i64* units) {
        s_test->m_log.push_back(Name("T5 ", c));
        s_test->Produced(t, c);
        return Own().textureFinish(t, c, units);
    }
    static void TextureCancel(TrnTerrain*, CTrnChunk* c) { s_test->m_log.push_back(Name("Tc ", c)); }
    static void TextureFreeBuffers(TrnTerrain*) { s_test->m_log.push_back("Tf"); }
    static void RenderModels(TrnTerrain*, u32, TArray<HGrModel>*) {}

    // Results are made while the oldest value queued is served, and installed in the pass that
    // leaves that value (or, after the last task, in the next pass).
    void Produced(TrnTerrain* t, CTrnChunk* c) {
        const u32 value = t->update.m_lastValue;
        for (u32 type = 0; type < TASKS; ++type)
            if (const TrnTask* head = t->taskMgr.Head(type); head && head->value < value)
                m_outOfOrder++;
        m_productions++;
        m_madeUnder[c] = value;
    }
    void Installed(TrnTerrain* t, CTrnChunk* c) {
        const u32 leaving = t->update.m_lastValue;
        // The generation is complete: no task of its value is left.
        for (u32 type = 0; type < TASKS; ++type)
            if (const TrnTask* head = t->taskMgr.Head(type); head && head->value <= leaving && leaving != 0xFFFFFFFFu)
                m_wrongPass++;
        auto it = m_madeUnder.find(c);
        if (it != m_madeUnder.end()) {
            if (leaving != 0xFFFFFFFFu && it->second != leaving)
                m_wrongPass++;
            m_madeUnder.erase(it);
        }
        m_installs++;
    }

    static TrnUpdateTest*     s_test;
    static const TrnStepTable s_rows;

    TrnTerrain*                                m_terrain = nullptr;
    std::vector<std::string>                   m_log;
    std::function<u32(CTrnChunk*)>             m_classify;
    std::function<void(CTrnChunk*)>            m_onPredecimate;
    std::function<bool(i64*)>                  m_decimate;
    std::function<bool(u32*, i64*)>            m_texturePhase;
    std::map<const CTrnChunk*, u32>            m_madeUnder;
    u32                                        m_outOfOrder = 0, m_wrongPass = 0;
    u64                                        m_productions = 0, m_installs = 0;
    u32                                        m_baseHandles = 0;
};

TrnUpdateTest*     TrnUpdateTest::s_test = nullptr;
const TrnStepTable TrnUpdateTest::s_rows = {
    Classify,     Predecimate,  Decimate,      BuildVertices, ComputeFields,      MakeGeoset, Install, RenderModels,
    Relight,      TextureStart, TexturePhase,  TextureFinish, TextureCancel,      TextureFreeBuffers,
};

TEST_F(TrnUpdateTest, UnitsOfARunFromTheBudgetLevelAndTheMotionFactor) {
    Make(4, 4);
    CTrnUpdate& u = m_terrain->update;
    // A decimate task that records the units it finds and takes them all.
    std::vector<i64> seen;
    m_decimate = [&](i64* units) {
        seen.push_back(*units);
        *units = 0;
        return true;
    };
    m_terrain->taskMgr.AddDecimateTask(TASK_DECIMATE, 1);

    // Off the terrain no chunk is requested. The first camera jumps from the start position.
    const Vec3 far{1e6f, 0, 0};
    TrnSetBudget(m_terrain, 0);
    TrnUpdate(m_terrain, far, nullptr, 1);
    EXPECT_EQ(u.m_motionFactor, TRN_MOTION_REST);
    TrnUpdate(m_terrain, Vec3{far.x + 10, far.y, 0}, nullptr, 1);
    EXPECT_EQ(seen, (std::vector<i64>{5000LL * 1000, 3000LL * 1000}));
    EXPECT_EQ(ChunkCount(), 0u);

    struct Row {
        u32 budget;    // TrnSetBudget's level
        u32 factor;    // motion factor before the run
        u32 given;     // the run's budget (0: the level or the factor)
        i64 units;
        u32 after;
    } rows[] = {
        {0, 5000, 0, 5000LL * 1000, 3}, {0, 10, 0, 3000LL * 1000, 9},  {0, 3, 0, 3000LL * 1000, 3},
        {1, 4, 0, 5000LL * 1000, 3},    {2, 3, 0, 5000000LL * 1000, 3}, {2, 5000, 0, 5000000LL * 1000, 3},
        {0, 3, 5000, 5000LL * 1000, 3},
    };
    for (const Row& r : rows) {
        seen.clear();
        TrnSetBudget(m_terrain, r.budget);
        u.m_motionFactor = r.factor;
        u.Run(m_terrain, r.given);
        EXPECT_EQ(seen, std::vector<i64>{r.units}) << r.budget << " " << r.factor;
        EXPECT_EQ(u.m_motionFactor, r.after) << r.budget << " " << r.factor;
    }
    EXPECT_DEATH(TrnSetBudget(m_terrain, MAP_TERRAIN_BUDGETS), "budget < MAP_TERRAIN_BUDGETS");
    m_terrain->taskMgr.Clear();
}

TEST_F(TrnUpdateTest, MotionFactorFromJumpsFullDetailNeighboursAndUnrunMoves) {
    Make(8, 8);
    CTrnUpdate& u = m_terrain->update;
    TrnUpdate(m_terrain, At(3, 3), nullptr, 0);
    EXPECT_EQ(u.m_motionFactor, TRN_MOTION_JUMP);
    u.Run(m_terrain, 5000000);
    EXPECT_EQ(u.m_motionFactor, TRN_MOTION_REST);

    // The camera in the north-west quadrant of chunk (3, 3) looks at (2, 2), (3, 2), (2, 3), (3, 3).
    m_terrain->chunkMgr.GetChunk({2, 2})->FlagSet(CHUNK_FLAG_DETAIL_ENTERED);
    u.SetCamera(m_terrain, At(3, 3, -100, -100), true);
    EXPECT_EQ(u.m_motionFactor, TRN_MOTION_DETAIL);
    EXPECT_TRUE(u.m_flags & TRN_UPDATE_NEAR_DETAIL);
    // In the south-east quadrant it looks at (4, 3), (3, 4), (4, 4), (3, 3): the factor rests.
    u.SetCamera(m_terrain, At(3, 3, 100, 100), true);
    EXPECT_EQ(u.m_motionFactor, TRN_MOTION_REST);
    EXPECT_FALSE(u.m_flags & TRN_UPDATE_NEAR_DETAIL);

    // A jump without a run is kept for the next camera, which takes the larger factor.
    u.SetCamera(m_terrain, At(3, 3, 1600, 1600), false);
    EXPECT_EQ(u.m_motionFactor, TRN_MOTION_JUMP);
    u.SetCamera(m_terrain, At(3, 3, 1610, 1600), true);
    EXPECT_EQ(u.m_motionFactor, TRN_MOTION_JUMP);
    u.SetCamera(m_terrain, At(3, 3, 1620, 1600), true);
    EXPECT_EQ(u.m_motionFactor, TRN_MOTION_REST);
}

TEST_F(TrnUpdateTest, OlderValuesFirstThenTypesInOrder) {
    Make(6, 6);
    Settle(At(2, 2));
    CTrnTaskMgr& tasks = m_terrain->taskMgr;
    auto         queue = [&](u32 type, u32 value, u32 x, u32 y) {
        CTrnChunk* c = m_terrain->chunkMgr.GetChunk({x, y});
        c->FlagSet(type == TASK_BUILD ? CHUNK_FLAG_BUILD_QUEUED
                   : type == TASK_PREDECIMATE ? CHUNK_FLAG_PREDECIMATE_QUEUED
                   : type == TASK_LIGHT       ? CHUNK_FLAG_LIGHT_QUEUED
                                              : CHUNK_FLAG_TEXTURE_QUEUED);
        tasks.AddTask(type, value, x, y);
    };
    queue(TASK_BUILD, 7, 1, 1);
    queue(TASK_LIGHT, 5, 2, 1);
    queue(TASK_LIGHT, 5, 3, 1);
    m_terrain->update.Run(m_terrain, 5000000);
    EXPECT_EQ(Log(), "L2,1 L3,1 B0 1,1 B1 1,1 I1,1 ");

    // Builds added while the predecimates of their value run wait for the rescan.
    queue(TASK_TEXTURE, 3, 1, 2);
    queue(TASK_PREDECIMATE, 3, 1, 2);
    queue(TASK_BUILD, 3, 1, 2);
    queue(TASK_PREDECIMATE, 3, 2, 2);
    m_onPredecimate = [&](CTrnChunk* c) {
        if (c->m_coord.x == 1)
            queue(TASK_BUILD, 3, 3, 3);
    };
    m_terrain->update.Run(m_terrain, 5000000);
    EXPECT_EQ(Log(), "B0 1,2 B1 1,2 P1,2 P2,2 T0 1,2 T5 1,2 B0 3,3 B1 3,3 I1,2 I3,3 ");
    EXPECT_EQ(tasks.TaskCount(), 0u);
}

TEST_F(TrnUpdateTest, CostsOfTheSteps) {
    Make(6, 6);
    Settle(At(2, 2));
    CTrnTaskMgr& tasks = m_terrain->taskMgr;
    // A decimate task queued after the step records the units the step left.
    std::vector<i64> left;
    m_decimate = [&](i64* units) {
        left.push_back(*units);
        tasks.PopTask(TASK_DECIMATE);
        return true;
    };
    struct Row {
        u32 type;
        u32 flags;   // the chunk's detail and first-build flags
        u32 budget;  // thousands of units
        i64 left;
    } rows[] = {
        {TASK_BUILD, 0, 2, 2000 - 120 - 100},
        {TASK_BUILD, CHUNK_FLAG_FIRST_BUILD, 2, 2000 - 120 - 970},
        {TASK_BUILD, CHUNK_FLAG_FULL_DETAIL, 2, 2000 - 1000 - 130},
        {TASK_BUILD, CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_FIRST_BUILD, 3, 3000 - 1000 - 1000},
        {TASK_PREDECIMATE, 0, 1, 1000 - 45},
        {TASK_LIGHT, 0, 2, 2000 - 1000},
    };
    for (const Row& r : rows) {
        CTrnChunk* c = m_terrain->chunkMgr.GetChunk({1, 1});
        c->FlagClear(CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_FIRST_BUILD);
        c->FlagSet(r.flags | (r.type == TASK_BUILD ? CHUNK_FLAG_BUILD_QUEUED : 0));
        tasks.AddTask(r.type, 1, 1, 1);
        tasks.AddDecimateTask(TASK_DECIMATE, r.type == TASK_LIGHT ? 2 : 1);  // after the step's type
        left.clear();
        m_terrain->update.Run(m_terrain, r.budget);
        EXPECT_EQ(left, std::vector<i64>{r.left}) << r.type << " " << r.flags;
        EXPECT_EQ(tasks.TaskCount(), 0u);
        EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_FIRST_BUILD));
    }
    // A step that does not fit leaves its task for the next run: 955 units hold no light.
    Log();
    tasks.AddTask(TASK_LIGHT, 1, 1, 1);
    m_terrain->update.Run(m_terrain, 1);
    EXPECT_EQ(Log(), "L1,1 ");
    tasks.AddTask(TASK_LIGHT, 2, 2, 2);
    tasks.AddTask(TASK_PREDECIMATE, 2, 1, 1);
    m_terrain->update.Run(m_terrain, 1);
    EXPECT_EQ(Log(), "P1,1 ");
    EXPECT_EQ(tasks.TaskCount(), 1u);
    m_terrain->update.Run(m_terrain, 1);
    EXPECT_EQ(Log(), "L2,2 ");
    EXPECT_EQ(tasks.TaskCount(), 0u);
}

TEST_F(TrnUpdateTest, InvalidationsAndRefreshes) {
    Make(8, 8);
    Settle(At(3, 3));
    CTrnUpdate&  u     = m_terrain->update;
    CTrnTaskMgr& tasks = m_terrain->taskMgr;
    // Full-detail chunks are rebuilt by an invalidation with flag 1, the others retextured.
    m_terrain->chunkMgr.GetChunk({1, 1})->FlagSet(CHUNK_FLAG_FULL_DETAIL);
    m_terrain->chunkMgr.GetChunk({1, 1})->m_textureLevel = 0;  // full detail is textured at level 0
    u.Invalidate(m_terrain, {0, 1, 2, 2}, TRN_AREA_REBUILD);
    EXPECT_EQ(tasks.QueueCount(TASK_BUILD), 1u);
    EXPECT_EQ(tasks.QueueCount(TASK_TEXTURE), 2u);
    EXPECT_EQ(tasks.QueueCount(TASK_DECIMATE), 1u);
    u.Run(m_terrain, 5000000);
    // The rebuilt chunk sends its forced splits again to its east and south neighbours, whose
    // index buffers are made again and installed with it.
    EXPECT_EQ(Log(), "B0 1,1 B1 1,1 P1,1 T0 0,1 T5 0,1 T0 1,1 T5 1,1 I1,1 I1,2 I2,1 I0,1 ");

    // A refresh queues its rectangle again and retextures the two columns east of it.
    u.Refresh(m_terrain, {0, 0, 2, 1}, 0);
    EXPECT_EQ(tasks.QueueCount(TASK_BUILD), 2u);
    EXPECT_EQ(tasks.QueueCount(TASK_TEXTURE), 4u);
    u.Run(m_terrain, 5000000);
    EXPECT_EQ(Log(), "B0 0,0 B1 0,0 B0 1,0 B1 1,0 P0,0 P1,0 T0 0,0 T5 0,0 T0 1,0 T5 1,0 T0 2,0 T5 2,0 T0 3,0 "
                     "T5 3,0 I0,0 I1,0 I2,0 I3,0 ");

    // A geometry change found by the re-evaluation rebuilds the chunk.
    m_classify = [](CTrnChunk* c) { return c->m_coord.x == 2 && c->m_coord.y == 2 ? 0x1u : 0u; };
    u.m_flags |= TRN_UPDATE_REEVALUATE;
    u.Run(m_terrain, 5000000);
    const std::string log = Log();
    EXPECT_EQ(log.substr(0, 14), "B0 2,2 B1 2,2 ");
    EXPECT_EQ(tasks.TaskCount(), 0u);
}

TEST_F(TrnUpdateTest, TheActiveRectangleFollowsTheCamera) {
    struct Row {
        u32   radiusUnits;  // detail distance (0: the start radius 8)
        u32   multiplier;
        float cx, cy;       // camera chunk (negative: west or north of the terrain)
        TrnChunkRect active;
    } rows[] = {
        {0, 1, 32, 32, {24, 24, 41, 41}},
        {20 * 3072, 1, 32, 32, {20, 20, 45, 45}},  // radius 20 is capped at 12
        {0, 2, 32, 32, {20, 20, 45, 45}},
        {1000, 1, 32, 32, {29, 29, 36, 36}},       // at least radius 3
        {0, 1, 0, 0, {0, 0, 9, 9}},
        {0, 1, 63, 40, {55, 32, 64, 49}},
        {0, 1, -2, 10, {0, 2, 7, 19}},             // west of the terrain: the western columns only
        {0, 1, -20, 10, {0, 0, 0, 0}},
        {0, 1, 10, -3, {2, 0, 19, 6}},
    };
    for (const Row& r : rows) {
        Make(64, 64);
        if (r.radiusUnits)
            m_terrain->update.SetDetailDistance((float)r.radiusUnits);
        TrnSetDetailScale(r.multiplier);
        TrnUpdate(m_terrain, At(r.cx, r.cy), nullptr, 0);
        const TrnChunkRect& a = m_terrain->update.m_activeRect;
        EXPECT_TRUE(a.x0 == r.active.x0 && a.y0 == r.active.y0 && a.x1 == r.active.x1 && a.y1 == r.active.y1)
            << r.cx << "," << r.cy << ": " << a.x0 << " " << a.y0 << " " << a.x1 << " " << a.y1;
        const u32 area = (r.active.x1 - r.active.x0) * (r.active.y1 - r.active.y0);
        EXPECT_EQ(ChunkCount(), area);
        EXPECT_EQ(m_terrain->taskMgr.QueueCount(TASK_BUILD), area);
        EXPECT_EQ(m_terrain->taskMgr.QueueCount(TASK_DECIMATE), area ? 1u : 0u);
        Drop();
        TrnSetDetailScale(1);
    }

    // West of the terrain the full-detail factor looks at no chunk.
    Make(8, 8);
    Settle(At(0, 3));
    m_terrain->chunkMgr.GetChunk({0, 3})->FlagSet(CHUNK_FLAG_DETAIL_ENTERED);
    m_terrain->update.SetCamera(m_terrain, Vec3{-10, -(3072 * 3 + 10), 0}, true);
    EXPECT_FALSE(m_terrain->update.m_flags & TRN_UPDATE_NEAR_DETAIL);
    EXPECT_EQ(m_terrain->update.m_cameraHalfCell[0], -1);
    EXPECT_EQ(m_terrain->update.m_cameraCell[0], -1);
}

TEST_F(TrnUpdateTest, MovesWithinAndAcrossHalfCells) {
    Make(8, 8);
    Settle(At(3, 3, -500, -500));
    CTrnUpdate& u          = m_terrain->update;
    const u32   generation = u.m_generation;
    // Within the half-cell: no generation, nothing queued, nothing to run.
    TrnUpdate(m_terrain, At(3, 3, -100, -900), nullptr, 1);
    EXPECT_EQ(u.m_generation, generation);
    EXPECT_EQ(m_terrain->taskMgr.TaskCount(), 0u);
    EXPECT_EQ(Log(), "");
    // Into the next half-cell of the same chunk: a re-evaluation with the same active rectangle.
    const u32 chunks = ChunkCount();
    TrnUpdate(m_terrain, At(3, 3, 100, -900), nullptr, 0);
    EXPECT_EQ(u.m_generation, generation + 1);
    EXPECT_TRUE(u.m_flags & TRN_UPDATE_REEVALUATE);
    EXPECT_EQ(m_terrain->taskMgr.TaskCount(), 0u);
    u.Run(m_terrain, 5000000);
    EXPECT_FALSE(u.m_flags & TRN_UPDATE_REEVALUATE);
    EXPECT_EQ(ChunkCount(), chunks);
    const std::string log = Log();
    EXPECT_EQ(log.find("B0"), std::string::npos);  // the stand-in classes change no geometry
    EXPECT_NE(log.find("P3,3"), std::string::npos);
}

TEST_F(TrnUpdateTest, ReleasingAChunkBetweenItsBuildPhases) {
    Make(20, 20);
    CTrnTaskMgr& tasks = m_terrain->taskMgr;
    TrnUpdate(m_terrain, At(8, 8), nullptr, 0);
    // 1000 units: the first chunk's first phase (120) runs, its second (970 on a first build) not.
    m_terrain->update.Run(m_terrain, 1);
    EXPECT_EQ(Log(), "B0 0,0 ");
    CTrnChunk* first = m_terrain->chunkMgr.GetChunk({0, 0});
    ASSERT_TRUE(first && first->FlagTest(CHUNK_FLAG_AWAITING_GEOSET));
    const u32 queued = tasks.TaskCount();

    // One chunk east: column 0 leaves, column 17 comes. Its 17 chunks had three tasks each.
    TrnUpdate(m_terrain, At(9, 8), nullptr, 0);
    EXPECT_EQ(m_terrain->chunkMgr.GetChunkOrNull(0, 0), nullptr);
    EXPECT_EQ(tasks.TaskCount(), queued - 17 * 3 + 17 * 3 + 1);
    m_terrain->update.Run(m_terrain, 1);
    EXPECT_EQ(Log(), "B0 1,0 ");
    m_terrain->update.Run(m_terrain, 5000000);
    EXPECT_EQ(tasks.TaskCount(), 0u);
    EXPECT_EQ(ChunkCount(), 17u * 17u);
    for (u32 y = 0; y < 20; ++y)
        for (u32 x = 0; x < 20; ++x)
            if (CTrnChunk* c = m_terrain->chunkMgr.GetChunkOrNull(x, y)) {
                EXPECT_TRUE(ChunkIsBuilt(c));
                EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_NEW | CHUNK_FLAG_AWAITING_INSTALL)) << x << "," << y;
            }
}

TEST_F(TrnUpdateTest, ReleaseUnlinksNeighboursAndARequestLinksThemAgain) {
    Make(8, 8);
    Settle(At(3, 3));
    CTrnUpdate& u = m_terrain->update;
    CTrnChunk*  c = m_terrain->chunkMgr.GetChunk({2, 2});
    CTrnChunk*  e = m_terrain->chunkMgr.GetChunk({3, 2});
    ASSERT_EQ(c->m_neighbours[TRN_DIR_EAST], e);
    ASSERT_EQ(e->m_neighbours[TRN_DIR_WEST], c);
    // The east neighbour holds forced splits on its west edge; the chunk waits for an install.
    TrnSplitListPush(&e->m_splits[TRN_DIR_WEST], 341);
    e->m_neighbourSplitBits = 1u << TRN_DIR_WEST;
    u.MarkForInstall(c);
    ASSERT_EQ(u.m_installList.Count(), 1u);

    u.ReleaseRect(m_terrain, {2, 2, 3, 3});
    EXPECT_EQ(m_terrain->chunkMgr.GetChunkOrNull(2, 2), nullptr);
    EXPECT_EQ(e->m_neighbours[TRN_DIR_WEST], nullptr);
    EXPECT_EQ(e->m_neighbourSplitBits, 0);
    EXPECT_EQ(m_terrain->chunkMgr.GetChunk({2, 1})->m_neighbours[TRN_DIR_SOUTH], nullptr);
    EXPECT_EQ(u.m_installList.Count(), 0u);

    m_terrain->mapMgr.Heights().At(64, 64) = -41;
    m_terrain->mapMgr.Heights().At(96, 96) = -42;
    u.RequestRect(m_terrain, {2, 2, 3, 3}, TRN_AREA_REBUILD);
    u.Run(m_terrain, 5000000);
    CTrnChunk* again = m_terrain->chunkMgr.GetChunk({2, 2});
    ASSERT_TRUE(ChunkIsBuilt(again));
    EXPECT_EQ(again->m_neighbours[TRN_DIR_EAST], e);
    EXPECT_EQ(e->m_neighbours[TRN_DIR_WEST], again);
    // The forced-split bits follow the neighbours' lists toward the chunk, as their own
    // triangulations left them.
    for (u32 d = 0; d < DIRECTIONS; ++d) {
        const CTrnChunk* n = again->m_neighbours[d];
        ASSERT_NE(n, nullptr);
        EXPECT_EQ((again->m_neighbourSplitBits >> d) & 1, n->m_splits[d ^ 1].count ? 1u : 0u) << d;
    }
    EXPECT_EQ(m_terrain->chunkMgr.GetChunk({2, 1})->m_neighbours[TRN_DIR_SOUTH], again);
    EXPECT_EQ(again->m_cornerHeights[0], -41.0f);
    EXPECT_EQ(again->m_cornerHeights[3], -42.0f);
    EXPECT_EQ(again->m_origin[0], 6144.0f);
    EXPECT_EQ(again->m_origin[1], -6144.0f);
}

TEST_F(TrnUpdateTest, ReleasingAChunkWhileItsTextureIsInProgress) {
    Make(8, 8);
    Settle(At(3, 3));
    CTrnUpdate& u = m_terrain->update;
    // A texture phase that never finds its units.
    m_texturePhase = [](u32*, i64*) { return false; };
    u.Invalidate(m_terrain, {0, 0, 1, 1}, 0);
    u.Run(m_terrain, 5000000);
    EXPECT_EQ(Log(), "T0 0,0 ");
    CTrnChunk* c = m_terrain->chunkMgr.GetChunk({0, 0});
    ASSERT_TRUE(c->FlagTest(CHUNK_FLAG_TEXTURING));
    u.ReleaseRect(m_terrain, {0, 0, 1, 1});
    EXPECT_EQ(Log(), "Tc 0,0 Tf ");
    EXPECT_EQ(m_terrain->taskMgr.TaskCount(), 0u);
    EXPECT_EQ(m_terrain->taskMgr.ActiveTask(), (u32)TASK_NONE);
}

TEST_F(TrnUpdateTest, SwitchedOffUpdatesRunOnlyForWaitChunk) {
    Make(8, 8);
    TrnEnableUpdates(m_terrain, false);
    TrnUpdate(m_terrain, At(3, 3), nullptr, 1);
    const u32 queued = m_terrain->taskMgr.TaskCount();
    EXPECT_GT(queued, 0u);
    m_terrain->update.Run(m_terrain, 5000000);
    m_terrain->update.Flush(m_terrain);
    EXPECT_EQ(m_terrain->taskMgr.TaskCount(), queued);
    EXPECT_EQ(Log(), "");

    CTrnChunk* c = m_terrain->chunkMgr.GetChunk({5, 5});
    m_terrain->update.m_motionFactor = TRN_MOTION_REST;
    m_terrain->update.WaitChunk(m_terrain, c, 1);
    EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_NEW));
    EXPECT_TRUE(m_terrain->update.m_flags & TRN_UPDATE_OFF);
    EXPECT_NE(Log(), "");
    TrnEnableUpdates(m_terrain, true);
    m_terrain->update.Flush(m_terrain);
    EXPECT_EQ(m_terrain->taskMgr.TaskCount(), 0u);
}

TEST_F(TrnUpdateTest, TheLightTaskRelightsTheChunksTiles) {
    Make(4, 4);
    Settle(At(1, 1));
    CTrnMapMgr& map = m_terrain->mapMgr;
    for (u32 y = 0; y <= 128; ++y)
        for (u32 x = 0; x <= 128; ++x)
            map.Heights().At(x, y) = -100.0f - 3.0f * (float)x;  // rising to the east
    m_terrain->update.Invalidate(m_terrain, {1, 2, 2, 3}, TRN_AREA_LIGHT);
    m_terrain->update.Run(m_terrain, 5000000);
    EXPECT_EQ(Log(), "L1,2 T0 1,2 T5 1,2 I1,2 ");
    const Vec3& sun = m_terrain->texMgr.m_lightDir;
    const u8    lit = TrnIntensityOfTile(sun, -160.0f, -160.0f, -157.0f, -163.0f, -160.0f);
    EXPECT_GT(lit, 0);
    for (u32 y = 64; y <= 96; ++y)
        for (u32 x = 32; x <= 64; ++x) {
            const float h = map.Heights().At(x, y);
            ASSERT_EQ(map.Intensity().At(x, y), TrnIntensityOfTile(sun, h, h, h + 3, h - 3, h)) << x << "," << y;
        }
    EXPECT_EQ(map.Intensity().At(31, 64), 0);  // outside the chunk's tiles
    EXPECT_EQ(map.Intensity().At(40, 97), 0);
}

TEST_F(TrnUpdateTest, ATextureQualityChangeRebuildsTheActiveChunksWithinTheCall) {
    Make(8, 8);
    Settle(At(3, 3));
    TrnPrefsSet(MAP_PREF_TEX_QUALITY, m_terrain->texMgr.m_qualityLevel);
    TrnPrefsApply(m_terrain);
    EXPECT_EQ(m_terrain->taskMgr.TaskCount(), 0u);
    EXPECT_EQ(Log(), "");

    TrnPrefsSet(MAP_PREF_TEX_QUALITY, 4);
    TrnPrefsApply(m_terrain);
    EXPECT_EQ(m_terrain->texMgr.m_qualityLevel, 4u);
    EXPECT_EQ(m_terrain->taskMgr.TaskCount(), 0u);
    const std::string log   = Log();
    u32               built = 0;
    for (size_t at = log.find("B1 "); at != std::string::npos; at = log.find("B1 ", at + 1))
        ++built;
    EXPECT_EQ(built, ChunkCount());
    EXPECT_EQ(ChunkCount(), 8u * 8u);
}

TEST_F(TrnUpdateTest, EntryPointsBelongToTheGameThread) {
    // A terrain made and filled on another thread is claimed by its first per-frame call.
    std::thread maker([this] {
        Make(4, 4);
        TrnPrefsApply(m_terrain);
    });
    maker.join();
    TrnUpdate(m_terrain, At(1, 1), nullptr, 1);
#ifndef NDEBUG
    // The owner check is one of the debug build's: an optimised build (NDEBUG) leaves it out.
    EXPECT_DEATH(
        {
            std::thread other([this] { TrnUpdate(m_terrain, At(1, 1), nullptr, 1); });
            other.join();
        },
        "game thread");
#endif
    TrnTerrain wrong;
    wrong.type = 1;
    EXPECT_DEATH(TrnEnableUpdates(&wrong, true), "terrainPtr->type == TERRAIN_TYPE_CLIENT");
}

// A camera flight with random budgets, jumps, unrun frames and texture-quality changes over a
// 64 x 64-chunk terrain: the active rectangle and the chunks that exist always agree, results
// are installed in the order of their generations, and tearing down leaves no handle or block.
TEST_F(TrnUpdateTest, ARandomCameraFlight) {
    Make(64, 64);
    std::mt19937 rng(20241214);
    auto         uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    Vec3         camera  = At(32, 32);
    // Every frame also blends and lights textures: under the sanitizers 600 frames (four
    // quality changes, a dozen jumps) keep the test within seconds.
    const u32 frames = kSanitizedBuild ? 600 : 2000;
    for (u32 frame = 0; frame < frames; ++frame) {
        const u32 dice = rng() % 100;
        if (dice < 2)
            camera = Vec3{uniform(-8000, 3072 * 64 + 8000), uniform(-3072 * 64 - 8000, 8000), 0};
        else
            camera = Vec3{camera.x + uniform(-700, 700), camera.y + uniform(-700, 700), 0};
        if (frame % 50 == 0)
            TrnSetBudget(m_terrain, rng() % MAP_TERRAIN_BUDGETS);
        if (frame % 97 == 0)
            TrnEnableUpdates(m_terrain, rng() % 4 != 0);
        TrnUpdate(m_terrain, camera, nullptr, rng() % 10 != 0);

        if (frame % 150 == 75) {
            const u32 queued  = m_terrain->taskMgr.TaskCount();
            const u32 quality = m_terrain->texMgr.m_qualityLevel;
            TrnPrefsSet(MAP_PREF_TEX_QUALITY, quality);
            TrnPrefsApply(m_terrain);
            ASSERT_EQ(m_terrain->taskMgr.TaskCount(), queued);  // the same quality queues nothing
            TrnPrefsSet(MAP_PREF_TEX_QUALITY, (quality + 1 + rng() % 4) % 5);
            TrnEnableUpdates(m_terrain, true);
            TrnPrefsApply(m_terrain);
            ASSERT_EQ(m_terrain->taskMgr.TaskCount(), 0u);
            for (u32 y = 0; y < 64; ++y)
                for (u32 x = 0; x < 64; ++x)
                    if (const CTrnChunk* c = m_terrain->chunkMgr.GetChunkOrNull(x, y)) {
                        ASSERT_TRUE(ChunkIsBuilt(c) && !c->FlagTest(CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_NEW));
                    }
        }

        const TrnChunkRect& a = m_terrain->update.m_activeRect;
        ASSERT_LE(a.x1 - a.x0, 25u);
        ASSERT_LE(a.y1 - a.y0, 25u);
        if (frame % 20 == 0) {
            for (u32 y = 0; y < 64; ++y)
                for (u32 x = 0; x < 64; ++x)
                    ASSERT_EQ(m_terrain->chunkMgr.GetChunkOrNull(x, y) != nullptr, a.Contains(x, y))
                        << "frame " << frame << " chunk " << x << "," << y;
        }
    }
    TrnEnableUpdates(m_terrain, true);
    m_terrain->update.Flush(m_terrain);
    m_terrain->update.Run(m_terrain, 5000000);
    EXPECT_EQ(m_terrain->taskMgr.TaskCount(), 0u);
    EXPECT_EQ(m_terrain->update.m_installList.Count(), 0u);
    EXPECT_GT(m_productions, frames / 2);
    EXPECT_GT(m_installs, frames / 2);
    EXPECT_EQ(m_outOfOrder, 0u);
    EXPECT_EQ(m_wrongPass, 0u);
    Drop();
}

}  // namespace
