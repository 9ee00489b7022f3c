// The ground's flood and outline tracing over a 1024 x 1024 height grid of hills (slope classes,
// the flood from four start points, every outline traced), against GDAL's GDALPolygonize of the
// same walkable raster (one pixel a triangle, two a cell, the flooded ones 1) into an in-memory
// layer. The check prints the flooded triangles, our outline count and GDAL's polygon count.
#include "Engine/Map/Path/PathFlood.h"

#include "BenchReport.h"

#include <gdal/gdal.h>
#include <gdal/gdal_alg.h>
#include <gdal/ogr_api.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

#ifdef VY_BENCH_ADDRESS_SANITIZER
// Data builds the height grid, the seeds and one reference flood on first use. The timed flood
// repeats the whole sequence of Prepare, SeedTriangle, Flood and Trace on a new grid in each pass.
// GDAL starts from the finished 0 and 1 raster of the reference flood, so its time covers making
// the polygons but not classifying or flooding the ground. The triangle count on both rows comes
// from the reference flood.
constexpr u32 SIZE = 256;
#else
constexpr u32 SIZE = 1024;
#endif

struct Input {
    std::vector<float>  heights;
    std::vector<float2> seeds;
    PathFloodInput      flood;
    std::vector<u8>     raster;  // flooded triangles, (SIZE + 2) rows of 2 (SIZE + 2)
    u32                 flooded = 0;
    size_t              outlines = 0;
};

const Input& Data() {
    static Input in = [] {
        Input d;
        d.heights.resize((size_t)SIZE * SIZE);
        for (u32 y = 0; y < SIZE; ++y)
            for (u32 x = 0; x < SIZE; ++x)
                d.heights[(size_t)y * SIZE + x] = (float)(2500.0 * std::sin(x * 0.03) * std::cos(y * 0.025) +
                                                          600.0 * std::sin(x * 0.11 + y * 0.07) - 200.0);
        // Four seeds at the quarter points, with 48 added to reach the middle of a 96-unit cell:
        // for SIZE = 1024 the first is (24624, -24624). Rows run towards negative y.
        for (const u32 q : {1u, 3u})
            for (const u32 r : {1u, 3u})
                d.seeds.push_back({96.0f * (float)(SIZE * q / 4) + 48.0f, -96.0f * (float)(SIZE * r / 4) - 48.0f});
        d.flood.width     = SIZE;
        d.flood.height    = SIZE;
        // flood points into the heights and seeds vectors of this same Input. Moving the Input
        // keeps those buffers in place, but a copy would still point into the source, and growing
        // either vector from here on could leave the pointers dangling.
        d.flood.heights   = d.heights.data();
        d.flood.originX   = 0.0f;
        d.flood.originY   = 0.0f;
        d.flood.seedCount = (u32)d.seeds.size();
        d.flood.seeds     = d.seeds.data();
        PathFloodGrid grid;
        grid.Prepare(d.flood);
        for (const float2& s : d.seeds) {
            u32 t = 0;
            // A seed for which no triangle is found is skipped, and the flood goes on from the
            // others.
            if (grid.SeedTriangle(s, &t))
                grid.Flood(t);
        }
        // BM_FloodGdal reads this as SIZE + 2 rows of 2 * (SIZE + 2) bytes, so the triangle count
        // must equal that product: 2,105,352 for SIZE = 1024.
        d.raster.resize(grid.Triangles().size());
        for (size_t i = 0; i < grid.Triangles().size(); ++i) {
            d.raster[i] = (grid.Triangles()[i].flags & PATH_FLOOD_FLOODED) ? 1 : 0;
            d.flooded += d.raster[i];
        }
        std::vector<std::vector<PathFloodVertex>> outlines;
        grid.Trace(&outlines);
        d.outlines = outlines.size();
        return d;
    }();
    return in;
}

void BM_FloodOurs(benchmark::State& state) {
    const Input& in = Data();
    std::vector<std::vector<PathFloodVertex>> outlines;
    for (auto _ : state) {
        // Flooding marks the grid's own triangles, so each pass needs a new grid, and Prepare is
        // part of the time.
        PathFloodGrid grid;
        grid.Prepare(in.flood);
        for (const float2& s : in.seeds) {
            u32 t = 0;
            if (grid.SeedTriangle(s, &t))
                grid.Flood(t);
        }
        grid.Trace(&outlines);
        benchmark::DoNotOptimize(outlines.data());
    }
    BenchSetCheck(state, std::to_string(in.flooded) + " triangles, " + std::to_string(outlines.size()) + " outlines");
}

void BM_FloodGdal(benchmark::State& state) {
    const Input& in = Data();
    GDALAllRegister();
    const int    width = 2 * (SIZE + 2), height = SIZE + 2;
    GDALDatasetH source = GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 1, GDT_Byte, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(source, 1);
    if (GDALRasterIO(band, GF_Write, 0, 0, width, height, const_cast<u8*>(in.raster.data()), width, height, GDT_Byte,
                     0, 0) != CE_None) {
        state.SkipWithError("GDALRasterIO");
        GDALClose(source);
        return;
    }
    GDALDriverH memory   = GDALGetDriverByName("Memory");
    long long   polygons = 0;
    for (auto _ : state) {
        // Each pass writes to an empty dataset, so polygons counts one pass only. Creating and
        // closing the dataset are timed too.
        GDALDatasetH target = GDALCreate(memory, "", 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayerH    layer  = GDALDatasetCreateLayer(target, "walkable", nullptr, wkbPolygon, nullptr);
        OGRFieldDefnH field = OGR_Fld_Create("value", OFTInteger);
        OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
        // The band is also its own mask, which leaves out the zero pixels, so only flooded ground
        // becomes polygons. Holes are inner rings of a polygon and add nothing to GDAL's count, so
        // it need not equal the outline count.
        GDALPolygonize(band, band, layer, 0, nullptr, nullptr, nullptr);
        polygons = OGR_L_GetFeatureCount(layer, TRUE);
        GDALClose(target);
    }
    GDALClose(source);
    BenchSetCheck(state, std::to_string(in.flooded) + " triangles, " + std::to_string(polygons) + " polygons");
}

}  // namespace

BENCHMARK(BM_FloodGdal)->Name("PathFlood/gdal/1024x1024_heights")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodOurs)->Name("PathFlood/ours/1024x1024_heights")->Unit(benchmark::kMillisecond);
