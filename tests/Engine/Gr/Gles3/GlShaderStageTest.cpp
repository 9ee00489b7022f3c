// Texture-stage shader objects on Mesa: passes asked from a scripted core (again with fewer
// entries when a pass does not build, the object left without passes when nothing builds), the
// pass outputs and the states a pass applies, and passes drawn against a CPU model of what the
// core's operations mean.
#include "Engine/Gr/Gles3/GlShaderStage.h"

#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlFvf.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderConst.h"
#include "Engine/Gr/Gles3/GlShaderGenTss.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Gles3/GlShaderState.h"
#include "Engine/Gr/GrFvf.h"

#include "Base/Rtl/Log.h"
#include "Support/Gl/GlTestScene.h"
#include "Support/Gl/GlTestContext.h"
#include "Support/LogErrorLines.h"

#include "GlStageEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Entries = std::vector<DdiShaderStage>;

// One pass of a scripted material: the core gives the first form that fits the entry limit it is
// asked with; when none fits it answers false with its default pass.
struct ScriptedPass {
    std::vector<Entries> forms;
    u32                  materialFlags = 0;
    u32                  targetMask    = 0;
};

struct ScriptedCore {
    std::map<u32, std::vector<ScriptedPass>> shaders;  // by shader id
    std::vector<std::pair<u32, u32>>         asked;    // (pass, entry limit)
    u32                                      idRequests  = 0;
    u32                                      anisotropic = 0;  // device metric 12; 0 not set

    static ScriptedCore& Get() {
        static ScriptedCore core;
        return core;
    }
    static DdiCoreCallbacks Callbacks() {
        DdiCoreCallbacks table{};
        table.ShaderGetPassState = GetPassState;
        table.IdRequest          = IdRequest;
        table.DeviceGetMetric    = GetMetric;
        table.DeviceGetConstants = [](u32, u32* count, const float (**values)[4]) {
            *count  = 0;
            *values = nullptr;
        };
        return table;
    }
    static u32 GetPassState(u32 shaderId, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* shaderFlags,
                            u32* targetMask, u32* lastPass) {
        ScriptedCore& core = Get();
        core.asked.emplace_back(pass, stageCounts[pass]);
        const std::vector<ScriptedPass>& passes = core.shaders.at(shaderId);
        if (pass < passes.size()) {
            *shaderFlags = passes[pass].materialFlags;
            *targetMask  = passes[pass].targetMask;
            for (const Entries& form : passes[pass].forms) {
                if (form.size() > stageCounts[pass])
                    continue;
                std::copy(form.begin(), form.end(), stages);
                stageCounts[pass] = (u32)form.size();
                *lastPass         = pass + 1 == passes.size();
                return 1;
            }
        }
        stageCounts[pass] = 2;
        stages[0]         = {0x10, 0, 16, 0, NONE, NONE, NONE, NONE, NONE};
        stages[1]         = {0, 0, 24, 0, NONE, NONE, NONE, NONE, NONE};
        return 0;
    }
    static void IdRequest(u32 device, u32 kind, u32 id) {
        EXPECT_EQ(kind, DDI_ID_SHADER);
        ++Get().idRequests;
    }
    static u32 GetMetric(u32 device, u32 metric, u32* value) {
        if (metric != 12 || !Get().anisotropic)
            return 0;
        *value = Get().anisotropic;
        return 1;
    }
};

using vytest::ErrorLines;

std::vector<u32> Words(const Entries& entries, u32 materialFlags = 0, bool firstPass = true) {
    GlStagePassInput input;
    input.entries       = entries.data();
    input.count         = (u32)entries.size();
    input.materialFlags = materialFlags;
    input.firstPass     = firstPass;
    std::vector<u32> words;
    const char*      reason = nullptr;
    EXPECT_EQ(GlShaderStageBuildPass(input, &words, &reason), GlStagePassResult::Built);
    return words;
}

class GlShaderStageTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ScriptedCore::Get() = ScriptedCore{};
        m_context.callbacks = ScriptedCore::Callbacks();
        GlStateInit(&m_context);
    }
    void TearDown() override {
        GlStateShutdown(&m_context);
        GlTest::TearDown();
    }
    CGlShaderStage* Make(u32 shaderId, std::vector<ScriptedPass> passes) {
        ScriptedCore::Get().shaders[shaderId] = std::move(passes);
        if (m_context.shaderArray.size() <= shaderId)
            m_context.shaderArray.resize(shaderId + 1);
        return new CGlShaderStage(&m_context, shaderId);
    }

    GlContext m_context;
};

}  // namespace

