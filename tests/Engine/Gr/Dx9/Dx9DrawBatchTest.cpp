// The draw batch on the layer: drawing order by sort key and vertex format, passes over a run,
// lights in slot order, texture layers past the material's, a batch without a device, and the
// recorded draws run through the tests' vs_1_1 interpreter; constant registers past the device's;
// a model of the real core drawn where its transform places it.
#include "Dx9TestDevice.h"
#include "Dx9Vs11Run.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/Shader/GrShaderChunk.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Support/Gl/GlBinaryChunkKit.h"
#include "Support/ShaderAsm.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <array>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct BatchCore {
    GlScriptedDraw              draw;
    u32                         passCount = 1;
    std::vector<std::u16string> logged;
    std::vector<float>          groups;  // 3 x 4 group matrices; empty: one identity
    u32                         texFlags = 0;  // of the texture stage (0x60: lit colour)
    std::vector<u32>            chunk;  // "DX9S" of shader 1; empty: a stage shader
};
BatchCore s_batch;

u32 BatchBinary(u32) {
    return !s_batch.chunk.empty();
}
const void* BatchChunk(u32, u32 chunkId, u32* flags, u32* targetMask, u32* count, const u32** table) {
    *flags = *targetMask = *count = 0;
    *table                         = nullptr;
    return chunkId == GR_SHADER_CHUNK_ID && !s_batch.chunk.empty() ? s_batch.chunk.data() : nullptr;
}
// Every pass: one texture stage from layer `pass` modulated with diffuse, then the blend entry.
u32 BatchPassState(u32, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* flags, u32*, u32* last) {
    if (pass >= s_batch.passCount || stageCounts[pass] < 2)
        return 0;
    stages[0]         = {0x1 | 0x2 | 0x400 | 0x800, 13, 13, s_batch.texFlags, (s32)pass, 0, -1, -1, -1};
    stages[1]         = {0, 0, 0, 0, -1, GR_STAGE_NO_ARRAY, -1, -1, -1};
    stageCounts[pass] = 2;
    *flags            = 0;
    *last             = pass + 1 == s_batch.passCount;
    return 1;
}
u32 BatchMatConst(const char*, u32) {
    return 3;
}
void BatchGroupMatrices(u32, u32, u32* count, const float** out) {
    static const float IDENTITY_3X4[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    *count = s_batch.groups.empty() ? 1 : (u32)s_batch.groups.size() / 12;
    *out   = s_batch.groups.empty() ? IDENTITY_3X4 : s_batch.groups.data();
}
void BatchLog(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_batch.logged.push_back(text);
}

class Dx9DrawBatchTest : public Dx9TestEnvironment {
protected:
    void SetUp() override {
        Dx9TestEnvironment::SetUp();
        s_batch = BatchCore{};
        ASSERT_TRUE(LogSinkRegister(BatchLog));
        Dx9DrawSetGroupMatrixSource(BatchGroupMatrices);
        for (float& v : s_batch.draw.projection)
            v = 0;
        s_batch.draw.projection[0] = s_batch.draw.projection[5] = s_batch.draw.projection[10] =
            s_batch.draw.projection[15]                         = 1;
    }
    void TearDown() override {
        Dx9DrawSetGroupMatrixSource(nullptr);
        LogSinkUnregister(BatchLog);
        Dx9TestEnvironment::TearDown();
    }
    static const DdiCoreCallbacks* Table() {
        static DdiCoreCallbacks table = [] {
            DdiCoreCallbacks t      = GlScriptedCore::Get().Callbacks(&s_batch.draw);
            t.PerfAddCounter        = Dx9NoCounter;
            t.DeviceNotifyReset     = Dx9NoNotify;
            t.ShaderQuery           = BatchBinary;
            t.ShaderGetBinaryChunk  = BatchChunk;
            t.ShaderGetPassState    = BatchPassState;
            t.MatConstRegister      = BatchMatConst;
            return t;
        }();
        GlScriptedCore::Get().Callbacks(&s_batch.draw);  // the draw part answers this test's
        return &table;
    }
    Dx9Context* Device() {
        Install();
        EXPECT_EQ(Dx9Run(Dx9Create(0, Table())), DDI_RESULT_OK);
        EXPECT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DDI_RESULT_OK);
        Dx9Context* context = Dx9DdiContext(0);
        EXPECT_TRUE(context && context->device);
        return context;
    }
    // A triangle list of n vertices in the core format `fvf` (zeros unless the test writes them).
    static GlScriptedGeoset& Geoset(u32 id, u32 fvf, u32 vertexCount) {
        GlScriptedGeoset& g = s_batch.draw.geosets[id];
        g.fvf               = fvf;
        g.vertexCount       = vertexCount;
        g.vertices.assign((size_t)GrFvfGetStride(fvf) * vertexCount, 0);
        g.indices.clear();
        for (u32 i = 0; i < vertexCount; ++i)
            g.indices.push_back((u16)i);
        return g;
    }
    struct Item {
        u32 geoset, key, lightMask = 0, materialFlags = 0;
    };
    // A batch: one state (shader 1, `shaderFlags`), one group (material 5), then the items.
    static u32 Run(const std::vector<Item>& items, u32 shaderFlags = 0) {
        Dx9Block block;
        auto     batch = DdiMakeRecord<DdiCmdDrawBatch>();
        auto     state = DdiMakeRecord<DdiCmdDrawState>();
        state.shaderId = 1;
        state.shaderFlags = shaderFlags;
        auto group         = DdiMakeRecord<DdiCmdDrawGroup>();
        group.textureSetId = 5;
        group.distance     = 3;
        batch.batchBytes   = (u32)(sizeof(batch) + sizeof(state) + sizeof(group) + items.size() * sizeof(DdiCmdDraw));
        block.Add(batch).Add(state).Add(group);
        for (const Item& i : items) {
            auto draw          = DdiMakeRecord<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
            draw.modelId       = 1;
            draw.geometryId    = i.geoset;
            draw.frustumId     = 1;
            draw.orderGroup    = i.key;
            draw.lightMask     = i.lightMask;
            draw.materialFlags = i.materialFlags;
            draw.argbColor     = 0xFFFFFFFF;
            block.Add(draw);
        }
        return block.Execute();
    }
    // The vertex counts of the draws, in order.
    std::vector<u32> Drawn() const {
        std::vector<u32> counts;
        for (const std::string& line : D3d9LayerLogForTest()) {
            u32 type, base, min, count, start, primitives;
            if (std::sscanf(line.c_str(), "DrawIndexedPrimitive(%u, %u, %u, %u, %u, %u)", &type, &base, &min, &count,
                            &start, &primitives) == 6)
                counts.push_back(count);
        }
        return counts;
    }
};

