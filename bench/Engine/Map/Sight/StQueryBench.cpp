// Thin sight lines: 10^5 segments between points at eye height over a map of 10,000 placed
// solids (boxes of varied size, turned about the vertical axis), on one core. Ours: StQuery at
// radius 0 over Bloated data written here (a 2-D tree of the placements, five a leaf, split at the
// middle, a placement straddling a split listed on both sides). Embree: rtcOccluded1 over the same
// boxes as triangle hulls (12 triangles each), the scene built before the timing. No segment end
// lies inside a box and no segment only grazes one, so both answer the same question; both report
// how many segments are blocked.
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Sight/Sight.h"

#include "BenchReport.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 SOLIDS = 10000;
#ifdef VY_BENCH_ADDRESS_SANITIZER
constexpr u32 SEGMENTS = 5000;
#else
constexpr u32 SEGMENTS = 100000;
#endif
constexpr f32 SIDE = 60000.0f;

struct Box {
    Vec3 centre, half;
    f32  angle;
    Vec3 corners[8];
    f32  bounds[4];  // x0, y0, x1, y1
};

struct Segment {
    Vec3 a, b;
};

struct Node {
    f32                   rect[4];
    u32                   axis = 0, depth = 0;
    f32                   split = 0;
    std::vector<u32>      list;
    std::unique_ptr<Node> children[2];
};

void Insert(Node* root, const std::vector<Box>& boxes, u32 index) {
    std::vector<Node*> work = {root};
    const f32*         b    = boxes[index].bounds;
    while (!work.empty()) {
        Node* node = work.back();
        work.pop_back();
        const f32 area = (node->rect[2] - node->rect[0]) * (node->rect[3] - node->rect[1]);
        if (!((node->children[0] || node->list.size() >= 5) && (b[2] - b[0]) * (b[3] - b[1]) <= area * 0.25f &&
              node->depth < 40)) {
            node->list.push_back(index);
            continue;
        }
        if (!node->children[0]) {
            for (u32 side = 0; side < 2; ++side) {
                auto child = std::make_unique<Node>();
                std::memcpy(child->rect, node->rect, sizeof(child->rect));
                child->rect[node->axis + (side ? 0 : 2)] = node->split;
                child->axis                              = node->axis ^ 1;
                child->depth                             = node->depth + 1;
                child->split = (child->rect[child->axis] + child->rect[child->axis + 2]) * 0.5f;
                node->children[side] = std::move(child);
            }
            // The held placements go down again, this one after them.
            std::vector<u32> held;
            held.swap(node->list);
            for (u32 h : held)
                Insert(node, boxes, h);
        }
        const f32 lo = b[node->axis], hi = b[node->axis + 2];
        if (hi <= node->split)
            work.push_back(node->children[0].get());
        else if (lo >= node->split)
            work.push_back(node->children[1].get());
        else {
            work.push_back(node->children[0].get());
            work.push_back(node->children[1].get());
        }
    }
}

template <class T>
void Put(TArray<u8>* out, const T& value) {
    const u8* p = reinterpret_cast<const u8*>(&value);
    for (u32 i = 0; i < sizeof(T); ++i)
        out->Add(p[i]);
}

void Put32At(TArray<u8>* out, u32 at, u32 value) {
    std::memcpy(out->Ptr() + at, &value, 4);
}

// Node bytes in preorder, so children follow their parents.
u32 WriteNode(const Node* node, TArray<u8>* out) {
    const u32 at = out->Count();
    Put<u32>(out, 0);
    Put<u32>(out, 0);
    Put<f32>(out, node->split);
    Put<u32>(out, (u32)node->list.size());
    for (u32 i : node->list)
        Put<u32>(out, i);
    for (u32 side = 0; side < 2; ++side)
        if (node->children[side]) {
            const u32 child = WriteNode(node->children[side].get(), out);
            Put32At(out, at + 4 * side, child);
        }
    return at;
}

