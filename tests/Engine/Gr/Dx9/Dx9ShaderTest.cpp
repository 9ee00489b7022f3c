// Shader objects and state blocks of the Direct3D 9 back end on the layer: the block appliers and
// their restores, compiled material shaders from "DX9S" chunks (technique, anisotropy, passes, the
// refusal of broken chunks), fixed-function stage shaders (stage limits, blend blocks, retries,
// fog colours) and the shader cache (shared data, key reductions, a skinned key whose literals pass
// the adapter's constants).
#include "Dx9TestDevice.h"

#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Shader/GrShaderChunk.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/ShaderGen/ShaderConst.h"

#include "Base/Rtl/Log.h"
#include "VyTestPaths.h"
#include "Support/Gl/GlBinaryChunkKit.h"
#include "Support/PythonOracle.h"
#include "Support/ShaderAsm.h"

#include "Engine/Gr/ShaderGen/ShaderGen.h"

#include <mojoshader.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Smallest vertex shader that binds something: m4x4 reads the four registers c0 to c3, so a record
// made from it binds "grWorldViewProj" as 0 | 4 << 16, the first register in the low half and the
// register count in the high half.
const char* SHADER_VS_TEXT = "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n";
// Reads c1 alone, so its "tint" binding is 1 | 1 << 16. The register here and in the binding word
// have to be changed together.
const char* SHADER_PS_TEXT = "ps_1_1\ntex t0\nmul r0, t0, c1\n";

// What the core says about shaders in these tests.
struct ShaderCore {
    // An empty vector switches both ShaderQueryBinary and ShaderChunk to "no binary shader", which
    // sends the back end to ShaderPassState and the stage shader path.
    std::vector<u32>                      chunk;  // "DX9S" of every binary shader; empty: none
    u32                                   materialFlags = 0;
    // The material's transform numbers, handed out with the chunk. A pass names them by slot: with
    // {40, 41} the index word 0x101 picks slot 1 and comes back as 41 | 0x100, and a slot past the
    // end comes back as 0xFFFFFFFF.
    std::vector<u32>                      transforms;
    // Stage shaders: per pass its entries (the last the blend entry), core flags and whether last.
    struct Pass {
        std::vector<DdiShaderStage> entries;
        u32                         flags = 0;
    };
    // Used for ids without a usable chunk. An entry list must hold at least the blend entry,
    // because ShaderPassState takes back() of it.
    std::vector<Pass>               passes;
    std::vector<u32>                asked;  // entry counts asked for, in order
    std::vector<std::array<float, 4>> deviceConstants;
    std::map<u32, u32>              metrics;
    std::vector<std::u16string>     logged;
    std::vector<std::string>        refusals;  // the layer's reason at each reduction the cache logged
};
// Global because the callback table holds plain functions that get no pointer to the fixture.
// SetUp replaces it whole before each fixture test, and a test changes it between shaders to alter
// what the back end is told next.
ShaderCore s_core;

u32 ShaderQueryBinary(u32) {
    return !s_core.chunk.empty();
}
// The flags and the transform table are filled in even when no chunk is returned. The chunk and
// table pointers lead straight into the vectors of s_core, so assigning to those vectors ends the
// life of what was handed out.
const void* ShaderChunk(u32, u32 chunkId, u32* flags, u32* targetMask, u32* count, const u32** table) {
    *flags      = s_core.materialFlags;
    *targetMask = 0;
    *count      = (u32)s_core.transforms.size();
    *table      = s_core.transforms.data();
    return chunkId == GR_SHADER_CHUNK_ID && !s_core.chunk.empty() ? s_core.chunk.data() : nullptr;
}
// stageCounts[pass] works both ways: on entry it is the number of entries the caller has room for,
// on return the number written. The request is recorded before any check, so refused requests
// count in "asked" too.
u32 ShaderPassState(u32, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* flags, u32*, u32* last) {
    s_core.asked.push_back(stageCounts[pass]);
    if (pass >= s_core.passes.size())
        return 0;
    const ShaderCore::Pass& p = s_core.passes[pass];
    // The core fits the pass into the limit by dropping texture stages from the end.
    const u32 limit = stageCounts[pass];
    // A pass needs room for one texture stage and the blend entry, so a limit below two cannot be
    // met.
    if (limit < 2)
        return 0;
    // Three entries under a limit of 2 give n = 2: the loop copies entry 0, entry 1 is dropped,
    // and the blend entry lands in slot 1. The blend entry is written separately so that
    // shortening cannot lose it.
    const u32 n = std::min<u32>((u32)p.entries.size(), limit);
    for (u32 i = 0; i + 1 < n; ++i)
        stages[i] = p.entries[i];
    stages[n - 1]      = p.entries.back();
    stageCounts[pass]  = n;
    *flags             = p.flags;
    *last              = pass + 1 == s_core.passes.size();
    return 1;
}
// An unlisted metric returns 0 and leaves *value untouched, so a test lists just the metrics it
// wants answered.
u32 ShaderMetric(u32, u32 metric, u32* value) {
    auto it = s_core.metrics.find(metric);
    if (it == s_core.metrics.end())
        return 0;
    *value = it->second;
    return 1;
}
void ShaderDeviceConstants(u32, u32* count, const float (**values)[4]) {
    *count  = (u32)s_core.deviceConstants.size();
    *values = (const float(*)[4])s_core.deviceConstants.data();
}
// Each material constant name gets the same id, whatever the name is. That is why "tint" shows up
// as 54 + 3 in the pass bindings and why one draw record with id 3 feeds several names at once.
u32 ShaderMatConst(const char*, u32) {
    return 3;
}
// Keeps errors only, so the tests can compare the whole list of messages and notice an extra one.
// Lower severities are dropped here.
void ShaderLog(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    s_core.logged.push_back(text);
    // The layer's reason is fetched inside the log call, between the refused creation and the next
    // attempt, so refusals[i] belongs to the i-th reduction. The comparison needs the exact
    // message text, including its line break.
    if (s_core.logged.back() == u"Failed to create vertex shader, reducing complexity.\n")
        s_core.refusals.push_back(D3d9LayerShaderRefusalForTest());
}

const DdiCoreCallbacks* ShaderCallbacks() {
    // Built once, on the first call, as a copy of the common test callbacks with the shader
    // entries replaced. The pointer stays valid for the whole run; what the callbacks answer still
    // changes with s_core.
    static DdiCoreCallbacks table = [] {
        DdiCoreCallbacks t     = *Dx9TestCallbacks();
        t.ShaderQuery          = ShaderQueryBinary;
        t.ShaderGetBinaryChunk = ShaderChunk;
        t.ShaderGetPassState   = ShaderPassState;
        t.DeviceGetMetric      = ShaderMetric;
        t.MatConstRegister     = ShaderMatConst;
        t.DeviceGetConstants   = ShaderDeviceConstants;
        return t;
    }();
    return &table;
}

// The defaults describe texture 0 with coordinate set 0 and no transform. A transform of -1 comes
// out of the built pass as 0xFFFFFFFF.
DdiShaderStage Entry(u32 args, u32 colorOp, u32 alphaOp, u32 texFlags = 0, s32 texture = 0, s32 texArray = 0,
                     s32 transform = -1) {
    return {args, colorOp, alphaOp, texFlags, texture, texArray, transform, -1, -1};
}
// The blend mode travels in the field that holds the colour operation of a texture stage. Position
// tells the two apart: the blend entry is the last of its pass.
DdiShaderStage Blend(u32 mode, u32 texFlags = 0) {
    return {0, mode, 0, texFlags, -1, GR_STAGE_NO_ARRAY, -1, -1, -1};
}
// Texture modulated with diffuse, colour and alpha.
DdiShaderStage TextureStage(u32 texFlags = 0) {
    // 0x400 | 0x800 is the pair 0x1 | 0x2 moved up ten bits, so colour and alpha take the same two
    // arguments.
    return Entry(0x1 | 0x2 | 0x400 | 0x800, 13, 13, texFlags);
}

class Dx9ShaderTest : public Dx9TestEnvironment {
protected:
    void SetUp() override {
        Dx9TestEnvironment::SetUp();
        // The reset comes before the sink is registered, so nothing recorded by an earlier test is
        // compared in this one.
        s_core = ShaderCore{};
        ASSERT_TRUE(LogSinkRegister(ShaderLog));
    }
    void TearDown() override {
        // The sink goes first, so whatever is logged while the base class takes the device down no
        // longer reaches s_core.
        LogSinkUnregister(ShaderLog);
        Dx9TestEnvironment::TearDown();
    }
    // Creates adapter 0 with the callbacks above, applies the settings and returns the context.
    // Changes to the profile's caps have to be made before this call, since the device is created
    // in it. The checks do not stop the test, so a failed creation can still return null.
    Dx9Context* Device() {
        Install();
        EXPECT_EQ(Dx9Run(Dx9Create(0, ShaderCallbacks())), DDI_RESULT_OK);
        EXPECT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DDI_RESULT_OK);
        Dx9Context* context = Dx9DdiContext(0);
        EXPECT_TRUE(context && context->device && context->shaderCache);
        // Creation and the settings update make calls of their own; dropping them lets each test
        // count only what it causes itself.
        D3d9LayerClearLogForTest();
        return context;
    }
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        // rfind with position 0 tests for a prefix. A number in the prefix should be closed by its
        // comma or bracket: "SetRenderState(2" would also match states 22 and 27. The lines keep
        // the order in which the calls were made.
        for (const std::string& line : D3d9LayerLogForTest())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    bool LoggedText(const std::u16string& text) const {
        return std::find(s_core.logged.begin(), s_core.logged.end(), text) != s_core.logged.end();
    }
};

