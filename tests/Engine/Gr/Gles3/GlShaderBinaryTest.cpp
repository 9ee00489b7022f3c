// Precompiled material shader objects on Mesa: technique and passes built from the chunk, a
// broken chunk logged and left without passes (a texture-stage object takes the slot), pass
// records (cull mode, vertex mode, remapped index words), ApplyPass's states, masks and fog
// colour, anisotropy raising and the shader data references the object holds.
#include "Engine/Gr/Gles3/GlShaderBinary.h"

#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderState.h"

#include "Base/Rtl/Log.h"
#include "Support/Gl/GlBinaryChunkKit.h"
#include "Support/Gl/GlFakeShader.h"
#include "Support/Gl/GlTestContext.h"
#include "Support/ShaderAsm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What the scripted core hands out for every shader id.
struct BinaryCore {
    std::vector<u32> chunk;  // empty: the material has no chunk
    u32              materialFlags = 0;
    u32              targetMask    = 0;
    std::vector<u32> indexTable;
    u32              metrics[32]   = {};
    u32              metricSet     = 0;
    std::vector<u32> requests;  // shader ids of DDI_ID_SHADER requests
    std::vector<std::u16string> errors;
};
BinaryCore s_core;

const void* GetChunk(u32, u32 chunkId, u32* flags, u32* targetMask, u32* count, const u32** table) {
    *flags      = s_core.materialFlags;
    *targetMask = s_core.targetMask;
    *count      = (u32)s_core.indexTable.size();
    *table      = s_core.indexTable.data();
    return chunkId == GL_BINARY_CHUNK_ID && !s_core.chunk.empty() ? s_core.chunk.data() : nullptr;
}
u32 BinaryGetMetric(u32, u32 metric, u32* value) {
    if (metric >= 32 || !(s_core.metricSet >> metric & 1))
        return 0;
    *value = s_core.metrics[metric];
    return 1;
}
void BinaryIdRequest(u32, u32 kind, u32 id) {
    if (kind == DDI_ID_SHADER)
        s_core.requests.push_back(id);
}
u32 Query(u32) {
    return 1;
}
u32 BinaryMatConstRegister(const char*, u32) {
    return 0;
}
void BinaryRecordErrors(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_core.errors.push_back(text);
}

CGlShader* FakeStage(GlContext* context, u32 shaderId) {
    return new CGlFakeShader(context, shaderId);
}

const char* BINARY_PS_TEXT = "ps_1_1\ntex t0\ntex t1\nadd r0, t0, t1\n";
const char* PS2_TEXT = "ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n";
const char* BINARY_VS_TEXT = "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n";

constexpr u32 MAG = 1u << 5, MIN = 1u << 6, MIP = 1u << 7, ANISO = 1u << 10;

class GlShaderBinaryTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        s_core                                = BinaryCore{};
        m_context.callbacks.ShaderGetBinaryChunk = GetChunk;
        m_context.callbacks.DeviceGetMetric   = BinaryGetMetric;
        m_context.callbacks.IdRequest         = BinaryIdRequest;
        m_context.callbacks.ShaderQuery       = Query;
        m_context.callbacks.MatConstRegister  = BinaryMatConstRegister;
        GlStateInit(&m_context);
        m_kinds = GlShaderSetKinds({GlShaderBinaryCreate, FakeStage});
        ASSERT_TRUE(LogSinkRegister(BinaryRecordErrors));
    }
    void TearDown() override {
        LogSinkUnregister(BinaryRecordErrors);
        GlStateShutdown(&m_context);
        GlShaderSetKinds(m_kinds);
        GlTest::TearDown();
    }

    // A chunk with the pixel shaders BINARY_PS_TEXT and PS2_TEXT, the vertex shader BINARY_VS_TEXT and the
    // given techniques; state blocks: 0 linear filters (layer 0), 1 point minification (layer 1),
    // 2 clamp U (layer 2).
    static KitChunk Chunk(std::vector<KitTechnique> techniques) {
        KitChunk chunk;
        chunk.blocks  = {{0, {MAG | MIN | MIP, 2, 2, 2}}, {1, {MAG | MIN, 2, 1}}, {2, {1u << 1, 3}}};
        chunk.shaders = {KitShaderData(ShaderAssemble(BINARY_PS_TEXT)), KitShaderData(ShaderAssemble(PS2_TEXT)),
                         KitShaderData(ShaderAssemble(BINARY_VS_TEXT), {{"grWorldViewProj", 0 | 4 << 16}})};
        chunk.techniques = std::move(techniques);
        return chunk;
    }
    static KitPass Pass(u32 pixel, u32 vertex = 0xFFFFFFFF) {
        KitPass pass;
        pass.pixel  = pixel;
        pass.vertex = vertex;
        return pass;
    }
    CGlShaderBinary* Make(const KitChunk& chunk, u32 shaderId = 3) {
        s_core.chunk = KitWriter().Write(chunk);
        return dynamic_cast<CGlShaderBinary*>(GlShaderGet(&m_context, shaderId));
    }
    u32 Apply(CGlShader* shader, u32 pass) {
        return shader->ApplyPass(pass, &m_constants, &m_samplerCount, m_layers, &m_texCoordCount, m_texGen, m_index,
                                 &m_passFlags);
    }

    GlContext                m_context;
    GlShaderKinds            m_kinds;
    const GlShaderConstList* m_constants    = nullptr;
    u32                      m_samplerCount = 0, m_texCoordCount = 0, m_passFlags = 0;
    u32                      m_layers[GL_PASS_OUTPUTS]{}, m_texGen[GL_PASS_OUTPUTS]{}, m_index[GL_PASS_OUTPUTS]{};
};

}  // namespace

// Techniques "high", "medium", "low" (one pass each, pixel shaders told apart by their records)
// at qualities 0-3, and an "x" technique taken at once.
TEST_F(GlShaderBinaryTest, TechniqueByQualityDecidesThePassesOrATextureStageObject) {
    struct Row {
        std::vector<const char*> names;
        u32                      quality;
        int                      chosen;  // -1: none, a texture-stage object in the slot
        bool                     logged;
    } rows[] = {
        {{"high", "medium", "low"}, 3, 0, false}, {{"high", "medium", "low"}, 2, 1, false},
        {{"high", "medium", "low"}, 1, 2, false}, {{"high", "medium", "low"}, 0, -1, false},
        {{"high", "medium"}, 1, 1, false},        {{"x", "high"}, 3, 0, true},
        {{"high", "x"}, 1, 1, true},
    };
    for (const Row& row : rows) {
        std::vector<KitTechnique> techniques;
        for (size_t i = 0; i < row.names.size(); ++i)  // technique i draws with pixel shader i % 2, i passes + 1
            techniques.push_back({row.names[i], std::vector<KitPass>(i + 1, Pass((u32)i % 2))});
        s_core.errors.clear();
        s_core.requests.clear();
        m_context.shaderQuality = row.quality;
        s_core.chunk            = KitWriter().Write(Chunk(techniques));
        CGlShader* shader       = GlShaderGet(&m_context, 3);
        auto*      binary       = dynamic_cast<CGlShaderBinary*>(shader);
        if (row.chosen < 0) {
            EXPECT_EQ(binary, nullptr) << row.quality;
            EXPECT_NE(dynamic_cast<CGlFakeShader*>(shader), nullptr);
            EXPECT_TRUE(s_core.requests.empty());
            EXPECT_EQ(GlShaderPrepare(&m_context, 3), GL_SHADER_NOT_READY);
        } else {
            ASSERT_NE(binary, nullptr) << row.quality;
            EXPECT_EQ(binary->m_technique, (u32)row.chosen);
            EXPECT_EQ(binary->GetPassCount(), (u32)row.chosen + 1);
            EXPECT_TRUE(binary->IsReady());
            EXPECT_EQ(GlShaderPrepare(&m_context, 3), 0u);
            EXPECT_EQ(s_core.requests, std::vector<u32>{3});
        }
        const std::vector<std::u16string> want(row.logged ? 1 : 0, u"Invalid shader technique name for 3.");
        EXPECT_EQ(s_core.errors, want) << row.quality;
        GlShaderRelease(&m_context, 3);
    }
}

