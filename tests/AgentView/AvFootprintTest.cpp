// Footprints: prints cut along the terrain's triangles (checked against Shapely), the print's
// placement and texture cell, dropped steps, the square's ring of 512 vertices, the squares'
// eviction by drawing order, and the trail marks.
#include "AvTestKit.h"

#include "AgentView/AvFootprint.h"

#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"

#include <cmath>
#include <random>
#include <sstream>

namespace {

using namespace avtest;

class AvFootprintTest : public AvTest {
protected:
    // A print facing (dx, dy) at (x, y) on plane 0.
    static void Step(float x, float y, float dx = 1, float dy = 0, float size = 1, u32 kind = 0, u32 plane = 0) {
        const AgentPoint point = AgentPointMake(x, y, plane);
        const f32        position[3] = {x, y, 0}, direction[2] = {dx, dy};
        AvFootprintAdd(&point, position, direction, size, kind);
    }
    static AvFootprintSquareInfo Square(float x, float y) {
        AvFootprintSquareInfo info{};
        AvFootprintGetSquare((i32)std::floor(x / AV_FOOTPRINT_SQUARE), (i32)std::floor(y / AV_FOOTPRINT_SQUARE), &info);
        return info;
    }
    // The square's vertices and indices as the back end receives them.
    static void Geometry(const AvFootprintSquareInfo& info, std::vector<AvFootprintVertex>* vertices,
                         std::vector<u16>* indices) {
        CIGrDynamic* d = IGrDynamicFromHandle(info.dynaset);
        ASSERT_EQ(d->GetFvf(), AV_FOOTPRINT_FVF_PLAIN);
        vertices->resize(d->GetVertexCount());
        indices->resize(d->GetIndexCount());
        u32 result = 1;
        d->Fill((u32)vertices->size(), vertices->data(), AV_FOOTPRINT_FVF_PLAIN, (u32)indices->size(), indices->data(),
                nullptr, nullptr, &result, 0);
    }
    static float TriangleArea(const AvFootprintVertex& a, const AvFootprintVertex& b, const AvFootprintVertex& c) {
        return 0.5f * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
};

TEST_F(AvFootprintTest, PiecesLieInOneTerrainTriangleAndCoverThePrint) {
    // Random prints of varied size and facing, cut as the module cuts them; Shapely checks that
    // every piece lies inside one terrain triangle and that the pieces tile the quad exactly.
    std::mt19937                          rng(108);
    std::uniform_real_distribution<float> pos(200, 20000), angle(0, 6.2831853f), size(0.3f, 12.0f);
    std::ostringstream                    data;
    data.precision(9);
    for (u32 print = 0; print < 400; ++print) {
        const float x = pos(rng), y = pos(rng), a = angle(rng), s = size(rng);
        // Some prints on cell lines and corners exactly.
        const float px = print % 10 == 0 ? std::round(x / 96) * 96 : x, py = print % 15 == 0 ? std::round(y / 96) * 96 : y;
        const float fx = std::cos(a) * 7 * s, fy = std::sin(a) * 7 * s, sx = -std::sin(a) * 3.5f * s,
                    sy = std::cos(a) * 3.5f * s;
        TArray<AvFootprintVertex> vertices;
        TArray<u16>               indices;
        const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (const auto& c : corners)
            vertices.Add({px + sx * c[0] + fx * c[1], py + sy * c[0] + fy * c[1], -1, 0, 0});
        AvFootprintClip(&vertices, &indices, 0);
        ASSERT_EQ(indices.Count() % 3, 0u);
        data << "P";
        for (u32 i = 0; i < 4; ++i)
            data << " " << vertices[i].x << " " << vertices[i].y;
        data << "\n";
        for (u32 t = 0; t < indices.Count(); t += 3) {
            data << "T";
            for (u32 k = 0; k < 3; ++k) {
                ASSERT_LT(indices[t + k], vertices.Count());
                data << " " << vertices[indices[t + k]].x << " " << vertices[indices[t + k]].y;
            }
            data << "\n";
        }
    }
    const std::string script = R"PY(
from shapely.geometry import Polygon
from shapely.ops import unary_union
import math
data = """)PY" + data.str() + R"PY("""
bad = 0
def terrain_triangle(cx, cy):
    X, Y = math.floor(cx / 96), math.floor(cy / 96)
    x0, y0 = X * 96, Y * 96
    if (cy - y0) > (cx - x0):
        return Polygon([(x0, y0), (x0, y0 + 96), (x0 + 96, y0 + 96)])
    return Polygon([(x0, y0), (x0 + 96, y0), (x0 + 96, y0 + 96)])
def check(quad, tris):
    global bad
    q = Polygon(quad)
    pieces = [Polygon(t) for t in tris]
    total = sum(p.area for p in pieces)
    union = unary_union([p for p in pieces if p.area > 0])
    if abs(total - q.area) > 1e-3 * max(1.0, q.area) or union.symmetric_difference(q).area > 1e-3 * max(1.0, q.area):
        bad += 1
        print("cover", quad, total, q.area)
    for p in pieces:
        if p.area < 1e-9:
            continue
        c = p.centroid
        # A hundredth of a unit: the cuts are computed in single precision at coordinates up to 20000.
        if not p.within(terrain_triangle(c.x, c.y).buffer(1e-2)):
            bad += 1
            print("outside", list(p.exterior.coords))
quad, tris = None, []
for line in data.splitlines():
    f = line.split()
    v = [float(x) for x in f[1:]]
    pts = list(zip(v[0::2], v[1::2]))
    if f[0] == "P":
        if quad: check(quad, tris)
        quad, tris = pts, []
    else:
        tris.append(pts)
check(quad, tris)
print("bad", bad)
)PY";
    const std::vector<std::string> lines = PythonOracleRun(script, "/usr/bin/python3");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "bad 0");
    for (size_t i = 0; i + 1 < lines.size() && i < 5; ++i)
        ADD_FAILURE() << lines[i];
}

