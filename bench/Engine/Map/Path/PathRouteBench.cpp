// Walking routes on a generated maze: rows of 100-unit cells whose walkable runs are the
// trapezoids of our path data (each touching at most two runs above and two below, as in a
// trapezoid map), 10,000 of them. Ours: PathFindPath over the imported Bloated data. Detour:
// dtNavMeshQuery::findPath and findStraightPath over the navigation mesh Recast builds from the
// same floor's triangles. Both route the same pairs of points; each reports how many routes it
// found and their summed length.
#include "Engine/Map/Path/Path.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapData.h"

#include "BenchReport.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <cmath>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// MakeMaze generates the rows and the route ends, Bloated serialises the maze into our path
// format, and DetourMesh turns the same rows into a navigation mesh. Get runs these once and keeps
// the results in a Shared object that both timed functions use, so building is outside the timed
// loops. Each timed function counts a route only if it reaches the requested end, and resets its
// totals at the start of a pass, so the printed check describes a single pass.
constexpr float CELL   = 100.0f;
constexpr u32   COLS   = 200;
// A lower bound: MakeMaze adds whole rows until the total reaches it, so the maze can hold
// somewhat more runs.
constexpr u32   TARGET = 10000;  // runs (trapezoids)
#ifdef VY_BENCH_ADDRESS_SANITIZER
constexpr u32 ROUTES = 200;
#else
constexpr u32 ROUTES = 10000;
#endif

struct Run {
    u32 x0, x1;  // cells [x0, x1)
};

struct Maze {
    std::vector<std::vector<Run>> rows;
    std::vector<u8>               walkable;  // rows x COLS
    // Route i goes from entry 2i to entry 2i + 1.
    std::vector<float2>           points;    // pairs of route ends, in walkable cells
};

// Counts the runs of a row that share at least one column with r. The ranges are half open, so
// runs that only meet at a border do not count: [0, 4) and [4, 6) give 4 < 4, which is false.
u32 Overlaps(const Run& r, const std::vector<Run>& row) {
    u32 n = 0;
    for (const Run& o : row)
        n += o.x0 < r.x1 && r.x0 < o.x1;
    return n;
}

// Rows of random runs; a run that would touch three runs of the row below loses a cell (or the
// lower row does), so every run has at most two neighbours each way.
Maze MakeMaze() {
    Maze         m;
    std::mt19937 rng(5);
    u32          total = 0;
    while (total < TARGET) {
        std::vector<u8> cells(COLS, 0);
        for (u32 x = 0; x < COLS;) {
            // Runs are drawn 2 to 10 cells long with gaps of 1 to 3, but the cuts below can leave
            // shorter runs and wider gaps.
            const u32 run = 2 + rng() % 9, gap = 1 + rng() % 3;
            for (u32 k = x; k < x + run && k < COLS; ++k)
                cells[k] = 1;
            x += run + gap;
        }
        // Rebuilds the runs from the cell flags, sorted by column and with at least one blocked
        // cell between neighbours.
        auto runsOf = [](const std::vector<u8>& c) {
            std::vector<Run> runs;
            for (u32 x = 0; x < COLS;) {
                if (!c[x]) {
                    ++x;
                    continue;
                }
                u32 e = x;
                while (e < COLS && c[e])
                    ++e;
                runs.push_back({x, e});
                x = e;
            }
            return runs;
        };
        if (!m.rows.empty()) {
            // Makes one cut per pass and then derives the runs again, since a cut can split,
            // shorten or remove a run. Each cut clears a set cell, so there are at most COLS of
            // them. Both kinds of cut change only the new row; the stored row below keeps the
            // links already settled with its own lower neighbour.
            for (bool changed = true; changed;) {
                changed = false;
                std::vector<Run> up = runsOf(cells), down = m.rows.back();
                for (const Run& r : up)
                    if (Overlaps(r, down) > 2) {
                        // Cut the run where the second lower run it touches ends.
                        u32 seen = 0;
                        for (const Run& o : down)
                            if (o.x0 < r.x1 && r.x0 < o.x1 && ++seen == 2) {
                                // A third lower run begins further right, so o.x1 lies inside r
                                // and the cut splits r there. With r = [0, 10) over [0, 3), [4, 6)
                                // and [7, 9), cell 6 is cleared: [0, 6) touches two runs and [7,
                                // 10) touches one.
                                cells[std::min(o.x1, r.x1 - 1)] = 0;
                                break;
                            }
                        changed = true;
                        break;
                    }
                if (changed)
                    continue;
                for (const Run& d : down)
                    if (Overlaps(d, up) > 2) {
                        u32 seen = 0;
                        for (const Run& o : up)
                            if (o.x0 < d.x1 && d.x0 < o.x1 && ++seen == 2) {
                                // The second upper run loses its last cell in each pass until it
                                // is gone. With d = [0, 12) under [0, 3), [4, 6) and [8, 10),
                                // cells 5 and 4 go in two passes and two runs remain.
                                cells[o.x1 - 1] = 0;  // shorten the upper run
                                break;
                            }
                        changed = true;
                        break;
                    }
            }
        }
        std::vector<Run> runs = runsOf(cells);
        total += (u32)runs.size();
        m.rows.push_back(runs);
        m.walkable.insert(m.walkable.end(), cells.begin(), cells.end());
    }
    // Points stay 5 units away from the borders of their cell, so none lies on a wall or on a line
    // between two rows.
    std::uniform_real_distribution<float> inCell(5, CELL - 5);
    while (m.points.size() < 2 * ROUTES) {
        const u32 row = rng() % m.rows.size(), col = rng() % COLS;
        if (m.walkable[(size_t)row * COLS + col])
            m.points.push_back({col * CELL + inCell(rng), row * CELL + inCell(rng)});
    }
    return m;
}

