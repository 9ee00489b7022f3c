// Point-in-zone tests: 1,000 clockwise star polygons of 3 to 100 vertices and 10^6 points around
// them. Ours: ZnBspPointInside over each zone's edge tree. GEOS: GEOSPreparedContains on the
// prepared polygons. Both test the same (polygon, point) pairs; each reports how many points it
// found inside.
#include "Engine/Map/Zones/Zones.h"

#include "BenchReport.h"

#include <geos_c.h>

#include <cmath>
#include <array>
#include <cstdarg>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 POLYGONS = 1000;
#ifdef VY_BENCH_ADDRESS_SANITIZER
constexpr u32 POINTS = 20000;
#else
constexpr u32 POINTS = 1000000;
#endif

// Centres reach 2000 and radii 900 from them, so no vertex goes beyond 2900 and every polygon fits
// inside this rectangle.
const f32 MAP_RECT[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};

// owner and points run in parallel: point i is tested against polygon owner[i] and no other.
struct Scene {
    std::vector<std::vector<float2>> polygons;
    std::vector<u32>                 owner;  // the polygon of each point
    std::vector<float2>              points;
};

const Scene& TheScene() {
    static const Scene s_scene = [] {
        Scene                               scene;
        std::mt19937                        rng(77);
        std::uniform_real_distribution<f32> centre(-2000.0f, 2000.0f), radius(80.0f, 900.0f), jitter(0.0f, 0.8f),
            offset(-900.0f, 900.0f);
        std::uniform_int_distribution<u32> count(3, 100);
        for (u32 p = 0; p < POLYGONS; ++p) {
            const f32           cx = centre(rng), cy = centre(rng);
            const u32           n  = count(rng);
            std::vector<float2> v(n);
            for (u32 k = 0; k < n; ++k) {
                // The jitter is less than a whole step, so the angle falls strictly from vertex to
                // vertex and the outline cannot cross itself. With n = 4, vertex 0 lies between 0
                // and -72 degrees and vertex 1 between -90 and -162.
                const double a = -2.0 * M_PI * ((double)k + jitter(rng)) / n;
                const f32    r = radius(rng);
                v[k]           = {cx + r * (f32)std::cos(a), cy + r * (f32)std::sin(a)};
            }
            scene.polygons.push_back(v);
        }
        for (u32 i = 0; i < POINTS; ++i) {
            // Points go round the polygons in turn, so each polygon gets the same number: 1000 in
            // the full run, 20 in the short one. Consecutive tests therefore hit different
            // polygons.
            const u32     p = i % POLYGONS;
            // Offsets are taken from the first vertex, not the centre, which puts the points
            // around a spot on the outline and gives both inside and outside answers.
            const float2& c = scene.polygons[p][0];
            scene.owner.push_back(p);
            scene.points.push_back({c.x + offset(rng), c.y + offset(rng)});
        }
        return scene;
    }();
    return s_scene;
}

// Swallows the text of GEOS notices and errors; a failure then shows only in a call's return
// value.
void Notice(const char*, ...) {}

void BM_Ours(benchmark::State& state) {
    const Scene&               scene = TheScene();
    ZnDefSet                   defs;
    // The set is given the address of defs, so defs is declared first and is destroyed after it.
    ZnZoneSet                  set(&defs, MAP_RECT, false);
    std::vector<IZones::Zone*> zones;
    // The zeroed array is a temporary that lives only until this statement ends.
    for (const auto& v : scene.polygons)
        zones.push_back(set.Create(0, (u32)v.size(), v.data(), 0, 0.0f, 0, std::array<i32, 4>{}.data()));
    u32 found = 0;
    for (auto _ : state) {
        found = 0;
        for (u32 i = 0; i < POINTS; ++i)
            found += ZnBspPointInside(&set, zones[scene.owner[i]], scene.points[i]);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * POINTS);
    BenchSetCheck(state, std::to_string(found) + " inside");
}

void BM_Geos(benchmark::State& state) {
    const Scene&        scene = TheScene();
    GEOSContextHandle_t h     = initGEOS_r(Notice, Notice);
    std::vector<GEOSGeometry*>               polygons;
    std::vector<const GEOSPreparedGeometry*> prepared;
    for (const auto& v : scene.polygons) {
        // GEOS wants a closed ring, so there is one coordinate more than there are vertices. The
        // modulo below repeats the first one: a triangle is written as 0, 1, 2, 0.
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, (unsigned)v.size() + 1, 2);
        for (u32 i = 0; i <= v.size(); ++i)
            GEOSCoordSeq_setXY_r(h, seq, i, v[i % v.size()].x, v[i % v.size()].y);
        // The ring takes over the sequence and the polygon takes over the ring, so only the
        // polygon is destroyed later.
        polygons.push_back(GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0));
        prepared.push_back(GEOSPrepare_r(h, polygons.back()));
        GEOSPreparedContains_r(h, prepared.back(), polygons.back());  // builds the prepared index now
    }
    // The point geometries are made ahead of the loop so that the timing covers the containment
    // test and not their allocation.
    std::vector<GEOSGeometry*> points;
    for (const float2& p : scene.points)
        points.push_back(GEOSGeom_createPointFromXY_r(h, p.x, p.y));
    u32 found = 0;
    for (auto _ : state) {
        found = 0;
        // The call returns 2 on an exception, so the result is compared with 1 and not added as it
        // is.
        for (u32 i = 0; i < POINTS; ++i)
            found += GEOSPreparedContains_r(h, prepared[scene.owner[i]], points[i]) == 1;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * POINTS);
    BenchSetCheck(state, std::to_string(found) + " inside");
    for (GEOSGeometry* p : points)
        GEOSGeom_destroy_r(h, p);
    // A prepared geometry refers to its polygon and must go first. The context comes last because
    // each destroy call uses it.
    for (u32 i = 0; i < polygons.size(); ++i) {
        GEOSPreparedGeom_destroy_r(h, prepared[i]);
        GEOSGeom_destroy_r(h, polygons[i]);
    }
    finishGEOS_r(h);
}

}  // namespace

BENCHMARK(BM_Ours)->Name("ZnPointInside/ours/1000x1000000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geos)->Name("ZnPointInside/geos/1000x1000000")->Unit(benchmark::kMillisecond);