TEST_F(AvFootprintTest, PrintsTheirCellsAndDroppedSteps) {
    // Inside one cell (960..1056) below its diagonal: one quad, 4 vertices and 6 indices.
    Step(1030, 990);
    AvFootprintSquareInfo info = Square(1030, 990);
    EXPECT_EQ(info.vertexCount, 4u);
    EXPECT_EQ(info.indexCount, 6u);
    EXPECT_EQ(info.prints, 1u);
    // Across the diagonal of cell (10, 10): two pieces and 2 more vertices.
    Step(1008, 1008);
    info = Square(1008, 1008);
    EXPECT_EQ(info.vertexCount, 4u + 6u);
    EXPECT_EQ(info.indexCount, 6u + 12u);
    EXPECT_FLOAT_EQ(info.lowZ, -7.0f);
    EXPECT_FLOAT_EQ(info.highZ, 7.0f);

    // Dropped: within 3 units of the last print (any character's), surfaces without prints,
    // another plane, a print reaching past the map's edge.
    const struct {
        float x, y;
        u32   plane, surface;
        bool  kept;
    } rows[] = {
        {1008 + 2.9f, 1008, 0, 0, false}, {1040, 1500, 0, 8, false}, {1080, 1500, 0, 12, false},
        {1120, 1500, 0, 28, false},        {1160, 1500, 0, 40, false}, {1200, 1500, 1, 0, false},
        {5, 1500, 0, 0, false},            {1240, 1500, 0, 4, true},   {1280, 1500, 0, 52, true},
    };
    for (const auto& row : rows) {
        static u32 s_surface;
        s_surface          = row.surface;
        Map().surfaceType  = [](const AgentPoint*) { return s_surface; };
        const u32 before   = Square(row.x, row.y).prints;
        Step(row.x, row.y, 1, 0, 1, 0, row.plane);
        EXPECT_EQ(Square(row.x, row.y).prints, before + (row.kept ? 1 : 0)) << row.x << " " << row.surface;
    }
}

