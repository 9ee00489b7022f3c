// Generated vertex shaders as the layer holds them, run by a vs_1_1 interpreter of the tests: the
// clip position of a vertex equals glm's projection x view x world, and a skinned vertex's equals
// projection x view x its group's matrix, for groups 0, 2 and 66 (the group index read from the
// blue byte of its colour-packed index, times 768).
#include "Dx9TestDevice.h"
#include "Dx9Vs11Run.h"

#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/ShaderGen/ShaderConst.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <random>
#include <vector>

namespace {

// Rows first..first+rows of a matrix into constant registers (a row per register).
void RunSetRows(Vs11Machine& m, u32 reg, const glm::mat4& matrix, u32 rows) {
    for (u32 row = 0; row < rows; ++row)
        for (u32 col = 0; col < 4; ++col)
            m.constant.at(reg + row).v[col] = matrix[(int)col][(int)row];
}

u32 RunBinding(const Dx9ShaderBindings& bindings, u32 id) {
    for (size_t i = 0; i + 1 < bindings.size(); i += 2)
        if (bindings[i] == id)
            return bindings[i + 1];
    ADD_FAILURE() << "no binding of constant " << id;
    return 0;
}

std::vector<u32> RunStream(IDirect3DVertexShader9* shader) {
    u32 bytes = 0;
    EXPECT_FALSE(D3dFailed(shader->GetFunction(nullptr, &bytes)));
    std::vector<u32> tokens(bytes / 4);
    EXPECT_FALSE(D3dFailed(shader->GetFunction(tokens.data(), &bytes)));
    return tokens;
}

glm::mat4 RunRandomWorld(std::mt19937& rng) {
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), offset(-50.0f, 50.0f), scale(0.5f, 2.0f);
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(offset(rng), offset(rng), offset(rng)));
    m           = glm::rotate(m, angle(rng), glm::normalize(glm::vec3(angle(rng), angle(rng), 1.0f)));
    return glm::scale(m, glm::vec3(scale(rng), scale(rng), scale(rng)));
}

void RunExpectClose(const Vs11Vec& got, const glm::vec4& want, const char* what) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got.v[i], want[i], 1e-5 * std::max(1.0f, std::fabs(want[i]))) << what << " component " << i;
}

class Dx9VertexShaderRunTest : public Dx9TestEnvironment {};

TEST_F(Dx9VertexShaderRunTest, ClipPositionsEqualTheMatrixProduct) {
    Dx9Context* context = MakeDevice();
    std::mt19937 rng(81);
    const glm::mat4 view = glm::lookAt(glm::vec3(10, 20, -30), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f);

    // Unskinned: linear fog and no fog.
    for (u32 key : {0u, 0x80u}) {
        const Dx9ShaderBindings* bindings = nullptr;
        IDirect3DVertexShader9*  shader   = Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings,
                                                                          DX9_SHADER_NONE, key, D3DFVF_XYZ, 0, nullptr, 0);
        ASSERT_TRUE(shader);
        const std::vector<u32> tokens = RunStream(shader);
        for (int trial = 0; trial < 20; ++trial) {
            const glm::mat4 world = RunRandomWorld(rng);
            const glm::mat4 all   = projection * view * world;
            Vs11Machine     m;
            RunSetRows(m, RunBinding(*bindings, SHADER_CONST_WORLD_VIEW_PROJ) & 0xFFFF, all, 4);
            const u32 wv = key == 0 ? RunBinding(*bindings, SHADER_CONST_WORLD_VIEW) & 0xFFFF : 0;
            if (key == 0)
                RunSetRows(m, wv, view * world, 3);
            const glm::vec4 p(coord(rng), coord(rng), coord(rng), 1.0f);
            m.input[0] = {{p.x, p.y, p.z, 1.0f}};
            ASSERT_TRUE(Vs11Run(tokens, m));
            RunExpectClose(m.oPos, all * p, key ? "no fog" : "linear fog");
        }
    }

    // Skinned: the palette from c53, three registers a group.
    const u32 groups = 67;
    context->maxGroupMatrices = groups;
    const Dx9ShaderBindings* bindings = nullptr;
    IDirect3DVertexShader9*  shader =
        Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, DX9_SHADER_NONE, 0x80,
                                      D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR, 0, nullptr, groups);
    ASSERT_TRUE(shader);
    EXPECT_EQ(RunBinding(*bindings, SHADER_CONST_BONES), 53u | (3 * groups) << 16);
    const std::vector<u32> tokens = RunStream(shader);
    std::vector<glm::mat4> palette;
    Vs11Machine            m;
    for (u32 g = 0; g < groups; ++g) {
        palette.push_back(RunRandomWorld(rng));
        RunSetRows(m, 53 + 3 * g, palette.back(), 3);
    }
    RunSetRows(m, RunBinding(*bindings, SHADER_CONST_VIEW_PROJ) & 0xFFFF, projection * view, 4);
    for (u32 group : {0u, 2u, 66u}) {
        const glm::vec4 p(coord(rng), coord(rng), coord(rng), 1.0f);
        m.input[0] = {{p.x, p.y, p.z, 1.0f}};
        // The colour-packed index expands to (red, green, blue, alpha) / 255; blue holds the group.
        m.input[1] = {{0.0f, 0.0f, (float)group / 255.0f, 1.0f}};
        ASSERT_TRUE(Vs11Run(tokens, m));
        RunExpectClose(m.oPos, projection * view * palette[group] * p, "skinned");
    }
}

