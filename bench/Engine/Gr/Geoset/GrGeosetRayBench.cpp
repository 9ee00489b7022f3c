// 10,000 rays against a geometry set of 5,000 triangles (a 50 x 50 height field) on one core.
// The peer is Embree: the same triangles built into a scene (the build counts, as a set is
// asked without preparation), the faces the set skips turned away by an intersection filter,
// then one rtcIntersect1 per ray. Both report how many rays hit.
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/Record/GrRecord.h"

#include "BenchReport.h"
#include "Support/EmbreeMesh.h"

#include <embree3/rtcore.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// The grid has (CELLS + 1) squared = 2,601 vertices, and their numbers are stored as u16, so CELLS
// can go no higher than 255.
constexpr u32   CELLS = 50;  // per side: 2 x 50 x 50 triangles
constexpr u32   RAYS  = 10000;
// Both sides use the same reach: it is the starting distance for the set and tfar for Embree. Ray
// directions have unit length, so it is a distance in grid units.
constexpr float FAR   = 1000.0f;

struct Ray {
    Vec3 origin, dir;
};

// Deriving from the mesh lets the same object go straight to EmbreeScene, while the set reads the
// inherited vertices and indices.
struct Inputs : vytest::EmbreeMesh {
    std::vector<Ray> rays;
};

// Built on the first call and shared by both benchmarks. The seed is fixed, and the heights are
// drawn before the rays, so changing CELLS also changes every ray.
const Inputs& GetInputs() {
    static const Inputs inputs = [] {
        Inputs                                in;
        std::mt19937                          rng(9);
        std::uniform_real_distribution<float> u(0, 1);
        for (u32 y = 0; y <= CELLS; ++y)
            for (u32 x = 0; x <= CELLS; ++x)
                in.vertices.push_back({(float)x, (float)y, 2.0f * std::sin(0.3f * x) * std::cos(0.2f * y) + u(rng)});
        // Wound to face rays coming down from above.
        for (u32 y = 0; y < CELLS; ++y)
            for (u32 x = 0; x < CELLS; ++x) {
                // Corners of one cell: for x = y = 0 they are 0, 1, 51 and 52, giving triangles 0,
                // 1, 51 and 1, 52, 51, both counter-clockwise seen from above.
                const u16 a = (u16)(y * (CELLS + 1) + x), b = (u16)(a + 1), c = (u16)(a + CELLS + 1), d = (u16)(c + 1);
                in.indices.insert(in.indices.end(), {a, b, c, b, d, c});
            }
        for (u32 i = 0; i < RAYS; ++i) {
            // Heights lie between -2 and 3, so every origin at 20 is above the surface.
            const Vec3 o{u(rng) * CELLS, u(rng) * CELLS, 20.0f};
            // Targets span -5 to 55 on both axes, so some rays aim past the edge of the field. The
            // drop of 20 keeps the length below from being zero.
            const Vec3 target{u(rng) * 1.2f * CELLS - 0.1f * CELLS, u(rng) * 1.2f * CELLS - 0.1f * CELLS, 0.0f};
            Vec3       d{target.x - o.x, target.y - o.y, target.z - o.z};
            const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            in.rays.push_back({o, {d.x / l, d.y / l, d.z / l}});
        }
        return in;
    }();
    return inputs;
}

void BM_RaysOurs(benchmark::State& state) {
    const Inputs& in = GetInputs();
    GrRecordInstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    std::vector<Vec3> vertices = in.vertices;  // flags 0: the set copies them
    std::vector<u16>  indices  = in.indices;
    HGrGeoset set  = GrGeosetCreate((u32)vertices.size(), GR_FVF_POSITION, vertices.data(), (u32)indices.size(),
                                    indices.data(), 0);
    u32       hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Ray& ray : in.rays) {
            // Passed by address, so it is set again for each ray: nothing left by one ray may
            // shorten the next.
            float dist = FAR;
            hits += (u32)GrGeosetIntersectCone(set, &ray.origin, &ray.dir, 0, &dist);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * RAYS);
    BenchSetCheck(state, "hits " + std::to_string(hits));
    HandleClose(set);
    HandleClose(device);
    GrRecordUninstall(GR_INTERFACE_GLES3);
}

void BM_RaysEmbree(benchmark::State& state) {
    const Inputs& in     = GetInputs();
    RTCDevice     device = rtcNewDevice("threads=1");
    u32           hits   = 0;
    for (auto _ : state) {
        // Built and released inside the loop, so each iteration pays for the build.
        RTCScene scene = vytest::EmbreeScene(device, in);

        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        hits = 0;
        for (const Ray& ray : in.rays) {
            RTCRayHit rh{};
            rh.ray.org_x = ray.origin.x, rh.ray.org_y = ray.origin.y, rh.ray.org_z = ray.origin.z;
            rh.ray.dir_x = ray.dir.x, rh.ray.dir_y = ray.dir.y, rh.ray.dir_z = ray.dir.z;
            rh.ray.tnear = 0, rh.ray.tfar = FAR, rh.ray.mask = ~0u;
            // Embree leaves geomID alone on a miss. The zeroed struct would name geometry 0, and
            // every miss would count as a hit.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
        rtcReleaseScene(scene);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * RAYS);
    BenchSetCheck(state, "hits " + std::to_string(hits));
    rtcReleaseDevice(device);
}

}  // namespace

BENCHMARK(BM_RaysOurs)->Name("GeosetRays/ours/5000_triangles")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaysEmbree)->Name("GeosetRays/embree/5000_triangles")->Unit(benchmark::kMillisecond);
