// One frame of a crowded map: 5,000 circles (agents, lights) move a little and re-register, then
// 1,000 rectangle queries collect what they overlap. Ours: CPartition (64 x 64 cells of 384
// units) with UpdateCircle and QueryCells; peer: a Boost.Geometry rtree (R*-tree of 16) doing
// the same removals, inserts and queries. Both count the (query, object) pairs whose boxes
// overlap exactly, which is printed as the check.
#include "BenchReport.h"

#include "Engine/Services/Partition.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace bg  = boost::geometry;
namespace bgi = boost::geometry::index;
using Box     = bg::model::box<bg::model::d2::point_xy<float>>;
using Value   = std::pair<Box, u32>;

#ifdef VY_BENCH_ADDRESS_SANITIZER
// The frame count scales both the prepared data and the items each row reports, so time per item
// stays a time per frame.
constexpr u32 FRAMES = 2;
#else
constexpr u32 FRAMES = 20;
#endif
constexpr u32   CIRCLES = 5000;
constexpr u32   QUERIES = 1000;
// The side of the square world: 64 cells of 384 units give 24576.
constexpr float SIZE    = 24576.0f;

// Input shared by both rows. A frame's centres hold x, y per circle and its queries hold min x,
// min y, max x, max y per rectangle; a circle keeps its radius through all frames.
struct Frames {
    // Per frame: every circle's centre, then the query rectangles.
    std::vector<std::vector<float>> centres;
    std::vector<std::vector<float>> queries;
    std::vector<float>              radius;
};

// Builds the data on the first call and returns the same object afterwards; a non-empty radius
// list marks it as built. Both benchmarks call it before their timed loop, so generation is not
// measured.
const Frames& GetFrames() {
    static Frames s_frames;
    if (!s_frames.radius.empty())
        return s_frames;
    // The fixed seed gives both rows the same numbers. All draws come from this one generator, so
    // adding or reordering a draw changes everything after it and with it the printed pair count.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(0.0f, SIZE), step(-40.0f, 40.0f), r(20.0f, 300.0f), q(100.0f, 1000.0f);
    std::vector<float> c(CIRCLES * 2);
    for (u32 i = 0; i < CIRCLES; ++i) {
        c[2 * i] = pos(rng), c[2 * i + 1] = pos(rng);
        s_frames.radius.push_back(r(rng));
    }
    for (u32 f = 0; f < FRAMES; ++f) {
        // Each frame moves the circles on from where the last one left them. The clamp holds only
        // the centre inside the world: a circle at x = 0 with radius 300 still has a box that
        // starts at -300.
        for (float& v : c)
            v = std::clamp(v + step(rng), 0.0f, SIZE);
        s_frames.centres.push_back(c);
        std::vector<float> rects;
        for (u32 i = 0; i < QUERIES; ++i) {
            // Scaling the draw limits the corner to 0..23576, so a rectangle with sides up to 1000
            // still ends within 24576.
            const float x = pos(rng) * (SIZE - 1000.0f) / SIZE, y = pos(rng) * (SIZE - 1000.0f) / SIZE;
            rects.insert(rects.end(), {x, y, x + q(rng), y + q(rng)});
        }
        s_frames.queries.push_back(rects);
    }
    return s_frames;
}

// Strict comparisons, so boxes that only share an edge do not count: 0..10 against 10..20 fails
// because 10 < 10 is false. Both rows use this test, which makes their counts comparable.
bool Overlap(const float a[4], const float b[4]) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// A circle as the partition sees it: its registration record, the stamp of the last query that met
// it, and its bounding box for the exact test.
struct Obj {
    PartitionObjectRecord record;
    s32                   stamp = 0;
    float                 box[4];
};

