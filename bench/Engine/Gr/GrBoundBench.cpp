// Frustum culling of 100,000 bounds scattered around a perspective view. The peer is the usual
// glm test: the sphere against the five planes, and where the sphere straddles a plane the box's
// projected radius against it. Both report how many bounds they keep.
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/Record/GrRecord.h"

#include "BenchReport.h"

#include <glm/glm.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Counts how many of a fixed set of random boxes survive a frustum test, once through
// GrBoundCullFrustum and once through a glm loop. GetInputs makes the boxes and obtains the planes
// through a short-lived device on its first call; afterwards both benchmarks only read that shared
// result. The count restarts at zero in each pass, so the reported number belongs to a single
// pass.
constexpr u32 BOUNDS = 100000;

struct Inputs {
    std::vector<GrBound> bounds;
    float                planes[GR_TRANSFORM_STATE_PLANES][4];
    float                depth;
};

// The view's planes come from a transform state, which needs a device.
const Inputs& GetInputs() {
    static const Inputs inputs = [] {
        Inputs in;
        // The back end is installed before the device is created and uninstalled only after the
        // device is closed.
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        HGrDevice  device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        const Vec3 eye{0, 0, 10}, target{100, 60, 0}, up{0, 0, 1};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 400.0f, 1.6f, GR_PERSPECTIVE_VERTICAL);
        u32 id, occluders;
        const float(*planes)[4];
        const float(*occluderPlanes)[4];
        GrTransformStateGetInfo(GrTransformGetState(), &id, &planes, &in.depth, &occluders, &occluderPlanes);
        // The state hands out a pointer to its planes, so the values are copied out before the
        // transforms are reset and the device is closed.
        for (u32 p = 0; p < GR_TRANSFORM_STATE_PLANES; ++p)
            for (u32 k = 0; k < 4; ++k)
                in.planes[p][k] = planes[p][k];
        GrTransformResetForTest();
        HandleClose(device);
        GrRecordUninstall(GR_INTERFACE_GLES3);

        // The fixed seed gives both benchmarks, and repeated runs of the same build, the same
        // boxes.
        std::mt19937                          rng(21);
        std::uniform_real_distribution<float> where(-450, 450), size(0.5f, 20);
        in.bounds.resize(BOUNDS);
        for (GrBound& b : in.bounds) {
            // Braces evaluate the draws from left to right, which keeps the sequence fixed. The
            // factor 0.1 flattens the scene: x and y span -450 to 450, z only -45 to 45.
            const Vec3 lo{where(rng), where(rng), where(rng) * 0.1f};
            // Sizes start at 0.5, so hi exceeds lo on each axis, as a box needs.
            const Vec3 hi{lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)};
            GrBoundFromBox(&b, &lo, &hi);
        }
        return in;
    }();
    return inputs;
}

void BM_CullOurs(benchmark::State& state) {
    const Inputs& in   = GetInputs();
    u32           kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (const GrBound& b : in.bounds) {
            float distance;
            kept += GrBoundCullFrustum(&b, in.planes, in.depth, 0, nullptr, &distance) ? 1 : 0;
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * BOUNDS);
    BenchSetCheck(state, "kept " + std::to_string(kept));
}

void BM_CullGlm(benchmark::State& state) {
    const Inputs& in = GetInputs();
    glm::vec4     planes[GR_TRANSFORM_STATE_PLANES];
    // Converted before timing starts, so the loop pays only for the test itself.
    for (u32 p = 0; p < GR_TRANSFORM_STATE_PLANES; ++p)
        planes[p] = {in.planes[p][0], in.planes[p][1], in.planes[p][2], in.planes[p][3]};
    u32 kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (const GrBound& b : in.bounds) {
            const glm::vec3 centre(b.center.x, b.center.y, b.center.z);
            const glm::vec3 extent(b.boxExtent.x, b.boxExtent.y, b.boxExtent.z);
            bool            visible = true;
            for (const glm::vec4& plane : planes) {
                const glm::vec3 n(plane);
                const float     d = glm::dot(n, centre) + plane.w;
                // Positive distances lie outside. For normal (1,0,0), sphere radius 5 and extent
                // (3,4,0), d = 6 fails the sphere test, d = 4 passes it but exceeds the box's
                // reach of 3, and d = 2 stays. At d = -5 or less the box test is skipped.
                if (d > b.sphereRadius || (d > -b.sphereRadius && d > glm::dot(glm::abs(n), extent))) {
                    visible = false;
                    break;
                }
            }
            kept += visible ? 1 : 0;
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * BOUNDS);
    BenchSetCheck(state, "kept " + std::to_string(kept));
}

}  // namespace

BENCHMARK(BM_CullOurs)->Name("BoundCullFrustum/ours/100000_bounds")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullGlm)->Name("BoundCullFrustum/glm/100000_bounds")->Unit(benchmark::kMicrosecond);