void Record(u32 tag, const TArray<u8>& body, TArray<u8>* out) {
    MsChunkWrite(MAP_STAGE_BLOAT, tag, body.Count(), nullptr, out);
    for (u32 i = 0; i < body.Count(); ++i)
        out->Add(body[i]);
}

struct Scene {
    std::vector<Box>     boxes;
    std::vector<Segment> segments;
    TArray<u8>           data{1 << 20};
};

// Whether the segment meets the box grown (margin > 0) or shrunk (margin < 0) on every side, in
// double precision.
bool Meets(const Box& box, const Vec3& a, const Vec3& b, double margin) {
    const double c = std::cos((double)box.angle), s = std::sin((double)box.angle);
    double       lo = 0, hi = 1;
    const double ax = a.x - (double)box.centre.x, ay = a.y - (double)box.centre.y, az = a.z - (double)box.centre.z;
    const double bx = b.x - (double)box.centre.x, by = b.y - (double)box.centre.y, bz = b.z - (double)box.centre.z;
    const double ma[3] = {c * ax + s * ay, -s * ax + c * ay, az}, mb[3] = {c * bx + s * by, -s * bx + c * by, bz};
    const double half[3] = {box.half.x + margin, box.half.y + margin, box.half.z + margin};
    for (u32 i = 0; i < 3; ++i) {
        const double d = mb[i] - ma[i];
        for (double sign : {1.0, -1.0}) {
            const double num = half[i] - sign * ma[i], den = sign * d;
            if (den == 0) {
                if (num < 0)
                    return false;
            } else if (den > 0)
                hi = std::min(hi, num / den);
            else
                lo = std::max(lo, num / den);
        }
    }
    return lo <= hi;
}

bool Inside(const Box& box, const Vec3& p) {
    const f32 c = std::cos(box.angle), s = std::sin(box.angle);
    const f32 dx = p.x - box.centre.x, dy = p.y - box.centre.y;
    const f32 mx = c * dx + s * dy, my = -s * dx + c * dy, mz = p.z - box.centre.z;
    // A margin around the box keeps ends clear of its faces, where the two sides may round apart.
    return std::fabs(mx) < box.half.x + 1 && std::fabs(my) < box.half.y + 1 && std::fabs(mz) < box.half.z + 1;
}

