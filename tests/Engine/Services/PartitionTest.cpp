#include "Engine/Services/Partition.h"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

struct Obj {
    int                   id = 0;
    PartitionObjectRecord record;
};

using CellSet = std::set<std::pair<u32, u32>>;  // (column, row)

class PartitionTest : public testing::Test {
protected:
    void Make(float x0, float y0, float x1, float y1, u32 chunkTiles) {
        const float world[4] = {x0, y0, x1, y1};
        m_part.m_objectRecordOffset = (u32)offsetof(Obj, record);
        m_part.Create(world, chunkTiles);
    }
    // The cells the object's tags name, checked against the cells' own lists.
    CellSet TagCells(Obj* obj) {
        CellSet cells;
        for (IPartition::Tag* tag = obj->record.tags.Head(); tag; tag = obj->record.tags.Next(tag)) {
            EXPECT_EQ(tag->object, obj);
            EXPECT_TRUE(cells.insert({tag->column, tag->row}).second) << "two tags in one cell";
            bool inCell = false;
            CPartition::Cell* cell = m_part.GetCell(tag->column, tag->row);
            for (IPartition::Tag* t = cell->tags.Head(); t; t = cell->tags.Next(t))
                inCell |= t == tag;
            EXPECT_TRUE(inCell);
        }
        return cells;
    }
    std::map<std::pair<u32, u32>, IPartition::Tag*> TagsByCell(Obj* obj) {
        std::map<std::pair<u32, u32>, IPartition::Tag*> out;
        for (IPartition::Tag* tag = obj->record.tags.Head(); tag; tag = obj->record.tags.Next(tag))
            out[{tag->column, tag->row}] = tag;
        return out;
    }
    // Every cell whose world rectangle overlaps r (open intervals), computed from the cells'
    // rectangles alone.
    CellSet Expected(const float r[4]) {
        CellSet cells;
        if (!(r[0] < r[2] && r[1] < r[3]))
            return cells;
        for (u32 row = 0; row < m_part.GetRows(); ++row)
            for (u32 column = 0; column < m_part.GetColumns(); ++column) {
                const float* c = m_part.GetCell(column, row)->rect;
                if (c[0] < r[2] && r[0] < c[2] && c[1] < r[3] && r[1] < c[3])
                    cells.insert({column, row});
            }
        return cells;
    }

    // Declared before the partition, so that they outlive it.
    Obj        m_objs[6];
    CPartition m_part;
};

TEST_F(PartitionTest, CreateSizesTheGridFromTheChunkTiles) {
    struct Row {
        float w, h;
        u32   chunk, columns, rows;
    } rows[] = {
        {960, 1920, 2, 5, 10},  // cells of 192 units
        {3072, 1536, 32, 1, 1},  // 3072-unit cells
        {1000, 1000, 4, 3, 3},   // 384-unit cells, rounded to nearest
    };
    for (const Row& row : rows) {
        CPartition part;
        const float world[4] = {-100, 50, -100 + row.w, 50 + row.h};
        part.Create(world, row.chunk);
        EXPECT_EQ(part.GetColumns(), row.columns) << row.w;
        EXPECT_EQ(part.GetRows(), row.rows) << row.h;
    }
    Make(0, 0, 960, 1920, 2);
    const float* top = m_part.GetCell(1, 0)->rect;  // row 0 lies at the top of the world
    EXPECT_EQ(std::vector<float>(top, top + 4), (std::vector<float>{192, 1728, 384, 1920}));
    const float* bottom = m_part.GetCell(4, 9)->rect;
    EXPECT_EQ(std::vector<float>(bottom, bottom + 4), (std::vector<float>{768, 0, 960, 192}));
}

TEST_F(PartitionTest, CreateRejectsChunkSizesOutsideTheGrid) {
    const float world[4] = {0, 0, 960, 960};
    const float huge[4]  = {0, 0, 192 * 256, 192};
    EXPECT_DEATH({ CPartition p; p.Create(world, 3); }, "MathIsPow2");
    EXPECT_DEATH({ CPartition p; p.Create(world, 1); }, "chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY");
    EXPECT_DEATH({ CPartition p; p.Create(world, 64); }, "chunkTilesXy <");
    EXPECT_DEATH({ CPartition p; p.Create(huge, 2); }, "m_dims.x < 256");
    EXPECT_DEATH({ CPartition p; p.QueryCells({0, 0, 1, 1}); }, "m_created");
}