// Items with sort keys 1, 1, 2 and formats A, B, A draw A, B, then A; five formats under one key
// put the fourth and fifth into the fourth bucket in arrival order.
TEST_F(Dx9DrawBatchTest, DrawOrderBySortKeyAndFormat) {
    Dx9Context* context = Device();
    const u32   formats[] = {GR_FVF_POSITION, GR_FVF_POSITION | GR_FVF_NORMAL, GR_FVF_POSITION | GR_FVF_TEXCOORD0,
                             GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0,
                             GR_FVF_POSITION | GR_FVF_TEXCOORDS(2)};
    // Geoset g has format g % 10 and 3 x (g) vertices, so a draw's count names its geoset.
    for (u32 g = 1; g <= 9; ++g)
        Geoset(g, formats[(g - 1) % 5], 3 * g);
    struct Row {
        const char*      what;
        std::vector<Item> items;
        std::vector<u32> drawn;  // vertex counts
    } rows[] = {
        {"keys 1 1 2, formats A B A", {{1, 1}, {2, 1}, {6, 2}}, {3, 6, 18}},
        {"A B A under one key", {{1, 1}, {2, 1}, {6, 1}}, {3, 18, 6}},
        {"five formats", {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {9, 1}}, {3, 18, 6, 3 * 3, 3 * 4, 3 * 5, 3 * 9}},
    };
    for (const Row& row : rows) {
        D3d9LayerClearLogForTest();
        ASSERT_EQ(Run(row.items), DDI_RESULT_OK) << row.what;
        EXPECT_EQ(Drawn(), row.drawn) << row.what;
    }
    EXPECT_EQ(context->drawInBatch, 0u);
    EXPECT_EQ(context->boundTextureCount, 0u) << "textures unbound at the end";
}

// A two-pass shader over three records draws them with pass 0 and then again with pass 1.
TEST_F(Dx9DrawBatchTest, PassesRunOverTheRecords) {
    Device();
    s_batch.passCount = 2;
    s_batch.draw.materials[5].textures = {};
    for (u32 g = 1; g <= 3; ++g)
        Geoset(g, GR_FVF_POSITION, 3 * g);
    D3d9LayerClearLogForTest();
    ASSERT_EQ(Run({{1, 1}, {2, 1}, {3, 1}}), DDI_RESULT_OK);
    EXPECT_EQ(Drawn(), (std::vector<u32>{3, 6, 9, 3, 6, 9}));
    // The material has no textures: layers 0 and 1 bind none, each reported once, not again in
    // the next frame's batch.
    EXPECT_EQ(s_batch.logged.size(), 2u);
    EXPECT_EQ(CountLogged("SetTexture(0, #"), 0u) << "nothing was bound, so nothing to clear";
    ASSERT_EQ(Run({{1, 1}, {2, 1}, {3, 1}}), DDI_RESULT_OK);
    EXPECT_EQ(s_batch.logged.size(), 2u);
}