const Scene& TheScene() {
    static const Scene s_scene = [] {
        Scene                               scene;
        std::mt19937                        rng(97);
        std::uniform_real_distribution<f32> xy(0.0f, SIDE), half(20.0f, 300.0f), height(50.0f, 400.0f),
            turn(0.0f, 6.2831853f), eye(0.0f, 300.0f), reach(-4000.0f, 4000.0f);
        for (u32 i = 0; i < SOLIDS; ++i) {
            Box box;
            box.half   = {half(rng), half(rng), height(rng) * 0.5f};
            box.centre = {xy(rng), xy(rng), box.half.z};
            box.angle  = turn(rng);
            const f32 c = std::cos(box.angle), s = std::sin(box.angle);
            box.bounds[0] = box.bounds[1] = 1e30f;
            box.bounds[2] = box.bounds[3] = -1e30f;
            for (u32 k = 0; k < 8; ++k) {
                const f32 mx = (k & 1 ? 1 : -1) * box.half.x, my = (k & 2 ? 1 : -1) * box.half.y,
                          mz = (k & 4 ? 1 : -1) * box.half.z;
                const Vec3 w = {box.centre.x + c * mx - s * my, box.centre.y + s * mx + c * my, box.centre.z + mz};
                box.corners[k] = w;
                box.bounds[0]  = std::min(box.bounds[0], w.x);
                box.bounds[1]  = std::min(box.bounds[1], w.y);
                box.bounds[2]  = std::max(box.bounds[2], w.x);
                box.bounds[3]  = std::max(box.bounds[3], w.y);
            }
            scene.boxes.push_back(box);
        }
        // A coarse grid of the boxes finds the ends that fall inside one.
        constexpr u32                 CELLS = 128;
        std::vector<std::vector<u32>> grid(CELLS * CELLS);
        auto                          cell = [](f32 v) { return (u32)std::clamp(v / SIDE * CELLS, 0.0f, CELLS - 1.0f); };
        for (u32 i = 0; i < SOLIDS; ++i) {
            const f32* b = scene.boxes[i].bounds;
            for (u32 y = cell(b[1] - 2); y <= cell(b[3] + 2); ++y)
                for (u32 x = cell(b[0] - 2); x <= cell(b[2] + 2); ++x)
                    grid[y * CELLS + x].push_back(i);
        }
        auto clear = [&](const Vec3& p) {
            for (u32 i : grid[cell(p.y) * CELLS + cell(p.x)])
                if (Inside(scene.boxes[i], p))
                    return false;
            return true;
        };
        // A segment that only grazes a box (meets it grown by half a unit but not shrunk by as
        // much) is left out: there the two sides' roundings decide, not their methods.
        auto grazes = [&](const Segment& seg) {
            for (u32 y = cell(std::min(seg.a.y, seg.b.y)); y <= cell(std::max(seg.a.y, seg.b.y)); ++y)
                for (u32 x = cell(std::min(seg.a.x, seg.b.x)); x <= cell(std::max(seg.a.x, seg.b.x)); ++x)
                    for (u32 i : grid[y * CELLS + x])
                        if (Meets(scene.boxes[i], seg.a, seg.b, 0.5) != Meets(scene.boxes[i], seg.a, seg.b, -0.5))
                            return true;
            return false;
        };
        while (scene.segments.size() < SEGMENTS) {
            Segment seg;
            seg.a = {xy(rng), xy(rng), eye(rng)};
            seg.b = {seg.a.x + reach(rng), seg.a.y + reach(rng), eye(rng)};
            if (seg.b.x < 0 || seg.b.x > SIDE || seg.b.y < 0 || seg.b.y > SIDE || !clear(seg.a) || !clear(seg.b) ||
                grazes(seg))
                continue;
            scene.segments.push_back(seg);
        }

        // Bloated data: one model (a box of six planes, class 8) and a placement per box.
        TArray<u8> models(128), placements(SOLIDS * ST_PLACEMENT_BYTES), nodes(1 << 16);
        Put<u32>(&models, 1);
        Put<u32>(&models, 8);
        Put<u32>(&models, ST_MASK_DEFAULT);
        Put<u32>(&models, 6);
        for (u32 axis = 0; axis < 3; ++axis)
            for (f32 sign : {1.0f, -1.0f}) {
                f32 plane[4] = {0, 0, 0, -1};
                plane[axis]  = sign;
                for (f32 v : plane)
                    Put<f32>(&models, v);
            }
        for (const Box& box : scene.boxes) {
            // Model = the world point turned back by the angle about the centre, over the half sizes.
            const f32   c = std::cos(box.angle), s = std::sin(box.angle);
            StPlacement p{};
            p.model      = 0;
            p.rows[0][0] = c / box.half.x, p.rows[0][1] = s / box.half.x;
            p.rows[0][3] = -(c * box.centre.x + s * box.centre.y) / box.half.x;
            p.rows[1][0] = -s / box.half.y, p.rows[1][1] = c / box.half.y;
            p.rows[1][3] = -(-s * box.centre.x + c * box.centre.y) / box.half.y;
            p.rows[2][2] = 1 / box.half.z;
            p.rows[2][3] = -box.centre.z / box.half.z;
            p.key        = -1;
            Put(&placements, p);
        }
        Node root;
        root.rect[0] = root.rect[1] = 0;
        root.rect[2] = root.rect[3] = SIDE;
        root.split                  = SIDE * 0.5f;
        for (u32 i = 0; i < SOLIDS; ++i)
            Insert(&root, scene.boxes, i);
        WriteNode(&root, &nodes);
        Put<u32>(&scene.data, ST_DATA_SIGNATURE);
        Put<u32>(&scene.data, ST_DATA_VERSION);
        Record(0, nodes, &scene.data);
        Record(1, placements, &scene.data);
        Record(2, models, &scene.data);
        MsChunkWrite(MAP_STAGE_BLOAT, MS_CHUNK_TAG_END, 0, nullptr, &scene.data);
        return scene;
    }();
    return s_scene;
}

