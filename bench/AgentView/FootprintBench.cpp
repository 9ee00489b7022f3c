// Footprint cutting: 10,000 prints of varied size and facing cut along the terrain's cell lines
// and diagonals, against Clipper intersecting the same quads with every terrain triangle their
// bounds touch. Check: the pieces' total area (equal for both when the cuts tile every print) and
// the number of prints whose pieces add up to the quad within 1e-3.
#include "BenchReport.h"

#include "AgentView/AvFootprint.h"

#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

#if defined(VY_BENCH_ADDRESS_SANITIZER)
// Both rows draw their prints from Quads, cut each one, and store the sum of its piece areas in a
// slot of areas. After the timed loop a row compares those sums with QuadArea, puts the tallies
// into s_area and s_tiled, and lets Check turn them into the report text. The tallies are shared
// by the rows, so each row clears them before it counts and calls Check before another row can
// overwrite them. COUNT sets the work of one iteration and also appears in the check text, so
// results compare only between builds with the same COUNT.
constexpr u32 COUNT = 500;
#else
constexpr u32 COUNT = 10000;
#endif
constexpr double CLIPPER_SCALE = 1024.0;  // Clipper works on integers: 1/1024 unit

struct Quad {
    float x[4], y[4];
};

// Builds the list on the first call and hands out the same one afterwards. The fixed seed and the
// fixed order of draws (x, y, angle, size) give both rows identical input.
const std::vector<Quad>& Quads() {
    static const std::vector<Quad> quads = [] {
        std::vector<Quad>                     out(COUNT);
        std::mt19937                          rng(123);
        std::uniform_real_distribution<float> pos(200, 20000), angle(0, 6.2831853f), size(0.3f, 4.0f);
        // Each corner is a pair of signs: the first for the sideways half-axis, the second for the
        // forward one. The order walks around the rectangle, which QuadArea relies on.
        const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (Quad& q : out) {
            const float x = pos(rng), y = pos(rng), a = angle(rng), s = size(rng);
            // The half-axes are 7 * s forward and 3.5 * s sideways, so a print measures 14s by 7s.
            // With s = 1 the area is 98; with s = 4 the half diagonal is about 31.3, so the bounds
            // span less than one 96-unit cell and touch at most two cells per axis.
            const float fx = std::cos(a) * 7 * s, fy = std::sin(a) * 7 * s, sx = -std::sin(a) * 3.5f * s,
                        sy = std::cos(a) * 3.5f * s;
            for (u32 i = 0; i < 4; ++i) {
                q.x[i] = x + sx * corners[i][0] + fx * corners[i][1];
                q.y[i] = y + sy * corners[i][0] + fy * corners[i][1];
            }
        }
        return out;
    }();
    return quads;
}

// Shoelace formula; the absolute value makes the winding irrelevant. The products are taken in
// double because they reach about 4e8, where neighbouring floats lie 32 apart, more than some
// prints' whole area.
double QuadArea(const Quad& q) {
    double a = 0;
    for (u32 i = 0; i < 4; ++i)
        a += (double)q.x[i] * q.y[(i + 1) % 4] - (double)q.x[(i + 1) % 4] * q.y[i];
    return std::fabs(a) / 2;
}

double s_area  = 0;
u32    s_tiled = 0;

std::string Check() {
    char text[96];
    std::snprintf(text, sizeof(text), "area %.4g, %u of %u prints tiled", s_area, s_tiled, COUNT);
    return text;
}

void BM_FootprintOurs(benchmark::State& state) {
    const std::vector<Quad>&  quads = Quads();
    TArray<AvFootprintVertex> vertices;
    TArray<u16>               indices;
    std::vector<double>       areas(quads.size());
    for (auto _ : state) {
        for (size_t i = 0; i < quads.size(); ++i) {
            // Both arrays are emptied for each print, so the loop below sums only the triangles of
            // the current quad. Reusing them avoids a fresh construction per print.
            vertices.Clear();
            indices.Clear();
            for (u32 k = 0; k < 4; ++k)
                vertices.Add({quads[i].x[k], quads[i].y[k], 0, 0, 0});
            AvFootprintClip(&vertices, &indices, 0);
            double area = 0;
            for (u32 t = 0; t < indices.Count(); t += 3) {
                const AvFootprintVertex &a = vertices[indices[t]], &b = vertices[indices[t + 1]],
                                        &c = vertices[indices[t + 2]];
                // Each triangle counts with its absolute area, so overlapping pieces add up
                // instead of cancelling and push the sum above the quad's area, while gaps leave
                // it below.
                area += std::fabs(((double)b.x - a.x) * ((double)c.y - a.y) - ((double)c.x - a.x) * ((double)b.y - a.y)) / 2;
            }
            areas[i] = area;
        }
        benchmark::DoNotOptimize(areas.data());
    }
    s_area = 0, s_tiled = 0;
    for (size_t i = 0; i < quads.size(); ++i) {
        s_area += areas[i];
        // The tolerance is relative for areas above 1: a print of area 98 may be off by 0.098. The
        // comparison yields 0 or 1, which is added to the count.
        s_tiled += std::fabs(areas[i] - QuadArea(quads[i])) <= 1e-3 * std::max(1.0, QuadArea(quads[i]));
    }
    BenchSetCheck(state, Check());
}