// Lights from the highest mask bit down: eight directional lights at most, all in the ambient sum.
TEST_F(Dx9DrawBatchTest, LightsInSlotOrder) {
    Dx9Context* context = Device();
    Geoset(1, GR_FVF_POSITION | GR_FVF_NORMAL, 3);
    for (u32 slot = 0; slot < 10; ++slot) {
        auto light        = DdiMakeRecord<DdiCmdSetLight>();
        light.slot        = slot;
        light.lightType   = slot == 9 ? 1 : 0;
        light.dualColor[2] = 1;  // red ambient 1 each
        light.farDist      = 10;
        ASSERT_EQ(Dx9Run(light), DDI_RESULT_OK);
    }
    s_batch.draw.materials[5].textures = {};
    ASSERT_EQ(Run({{1, 1, (1u << 0) | (1u << 5)}}, 0x80000), DDI_RESULT_OK);
    const Dx9DrawSelected& s = context->drawSelected;
    ASSERT_EQ(s.dirCount, 2u);
    EXPECT_EQ(s.dirSlots[0], 5);
    EXPECT_EQ(s.dirSlots[1], 0);
    EXPECT_EQ(s.ambient[0], 2.0f);
    ASSERT_EQ(Run({{1, 1, 0x3FF}}, 0x80000), DDI_RESULT_OK);
    EXPECT_EQ(s.dirCount, 8u) << "nine directional lights: eight used";
    EXPECT_EQ(s.omniCount, 1u);
    EXPECT_EQ(s.omniSlots[0], 9);
    EXPECT_EQ(s.ambient[0], 10.0f) << "every light of the mask adds its ambient";
    ASSERT_EQ(Run({{1, 1, 0x3FF, 0x1000}}, 0x80000), DDI_RESULT_OK);
    EXPECT_EQ(s.dirCount, 0u) << "no directional lights for the item";
}

// The entry steps over a batch by its batch bytes; items without vertices draw nothing and the
// batch answers 0; while a reset is wanted inside a scene the batch is skipped with 0.
TEST_F(Dx9DrawBatchTest, EntryAdvancesByBatchBytes) {
    Dx9Context* context = Device();
    Geoset(1, GR_FVF_POSITION, 0);
    struct {
        DdiCmdDrawBatch batch;
        DdiCmdDrawState state;
        DdiCmdDraw      item;
    } batch{};
    DdiInitRecord<DdiCmdDrawBatch>(&batch.batch);
    DdiInitRecord<DdiCmdDrawState>(&batch.state);
    DdiInitRecord<DdiCmdDraw>(&batch.item, DDI_CMD_DRAW_GEOSET);
    batch.state.shaderId   = 1;
    batch.item.geometryId  = 1;
    batch.batch.batchBytes = sizeof(batch);
    D3d9LayerClearLogForTest();
    Dx9Block block;
    block.Add(batch).Add(Dx9Clear(0xFF000000));
    EXPECT_EQ(block.Execute(), DDI_RESULT_OK);
    EXPECT_EQ(CountLogged("Clear("), 1u);
    EXPECT_TRUE(Drawn().empty());
    context->resetRequested = 1;
    EXPECT_EQ(Dx9Block().Add(batch).Execute(), DDI_RESULT_OK);
}

