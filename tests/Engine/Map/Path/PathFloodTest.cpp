// The ground's walkable outline: slope classes and the flood's step rule over ramps, the terrain
// flag, portal lines through a wall, seeds in the border and outside the grid, refused input, the
// traced outlines against the flooded area, the simplification's survivors and the shuffle.
#include "Engine/Map/Path/PathFlood.h"

#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float ORIGIN_X = 1000.0f, ORIGIN_Y = 2000.0f;

struct Terrain {
    u32                w = 0, h = 0;
    std::vector<float> heights;
};

// Columns of heights rising (smaller values) by the given slope per cell, the same in every row.
Terrain Ramp(const std::vector<float>& degrees, u32 h, float sign = -1.0f) {
    Terrain t;
    t.w = (u32)degrees.size() + 1;
    t.h = h;
    std::vector<float> column(t.w, 0.0f);
    for (size_t i = 0; i < degrees.size(); ++i)
        column[i + 1] = column[i] + sign * 96.0f * std::tan(degrees[i] * (float)std::numbers::pi / 180.0f);
    for (u32 y = 0; y < h; ++y)
        t.heights.insert(t.heights.end(), column.begin(), column.end());
    return t;
}

PathFloodInput Input(const Terrain& t, const std::vector<float2>& seeds, const std::vector<float2>& portals = {}) {
    PathFloodInput in;
    in.width            = t.w;
    in.height           = t.h;
    in.heights          = t.heights.data();
    in.originX          = ORIGIN_X;
    in.originY          = ORIGIN_Y;
    in.seedCount        = (u32)seeds.size();
    in.seeds            = seeds.data();
    in.portalPointCount = (u32)portals.size();
    in.portalPoints     = portals.data();
    return in;
}

// The world centre of height cell (x, y).
float2 CellCentre(u32 x, u32 y) { return {ORIGIN_X + 96.0f * (float)x + 48.0f, ORIGIN_Y - 96.0f * (float)y - 48.0f}; }

// Flooded triangles in each flood-grid column.
std::vector<u32> FloodedColumns(const PathFloodGrid& grid) {
    std::vector<u32> out(grid.Columns(), 0);
    for (u32 r = 0; r < grid.Rows(); ++r)
        for (u32 c = 0; c < grid.Columns(); ++c)
            for (u32 k = 0; k < 2; ++k)
                out[c] += (grid.Triangles()[grid.Index(c, r, k)].flags & PATH_FLOOD_FLOODED) ? 1 : 0;
    return out;
}

PathFloodGrid FloodAll(const PathFloodInput& in) {
    PathFloodGrid grid;
    EXPECT_TRUE(grid.Prepare(in));
    for (u32 i = 0; i < in.seedCount; ++i) {
        u32 t = 0;
        if (grid.SeedTriangle(in.seeds[i], &t))
            grid.Flood(t);
    }
    return grid;
}

double SignedArea(const std::vector<PathFloodVertex>& outline) {
    double sum = 0.0;
    for (size_t i = 0; i + 1 < outline.size(); ++i)
        sum += (double)outline[i].x * outline[i + 1].y - (double)outline[i + 1].x * outline[i].y;
    return sum / 2.0;
}

}  // namespace

// GEOS as the oracle of the flooded area: the union of the flooded triangles, and the traced
// outlines as lines.
namespace path_flood_geos {

class Geos {
public:
    Geos() : m_context(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(m_context); }
    Geos(const Geos&)            = delete;
    Geos& operator=(const Geos&) = delete;

    GEOSContextHandle_t operator*() const { return m_context; }