void BM_FootprintClipper(benchmark::State& state) {
    const std::vector<Quad>& quads = Quads();
    std::vector<double>      areas(quads.size());
    ClipperLib::Clipper      clipper;
    ClipperLib::Paths        pieces;
    for (auto _ : state) {
        for (size_t i = 0; i < quads.size(); ++i) {
            const Quad&      q = quads[i];
            ClipperLib::Path subject;
            float            minX = q.x[0], maxX = q.x[0], minY = q.y[0], maxY = q.y[0];
            for (u32 k = 0; k < 4; ++k) {
                // Corners are rounded to the nearest 1/1024 unit, so this row cuts a very slightly
                // different quad; the tolerance of the check has to absorb that.
                subject.push_back({(ClipperLib::cInt)std::llround(q.x[k] * CLIPPER_SCALE),
                                   (ClipperLib::cInt)std::llround(q.y[k] * CLIPPER_SCALE)});
                minX = std::min(minX, q.x[k]), maxX = std::max(maxX, q.x[k]);
                minY = std::min(minY, q.y[k]), maxY = std::max(maxY, q.y[k]);
            }
            double    area = 0;
            // Cell indices along each axis, both ends included. Bounds from 250 to 290 give
            // floor(2.6) = 2 and floor(3.02) = 3, so cells 2 and 3 are visited.
            const i32 X0 = (i32)std::floor(minX / 96), X1 = (i32)std::floor(maxX / 96);
            const i32 Y0 = (i32)std::floor(minY / 96), Y1 = (i32)std::floor(maxY / 96);
            for (i32 cy = Y0; cy <= Y1; ++cy) {
                for (i32 cx = X0; cx <= X1; ++cx) {
                    const ClipperLib::cInt x0 = (ClipperLib::cInt)(cx * 96 * CLIPPER_SCALE),
                                           y0 = (ClipperLib::cInt)(cy * 96 * CLIPPER_SCALE),
                                           d  = (ClipperLib::cInt)(96 * CLIPPER_SCALE);
                    // The cell's two triangles either side of its diagonal along x = y.
                    const ClipperLib::Path triangles[2] = {{{x0, y0}, {x0 + d, y0}, {x0 + d, y0 + d}},
                                                           {{x0, y0}, {x0 + d, y0 + d}, {x0, y0 + d}}};
                    for (const ClipperLib::Path& triangle : triangles) {
                        // Added paths stay in the clipper until cleared; without this the earlier
                        // triangles would take part in the next intersection.
                        clipper.Clear();
                        clipper.AddPath(subject, ClipperLib::ptSubject, true);
                        clipper.AddPath(triangle, ClipperLib::ptClip, true);
                        clipper.Execute(ClipperLib::ctIntersection, pieces);
                        // Area is signed by the orientation of the path, hence the absolute value.
                        for (const ClipperLib::Path& piece : pieces)
                            area += std::fabs(ClipperLib::Area(piece));
                    }
                }
            }
            // Areas scale with the square of the coordinate scale: a print of 98 square units sums
            // to 98 * 1048576 before this division.
            areas[i] = area / (CLIPPER_SCALE * CLIPPER_SCALE);
        }
        benchmark::DoNotOptimize(areas.data());
    }
    s_area = 0, s_tiled = 0;
    for (size_t i = 0; i < quads.size(); ++i) {
        s_area += areas[i];
        s_tiled += std::fabs(areas[i] - QuadArea(quads[i])) <= 1e-3 * std::max(1.0, QuadArea(quads[i]));
    }
    BenchSetCheck(state, Check());
}

}  // namespace

// One iteration cuts all COUNT prints, so with 10,000 prints 1 ms means 100 ns per print.
BENCHMARK(BM_FootprintOurs)->Name("FootprintClip/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FootprintClipper)->Name("FootprintClip/clipper")->Unit(benchmark::kMillisecond);
