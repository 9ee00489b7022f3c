// 10^6 random downward segments against a terrain of 512 x 512 tiles (524,288 triangles), on
// one core: TrnQueryIntersectSegment against Embree's rtcIntersect1 on the same triangles. The
// Embree scene is built before the timing; every segment falls, so every triangle faces it and
// no facing filter is needed. Both report how many segments hit.
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnQuery.h"

#include "BenchReport.h"

#include <embree3/rtcore.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 CHUNKS   = 16;  // per side: 512 tiles
constexpr u32 SEGMENTS = 1000000;

struct Segment {
    Vec3 p0, p1;
};

struct Inputs {
    TrnTerrain*          terrain = nullptr;
    std::vector<Segment> segments;
};

// The lambda runs on the first call and its result is kept. Both benchmarks call this ahead of
// their timed loops, so they trace the same terrain and segments and the setup stays out of the
// measured time.
const Inputs& GetInputs() {
    static Inputs in = [] {
        Inputs      out;
        // A chunk is 3072 units across, or 32 tiles of 96 units, so 16 chunks make 49,152 units
        // and 512 tiles a side.
        const float side = 3072.0f * CHUNKS;
        out.terrain      = TrnCreate({0, 0, side, side}, 0);
        const u32 n      = out.terrain->dims.x;
        // The bounds are inclusive because heights sit on tile corners: 512 x 512 tiles need 513 x
        // 513 of them.
        for (u32 y = 0; y <= n; ++y)
            for (u32 x = 0; x <= n; ++x)
                out.terrain->mapMgr.Heights().At(x, y) =
                    std::round(900 * std::sin(x / 23.0f) * std::cos(y / 31.0f) + 200 * std::sin((x + 2.0f * y) / 7.0f));
        // The heights were written straight into the grid, so the bounds are refreshed once, after
        // the last write and before any query.
        out.terrain->mapMgr.UpdateAllBounds();
        std::mt19937                          rng(5);
        // Smaller z is higher up. Heights stay within -1100 to 1100, so a start between -3000 and
        // -1200 is above the ground everywhere. The end falls between -600 and 4800, so a short
        // segment can stop in the air, and the sideways step can carry one past the edge.
        std::uniform_real_distribution<float> place(0, side), step(-1500, 1500), top(-3000, -1200), drop(2400, 6000);
        out.segments.resize(SEGMENTS);
        for (Segment& s : out.segments) {
            s.p0 = {place(rng), place(rng), top(rng)};
            s.p1 = {s.p0.x + step(rng), s.p0.y + step(rng), s.p0.z + drop(rng)};
        }
        return out;
    }();
    return in;
}

void BM_SegmentsOurs(benchmark::State& state) {
    const Inputs& in   = GetInputs();
    u32           hits = 0;
    for (auto _ : state) {
        // Restarted on each pass, so the check shows the hits of a single pass however many
        // iterations run.
        hits = 0;
        for (const Segment& s : in.segments) {
            float t;
            hits += TrnQueryIntersectSegment(in.terrain, s.p0, s.p1, &t);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * SEGMENTS);
    BenchSetCheck(state, "hits " + std::to_string(hits));
}

void BM_SegmentsEmbree(benchmark::State& state) {
    const Inputs&     in      = GetInputs();
    const TrnTerrain* terrain = in.terrain;
    const u32         n       = terrain->dims.x;
    RTCDevice         device  = rtcNewDevice("threads=1");
    RTCScene          scene   = rtcNewScene(device);
    RTCGeometry       geom    = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), (size_t)(n + 1) * (n + 1)));
    // Row 0 lies on the y1 edge and later rows step down in y. Vertex (x, y) gets index (n + 1) *
    // y + x, which the index buffer below relies on.
    for (u32 y = 0; y <= n; ++y)
        for (u32 x = 0; x <= n; ++x) {
            *v++ = terrain->rect.x0 + 96.0f * x;
            *v++ = terrain->rect.y1 - 96.0f * y;
            *v++ = terrain->mapMgr.Heights().At(x, y);
        }
    auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                             3 * sizeof(unsigned), (size_t)2 * n * n));
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            // The tile is split along b-c into a b c and b d c, wound the same way. With n = 512,
            // tile (1, 0) has a = 1, b = 2, c = 514 and d = 515.
            const unsigned a = (n + 1) * y + x, b = a + 1, c = a + n + 1, d = c + 1;
            for (unsigned i : {a, b, c, b, d, c})
                *t++ = i;
        }
    // The scene takes its own reference on attach, so ours can be released at once. Committing the
    // scene builds the search tree and must come before the first ray.
    rtcCommitGeometry(geom);
    rtcAttachGeometry(scene, geom);
    rtcReleaseGeometry(geom);
    rtcCommitScene(scene);

    u32 hits = 0;
    for (auto _ : state) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        hits = 0;
        for (const Segment& s : in.segments) {
            RTCRayHit rh{};
            rh.ray.org_x = s.p0.x, rh.ray.org_y = s.p0.y, rh.ray.org_z = s.p0.z;
            // The direction is left unnormalised, so t = 1 is exactly p1 and tfar = 1 cuts the ray
            // to the segment.
            rh.ray.dir_x = s.p1.x - s.p0.x, rh.ray.dir_y = s.p1.y - s.p0.y, rh.ray.dir_z = s.p1.z - s.p0.z;
            rh.ray.tnear = 0, rh.ray.tfar = 1, rh.ray.mask = ~0u;
            // Embree leaves this field alone on a miss. The zeroed struct would otherwise read as
            // a hit on geometry 0.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * SEGMENTS);
    BenchSetCheck(state, "hits " + std::to_string(hits));
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}

}  // namespace

BENCHMARK(BM_SegmentsOurs)->Name("TerrainSegments/ours/512x512_tiles")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentsEmbree)->Name("TerrainSegments/embree/512x512_tiles")->Unit(benchmark::kMillisecond);