    // A polygon or line string of points (world coordinates).
    GEOSGeometry* Ring(const std::vector<std::array<double, 2>>& points, bool polygon) const {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(m_context, (unsigned)points.size(), 2);
        for (unsigned i = 0; i < points.size(); ++i)
            GEOSCoordSeq_setXY_r(m_context, seq, i, points[i][0], points[i][1]);
        if (!polygon)
            return GEOSGeom_createLineString_r(m_context, seq);
        return GEOSGeom_createPolygon_r(m_context, GEOSGeom_createLinearRing_r(m_context, seq), nullptr, 0);
    }

private:
    GEOSContextHandle_t m_context;
};

// The union of the flooded triangles of the grid (lattice to world as the flood grid places it).
GEOSGeometry* FloodedUnion(const Geos& geos, const PathFloodGrid& grid, float originX, float originY) {
    auto corner = [&](u32 gx, u32 gy) {
        return std::array<double, 2>{(double)originX - 96.0 + 96.0 * gx, (double)originY + 96.0 - 96.0 * gy};
    };
    std::vector<GEOSGeometry*> triangles;
    for (u32 r = 0; r < grid.Rows(); ++r)
        for (u32 c = 0; c < grid.Columns(); ++c)
            for (u32 k = 0; k < 2; ++k) {
                if (!(grid.Triangles()[grid.Index(c, r, k)].flags & PATH_FLOOD_FLOODED))
                    continue;
                const std::vector<std::array<double, 2>> ring =
                    k == 0 ? std::vector{corner(c, r), corner(c + 1, r), corner(c, r + 1), corner(c, r)}
                           : std::vector{corner(c + 1, r), corner(c + 1, r + 1), corner(c, r + 1), corner(c + 1, r)};
                triangles.push_back(geos.Ring(ring, true));
            }
    GEOSGeometry* all = GEOSGeom_createCollection_r(*geos, GEOS_GEOMETRYCOLLECTION, triangles.data(),
                                                    (unsigned)triangles.size());
    GEOSGeometry* out = GEOSUnaryUnion_r(*geos, all);
    GEOSGeom_destroy_r(*geos, all);
    return out;
}

}  // namespace path_flood_geos