// ---- State blocks -----------------------------------------------------------------------------------------
TEST_F(Dx9ShaderTest, RenderBlocksRestoreWhatTheyLeaveOutAndRepeatNothing) {
    Dx9Context* context = Device();
    const u32   CULL    = 1u << D3DRS_CULLMODE, BLEND = 1u << D3DRS_ALPHABLENDENABLE;
    // A render block starts with a mask that has one bit per state number, then a word left 0
    // here, then one value per set bit in rising state order. State 22 (cull mode) therefore gets
    // 2 and state 27 (blending) gets 1.
    const u32   cull[]  = {CULL | BLEND, 0, 2, 1};  // cull clockwise, blending on
    Dx9ShaderApplyRenderStates(context, 4, cull);
    EXPECT_EQ(Calls("SetRenderState"), (std::vector<std::string>{"SetRenderState(22, 0x2)", "SetRenderState(27, 0x1)"}));

    D3d9LayerClearLogForTest();
    Dx9ShaderApplyRenderStates(context, 4, cull);
    EXPECT_TRUE(Calls("SetRenderState").empty()) << "the same block twice sets nothing";

    D3d9LayerClearLogForTest();
    // Blending is already on from the earlier block, so it costs no call. The cull mode is marked
    // in the context's mask but absent from this block, so it alone is written, back to 3.
    const u32 blendOnly[] = {BLEND, 0, 1};
    Dx9ShaderApplyRenderStates(context, 3, blendOnly);
    EXPECT_EQ(Calls("SetRenderState"), (std::vector<std::string>{"SetRenderState(22, 0x3)"}))
        << "the cull mode goes back to its default";

    // A block value equal to the default still marks the state; the single setter clears it.
    const u32 defaultCull[] = {CULL, 0, 3};
    Dx9ShaderApplyRenderStates(context, 3, defaultCull);
    EXPECT_EQ(context->rsMask[0], CULL);
    // 2 differs from the default, so the bit stays set and a later block without a cull mode would
    // still have to restore it. Setting 3 below ends that need and clears the bit.
    Dx9ShaderSetRenderState(context, D3DRS_CULLMODE, 2);
    EXPECT_EQ(context->rsMask[0], CULL);
    D3d9LayerClearLogForTest();
    Dx9ShaderSetRenderState(context, D3DRS_CULLMODE, 3);
    EXPECT_EQ(context->rsMask[0], 0u);
    EXPECT_EQ(Calls("SetRenderState").size(), 1u);
    Dx9ShaderSetRenderState(context, D3DRS_CULLMODE, 3);
    EXPECT_EQ(Calls("SetRenderState").size(), 1u) << "equal to the current value: nothing";
}

TEST_F(Dx9ShaderTest, StageBlocksRestoreTheStageNumberAsCoordinateIndex) {
    Dx9Context* context = Device();
    // Stage and sampler blocks have a single mask word, followed directly by the values. This one
    // gives stage 3 coordinate index 0, which is not the default there because the default index
    // is the stage's own number.
    const u32   index[] = {1u << D3DTSS_TEXCOORDINDEX, 0};
    Dx9ShaderApplyStageStates(context, 3, 2, index);
    // An empty block is a lone zero mask. It names no state, so applying it restores whatever the
    // previous block had set on that stage or sampler.
    const u32 empty[] = {0};
    D3d9LayerClearLogForTest();
    Dx9ShaderApplyStageStates(context, 3, 1, empty);
    EXPECT_EQ(Calls("SetTextureStageState"), (std::vector<std::string>{"SetTextureStageState(3, 11, 0x3)"}));
    // Sampler state 6 gets 3 (anisotropic filtering) and state 10 gets 8. The empty block then has
    // to bring both back to 1, in rising state order.
    const u32 sampler[] = {1u << D3DSAMP_MINFILTER | 1u << D3DSAMP_MAXANISOTROPY, 3, 8};
    Dx9ShaderApplySamplerStates(context, 1, 3, sampler);
    D3d9LayerClearLogForTest();
    Dx9ShaderApplySamplerStates(context, 1, 1, empty);
    EXPECT_EQ(Calls("SetSamplerState"),
              (std::vector<std::string>{"SetSamplerState(1, 6, 0x1)", "SetSamplerState(1, 10, 0x1)"}));
}

// The reset after creation sets every defaulted state of eight samplers and stages (the coordinate
// index on stage 0 only) and both constant caches, and forgets the caches' masks.
TEST_F(Dx9ShaderTest, TheResetSetsEveryDefaultOnEightStages) {
    Dx9Context* context = Device();
    // Without a block applied first the mask would already be zero, and the check after the reset
    // would prove nothing.
    const u32   cull[]  = {1u << D3DRS_CULLMODE, 0, 2};
    Dx9ShaderApplyRenderStates(context, 3, cull);
    D3d9LayerClearLogForTest();
    Dx9ShaderResetDeviceState(context);
    EXPECT_EQ(context->rsMask[0], 0u);
    EXPECT_EQ(Calls("SetRenderState").size(), 11u);
    EXPECT_EQ(Calls("SetSamplerState").size(), 8u * 7);
    // Eleven states on each of eight stages make 88, and the one coordinate index write on stage 0
    // makes 89.
    EXPECT_EQ(Calls("SetTextureStageState").size(), 8u * 11 + 1);
    EXPECT_EQ(Calls("SetTextureStageState(0, 11, 0x0)").size(), 1u);
    // State 1 is the colour operation and 1 disables it, so stage 1 ends the texture cascade after
    // a reset.
    EXPECT_EQ(Calls("SetTextureStageState(1, 1, 0x1)").size(), 1u);
    EXPECT_EQ(Calls("SetPixelShaderConstantF(0,").size(), 1u);
    EXPECT_EQ(Calls("SetVertexShaderConstantF(0,").size(), 1u);
}

TEST(Dx9ShaderNames, EngineConstantIdsByName) {
    // SHADER_CONST_NAMES is indexed by id, so looking up each name must give back its own index.
    for (u32 id = 0; id < SHADER_CONST_COUNT; ++id)
        EXPECT_EQ(Dx9ShaderConstIdByName(SHADER_CONST_NAMES[id]), id) << SHADER_CONST_NAMES[id];
    // SHADER_CONST_COUNT doubles as the answer for an unknown name. The list tries a known name
    // with a letter added behind or in front, bare prefixes, an empty name, wrong case and an
    // index one too high: the match must be exact.
    for (const char* name : {"grWorldViewProjX", "grA", "gr", "", "xgrView", "GrView", "grLightDirDiffuse8"})
        EXPECT_EQ(Dx9ShaderConstIdByName(name), SHADER_CONST_COUNT) << name;
}

// ---- Compiled material shaders ------------------------------------------------------------------------------
// Two techniques' worth of shaders: a vertex and a pixel shader.
KitChunk BinaryChunk(std::vector<KitTechnique> techniques) {
    KitChunk chunk;
    // Each entry is a texture number with its sampler block. Entry 0 has an empty block, entry 1
    // sets point minification and entry 2 sets addressing mode 3 for U. Passes refer to these
    // entries by position.
    chunk.blocks  = {{0, {0}}, {1, {1u << D3DSAMP_MINFILTER, 1}}, {2, {1u << D3DSAMP_ADDRESSU, 3}}};
    // Position matters here as well: shader 0 is the vertex shader and shader 1 the pixel shader,
    // which is what BinaryPass names. Two records also make 2 the first index past the end.
    chunk.shaders = {KitShaderData(ShaderAssemble(SHADER_VS_TEXT), {{"grWorldViewProj", 0 | 4 << 16}}),
                     KitShaderData(ShaderAssemble(SHADER_PS_TEXT), {{"tint", 1 | 1 << 16}})};
    chunk.techniques = std::move(techniques);
    return chunk;
}
KitPass BinaryPass(std::vector<u32> samplers = {0}) {
    KitPass pass;
    pass.samplers = std::move(samplers);
    pass.pixel    = 1;
    pass.vertex   = 0;
    return pass;
}

TEST(Dx9ShaderBinaryTechnique, QualityAndVersionsChooseTheTechnique) {
    struct Row {
        std::vector<std::string> names;
        // Of three techniques quality 3 takes the first, 2 the second and 1 the third. With only
        // two, quality 1 settles for the last one, index 1. Quality 0 takes none.
        u32                      quality, pixelVersion, chosen;
    } rows[] = {
        {{"high", "medium", "low"}, 2, 0xFFFF, 1}, {{"high", "medium", "low"}, 1, 0xFFFF, 2},
        {{"high", "medium", "low"}, 3, 0xFFFF, 0}, {{"high", "medium"}, 1, 0xFFFF, 1},
        {{"high", "medium", "low"}, 0, 0xFFFF, GR_SHADER_CHUNK_NONE},
        // The first technique needs pixel shaders 2.0: an adapter of 1.4 skips it.
        {{"high", "medium"}, 3, 0x0104, 1}, {{"high"}, 3, 0x0104, GR_SHADER_CHUNK_NONE},
    };
    for (const Row& row : rows) {
        std::vector<KitTechnique> techniques;
        for (const std::string& name : row.names)
            techniques.push_back({name, {BinaryPass()}});
        KitLayout        at;
        std::vector<u32> words = KitWriter().Write(BinaryChunk(techniques), &at);
        // The limit is patched into the finished words, 24 bytes into the first technique's
        // record. 0x0200 is greater than the adapter's 0x0104, so that technique is skipped, while
        // 0xFFFF meets it.
        KitWord(words, at.techniques[0] + 24) = 0x0200;  // lowest pixel-shader version of the first
        // The chunk must still be accepted after the patch, because the chooser is given only
        // chunks that passed this check.
        ASSERT_TRUE(GrShaderChunkCheck((const GrShaderChunk*)words.data(), {{~0u, ~0u}, ~0u}));
        EXPECT_EQ(GrShaderChunkChooseTechnique((const GrShaderChunk*)words.data(), row.quality, 9, row.pixelVersion,
                                               0xFFFF),
                  row.chosen)
            << row.names.size() << " quality " << row.quality;
    }
}