void BM_Ours(benchmark::State& state) {
    const Frames& frames = GetFrames();
    u64 pairs = 0;
    for (auto _ : state) {
        // Sized once and never resized, because the partition's tags point at these elements.
        // Declared before the partition, so it is also destroyed after it.
        std::vector<Obj> objs(CIRCLES);
        CPartition       part;
        // Objects are handed over as plain pointers, so the partition needs the record's place
        // inside Obj before the first UpdateCircle.
        part.m_objectRecordOffset = (u32)offsetof(Obj, record);
        const float world[4]      = {0, 0, SIZE, SIZE};
        part.Create(world, 4);
        // Restarted on every iteration, so the check shows the pairs of one pass however many
        // iterations ran.
        pairs = 0;
        for (u32 f = 0; f < FRAMES; ++f) {
            const std::vector<float>& c = frames.centres[f];
            for (u32 i = 0; i < CIRCLES; ++i) {
                const float x = c[2 * i], y = c[2 * i + 1], r = frames.radius[i];
                objs[i].box[0] = x - r, objs[i].box[1] = y - r, objs[i].box[2] = x + r, objs[i].box[3] = y + r;
                part.UpdateCircle(&objs[i], x, y, r);
            }
            const std::vector<float>& q = frames.queries[f];
            for (u32 k = 0; k < QUERIES; ++k) {
                const float* rect = &q[4 * k];
                // The query works on whole cells: the rectangle becomes a range of cells, and the
                // result lists cells, not objects. The loops below must still test each object's
                // own box.
                part.QueryCells(part.GetCellRect(rect));
                // A new stamp for each query makes all earlier marks stale at once, without a pass
                // over the objects to reset them.
                const s32 stamp = ++part.m_queryStamp;
                for (CPartition::Cell* cell : part.GetResults())
                    for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
                        Obj* o = (Obj*)tag->object;
                        // A circle can be tagged in several cells: one of radius 300 is 600 units
                        // wide and cannot fit in a 384-unit cell. Without this test its pair would
                        // be counted once per cell.
                        if (o->stamp == stamp)
                            continue;
                        // Marked before the overlap test, so an object that misses is not tested
                        // again from the next cell either.
                        o->stamp = stamp;
                        pairs += Overlap(o->box, rect);
                    }
            }
        }
        // Empties the partition while the objects its tags point at still exist; this is part of
        // the measured time.
        part.Clear();
        benchmark::DoNotOptimize(pairs);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * FRAMES);
    BenchSetCheck(state, std::to_string(pairs) + " pairs");
}

void BM_Rtree(benchmark::State& state) {
    const Frames& frames = GetFrames();
    u64 pairs = 0;
    for (auto _ : state) {
        bgi::rtree<Value, bgi::rstar<16>> tree;
        std::vector<Box>  boxes(CIRCLES);
        std::vector<bool> live(CIRCLES, false);
        std::vector<Value> hits;
        pairs = 0;
        for (u32 f = 0; f < FRAMES; ++f) {
            const std::vector<float>& c = frames.centres[f];
            for (u32 i = 0; i < CIRCLES; ++i) {
                const float x = c[2 * i], y = c[2 * i + 1], r = frames.radius[i];
                // The tree removes by value, so the entry must go while boxes[i] still holds the
                // box it was inserted with. The first frame has nothing to remove.
                if (live[i])
                    tree.remove(Value(boxes[i], i));
                boxes[i] = Box({x - r, y - r}, {x + r, y + r});
                tree.insert(Value(boxes[i], i));
                live[i] = true;
            }
            const std::vector<float>& q = frames.queries[f];
            for (u32 k = 0; k < QUERIES; ++k) {
                const float* rect = &q[4 * k];
                // The query appends through the inserter, so hits of the previous rectangle would
                // be counted again.
                hits.clear();
                tree.query(bgi::intersects(Box({rect[0], rect[1]}, {rect[2], rect[3]})), std::back_inserter(hits));
                for (const Value& v : hits) {
                    const float b[4] = {bg::get<bg::min_corner, 0>(v.first), bg::get<bg::min_corner, 1>(v.first),
                                        bg::get<bg::max_corner, 0>(v.first), bg::get<bg::max_corner, 1>(v.first)};
                    pairs += Overlap(b, rect);  // the rtree counts touching boxes too
                }
            }
        }
        benchmark::DoNotOptimize(pairs);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * FRAMES);
    BenchSetCheck(state, std::to_string(pairs) + " pairs");
}

}  // namespace

BENCHMARK(BM_Ours)->Name("PartitionFrame/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rtree)->Name("PartitionFrame/boost_rtree")->Unit(benchmark::kMillisecond);