TEST_F(PartitionTest, GetCellRectClipsToTheWorld) {
    Make(0, 0, 960, 1920, 2);
    struct Row {
        float             r[4];
        PartitionCellRect cells;
    } rows[] = {
        {{10, 1900, 20, 1910}, {0, 0, 1, 1}},          // top-left cell
        {{-500, -500, 5000, 5000}, {0, 0, 5, 10}},     // the whole grid
        {{191, 0.5f, 193, 1}, {0, 9, 2, 10}},          // across a column boundary, bottom row
        {{1000, 0, 2000, 100}, {0, 0, 0, 0}},          // right of the world
        {{100, 100, 100, 200}, {0, 0, 0, 0}},          // no width
        {{-50, 2000, 50, 2100}, {0, 0, 0, 0}},         // above the world
    };
    for (const Row& row : rows) {
        const PartitionCellRect got = m_part.GetCellRect(row.r);
        EXPECT_EQ(std::vector<u32>({got.x0, got.y0, got.x1, got.y1}),
                  std::vector<u32>({row.cells.x0, row.cells.y0, row.cells.x1, row.cells.y1}))
            << row.r[0] << "," << row.r[1];
    }
}

TEST_F(PartitionTest, SameRectangleKeepsTagsAndAOneCellMoveChangesOneColumn) {
    Make(0, 0, 960, 1920, 2);
    Obj& obj = m_objs[0];
    const float r[4] = {200, 200, 500, 500};  // columns 1-2, rows 7-8
    const u32 packed = m_part.UpdateRect(&obj, r);
    EXPECT_EQ(packed, PartitionPackRect({1, 7, 3, 9}));
    EXPECT_EQ(obj.record.rect, packed);
    const auto before = TagsByCell(&obj);
    EXPECT_EQ(before.size(), 4u);

    EXPECT_EQ(m_part.UpdateRect(&obj, r), packed);
    EXPECT_EQ(TagsByCell(&obj), before);

    const float moved[4] = {392, 200, 692, 500};  // one cell right: columns 2-3
    EXPECT_EQ(m_part.UpdateRect(&obj, moved), PartitionPackRect({2, 7, 4, 9}));
    const auto after = TagsByCell(&obj);
    EXPECT_EQ(TagCells(&obj), (CellSet{{2, 7}, {3, 7}, {2, 8}, {3, 8}}));
    // The column both cover keeps its very tags.
    EXPECT_EQ(after.at({2, 7}), before.at({2, 7}));
    EXPECT_EQ(after.at({2, 8}), before.at({2, 8}));
    EXPECT_TRUE(m_part.GetCell(1, 7)->tags.IsEmpty());

    const float down[4] = {392, 8, 692, 308};  // one row down: rows 8-9
    m_part.UpdateRect(&obj, down);
    EXPECT_EQ(TagCells(&obj), (CellSet{{2, 8}, {3, 8}, {2, 9}, {3, 9}}));
    EXPECT_EQ(TagsByCell(&obj).at({2, 8}), before.at({2, 8}));
}

TEST_F(PartitionTest, RandomUpdatesTagExactlyTheOverlappedCells) {
    Make(-960, -480, 960, 1440, 2);  // 10 x 10 cells
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-1300, 1800);
    std::uniform_int_distribution<int> size(0, 700);
    Obj* objs = m_objs;
    for (int step = 0; step < 3000; ++step) {
        Obj& obj = objs[rng() % 6];
        if (rng() % 20 == 0) {
            m_part.Remove(&obj);
            EXPECT_TRUE(obj.record.tags.IsEmpty());
            EXPECT_EQ(obj.record.rect, 0u);
            continue;
        }
        // Half-unit coordinates never lie on a cell boundary.
        const float x = (float)coord(rng) + 0.5f, y = (float)coord(rng) + 0.5f;
        const float r[4] = {x, y, x + (float)size(rng), y + (float)size(rng)};
        const float clipped[4] = {std::max(r[0], -960.0f), std::max(r[1], -480.0f), std::min(r[2], 960.0f),
                                  std::min(r[3], 1440.0f)};
        const CellSet want = Expected(clipped);
        const PartitionCellRect old = PartitionUnpackRect(obj.record.rect);
        const u32 packed = m_part.UpdateRect(&obj, r);
        ASSERT_EQ(TagCells(&obj), want) << "step " << step << " from " << old.x0 << "," << old.y0 << "," << old.x1
                                        << "," << old.y1 << " to " << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
        EXPECT_EQ(packed, obj.record.rect);
        EXPECT_EQ(packed == 0, want.empty());
        if (!want.empty()) {
            const PartitionCellRect c = PartitionUnpackRect(packed);
            EXPECT_EQ((size_t)(c.x1 - c.x0) * (c.y1 - c.y0), want.size());
        }
    }
    // Every cell's list holds only tags of live objects, and their total matches.
    size_t cellTags = 0, objTags = 0;
    for (u32 row = 0; row < 10; ++row)
        for (u32 column = 0; column < 10; ++column)
            cellTags += m_part.GetCell(column, row)->tags.Count();
    for (Obj& obj : m_objs)
        objTags += obj.record.tags.Count();
    EXPECT_EQ(cellTags, objTags);
}