TEST_F(Dx9ShaderTest, BinaryPassesApplyTheirStatesShadersAndSharedData) {
    KitPass first = BinaryPass({0, 1});
    // Bits 19 and 27 are set, so the values that follow are 5 for the source blend and 1 for
    // blending on, in that order.
    first.render  = {1u << D3DRS_ALPHABLENDENABLE | 1u << D3DRS_SRCBLEND, 0, 5, 1};
    // texGen and index run in parallel, one word of each per coordinate. The 0x100 in the first
    // texGen word reappears as the projected flag in the call SetTextureStageState(0, 24, 0x100).
    first.texGen  = {0 | 0x100, 1};
    first.index   = {0x101, 7};  // transform slot 1 projective; slot 7 past the material's
    first.flags   = 0x1 | 0x200;  // cull counter-clockwise, white fog
    KitPass second = BinaryPass({2});
    second.vertex  = 2;  // the shader count: generated
    // Together with the material flag 0x1000 set below, this has to give the key's lighting word
    // 0x1 | 0x10.
    second.vertexMode = 0x1;
    second.texGen  = {3};
    second.index   = {0xFFFFFFFF};
    s_core.chunk         = KitWriter().Write(BinaryChunk({{"m", {first, second}}}));
    s_core.materialFlags = 0x1000;
    s_core.transforms    = {40, 41};
    Dx9Context* context  = Device();
    context->fogEnabled  = 1;
    // A colour that is neither white nor the default, so that the expected write of 0xffffffff to
    // state 34 can only come from the pass's white fog flag.
    context->fogArgb     = 0xFF123456;

    EXPECT_EQ(Dx9ShaderPrepare(context, 5), DDI_RESULT_OK);
    CDx9Shader* shader = Dx9ShaderGet(context, 5);
    ASSERT_EQ(shader->GetPassCount(), 2u);
    const Dx9ShaderBindings* bindings = nullptr;
    u32        stages = 0, texGenCount = 0, flags = 0, last = 0;
    const u32 *textures = nullptr, *texGen = nullptr, *transforms = nullptr;
    // One call applies the pass and reports what the draw still needs: textures, coordinate words,
    // transforms and constant bindings. The pointers come back into the shader's own data, hence
    // the copies into vectors for comparison.
    ASSERT_EQ(Dx9ShaderApplyPass(context, 5, 0, &bindings, &stages, &textures, &texGenCount, &texGen, &transforms,
                                 &flags, &last),
              1u);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(stages, 2u);
    EXPECT_EQ(std::vector<u32>(textures, textures + 2), (std::vector<u32>{0, 1}));
    // Slot 1 holds transform 41 and keeps its 0x100 flag. Slot 7 lies past the two transforms of
    // the material and becomes 0xFFFFFFFF instead of being read.
    EXPECT_EQ(std::vector<u32>(transforms, transforms + 2), (std::vector<u32>{41 | 0x100, 0xFFFFFFFF}));
    ASSERT_TRUE(bindings);
    EXPECT_EQ(*bindings, (Dx9ShaderBindings{54 + 3, 1 | 1 << 16}));  // "tint", a material constant
    EXPECT_TRUE(context->drawSelected.pixelShader);
    EXPECT_EQ(Calls("SetPixelShader").size(), 1u);
    for (const char* call : {"SetRenderState(27, 0x1)", "SetRenderState(19, 0x5)", "SetRenderState(34, 0xffffffff)",
                             "SetTextureStageState(0, 24, 0x100)", "SetSamplerState(1, 6, 0x1)"})
        EXPECT_EQ(Calls(call).size(), 1u) << call;
    EXPECT_TRUE(Calls("SetRenderState(22,").empty()) << "counter-clockwise is the cull default";

    u32 vertexShaderId = 0, lighting = 0, count = 0;
    const u32* words = nullptr;
    // Pass 1 named the shader count as its vertex shader, so it has no data id and must be
    // described by the lighting flags and its coordinate words instead.
    shader->GetVertexShaderKey(1, &vertexShaderId, &lighting, &count, &words);
    EXPECT_EQ(vertexShaderId, DX9_SHADER_NONE);
    EXPECT_EQ(lighting, 0x1u | 0x10);  // the pass's flags and the material's half colour
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(words[0], 3u);

    // Both passes share the one pixel shader: one entry with two references.
    shader->GetVertexShaderKey(0, &vertexShaderId, &lighting, &count, &words);
    EXPECT_EQ(Dx9ShaderCacheRefCount(context->shaderCache, vertexShaderId), 1u);
    u32 pixelId = 0;
    // The pass does not give out the pixel shader's id, so it is found by elimination: of the
    // first four ids, the one other than the vertex shader's that still has references.
    for (u32 id = 0; id < 4; ++id)
        if (id != vertexShaderId && Dx9ShaderCacheRefCount(context->shaderCache, id))
            pixelId = id;
    EXPECT_EQ(Dx9ShaderCacheRefCount(context->shaderCache, pixelId), 2u);
    // Releasing the shader empties its slot and gives back one reference per pass, which takes the
    // shared pixel shader from 2 to 0.
    Dx9ShaderRelease(context, 5);
    EXPECT_FALSE(context->shaderArray[5]);
    EXPECT_EQ(Dx9ShaderCacheRefCount(context->shaderCache, pixelId), 0u);
    Dx9ShaderRelease(context, 77);  // never used: nothing
}

TEST_F(Dx9ShaderTest, AnisotropyStopsAtTheFirstStageThatKeepsItsFiltering) {
    // The first and third stages use the same empty sampler block with the point-filtered one
    // between them. If the middle stage were merely skipped, the third would be raised like the
    // first; its untouched state proves that the walk stops.
    s_core.chunk   = KitWriter().Write(BinaryChunk({{"h", {BinaryPass({0, 1, 0})}}}));
    s_core.metrics = {{12, 1}, {19, 0x4}};
    Dx9Context* context = Device();
    Dx9ShaderGet(context, 3);
    const Dx9ShaderBindings* bindings = nullptr;
    u32        stages = 0, texGenCount = 0, flags = 0, last = 0;
    const u32 *textures = nullptr, *texGen = nullptr, *transforms = nullptr;
    ASSERT_EQ(Dx9ShaderApplyPass(context, 3, 0, &bindings, &stages, &textures, &texGenCount, &texGen, &transforms,
                                 &flags, &last),
              1u);
    EXPECT_EQ(Calls("SetSamplerState(0, 10, 0x8)").size(), 1u) << "the first stage is raised to 8";
    EXPECT_EQ(Calls("SetSamplerState(1, 6, 0x1)").size(), 1u) << "the second keeps point minification";
    EXPECT_TRUE(Calls("SetSamplerState(2,").empty()) << "the third keeps its empty block";
}