// A user clip plane is folded into the projection: a world point's clip z is its distance to the
// plane, for a mirrored view too.
TEST_F(Dx9DrawBatchTest, ClipPlaneFoldsIntoTheProjection) {
    Dx9Context* context = Device();
    Geoset(1, GR_FVF_POSITION, 3);
    const float plane[4] = {0.6f, 0, 0.8f, -2};
    // v x M, translation last. The wide view shows 2,000 x 2,000 units with depth 0..2,000 (a map
    // seen from above): the determinant of its view-projection is 5e-10.
    const float view[16]       = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, -1, 2, 1};
    const float mirrored[16]   = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, -1, 2, 1};
    const float projection[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0.25f, 0};
    const float wide[16]       = {0.001f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 0.0005f, 0, 0, 0, 0.5f, 1};
    const float identity[16]   = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Row {
        const char*                       what;
        const float*                      view;
        const float*                      projection;
        std::vector<std::array<float, 4>> points;
    } rows[] = {
        {"plain view", view, projection, {{1, 2, 3, 1}, {-4, 0.5f, 7, 1}}},
        {"mirrored view", mirrored, projection, {{1, 2, 3, 1}, {-4, 0.5f, 7, 1}}},
        {"wide view", wide, identity, {{600, -300, 700, 1}, {-900, 800, -400, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::memcpy(s_batch.draw.view, row.view, 64);
        std::memcpy(s_batch.draw.projection, row.projection, 64);
        context->clipPlanes     = 1;
        context->clipPlaneArray = {{plane[0], plane[1], plane[2], plane[3]}};
        context->drawSelected.frustumId = DDI_INVALID_ID;
        ASSERT_EQ(Run({{1, 1}}), DDI_RESULT_OK);
        const float* vp = context->drawSelected.viewProj;
        for (const auto& p : row.points) {
            float z = 0;
            for (u32 k = 0; k < 4; ++k)
                z += p[k] * vp[k * 4 + 2];
            const float distance = p[0] * plane[0] + p[1] * plane[1] + p[2] * plane[2] + plane[3];
            EXPECT_NEAR(z, distance, 1e-4f * std::max(1.0f, std::fabs(distance)));
        }
    }
}

// Without a device the batch answers 4 (the scene comes first), and nothing asserts.
TEST_F(Dx9DrawBatchTest, NoDeviceAnswersFour) {
    Install();
    ASSERT_EQ(Dx9Run(Dx9Create(0, Table())), DDI_RESULT_OK);
    Geoset(1, GR_FVF_POSITION, 3);
    EXPECT_EQ(Run({{1, 1}}), DDI_RESULT_NO_DEVICE);
}

// A material's compiled shaders whose constant tables name registers the device does not have
// (material data): a built-in matrix across the end of the cached registers is written whole, the
// registers past the device's (256 vertex, 224 pixel constants here) are not written, and the
// item is drawn.
TEST_F(Dx9DrawBatchTest, ConstantRegistersPastTheDevicesAreNotWritten) {
    using Consts = std::vector<std::pair<std::string, u32>>;
    struct Row {
        const char*              what;
        Consts                   vertex, pixel;
        std::vector<std::string> written, absent;
    } rows[] = {
        {"a matrix across the cached registers' end", {{"grWorldViewProj", 51 | 4 << 16}}, {},
         {"SetVertexShaderConstantF(51, 4,"}, {}},
        {"a matrix across the device's end", {{"grWorldViewProj", 254 | 4 << 16}}, {},
         {"SetVertexShaderConstantF(254, 2,"}, {"SetVertexShaderConstantF(254, 4,"}},
        {"a vector past the device's", {{"grModelColor", 300 | 1 << 16}}, {}, {},
         {"SetVertexShaderConstantF(300,"}},
        {"a matrix past the device's", {{"grWorld", 0x9000 | 3 << 16}}, {}, {},
         {"SetVertexShaderConstantF(36864,"}},
        {"a pixel constant past the device's", {}, {{"tint", 300 | 1 << 16}}, {},
         {"SetPixelShaderConstantF(300,"}},
        {"a pixel constant in the device's", {}, {{"tint", 200 | 1 << 16}},
         {"SetPixelShaderConstantF(200, 1,"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KitPass pass;
        pass.samplers = {0};
        pass.pixel    = 1;
        pass.vertex   = 0;
        KitChunk chunk;
        chunk.blocks     = {{0, {0}}};
        chunk.shaders    = {KitShaderData(ShaderAssemble("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n"), row.vertex),
                            KitShaderData(ShaderAssemble("ps_1_1\ntex t0\nmul r0, t0, c1\n"), row.pixel)};
        chunk.techniques = {{"h", {pass}}};
        s_batch.chunk    = KitWriter().Write(chunk);
        Device();
        Geoset(1, GR_FVF_POSITION, 3);
        D3d9LayerClearLogForTest();
        ASSERT_EQ(Run({{1, 1}}), DDI_RESULT_OK);
        EXPECT_EQ(Drawn(), (std::vector<u32>{3}));
        for (const std::string& call : row.written)
            EXPECT_TRUE(Logged(call)) << call;
        for (const std::string& call : row.absent)
            EXPECT_FALSE(Logged(call)) << call;
        ASSERT_EQ(Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT), DDI_RESULT_OK);
    }
}

// ---- Recorded draws through the vs_1_1 interpreter ------------------------------------------------------

struct RunElement {
    u32 offset, type, usage, index;
};

// The elements of a vertex code, laid out as the public vertex-format rules place them (the
// codes the batch sets without a declaration: positions with one colour-packed index, normals,
// diffuse, two-float coordinate sets).
std::vector<RunElement> RunFvfElements(u32 fvf) {
    std::vector<RunElement> out;
    u32 offset = 0;
    out.push_back({0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0});
    offset = 12;
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1) {
        EXPECT_TRUE(fvf & D3DFVF_LASTBETA_D3DCOLOR);
        out.push_back({offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0});
        offset += 4;
    } else {
        EXPECT_EQ(fvf & D3DFVF_POSITION_MASK, D3DFVF_XYZ);
    }
    if (fvf & D3DFVF_NORMAL) {
        out.push_back({offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0});
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        out.push_back({offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0});
        offset += 4;
    }
    for (u32 i = 0; i < ((fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF); ++i, offset += 8)
        out.push_back({offset, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, i});
    return out;
}

// An element's value in the register: floats with 0, 0, 0, 1 for what they lack; a colour as
// (red, green, blue, alpha) / 255.
Vs11Vec RunElementValue(const u8* vertex, const RunElement& e) {
    Vs11Vec v{{0, 0, 0, 1}};
    if (e.type <= D3DDECLTYPE_FLOAT4) {
        std::memcpy(v.v, vertex + e.offset, 4 * (e.type + 1));
    } else if (e.type == D3DDECLTYPE_D3DCOLOR) {
        const u8* c = vertex + e.offset;  // B, G, R, A in memory
        v           = {{c[2] / 255.0f, c[1] / 255.0f, c[0] / 255.0f, c[3] / 255.0f}};
    } else {
        ADD_FAILURE() << "declaration type " << e.type;
    }
    return v;
}

// The input register of each (usage, index) the shader declares.
std::map<std::pair<u32, u32>, u32> RunInputRegisters(const std::vector<u32>& tokens) {
    std::map<std::pair<u32, u32>, u32> out;
    for (size_t at = 1; at < tokens.size();) {
        const u32 op = tokens[at] & 0xFFFF;
        if (op == 0xFFFF)
            break;
        if (op == 0xFFFE) {
            at += 1 + ((tokens[at] >> 16) & 0x7FFF);
            continue;
        }
        if (op == 0x1F && at + 2 < tokens.size()) {
            if (vs11::RegType(tokens[at + 2]) == 1)
                out[{tokens[at + 1] & 0x1F, (tokens[at + 1] >> 16) & 0xF}] = tokens[at + 2] & 0x7FF;
            at += 3;
            continue;
        }
        if (op == 0x51) {  // def: register, four values
            at += 6;
            continue;
        }
        break;  // dcl and def come first
    }
    return out;
}

// Runs every vertex an indexed draw reads through its vertex shader with its constants; hands
// back the clip positions with the vertices' positions and colour-packed indices.
struct RunVertex {
    Vs11Vec   clip, color, fog;
    glm::vec4 position;
    glm::vec3 normal;
    u32       group;
};
std::vector<RunVertex> RunDraw(const D3d9CapturedDraw& draw) {
    std::vector<RunVertex> out;
    EXPECT_FALSE(draw.vertexShader.empty()) << "drawn without a vertex shader";
    if (draw.vertexShader.empty() || !draw.stride)
        return out;
    std::vector<RunElement> elements;
    if (!draw.declaration.empty()) {
        for (const D3DVERTEXELEMENT9& e : draw.declaration)
            if (e.Stream == 0)
                elements.push_back({e.Offset, e.Type, e.Usage, e.UsageIndex});
    } else {
        elements = RunFvfElements(draw.fvf);
    }
    const auto registers = RunInputRegisters(draw.vertexShader);
    const u32  indices   = draw.type == D3DPT_TRIANGLELIST ? draw.primitives * 3 : 0;
    EXPECT_EQ(draw.type, D3DPT_TRIANGLELIST);
    for (u32 i = 0; i < indices; ++i) {
        u32 index = 0;
        std::memcpy(&index, draw.indices.data() + (size_t)(draw.startIndex + i) * draw.indexBytes, draw.indexBytes);
        const size_t at = (size_t)(draw.baseVertex + (i64)index) * draw.stride;
        if (at + draw.stride > draw.vertices.size()) {
            ADD_FAILURE() << "index " << index << " past stream 0";
            return out;
        }
        const u8*   vertex = draw.vertices.data() + at;
        Vs11Machine m;
        for (u32 r = 0; r < 256 && (size_t)r * 4 + 3 < draw.vertexConstants.size(); ++r)
            std::memcpy(m.constant[r].v, &draw.vertexConstants[(size_t)r * 4], 16);
        RunVertex v{};
        for (const RunElement& e : elements) {
            const Vs11Vec value = RunElementValue(vertex, e);
            if (e.usage == D3DDECLUSAGE_POSITION)
                v.position = {value.v[0], value.v[1], value.v[2], 1};
            if (e.usage == D3DDECLUSAGE_NORMAL)
                v.normal = {value.v[0], value.v[1], value.v[2]};
            if (e.usage == D3DDECLUSAGE_BLENDINDICES)
                v.group = vertex[e.offset];  // the blue byte
            auto reg = registers.find({e.usage, e.index});
            if (reg != registers.end())
                m.input.at(reg->second) = value;
        }
        if (!Vs11Run(draw.vertexShader, m))
            return out;
        v.clip  = m.oPos;
        v.color = m.oD[0];
        v.fog   = m.oFog;
        out.push_back(v);
    }
    return out;
}

// The core's 3 x 4 group matrix of a world matrix (its rows are the world's first three columns
// as the draw code reads them: glm's rows).
void RunGroupRows(std::vector<float>* rows, const glm::mat4& world) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            rows->push_back(world[c][r]);
}

glm::mat4 RunWorld(std::mt19937& rng) {
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), offset(-40.0f, 40.0f), scale(0.5f, 2.0f);
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(offset(rng), offset(rng), offset(rng)));
    m           = glm::rotate(m, angle(rng), glm::normalize(glm::vec3(angle(rng), angle(rng), 1.0f)));
    return glm::scale(m, glm::vec3(scale(rng), scale(rng), scale(rng)));
}