TEST_F(PartitionTest, QueryListsNonEmptyCellsRowByRow) {
    Make(0, 0, 960, 1920, 2);
    Obj &a = m_objs[0], &b = m_objs[1];
    const float ra[4] = {10, 1800, 300, 1900};  // cells (0,0) and (1,0)
    const float rb[4] = {400, 1400, 500, 1500};  // cell (2,2)
    m_part.UpdateRect(&a, ra);
    m_part.UpdateRect(&b, rb);

    m_part.QueryCells({0, 0, 5, 10});
    std::vector<CPartition::Cell*> want = {m_part.GetCell(0, 0), m_part.GetCell(1, 0), m_part.GetCell(2, 2)};
    EXPECT_EQ(std::vector<CPartition::Cell*>(m_part.GetResults().begin(), m_part.GetResults().end()), want);

    m_part.QueryCells({1, 0, 200, 200});  // clamped to the grid
    EXPECT_EQ(m_part.GetResults().Count(), 2u);

    m_part.QueryCells({6, 0, 9, 3});  // entirely outside the grid
    EXPECT_EQ(m_part.GetResults().Count(), 0u);
    const float outside[4] = {2000, 0, 2500, 100};
    m_part.QueryCells(m_part.GetCellRect(outside));
    EXPECT_EQ(m_part.GetResults().Count(), 0u);
}

TEST_F(PartitionTest, OutsideRectangleClearAndRecreateResetTheRecords) {
    Make(0, 0, 960, 1920, 2);
    Obj &a = m_objs[0], &b = m_objs[1];
    const float r[4] = {10, 10, 500, 500};
    m_part.UpdateRect(&a, r);
    m_part.UpdateCircle(&b, 300, 960, 100);  // the square 200..400 x 860..1060
    EXPECT_EQ(TagCells(&b), (CellSet{{1, 4}, {2, 4}, {1, 5}, {2, 5}}));
    a.record.stamp[0] = b.record.stamp[1] = 5;

    const float away[4] = {-500, -500, -10, -10};
    EXPECT_EQ(m_part.UpdateRect(&a, away), 0u);
    EXPECT_TRUE(a.record.tags.IsEmpty());
    EXPECT_EQ(a.record.stamp[0], -1);

    m_part.Clear();
    EXPECT_TRUE(b.record.tags.IsEmpty());
    EXPECT_EQ(b.record.rect, 0u);
    EXPECT_EQ(b.record.stamp[1], -1);
    m_part.QueryCells({0, 0, 5, 10});
    EXPECT_EQ(m_part.GetResults().Count(), 0u);

    // A tagged object is let go when the grid is built again.
    m_part.UpdateRect(&a, r);
    const float world[4] = {0, 0, 1920, 1920};
    m_part.Create(world, 2);
    EXPECT_TRUE(a.record.tags.IsEmpty());
    EXPECT_EQ(m_part.GetColumns(), 10u);
}

