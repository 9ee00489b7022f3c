// One recast of the visibility grid over 400 x 400 cells of random hills from the window's
// centre, against GDAL's viewshed (GDALViewshedGenerate) on the same raster: each cell's top
// (its highest sample), the observer 150 units above the camera cell's top, targets 240 units
// above their cells (the grid's height offset). The check prints both visible counts and the
// share of cells on which the two agree.
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"

#include "BenchReport.h"

#include <gdal/gdal.h>
#include <gdal/gdal_alg.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// GetInputs builds one raster of hills on first use, and both timed functions work from it: the
// visibility grid reads the samples through the ChunkHeights callback, GDAL reads the per-cell
// tops. After its timing loop each timed function stores the result of its last cast as one byte
// of 0 or 1 per cell, in s_ours or s_theirs. Agreement compares those two arrays and has figures
// only once both are filled, so the function that runs second shows the comparison. GDAL is
// registered first, which puts the figures on the other row.
constexpr u32 CHUNKS = 25;                 // the window covers the whole map
constexpr u32 SIDE   = CHUNKS * 32 + 1;    // height samples a side
constexpr u32 CELLS  = MAP_CX;

struct Inputs {
    std::vector<float> samples;  // z, up negative
    std::vector<float> tops;     // per cell, height up (GDAL's raster)
    MapContext*        map = nullptr;
    float              eye[3];
    u32                camera[2];
};

u32 ChunkHeights(void*, u32 chunkX, u32 chunkY, float out[33 * 33]);

const Inputs& GetInputs() {
    static Inputs in = [] {
        Inputs out;
        out.samples.assign(SIDE * SIDE, 0.0f);
        std::mt19937                          rng(7);
        std::uniform_real_distribution<float> pos(0, (float)SIDE), radius(6, 40), height(100, 2500);
        for (int h = 0; h < 60; ++h) {
            const float cx = pos(rng), cy = pos(rng), r = radius(rng), a = height(rng);
            for (u32 y = 0; y < SIDE; ++y)
                for (u32 x = 0; x < SIDE; ++x) {
                    const float d2 = ((float)x - cx) * ((float)x - cx) + ((float)y - cy) * ((float)y - cy);
                    // A hill is cut off at three radii, where exp(-9) leaves about 0.0001 of its
                    // height, so even a 2500-unit hill ends in a step of only about 0.3 units.
                    if (d2 < 9 * r * r)
                        out.samples[y * SIDE + x] -= a * std::exp(-d2 / (r * r));
                }
        }
        out.tops.resize(CELLS * CELLS);
        for (u32 y = 0; y < CELLS; ++y)
            for (u32 x = 0; x < CELLS; ++x) {
                float top = 0;
                // A cell spans two sample steps and shares its border samples with its neighbours:
                // cell 3 reads columns 6 to 8, cell 4 reads 8 to 10. The last of 400 cells ends at
                // sample 800, the last of the 801 in a row.
                for (u32 v = 2 * y; v <= 2 * y + 2; ++v)
                    for (u32 u = 2 * x; u <= 2 * x + 2; ++u)
                        top = std::max(top, -std::min(out.samples[v * SIDE + u], 0.0f));
                out.tops[y * CELLS + x] = top;
            }

        MapFeatureProcs procs{};
        // ChunkHeights calls GetInputs, so it must not run until this initialiser has returned:
        // entering the initialisation of a function-local static again from the same thread is
        // undefined.
        procs.terrain.getChunkHeights = ChunkHeights;
        MapSetFeatureProcs(&procs);
        MapVisReset();
        MsProgress  progress(nullptr, nullptr);
        const float size[2] = {(float)(CHUNKS * CHUNK_DIMS), (float)(CHUNKS * CHUNK_DIMS)};
        out.map             = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
        PropSetSlot(PROP_SLOT_MAP, out.map);
        out.camera[0]  = 200;
        out.camera[1]  = 200;
        const float ground = out.tops[200 * CELLS + 200];
        out.eye[0]     = out.map->params.x0 + 200 * 192.0f + 96.0f;
        // Rows count downwards from the map's y1 edge, and the 96 puts the eye in the middle of a
        // 192-unit cell.
        out.eye[1]     = out.map->params.y1 - 200 * 192.0f - 96.0f;
        out.eye[2]     = -(ground + 100.0f);  // with the grid's 50: 150 above the cell's top
        return out;
    }();
    return in;
}