// Chunks that would reach an assertion of the state layer or the cache, or read outside the
// chunk, are logged once and leave the material to a texture-stage object, holding no shader data.
TEST_F(GlShaderBinaryTest, ABrokenChunkIsLoggedAndGetsNoPasses) {
    struct Row {
        const char*                            what;
        std::function<void(KitChunk& chunk)>  apply;
    } rows[] = {
        {"pixel shader index past the shaders", [](KitChunk& c) { c.techniques[0].passes[0].pixel = 3; }},
        {"pixel shader index names a vertex shader", [](KitChunk& c) { c.techniques[0].passes[0].pixel = 2; }},
        {"vertex shader index names a pixel shader", [](KitChunk& c) { c.techniques[0].passes[0].vertex = 1; }},
        {"render state without mapping", [](KitChunk& c) { c.techniques[0].passes[0].render = {1u << 7, 0, 1}; }},
        {"render word count off its masks", [](KitChunk& c) { c.techniques[0].passes[0].render = {1u << 27, 0}; }},
        {"sampler block count off its mask", [](KitChunk& c) { c.blocks[2].words = {1u << 1}; }},
        {"sampler index past the blocks", [](KitChunk& c) { c.techniques[0].passes[0].samplers = {3}; }},
        {"eight samplers", [](KitChunk& c) { c.techniques[0].passes[0].samplers.assign(8, 0); }},
        {"register count 0",
         [](KitChunk& c) { c.shaders[2] = KitShaderData(ShaderAssemble(BINARY_VS_TEXT), {{"grView", 5}}); }},
    };
    for (const auto& row : rows) {
        KitChunk chunk = Chunk({{"high", {Pass(0, 2), Pass(1)}}});
        row.apply(chunk);
        s_core.errors.clear();
        s_core.requests.clear();
        s_core.chunk      = KitWriter().Write(chunk);
        CGlShader* shader = GlShaderGet(&m_context, 9);
        EXPECT_NE(dynamic_cast<CGlFakeShader*>(shader), nullptr) << row.what;
        EXPECT_EQ(s_core.errors, std::vector<std::u16string>{u"Invalid shader data for 9."}) << row.what;
        EXPECT_TRUE(s_core.requests.empty()) << row.what;
        EXPECT_EQ(GlShaderCacheRefCount(m_context.shaderCache, 0), 0u) << row.what;
        GlShaderRelease(&m_context, 9);
    }
}

// Cull mode from the material flags before the pass flags, vertex mode 0x10 from material flag
// 0x1000, index words through the material's index table.
TEST_F(GlShaderBinaryTest, PassRecordsFromMaterialAndPassFlags) {
    struct Row {
        u32 materialFlags, passFlags, cull, vertexMode;
    } rows[] = {
        {0, 0, 1, 0x21},       {0, 1, 3, 0x21},      {0, 2, 2, 0x21},          {0, 3, 3, 0x21},
        {0x4, 2, 3, 0x21},     {0x8, 1, 2, 0x21},    {0x10, 1, 1, 0x21},       {0x1000, 0, 1, 0x31},
        {0x1004 | 0x8, 0, 3, 0x31},
    };
    s_core.indexTable = {5, 9};
    for (const Row& row : rows) {
        KitPass pass    = Pass(0);
        pass.flags      = row.passFlags;
        pass.vertexMode = 0x21;
        pass.texGen     = {0, 1, 2, 3, 4};
        pass.index      = {0xFFFFFFFF, 0, 0x101, 2, 0x1FE01};
        s_core.materialFlags = row.materialFlags;
        CGlShaderBinary* shader = Make(Chunk({{"h", {pass}}}));
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->m_passes[0].cullMode, row.cull) << row.materialFlags << " " << row.passFlags;
        u32 vertexId = 0, vertexMode = 0, texGenCount = 0, texGen[GL_PASS_OUTPUTS] = {};
        shader->GetPassVertexInfo(0, &vertexId, &vertexMode, &texGenCount, texGen);
        EXPECT_EQ(vertexId, GL_PASS_NONE);
        EXPECT_EQ(vertexMode, row.vertexMode);
        ASSERT_EQ(texGenCount, 5u);
        EXPECT_EQ(std::vector<u32>(texGen, texGen + 5), (std::vector<u32>{0, 1, 2, 3, 4}));
        ASSERT_EQ(Apply(shader, 0), 1u);
        // -1 stays, entries 0 and 1 map with 0x100 kept, entry 2 is past the table, only the low
        // byte and 0x100 of a word count.
        EXPECT_EQ(std::vector<u32>(m_index, m_index + 5), (std::vector<u32>{GL_PASS_NONE, 5, 0x109, GL_PASS_NONE, 9}));
        EXPECT_EQ(m_passFlags, row.passFlags);
        GLint face = 0;
        glGetIntegerv(GL_CULL_FACE_MODE, &face);
        EXPECT_EQ((bool)glIsEnabled(GL_CULL_FACE), row.cull != 1);
        if (row.cull != 1) {
            EXPECT_EQ(face, row.cull == 2 ? GL_BACK : GL_FRONT);
        }
        GlShaderRelease(&m_context, 3);
    }
}