// Every broken chunk is refused with one Error, and the stage shader draws the material instead.
TEST_F(Dx9ShaderTest, BrokenChunksFallBackToTheStageShader) {
    // The fallback must have something to build, or a refused chunk would leave a shader without
    // passes.
    s_core.passes = {{{TextureStage(), Blend(0)}, 0}};
    // Each change breaks one rule of an otherwise good chunk. The index cases use the first value
    // past the end: sampler 3 of three entries, pixel shader 2 of two. For a vertex shader the
    // count itself is allowed and means a generated shader, but not for a pixel shader.
    struct Row {
        const char* what;
        void (*apply)(KitChunk&);
    } rows[] = {
        {"eight texGen words", [](KitChunk& c) {
             c.techniques[0].passes[0].texGen.assign(8, 0);
             // The index list grows along with the texGen list, so the count of eight is the only
             // thing wrong and not a mismatch between the two.
             c.techniques[0].passes[0].index.assign(8, 0xFFFFFFFF);
         }},
        {"eight stages", [](KitChunk& c) { c.techniques[0].passes[0].samplers.assign(8, 0); }},
        {"sampler record past the count", [](KitChunk& c) { c.techniques[0].passes[0].samplers = {3}; }},
        {"pixel shader past the count", [](KitChunk& c) { c.techniques[0].passes[0].pixel = 2; }},
        {"render block naming fog enable", [](KitChunk& c) {
             c.techniques[0].passes[0].render = {1u << D3DRS_FOGENABLE, 0, 1};
         }},
        {"texGen coordinate 14", [](KitChunk& c) {
             c.techniques[0].passes[0].texGen = {14};
             c.techniques[0].passes[0].index  = {0xFFFFFFFF};
         }},
        // The device reads a stream up to its end token, past the record's copy without one.
        {"vertex stream without its end token", [](KitChunk& c) {
             std::vector<u32> tokens = ShaderAssemble(SHADER_VS_TEXT);
             // The stream keeps its length, so a check of the size alone would accept it.
             tokens.back()           = 0;  // a nop in the end token's place
             c.shaders[0]            = KitShaderData(tokens, {{"grWorldViewProj", 0 | 4 << 16}});
         }},
        {"pixel stream cut before its end token", [](KitChunk& c) {
             std::vector<u32> tokens = ShaderAssemble(SHADER_PS_TEXT);
             // Here the stream becomes one word shorter and ends on an ordinary instruction's
             // operand.
             tokens.pop_back();
             c.shaders[1] = KitShaderData(tokens, {{"tint", 1 | 1 << 16}});
         }},
        // The end token in place, but the walk of the stream jumps over it.
        {"comment whose size reaches past the end token", [](KitChunk& c) {
             std::vector<u32> tokens = ShaderAssemble(SHADER_PS_TEXT);
             // 0xFFFE marks a comment and the upper half gives its length in words, here 1. A walk
             // that steps over the comment lands behind the end token, although the last word
             // still looks right.
             tokens.insert(tokens.end() - 1, 0x0001FFFE);  // a comment of one word: the end token
             c.shaders[1] = KitShaderData(tokens, {{"tint", 1 | 1 << 16}});
         }},
        {"definition whose literals swallow the end token", [](KitChunk& c) {
             std::vector<u32> tokens = ShaderAssemble(SHADER_VS_TEXT);
             // A definition takes its register and four literals. With two supplied, the end token
             // is read as the third and the fourth lies outside the stream.
             tokens.insert(tokens.end() - 1, {0x00000051, 0xA00F0005, 0, 0});  // def c5 with two literals
             c.shaders[0] = KitShaderData(tokens, {{"grWorldViewProj", 0 | 4 << 16}});
         }},
    };
    Dx9Context* context = Device();
    u32         id      = 10;
    for (const Row& row : rows) {
        KitChunk chunk = BinaryChunk({{"m", {BinaryPass()}}});
        row.apply(chunk);
        s_core.chunk = KitWriter().Write(chunk);
        s_core.logged.clear();
        // Each row takes a new id, because a shader already built for an id would be returned
        // without looking at the changed chunk.
        CDx9Shader* shader = Dx9ShaderGet(context, id);
        const std::string number = std::to_string(id);
        // The whole log is compared, so the refusal must give exactly one message, such as
        // "Invalid shader data for 10.", and building the fallback must add none.
        EXPECT_EQ(s_core.logged, (std::vector<std::u16string>{u"Invalid shader data for " +
                                                              std::u16string(number.begin(), number.end()) + u"."}))
            << row.what;
        u32        vertexShaderId = 0, lighting = 0, count = 0;
        const u32* words          = nullptr;
        shader->GetVertexShaderKey(0, &vertexShaderId, &lighting, &count, &words);
        // The chunk names vertex shader 0, so an accepted chunk would give a real id here.
        // DX9_SHADER_NONE shows that the pass came from the stage shader.
        EXPECT_EQ(vertexShaderId, DX9_SHADER_NONE) << row.what;
        EXPECT_EQ(count, 1u) << "the stage shader's one texture stage: " << row.what;
        ++id;
    }
}

// Chunks from the independent Python writer, with shaders MojoShader assembled: the good one gives
// the pass it describes on the technique the adapter can run; each broken one is refused with one
// Error and the stage shader draws the material.
TEST_F(Dx9ShaderTest, ChunksOfTheIndependentWriter) {
    // Despite its name it writes the words in decimal, as a Python list. The comma after the last
    // element is allowed there.
    auto hexWords = [](const std::vector<u32>& tokens) {
        std::string out = "[";
        for (u32 t : tokens)
            out += std::to_string(t) + ",";
        return out + "]";
    };
    const std::string vs = hexWords(ShaderAssemble(SHADER_VS_TEXT)), ps = hexWords(ShaderAssemble(SHADER_PS_TEXT));
    // good() makes two techniques from the same pass, and its changes reach both, so a broken file
    // has no intact technique to fall back on. "high" asks for pixel version 0x400 and has flags
    // 1, while "low" has flags 0x2, which tells the two apart later. "cut" loses its last 40
    // bytes, and its size word is rewritten to the new length minus 8, so the size still agrees
    // with the file and only the contents are short.
    const std::string body = "vs = w.shader_record(" + vs + ", [('grWorldViewProj', 4 << 16)])\n"
                             "ps = w.shader_record(" + ps + ", [('tint', 1 | 1 << 16)])\n"
                             "blocks = [(2, [0x40, 1]), (5, [0x2, 3])]\n"
                             "def good(**change):\n"
                             "    p = dict(render=[1 << 27 | 1 << 20, 0, 6, 1], samplers=[0, 1], pixel=1, vertex=0,\n"
                             "             texgen=[0x100, 1], slots=[0x101, 0xFFFFFFFF], lighting=1, flags=0x2)\n"
                             "    p.update(change)\n"
                             "    return w.chunk(blocks, [vs, ps], [dict(name='high', pixel_version=0x400, passes=[dict(p, flags=1)]),\n"
                             "                                      dict(name='low', passes=[p])])\n"
                             "files['good'] = good()\n"
                             "files['texgen8'] = good(texgen=[0] * 8, slots=[0xFFFFFFFF] * 8)\n"
                             "files['stages8'] = good(samplers=[0] * 8)\n"
                             "files['pixel-past'] = good(pixel=2)\n"
                             "files['pixel-is-vertex'] = good(pixel=0)\n"
                             "files['render-count'] = good(render=[1 << 27, 0, 1, 1])\n"
                             "files['sampler-past'] = good(samplers=[0, 2])\n"
                             "files['texgen14'] = good(texgen=[14, 1])\n"
                             "files['texgen13-bits'] = good(texgen=[13 | 0x100, 1])\n"
                             "files['fog-enable'] = good(render=[1 << 28, 0, 1])\n"
                             "cut = good()\n"
                             "files['cut'] = cut[:4] + struct.pack('<I', len(cut) - 48) + cut[8:-40]\n";
    const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "dx9s_writer", body);
    // One good file and ten broken ones. Without this check a writer that produced nothing would
    // let the loop below pass without testing anything.
    ASSERT_EQ(files.size(), 11u);
    s_core.transforms = {30, 31};
    s_core.passes     = {{{TextureStage(), Blend(0)}, 0}};
    Dx9Context* context = Device();
    u32         id      = 90;
    for (const auto& [name, bytes] : files) {
        s_core.chunk.assign(bytes.size() / 4, 0);
        // The bytes are copied into words so that the callback can hand them out as u32 data with
        // the right alignment.
        std::memcpy(s_core.chunk.data(), bytes.data(), bytes.size());
        s_core.logged.clear();
        CDx9Shader* shader         = Dx9ShaderGet(context, id);
        u32         vertexShaderId = 0, lighting = 0, count = 0;
        const u32*  words          = nullptr;
        shader->GetVertexShaderKey(0, &vertexShaderId, &lighting, &count, &words);
        if (name != "good") {
            const std::string number = std::to_string(id);
            EXPECT_EQ(s_core.logged, (std::vector<std::u16string>{u"Invalid shader data for " +
                                                                  std::u16string(number.begin(), number.end()) +
                                                                  u"."}))
                << name;
            EXPECT_EQ(vertexShaderId, DX9_SHADER_NONE) << name;
            ++id;
            continue;
        }
        EXPECT_TRUE(s_core.logged.empty());
        ASSERT_EQ(shader->GetPassCount(), 1u);
        EXPECT_NE(vertexShaderId, DX9_SHADER_NONE);
        EXPECT_EQ(lighting, 1u);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(words[0], 0x100u);
        const Dx9ShaderBindings* bindings = nullptr;
        u32        stages = 0, texGenCount = 0, flags = 0, last = 0;
        const u32 *textures = nullptr, *texGen = nullptr, *transforms = nullptr;
        D3d9LayerClearLogForTest();
        ASSERT_EQ(Dx9ShaderApplyPass(context, id, 0, &bindings, &stages, &textures, &texGenCount, &texGen,
                                     &transforms, &flags, &last),
                  1u);
        // The pass's samplers 0 and 1 select the two blocks, whose texture numbers are 2 and 5.
        // The textures reported are those numbers, not the positions.
        EXPECT_EQ(std::vector<u32>(textures, textures + stages), (std::vector<u32>{2, 5}));
        EXPECT_EQ(std::vector<u32>(transforms, transforms + texGenCount), (std::vector<u32>{31 | 0x100, 0xFFFFFFFF}));
        // 0x2 belongs to the technique "low"; "high" would have given 1. This is the proof that
        // the technique beyond the adapter's pixel version was skipped.
        EXPECT_EQ(flags, 0x2u);
        for (const char* call : {"SetRenderState(20, 0x6)", "SetRenderState(27, 0x1)", "SetRenderState(22, 0x2)",
                                 "SetSamplerState(0, 6, 0x1)", "SetSamplerState(1, 1, 0x3)",
                                 "SetTextureStageState(0, 24, 0x100)"})
            EXPECT_EQ(Calls(call).size(), 1u) << call;
        ++id;
    }
}