// Neighbouring chunks share an edge: column 32 of chunk 0 and column 0 of chunk 1 are both sample
// column 32. Chunk 24 ends at 24 * 32 + 32 = 800, so chunk numbers must stay below CHUNKS.
u32 ChunkHeights(void*, u32 chunkX, u32 chunkY, float out[33 * 33]) {
    const Inputs& in = GetInputs();
    for (u32 j = 0; j < 33; ++j)
        for (u32 i = 0; i < 33; ++i)
            out[j * 33 + i] = in.samples[(chunkY * 32 + j) * SIDE + chunkX * 32 + i];
    return 1;
}

std::vector<u8> s_ours, s_theirs;

std::string Agreement() {
    if (s_ours.empty() || s_theirs.empty())
        return "pending";
    u32 agree = 0, ours = 0, theirs = 0;
    for (u32 i = 0; i < CELLS * CELLS; ++i) {
        agree += s_ours[i] == s_theirs[i];
        ours += s_ours[i];
        theirs += s_theirs[i];
    }
    char text[128];
    std::snprintf(text, sizeof(text), "visible %u / %u, agree %.1f%%", ours, theirs, 100.0 * agree / (CELLS * CELLS));
    return text;
}

void BM_RecastOurs(benchmark::State& state) {
    const Inputs& in = GetInputs();
    u32           changed = 0, water = 0, flip = 0;
    // This call uses water level 0 and the loop's first call uses 1e-3, so the first timed pass
    // already sees a changed level.
    MapVisUpdate(in.eye[0], in.eye[1], in.eye[2], 0.0f, &changed, &water);  // heights read before timing
    for (auto _ : state) {
        // A new water level recasts every ray without reading the heights again.
        MapVisUpdate(in.eye[0], in.eye[1], in.eye[2], (flip ^= 1) ? 1e-3f : 0.0f, &changed, &water);
        benchmark::DoNotOptimize(changed);
    }
    // Cell x is bit x % 32 of dword x / 32 in its row: x = 200 is bit 8 of dword 6.
    const u32* bits = MapVisGetBits(0, 0, nullptr);
    s_ours.resize(CELLS * CELLS);
    for (u32 y = 0; y < CELLS; ++y)
        for (u32 x = 0; x < CELLS; ++x)
            s_ours[y * CELLS + x] = (bits[y * MAP_CX_DWORDS + (x >> 5)] >> (x & 31)) & 1;
    BenchSetCheck(state, Agreement());
}

void BM_RecastGdal(benchmark::State& state) {
    const Inputs& in = GetInputs();
    GDALAllRegister();
    GDALDriverH memory = GDALGetDriverByName("MEM");
    GDALDatasetH source = GDALCreate(memory, "", CELLS, CELLS, 1, GDT_Float32, nullptr);
    const double transform[6] = {0, 192, 0, 0, 0, 192};  // square cells of the grid's size
    GDALSetGeoTransform(source, const_cast<double*>(transform));
    GDALRasterBandH band = GDALGetRasterBand(source, 1);
    // After SkipWithError the timing loop runs no passes, so result stays null and s_theirs keeps
    // what it had.
    if (GDALRasterIO(band, GF_Write, 0, 0, CELLS, CELLS, const_cast<float*>(in.tops.data()), CELLS, CELLS,
                     GDT_Float32, 0, 0) != CE_None)
        state.SkipWithError("GDALRasterIO");
    // Rows grow with y in this raster, unlike in the map, so camera row 200 gives y = 192 * 200 +
    // 96 = 38496 and both sides look from the same cell.
    const double ox = 192.0 * in.camera[0] + 96.0, oy = 192.0 * in.camera[1] + 96.0;
    GDALDatasetH result = nullptr;
    for (auto _ : state) {
        if (result)
            GDALClose(result);
        // Visible is 1, hidden and out of range are 0, to match the bytes taken from our bits. The
        // zero curvature coefficient keeps the earth flat, and the zero distance sets no limit.
        result = GDALViewshedGenerate(band, "MEM", "viewshed", nullptr, ox, oy, 150.0, 240.0, 1, 0, 0, -1, 0.0,
                                      GVM_Edge, 0.0, nullptr, nullptr, GVOT_NORMAL, nullptr);
        benchmark::DoNotOptimize(result);
    }
    if (result) {
        std::vector<u8> visible(CELLS * CELLS);
        if (GDALRasterIO(GDALGetRasterBand(result, 1), GF_Read, 0, 0, CELLS, CELLS, visible.data(), CELLS, CELLS,
                         GDT_Byte, 0, 0) == CE_None)
            s_theirs = visible;
        GDALClose(result);
    }
    GDALClose(source);
    BenchSetCheck(state, Agreement());
}

}  // namespace

BENCHMARK(BM_RecastGdal)->Name("VisRecast/gdal/400x400_cells")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecastOurs)->Name("VisRecast/ours/400x400_cells")->Unit(benchmark::kMillisecond);
