// Vertex conversion of 1M skinned vertices (position, group, normal, four texture-coordinate
// sets: format 0x0F07) to the same without the group (0x0F05), each vertex moved by one of four
// group matrices, the vertices of a group together as geometry sets store them. The peer is the straightforward loop a programmer writes with glm: a 4x4
// matrix per group, the point and the normal transformed, the texture coordinates copied.
#include "Engine/Gr/GrFvf.h"

#include "BenchReport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The address-sanitizer build's short run converts a tenth of the vertices.
#if defined(VY_BENCH_ADDRESS_SANITIZER)
constexpr u32 VERTICES = 100000;
#else
constexpr u32 VERTICES = 1000000;
#endif
constexpr u32 SOURCE   = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(4);
constexpr u32 DEST     = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(4);
constexpr u32 GROUPS   = 4;

struct SourceVertex {
    float pos[3];
    u32   group;
    float normal[3];
    float uv[4][2];
};
struct DestVertex {
    float pos[3];
    float normal[3];
    float uv[4][2];
};
static_assert(sizeof(SourceVertex) == GrFvfGetStride(SOURCE));
static_assert(sizeof(DestVertex) == GrFvfGetStride(DEST));

struct Inputs {
    std::vector<SourceVertex> vertices;
    GrMatrix                  matrices[GROUPS];
    glm::mat4                 glmMatrices[GROUPS];
};

const Inputs& GetInputs() {
    static const Inputs inputs = [] {
        Inputs                                in;
        std::mt19937                          rng(5);
        std::uniform_real_distribution<float> u(-1, 1);
        for (u32 g = 0; g < GROUPS; ++g) {
            const glm::vec3 axis = glm::normalize(glm::vec3(u(rng), u(rng), u(rng)) + glm::vec3(0, 0, 2));
            const glm::mat4 m    = glm::translate(glm::mat4(1.0f), glm::vec3(u(rng), u(rng), u(rng)) * 10.0f) *
                                glm::rotate(glm::mat4(1.0f), u(rng) * 3.0f, axis);
            in.glmMatrices[g] = m;
            GrMatrix& gm      = in.matrices[g];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    gm.m[r][c] = m[c][r];
            gm.flags = GR_MATRIX_ROTATE;
        }
        in.vertices.resize(VERTICES);
        for (u32 i = 0; i < VERTICES; ++i) {
            SourceVertex& v = in.vertices[i];
            for (float& f : v.pos)
                f = u(rng) * 50.0f;
            v.group = i / (VERTICES / GROUPS);  // a geometry set keeps each group's vertices together
            for (float& f : v.normal)
                f = u(rng);
            for (auto& set : v.uv)
                for (float& f : set)
                    f = u(rng);
        }
        return in;
    }();
    return inputs;
}

std::string Check(const std::vector<DestVertex>& out) {
    double sum = 0;
    for (const DestVertex& v : out)
        sum += v.pos[0] + v.pos[1] + v.pos[2] + v.normal[0] + v.normal[1] + v.normal[2] + v.uv[3][1];
    char text[64];
    std::snprintf(text, sizeof(text), "sum %.0f", sum);
    return text;
}

void BM_ConvertFvfOurs(benchmark::State& state) {
    const Inputs&           in    = GetInputs();
    const u32               count = (u32)state.range(0);
    std::vector<DestVertex> out(count);
    for (auto _ : state) {
        ConvertFvf(out.data(), 0, DEST, in.vertices.data(), SOURCE, count, in.matrices, 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    BenchSetCheck(state, Check(out));
}

void BM_ConvertFvfGlm(benchmark::State& state) {
    const Inputs&           in    = GetInputs();
    const u32               count = (u32)state.range(0);
    std::vector<DestVertex> out(count);
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i) {
            const SourceVertex& s = in.vertices[i];
            DestVertex&         d = out[i];
            const glm::mat4&    m = in.glmMatrices[s.group & 0xFF];
            const glm::vec4     p = m * glm::vec4(s.pos[0], s.pos[1], s.pos[2], 1.0f);
            const glm::vec3     n = glm::mat3(m) * glm::vec3(s.normal[0], s.normal[1], s.normal[2]);
            d.pos[0] = p.x, d.pos[1] = p.y, d.pos[2] = p.z;
            d.normal[0] = n.x, d.normal[1] = n.y, d.normal[2] = n.z;
            std::memcpy(d.uv, s.uv, sizeof(d.uv));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    BenchSetCheck(state, Check(out));
}

}  // namespace

// 1M vertices from and to memory, and 8,192 vertices that stay in the caches (a model's worth,
// converted as the render queue does).
BENCHMARK(BM_ConvertFvfOurs)->Name("ConvertFvf/ours/0x0F07_to_0x0F05")->Arg(VERTICES)->Arg(8192);
BENCHMARK(BM_ConvertFvfGlm)->Name("ConvertFvf/glm/0x0F07_to_0x0F05")->Arg(VERTICES)->Arg(8192);