// Outside material drawing: no pixel shader, alpha blending, point filtering, texture times diffuse.
TEST_F(Dx9ShaderTest, TheDefaultPass) {
    s_core.chunk = KitWriter().Write(BinaryChunk({{"m", {BinaryPass()}}}));
    Dx9Context* context = Device();
    const Dx9ShaderBindings* bindings = nullptr;
    u32        stages = 0, texGenCount = 0, flags = 0, last = 0;
    const u32 *textures = nullptr, *texGen = nullptr, *transforms = nullptr;
    // A pass with a pixel shader is applied first, so that the default pass has something to
    // unbind.
    ASSERT_EQ(Dx9ShaderApplyPass(context, 1, 0, &bindings, &stages, &textures, &texGenCount, &texGen, &transforms,
                                 &flags, &last),
              1u);
    ASSERT_TRUE(context->drawSelected.pixelShader);
    D3d9LayerClearLogForTest();
    Dx9ShaderApplyDefaultPass(context);
    EXPECT_FALSE(context->drawSelected.pixelShader);
    EXPECT_EQ(Calls("SetPixelShader"), (std::vector<std::string>{"SetPixelShader(#0)"}));
    // Source alpha (5) and inverse source alpha (6) with blending on. On stage 0 the second colour
    // argument is diffuse (0) and the alpha operation is modulate (4).
    for (const char* call : {"SetRenderState(19, 0x5)", "SetRenderState(20, 0x6)", "SetRenderState(27, 0x1)",
                             "SetTextureStageState(0, 3, 0x0)", "SetTextureStageState(0, 4, 0x4)"})
        EXPECT_EQ(Calls(call).size(), 1u) << call;
    D3d9LayerClearLogForTest();
    Dx9ShaderApplyDefaultPass(context);
    EXPECT_TRUE(D3d9LayerLogForTest().empty()) << "a second time changes nothing";
}

// Quality 0 chooses no technique: the id gets a stage shader.
TEST_F(Dx9ShaderTest, NoTechniqueAtQualityZeroGivesAStageShader) {
    s_core.chunk  = KitWriter().Write(BinaryChunk({{"h", {BinaryPass()}}, {"l", {BinaryPass()}}}));
    s_core.passes = {{{TextureStage(), Blend(0)}, 0}};
    Dx9Context* context    = Device();
    // Has to come after Device(), which creates the context, and before the first request for id
    // 4, which chooses the technique.
    context->shaderQuality = 0;
    CDx9Shader* shader     = Dx9ShaderGet(context, 4);
    u32         vertexShaderId = 0, lighting = 0, count = 0;
    const u32*  words          = nullptr;
    shader->GetVertexShaderKey(0, &vertexShaderId, &lighting, &count, &words);
    EXPECT_EQ(vertexShaderId, DX9_SHADER_NONE);
    // Finding no technique at this quality is not an error: unlike a broken chunk, it leads to the
    // stage shader without a message.
    EXPECT_TRUE(s_core.logged.empty());
    EXPECT_EQ(Dx9ShaderPrepare(context, 4), DDI_RESULT_OK);
}

// ---- Stage shaders ------------------------------------------------------------------------------------------
TEST_F(Dx9ShaderTest, BlendEntriesCompileToTheirRenderStates) {
    struct Row {
        const char*              what;
        DdiShaderStage           blend;
        u32                      stageFlags, coreFlags;
        // Only values that differ from the defaults are expected. Mode 5 tests alpha against 0, so
        // no write of the reference (state 24) appears, while mode 7 needs 1 and writes it. Mode 3
        // adds to the target with destination blend 2 and leaves the source blend alone.
        std::vector<std::string> calls;  // render states set, in order
    } rows[] = {
        {"mode 0: stencil only (cull none)", Blend(0), 0, 0, {"SetRenderState(22, 0x1)", "SetRenderState(55, 0x3)"}},
        {"mode 0, cull counter-clockwise: dropped as the default", Blend(0), 0, 0x4, {"SetRenderState(55, 0x3)"}},
        {"mode 2 with the alpha reference flag: less or equal 63",
         Blend(2),
         0x40000,
         0,
         {"SetRenderState(15, 0x1)", "SetRenderState(22, 0x1)", "SetRenderState(24, 0x3f)", "SetRenderState(25, 0x4)",
          "SetRenderState(27, 0x1)", "SetRenderState(55, 0x3)"}},
        {"mode 5: greater or equal 0",
         Blend(5),
         0,
         0x8,
         {"SetRenderState(15, 0x1)", "SetRenderState(20, 0x5)", "SetRenderState(22, 0x2)", "SetRenderState(25, 0x7)",
          "SetRenderState(27, 0x1)", "SetRenderState(55, 0x3)"}},
        {"mode 7: greater or equal 1",
         Blend(7),
         0,
         0,
         {"SetRenderState(15, 0x1)", "SetRenderState(19, 0x5)", "SetRenderState(20, 0x6)", "SetRenderState(22, 0x1)",
          "SetRenderState(24, 0x1)", "SetRenderState(25, 0x7)", "SetRenderState(27, 0x1)", "SetRenderState(55, 0x3)"}},
        {"mode 3, wireframe, stencil test",
         Blend(3, 0x400000),
         0,
         0x2000000,
         {"SetRenderState(8, 0x2)", "SetRenderState(20, 0x2)", "SetRenderState(22, 0x1)", "SetRenderState(27, 0x1)",
          "SetRenderState(56, 0x2)"}},
    };
    Dx9Context* context = Device();
    u32         id      = 20;
    for (const Row& row : rows) {
        s_core.passes = {{{TextureStage(row.stageFlags), row.blend}, row.coreFlags}};
        Dx9ShaderGet(context, id);
        // Puts the device back to its defaults, so a row's calls do not depend on what the row
        // before left set. The log is cleared afterwards because the reset itself writes many
        // states.
        Dx9ShaderResetDeviceState(context);
        D3d9LayerClearLogForTest();
        const Dx9ShaderBindings* bindings = nullptr;
        u32        stages = 0, texGenCount = 0, flags = 0, last = 0;
        const u32 *textures = nullptr, *texGen = nullptr, *transforms = nullptr;
        ASSERT_EQ(Dx9ShaderApplyPass(context, id, 0, &bindings, &stages, &textures, &texGenCount, &texGen,
                                     &transforms, &flags, &last),
                  1u)
            << row.what;
        // The complete list is compared, so a state written without need fails the row just as a
        // missing one does.
        EXPECT_EQ(Calls("SetRenderState"), row.calls) << row.what;
        ++id;
    }
}

TEST_F(Dx9ShaderTest, StagePassesShrinkToWhatTheDeviceTakes) {
    struct Row {
        const char*                 what;
        u32                         stageLimit;
        std::vector<DdiShaderStage> entries;
        // The first request is the stage limit plus one for the blend entry: 2 for one stage, 5
        // for four. A failure at a later stage asks again with one entry fewer than was returned,
        // so three entries lead to {5, 2}. A failure at the first stage leaves nothing to drop,
        // and no second request follows.
        std::vector<u32>            asked;  // entry counts asked of the core
        u32                         passes, texGenCount;
    } rows[] = {
        {"a one-stage adapter asks for two entries", 1, {TextureStage(), TextureStage(), Blend(3)}, {2}, 1, 1},
        // The second stage's alpha op (4) is one this path cannot do: retried with one entry fewer.
        {"unsupported alpha op retried smaller",
         4,
         {TextureStage(), Entry(0x1 | 0x2, 13, 4), Blend(3)},
         {5, 2},
         1,
         1},
        {"unsupported first stage: the build ends", 4, {Entry(0x1 | 0x2, 1, 13), Blend(3)}, {5}, 0, 0},
        {"texArray below -3 fails its stage", 4, {Entry(0x1 | 0x2, 13, 13, 0, 0, -4), Blend(0)}, {5}, 0, 0},
        {"projected coordinates without a 3-D procedural texture fail",
         4,
         {Entry(0x1 | 0x2, 13, 13, 0x1000, 0, -1), Blend(0)},
         {5},
         0,
         0},
    };
    u32 id = 30;
    for (const Row& row : rows) {
        // The limits must be in the profile before Device() creates the context. Each row
        // therefore makes its own context and destroys it at the end.
        profile.adapters[0].caps.MaxTextureBlendStages   = row.stageLimit;
        profile.adapters[0].caps.MaxSimultaneousTextures = row.stageLimit;
        Dx9Context* context = Device();
        s_core.passes       = {{row.entries, 0}};
        s_core.asked.clear();
        CDx9Shader* shader = Dx9ShaderGet(context, id);
        EXPECT_EQ(s_core.asked, row.asked) << row.what;
        EXPECT_EQ(shader->GetPassCount(), row.passes) << row.what;
        // An id whose build ended with no pass is reported as failed when it is prepared, rather
        // than drawing nothing without notice.
        EXPECT_EQ(Dx9ShaderPrepare(context, id), row.passes ? DDI_RESULT_OK : DX9_RESULT_FAILED) << row.what;
        if (row.passes) {
            u32        vertexShaderId = 0, lighting = 0, count = 0;
            const u32* words          = nullptr;
            shader->GetVertexShaderKey(0, &vertexShaderId, &lighting, &count, &words);
            EXPECT_EQ(count, row.texGenCount) << row.what;
        }
        Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT, 0);
        ++id;
    }
}

