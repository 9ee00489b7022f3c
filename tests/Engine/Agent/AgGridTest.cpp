#include "AgentTestUtil.h"

#include "Engine/Map/Map.h"

#include <malloc.h>
#include <math.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AG_GRID_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define AG_GRID_TEST_SANITIZED 1
#endif
#endif
#ifdef AG_GRID_TEST_SANITIZED
#include "Support/SanitizerAllocator.h"
#endif

namespace {

// Heap bytes in use (the sanitizers keep their own heap).
long long HeapInUse() {
#ifdef AG_GRID_TEST_SANITIZED
    return (long long)__sanitizer_get_current_allocated_bytes();
#else
    return (long long)mallinfo2().uordblks;
#endif
}

TEST(AgMap, CellRectOfACircle) {
    const struct {
        float      x, y, r;
        AgCellRect expected;
    } rows[] = {
        {4096, 100, 0, {1, 0, 3, 1}},           // an edge on a boundary also covers the cell beyond
        {1000, 1000, 50, {0, 0, 1, 1}},
        {2047, -1, 2, {0, -1, 2, 1}},
        {300000, 5000, 100, {146, 2, 147, 3}}, // beyond the reach of a signed byte
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(AgMap::CellRect({row.x, row.y}, row.r), row.expected);
    }
}

// A grid laid out again while agents are filed keeps them in the cells of their coordinates, so
// that leaving takes an agent out of every cell it was in; cells outside the new layout go.
TEST(AgMap, NewDimensionsKeepAgentsInTheirCells) {
    AgMap map;
    map.SetDims({-1, -1, 6, 6});
    AgCellRect stored7{}, stored8{};
    map.Update(0, 7, &stored7, {0, 0, 1, 1});
    map.Update(0, 8, &stored8, {5, 4, 6, 6});
    map.SetDims({-3, -1, 5, 5});  // wider to the west, narrower to the east and south
    CBitArray result;
    map.Query(&result, 0, {0, 0, 1, 1});
    EXPECT_TRUE(result.TestBit(7));
    map.Query(&result, 0, map.Dims());
    EXPECT_TRUE(result.TestBit(7));
    EXPECT_FALSE(result.TestBit(8));  // its cells lay beyond the new layout
    map.Update(0, 7, &stored7, {});
    map.Update(0, 8, &stored8, {});
    map.Query(&result, 0, map.Dims());
    EXPECT_EQ(result.Count(), 0u);
}

TEST(AgMap, ClampUpdateAndQuery) {
    AgMap map;
    map.SetDims({-1, -1, 6, 6});
    AgCellRect rect{10, 2, 12, 3};  // wholly outside along x: an empty column
    map.Clamp(&rect);
    EXPECT_EQ(rect, (AgCellRect{6, 2, 6, 3}));

    AgCellRect stored{};
    EXPECT_TRUE(map.Update(0, 7, &stored, {-3, 0, 1, 2}));
    EXPECT_EQ(stored, (AgCellRect{-1, 0, 1, 2}));
    EXPECT_FALSE(map.Update(0, 7, &stored, {-1, 0, 1, 2}));  // the same rectangle changes nothing
    AgCellRect other{};
    map.Update(0, 40, &other, {0, 1, 2, 2});
    CBitArray result;
    map.Query(&result, 0, {0, 1, 1, 2});
    EXPECT_EQ(result.FindSet(0, ~0u), 7u);
    EXPECT_TRUE(result.TestBit(40));
    map.Query(&result, 1, {-1, -1, 6, 6});
    EXPECT_EQ(result.FindSet(0, ~0u), BITARRAY_NONE);
    map.Update(0, 7, &stored, {});  // leaves every cell
    map.Query(&result, 0, {-1, -1, 6, 6});
    EXPECT_FALSE(result.TestBit(7));
    EXPECT_TRUE(result.TestBit(40));
}

// An agent near the id limit walked over 256 cells, one at a time: each cell it entered grew to
// its 2^20 bits (128 KB) and, left empty, gives them back, so the grid ends holding one such cell
// (it held 32 MB before).
TEST(AgMap, CellsLeftEmptyGiveTheirBitsBack) {
    AgMap map;
    map.SetDims({0, 0, 16, 16});
    const AgentId id = AGENT_ID_LIMIT - 1;
    AgCellRect stored{};
    const long long before = HeapInUse();
    for (i16 cy = 0; cy < 16; ++cy)
        for (i16 cx = 0; cx < 16; ++cx)
            ASSERT_TRUE(map.Update(0, id, &stored, {cx, cy, (i16)(cx + 1), (i16)(cy + 1)}));
    EXPECT_LT(HeapInUse() - before, 1 << 20);
    CBitArray result;
    map.Query(&result, 0, {15, 15, 16, 16});
    EXPECT_EQ(result.FindSet(0, ~0u), id);
    map.Query(&result, 0, {0, 0, 16, 15});
    EXPECT_EQ(result.FindSet(0, ~0u), BITARRAY_NONE);
    EXPECT_TRUE(map.Update(0, id, &stored, {0, 0, 2, 1}));  // back to cells it left
    map.Query(&result, 0, {0, 0, 2, 1});
    EXPECT_EQ(result.FindSet(0, ~0u), id);
}

TEST_F(AgentTest, WorldRectGrowsBy1024AndSizesTheGrids) {
    float4 rect{0, 0, 10000, 10000};
    AgentSetWorldRect(&rect);
    const float4* dims = AgentGetWorldDims();
    EXPECT_EQ(dims->x0, -1024);
    EXPECT_EQ(dims->y0, -1024);
    EXPECT_EQ(dims->x1, 11024);
    EXPECT_EQ(dims->y1, 11024);
    for (const AgWorld& w : Context()->world)
        EXPECT_EQ(w.map.Dims(), (AgCellRect{-1, -1, 6, 6}));
}

// The map core hands every loaded map's rectangle up to the agents through the table the agent
// layer filled at start: here the 6144 x 6144 default map.
TEST_F(AgentTest, MapLoadGivesTheWorldsTheMapsRectangle) {
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    const float4* dims = AgentGetWorldDims();
    EXPECT_EQ(dims->x0, -3072 - 1024);
    EXPECT_EQ(dims->y0, -3072 - 1024);
    EXPECT_EQ(dims->x1, 3072 + 1024);
    EXPECT_EQ(dims->y1, 3072 + 1024);
    for (const AgWorld& w : Context()->world)
        EXPECT_EQ(w.map.Dims(), (AgCellRect{-2, -2, 3, 3}));
    MapUnload();
}

TEST_F(AgentTest, BadWorldRectIsRefused) {
    const float4 rows[] = {
        {NAN, 0, 100, 100},
        {0, 0, INFINITY, 100},
        {0, 0, 70000000, 100},  // cells past 32767
        {100, 0, 0, 100},       // inverted
    };
    for (const float4& rect : rows) {
        AgTestErrors().clear();
        AgentSetWorldRect(&rect);
        EXPECT_FALSE(AgentHasWorldRect());
        ASSERT_EQ(AgTestErrors().size(), 1u);
        EXPECT_NE(AgTestErrors()[0].find("map rectangle"), std::string::npos);
    }
    AgentCreateParams p{};
    p.world = WORLD_SYNC;
    p.id = 3;
    p.kind = AGENT_DEF_CHAR;
    p.position = AgentPointMake(10, 10);
    EXPECT_EQ(AgAgentCreate(p), nullptr);  // no agent until a valid rectangle
    EXPECT_EQ(Context()->world[WORLD_SYNC].agentArray.Count(), 0u);
}

// A map far from the origin: cells 146 and 147 hold the two agents, and a move of one towards
// the other meets it.
TEST_F(AgentTest, NeighboursAcrossTheFormerByteLimit) {
    float4 rect{300000, 0, 310000, 10000};
    AgentSetWorldRect(&rect);
    Add(1, {301000, 5000});
    Add(2, {301400, 5000});
    AgentPoint target = AgentPointMake(305000, 5000);
    AgentMoveTo(1, &target, 1.0f, 1, 9);
    // Agent 2 lies in the next cell: the mover finds it when it enters that cell (8 units, 80 ms,
    // handled at the end of the 64 ms slot, 127 ms). Contact at distance 20 + 20 + 56 = 96,
    // after 304 units (3,040 ms), handled at the end of its slot (3,071 ms).
    EXPECT_EQ(Async(1)->m_timeCellEvent, 80u);
    EXPECT_EQ(Async(1)->m_timeRadiusEvent, 0u);
    Advance(200);
    EXPECT_NEAR(Async(1)->m_timeRadiusEvent, 3040u, 1);
    Advance(2900);
    auto stopped = Notes(AGENT_NOTIFY_MOVE_STOPPED);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].agent, 1u);
    EXPECT_EQ(stopped[0].word, 9u);
    EXPECT_FLOAT_EQ(Pos(1).x, 301000 + 307.1f);
}