// Ramps of cells, flooded from the first cell: a steep cell is entered only from a neighbour
// whose slope differs by less than the step limit; a blocked one never; the limits follow the
// map type.
TEST(PathFlood, StepRuleOverRamps) {
    struct Row {
        const char*        name;
        u32                mapType;
        std::vector<float> degrees;  // per height cell, left to right
        u32                floodedCells;  // height cells flooded from the left
    };
    const Row rows[] = {
        {"flat", 0, {0, 0, 0, 0, 0}, 5},
        {"steep straight from flat", 0, {0, 0, 33, 0, 0}, 2},
        {"steep from a gentle slope", 0, {0, 20, 33, 33, 0}, 5},
        {"blocked from a steep slope", 0, {0, 20, 33, 37, 0}, 3},
        {"steeper map type allows 38", 2, {0, 0, 38, 0, 0}, 5},
        {"steeper map type: 43 is steep", 2, {0, 0, 43, 0, 0}, 2},
        {"steeper map type: step limit 10", 2, {0, 30, 43, 0, 0}, 2},
        {"steeper map type: within 10", 2, {0, 35, 43, 0, 0}, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Terrain       t = Ramp(row.degrees, 4);
        std::vector<float2> seeds = {CellCentre(0, 1)};
        PathFloodInput      in = Input(t, seeds);
        in.mapType             = row.mapType;
        const PathFloodGrid grid = FloodAll(in);
        const std::vector<u32> cols = FloodedColumns(grid);
        // Height cell x is flood column x + 1; the column after the last cell copies it.
        u32 cells = 0;
        while (cells < row.degrees.size() && cols[cells + 1] == 2 * (t.h - 1) + 2)
            ++cells;
        EXPECT_EQ(cells, row.floodedCells);
        for (u32 c = cells + 1; c <= row.degrees.size(); ++c)
            EXPECT_EQ(cols[c], 0u) << "column " << c;
        EXPECT_EQ(cols[0], 0u);
        EXPECT_EQ(cols[grid.Columns() - 1], 0u);
    }
}

// With the terrain flag, a triangle whose first corner is at or below 0 is walkable however
// steep; without it the same slope blocks everything but the seed's own cell.
TEST(PathFlood, TerrainFlagAndSeedCell) {
    const Terrain       t = Ramp({60, 60, 60, 60}, 4, +1.0f);
    std::vector<float2> seeds = {CellCentre(1, 1)};
    PathFloodInput      in = Input(t, seeds);
    in.terrainFlag         = true;
    u32 flooded = 0;
    for (const u32 n : FloodedColumns(FloodAll(in)))
        flooded += n;
    EXPECT_EQ(flooded, 2 * t.w * t.h);  // every inner triangle, the copied column and row too

    in.terrainFlag = false;
    flooded        = 0;
    for (const u32 n : FloodedColumns(FloodAll(in)))
        flooded += n;
    EXPECT_EQ(flooded, 2u);
}

// A blocked ridge splits the ground; a portal line across it clears the cells it crosses.
TEST(PathFlood, PortalLineOpensWall) {
    const Terrain       t = Ramp({0, 0, 60, -60, 0, 0}, 5);
    std::vector<float2> seeds = {CellCentre(0, 2)};
    const std::vector<u32> without = FloodedColumns(FloodAll(Input(t, seeds)));
    EXPECT_EQ(without[5], 0u);
    EXPECT_EQ(without[6], 0u);

    std::vector<float2> portal = {CellCentre(1, 2), CellCentre(4, 2)};
    const PathFloodGrid grid = FloodAll(Input(t, seeds, portal));
    const std::vector<u32> with = FloodedColumns(grid);
    EXPECT_GT(with[5], 0u);
    EXPECT_GT(with[6], 0u);
    // The crossed cells are marked, those around them near.
    EXPECT_EQ(grid.Triangles()[grid.Index(3, 3, 0)].flags & 0x30u, 0x30u);
    EXPECT_EQ(grid.Triangles()[grid.Index(3, 1, 1)].flags & 0x30u, 0x20u);
}

// Seeds: one in a border cell floods nothing; one outside the grid is skipped with an Error line;
// two in one area give its outline twice.
TEST(PathFlood, Seeds) {
    {
        const Terrain               t = Ramp({0, 0, 0, 0, 0}, 5);
        std::vector<float2>         seeds = {{ORIGIN_X - 50.0f, ORIGIN_Y - 200.0f}};
        std::vector<PathBspSegment> segments;
        EXPECT_TRUE(PathFlood(Input(t, seeds), &segments));
        EXPECT_TRUE(segments.empty());
    }
    // Seeds far from the edges: their marks do not reach the outline's simplification.
    const Terrain               t = Ramp(std::vector<float>(11, 0.0f), 12);
    std::vector<PathBspSegment> once;
    {
        std::vector<float2> seeds = {CellCentre(5, 5)};
        EXPECT_TRUE(PathFlood(Input(t, seeds), &once));
        ASSERT_FALSE(once.empty());
    }
    {
        MapLogCapture               log;
        std::vector<float2>         seeds = {{ORIGIN_X - 500.0f, ORIGIN_Y}, CellCentre(5, 5),
                                             {NAN, 0.0f}, CellCentre(6, 6)};
        std::vector<PathBspSegment> twice;
        EXPECT_TRUE(PathFlood(Input(t, seeds), &twice));
        EXPECT_EQ(twice.size(), 2 * once.size());
        EXPECT_TRUE(log.Has("Path start point (500, 2000) lies outside the terrain"));
        EXPECT_TRUE(log.Has("Path start point (nan, 0) lies outside the terrain"));
    }
    for (const PathBspSegment& s : once) {
        EXPECT_TRUE(s.start[1] > s.end[1] || (s.start[1] == s.end[1] && s.start[0] > s.end[0]));
        EXPECT_EQ(s.vector[0], s.end[0] - s.start[0]);
        EXPECT_EQ(s.vector[1], s.end[1] - s.start[1]);
        EXPECT_EQ(s.map, 0);
        EXPECT_EQ(s.portal, 0xFFFF);
        for (const double* p : {s.start, s.end}) {
            EXPECT_GE(p[0], ORIGIN_X);
            EXPECT_LE(p[0], ORIGIN_X + 96.0 * t.w);
            EXPECT_LE(p[1], ORIGIN_Y);
            EXPECT_GE(p[1], ORIGIN_Y - 96.0 * t.h);
        }
    }
}

TEST(PathFlood, RefusedInput) {
    const Terrain       t = Ramp({0, 0, 0}, 3);
    std::vector<float2> seeds = {CellCentre(1, 1)};
    struct Row {
        std::vector<float2> portals;
        const char*         line;
    };
    const Row rows[] = {
        {{CellCentre(0, 0), CellCentre(1, 1), CellCentre(2, 2)}, "Path flood: odd portal point count 3"},
        {{CellCentre(0, 0), {INFINITY, 0.0f}}, "Path flood: portal point 1 is not finite"},
        {{{NAN, 0.0f}, CellCentre(0, 0)}, "Path flood: portal point 0 is not finite"},
    };
    for (const Row& row : rows) {
        MapLogCapture               log;
        std::vector<PathBspSegment> segments;
        EXPECT_FALSE(PathFlood(Input(t, seeds, row.portals), &segments));
        EXPECT_TRUE(log.Has(row.line)) << row.line;
        EXPECT_TRUE(segments.empty());
    }
}

// Random grids: the traced outlines (before simplification) close, and their signed areas add
// up to the flooded triangles' area (holes wind the other way); simplified outlines close and
// keep at least four vertices. Over the first ten grids GEOS's union of the flooded triangles has
// that area, and its boundary is the traced outlines' lines, point for point.
TEST(PathFlood, TracedOutlinesEncloseTheFloodedArea) {
    const path_flood_geos::Geos geos;
    std::mt19937 rng(7);
    for (u32 round = 0; round < 50; ++round) {
        Terrain t;
        t.w = 6 + rng() % 10;
        t.h = 6 + rng() % 10;
        std::uniform_real_distribution<float> height(-120.0f, 30.0f);
        for (u32 i = 0; i < t.w * t.h; ++i)
            t.heights.push_back(height(rng));
        std::vector<float2> seeds;
        for (u32 i = 0; i < 1 + rng() % 3; ++i)
            seeds.push_back(CellCentre(rng() % t.w, rng() % t.h));
        PathFloodInput in = Input(t, seeds);
        in.mapType        = rng() % 3;
        PathFloodGrid grid = FloodAll(in);
        u32           flooded = 0;
        for (const PathFloodTri& tri : grid.Triangles())
            flooded += (tri.flags & PATH_FLOOD_FLOODED) ? 1 : 0;
        std::vector<std::vector<PathFloodVertex>> outlines;
        grid.Trace(&outlines);
        double area = 0.0;
        for (const auto& o : outlines) {
            ASSERT_GE(o.size(), 4u);
            EXPECT_EQ(o.front().x, o.back().x);
            EXPECT_EQ(o.front().y, o.back().y);
            area += SignedArea(o);
            std::vector<PathFloodVertex> simple;
            grid.Simplify(o, &simple);
            if (!simple.empty()) {
                EXPECT_GE(simple.size(), 4u);
                EXPECT_EQ(simple.front().x, simple.back().x);
                EXPECT_EQ(simple.front().y, simple.back().y);
            }
        }
        EXPECT_EQ(std::fabs(area), 96.0 * 96.0 / 2.0 * flooded) << "round " << round;

        // GEOS over the first rounds (its union and comparison are the costly part).
        if (round >= 10 || !flooded)
            continue;
        GEOSGeometry* flood = path_flood_geos::FloodedUnion(geos, grid, ORIGIN_X, ORIGIN_Y);
        ASSERT_TRUE(flood);
        double unionArea = -1.0;
        GEOSArea_r(*geos, flood, &unionArea);
        EXPECT_EQ(unionArea, std::fabs(area)) << "round " << round;
        std::vector<GEOSGeometry*> lines;
        for (const auto& o : outlines) {
            std::vector<std::array<double, 2>> points;
            for (const PathFloodVertex& v : o)
                points.push_back({v.x, v.y});
            lines.push_back(geos.Ring(points, false));
        }
        GEOSGeometry* traced =
            GEOSGeom_createCollection_r(*geos, GEOS_MULTILINESTRING, lines.data(), (unsigned)lines.size());
        GEOSGeometry* boundary = GEOSBoundary_r(*geos, flood);
        EXPECT_EQ(GEOSEquals_r(*geos, boundary, traced), 1) << "round " << round;
        GEOSGeom_destroy_r(*geos, boundary);
        GEOSGeom_destroy_r(*geos, traced);
        GEOSGeom_destroy_r(*geos, flood);
    }
}

// Three distinct corners survive the simplification; an outline that collapses is dropped.
TEST(PathFlood, SimplifySurvivorsAndCollapse) {
    const Terrain t = Ramp({0, 0, 0}, 3);
    PathFloodGrid grid;
    ASSERT_TRUE(grid.Prepare(Input(t, {})));
    std::vector<PathFloodVertex> out;
    grid.Simplify({{0, 0, 0}, {960, 0, 0}, {0, 960, 0}, {0, 0, 0}}, &out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1].x, 960.0f);
    EXPECT_EQ(out[2].y, 960.0f);
    // Collinear vertices along the sides go.
    grid.Simplify({{0, 0, 0}, {480, 0, 0}, {960, 0, 0}, {480, 480, 0}, {0, 960, 0}, {0, 480, 0}, {0, 0, 0}}, &out);
    EXPECT_EQ(out.size(), 4u);
    // A spike out and back along one line collapses instead of leaving one position twice.
    grid.Simplify({{0, 0, 0}, {500, 0, 0}, {500, 500, 0}, {500, 0, 0}, {0, 500, 0}, {0, 0, 0}}, &out);
    ASSERT_EQ(out.size(), 4u);
    const float spikeless[4][2] = {{0, 0}, {500, 0}, {0, 500}, {0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].x, spikeless[i][0]) << i;
        EXPECT_EQ(out[i].y, spikeless[i][1]) << i;
    }
    grid.Simplify({{0, 0, 0}, {96, 0, 0}, {0, 0, 0}}, &out);
    EXPECT_TRUE(out.empty());
    grid.Simplify({{0, 0, 0}, {96, 0, 0}}, &out);
    EXPECT_TRUE(out.empty());
}