TEST_F(Dx9ShaderTest, StageShaderFogColoursFollowTheBlendMode) {
    struct Row {
        // The context's fog colour is used by modes 7 and 0 alone. Modes 10 and 13 replace it with
        // white, mode 14 with mid grey and mode 3 with zero: an additive pass that fades to black
        // adds nothing in full fog.
        u32 mode, color;
    } rows[] = {{10, 0xFFFFFFFF}, {13, 0xFFFFFFFF}, {14, 0xFF7F7F7F}, {3, 0}, {7, 0xFF102030}, {0, 0xFF102030}};
    Dx9Context* context = Device();
    context->fogEnabled = 1;
    context->fogArgb    = 0xFF102030;
    u32 id              = 40;
    for (const Row& row : rows) {
        s_core.passes = {{{TextureStage(), Blend(row.mode)}, 0}};
        Dx9ShaderGet(context, id);
        const Dx9ShaderBindings* bindings = nullptr;
        u32        stages = 0, texGenCount = 0, flags = 0, last = 0;
        const u32 *textures = nullptr, *texGen = nullptr, *transforms = nullptr;
        Dx9ShaderApplyPass(context, id, 0, &bindings, &stages, &textures, &texGenCount, &texGen, &transforms, &flags,
                           &last);
        // Read from the context's record of the state and not from the call log: modes 10 and 13
        // both want white, so the second of them makes no call to look for.
        EXPECT_EQ(context->rsValues[D3DRS_FOGCOLOR], row.color) << "mode " << row.mode;
        ++id;
    }
}

// texGen words of the entries: sets as they are, generated coordinates in view space, transforms.
TEST_F(Dx9ShaderTest, StageTexGenWordsAndTransforms) {
    // One entry for each kind of coordinate source: a plain set (2), the three negative values -1,
    // -2 and -3 for generated coordinates, and an entry with neither colour operation nor texture.
    // All five stages must fit the adapter, or the core would drop some.
    s_core.passes = {{{Entry(0x1, 13, 13, 0, 0, 2), Entry(0x1, 13, 13, 0x1000000, 1, -1, 4),
                       Entry(0x1, 13, 13, 0x800000, 2, -2, 5), Entry(0x1, 13, 13, 0, 3, -3), Entry(0x1, 0, 13, 0, -1, 0),
                       Blend(0)},
                      0}};
    Dx9Context* context = Device();
    CDx9Shader* shader  = Dx9ShaderGet(context, 50);
    ASSERT_EQ(shader->GetPassCount(), 1u);
    const Dx9ShaderBindings* bindings = nullptr;
    u32        stages = 0, texGenCount = 0, flags = 0, last = 0;
    const u32 *textures = nullptr, *texGen = nullptr, *transforms = nullptr;
    Dx9ShaderApplyPass(context, 50, 0, &bindings, &stages, &textures, &texGenCount, &texGen, &transforms, &flags,
                       &last);
    ASSERT_EQ(texGenCount, 5u);
    // Set 2 stays 2. The generated ones combine a low source number with 2 << 4: 44 is 12 + 32, 43
    // is 11 + 32, and 8232 is 0x2000 + 8 + 32; the other bits come from the entries' flags. The
    // entry without a texture gets 0xFFFFFFFF, so the positions still match the stages.
    EXPECT_EQ(std::vector<u32>(texGen, texGen + 5), (std::vector<u32>{2, 44 | 0x10000, 43 | 0x8000, 8232 | 0x200,
                                                                       0xFFFFFFFF}));
    EXPECT_EQ(std::vector<u32>(transforms, transforms + 5),
              (std::vector<u32>{0xFFFFFFFF, 4, 5 | 0x100, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(flags, 0x800u | 0x400);
    EXPECT_EQ(last, 1u);
}

// ---- Shader cache -----------------------------------------------------------------------------------------
TEST_F(Dx9ShaderTest, ARefusedGeneratedShaderIsReducedStepByStep) {
    Dx9Context* context = Device();
    // The number says which creation call fails, counted from here, so the next five in a row are
    // refused.
    for (u32 n = 1; n <= 5; ++n)
        D3d9LayerInjectForTest("CreateVertexShader", n, D3DERR_INVALIDCALL);
    const u32                key      = 0x100 | 2 << 3 | 1;  // diffuse, 2 omni, 1 directional, linear fog
    const Dx9ShaderBindings* bindings = nullptr;
    const u32                code     = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    // Five attempts use up everything this key can give away, and the cache then returns no
    // shader. Each refusal logs its line, the last one included.
    EXPECT_FALSE(Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, DX9_SHADER_NONE, key, code, 0, nullptr, 0));
    EXPECT_EQ(std::count(s_core.logged.begin(), s_core.logged.end(),
                         u"Failed to create vertex shader, reducing complexity.\n"),
              5);
    EXPECT_EQ(Calls("CreateVertexShader").size(), 5u);
    // The record keeps its (missing) shader: the same key makes no new attempt.
    EXPECT_FALSE(Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, DX9_SHADER_NONE, key, code, 0, nullptr, 0));
    EXPECT_EQ(Calls("CreateVertexShader").size(), 5u);

    // One refusal: the record under the asked key holds the shader with one omni light fewer.
    D3d9LayerInjectForTest("CreateVertexShader", 1, D3DERR_INVALIDCALL);
    // The extra bit makes a key the cache has not seen. Asking for the old key would return its
    // empty record without reaching the layer.
    const u32 other = key | 0x400;
    EXPECT_TRUE(Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, DX9_SHADER_NONE, other, code, 0, nullptr, 0));
    const size_t made = Calls("CreateVertexShader").size();
    EXPECT_TRUE(Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, DX9_SHADER_NONE, other, code, 0, nullptr, 0));
    EXPECT_EQ(Calls("CreateVertexShader").size(), made);
}

// The generator's worked key 0x101 as the layer holds it, and its bindings; every light count of
// both kinds under each hazeMode is taken by the layer and read back whole by MojoShader.
TEST_F(Dx9ShaderTest, GeneratedStreamsTheLayerHolds) {
    Dx9Context*              context  = Device();
    const Dx9ShaderBindings* bindings = nullptr;
    // GetFunction is called twice: with null it reports the size in bytes, then it fills a buffer
    // of that size. Dividing by 4 gives the token count.
    auto stream = [](IDirect3DVertexShader9* shader) {
        u32 bytes = 0;
        EXPECT_FALSE(D3dFailed(shader->GetFunction(nullptr, &bytes)));
        std::vector<u32> tokens(bytes / 4);
        EXPECT_FALSE(D3dFailed(shader->GetFunction(tokens.data(), &bytes)));
        return tokens;
    };
    const u32               code   = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    IDirect3DVertexShader9* worked = Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, DX9_SHADER_NONE,
                                                                   0x101, code, 0, nullptr, 0);
    ASSERT_TRUE(worked);
    // The position is transformed by c0 to c3 and the normal by c5 to c7, then normalised. The
    // light term is clamped at zero, scaled by c9 and added to c4. Fog takes the view depth from
    // c13 and scales it with c10. The literals sit in c14, the first register behind the bound
    // ones.
    EXPECT_EQ(stream(worked),
              ShaderAssemble("vs_1_1\ndef c14, 0, 1, 0, 0\ndcl_position v0\ndcl_normal v2\ndcl_texcoord0 v7\n"
                             "m4x4 oPos, v0, c0\nmov r0, c4\nm3x3 r1.xyz, v2, c5\ndp3 r1.w, r1, r1\nrsq r1.w, r1.w\n"
                             "mul r1.xyz, r1, r1.w\ndp3 r2.x, r1, -c8\nmax r2.x, r2.x, c14.x\nmad r0, r2.x, c9, r0\n"
                             "mov oD0.xyz, r0\nmov oD0.w, c14.y\ndp4 r0.z, v0, c13\nmad oFog, -r0.z, c10.z, c10.w\n"));
    // Pairs of constant id and register word. 4 with 11 | 3 << 16 occupies c11 to c13, which is
    // why the literals start at c14.
    EXPECT_EQ(*bindings, (Dx9ShaderBindings{5, 0 | 4 << 16, 6, 4 | 1 << 16, 3, 5 | 3 << 16, 15, 8 | 1 << 16, 7,
                                            9 | 1 << 16, 52, 10 | 1 << 16, 4, 11 | 3 << 16}));
    // Three fog modes and eight counts for each kind of light give 192 keys. In the key,
    // directional lights take bits 0 to 2, omni lights bits 3 to 5 and the fog mode bits 6 and 7.
    for (u32 haze = 0; haze < 3; ++haze)
        for (u32 dir = 0; dir <= 7; ++dir)
            for (u32 omni = 0; omni <= 7; ++omni) {
                const u32               key    = 0x100 | haze << 6 | omni << 3 | dir;
                IDirect3DVertexShader9* shader = Dx9ShaderCacheGetVertexShader(
                    context->shaderCache, &bindings, DX9_SHADER_NONE, key, code | D3DFVF_DIFFUSE, 0, nullptr, 0);
                ASSERT_TRUE(shader) << std::hex << key;
                const std::vector<u32>      tokens = stream(shader);
                const MOJOSHADER_parseData* d3d    = MOJOSHADER_parse(
                    MOJOSHADER_PROFILE_D3D, "main", (const unsigned char*)tokens.data(), (unsigned)(tokens.size() * 4),
                    nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
                // MojoShader reads the stream independently of the generator, so an instruction
                // the layer let through but which does not parse still fails. The result has to be
                // freed in each round.
                EXPECT_EQ(d3d->error_count, 0) << std::hex << key;
                MOJOSHADER_freeParseData(d3d);
            }
    // A reduced key would also return a shader, so the empty log is what proves that each key was
    // taken as asked.
    EXPECT_TRUE(s_core.logged.empty());
}