// ApplyPass applies the render block and the samplers' blocks by stage, hands out the layers and
// selects the pixel shader translated with the flip mask (render-target layers) and projection
// mask (projected texture coordinates).
TEST_F(GlShaderBinaryTest, ApplyPassSetsStatesMasksAndOutputs) {
    KitPass pass  = Pass(0);
    pass.render   = {1u << 27 | 1u << 19 | 1u << 20, 0, 5, 6, 1};  // blending source alpha, inverse
    pass.samplers = {2, 1};
    pass.texGen   = {0, 1 | GL_BINARY_PROJECTED};
    pass.index    = {0xFFFFFFFF, 0xFFFFFFFF};
    KitPass plain = Pass(1);
    s_core.targetMask = 1u << 2;  // layer 2 (sampler 0) is a render target
    CGlShaderBinary* shader = Make(Chunk({{"high", {pass, plain}}}));
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->GetPassCount(), 2u);

    ASSERT_EQ(Apply(shader, 0), 1u);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint value = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetSamplerParameteriv(m_context.samplers[0], GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    glGetSamplerParameteriv(m_context.samplers[1], GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    EXPECT_EQ(m_samplerCount, 2u);
    EXPECT_EQ(m_layers[0], 2u);
    EXPECT_EQ(m_layers[1], 1u);
    EXPECT_EQ(m_texCoordCount, 2u);
    EXPECT_EQ(m_texGen[1], 1u | GL_BINARY_PROJECTED);
    ASSERT_NE(m_constants, nullptr);

    const u32 fragment = m_context.drawSelected.fragmentShader;
    ASSERT_NE(fragment, 0u);
    EXPECT_NE(fragment, GlShaderCacheGetDefaultFragmentShader(m_context.shaderCache));
    char source[4096] = {};
    glGetShaderSource(fragment, sizeof(source), nullptr, source);
    const std::string text = source;
    // Sampler 0 flipped, not projected; sampler 1 projected, not flipped.
    EXPECT_NE(text.find("texture(s_tex0, vec2((v_texcoord0.xy).x, 1.0 - (v_texcoord0.xy).y)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("texture(s_tex1, v_texcoord1.xy / v_texcoord1.w)"), std::string::npos) << text;

    // The second pass has no blocks: blending and the clamp go back to their defaults.
    ASSERT_EQ(Apply(shader, 1), 1u);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(m_samplerCount, 0u);
    EXPECT_EQ(Apply(shader, 2), 0u);
}

// The fog colour of a pass under fog: black, grey, white by the pass flags (in that precedence),
// else the scene's; without fog nothing changes.
TEST_F(GlShaderBinaryTest, FogColourRows) {
    struct Row {
        bool fog;
        u32  flags;
        u32  color;
    } rows[] = {
        {true, 0, 0xFF102030},         {true, 0x80, 0},          {true, 0x100, 0xFF7F7F7F},
        {true, 0x200, 0xFFFFFFFF},     {true, 0x380, 0},         {true, 0x300, 0xFF7F7F7F},
        {false, 0x100, 0xFF445566},    {false, 0, 0xFF445566},
    };
    for (const Row& row : rows) {
        KitPass pass = Pass(1);
        pass.flags   = row.flags;
        CGlShaderBinary* shader = Make(Chunk({{"high", {pass}}}));
        ASSERT_NE(shader, nullptr);
        GlStateSetRender(&m_context, DRS_FOGENABLE, row.fog);
        GlStateSetRender(&m_context, DRS_FOGCOLOR, 0xFF445566);
        m_context.fogArgb = 0xFF102030;
        ASSERT_EQ(Apply(shader, 0), 1u);
        EXPECT_EQ(GlStateGetRender(&m_context, DRS_FOGCOLOR), row.color) << row.fog << " " << row.flags;
        if (row.fog) {  // the fragment shaders' block holds it too
            EXPECT_FLOAT_EQ(m_context.fragmentState.fogColor[2], (float)(row.color & 0xFF) / 255.0f);
        }
        GlShaderRelease(&m_context, 3);
    }
}

// With anisotropy level 8, a block with linear filters is raised, a block with point
// minification keeps its states, and a following linear block is still raised.
TEST_F(GlShaderBinaryTest, AnisotropyRaisesLinearBlocksOnly) {
    s_core.metricSet                          = 1u << 12 | 1u << 19;
    s_core.metrics[GL_BINARY_METRIC_ANISOTROPY] = 1;
    s_core.metrics[GL_BINARY_METRIC_CAPS]       = 0x4;
    KitPass pass  = Pass(0);
    pass.samplers = {0, 1, 0};
    CGlShaderBinary* shader = Make(Chunk({{"high", {pass}}}));
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(Apply(shader, 0), 1u);
    const u32 raised[] = {DSS_MINFILTER, 3, DSS_MIPFILTER, 2, DSS_MAXANISOTROPY, 8};
    for (u32 stage : {0u, 2u}) {
        EXPECT_EQ(m_context.samplerSet[stage], MAG | MIN | MIP | ANISO) << stage;
        for (u32 i = 0; i < 6; i += 2)
            EXPECT_EQ(m_context.samplerState[stage][raised[i]], raised[i + 1]) << stage;
        GLint filter = 0;
        glGetSamplerParameteriv(m_context.samplers[stage], GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(filter, GL_LINEAR_MIPMAP_LINEAR);
    }
    EXPECT_EQ(m_context.samplerSet[1], MAG | MIN);
    EXPECT_EQ(m_context.samplerState[1][DSS_MINFILTER], 1u);
    GLint filter = 0;
    glGetSamplerParameteriv(m_context.samplers[1], GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
}

// Equal shader data of two materials shares cache ids; each object holds one reference per pass
// shader and gives them back when destroyed.
TEST_F(GlShaderBinaryTest, ShaderDataReferencesFollowTheObjects) {
    const KitChunk chunk = Chunk({{"high", {Pass(0, 2), Pass(0)}}});
    s_core.chunk         = KitWriter().Write(chunk);
    auto* a              = dynamic_cast<CGlShaderBinary*>(GlShaderGet(&m_context, 4));
    auto* b              = dynamic_cast<CGlShaderBinary*>(GlShaderGet(&m_context, 5));
    ASSERT_TRUE(a && b);
    const u32 pixel = a->m_passes[0].pixelShader, vertex = a->m_passes[0].vertexShader;
    EXPECT_EQ(b->m_passes[1].pixelShader, pixel);
    EXPECT_EQ(b->m_passes[0].vertexShader, vertex);
    u32 id = 0, samplers = 0;
    a->GetPassPixelInfo(1, &id, &samplers);
    EXPECT_EQ(id, pixel);
    EXPECT_EQ(GlShaderCacheRefCount(m_context.shaderCache, pixel), 4u);
    EXPECT_EQ(GlShaderCacheRefCount(m_context.shaderCache, vertex), 2u);
    GlShaderRelease(&m_context, 4);
    EXPECT_EQ(GlShaderCacheRefCount(m_context.shaderCache, pixel), 2u);
    EXPECT_EQ(GlShaderCacheRefCount(m_context.shaderCache, vertex), 1u);
    GlShaderRelease(&m_context, 5);
    EXPECT_EQ(GlShaderCacheRefCount(m_context.shaderCache, pixel), 0u);
    EXPECT_EQ(GlShaderCacheRefCount(m_context.shaderCache, vertex), 0u);
}
