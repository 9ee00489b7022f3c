// Path map build and point location: 20,000 segments, the outlines of 5,000 turned rooms that
// do not cross, in a fixed shuffled order, and 10^6 points over the area. Ours: PathBuildMap
// (every room seeded) and the import, then FindTrapezoid. CGAL: the arrangement of the same
// segments (inserted as non-crossing curves, exact predicates) with its randomized trapezoidal
// map point location, then its locate. Each reports how many points fell inside a room. Both
// builds are timed on a warm heap, each after one untimed build of its own; each timed build
// includes the point location structure and freeing everything.
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBuildMap.h"
#include "Engine/Map/Services/MsChunk.h"

#include "BenchReport.h"

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Kernel      = CGAL::Exact_predicates_inexact_constructions_kernel;
using Traits      = CGAL::Arr_segment_traits_2<Kernel>;
using Arrangement = CGAL::Arrangement_2<Traits>;
using Locator     = CGAL::Arr_trapezoid_ric_point_location<Arrangement>;

constexpr double CELL = 100.0;
#ifdef VY_BENCH_ADDRESS_SANITIZER
// The sanitizer build's short run: 500 rooms (both builders, unoptimised CGAL among them, took
// most of a minute on 5,000).
constexpr u32 ROOMS_ACROSS = 50, ROOMS_DOWN = 10;
constexpr u32 POINTS = 20000;
#else
constexpr u32 ROOMS_ACROSS = 50, ROOMS_DOWN = 100;  // 5,000 rooms of 4 walls
constexpr u32 POINTS = 1000000;
#endif
constexpr u32 SEGMENTS = 4 * ROOMS_ACROSS * ROOMS_DOWN;

struct Scene {
    std::vector<PathBspSegment> segments;
    std::vector<PathSeedPoint>  seeds;
    std::vector<float2>         points;
};

const Scene& TheScene() {
    static const Scene s_scene = [] {
        Scene        scene;
        std::mt19937 rnd(41);
        auto         unit = [&rnd] { return rnd() / 4294967296.0; };
        for (u32 row = 0; row < ROOMS_DOWN; ++row)
            for (u32 column = 0; column < ROOMS_ACROSS; ++column) {
                const double cx = (column + 0.5) * CELL, cy = (row + 0.5) * CELL;
                // Turned at least 0.05 away from the axes: a wall within the builder's tolerance of
                // the horizontal is a case of its own, left to the tests.
                const double hx = 10 + unit() * 20, hy = 10 + unit() * 20, a = 0.05 + unit() * 1.47;
                std::pair<double, double> corners[4];
                int                       k = 0;
                for (auto [su, sv] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
                    const double u = su * hx, v = sv * hy;
                    corners[k++]   = {(float)(cx + u * std::cos(a) - v * std::sin(a)),
                                      (float)(cy + u * std::sin(a) + v * std::cos(a))};
                }
                for (k = 0; k < 4; ++k) {
                    double x0 = corners[k].first, y0 = corners[k].second;
                    double x1 = corners[(k + 1) % 4].first, y1 = corners[(k + 1) % 4].second;
                    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
                        std::swap(x0, x1);
                        std::swap(y0, y1);
                    }
                    scene.segments.push_back({{x0, y0}, {x1, y1}, {x1 - x0, y1 - y0}, 0, 0xFFFF});
                }
                scene.seeds.push_back({cx, cy, 0});
            }
        std::shuffle(scene.segments.begin(), scene.segments.end(), rnd);
        for (u32 i = 0; i < POINTS; ++i)
            scene.points.push_back({(float)(unit() * ROOMS_ACROSS * CELL), (float)(unit() * ROOMS_DOWN * CELL)});
        return scene;
    }();
    return s_scene;
}

template <class T>
void Put(std::vector<u8>* out, const T& value) {
    const u8* bytes = (const u8*)&value;
    out->insert(out->end(), bytes, bytes + sizeof(T));
}

void Record(std::vector<u8>* out, u8 tag, const std::vector<u8>& body) {
    out->push_back(tag);
    Put(out, (u32)body.size());
    out->insert(out->end(), body.begin(), body.end());
}