TEST_F(Dx9ShaderTest, KeysDifferingOnlyPastTheirTexGenCountShareARecord) {
    Dx9Context*              context  = Device();
    const Dx9ShaderBindings* bindings = nullptr;
    // The arrays differ in the third word only, and the calls pass a count of 2. Words beyond the
    // count must not become part of the key, or equal shaders would be created twice.
    const u32                a[]      = {0, 1, 5}, b[] = {0, 1, 6};
    const u32                code     = D3DFVF_XYZ | (2 << D3DFVF_TEXCOUNT_SHIFT);
    IDirect3DVertexShader9*  first    = Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings,
                                                                      DX9_SHADER_NONE, 0x80, code, 2, a, 0);
    IDirect3DVertexShader9*  second   = Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings,
                                                                      DX9_SHADER_NONE, 0x80, code, 2, b, 0);
    EXPECT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Calls("CreateVertexShader").size(), 1u);
}

TEST_F(Dx9ShaderTest, ShaderDataIdsAreSharedAndReused) {
    Dx9Context*            context = Device();
    const std::vector<u32> vs      = KitShaderData(ShaderAssemble(SHADER_VS_TEXT), {{"grWorldViewProj", 0 | 4 << 16}});
    const std::vector<u32> ps      = KitShaderData(ShaderAssemble(SHADER_PS_TEXT));
    const u32 a = Dx9ShaderCacheAddData(context->shaderCache, DdiShaderDataAt(vs.data()));
    // Adding the same data again returns the existing id and takes another reference, so each add
    // needs its own release.
    const u32 b = Dx9ShaderCacheAddData(context->shaderCache, DdiShaderDataAt(vs.data()));
    EXPECT_EQ(a, b);
    EXPECT_EQ(Dx9ShaderCacheRefCount(context->shaderCache, a), 2u);
    const u32 p = Dx9ShaderCacheAddData(context->shaderCache, DdiShaderDataAt(ps.data()));
    EXPECT_NE(p, a);
    Dx9ShaderCacheReleaseData(context->shaderCache, a);
    EXPECT_EQ(Dx9ShaderCacheRefCount(context->shaderCache, a), 1u);
    Dx9ShaderCacheReleaseData(context->shaderCache, a);
    EXPECT_EQ(Dx9ShaderCacheRefCount(context->shaderCache, a), 0u);
    // This second add raises the pixel shader to two references, which is why it is released twice
    // at the end.
    EXPECT_EQ(Dx9ShaderCacheAddData(context->shaderCache, DdiShaderDataAt(ps.data())), p);
    const std::vector<u32> other = KitShaderData(ShaderAssemble("vs_1_1\ndcl_position v0\nmov oPos, v0\n"));
    // An id is free again once its count reaches zero, so nobody may keep one after the last
    // release: it can then name a different shader.
    EXPECT_EQ(Dx9ShaderCacheAddData(context->shaderCache, DdiShaderDataAt(other.data())), a) << "the freed id again";
    Dx9ShaderCacheReleaseData(context->shaderCache, a);
    Dx9ShaderCacheReleaseData(context->shaderCache, p);
    Dx9ShaderCacheReleaseData(context->shaderCache, p);
}

// Seven lights of each kind at most reach the key: eight would wrap to none.
TEST_F(Dx9ShaderTest, VertexShaderKeysClampLightCountsToSeven) {
    s_core.passes = {{{TextureStage(0x60), Blend(0)}, 0}};
    Dx9Context* context = Device();
    Dx9ShaderGet(context, 60);
    u32       regs[54];
    const u32 code = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    // Eight of each kind are asked for, one more than a three-bit field can hold. Unclamped, 8
    // would leave the field and count as 0.
    ASSERT_TRUE(Dx9ShaderSetVertexShader(context, 60, 0, 0, code, 8, 8, nullptr, 0, regs));
    EXPECT_NE(regs[SHADER_CONST_WORLD_VIEW_PROJ], 0xFFFFFFFFu);
    // The draw's shader is the record of (diffuse, no fog, 7 omni, 7 directional).
    const u32                key      = ((1u << 2 | 2) << 3 | 7) << 3 | 7;
    const u32                texGen[] = {0};
    const Dx9ShaderBindings* bindings = nullptr;
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, DX9_SHADER_NONE, key, code, 1, texGen,
                                            context->maxGroupMatrices),
              context->drawSelected.vertexShader);
}

// A generated vertex shader reaches the layer token for token as the generator writes it, and the
// draw's constant registers are the generator's bindings: key 0x101 (diffuse, one directional
// light, linear fog), key 0 with no fog (hazeMode 2) and a skinned format whose bone palette takes
// c53 on, three registers per group matrix.
TEST_F(Dx9ShaderTest, GeneratedShadersReachTheLayerAsGenerated) {
    struct Row {
        const char* what;
        // The stage flag 0x60 leads to the diffuse bit 0x100 in the key, and turning fog off gives
        // fog mode 2, which is 0x80. The key column has to follow when either of them changes.
        u32         stageTexFlags, fogEnabled, code, dirLights, key, groups;
    } rows[] = {
        {"key 0x101", 0x60, 1, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 1, 0x101, 0},
        {"key 0, no fog", 0, 0, D3DFVF_XYZ | D3DFVF_TEX1, 0, 0x80, 0},
        {"skinned", 0x60, 1, D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR | D3DFVF_NORMAL | D3DFVF_TEX1, 1, 0x101, 20},
    };
    Dx9Context* context = Device();
    u32         id      = 70;
    for (const Row& row : rows) {
        s_core.passes = {{{TextureStage(row.stageTexFlags), Blend(0)}, 0}};
        Dx9ShaderGet(context, id);
        context->fogEnabled       = row.fogEnabled;
        // Set by hand after the device exists, so the palette size of the row replaces the one
        // derived from the adapter.
        context->maxGroupMatrices = row.groups;
        u32 regs[54];
        ASSERT_TRUE(Dx9ShaderSetVertexShader(context, id, 0, 0, row.code, row.dirLights, 0, nullptr, 0, regs))
            << row.what;
        TArray<u32> tokens, list;
        const u32   texGen[] = {0};
        // The reference stream comes straight from the generator with the arguments the cache is
        // expected to work out from the draw. Any difference in key, vertex format or group count
        // shows up in the token comparison.
        ShaderGenBuildVertexShader(&tokens, &list, row.key, Dx9ShaderCacheCoreFormat(row.code), 1, texGen, row.groups);
        u32 bytes = 0;
        ASSERT_FALSE(D3dFailed(context->drawSelected.vertexShader->GetFunction(nullptr, &bytes)));
        std::vector<u32> made(bytes / 4);
        ASSERT_FALSE(D3dFailed(context->drawSelected.vertexShader->GetFunction(made.data(), &bytes)));
        EXPECT_EQ(made, std::vector<u32>(tokens.Ptr(), tokens.Ptr() + tokens.Count())) << row.what;
        // The generator lists pairs of id and register word, while the draw fills a table indexed
        // by id. Ids the shader does not use must read 0xFFFFFFFF.
        std::vector<u32> want(54, 0xFFFFFFFF);
        for (u32 i = 0; i + 1 < list.Count(); i += 2)
            want[list[i]] = list[i + 1];
        EXPECT_EQ(std::vector<u32>(regs, regs + 54), want) << row.what;
        if (row.groups) {
            // For 20 groups this is 53 | 60 << 16, the registers c53 to c112.
            EXPECT_EQ(regs[SHADER_CONST_BONES], 53u | (3 * row.groups) << 16) << row.what;
        }
        ++id;
    }
}

// The highest constant register a vs_1_1 stream names (a definition's or an operand's), and the
// register of its first definition (0xFFFFFFFF without one).
void ShaderConstantsNamed(const std::vector<u32>& tokens, u32* highest, u32* firstDef) {
    *highest  = 0;
    *firstDef = 0xFFFFFFFF;
    // The register type is split over the token: bits 28 to 30 hold its low three bits, bits 11
    // and 12 the upper two. For 0xA00F0005 this gives 2, a constant, and the low bits name c5.
    auto constant = [](u32 param) { return (((param >> 28) & 7) | ((param >> 8) & 0x18)) == D3DSPR_CONST; };
    // Token 0 is the version, so the walk begins at 1 and stops at the end token.
    for (size_t i = 1; i < tokens.size() && tokens[i] != 0x0000FFFF;) {
        const u32 op = tokens[i] & 0xFFFF;
        if (op == D3DSIO_DEF) {
            *highest  = std::max(*highest, tokens[i + 1] & D3DSP_REGNUM_MASK);
            *firstDef = std::min(*firstDef, tokens[i + 1] & D3DSP_REGNUM_MASK);
            // Opcode, register and four literals. The literals must be jumped as a block, because
            // a negative float has its top bit set and would pass for an operand.
            i += 6;
            continue;
        }
        size_t p = i + 1;
        // Operand tokens have the top bit set and instruction tokens do not, so the next clear bit
        // starts the next instruction. Declarations are left out because their first token
        // describes a usage, not a register.
        for (; p < tokens.size() && (tokens[p] & 0x80000000u); ++p)
            if (op != D3DSIO_DCL && constant(tokens[p]))
                *highest = std::max(*highest, tokens[p] & D3DSP_REGNUM_MASK);
        i = p;
    }
}