TEST_F(GlShaderStageTest, APassThatFailsIsAskedForAgainWithOneEntryFewer) {
    // Three entries whose second texture stage has no stage form: the core is asked again with a
    // limit of two and gives the first stage alone.
    const Entries three = {Stage(0x401, 13, 16, 0x20), Stage(0x1, 1, 16, 0, 1, 1), Output(7)};
    const Entries two   = {Stage(0x401, 13, 16, 0x20), Output(7)};
    CGlShaderStage* shader = Make(3, {{{three, two}}});
    EXPECT_EQ(ScriptedCore::Get().asked, (std::vector<std::pair<u32, u32>>{{0, 7}, {0, 2}}));
    ASSERT_EQ(shader->GetPassCount(), 1u);
    EXPECT_TRUE(shader->IsReady());
    EXPECT_EQ(shader->Pass(0).Count(), 2u);
    EXPECT_EQ(shader->WordArray(), Words(two));
    EXPECT_EQ(ScriptedCore::Get().idRequests, 1u);
    delete shader;
    EXPECT_EQ(m_context.shaderArray[3], nullptr);
}

TEST_F(GlShaderStageTest, PassesThatNeverBuildLeaveTheObjectWithoutPasses) {
    const Entries good = {Stage(0x401, 13, 16, 0x20), Output()};
    std::vector<ScriptedPass> nine(9, ScriptedPass{{good}});
    struct Row {
        const char*               name;
        std::vector<ScriptedPass> passes;
        u32                       asks, errors;
    } rows[] = {
        {"stage 0 without a stage form", {{{{Stage(0x1, 2), Stage(), Output()}, {Stage(0x1, 2), Output()}}}}, 2, 1},
        {"texture array -4", {{{{Stage(0x1, 13, 16, 0, 0, -4), Output()}}}}, 1, 2},
        {"the core cannot give the second pass", {{{good}}, ScriptedPass{}}, 2, 0},
        {"a pass that keeps failing down to two entries",
         {{{{Stage(), Stage(0x1, 9, 16, 0, 1, 1), Stage(0x1, 9, 16, 0, 2, 2), Output()},
            {Stage(), Stage(0x1, 9, 16, 0, 1, 1), Output()},
            {Stage(0x1, 9), Output()}}}},
         3, 1},
        {"nine passes", nine, 8, 1},
    };
    for (Row& row : rows) {
        ScriptedCore::Get().asked.clear();
        ScriptedCore::Get().idRequests = 0;
        ErrorLines      errors;
        CGlShaderStage* shader = Make(5, row.passes);
        EXPECT_FALSE(shader->IsReady()) << row.name;
        EXPECT_EQ(shader->GetPassCount(), 0u) << row.name;
        EXPECT_EQ(shader->WordCount(), 0u) << row.name;
        EXPECT_EQ(ScriptedCore::Get().asked.size(), row.asks) << row.name;
        EXPECT_EQ(ScriptedCore::Get().idRequests, 1u) << row.name;
        EXPECT_EQ(errors.Lines().size(), row.errors) << row.name;
        const GlShaderConstList* constants = nullptr;
        u32 samplers = 9, layers[GL_PASS_OUTPUTS], outputs = 9, texGen[GL_PASS_OUTPUTS], index[GL_PASS_OUTPUTS], flags = 0;
        EXPECT_EQ(shader->ApplyPass(0, &constants, &samplers, layers, &outputs, texGen, index, &flags), 0u) << row.name;
        EXPECT_EQ(GlShaderPrepare(&m_context, 5), GL_SHADER_NOT_READY) << row.name;
        delete shader;
    }
    // The malformed entry names itself, the give-up line names the pass.
    ErrorLines errors;
    delete Make(6, {{{{Stage(0x1, 13, 16, 0, 0, -4), Output()}}}});
    ASSERT_EQ(errors.Lines().size(), 2u);
    EXPECT_EQ(errors.Lines()[0], u"Texture-stage shader 6, pass 0: texture array below -3.");
    EXPECT_EQ(errors.Lines()[1], u"Texture-stage shader 6: pass 0 cannot be built.");
}