// The plane's records in the Bloated path data around them.
PathState* BuildAndImport(const Scene& scene) {
    PathPortalLinks links;
    TArray<u8>      records;
    if (!PathBuildMap(MAP_STAGE_BLOAT, 0, scene.segments.data(), (u32)scene.segments.size(), nullptr, 0,
                      scene.seeds.data(), (u32)scene.seeds.size(), nullptr, &links, &records))
        return nullptr;
    std::vector<u8> bytes;
    Put(&bytes, PATH_HEADER_MAGIC);
    Put(&bytes, PATH_HEADER_VERSION);
    Put(&bytes, (u32)1);
    Record(&bytes, PATH_TAG_START_POINTS, {});
    std::vector<u8> maps;
    Put(&maps, (u32)1);
    maps.insert(maps.end(), records.Ptr(), records.Ptr() + records.Count());
    Record(&bytes, PATH_TAG_MAPS, maps);
    Record(&bytes, PATH_TAG_PROPS, {0, 0});
    Record(&bytes, PATH_TAG_OBSTACLES, {0, 0, 0, 0, 0, 0});
    Record(&bytes, PATH_TAG_CHECKSUM, {0, 0, 0, 0, 0});
    Record(&bytes, PATH_TAG_END, {});
    return PathImport(nullptr, bytes.data(), (u32)bytes.size(), nullptr);
}

void BuildArrangement(const Scene& scene, Arrangement* arrangement) {
    std::vector<Traits::Segment_2> curves;
    for (const PathBspSegment& s : scene.segments)
        curves.emplace_back(Kernel::Point_2(s.start[0], s.start[1]), Kernel::Point_2(s.end[0], s.end[1]));
    CGAL::insert_non_intersecting_curves(*arrangement, curves.begin(), curves.end());
}

// Each side builds once untimed before its timed builds: a build touches tens of megabytes of
// heap, and the first one in a process pays for faulting those pages in (on a virtual machine
// much of a build's time); without the warm-up that cost fell on whichever side ran first, and
// the other side reused the pages. The sanitizer build's short run measures nothing and skips it.
#ifdef VY_BENCH_ADDRESS_SANITIZER
constexpr bool WARM_UP = false;
#else
constexpr bool WARM_UP = true;
#endif

void BM_BuildOurs(benchmark::State& state) {
    const Scene& scene = TheScene();
    if (PathState* warm = WARM_UP ? BuildAndImport(scene) : nullptr)
        PathDestroy(warm);
    u32 trapezoids = 0;
    for (auto _ : state) {
        PathState* path = BuildAndImport(scene);
        trapezoids      = path ? (u32)path->staticData->map[0].trapezoids.size() : 0;
        if (path)
            PathDestroy(path);
    }
    BenchSetCheck(state, std::to_string(trapezoids) + " trapezoids");
}

void BM_BuildCgal(benchmark::State& state) {
    const Scene& scene = TheScene();
    if (WARM_UP) {
        Arrangement warm;
        BuildArrangement(scene, &warm);
        Locator locator(warm);
    }
    size_t faces = 0;
    for (auto _ : state) {
        Arrangement arrangement;
        BuildArrangement(scene, &arrangement);
        Locator locator(arrangement);
        faces = arrangement.number_of_faces();
    }
    BenchSetCheck(state, std::to_string(faces) + " faces");
}

void BM_LocateOurs(benchmark::State& state) {
    const Scene& scene = TheScene();
    PathState*   path  = BuildAndImport(scene);
    u32          found = 0;
    for (auto _ : state) {
        found = 0;
        for (const float2& p : scene.points) {
            AgentPoint point{};
            point.position = p;
            found += FindTrapezoid(path, &point) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * POINTS);
    BenchSetCheck(state, std::to_string(found) + " inside");
    if (path)
        PathDestroy(path);
}

void BM_LocateCgal(benchmark::State& state) {
    const Scene& scene = TheScene();
    Arrangement  arrangement;
    BuildArrangement(scene, &arrangement);
    Locator locator(arrangement);
    u32     found = 0;
    for (auto _ : state) {
        found = 0;
        for (const float2& p : scene.points) {
            const auto result = locator.locate(Kernel::Point_2(p.x, p.y));
            const auto* face  = boost::get<Arrangement::Face_const_handle>(&result);
            found += face && !(*face)->is_unbounded();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * POINTS);
    BenchSetCheck(state, std::to_string(found) + " inside");
}

}  // namespace

BENCHMARK(BM_BuildOurs)->Name("PathBuild/ours/" + std::to_string(SEGMENTS))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCgal)->Name("PathBuild/cgal/" + std::to_string(SEGMENTS))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateOurs)
    ->Name("PathLocate/ours/" + std::to_string(SEGMENTS) + "x" + std::to_string(POINTS))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateCgal)
    ->Name("PathLocate/cgal/" + std::to_string(SEGMENTS) + "x" + std::to_string(POINTS))
    ->Unit(benchmark::kMillisecond);