// ---- Our Bloated form of the maze ------------------------------------------------------------------
struct Writer {
    std::vector<u8> out;
    void U8(u8 v) { out.push_back(v); }
    void U16(u16 v) { out.insert(out.end(), (u8*)&v, (u8*)&v + 2); }
    void U32(u32 v) { out.insert(out.end(), (u8*)&v, (u8*)&v + 4); }
    void F32(f32 v) { out.insert(out.end(), (u8*)&v, (u8*)&v + 4); }
    size_t Open(u8 tag) {
        U8(tag);
        U32(0);
        return out.size();
    }
    void Close(size_t at) {
        const u32 n = (u32)(out.size() - at);
        std::memcpy(out.data() + at - 4, &n, 4);
    }
};

std::vector<u8> Bloated(const Maze& m) {
    struct Trap {
        u32 above[2] = {PATH_TRAPEZOID_NONE, PATH_TRAPEZOID_NONE}, below[2] = {PATH_TRAPEZOID_NONE, PATH_TRAPEZOID_NONE};
        f32 x0, x1, y0, y1;
    };
    std::vector<Trap>              traps;
    // ids[r][i] is the trapezoid number of m.rows[r][i], so the two must keep the same shape.
    std::vector<std::vector<u32>>  ids(m.rows.size());
    for (u32 r = 0; r < m.rows.size(); ++r)
        for (const Run& run : m.rows[r]) {
            ids[r].push_back((u32)traps.size());
            traps.push_back({{PATH_TRAPEZOID_NONE, PATH_TRAPEZOID_NONE}, {PATH_TRAPEZOID_NONE, PATH_TRAPEZOID_NONE},
                             run.x0 * CELL, run.x1 * CELL, r * CELL, (r + 1) * CELL});
        }
    // Links runs of adjacent rows in both directions. The first neighbour goes to slot 0 and the
    // next to slot 1; a third would overwrite slot 1, so this relies on MakeMaze's limit of two.
    for (u32 r = 0; r + 1 < m.rows.size(); ++r)
        for (u32 i = 0; i < m.rows[r].size(); ++i)
            for (u32 j = 0; j < m.rows[r + 1].size(); ++j) {
                const Run &a = m.rows[r][i], &b = m.rows[r + 1][j];
                if (a.x0 < b.x1 && b.x0 < a.x1) {
                    Trap &low = traps[ids[r][i]], &high = traps[ids[r + 1][j]];
                    low.above[low.above[0] == PATH_TRAPEZOID_NONE ? 0 : 1]   = ids[r + 1][j];
                    high.below[high.below[0] == PATH_TRAPEZOID_NONE ? 0 : 1] = ids[r][i];
                }
            }
    // The point-location graph: Y nodes halve the rows, X nodes the runs of a row, each run
    // guarded by its two sides. Parents are numbered before their children.
    std::vector<float2>           vertices;
    // An X node holds its top vertex, its bottom vertex, the child to the left and the child to
    // the right. A Y node holds one vertex, the child above and the child below. A child left at
    // PATH_NODE_NONE means there is no floor on that side.
    std::vector<std::array<u32, 4>> xNodes;
    std::vector<std::array<u32, 3>> yNodes;
    std::vector<u32>              sinks;
    auto vertex = [&](f32 x, f32 y) {
        vertices.push_back({x, y});
        return (u32)vertices.size() - 1;
    };
    auto yNode = [&](f32 y) {
        yNodes.push_back({vertex(0, y), PATH_NODE_NONE, PATH_NODE_NONE});
        return (u32)yNodes.size() - 1;
    };
    auto xNode = [&](f32 x, f32 y0, f32 y1) {
        xNodes.push_back({vertex(x, y1), vertex(x, y0), PATH_NODE_NONE, PATH_NODE_NONE});
        return (u32)xNodes.size() - 1;
    };
    // Builds the search tree for runs lo to hi of row r and returns its top node. For three runs,
    // mid is 1: the right side of run 1 divides runs 0 and 1 from run 2.
    std::function<u32(u32, u32, u32)> buildX = [&](u32 r, u32 lo, u32 hi) -> u32 {
        const Trap& t = traps[ids[r][lo]];
        if (lo == hi) {
            // A single run gets two nodes. Left of x0 there is nothing, right of it the second
            // node decides: left of x1 is the run's sink, right of x1 is nothing again. This keeps
            // points in the gaps from landing in a run.
            const u32 left = xNode(t.x0, t.y0, t.y1), right = xNode(t.x1, t.y0, t.y1);
            xNodes[left][3] = right;
            sinks.push_back(ids[r][lo]);
            xNodes[right][2] = PATH_FIRST_SINK_NODE_INDEX + (u32)sinks.size() - 1;
            return left;
        }
        const u32 mid = (lo + hi) / 2, node = xNode(traps[ids[r][mid]].x1, t.y0, t.y1);
        // The recursive call can reallocate xNodes. C++17 evaluates the right side of an
        // assignment first, so the element is looked up only after the vector has grown; a
        // reference to it taken before the call would dangle. The same holds for yNodes in buildY.
        xNodes[node][2] = buildX(r, lo, mid);
        xNodes[node][3] = buildX(r, mid + 1, hi);
        return node;
    };
    std::function<u32(u32, u32)> buildY = [&](u32 lo, u32 hi) -> u32 {
        if (lo == hi) {
            // One row lies between two lines: above the upper or below the lower there is no
            // floor, and between them the search goes on into the row's runs. Row 3 is bounded by
            // y = 400 and y = 300.
            const u32 upper = yNode((lo + 1) * CELL), lower = yNode(lo * CELL);
            yNodes[upper][2] = PATH_FIRST_Y_NODE_INDEX + lower;
            if (!ids[lo].empty())
                yNodes[lower][1] = buildX(lo, 0, (u32)ids[lo].size() - 1);
            return PATH_FIRST_Y_NODE_INDEX + upper;
        }
        // The dividing line is the top of row mid, so rows mid + 1 to hi go above it and rows lo
        // to mid below.
        const u32 mid = (lo + hi) / 2, node = yNode((mid + 1) * CELL);
        yNodes[node][1] = buildY(mid + 1, hi);
        yNodes[node][2] = buildY(lo, mid);
        return PATH_FIRST_Y_NODE_INDEX + node;
    };
    // The first node this creates is yNodes[0], the top of the whole graph. The root record below
    // stores only the kind of node, not an index, so the top must stay first. The maze needs at
    // least one row, or the upper bound would wrap around.
    buildY(0, (u32)m.rows.size() - 1);

    Writer w;
    w.U32(PATH_HEADER_MAGIC);
    w.U32(PATH_HEADER_VERSION);
    w.U32(1);
    size_t at = w.Open(PATH_TAG_START_POINTS);
    w.U16(0);
    w.Close(at);
    // This section stays open until all the map's records are written, so its length covers the
    // sections nested in it.
    const size_t maps = w.Open(PATH_TAG_MAPS);
    w.U32(1);
    at = w.Open(PATH_TAG_MAP_HEADER);
    // These counts must match the arrays written below, in this order: vertices, trapezoids, X
    // nodes, Y nodes and sinks.
    for (u32 v : {0u, (u32)vertices.size(), (u32)traps.size(), (u32)xNodes.size(), (u32)yNodes.size(),
                  (u32)sinks.size(), 0u, 0u})
        w.U32(v);
    w.Close(at);
    w.Close(w.Open(PATH_TAG_SEED_POINTS));
    at = w.Open(PATH_TAG_VERTICES);
    for (const float2& v : vertices)
        w.F32(v.x), w.F32(v.y);
    w.Close(at);
    at = w.Open(PATH_TAG_TRAPEZOIDS);
    for (const Trap& t : traps) {
        for (u32 v : {t.above[0], t.above[1], t.below[0], t.below[1]})
            w.U32(v);
        w.U16(PATH_PORTAL_NONE);
        w.U16(PATH_PORTAL_NONE);
        // The sides of a run are upright, so the same x0 and x1 serve both the top and the bottom
        // edge. With the four links and two portal fields a trapezoid takes 16 + 4 + 24 = 44
        // bytes.
        for (f32 v : {t.y1, t.y0, t.x0, t.x1, t.x0, t.x1})
            w.F32(v);
    }
    w.Close(at);
    at = w.Open(PATH_TAG_ROOT);
    w.U8(PATH_Y_NODE);
    w.Close(at);
    at = w.Open(PATH_TAG_X_NODES);
    for (const auto& n : xNodes)
        for (u32 v : n)
            w.U32(v);
    w.Close(at);
    at = w.Open(PATH_TAG_Y_NODES);
    for (const auto& n : yNodes)
        for (u32 v : n)
            w.U32(v);
    w.Close(at);
    at = w.Open(PATH_TAG_SINK_NODES);
    for (u32 v : sinks)
        w.U32(v);
    w.Close(at);
    w.Close(w.Open(PATH_TAG_TRAPEZOID_LISTS));
    w.Close(w.Open(PATH_TAG_PORTALS));
    w.Close(maps);
    at = w.Open(PATH_TAG_PROPS);
    w.U16(1);
    w.U16(0);
    w.Close(at);
    at = w.Open(PATH_TAG_OBSTACLES);
    w.U16(0), w.U16(0), w.U16(0);
    w.Close(at);
    at = w.Open(PATH_TAG_CHECKSUM);
    w.U32(0);
    w.U8(0);
    w.Close(at);
    w.Close(w.Open(PATH_TAG_END));
    return w.out;
}