// Lighting and fog: two directional and two omni lights with diffuse lighting and linear fog, run
// on random vertices, within 1/255 of the same light sums evaluated in doubles: ambient, plus
// max(0, N . -L) times each directional colour, plus each omni light's max(0, N . L) / distance
// times its scale (position w) while nearer than its range (colour w); fog = w - depth z, the view
// depth taken from the world position the omni lights need.
TEST_F(Dx9VertexShaderRunTest, LightingAndFogMatchADoubleEvaluation) {
    Dx9Context*              context  = MakeDevice();
    const Dx9ShaderBindings* bindings = nullptr;
    const u32                key      = 0x100 | 2 << 3 | 2;
    IDirect3DVertexShader9*  shader   = Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings,
                                                                      DX9_SHADER_NONE, key, D3DFVF_XYZ | D3DFVF_NORMAL,
                                                                      0, nullptr, 0);
    ASSERT_TRUE(shader);
    const std::vector<u32> tokens = RunStream(shader);
    std::mt19937           rng(7121);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), colour(0.05, 0.5), coord(-10.0, 10.0);
    using dvec3 = glm::dvec3;
    for (int trial = 0; trial < 50; ++trial) {
        Vs11Machine     m;
        const glm::mat4 world = RunRandomWorld(rng);
        const glm::mat4 view  = glm::lookAt(glm::vec3(5, 8, -20), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
        auto            reg   = [&](u32 id) { return RunBinding(*bindings, id) & 0xFFFF; };
        RunSetRows(m, reg(SHADER_CONST_WORLD_VIEW_PROJ), glm::perspective(1.0f, 1.0f, 1.0f, 500.0f) * view * world, 4);
        RunSetRows(m, reg(SHADER_CONST_WORLD), world, 3);
        RunSetRows(m, reg(SHADER_CONST_VIEW), view, 3);  // the depth of the world position
        auto set = [&](u32 id, double x, double y, double z, double w) {
            m.constant.at(reg(id)) = {{(float)x, (float)y, (float)z, (float)w}};
            return glm::dvec4(m.constant[reg(id)].v[0], m.constant[reg(id)].v[1], m.constant[reg(id)].v[2],
                              m.constant[reg(id)].v[3]);
        };
        const glm::dvec4 ambient = set(SHADER_CONST_LIGHT_AMBIENT, colour(rng), colour(rng), colour(rng), 1);
        glm::dvec4       acc     = ambient;
        const glm::dvec4 p(coord(rng), coord(rng), coord(rng), 1);
        const dvec3      n = glm::normalize(dvec3(unit(rng), unit(rng), unit(rng)));
        m.input[0]         = {{(float)p.x, (float)p.y, (float)p.z, 1}};
        m.input[2]         = {{(float)n.x, (float)n.y, (float)n.z, 0}};
        const glm::dmat4 w(world);
        const dvec3      nw = glm::normalize(glm::dmat3(w) * dvec3(m.input[2].v[0], m.input[2].v[1], m.input[2].v[2]));
        const dvec3      pw = dvec3(w * glm::dvec4(m.input[0].v[0], m.input[0].v[1], m.input[0].v[2], 1));
        for (u32 i = 0; i < 2; ++i) {
            const dvec3      dir  = glm::normalize(dvec3(unit(rng), unit(rng), unit(rng)));
            const glm::dvec4 d    = set(SHADER_CONST_LIGHT_DIR_DIR0 + i, dir.x, dir.y, dir.z, 0);
            const glm::dvec4 c    = set(SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i, colour(rng), colour(rng), colour(rng), 1);
            acc += std::max(0.0, glm::dot(nw, -dvec3(d))) * c;
        }
        for (u32 i = 0; i < 2; ++i) {
            const glm::dvec4 pos   = set(SHADER_CONST_LIGHT_PT_POS0 + i, pw.x + coord(rng), pw.y + coord(rng),
                                         pw.z + coord(rng), 4 + 8 * colour(rng));
            const glm::dvec4 c     = set(SHADER_CONST_LIGHT_PT_DIFFUSE0 + i, colour(rng), colour(rng), colour(rng),
                                         i ? 1000.0 : 8.0);  // the second always in range, the first maybe not
            const dvec3      lv    = dvec3(pos) - pw;
            const double     dist  = glm::length(lv);
            const double     light = std::max(0.0, glm::dot(nw, lv / dist)) / dist * pos.w * (dist < c.w ? 1 : 0);
            acc += light * c;
        }
        const glm::dvec4 haze  = set(SHADER_CONST_HAZE_PARAMS, 0, 0, 0.01 + 0.02 * colour(rng), 1.0);
        const double     depth = glm::dot(glm::dvec4(glm::transpose(glm::dmat4(view * world))[2]), glm::dvec4(p));
        ASSERT_TRUE(Vs11Run(tokens, m));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(std::clamp((double)m.oD[0].v[i], 0.0, 1.0), std::clamp(acc[i], 0.0, 1.0), 1.0 / 255)
                << "trial " << trial << " channel " << i;
        EXPECT_EQ(m.oD[0].v[3], 1.0f);
        EXPECT_NEAR(m.oFog.v[0], -depth * haze.z + haze.w, 1.0 / 255) << "trial " << trial;
    }
}

}  // namespace