void BM_Ours(benchmark::State& state) {
    const Scene& scene = TheScene();
    Sight*       sight = StDataImport(scene.data.Count(), scene.data.Ptr());
    if (!sight) {
        state.SkipWithError("the sight data did not import");
        return;
    }
    u32 blocked = 0;
    for (auto _ : state) {
        blocked = 0;
        for (const Segment& seg : scene.segments) {
            f32 fraction;
            blocked += StQuery(sight, &seg.a, &seg.b, 0, &fraction, 0.0f) ? 1 : 0;
        }
        benchmark::DoNotOptimize(blocked);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * SEGMENTS);
    BenchSetCheck(state, std::to_string(blocked) + " blocked");
    StDestroy(sight);
}

void BM_Embree(benchmark::State& state) {
    const Scene& scene  = TheScene();
    RTCDevice    device = rtcNewDevice("threads=1");
    RTCScene     rscene = rtcNewScene(device);
    RTCGeometry  geom   = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto*        v      = static_cast<float*>(
        rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), SOLIDS * 8));
    auto* t = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), SOLIDS * 12));
    // The six faces of a box as corner quads (corner k: bit 0 x, bit 1 y, bit 2 z).
    static const unsigned faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                         {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (u32 i = 0; i < SOLIDS; ++i) {
        for (u32 k = 0; k < 8; ++k) {
            v[(i * 8 + k) * 3 + 0] = scene.boxes[i].corners[k].x;
            v[(i * 8 + k) * 3 + 1] = scene.boxes[i].corners[k].y;
            v[(i * 8 + k) * 3 + 2] = scene.boxes[i].corners[k].z;
        }
        for (u32 f = 0; f < 6; ++f) {
            unsigned* tri = t + (i * 12 + f * 2) * 3;
            const u32 b   = i * 8;
            tri[0] = b + faces[f][0], tri[1] = b + faces[f][1], tri[2] = b + faces[f][2];
            tri[3] = b + faces[f][0], tri[4] = b + faces[f][2], tri[5] = b + faces[f][3];
        }
    }
    rtcCommitGeometry(geom);
    rtcAttachGeometry(rscene, geom);
    rtcReleaseGeometry(geom);
    rtcCommitScene(rscene);
    u32 blocked = 0;
    for (auto _ : state) {
        blocked = 0;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (const Segment& seg : scene.segments) {
            RTCRay ray{};
            ray.org_x = seg.a.x, ray.org_y = seg.a.y, ray.org_z = seg.a.z;
            ray.dir_x = seg.b.x - seg.a.x, ray.dir_y = seg.b.y - seg.a.y, ray.dir_z = seg.b.z - seg.a.z;
            ray.tnear = 0.0f, ray.tfar = 1.0f;
            ray.mask  = 0xFFFFFFFF;
            rtcOccluded1(rscene, &context, &ray);
            blocked += ray.tfar < 0 ? 1 : 0;  // Embree marks an occluded ray with tfar = -inf
        }
        benchmark::DoNotOptimize(blocked);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * SEGMENTS);
    BenchSetCheck(state, std::to_string(blocked) + " blocked");
    rtcReleaseScene(rscene);
    rtcReleaseDevice(device);
}

}  // namespace

BENCHMARK(BM_Ours)->Name("StQuery/ours/10000x100000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Embree)->Name("StQuery/embree/10000x100000")->Unit(benchmark::kMillisecond);