// A circle that already passes the grid's edge on the side it moves to has no cell to enter
// there: that side plans no cell event (the axis waits for the 60 s horizon), instead of one
// at every 64 ms slot until the arrival, which made a slow agent of a server's time step of
// days cost millions of timer runs. The grid (the world rectangle 0..20000 grown by 1024) spans
// cells -1..10 on each axis, its edges at -2048 and 22528.
TEST_F(AgentTest, CircleAtTheGridsEdgePlansNoCellEventTowardsIt) {
    const struct {
        const char* what;
        float2      from, to;
        u32         cellEvent;  // after the move's start at 0
    } rows[] = {
        {"outwards past the high edge", {21000, 10000}, {21024, 10000}, 60000},
        {"outwards past the low edge", {-1000, 10000}, {-1024, 10000}, 60000},
        {"outwards past the top", {10000, 21000}, {10000, 21024}, 60000},
        // From the edge inwards, and along it: the cells ahead are still entered in time.
        // (x - 2028 = 18972, 540 past cell 9's start at 18432: 5.4 s at 100 units/s.)
        {"inwards from the high edge", {21000, 10000}, {15000, 10000}, 5400},
        // (y + 2028 = 12028, 260 short of cell 6 at 12288: 2.6 s.)
        {"along the high edge", {21000, 10000}, {21000, 15000}, 2600},
    };
    AgentId id = 0;
    for (const auto& row : rows) {
        Add(++id, {row.from.x, row.from.y, 2000, 0, 100});
        const AgentPoint target = AgentPointMake(row.to.x, row.to.y);
        AgentMoveTo(id, &target, 1.0f, 1, 0);
        EXPECT_EQ(Async(id)->m_timeCellEvent, row.cellEvent) << row.what;
    }
}

}  // namespace