TEST_F(AvFootprintTest, TextureCellFollowsKindAndSurface) {
    // Corner 0 (left front) and corner 1 (right front): u apart by 0.25, swapped for the left
    // foot; kinds 0-1 in columns 2-3, kinds 2-3 in columns 0-1; the row by the surface type.
    const struct {
        u32   kind, surface;
        float uLow;   // the column pair's left edge
        bool  mirrored;
        float v0;     // the front corners' v
    } rows[] = {
        {0, 0, 0.5f, false, 0.5f}, {1, 0, 0.5f, true, 0.5f}, {2, 4, 0.0f, false, 0.5f},
        {3, 24, 0.0f, true, 0.0f}, {0, 44, 0.5f, false, 0.0f}, {1, 48, 0.5f, true, 0.0f},
    };
    float x = 1030;
    for (const auto& row : rows) {
        static u32 s_surface;
        s_surface         = row.surface;
        Map().surfaceType = [](const AgentPoint*) { return s_surface; };
        const u32 before  = Square(x, 990).vertexCount;
        Step(x, 990, 0, 1, 1, row.kind);  // facing +y: the front is toward +y, corner 0 on the -x side
        std::vector<AvFootprintVertex> v;
        std::vector<u16>               idx;
        Geometry(Square(x, 990), &v, &idx);
        ASSERT_GE(v.size(), before + 4u);
        const AvFootprintVertex& c0 = v[before];
        const AvFootprintVertex& c1 = v[before + 1];
        EXPECT_NEAR(c1.u - c0.u, row.mirrored ? -0.25f : 0.25f, 1e-6f) << row.kind;
        const float u = std::min(c0.u, c1.u);
        EXPECT_TRUE(u == row.uLow || u == row.uLow + 0.25f) << row.kind << " " << u;
        EXPECT_EQ(c0.v, row.v0) << row.surface;
        EXPECT_EQ(v[before + 2].v, row.v0 + 0.5f) << row.surface;
        // The print lies on the ground one unit up, 14 long along the facing and 7 wide (the
        // facing made unit by the fast reciprocal square root, within half a percent).
        EXPECT_FLOAT_EQ(c0.z, -1.0f);
        EXPECT_NEAR(c0.y - v[before + 3].y, 14.0f, 0.07f);
        EXPECT_NEAR(c1.x - c0.x, 7.0f, 0.035f);
        x += 10;
    }
}

TEST_F(AvFootprintTest, SquareTurnsIntoARingOfItsOldestPrints) {
    // Prints in one square, each inside a cell away from the diagonal (4 vertices): the 129th
    // print starts overwriting the oldest.
    std::vector<Vec3> centres;
    for (u32 i = 0; i < 200; ++i) {
        const float x = 100 + 96 * (float)(i % 30) + 40, y = 100 + 96 * (float)(i / 30) - 4 + 24;
        Step(x, y);
        centres.push_back({x, y, 0});
        const AvFootprintSquareInfo info = Square(x, y);
        ASSERT_LE(info.vertexCount, AV_FOOTPRINT_VERTICES_MAX) << i;
        EXPECT_EQ(info.prints, std::min<u32>(i + 1, 128)) << i;
    }
    const AvFootprintSquareInfo info = Square(centres[0].x, centres[0].y);
    EXPECT_EQ(info.vertexCount, 512u);
    EXPECT_EQ(info.indexCount, 128u * 6);
    EXPECT_EQ(info.vertexIndex, (200u - 128) * 4);
    // Every triangle drawn belongs to one of the 128 newest prints, whole.
    std::vector<AvFootprintVertex> v;
    std::vector<u16>               idx;
    Geometry(info, &v, &idx);
    std::vector<float> area(200, 0);
    for (size_t t = 0; t < idx.size(); t += 3) {
        const AvFootprintVertex &a = v[idx[t]], &b = v[idx[t + 1]], &c = v[idx[t + 2]];
        const float             cx = (a.x + b.x + c.x) / 3, cy = (a.y + b.y + c.y) / 3;
        size_t                  owner = 200;
        for (size_t p = 0; p < centres.size(); ++p)
            if (std::fabs(cx - centres[p].x) < 7 && std::fabs(cy - centres[p].y) < 7)
                owner = p;
        ASSERT_LT(owner, 200u) << t;
        EXPECT_GE(owner, 72u) << t;
        area[owner] += TriangleArea(a, b, c);
    }
    // 7 x 14 each, scaled alike by the fast reciprocal square root of the facing.
    EXPECT_NEAR(area[199], 98.0f, 98.0f * 0.01f);
    for (size_t p = 72; p < 200; ++p)
        EXPECT_NEAR(area[p], area[199], 1e-2f) << p;
}