// The recorded draws of batches run through the vs_1_1 interpreter on their own vertices,
// declaration and constants: clip positions equal glm's world x view x projection within 1e-5
// (relative), skinned vertices of groups 0, 2 and 66 with their own group's matrix; with a clip
// plane folded into the projection the clip z is the world point's plane distance (within 1e-4
// relative: the fold goes through the inverse of view x projection), for a mirrored view too.
TEST_F(Dx9DrawBatchTest, RecordedShadersGiveTheMatrixProductOnTheRecordedVertices) {
    Dx9Context*  context = Device();
    std::mt19937 rng(81);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f);
    const u32 groupCount = 67;
    ASSERT_GE(context->maxGroupMatrices, groupCount);
    std::vector<glm::mat4> worlds;
    for (u32 g = 0; g < groupCount; ++g) {
        worlds.push_back(RunWorld(rng));
        RunGroupRows(&s_batch.groups, worlds.back());
    }
    // Geoset 1: plain positions; geoset 2: positions in groups 0, 2 and 66.
    GlScriptedGeoset& plain = Geoset(1, GR_FVF_POSITION, 9);
    for (u32 i = 0; i < 9; ++i) {
        const float p[3] = {coord(rng), coord(rng), coord(rng)};
        std::memcpy(plain.vertices.data() + 12 * i, p, 12);
    }
    GlScriptedGeoset& skinned = Geoset(2, GR_FVF_POSITION | GR_FVF_GROUP, 6);
    const u32 groupsOf[6] = {0, 2, 66, 66, 2, 0};
    for (u32 i = 0; i < 6; ++i) {
        const float p[3] = {coord(rng), coord(rng), coord(rng)};
        std::memcpy(skinned.vertices.data() + 16 * i, p, 12);
        std::memcpy(skinned.vertices.data() + 16 * i + 12, &groupsOf[i], 4);
    }

    const float plane[4] = {0.6f, 0, 0.8f, -2};
    struct Row {
        const char* what;
        float       mirror;
        bool        clip;
    };
    for (const Row& row : {Row{"plain view", 1, false}, Row{"mirrored view", -1, false},
                           Row{"clip plane", 1, true}, Row{"clip plane, mirrored view", -1, true}}) {
        SCOPED_TRACE(row.what);
        const glm::mat4 view = glm::scale(glm::mat4(1.0f), glm::vec3(row.mirror, 1, 1)) *
                               glm::lookAt(glm::vec3(10, 20, -30), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
        const glm::mat4 projection = glm::perspective(1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
        std::memcpy(s_batch.draw.view, glm::value_ptr(view), 64);
        std::memcpy(s_batch.draw.projection, glm::value_ptr(projection), 64);
        context->clipPlanes = row.clip ? 1 : 0;
        context->clipPlaneArray.clear();
        if (row.clip)
            context->clipPlaneArray = {{plane[0], plane[1], plane[2], plane[3]}};
        context->drawSelected.frustumId = DDI_INVALID_ID;

        D3d9LayerCaptureDrawsForTest(true);
        ASSERT_EQ(Run({{1, 1}, {2, 1}}), DDI_RESULT_OK);
        const std::vector<D3d9CapturedDraw> draws = D3d9LayerCapturedDrawsForTest();
        D3d9LayerCaptureDrawsForTest(false);
        ASSERT_EQ(draws.size(), 2u);
        std::set<u32> groupsSeen;
        for (size_t d = 0; d < draws.size(); ++d) {
            const std::vector<RunVertex> vertices = RunDraw(draws[d]);
            ASSERT_EQ(vertices.size(), d ? 6u : 9u);
            for (const RunVertex& v : vertices) {
                const glm::mat4 world = d ? worlds.at(v.group) : worlds[0];
                if (d)
                    groupsSeen.insert(v.group);
                const glm::vec4 want = projection * view * world * v.position;
                for (int k = 0; k < 4; ++k) {
                    if (row.clip && k == 2)
                        continue;
                    EXPECT_NEAR(v.clip.v[k], want[k], 1e-5 * std::max(1.0f, std::fabs(want[k])))
                        << (d ? "skinned, group " : "plain ") << (d ? v.group : 0) << ", component " << k;
                }
                if (row.clip) {
                    const glm::vec4 w        = world * v.position;
                    const float     distance = plane[0] * w.x + plane[1] * w.y + plane[2] * w.z + plane[3];
                    EXPECT_NEAR(v.clip.v[2], distance, 1e-4 * std::max(1.0f, std::fabs(distance)))
                        << (d ? "skinned, group " : "plain ") << (d ? v.group : 0);
                }
            }
        }
        EXPECT_EQ(groupsSeen, (std::set<u32>{0, 2, 66}));
    }
}

// A lit item with fog, drawn by a batch: its recorded shader on its recorded vertices and constants
// gives, within 1/255, the ambient sum of its lights plus max(0, N . -direction) times the
// directional light's colour plus the omni light's max(0, N . L) / distance times its range / 32
// while nearer than its range, evaluated in doubles from the light and fog commands sent (world
// normal and position through the item's world matrix); the fog factor is (end - view z) /
// (end - start) of the fog command.
TEST_F(Dx9DrawBatchTest, RecordedShadersLightAndFogAsTheCommandsSay) {
    Device();
    std::mt19937 rng(7121);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), colour(0.05, 0.5), coord(-10.0, 10.0);
    const glm::mat4 world = RunWorld(rng);
    RunGroupRows(&s_batch.groups, world);
    const glm::mat4 view = glm::lookAt(glm::vec3(5, 8, -20), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(1.0f, 1.0f, 1.0f, 500.0f);
    std::memcpy(s_batch.draw.view, glm::value_ptr(view), 64);
    std::memcpy(s_batch.draw.projection, glm::value_ptr(projection), 64);

    s_batch.texFlags        = 0x60;  // the stage modulates the lit colour
    const u32         count = 12;
    GlScriptedGeoset& g     = Geoset(1, GR_FVF_POSITION | GR_FVF_NORMAL, count);
    for (u32 i = 0; i < count; ++i) {
        const glm::vec3 p((float)coord(rng), (float)coord(rng), (float)coord(rng));
        const glm::vec3 n = glm::normalize(glm::vec3((float)unit(rng), (float)unit(rng), (float)unit(rng)));
        std::memcpy(g.vertices.data() + 24 * i, &p, 12);
        std::memcpy(g.vertices.data() + 24 * i + 12, &n, 12);
    }
    // Slot 3 directional, slot 6 omni near the geoset (in range of some vertices only).
    struct Light {
        u32        slot, type;
        glm::dvec3 diffuse, ambient, vector;
        double     range;
    };
    const glm::dvec3 centre = glm::dvec3(world * glm::vec4(0, 0, 0, 1));
    const Light lights[2] = {
        {3, 0, {colour(rng), colour(rng), colour(rng)}, {colour(rng), colour(rng), colour(rng)},
         glm::normalize(glm::dvec3(unit(rng), unit(rng), unit(rng))), 100},
        {6, 1, {colour(rng), colour(rng), colour(rng)}, {colour(rng), colour(rng), colour(rng)},
         centre + glm::dvec3(3, 4, -2), 14},
    };
    for (const Light& l : lights) {
        auto cmd      = DdiMakeRecord<DdiCmdSetLight>();
        cmd.slot      = l.slot;
        cmd.lightType = l.type;
        for (int i = 0; i < 3; ++i) {
            cmd.color[2 - i]     = (float)l.diffuse[i];  // blue, green, red
            cmd.dualColor[2 - i] = (float)l.ambient[i];
            cmd.vector[i]        = (float)l.vector[i];
        }
        cmd.farDist = (float)l.range;
        ASSERT_EQ(Dx9Run(cmd), DDI_RESULT_OK);
    }
    auto fog  = DdiMakeRecord<DdiCmdSetFog>();
    fog.start = 10;
    fog.end   = 60;
    ASSERT_EQ(Dx9Run(fog), DDI_RESULT_OK);

    D3d9LayerCaptureDrawsForTest(true);
    ASSERT_EQ(Run({{1, 1, (1u << 3) | (1u << 6)}}, 0x80000), DDI_RESULT_OK);  // lit
    const std::vector<D3d9CapturedDraw> draws = D3d9LayerCapturedDrawsForTest();
    D3d9LayerCaptureDrawsForTest(false);
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<RunVertex> vertices = RunDraw(draws[0]);
    ASSERT_EQ(vertices.size(), count);
    u32 inRange = 0;
    for (const RunVertex& v : vertices) {
        const glm::dmat4 w(world);
        const glm::dvec3 nw = glm::normalize(glm::dmat3(w) * glm::dvec3(v.normal));
        const glm::dvec3 pw = glm::dvec3(w * glm::dvec4(v.position));
        glm::dvec3       want = lights[0].ambient + lights[1].ambient;
        want += std::max(0.0, glm::dot(nw, -lights[0].vector)) * lights[0].diffuse;
        const glm::dvec3 lv   = lights[1].vector - pw;
        const double     dist = glm::length(lv);
        inRange += dist < lights[1].range;
        want += std::max(0.0, glm::dot(nw, lv / dist)) / dist * (lights[1].range / 32) *
                (dist < lights[1].range ? 1.0 : 0.0) * lights[1].diffuse;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(std::clamp((double)v.color.v[i], 0.0, 1.0), std::clamp(want[i], 0.0, 1.0), 1.0 / 255)
                << "channel " << i;
        EXPECT_EQ(v.color.v[3], 1.0f);
        const double depth = (glm::dmat4(view) * w * glm::dvec4(v.position)).z;
        EXPECT_NEAR(v.fog.v[0], (60 - depth) / (60 - 10), 1.0 / 255);
    }
    EXPECT_GT(inRange, 0u);
    EXPECT_LT(inRange, count) << "the omni light's range cuts through the geoset";
}

// Models drawn by the real graphics core through a core device on this back end land where the
// core's transforms place them: the recorded draw of a quad moved and turned by its model's
// transform, run through the vs_1_1 interpreter, puts every corner where the core's own point
// transform puts it (an orthographic view: clip x and y are the world's).
class Dx9CoreModelTest : public Dx9TestEnvironment {
protected:
    void SetUp() override {
        GrTransformResetForTest();
        Dx9TestEnvironment::SetUp();
    }
    void TearDown() override {
        D3d9LayerCaptureDrawsForTest(false);
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        GrDeviceInstallBackEnd(GR_INTERFACE_DIRECT3D9, nullptr);
        GrDeviceResetChoiceForTest();
        Dx9TestEnvironment::TearDown();
        GrTransformResetForTest();
    }
    HGrDevice m_device = nullptr;
};

TEST_F(Dx9CoreModelTest, AModelDrawsWhereItsTransformPlacesIt) {
    Install();
    GrDeviceInstallBackEnd(GR_INTERFACE_DIRECT3D9, Dx9DdiExecute);
    GrDeviceResetChoiceForTest();
    m_device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    ASSERT_NE(m_device, nullptr);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 32);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 32);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceApplySettings(m_device));

    const float rect[4] = {-1, -1, 1, 1};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 10);

    constexpr float PI = 3.14159265f;
    const Vec3      zAxis{0, 0, 1};
    struct Row {
        const char*           name;
        std::function<void()> place;  // on the world stack
    };
    const Row rows[] = {
        {"unmoved", [] {}},
        {"moved right and up", [] { const Vec3 by{0.5f, 0.25f, 0}; GrTransformTranslate(GR_TRANSFORM_WORLD, &by); }},
        {"turned a quarter", [&] { GrTransformRotate(GR_TRANSFORM_WORLD, PI / 2, &zAxis); }},
        {"moved and turned",
         [&] {
             const Vec3 by{-0.5f, 0.5f, 0};
             GrTransformTranslate(GR_TRANSFORM_WORLD, &by);
             GrTransformRotate(GR_TRANSFORM_WORLD, 3 * PI / 4, &zAxis);
         }},
    };
    std::vector<u32> texels(16, 0xFF20C040);
    void*            levels[12] = {texels.data()};
    const u32        dims[2]    = {4, 4};
    HGrTexture       texture    = GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, 0);
    const u32        op         = GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING,
                                            GR_SORT_DEFAULT);
    struct Vertex {
        float x, y, z;
        u32   argb;
        float u, v;
    };
    Vertex   corners[4] = {{-0.6f, -0.4f, 5, 0xFFFFFFFF, 0, 1},
                           {-0.6f, -0.1f, 5, 0xFFFFFFFF, 0, 0},
                           {-0.2f, -0.4f, 5, 0xFFFFFFFF, 1, 1},
                           {-0.2f, -0.1f, 5, 0xFFFFFFFF, 1, 0}};
    u16      index[6]   = {0, 1, 2, 2, 1, 3};
    HGrGeoset quad  = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, corners, 6, index, 0);
    HGrModel  model = GrModelCreate(1, &quad, &material, nullptr, nullptr);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        row.place();
        GrModelSetTransform(model, 0);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetFrustum(model);

        D3d9LayerCaptureDrawsForTest(true);
        GrDeviceRenderModels(m_device, 1, &model, 0);
        GrDeviceFlush(m_device);
        const std::vector<D3d9CapturedDraw> draws = D3d9LayerCapturedDrawsForTest();
        D3d9LayerCaptureDrawsForTest(false);
        GrDeviceEndFrame(m_device);
        ASSERT_EQ(draws.size(), 1u);
        const std::vector<RunVertex> vertices = RunDraw(draws[0]);
        ASSERT_EQ(vertices.size(), 6u);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        row.place();
        for (const RunVertex& v : vertices) {
            Vec3 want{v.position.x, v.position.y, v.position.z};
            GrTransformPoints(GR_TRANSFORM_WORLD, false, 1, &want);
            ASSERT_NE(v.clip.v[3], 0.0f);
            EXPECT_NEAR(v.clip.v[0] / v.clip.v[3], want.x, 1e-5f) << "corner " << v.position.x << ", " << v.position.y;
            EXPECT_NEAR(v.clip.v[1] / v.clip.v[3], want.y, 1e-5f) << "corner " << v.position.x << ", " << v.position.y;
        }
    }
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    HandleClose(model);
    HandleClose(quad);
    HandleClose(material);
    HandleClose(texture);
}

}  // namespace