// The visibility rows of a level are the map's window of 25 chunks around the centre's chunk:
// a world point's bit lies at (its chunk - the centre's chunk + 12) chunks into the window plus
// its cell within its chunk. Cells within the query range whose bit is set in either view come
// back with their marks; cells beyond the range, without tags or without a bit do not.
TEST_F(PartitionTest, QueryVisibleReadsTheVisibilityRowsAroundTheCentre) {
    struct Level {
        u32 chunkTiles, level, range;
    } levels[] = {{8, 2, 7}, {16, 3, 4}};
    for (const Level& lv : levels) {
        Make(0, 0, 32 * 3072, 32 * 3072, lv.chunkTiles);
        m_part.m_visLevel   = lv.level;
        m_part.m_queryRange = lv.range;
        const float cell    = 96.0f * (float)lv.chunkTiles;
        const float y1      = 32 * 3072;
        const float centre[2] = {20 * 3072 + 100, y1 - (10 * 3072 + 2000)};
        const u32   cells = 400 >> lv.level, words = (cells + 31) / 32;
        std::vector<u32> normal(words * cells), reflection(words * cells);
        auto bitOf = [&](float x, float y, std::vector<u32>& rows) {
            const s32 perChunk = (s32)(32 / lv.chunkTiles);
            const s32 vx = ((s32)(x / 3072) - (s32)(centre[0] / 3072) + 12) * perChunk +
                           (s32)std::fmod(x, 3072.0f) / (s32)cell;
            const s32 vy = ((s32)((y1 - y) / 3072) - (s32)((y1 - centre[1]) / 3072) + 12) * perChunk +
                           (s32)std::fmod(y1 - y, 3072.0f) / (s32)cell;
            ASSERT_TRUE(vx >= 0 && vy >= 0 && vx < (s32)cells && vy < (s32)cells);
            rows[(u32)vy * words + (u32)vx / 32] |= 1u << (vx & 31);
        };
        struct Place {
            float dx, dy;  // in cells from the centre
            bool  normalBit, reflectionBit;
            u8    mark;  // 0: not a result
        } places[] = {
            {0, 0, true, true, 3},                                        // the centre's cell
            {(float)lv.range, 0, true, false, 1},                         // the edge of the range
            {(float)lv.range + 1, 0, true, true, 0},                      // beyond it
            {-3, -(float)lv.range, false, true, 2},                       // north-west, reflection only
            {2, 2, false, false, 0},                                      // no bit
        };
        std::map<CPartition::Cell*, u8> want;
        for (u32 i = 0; i < std::size(places); ++i) {
            const Place& p = places[i];
            const float  x = centre[0] + p.dx * cell, y = centre[1] - p.dy * cell;
            m_part.UpdateCircle(&m_objs[i], x, y, 1);
            if (p.normalBit)
                bitOf(x, y, normal);
            if (p.reflectionBit)
                bitOf(x, y, reflection);
            if (p.mark)
                want[m_part.GetCell((u32)(x / cell), (u32)((y1 - y) / cell))] = p.mark;
        }
        bitOf(centre[0] - cell, centre[1], normal);  // a visible cell without tags
        m_part.QueryVisible(centre, normal.data(), reflection.data());
        std::map<CPartition::Cell*, u8> got;
        ASSERT_EQ(m_part.GetResultMarks().Count(), m_part.GetResults().Count());
        for (u32 i = 0; i < m_part.GetResults().Count(); ++i)
            got[m_part.GetResults()[i]] = m_part.GetResultMarks()[i];
        EXPECT_EQ(got, want) << lv.chunkTiles;
        // Rows first: the north-west cell comes before the centre's.
        ASSERT_EQ(m_part.GetResults().Count(), 3u);
        EXPECT_EQ(m_part.GetResultMarks()[0], 2u);
        // Without reflection rows only the normal view's cells remain.
        m_part.QueryVisible(centre, normal.data(), nullptr);
        EXPECT_EQ(m_part.GetResults().Count(), 2u);
        for (Obj& obj : m_objs)
            if (!obj.record.tags.IsEmpty())
                m_part.Remove(&obj);
    }
    // A centre outside the world is clamped onto its edge: the corner cell is still found.
    Make(0, 0, 32 * 3072, 32 * 3072, 8);
    m_part.m_visLevel   = 2;
    m_part.m_queryRange = 7;
    m_part.UpdateCircle(&m_objs[0], 10, 10, 1);  // column 0, the bottom row
    std::vector<u32> all(4 * 100, 0xFFFFFFFF);
    const float      below[2] = {-5000, -5000};
    m_part.QueryVisible(below, all.data(), nullptr);
    ASSERT_EQ(m_part.GetResults().Count(), 1u);
    EXPECT_EQ(m_part.GetResults()[0], m_part.GetCell(0, 127));
    m_part.Remove(&m_objs[0]);
}