// ---- Detour's mesh of the same floor, built by Recast -------------------------------------------------
// The floor's triangles (two per run) rasterised at a quarter of a cell, regions by watershed,
// contours kept to half a voxel, polygons of up to six vertices: the standard build (a flat floor
// needs no detail mesh).
dtNavMesh* DetourMesh(const Maze& m) {
    const u32          rows = (u32)m.rows.size();
    std::vector<float> verts;
    std::vector<int>   tris;
    for (u32 z = 0; z < rows; ++z)
        for (const Run& run : m.rows[z]) {
            const int   base = (int)verts.size() / 3;
            const float x0 = run.x0 * CELL, x1 = run.x1 * CELL, z0 = z * CELL, z1 = (z + 1) * CELL;
            for (float v : {x0, 0.0f, z0, x0, 0.0f, z1, x1, 0.0f, z1, x1, 0.0f, z0})
                verts.push_back(v);
            // The corner order makes both triangles face up the y axis, which the slope test in
            // rcMarkWalkableTriangles needs to accept them as floor.
            for (int k : {0, 1, 2, 0, 2, 3})
                tris.push_back(base + k);
        }
    const int ntris = (int)tris.size() / 3, nverts = (int)verts.size() / 3;
    rcContext ctx(false);
    rcConfig  cfg{};
    // Voxels are 25 units wide, 16 to a maze cell, so the simplification error of 0.5 allows 12.5
    // units and the merge area of 400 voxels equals 25 cells.
    cfg.cs = CELL / 4;
    cfg.ch = 1;
    cfg.walkableSlopeAngle     = 45;
    cfg.walkableHeight         = 2;
    cfg.walkableClimb          = 1;
    // With radius 0 the floor is not shrunk away from the walls, so the mesh covers the same runs
    // as our trapezoids.
    cfg.walkableRadius         = 0;
    cfg.maxEdgeLen             = 0;
    cfg.maxSimplificationError = 0.5f;
    cfg.minRegionArea          = 0;
    cfg.mergeRegionArea        = 400;
    cfg.maxVertsPerPoly        = 6;
    rcCalcBounds(verts.data(), nverts, cfg.bmin, cfg.bmax);
    // The floor has no thickness, so its bounds are padded to y from -1 to 2 to give the
    // heightfield some room. This must come before the heightfield is created, since it takes
    // these bounds.
    cfg.bmin[1] -= 1;
    cfg.bmax[1] += 2;
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    rcHeightfield* solid = rcAllocHeightfield();
    std::vector<unsigned char> areas((size_t)ntris, 0);
    rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nverts, tris.data(), ntris, areas.data());
    rcRasterizeTriangles(&ctx, verts.data(), nverts, tris.data(), areas.data(), ntris, *solid, cfg.walkableClimb);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf);
    rcFreeHeightField(solid);
    // The watershed partitioning in rcBuildRegions works from this distance field, so the order
    // matters.
    rcBuildDistanceField(&ctx, *chf);
    rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea);
    rcContourSet* contours = rcAllocContourSet();
    rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours);
    rcPolyMesh* mesh = rcAllocPolyMesh();
    const bool  built = rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *mesh);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(contours);
    dtNavMesh* nav = nullptr;
    // A flat floor needs no height detail: Detour makes its own from the polygons.
    if (built) {
        // The default query filter passes only polygons that share a flag with its include mask.
        // With flags of 0 no polygon could be entered and no route would be found.
        std::vector<unsigned short> flags((size_t)mesh->npolys, 1);
        dtNavMeshCreateParams       params{};
        params.verts            = mesh->verts;
        params.vertCount        = mesh->nverts;
        params.polys            = mesh->polys;
        params.polyAreas        = mesh->areas;
        params.polyFlags        = flags.data();
        params.polyCount        = mesh->npolys;
        params.nvp              = mesh->nvp;
        params.walkableHeight   = (float)cfg.walkableHeight;
        params.walkableRadius   = 0;
        params.walkableClimb    = (float)cfg.walkableClimb;
        rcVcopy(params.bmin, mesh->bmin);
        rcVcopy(params.bmax, mesh->bmax);
        params.cs          = cfg.cs;
        params.ch          = cfg.ch;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int            size = 0;
        if (dtCreateNavMeshData(&params, &data, &size)) {
            nav = dtAllocNavMesh();
            // DT_TILE_FREE_DATA hands the buffer to the navigation mesh, which frees it along with
            // the tile, so it must not be freed here as well. The buffer is a packed copy, so the
            // Recast mesh can go afterwards.
            if (dtStatusFailed(nav->init(data, size, DT_TILE_FREE_DATA))) {
                dtFreeNavMesh(nav);
                nav = nullptr;
            }
        }
        std::printf("Detour's mesh: %d polygons from %d triangles\n", mesh->npolys, ntris);
    }
    rcFreePolyMesh(mesh);
    return nav;
}

}  // namespace

