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

}  // namespace