TEST_F(GlShaderStageTest, PassesOfAMaterial) {
    const Entries first  = {Stage(0x401, 13, 16, 0x20, 0, 0), Output(0)};
    const Entries second = {Stage(0x1, 13, 16, 0, 2, 1, 4), Stage(0x1 | 0x400, 3, 16, 0x20, 1, -2), Output(3)};
    ScriptedCore::Get().anisotropic = 1;
    m_context.shaderOption         = 1;
    CGlShaderStage* shader = Make(2, {{{first}, 0x40000000, 0x1}, {{second}, 0x40000000, 0x4}});
    ASSERT_EQ(shader->GetPassCount(), 2u);
    EXPECT_EQ(shader->TargetMask(), 0x5u);
    EXPECT_EQ(shader->WordCount(), shader->Pass(0).Size() + shader->Pass(1).Size());
    EXPECT_EQ(shader->Pass(0).PassFlags(), 0u);
    EXPECT_EQ(shader->Pass(1).PassFlags(), 0x10u | 0x800u);
    // Anisotropy wanted by the device and the context's mip setting reach the sampler blocks.
    EXPECT_EQ(shader->Pass(0).SamplerBlock(0)[0], 0x4E0u);

    u32 pixelId = 0, samplers = 0;
    shader->GetPassPixelInfo(1, &pixelId, &samplers);
    EXPECT_EQ(pixelId, GL_PASS_NONE);
    EXPECT_EQ(samplers, 3u);
    u32 vertexId = 0, mode = 9, count = 0, texGen[GL_PASS_OUTPUTS] = {};
    shader->GetPassVertexInfo(1, &vertexId, &mode, &count, texGen);
    EXPECT_EQ(vertexId, GL_PASS_NONE);
    EXPECT_EQ(mode, 1u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(texGen[0], 1u | 0x8000u);
    EXPECT_EQ(texGen[1], 43u | 0x200u);
    delete shader;
}

namespace {
struct GeneratorCall {
    u32              flip, projection, usage, passFlags;
    std::vector<u32> words;
};
std::vector<GeneratorCall> s_generated;
u32 RecordTss(u32 flip, u32 projection, u32 usage, u32 passFlags, u32 count, const u32* words) {
    s_generated.push_back({flip, projection, usage, passFlags, {words, words + count}});
    return 0;
}
}  // namespace

TEST_F(GlShaderStageTest, ApplyingAPass) {
    // Stage 0 samples render-target layer 2 clamped in U; stage 1 samples layer 1 with projected
    // view-space normals and a transform that also gives its bump matrix; added to the frame.
    constexpr u32 PROC = DDI_TEXFLAG_PROCEDURAL_3D;
    const Entries entries = {Stage(0x401, 13, 16, 0x20 | 0x80, 2, 0),
                             Stage(0x1, 3, 16, PROC | 0x1000 | 0x800000 | 0x4000, 1, -2, 6), Output(3)};
    CGlShaderStage* shader = Make(4, {{{entries}, 0x8 | 0x80000000, 0x4}});
    ASSERT_EQ(shader->GetPassCount(), 1u);
    s_generated.clear();
    GlShaderCacheSetGenerators(m_context.shaderCache, nullptr, RecordTss);

    const GlShaderConstList* constants = nullptr;
    u32 samplers = 0, layers[GL_PASS_OUTPUTS] = {}, outputs = 0, texGen[GL_PASS_OUTPUTS] = {},
        index[GL_PASS_OUTPUTS] = {}, flags = 0;
    ASSERT_EQ(shader->ApplyPass(0, &constants, &samplers, layers, &outputs, texGen, index, &flags), 1u);
    EXPECT_EQ(constants, nullptr);
    EXPECT_EQ(samplers, 2u);
    EXPECT_EQ(outputs, 2u);
    EXPECT_EQ(layers[0], 2u);
    EXPECT_EQ(layers[1], 1u);
    EXPECT_EQ(texGen[0], 0u);
    EXPECT_EQ(texGen[1], 43u | 0x100u | 0x10000u);
    EXPECT_EQ(index[0], GL_PASS_NONE);
    EXPECT_EQ(index[1], 6u | 0x100u);
    EXPECT_EQ(flags, 0x1000u | 0x800u | 0x400u);

    // The generator gets the render-target bit of stage 0, the projection bit of stage 1 and
    // every entry's blocks; its failure leaves the default fragment shader selected.
    ASSERT_EQ(s_generated.size(), 1u);
    EXPECT_EQ(s_generated[0].flip, 0x1u);
    EXPECT_EQ(s_generated[0].projection, 0x2u);
    EXPECT_EQ(s_generated[0].usage, 1u);
    EXPECT_EQ(s_generated[0].passFlags, flags);
    const GlStagePass pass = shader->Pass(0);
    EXPECT_EQ(s_generated[0].words, std::vector<u32>(pass.Blocks(), pass.Blocks() + pass.BlockWords()));
    EXPECT_EQ(m_context.drawSelected.fragmentShader, GlShaderCacheGetDefaultFragmentShader(m_context.shaderCache));

    // Sampler and render states are in force; a second application finds the shader by its key.
    EXPECT_EQ(m_context.samplerState[0][DSS_ADDRESSU], 3u);
    EXPECT_EQ(m_context.samplerState[1][DSS_ADDRESSU], 1u);
    EXPECT_EQ(m_context.samplerState[1][DSS_MAGFILTER], 2u);
    EXPECT_EQ(m_context.fragmentState.samplerBiases[0][1], 0.5f);
    EXPECT_EQ(GlStateGetRender(&m_context, DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(GlStateGetRender(&m_context, DRS_DESTBLEND), 2u);
    EXPECT_EQ(GlStateGetRender(&m_context, DRS_CULLMODE), 2u);
    ASSERT_EQ(shader->ApplyPass(0, &constants, &samplers, layers, &outputs, texGen, index, &flags), 1u);
    EXPECT_EQ(s_generated.size(), 1u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    delete shader;
}

TEST_F(GlShaderStageTest, FogColourOfAPass) {
    constexpr u32 DEVICE_FOG = 0xFF203040;
    m_context.fogArgb        = DEVICE_FOG;
    struct Row {
        const char* name;
        u32         mode;
        bool        fog;
        u32         expected;
    } rows[] = {
        {"modulate 2x under fog", 14, true, 0xFF7F7F7F},
        {"additive under fog", 3, true, 0},
        {"modulate under fog", 13, true, 0xFFFFFFFF},
        {"blend keeps the device's fog", 7, true, DEVICE_FOG},
        // Fog may be turned on for a later item of the run: its colour is the pass's already.
        {"no fog: the pass's colour all the same", 14, false, 0xFF7F7F7F},
    };
    u32 id = 10;
    for (const Row& row : rows) {
        GlStateSetRender(&m_context, DRS_FOGENABLE, row.fog);
        GlStateSetRender(&m_context, DRS_FOGCOLOR, 0x11223344);
        CGlShaderStage* shader = Make(id++, {{{{Stage(0x401, 13, 16, 0x20), Output(row.mode)}}}});
        const GlShaderConstList* constants = nullptr;
        u32 samplers = 0, layers[GL_PASS_OUTPUTS], outputs = 0, texGen[GL_PASS_OUTPUTS], index[GL_PASS_OUTPUTS], flags;
        ASSERT_EQ(shader->ApplyPass(0, &constants, &samplers, layers, &outputs, texGen, index, &flags), 1u);
        EXPECT_EQ(GlStateGetRender(&m_context, DRS_FOGCOLOR), row.expected) << row.name;
        delete shader;
    }
}

// ---- Drawing ------------------------------------------------------------------------------------
namespace stage_test_draw {

using namespace GlStageColours;  // the drawing scene's colours and their values

// What the core's operations compute inside a pass, A being the stage's own input and B the
// result below it, each after its complement: written from the core's table of operations.
struct CoreModel {
    Rgba texture = Value(TEX1), diffuse = Value(DIFFUSE), factor = Value(FACTOR), below;

    CoreModel() {
        const Rgba t0 = Value(TEX0);
        for (int c = 0; c < 4; ++c)
            below[c] = t0[c] * diffuse[c];  // stage 0: texture times vertex colour in both channels
    }
    // Input A from the texture 0x1, the constant colour 0x4 or the vertex colour 0x10, else below;
    // input B from the vertex colour 0x400 or the constant colour 0x100, else below.
    float A(u32 args, int c) const {
        float v = (args & 0x1) ? texture[c] : (args & 0x10) ? diffuse[c] : (args & 0x4) ? factor[c] : below[c];
        return (args & 0x40) ? 1 - v : v;
    }
    float B(u32 args, int c) const {
        float v = (args & 0x400) ? diffuse[c] : (args & 0x100) ? factor[c] : below[c];
        return (args & 0x1000) ? 1 - v : v;
    }
    float Op(u32 op, u32 args, int c) const {
        const float a = A(args, c), b = B(args, c);
        switch (op) {
            case 0: return a;
            case 3: return a + b;
            case 5: return a + A(args, 3) * b;
            case 6: return a + b - a * b;
            case 7: return a * texture[3] + b * (1 - texture[3]);
            case 11: return a + b * (1 - texture[3]);
            case 13: return a * b;
            case 14: return 2 * a * b;
            case 15: return (1 - a) * b;
            case 16: return b;
            case 19: return b + B(args, 3) * a;
            case 21: return a * below[3] + b * (1 - below[3]);
            case 22: return b * below[3] + a * (1 - below[3]);
            default: ADD_FAILURE() << "no formula for " << op; return 0;
        }
    }
};

class GlShaderStageDraw : public GlShaderStageTest {
protected:
    void SetUp() override {
        GlShaderStageTest::SetUp();
        ASSERT_TRUE(m_scene.Create());
        GlStateSetRender(&m_context, DRS_TEXTUREFACTOR, Argb(FACTOR));
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    void TearDown() override {
        m_scene.Destroy();
        GlShaderStageTest::TearDown();
    }

    // Makes the material's object through the shader table, applies its one pass and draws it
    // with the pass's fragment shader; the pixel, or empty when the pass did not build.
    std::vector<u8> Draw(u32 shaderId, const Entries& entries, const u8 (&clear)[4] = {0, 0, 0, 0}) {
        ScriptedCore::Get().shaders[shaderId] = {{{entries}}};
        CGlShader* shader                      = GlShaderGet(&m_context, shaderId);
        const GlShaderConstList* constants     = nullptr;
        u32 samplers = 0, layers[GL_PASS_OUTPUTS], outputs = 0, texGen[GL_PASS_OUTPUTS], index[GL_PASS_OUTPUTS], flags;
        if (!shader->ApplyPass(0, &constants, &samplers, layers, &outputs, texGen, index, &flags))
            return {};
        const std::vector<u8> pixel = m_scene.Draw(m_gl, m_context.drawSelected.fragmentShader, samplers, layers, clear);
        GlShaderRelease(&m_context, shaderId);
        return pixel;
    }

    GlStageScene m_scene;
};


TEST_F(GlShaderStageDraw, EveryOperationMeansWhatTheCoreAsksFor) {
    // Stage 0: texture 0 times the vertex colour in both channels; stage 1: the operation under
    // test on both channels, with inputs from each source and each complement.
    const u32 ops[] = {0, 3, 5, 6, 7, 11, 13, 14, 15, 16, 19, 21, 22};
    const u32 argSets[] = {
        0x1 | 0x2,                          // A texture, B below
        0x1 | 0x40 | 0x2 | 0x80 | 0x400 | 0x800,  // A texture complemented, B vertex colour
        0x4 | 0x8 | 0x1000 | 0x2000,        // A constant colour, B below complemented
        0x10 | 0x20 | 0x100 | 0x200,        // A vertex colour, B constant colour
    };
    const CoreModel model;
    u32             id = 100, draws = 0;
    for (u32 op : ops) {
        for (u32 args : argSets) {
            const Entries entries = {Stage(0x1 | 0x2 | 0x400 | 0x800, 13, 13, 0x20, 0, 0), Stage(args, op, op, 0, 1, 1),
                                     Output(0)};
            const std::vector<u8> pixel = Draw(id++, entries);
            ASSERT_EQ(pixel.size(), 4u) << "operation " << op << " args 0x" << std::hex << args;
            for (int c = 0; c < 4; ++c) {
                // The alpha inputs are the colour bits shifted left by one.
                const u32   channelArgs = c == 3 ? args >> 1 : args;
                // Keeping the alpha (16) leaves it as it is below, whatever the inputs.
                const float value    = c == 3 && op == 16 ? model.below[3] : model.Op(op, channelArgs, c);
                const float expected = std::clamp(value, 0.0f, 1.0f);
                EXPECT_NEAR(pixel[c], expected * 255.0f, 1.0f)
                    << "operation " << op << " args 0x" << std::hex << args << std::dec << " channel " << c;
            }
            ++draws;
        }
    }
    EXPECT_EQ(draws, std::size(ops) * std::size(argSets));
}

TEST_F(GlShaderStageDraw, InvertedAlphaTestKeepsOnlyLowAlpha) {
    // Blend mode 2 tests alpha <= 127: a texture alpha of 64 is drawn, 153 is discarded.
    const u8 clear[4] = {1, 2, 3, 4};
    struct Row {
        const char* name;
        s32         layer;
        bool        drawn;
    } rows[] = {{"alpha 64", 1, true}, {"alpha 153", 0, false}};
    u32 id = 300;
    for (const Row& row : rows) {
        const std::vector<u8> pixel = Draw(id++, {Stage(0x1 | 0x2, 13, 0, 0, row.layer, 0), Output(2)}, clear);
        ASSERT_EQ(pixel.size(), 4u) << row.name;
        const bool kept = pixel != std::vector<u8>(clear, clear + 4);
        EXPECT_EQ(kept, row.drawn) << row.name;
    }
    EXPECT_EQ(m_context.fragmentState.discardSettings[3], (float)DCMP_LESSEQUAL);
    EXPECT_EQ(m_context.fragmentState.discardSettings[1], 127.0f / 255.0f);
}

TEST_F(GlShaderStageDraw, DrawnThroughTheShaderTableWithAGeneratedVertexShader) {
    // The draw path's order: apply the pass, select the vertex shader and program, draw a
    // triangle of position, vertex colour and one coordinate set. Texture 0 times the vertex
    // colour in both channels must come out, so the generated vertex and fragment sides agree.
    ScriptedCore::Get().shaders[60] = {{{{Stage(0x1 | 0x2 | 0x400 | 0x800, 13, 13, 0x20, 0, 0), Output(0)}}}};
    const GlShaderConstList* constants = nullptr;
    u32  samplers = 0, layers[GL_PASS_OUTPUTS], outputs = 0, texGen[GL_PASS_OUTPUTS], index[GL_PASS_OUTPUTS], flags = 0;
    bool last = false;
    ASSERT_EQ(GlShaderApplyPass(&m_context, 60, 0, &constants, &samplers, layers, &outputs, texGen, index, &flags, &last),
              1u);
    EXPECT_TRUE(last);
    constexpr u32 FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
    u32           locations[GL_CONST_MATERIAL];
    GlShaderDraw  draw{};
    draw.context   = &m_context;
    draw.shaderId  = 60;
    draw.fvf       = FVF;
    draw.locations = locations;
    GlShaderSelect(&draw);
    ASSERT_NE(m_context.drawSelected.program, nullptr);
    ASSERT_FALSE(m_context.drawSelected.program->isDefault) << "the generated shaders did not link";
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (u32 id : {SHADER_CONST_WORLD_VIEW_PROJ, SHADER_CONST_PROJECTION, SHADER_CONST_VIEW, SHADER_CONST_VIEW_PROJ,
                   SHADER_CONST_WORLD, SHADER_CONST_WORLD_VIEW})
        if (locations[id] != GL_LOCATION_NONE)
            glUniform4fv((GLint)(locations[id] & 0xFFFF), (GLsizei)(locations[id] >> 16), identity);

    struct Vertex {
        float position[3];
        u32   diffuse;  // ARGB
        float uv[2];
    };
    const u32    argb         = Argb(DIFFUSE);
    const Vertex triangle[3] = {{{-1, -1, 0}, argb, {0.5f, 0.5f}}, {{3, -1, 0}, argb, {0.5f, 0.5f}},
                                {{-1, 3, 0}, argb, {0.5f, 0.5f}}};
    GlTestDrawVertices(FVF, triangle, sizeof(triangle));
    const std::vector<u8> pixels = m_gl.ReadPixels();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(pixels[c], TEX0[c] * DIFFUSE[c] / 255.0f, 1.0f) << "channel " << c;
    GlShaderRelease(&m_context, 60);
}

}  // namespace stage_test_draw