TEST_F(AvFootprintTest, OversizedPrintIsDroppedWithAnErrorLine) {
    // A step of scale 120 spans about 18 x 9 cells: more vertices than a square holds.
    MapLogCapture log;
    Step(6000, 6000, 1, 0, 120);
    EXPECT_TRUE(log.Has("footprint of"));
    EXPECT_EQ(Square(6000, 6000).vertexCount, 0u);
    // A normal step after it is kept.
    Step(6110, 5990);
    EXPECT_EQ(Square(6110, 5990).vertexCount, 4u);
}

TEST_F(AvFootprintTest, TheSquareDrawnLeastRecentlyGoesFirst) {
    // A map of 21 x 21 squares: 256 of them with prints, some drawn, then a 257th.
    AvFootprintShutdown();
    Map().rect[2] = Map().rect[3] = 65536;
    AvFootprintInit();
    for (u32 i = 0; i < 256; ++i)
        Step(3072.0f * (float)(i % 16) + 1030, 3072.0f * (float)(i / 16) + 990);
    EXPECT_EQ(AvFootprintGetSquareCount(), 256u);
    const Vec3 eye{1030, 990, -1000}, target{1030, 1990, 0};
    AvSetCamera(&eye, &target);
    TArray<HGrModel> list;
    AvFootprintCollect(&list);
    EXPECT_EQ(list.Count(), 4u);  // squares (0,0), (1,0), (0,1), (1,1) around the camera's
    const Vec3 far{3072.0f * 15 + 100, 3072.0f * 15 + 100, -1000};
    AvSetCamera(&far, &target);
    list.Clear();
    AvFootprintCollect(&list);  // (15, 15) and its neighbours (14, 14), (15, 14), (14, 15)
    EXPECT_EQ(list.Count(), 4u);
    Step(3072.0f * 15 + 1030, 3072.0f * 16 + 990);  // a 257th square
    EXPECT_EQ(AvFootprintGetSquareCount(), 256u);
    AvFootprintSquareInfo info;
    EXPECT_TRUE(AvFootprintGetSquare(0, 0, &info));
    EXPECT_TRUE(AvFootprintGetSquare(1, 1, &info));
    EXPECT_FALSE(AvFootprintGetSquare(2, 0, &info));  // the oldest never drawn
    EXPECT_TRUE(AvFootprintGetSquare(3, 0, &info));
}

TEST_F(AvFootprintTest, TrailMarksKeepTheirDistance) {
    u32        size[2] = {};
    const u16* marks   = AvGetFootprintState(size);
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(size[0], 22u);  // 24576 / 1152 = 21.3
    EXPECT_EQ(size[1], 22u);
    const auto Mark = [](float x, float y) {
        const f32 p[2] = {x, y};
        AvFootprintMark(p);
    };
    const auto Cell = [&](u32 cx, u32 cy) { return marks[cy * size[0] + cx]; };
    // The lower and left edges are on the map; the corner mark is 0x8000. The upper and right
    // edges are not.
    Mark(0, 0);
    EXPECT_EQ(Cell(0, 0), 0x8000u);
    Mark(24576, 5000);
    Mark(5000, 24576);
    Mark(-1, 5000);
    u32 marked = 0;
    for (u32 i = 0; i < size[0] * size[1]; ++i)
        marked += marks[i] != 0;
    EXPECT_EQ(marked, 1u);

    // Walking along a row from a mark at (1000, 500) of its cell: the next cell is marked once
    // 1152 units from where the mark is kept (63rds of its cell: (987.4, 493.7) here).
    const float row = 5 * 1152;
    Mark(1000, row + 500);
    EXPECT_EQ(Cell(0, 5), 0x8000u | 27u << 6 | 54u);  // 500 / 1152 x 63 = 27.3, 1000 / 1152 x 63 = 54.7
    Mark(1200, row + 500);  // 213 away
    Mark(2100, row + 500);  // 1113 away
    EXPECT_EQ(Cell(1, 5), 0u);
    Mark(2200, row + 500);  // 1213 away: the first qualifying position is the mark
    EXPECT_EQ(Cell(1, 5), 0x8000u | 27u << 6 | 57u);
    Mark(2250, row + 100);  // a marked cell keeps its mark
    EXPECT_EQ(Cell(1, 5), 0x8000u | 27u << 6 | 57u);
    // The row below counts as a neighbour as well.
    Mark(2200, row + 1152 + 200);  // 860 below (2194, 6254)
    EXPECT_EQ(Cell(1, 6), 0u);
}

}  // namespace

