// One level-of-detail pass over a 25 x 25-chunk area of rough ground, on one core. Ours: every
// chunk's roughness, its box evaluation for the camera and the decimate task (triangulation with
// the forced splits across chunk borders, index buffers). Peer: meshoptimizer's meshopt_simplify
// reducing each chunk's full 33 x 33 grid (2,048 triangles) to the index count ours gave that
// chunk, with no error limit. The check prints the chunk count and the index totals of both.
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"

#include "BenchReport.h"

#include <meshoptimizer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

#ifdef VY_BENCH_ADDRESS_SANITIZER
constexpr u32 CHUNKS = 7;
#else
constexpr u32 CHUNKS = 25;  // the largest active area
#endif
constexpr u32 GRID = 33;

float Ground(u32 x, u32 y) {
    // Hills, ridges and a rocky pattern: every chunk has rough and smooth parts.
    const float fx = (float)x, fy = (float)y;
    return 900 * std::sin(fx / 37.0f) * std::cos(fy / 53.0f) + 220 * std::sin((fx + 2 * fy) / 9.0f) +
           60 * std::sin(fx * 1.7f) * std::cos(fy * 2.3f) + ((x * 7 + y * 13) % 11 == 0 ? -150.0f : 0.0f);
}

struct Inputs {
    TrnTerrain*                     terrain = nullptr;
    Vec3                            camera;
    std::vector<CTrnChunk*>         chunks;
    std::vector<std::vector<float>> positions;  // per chunk, 33 x 33 points
    std::vector<u32>                gridIndices;
    std::vector<u32>                targets;  // the index count ours gave each chunk
};

// The pass that is timed: roughness and boxes of every chunk, then the whole decimate task.
u64 OursPass(const Inputs& in) {
    TrnTerrain* t = in.terrain;
    for (CTrnChunk* c : in.chunks) {
        TrnChunkComputeErrorField(t, c->m_coord);
        c->FlagSet(CHUNK_FLAG_GEOSET_CHANGED);  // triangulated again whatever the boxes say
        c->Predecimate(t, in.camera);
    }
    t->taskMgr.AddDecimateTask(TASK_DECIMATE, 1);
    while (t->taskMgr.TaskCount()) {
        i64 units = 1000000000;
        TrnDecimateStep(t, &units);
    }
    u64 indices = 0;
    for (const CTrnChunk* c : in.chunks)
        indices += c->m_indexCount;
    return indices;
}

const Inputs& GetInputs() {
    static Inputs in = [] {
        Inputs      out;
        const float side = 3072.0f * CHUNKS;
        out.terrain      = TrnCreate({0, 0, side, side}, 0);
        TrnTerrain* t    = out.terrain;
        t->texMgr.m_qualityLevel = 0;  // no full-detail chunks: every chunk is triangulated
        t->update.m_detailRadius = TRN_MAX_RADIUS;
        for (u32 y = 0; y <= t->dims.y; ++y)
            for (u32 x = 0; x <= t->dims.x; ++x)
                t->mapMgr.Heights().At(x, y) = Ground(x, y);
        t->mapMgr.UpdateAllBounds();
        out.camera = {side / 2 + 700, side / 2 - 400, -1500};
        TrnUpdate(t, out.camera, nullptr, 0);
        for (int i = 0; i < 1000 && (i == 0 || t->taskMgr.TaskCount()); ++i)
            t->update.Run(t, 5000000);
        out.gridIndices.reserve(6 * 32 * 32);
        for (u32 j = 0; j < 32; ++j)
            for (u32 i = 0; i < 32; ++i) {
                const u32 a = GRID * j + i, b = a + 1, c = a + GRID, d = c + 1;
                for (u32 v : {a, b, c, b, d, c})
                    out.gridIndices.push_back(v);
            }
        for (u32 cy = 0; cy < CHUNKS; ++cy)
            for (u32 cx = 0; cx < CHUNKS; ++cx) {
                CTrnChunk* c = t->chunkMgr.GetChunkOrNull(cx, cy);
                if (!ChunkIsBuilt(c)) {
                    std::fprintf(stderr, "TrnDecimateBench: chunk %u, %u was not built\n", cx, cy);
                    std::abort();
                }
                out.chunks.push_back(c);
                std::vector<float> p;
                for (u32 j = 0; j < GRID; ++j)
                    for (u32 i = 0; i < GRID; ++i) {
                        p.push_back(t->rect.x0 + 96.0f * (32 * cx + i));
                        p.push_back(t->rect.y1 - 96.0f * (32 * cy + j));
                        p.push_back(Ground(32 * cx + i, 32 * cy + j));
                    }
                out.positions.push_back(std::move(p));
            }
        OursPass(out);
        for (const CTrnChunk* c : out.chunks)
            out.targets.push_back(c->m_indexCount);
        return out;
    }();
    return in;
}

std::string Check(u64 indices) {
    return std::to_string(CHUNKS * CHUNKS) + " chunks, " + std::to_string(indices) + " indices";
}

void BM_Ours(benchmark::State& state) {
    const Inputs& in      = GetInputs();
    u64           indices = 0;
    for (auto _ : state) {
        indices = OursPass(in);
        benchmark::DoNotOptimize(indices);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)in.chunks.size());
    BenchSetCheck(state, Check(indices));
}

void BM_Meshopt(benchmark::State& state) {
    const Inputs&    in = GetInputs();
    std::vector<u32> reduced(in.gridIndices.size());
    u64              indices = 0;
    for (auto _ : state) {
        indices = 0;
        for (size_t c = 0; c < in.chunks.size(); ++c)
            indices += meshopt_simplify(reduced.data(), in.gridIndices.data(), in.gridIndices.size(),
                                        in.positions[c].data(), GRID * GRID, 3 * sizeof(float), in.targets[c], 1.0f,
                                        0, nullptr);
        benchmark::DoNotOptimize(reduced.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)in.chunks.size());
    BenchSetCheck(state, Check(indices));
}

}  // namespace

BENCHMARK(BM_Ours)->Name("TerrainDecimate25x25/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Meshopt)->Name("TerrainDecimate25x25/meshoptimizer")->Unit(benchmark::kMillisecond);
