// A 100,000-triangle noisy sphere (radius 100) reduced to 10% of its triangles. Ours:
// MeshReduceToCount (adjacency included) to the count meshoptimizer reached; peer: meshoptimizer's
// meshopt_simplify with the target index count and no error limit. The check prints the triangle
// count and the sampled two-sided Hausdorff distance to the input (so the rows compare the same work
// and their quality).
#include "BenchReport.h"

#include "Engine/Services/MeshReduce/MeshReduce.h"

#include "Support/MeshKit.h"
// The sampled distance's definition: the test program compiles this file as one of its own, with
// optimisation (tests/CMakeLists.txt); a benchmark is a program of one file.
#include "Support/MeshKitDistance.cpp"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace meshkit;

#ifdef VY_BENCH_ADDRESS_SANITIZER
const Mesh& Input() {
    static const Mesh s_mesh = Sphere(40, 80, 100, 0.5f);
    return s_mesh;
}
#else
const Mesh& Input() {
    static const Mesh s_mesh = Sphere(158, 320, 100, 0.5f);
    return s_mesh;
}
#endif

std::vector<u16> Theirs(const Mesh& mesh) {
    std::vector<u32> wide(mesh.indices.begin(), mesh.indices.end()), destination(wide.size());
    const size_t     target = mesh.indices.size() / 10 / 3 * 3;
    const size_t     count  = meshopt_simplify(destination.data(), wide.data(), wide.size(), &mesh.vertices[0].x,
                                               mesh.vertices.size(), sizeof(Vertex), target, 1.0f, 0, nullptr);
    return std::vector<u16>(destination.begin(), destination.begin() + count);
}

std::vector<u16> Ours(const Mesh& mesh, u32 targetTriangles) {
    MeshAdjacency adjacency;
    MeshReduceBuildAdjacency(sizeof(Vertex), (u32)mesh.vertices.size(), mesh.vertices.data(), (u32)mesh.indices.size(),
                             mesh.indices.data(), 0.1f, &adjacency);
    TArray<u16> out;
    MeshReduceToCount(FVF_POSITION_TEX, (u32)mesh.vertices.size(), mesh.vertices.data(), (u32)mesh.indices.size(),
                      mesh.indices.data(), 0, nullptr, &adjacency, targetTriangles, 100, 100, &out);
    return ToVector(out);
}

std::string Check(const Mesh& mesh, const std::vector<u16>& reduced) {
    char text[96];
    std::snprintf(text, sizeof(text), "%zu triangles, Hausdorff %.2f", reduced.size() / 3,
                  Hausdorff(Positions(mesh), mesh.indices, reduced, 3, 8));
    return text;
}

void BM_Ours(benchmark::State& state) {
    const Mesh& mesh   = Input();
    const u32   target = (u32)(Theirs(mesh).size() / 3);
    std::vector<u16> reduced;
    for (auto _ : state) {
        reduced = Ours(mesh, target);
        benchmark::DoNotOptimize(reduced.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * mesh.Triangles());
    BenchSetCheck(state, Check(mesh, reduced));
}

void BM_Meshopt(benchmark::State& state) {
    const Mesh&      mesh = Input();
    std::vector<u16> reduced;
    for (auto _ : state) {
        reduced = Theirs(mesh);
        benchmark::DoNotOptimize(reduced.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * mesh.Triangles());
    BenchSetCheck(state, Check(mesh, reduced));
}

}  // namespace

BENCHMARK(BM_Ours)->Name("MeshReduce100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Meshopt)->Name("MeshReduce100k/meshoptimizer")->Unit(benchmark::kMillisecond);
