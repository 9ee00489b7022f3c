// The occluders near the eye: 10,000 occluder quads scattered over 400,000 units square and 1,000
// eyes. Ours: OccludersFind over the sphere tree. nanoflann: a k-d tree of the occluders' centres
// answering radiusSearch with the same 20,000-unit reach. Both report how many occluders they
// found over all eyes.
#include "Engine/Map/Occluders/Occluders.h"

#include "BenchReport.h"

#include <nanoflann.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

// TheScene makes the quads and eyes once from a fixed seed, and both timed functions query that
// same scene. Each builds its search structure before its loop, so only the queries are timed, and
// each sets its total back to zero at the start of a pass, so the reported count belongs to one
// pass over the eyes. Our side is given whole quads, while nanoflann sees one centre point per
// quad.
constexpr u32 OCCLUDERS = 10000;
#ifdef VY_BENCH_ADDRESS_SANITIZER
constexpr u32 EYES = 50;
#else
constexpr u32 EYES = 1000;
#endif

struct Scene {
    std::vector<TArray<Vec3>> quads;
    std::vector<Vec3>         eyes;
};

const Scene& TheScene() {
    static const Scene s_scene = [] {
        Scene                               scene;
        std::mt19937                        rng(31);
        std::uniform_real_distribution<f32> xy(-200000.0f, 200000.0f), z(-2000.0f, 2000.0f), size(20.0f, 600.0f);
        for (u32 i = 0; i < OCCLUDERS; ++i) {
            // The draws are separate declarators, which run from left to right, so the seed gives
            // the same quads on each run. A quad stands upright in a plane of constant y, s wide
            // and s high.
            const f32    x = xy(rng), y = xy(rng), h = z(rng), s = size(rng);
            TArray<Vec3> quad;
            quad.Add({x, y, h});
            quad.Add({x + s, y, h});
            quad.Add({x + s, y, h - s});
            quad.Add({x, y, h - s});
            scene.quads.push_back(quad);
        }
        // The eyes go on with the same generator, so changing OCCLUDERS or the draws above moves
        // them too.
        for (u32 i = 0; i < EYES; ++i)
            scene.eyes.push_back({xy(rng), xy(rng), z(rng)});
        return scene;
    }();
    return s_scene;
}

void BM_Ours(benchmark::State& state) {
    const Scene& scene     = TheScene();
    Occluders*   occluders = OccludersCreate();
    for (u32 i = 0; i < OCCLUDERS; ++i)
        OccludersAdd(occluders, scene.quads[i], i);
    TArray<Vec3> points(4096);
    u32          found = 0, count = 0;
    OccludersFind(occluders, &scene.eyes[0], &points, &count);  // the tree is built before timing
    for (auto _ : state) {
        found = 0;
        for (const Vec3& eye : scene.eyes) {
            points.Clear();
            OccludersFind(occluders, &eye, &points, &count);
            found += count;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * EYES);
    BenchSetCheck(state, std::to_string(found) + " found");
    OccludersDestroy(occluders);
}

// The dataset interface nanoflann asks for. Returning false from kdtree_get_bbox makes the library
// work out the bounds itself. The tree refers to this object rather than copying the points, so it
// must outlive the tree and stay unchanged.
struct Centres {
    std::vector<Vec3> points;
    size_t kdtree_get_point_count() const { return points.size(); }
    f32    kdtree_get_pt(size_t i, size_t dim) const { return dim == 0 ? points[i].x : dim == 1 ? points[i].y : points[i].z; }
    template <class B>
    bool kdtree_get_bbox(B&) const { return false; }
};

void BM_Nanoflann(benchmark::State& state) {
    const Scene& scene = TheScene();
    Centres      centres;
    for (const TArray<Vec3>& q : scene.quads) {
        // The mean of the four corners: a quad at x = 0, y = 0, h = 0 with s = 100 gets the centre
        // (50, 0, -50).
        Vec3 c{};
        for (u32 k = 0; k < 4; ++k)
            c.x += q[k].x, c.y += q[k].y, c.z += q[k].z;
        centres.points.push_back({c.x / 4, c.y / 4, c.z / 4});
    }
    using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<f32, Centres>, Centres, 3>;
    Tree tree(3, centres, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    std::vector<std::pair<u32, f32>> matches;
    nanoflann::SearchParams          params;
    // Only the number of matches is used, so sorting them by distance would be wasted time.
    params.sorted = false;
    // The L2 adaptor measures squared distances, so the radius is squared as well: 20,000 becomes
    // 4e8. A quad with a corner in reach but its centre outside is not counted on this side.
    const f32 reach = OCCLUDERS_RANGE * OCCLUDERS_RANGE;
    u32       found = 0;
    for (auto _ : state) {
        found = 0;
        for (const Vec3& eye : scene.eyes) {
            const f32 query[3] = {eye.x, eye.y, eye.z};
            found += (u32)tree.radiusSearch(query, reach, matches, params);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * EYES);
    BenchSetCheck(state, std::to_string(found) + " found");
}

}  // namespace

BENCHMARK(BM_Ours)->Name("OccludersFind/ours/10000x1000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nanoflann)->Name("OccludersFind/nanoflann/10000x1000")->Unit(benchmark::kMillisecond);