// A skinned key lit by seven lights of each kind with five texture transforms fills c0-c52, so the
// generator puts its literals behind the bone palette. Where the palette ends at the adapter's last
// constant the literals pass it: the layer refuses the stream for that register first, and the
// cache lowers the key (omni lights first; the key is also too long for vs_1_1) until the layer
// takes it, every constant it names below the limit. With one register more behind the palette the
// first refusal is the length alone.
TEST_F(Dx9ShaderTest, ASkinnedKeyWhoseLiteralsPassTheAdaptersConstantsIsRefusedAndReduced) {
    const u32 code     = D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR | D3DFVF_NORMAL | (2 << D3DFVF_TEXCOUNT_SHIFT);
    const u32 texGen[] = {0 | TEXGEN_MATRIX2, 11 | 2 << 4 | TEXGEN_MATRIX3, 8 | 2 << 4 | TEXGEN_REFLECT | TEXGEN_MATRIX3,
                          12 | 3 << 4 | TEXGEN_SCALE_BIAS | TEXGEN_MATRIX3, 10 | 1 << 4 | TEXGEN_MATRIX3 | TEXGEN_XYZ};
    // The fields add up to 0x17F, with both light counts at their highest value, so the omni count
    // can be lowered seven times before it is used up.
    const u32 key      = 0x100 | 1 << 6 | 7 << 3 | 7;  // diffuse, haze, 7 omni, 7 directional
    struct Row {
        // The palette starts at c53 with three registers per matrix: (98 - 53) / 3 is exactly 15
        // and (254 - 53) / 3 exactly 67, so nothing is left behind it. (99 - 53) / 3 is 15 with
        // one register over.
        u32  constants, groups;  // the adapter's vertex constants, the group matrices they leave
        bool literalsPast;       // the first refusal is the literals' register
    } rows[] = {
        {98, 15, true},    // the palette c53-c97 ends at the last constant
        {254, 67, true},   // c53-c253 on the largest adapters
        {99, 15, false},   // c98 is left for the literals
    };
    for (const Row& row : rows) {
        const std::string where = std::to_string(row.constants) + " constants";
        s_core.logged.clear();
        s_core.refusals.clear();
        profile.adapters[0].caps.MaxVertexShaderConst = row.constants;
        Dx9Context* context                            = Device();
        ASSERT_EQ(context->maxGroupMatrices, row.groups) << where;
        // The generator's stream of the asked key defines its literals right behind the palette.
        TArray<u32> asked, askedList;
        ShaderGenBuildVertexShader(&asked, &askedList, key, Dx9ShaderCacheCoreFormat(code), 5, texGen, row.groups);
        u32 highest = 0, firstDef = 0;
        ShaderConstantsNamed({asked.Ptr(), asked.Ptr() + asked.Count()}, &highest, &firstDef);
        // 98 for the first and third rows and 254 for the second. With 98 constants the last
        // register is c97, so c98 does not exist; with 99 it is the last one.
        EXPECT_EQ(firstDef, 53 + 3 * row.groups) << where;

        const Dx9ShaderBindings* bindings = nullptr;
        IDirect3DVertexShader9*  shader   = Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings,
                                                                          DX9_SHADER_NONE, key, code, 5, texGen,
                                                                          context->maxGroupMatrices);
        ASSERT_TRUE(shader) << where;
        ASSERT_FALSE(s_core.refusals.empty()) << where;
        const std::string pastLimit = "register " + std::to_string(row.constants) + " of type 2";
        // Compares two truth values, so the third row also requires the first refusal to have some
        // other reason than the register limit.
        EXPECT_EQ(s_core.refusals[0] == pastLimit, row.literalsPast) << where << ": " << s_core.refusals[0];
        const u32 reductions = (u32)s_core.refusals.size();
        EXPECT_EQ(s_core.logged.size(), reductions) << where << ": nothing but the reductions is logged";
        // One call for each refusal and one for the stream that was finally accepted.
        EXPECT_EQ(Calls("CreateVertexShader").size(), reductions + 1) << where;
        // The record under the asked key holds the generator's stream of the key it came down to.
        ASSERT_LE(reductions, 7u) << where;
        const u32   taken = key - (reductions << 3);
        TArray<u32> want, wantList;
        ShaderGenBuildVertexShader(&want, &wantList, taken, Dx9ShaderCacheCoreFormat(code), 5, texGen, row.groups);
        u32 bytes = 0;
        ASSERT_FALSE(D3dFailed(shader->GetFunction(nullptr, &bytes)));
        std::vector<u32> made(bytes / 4);
        ASSERT_FALSE(D3dFailed(shader->GetFunction(made.data(), &bytes)));
        EXPECT_EQ(made, std::vector<u32>(want.Ptr(), want.Ptr() + want.Count())) << where;
        EXPECT_EQ(*bindings, Dx9ShaderBindings(wantList.Ptr(), wantList.Ptr() + wantList.Count())) << where;
        ShaderConstantsNamed(made, &highest, &firstDef);
        // Removing lights frees registers below the palette, which lets the literals move down
        // from behind it. The check covers operands as well as definitions.
        EXPECT_LT(highest, row.constants) << where;
        // The same key again is the record's: no new attempt.
        EXPECT_EQ(Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, DX9_SHADER_NONE, key, code, 5, texGen,
                                                context->maxGroupMatrices),
                  shader)
            << where;
        EXPECT_EQ(Calls("CreateVertexShader").size(), reductions + 1) << where;
        // The test does not fix the number of reductions, so it is printed for whoever runs it.
        std::printf("%u constants: %u reductions, 0x%x taken\n", row.constants, reductions, taken);
        Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT, 0);
    }
}

// A material constant a compiled vertex shader reads comes from the draw's records, else from the
// device's constants when its index is below their count, else the register keeps its value; an
// unchanged value is not written again.
TEST_F(Dx9ShaderTest, MaterialConstantsOfCompiledVertexShaders) {
    KitChunk chunk = BinaryChunk({{"m", {BinaryPass()}}});
    // Three material constants at different places: c4 inside the context's constant cache, c60
    // beyond it and c300 beyond the device. Only c4 is read by the code; the bindings alone decide
    // what is written.
    chunk.shaders[0] = KitShaderData(ShaderAssemble("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4\n"),
                                     {{"grWorldViewProj", 0 | 4 << 16}, {"tint", 4 | 1 << 16},
                                      {"glow", 60 | 1 << 16}, {"far", 300 | 1 << 16}});
    s_core.chunk = KitWriter().Write(chunk);
    Dx9Context* context = Device();
    Dx9ShaderGet(context, 80);
    struct Record {
        u32   id;
        float v[4];
    };
    // The records are passed as raw memory with a count, so an id directly followed by four
    // floats, 20 bytes without padding, is the layout the draw reads.
    static_assert(sizeof(Record) == 20);
    // The matching id sits between two others, so taking the first or the last record without
    // comparing ids would show the wrong values.
    const Record records[] = {{1, {9, 9, 9, 9}}, {3, {1, 2, 3, 4}}, {6, {8, 8, 8, 8}}};  // "tint" is material id 3
    const u32    code      = D3DFVF_XYZ;
    u32          regs[54];
    struct Row {
        const char*              what;
        const Record*            records;
        u32                      count;
        std::vector<std::array<float, 4>> device;
        std::vector<std::string> writes;
    } rows[] = {
        // Every name is material constant 3 here; c60 lies past the cache, c300 past the device.
        {"the draw's record",
         records,
         3,
         {},
         {"SetVertexShaderConstantF(4, 1, [1 2 3 4])", "SetVertexShaderConstantF(60, 1, [1 2 3 4])"}},
        {"unchanged: the cached register is not written again",
         records,
         3,
         {},
         {"SetVertexShaderConstantF(60, 1, [1 2 3 4])"}},
        {"the device's constant 3",
         nullptr,
         0,
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {5, 6, 7, 8}},
         {"SetVertexShaderConstantF(4, 1, [5 6 7 8])", "SetVertexShaderConstantF(60, 1, [5 6 7 8])"}},
        {"none: the register keeps its value", records, 1, {{0, 0, 0, 0}}, {}},
    };
    // The rows share one context and depend on their order: the second expects c4 to hold the
    // first row's value, and the last expects it to keep the third's.
    for (const Row& row : rows) {
        s_core.deviceConstants = row.device;
        D3d9LayerClearLogForTest();
        ASSERT_TRUE(Dx9ShaderSetVertexShader(context, 80, 0, 0, code, 0, 0, row.records, row.count, regs)) << row.what;
        EXPECT_EQ(Calls("SetVertexShaderConstantF"), row.writes) << row.what;
        // The engine's own constants are not written here. Their registers are returned in regs
        // for the caller to fill, unlike the material constants, which the call writes itself.
        EXPECT_EQ(regs[SHADER_CONST_WORLD_VIEW_PROJ], 0u | 4 << 16) << row.what;
    }
    // The last row offered one record with id 1 and a single device constant, neither of them
    // constant 3, so c4 still holds the 5 from the row before.
    EXPECT_EQ(context->vsConstCache[4][0], 5.0f);
}

}  // namespace