TEST(PartitionWindowRectTest, MovesFineCellsIntoTheCoarseWindow) {
    struct Row {
        s32 rect[4];
        s32 origin[2];
        u32 level;
        s32 out[4];
    } rows[] = {
        {{10, 5, 14, 9}, {1, 0}, 2, {54, 53, 58, 57}},  // 4 fine cells a coarse one
        {{0, 0, 4, 4}, {20, 20}, 4, {0, 0, 4, 4}},       // clamped at 0, size kept
        {{3, 17, 5, 20}, {0, 1}, 4, {15, 28, 17, 31}},   // level 4: coarse = fine
        {{33, 1, 40, 2}, {2, 0}, 0, {193, 193, 200, 194}},  // 16 fine cells a coarse one
    };
    for (const Row& row : rows) {
        s32 out[4];
        PartitionWindowRect(row.rect, row.origin, row.level, out);
        EXPECT_EQ(std::vector<s32>(out, out + 4), std::vector<s32>(row.out, row.out + 4)) << row.rect[0];
    }
}

}  // namespace

// Oracle: a Boost.Geometry rtree of the same rectangles, kept through the same moves and
// removals. Every object the rtree finds overlapping a query (inside the world) must be reached
// through the query's cells, and every object reached must share a cell with the query.
TEST(PartitionOracle, QueriesAgreeWithABoostRtree) {
    namespace bg  = boost::geometry;
    namespace bgi = boost::geometry::index;
    using Box     = bg::model::box<bg::model::d2::point_xy<double>>;
    using Value   = std::pair<Box, int>;

    struct Item {
        PartitionObjectRecord record;
        s32                   stamp = 0;
        bool                  live  = false;
        Box                   box;
    };
    const float world[4] = {-3072, -3072, 6144, 3072};
    std::vector<Item> items(400);  // outlives the partition
    CPartition  part;
    part.m_objectRecordOffset = (u32)offsetof(Item, record);
    part.Create(world, 4);  // 24 x 16 cells of 384 units
    bgi::rtree<Value, bgi::quadratic<16>> tree;

    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> px(-3500, 6500), py(-3500, 3500), size(1, 900);
    int reached = 0;
    for (int step = 0; step < 20000; ++step) {
        const int id = (int)(rng() % items.size());
        Item& item = items[id];
        if (item.live) {
            tree.remove(Value(item.box, id));
            item.live = false;
        }
        if (rng() % 8 == 0) {
            part.Remove(&item);
        } else {
            const float x = px(rng), y = py(rng), w = size(rng), h = size(rng);
            const float r[4] = {x, y, x + w, y + h};
            if (part.UpdateRect(&item, r)) {
                item.box  = Box({std::max(r[0], world[0]), std::max(r[1], world[1])},
                                {std::min(r[2], world[2]), std::min(r[3], world[3])});
                item.live = true;
                tree.insert(Value(item.box, id));
            }
        }
        if (step % 20)
            continue;
        const float qx = px(rng), qy = py(rng);
        const float q[4] = {qx, qy, qx + size(rng), qy + size(rng)};
        const PartitionCellRect cells = part.GetCellRect(q);
        part.QueryCells(cells);
        ++part.m_queryStamp;
        std::set<int> found;
        for (CPartition::Cell* cell : part.GetResults())
            for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
                Item* it = (Item*)tag->object;
                if (it->stamp == part.m_queryStamp)
                    continue;
                it->stamp = part.m_queryStamp;
                found.insert((int)(it - items.data()));
            }
        const Box qb({std::max(q[0], world[0]), std::max(q[1], world[1])},
                     {std::min(q[2], world[2]), std::min(q[3], world[3])});
        std::vector<Value> hits;
        if (bg::get<bg::min_corner, 0>(qb) < bg::get<bg::max_corner, 0>(qb) &&
            bg::get<bg::min_corner, 1>(qb) < bg::get<bg::max_corner, 1>(qb))
            tree.query(bgi::intersects(qb), std::back_inserter(hits));
        for (const Value& v : hits)
            ASSERT_TRUE(found.count(v.second)) << "step " << step << " misses " << v.second;
        for (int f : found) {
            ASSERT_TRUE(items[f].live) << "step " << step << " a removed object " << f;
            const PartitionCellRect own = PartitionUnpackRect(items[f].record.rect);
            EXPECT_TRUE(own.x0 < cells.x1 && cells.x0 < own.x1 && own.y0 < cells.y1 && cells.y0 < own.y1)
                << "step " << step;
        }
        reached += (int)hits.size();
    }
    EXPECT_GT(reached, 1000);
}