// On a device with shader materials the prints are lit: the lit texture's rows, and each vertex
// carries the ground's normal, the side vector (mirrored for the left foot) and the back vector,
// both scaled by the surface's tangent scale; the ring keeps the format.
TEST_F(AvFootprintTest, LitPrintsCarryTheirFrameScaledBySurface) {
    u32 mode = GrDeviceGetMode(m_device);
    if (mode >= GR_MODES) {
        mode = GR_MODE_WINDOWED;
        GrDeviceSetMode(m_device, mode);
    }
    GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS, AV_FOOTPRINT_LIT_CAPS | 0x40000);
    AvFootprintShutdown();
    AvFootprintInit();
    ASSERT_TRUE(AvFootprintIsLit());
    const struct {
        u32   kind, surface;
        float v0, scale;
    } rows[] = {{0, 0, 0.0f, 0.0f}, {1, 4, 0.0f, 1.0f}, {0, 16, 0.0f, 4.0f}, {2, 24, 0.0f, 0.1f},
                {3, 44, 0.0f, 0.15f}, {0, 48, 0.5f, 4.0f}, {1, 52, 0.0f, 1.0f}};
    float x = 1030;
    for (const auto& row : rows) {
        static u32 s_surface;
        s_surface         = row.surface;
        Map().surfaceType = [](const AgentPoint*) { return s_surface; };
        const AvFootprintSquareInfo before = Square(x, 990);
        Step(x, 990, 0, 1, 1, row.kind);  // facing +y on flat ground: side +x, back -y
        const AvFootprintSquareInfo info = Square(x, 990);
        CIGrDynamic*                d    = IGrDynamicFromHandle(info.dynaset);
        ASSERT_EQ(d->GetFvf(), AV_FOOTPRINT_FVF_LIT);
        std::vector<AvFootprintLitVertex> v(d->GetVertexCount());
        std::vector<u16>                  idx(d->GetIndexCount());
        u32                               result = 1;
        d->Fill((u32)v.size(), v.data(), AV_FOOTPRINT_FVF_LIT, (u32)idx.size(), idx.data(), nullptr, nullptr, &result, 0);
        ASSERT_GE(v.size(), before.vertexCount + 4u);
        const AvFootprintLitVertex& c0 = v[before.vertexCount];
        const float side = (row.kind == 1 || row.kind == 3 ? -3.5f : 3.5f) * row.scale;
        EXPECT_EQ(c0.v, row.v0) << row.surface;
        EXPECT_EQ(c0.normal.z, -1.0f);
        // The facing made unit by the fast reciprocal square root: within half a percent.
        EXPECT_NEAR(c0.side.x, side, 0.005f * std::fabs(side)) << row.surface;
        EXPECT_NEAR(c0.back.y, -7.0f * row.scale, 0.035f * row.scale) << row.surface;
        EXPECT_EQ(c0.side.y, 0.0f);
        EXPECT_EQ(c0.back.x, 0.0f);
        EXPECT_FLOAT_EQ(c0.z, -1.0f);
        x += 10;
    }
    // Past 512 vertices the ring overwrites in the same format.
    static u32 s_soft = 16;
    Map().surfaceType = [](const AgentPoint*) { return s_soft; };
    for (u32 i = 0; i < 200; ++i)
        Step(100 + 96 * (float)(i % 30) + 40, 100 + 96 * (float)(i / 30) + 20);
    const AvFootprintSquareInfo info = Square(140, 120);
    EXPECT_EQ(info.vertexCount, 512u);
    CIGrDynamic*                      d = IGrDynamicFromHandle(info.dynaset);
    std::vector<AvFootprintLitVertex> v(d->GetVertexCount());
    std::vector<u16>                  idx(d->GetIndexCount());
    u32                               result = 1;
    d->Fill((u32)v.size(), v.data(), AV_FOOTPRINT_FVF_LIT, (u32)idx.size(), idx.data(), nullptr, nullptr, &result, 0);
    for (u16 i : idx) {
        EXPECT_EQ(v[i].normal.z, -1.0f) << i;
        EXPECT_NEAR(v[i].back.x, -28.0f, 0.15f) << i;  // facing +x: back -x, times 4
    }
}