// The shuffle follows the minimal-standard generator seeded with its default, the same on every
// run.
TEST(PathFlood, ShuffleIsFixed) {
    std::vector<PathBspSegment> segments;
    for (int i = 0; i < 3; ++i)
        segments.push_back({{(double)i, 1}, {(double)i, 0}, {0, -1}, 0, 0xFFFF});
    std::vector<PathBspSegment> again = segments;
    PathFloodShuffle(&segments);
    PathFloodShuffle(&again);
    // The same permutation worked out with the generator's own recurrence.
    std::vector<int> expect = {0, 1, 2};
    u64              state = 123459876;
    for (int i = 2; i >= 0; --i) {
        state = state * 48271 % 2147483647;
        std::swap(expect[(size_t)i], expect[(size_t)(state % 3)]);
    }
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(segments[i].start[0], (double)expect[i]);
        EXPECT_EQ(again[i].start[0], (double)expect[i]);
    }
}

// An independent port in Python (single precision emulated through struct, the table reciprocal
// square root built from its definition) classes and floods the same 50 random grids to the same
// flooded triangles.
TEST(PathFlood, PythonPortFloodsTheSameTriangles) {
    std::mt19937       rng(11);
    std::ostringstream script;
    script << R"PY(
import math, struct
def f32(v): return struct.unpack('<f', struct.pack('<f', v))[0]
def bits(v): return struct.unpack('<I', struct.pack('<f', v))[0]
def frombits(b): return struct.unpack('<f', struct.pack('<I', b & 0xFFFFFFFF))[0]
TABLE = []
for i in range(256):
    p, k = i >> 7, i & 127
    d = ((1 << 23) + ((k + 1) << 16) - 1) * (2 - p)
    TABLE.append((math.isqrt((1 << 73) // d) + 1) // 2 - p * (1 << 23))
def rsqrt(x):
    b = bits(x)
    return frombits(TABLE[(b >> 16) & 0xFF] - ((b >> 24) << 23) + 0x5E800000)
def sub(a, b): return f32(a - b)
def mul(a, b): return f32(a * b)
def angle(a, b, c):
    u = [sub(a[i], b[i]) for i in range(3)]
    v = [sub(c[i], b[i]) for i in range(3)]
    n = [sub(mul(u[1], v[2]), mul(u[2], v[1])), sub(mul(u[2], v[0]), mul(u[0], v[2])), sub(mul(u[0], v[1]), mul(u[1], v[0]))]
    l2 = f32(f32(mul(n[0], n[0]) + mul(n[1], n[1])) + mul(n[2], n[2]))
    c = mul(n[2], rsqrt(l2))
    return f32(math.acos(c)) if -1.0 <= c <= 1.0 else float('nan')
LIMITS = [(f32(0.5235988), f32(0.6108653), f32(0.2617994)), (f32(0.69813174), f32(0.7853982), f32(0.17453294))]
def flood(w, h, hs, maptype, flag, seeds):
    steep, blocked, step = LIMITS[0 if maptype < 2 else 1]
    cols, rows = w + 2, h + 2
    ang = [0.0] * (cols * rows * 2)
    cls = [0] * (cols * rows * 2)
    def idx(c, r, k): return 2 * (r * cols + c) + k
    for y in range(h - 1):
        for x in range(w - 1):
            p0 = (0.0, 0.0, hs[y * w + x]); p1 = (96.0, 0.0, hs[y * w + x + 1])
            p2 = (0.0, -96.0, hs[(y + 1) * w + x]); p3 = (96.0, -96.0, hs[(y + 1) * w + x + 1])
            for k, (a, b, c) in enumerate([(p0, p1, p2), (p1, p3, p2)]):
                t = angle(a, b, c)
                if flag and a[2] >= 0: f = 0
                elif (a[2] > 40 and b[2] > 40 and c[2] > 40) or t > blocked: f = 1
                elif t > steep: f = 2
                else: f = 0
                ang[idx(x + 1, y + 1, k)] = t; cls[idx(x + 1, y + 1, k)] = f
    for y in range(1, h):
        for k in range(2):
            ang[idx(w, y, k)] = ang[idx(w - 1, y, k)]; cls[idx(w, y, k)] = cls[idx(w - 1, y, k)]
    for x in range(1, w + 1):
        for k in range(2):
            ang[idx(x, h, k)] = ang[idx(x, h - 1, k)]; cls[idx(x, h, k)] = cls[idx(x, h - 1, k)]
    for (sx, sy) in seeds:
        cx, cy = sx + 1, sy + 1
        for k in range(2): cls[idx(cx, cy, k)] = 0
    for c in range(cols):
        for r in (0, rows - 1):
            for k in range(2): cls[idx(c, r, k)] = 1
    for r in range(rows):
        for c in (0, cols - 1):
            for k in range(2): cls[idx(c, r, k)] = 1
    flooded = set()
    a = 2 * cols
    for (sx, sy) in seeds:
        t0 = idx(sx + 1, sy + 1, 0)
        if cls[t0] == 1: continue
        queue = [t0]; head = 0
        while head < len(queue):
            t = queue[head]; head += 1
            if t in flooded: continue
            flooded.add(t)
            for n in (t - 1, t + 1, t + a - 1 if t & 1 else t - a + 1):
                if cls[n] == 1 or n in flooded: continue
                if cls[n] == 2 and not (f32(abs(ang[n] - ang[t])) < step): continue
                queue.append(n)
    return sorted(flooded)
)PY";
    std::vector<std::vector<u32>> expected;
    for (u32 round = 0; round < 50; ++round) {
        Terrain t;
        t.w = 5 + rng() % 10;
        t.h = 5 + rng() % 10;
        std::uniform_real_distribution<float> height(-130.0f, 60.0f);
        for (u32 i = 0; i < t.w * t.h; ++i)
            t.heights.push_back(height(rng));
        std::vector<std::pair<u32, u32>> cells;
        std::vector<float2>              seeds;
        for (u32 i = 0; i < 1 + rng() % 3; ++i) {
            cells.push_back({rng() % t.w, rng() % t.h});
            seeds.push_back(CellCentre(cells.back().first, cells.back().second));
        }
        PathFloodInput in = Input(t, seeds);
        in.mapType        = rng() % 3;
        in.terrainFlag    = rng() % 4 == 0;
        PathFloodGrid grid = FloodAll(in);
        std::vector<u32>& flooded = expected.emplace_back();
        for (u32 i = 0; i < grid.Triangles().size(); ++i)
            if (grid.Triangles()[i].flags & PATH_FLOOD_FLOODED)
                flooded.push_back(i);
        char buf[64];
        script << "print(' '.join(map(str, flood(" << t.w << ", " << t.h << ", [";
        for (const float v : t.heights) {
            std::snprintf(buf, sizeof(buf), "float.fromhex('%a'),", (double)v);
            script << buf;
        }
        script << "], " << in.mapType << ", " << (in.terrainFlag ? "True" : "False") << ", [";
        for (const auto& c : cells)
            script << "(" << c.first << ", " << c.second << "),";
        script << "]))))\n";
    }
    const std::vector<std::string> lines = PythonOracleRun(script.str());
    ASSERT_EQ(lines.size(), expected.size());
    u32 total = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string mine;
        for (const u32 v : expected[i])
            mine += (mine.empty() ? "" : " ") + std::to_string(v);
        EXPECT_EQ(lines[i], mine) << "grid " << i;
        total += (u32)expected[i].size();
    }
    EXPECT_GT(total, 1000u);  // the grids flood more than their seed cells
}

// A shortcut past a vertex near a mark is refused when its line crosses a marked cell (a portal
// line's), and taken without the mark, which changes the vertices that follow.
TEST(PathFlood, SimplifyKeepsVerticesAtMarks) {
    const Terrain t = Ramp(std::vector<float>(9, 0.0f), 10);
    const float   x0 = ORIGIN_X + 96.0f * 2 + 20, y0 = ORIGIN_Y - 96.0f * 5 - 30;  // off the cell lines
    const std::vector<PathFloodVertex> outline = {
        {x0, y0, 0},       {x0 + 96, y0 + 50, PATH_FLOOD_NEAR}, {x0 + 192, y0, 0},
        {x0 + 192, y0 - 300, 0}, {x0, y0 - 300, 0},              {x0, y0, 0},
    };
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked);
        std::vector<float2> portal;
        if (marked)
            portal = {{x0 + 96, y0 + 10}, {x0 + 96, y0 - 10}};
        PathFloodGrid grid;
        ASSERT_TRUE(grid.Prepare(Input(t, {}, portal)));
        std::vector<PathFloodVertex> out;
        grid.Simplify(outline, &out);
        // Marked: A, M, then straight to the far corner past E; else A, E, the far corners.
        ASSERT_EQ(out.size(), 5u);
        EXPECT_EQ(out[1].x, marked ? x0 + 96 : x0 + 192);
        EXPECT_EQ(out[1].y, marked ? y0 + 50 : y0);
        EXPECT_EQ(out[2].x, x0 + 192);
        EXPECT_EQ(out[2].y, y0 - 300);
    }
}
