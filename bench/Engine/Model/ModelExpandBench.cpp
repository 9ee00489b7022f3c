// Expanding a compressed geoset of about 20,000 triangles (a noisy sphere with packed normals and
// one set of texture coordinates) with its two reduced detail levels. Ours: MdlBloatGeoset (decode,
// pack, level 1 and level 2 reduced from level 0). Peer: a plain decode loop of the same streams
// into the same interleaved vertices, then meshoptimizer's meshopt_simplify from level 0 to the
// index counts our levels reached. The check prints the vertex count and the three level sizes.
#include "BenchReport.h"

#include "Engine/Model/MdlBloatGeometry.h"
#include "Engine/Model/ModelFileFormat.h"

#include "Support/MeshKit.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace meshkit;

#ifdef VY_BENCH_ADDRESS_SANITIZER
constexpr u32 STACKS = 20, SLICES = 40;
#else
constexpr u32 STACKS = 71, SLICES = 142;  // 19,880 triangles
#endif
constexpr float REDUCE[2] = {0.5f, 5.0f};

template <typename T>
void Put(std::vector<u8>* out, T value) {
    const u8* at = (const u8*)&value;
    out->insert(out->end(), at, at + sizeof(T));
}

struct Input {
    Mesh            mesh;
    std::vector<u8> packed;  // the compressed geoset
};

const Input& Geoset() {
    static const Input s_input = [] {
        Input in;
        in.mesh      = Sphere(STACKS, SLICES, 100, 0.5f);
        const u32 n  = (u32)in.mesh.vertices.size();
        const u32 ic = (u32)in.mesh.indices.size();
        for (u32 word : {0u, 0u, ic, n, 1u, 1u, 1u, 0u})
            Put(&in.packed, word);
        for (u16 i : in.mesh.indices)
            Put(&in.packed, i);
        for (const Vertex& v : in.mesh.vertices)
            for (float c : {v.x, v.y, v.z})
                Put(&in.packed, c);
        for (const Vertex& v : in.mesh.vertices) {
            const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            Put(&in.packed, (u16)std::lround((v.x / len + 1) * 65535 / 2));
            Put(&in.packed, (u16)(std::lround((v.y / len + 1) * 32767 / 2) | (v.z < 0 ? 0x8000 : 0)));
        }
        // One run each of integer part 0, then a fraction pair per vertex.
        for (u16 word : {(u16)1, (u16)1, (u16)n, (u16)n, (u16)0, (u16)0})
            Put(&in.packed, word);
        for (const Vertex& v : in.mesh.vertices) {
            Put(&in.packed, (u16)std::lround((v.x / 200 + 0.5f) * 65535));
            Put(&in.packed, (u16)std::lround((v.z / 200 + 0.5f) * 65535));
        }
        Put(&in.packed, (u16)n);  // one group of every vertex, one transform
        Put(&in.packed, (u8)1);
        Put(&in.packed, (u8)0);
        return in;
    }();
    return s_input;
}

struct Levels {
    u32 vertices = 0, counts[3] = {0, 0, 0};
};

Levels Ours(std::vector<u8>* out) {
    const Input& in   = Geoset();
    const u8*    at   = in.packed.data();
    u32          left = (u32)in.packed.size();
    out->clear();
    if (!MdlBloatGeoset(&at, &left, REDUCE, false, out))
        return {};
    ModelGeosetHdr h;
    std::memcpy(&h, out->data(), sizeof(h));
    return {h.vertexCount, {h.indexCount[0], h.indexCount[1], h.indexCount[2]}};
}

std::string Check(const Levels& l) {
    char text[96];
    std::snprintf(text, sizeof(text), "%u vertices, levels of %u/%u/%u indices", l.vertices, l.counts[0], l.counts[1],
                  l.counts[2]);
    return text;
}

// The peer's decode: the same streams into interleaved position, normal and texture coordinates.
void Decode(const Input& in, std::vector<float>* vertices, std::vector<u32>* indices) {
    const u32 n = (u32)in.mesh.vertices.size(), ic = (u32)in.mesh.indices.size();
    const u8* at = in.packed.data() + 32;
    indices->resize(ic);
    for (u32 i = 0; i < ic; ++i, at += 2) {
        u16 index;
        std::memcpy(&index, at, 2);
        (*indices)[i] = index;
    }
    vertices->resize(8 * size_t(n));
    float*    out     = vertices->data();
    const u8* normals = at + 12 * size_t(n);
    const u8* uv      = normals + 4 * size_t(n) + 12;
    for (u32 v = 0; v < n; ++v, out += 8) {
        std::memcpy(out, at + 12 * size_t(v), 12);
        u16 a, b, fu, fv;
        std::memcpy(&a, normals + 4 * v, 2);
        std::memcpy(&b, normals + 4 * v + 2, 2);
        const float x = a * 3.0518044e-05f - 1, y = (b & 0x7FFF) * 6.103702e-05f - 1;
        const float z = std::sqrt(1 - std::min(1.0f, x * x + y * y));
        out[3] = x, out[4] = y, out[5] = (b & 0x8000) ? -z : z;
        std::memcpy(&fu, uv + 4 * v, 2);
        std::memcpy(&fv, uv + 4 * v + 2, 2);
        out[6] = fu * 1.5259022e-05f, out[7] = fv * 1.5259022e-05f;
    }
}

void BM_Ours(benchmark::State& state) {
    std::vector<u8> out;
    Levels          levels;
    for (auto _ : state) {
        levels = Ours(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * levels.counts[0] / 3);
    BenchSetCheck(state, Check(levels));
}

void BM_Meshopt(benchmark::State& state) {
    std::vector<u8> scratch;
    const Levels    ours = Ours(&scratch);
    const Input&    in   = Geoset();
    Levels          levels;
    for (auto _ : state) {
        std::vector<float> vertices;
        std::vector<u32>   indices;
        Decode(in, &vertices, &indices);
        levels.vertices  = (u32)vertices.size() / 8;
        levels.counts[0] = (u32)indices.size();
        for (u32 level = 1; level < 3; ++level) {
            std::vector<u32> reduced(indices.size());
            levels.counts[level] = (u32)meshopt_simplify(reduced.data(), indices.data(), indices.size(), vertices.data(),
                                                         levels.vertices, 8 * sizeof(float), ours.counts[level], 1.0f, 0,
                                                         nullptr);
            benchmark::DoNotOptimize(reduced.data());
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * levels.counts[0] / 3);
    BenchSetCheck(state, Check(levels));
}

}  // namespace

BENCHMARK(BM_Ours)->Name("GeosetExpand20k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Meshopt)->Name("GeosetExpand20k/meshoptimizer")->Unit(benchmark::kMillisecond);