namespace {

struct Shared {
    Maze       maze;
    PathState* path = nullptr;
    dtNavMesh* mesh = nullptr;
    MapContext map;
};

Shared& Get() {
    // The object lives on the heap for the rest of the run, so the map pointer put into the
    // property slot stays valid between benchmarks.
    static Shared* s = [] {
        auto* shared = new Shared;
        shared->maze = MakeMaze();
        const std::vector<u8> bytes = Bloated(shared->maze);
        shared->path = PathImport(nullptr, bytes.data(), (u32)bytes.size(), nullptr);
        shared->mesh = DetourMesh(shared->maze);
        // The map rectangle matches the maze exactly: 200 columns of 100 units give x from 0 to
        // 20000, and y ends at the top of the last row.
        shared->map.params.x0 = 0;
        shared->map.params.y0 = 0;
        shared->map.params.x1 = COLS * CELL;
        shared->map.params.y1 = (f32)shared->maze.rows.size() * CELL;
        return shared;
    }();
    return *s;
}

std::string Check(u32 found, double length) {
    char text[64];
    std::snprintf(text, sizeof(text), "%u routes, %.0f units", found, length);
    return text;
}

void BM_Ours(benchmark::State& state) {
    Shared& s = Get();
    if (!s.path) {
        state.SkipWithError("the maze did not import");
        return;
    }
    // The slot holds the shared map only while this benchmark runs and is set back to null after
    // the loop.
    PropSetSlot(PROP_SLOT_MAP, &s.map);
    u32    found  = 0;
    double length = 0;
    for (auto _ : state) {
        found  = 0;
        length = 0;
        for (u32 i = 0; i < ROUTES; ++i) {
            const AgentPoint a = AgentPointMake(s.maze.points[2 * i].x, s.maze.points[2 * i].y);
            const AgentPoint b = AgentPointMake(s.maze.points[2 * i + 1].x, s.maze.points[2 * i + 1].y);
            // The size of this array and the limit of 256 passed to PathFindPath must stay equal.
            AgentPoint       points[256];
            u32              count = 0;
            PathFindPath(s.path, &a, &b, 1e9f, 256, &count, points);
            // A route that ends anywhere other than the requested point is left out of both the
            // count and the length.
            if (count && points[count - 1].position == b.position) {
                ++found;
                // Measuring starts at a itself, so the sum is right whether or not the first
                // returned point repeats the start.
                float2 from = a.position;
                for (u32 k = 0; k < count; ++k) {
                    length += std::hypot(points[k].position.x - from.x, points[k].position.y - from.y);
                    from = points[k].position;
                }
            }
        }
        benchmark::DoNotOptimize(length);
    }
    PropSetSlot(PROP_SLOT_MAP, nullptr);
    state.SetItemsProcessed((int64_t)state.iterations() * ROUTES);
    BenchSetCheck(state, Check(found, length));
}

void BM_Detour(benchmark::State& state) {
    Shared& s = Get();
    if (!s.mesh) {
        state.SkipWithError("Detour's mesh was not made");
        return;
    }
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    // A large node pool lets long searches finish. One that runs out of nodes gives a partial
    // corridor, which the check on the last polygon rejects.
    query->init(s.mesh, 65535);
    dtQueryFilter filter;
    // Half sizes of the search box. They let a point snap to the mesh where the voxel contours
    // moved an edge slightly away from it. If no polygon is in the box the reference stays 0,
    // findPath fails and the route is skipped.
    const float   extents[3] = {10, 2, 10};
    u32           found  = 0;
    double        length = 0;
    std::vector<dtPolyRef> corridor(4096);
    std::vector<float>     straight(3 * 256);
    for (auto _ : state) {
        found  = 0;
        length = 0;
        for (u32 i = 0; i < ROUTES; ++i) {
            const float a[3] = {s.maze.points[2 * i].x, 0, s.maze.points[2 * i].y};
            const float b[3] = {s.maze.points[2 * i + 1].x, 0, s.maze.points[2 * i + 1].y};
            dtPolyRef   startRef = 0, endRef = 0;
            float       pa[3], pb[3];
            query->findNearestPoly(a, extents, &filter, &startRef, pa);
            query->findNearestPoly(b, extents, &filter, &endRef, pb);
            int count = 0;
            // findPath also reports success when it gets only part of the way, ending at the
            // closest polygon it reached, so the last polygon is compared with the target.
            if (dtStatusFailed(query->findPath(startRef, endRef, pa, pb, &filter, corridor.data(), &count,
                                               (int)corridor.size())) ||
                !count || corridor[count - 1] != endRef)
                continue;
            int corners = 0;
            query->findStraightPath(pa, pb, corridor.data(), count, straight.data(), nullptr, nullptr, &corners, 256);
            ++found;
            // Corner 0 is the start, so segments begin at k = 1. Corners are x, y, z triples and
            // only x and z count: for k = 1 this takes entries 3 and 0 for x, and 5 and 2 for z.
            for (int k = 1; k < corners; ++k)
                length += std::hypot(straight[3 * k] - straight[3 * k - 3], straight[3 * k + 2] - straight[3 * k - 1]);
        }
        benchmark::DoNotOptimize(length);
    }
    // Only the query belongs to this function; the mesh stays with Shared for a later call.
    dtFreeNavMeshQuery(query);
    state.SetItemsProcessed((int64_t)state.iterations() * ROUTES);
    BenchSetCheck(state, Check(found, length));
}

}  // namespace

BENCHMARK(BM_Ours)->Name("PathRoutes/ours/10000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detour)->Name("PathRoutes/detour/10000")->Unit(benchmark::kMillisecond);
