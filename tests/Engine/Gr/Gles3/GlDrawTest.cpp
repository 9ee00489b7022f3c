// The draw path of the OpenGL ES 3 back end through its entry on Mesa (EGL surfaceless, SDL's
// offscreen video): draw batches of geosets from a scripted core, checked against a CPU edge-function
// rasteriser and a CPU evaluation of the generated lighting and fog; the order of draws and GL state
// per draw from the core's callbacks and the GL call shim; the light, fog, haze and clip-plane
// commands; the 4 x 4 matrix operations.
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderState.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/MathVec.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Support/Gl/GlBinaryChunkKit.h"
#include "GlCallShim.h"
#include "Support/Gl/GlFakeShader.h"
#include "Support/Gl/GlScriptedCore.h"
#include "Support/Gl/GlTestDevice.h"
#include "Support/ShaderAsm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr u32 W = 64, H = 48;

// ---- Scripted core --------------------------------------------------------------------------------
using Geoset = GlScriptedGeoset;
// One pass of a test shader: its pixel shader text and what the pass hands out.
struct TestPass {
    const char*      pixelShader = nullptr;
    u32              vertexMode = 1;  // the generated vertex shader writes the diffuse colour
    std::vector<u32> texGen;
    std::vector<u32> layers;
    u32              passFlags = 0;
};
TestPass Pass(const char* pixelShader, std::vector<u32> texGen = {}, std::vector<u32> layers = {}, u32 passFlags = 0) {
    TestPass pass;
    pass.pixelShader = pixelShader;
    pass.texGen      = std::move(texGen);
    pass.layers      = std::move(layers);
    pass.passFlags   = passFlags;
    return pass;
}
// The draw core's geosets, materials, frustum and counters, and what the test's shaders and
// group matrices add.
struct DrawCore : GlScriptedDraw {
    std::map<u32, std::vector<TestPass>> shaders;
    std::map<u32, std::vector<float>>    groups;       // model -> 3 x 4 group matrices
    std::vector<u32>                     drawnModels;  // in the order of the draws (group-matrix requests)
    std::vector<GLint>                   depthFuncs;   // GL's depth function at each draw
    std::vector<float>                   offsetUnits;  // GL's polygon offset units at each draw
    std::vector<std::string>             log;
};
DrawCore g_drawCore;

const float IDENTITY34[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

void GroupMatrices(u32 model, u32, u32* count, const float** out) {
    g_drawCore.drawnModels.push_back(model);
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    g_drawCore.depthFuncs.push_back(func);
    GLfloat units = 0;
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    if (!glIsEnabled(GL_POLYGON_OFFSET_FILL))
        units = 0;
    g_drawCore.offsetUnits.push_back(units);
    auto it = g_drawCore.groups.find(model);
    if (it == g_drawCore.groups.end()) {
        *count = 1;
        *out   = IDENTITY34;
    } else {
        *count = (u32)it->second.size() / 12;
        *out   = it->second.data();
    }
}
// Dynamic geometry: one unindexed triangle of positions, already in world space (flattened).
std::vector<float> g_dynamic;
u32  DynFvf(u32) { return GR_FVF_POSITION; }
u32  DynVertices(u32) { return (u32)g_dynamic.size() / 3; }
u32  DynIndices(u32) { return 0; }
void DynFill(u32 count, void* vertices, u32, u32, u16*, u32, u32, const GrMatrix*, u32* flattened, u32) {
    std::memcpy(vertices, g_dynamic.data(), (size_t)count * 12);
    *flattened = 1;
}

DdiCoreCallbacks DrawCallbacks() {
    DdiCoreCallbacks table = GlScriptedCore::Get().Callbacks(&g_drawCore);
    table.DynGetFvf                = DynFvf;
    table.DynGetVertexCount        = DynVertices;
    table.DynGetIndexCount         = DynIndices;
    table.DynFill                  = DynFill;
    return table;
}
const DdiCoreCallbacks g_drawCallbacks = DrawCallbacks();

void DrawCaptureLog(u32 severity, const char16_t* text) {
    char line[512];
    StrUtf8Encode(line, text, sizeof(line));
    g_drawCore.log.push_back(std::string(LogTypeName(severity)) + ": " + line);
}

// The test shaders: passes of g_drawCore.shaders, their pixel shaders compiled by the context's cache;
// they draw both faces (as a material's render-state block would say).
CGlShader* MakeShader(GlContext* context, u32 shaderId) {
    GlStateSetRender(context, DRS_CULLMODE, 1);
    std::vector<GlFakePass> passes;
    for (const TestPass& p : g_drawCore.shaders[shaderId]) {
        const std::vector<u32> data = KitShaderData(ShaderAssemble(p.pixelShader), {});
        const u32 psId = GlShaderCacheAddShaderData(context->shaderCache, DdiShaderDataAt(data.data()), shaderId);
        const GlShaderConstList* unused = nullptr;
        GlFakePass pass;
        pass.fragmentShader = GlShaderCacheGetPixelShader(context->shaderCache, &unused, psId, 0, 0);
        pass.pixelShaderId  = psId;
        pass.samplerCount   = (u32)p.layers.size();
        pass.layers         = p.layers;
        pass.vertexMode     = p.vertexMode;
        pass.texGen         = p.texGen;
        pass.passFlags      = p.passFlags;
        passes.push_back(pass);
    }
    return new CGlFakeShader(context, shaderId, passes);
}

const char* DRAW_COLOR_PS   = "ps_2_0\ndcl v0\nmov oC0, v0\n";
const char* TEXTURE_PS = "ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n";

// ---- Records --------------------------------------------------------------------------------------
DdiCmdDrawState State(u32 shaderId, u32 flags = 0) {
    auto cmd        = DdiMake<DdiCmdDrawState>(DDI_CMD_DRAW_STATE);
    cmd.shaderId    = shaderId;
    cmd.shaderFlags = flags;
    return cmd;
}
DdiCmdDrawGroup Group(u32 material) {
    auto cmd         = DdiMake<DdiCmdDrawGroup>(DDI_CMD_DRAW_GROUP);
    cmd.textureSetId = material;
    return cmd;
}
DdiCmdDraw Item(u32 geoset, u32 model = 1, u32 orderGroup = 0, u32 flags = 0, u32 lightMask = 0) {
    auto cmd          = DdiMake<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
    cmd.modelId       = model;
    cmd.geometryId    = geoset;
    cmd.frustumId     = 1;
    cmd.materialFlags = flags;
    cmd.argbColor     = 0xFFFFFFFF;
    cmd.orderGroup    = orderGroup;
    cmd.lightMask     = lightMask;
    return cmd;
}
class Items {
public:
    template <class T>
    Items& operator<<(const T& record) {
        const u8* p = (const u8*)&record;
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    std::vector<u8> Batch() const { return DdiDrawBatch(bytes); }
    std::vector<u8> bytes;
};

DdiCmdClear DrawClear(u32 argb, u32 flags = GR_CLEAR_COLOR | GR_CLEAR_DEPTH) {
    auto cmd       = DdiMake<DdiCmdClear>(DDI_CMD_CLEAR);
    cmd.clearFlags = flags;
    cmd.argbColor  = argb;
    return cmd;
}
DdiCmdSetLight Light(u32 slot, u32 type, std::array<float, 3> rgb, std::array<float, 3> ambient,
                     std::array<float, 3> vector, float range = 100) {
    auto cmd      = DdiMake<DdiCmdSetLight>(DDI_CMD_SET_LIGHT);
    cmd.slot      = slot;
    cmd.lightType = type;
    for (u32 i = 0; i < 3; ++i) {  // blue first
        cmd.color[i]     = rgb[2 - i];
        cmd.dualColor[i] = ambient[2 - i];
        cmd.vector[i]    = vector[i];
    }
    cmd.farDist = range;
    return cmd;
}
DdiCmdSetFog Fog(u32 argb, float start, float end) {
    auto cmd      = DdiMake<DdiCmdSetFog>(DDI_CMD_SET_FOG);
    cmd.argbColor = argb;
    cmd.start     = start;
    cmd.end       = end;
    cmd.inFrame   = 1;
    return cmd;
}
DdiCmdSetHaze Haze(float start, float end) {
    auto cmd    = DdiMake<DdiCmdSetHaze>(DDI_CMD_SET_HAZE);
    cmd.start   = start;
    cmd.end     = end;
    cmd.inFrame = 1;
    return cmd;
}
std::vector<u8> ClipPlanes(const std::vector<std::array<float, 4>>& planes, u32 inFrame = 1) {
    std::vector<u8> bytes(DDI_CMD_SET_CLIP_PLANES_BYTES + 16 * planes.size());
    auto* head    = DdiInitRecord<DdiCmdSetClipPlanes>(bytes.data(), DDI_CMD_SET_CLIP_PLANES, 16 * (u32)planes.size());
    head->inFrame = inFrame;
    head->count   = (u32)planes.size();
    for (size_t i = 0; i < planes.size(); ++i)
        std::memcpy(bytes.data() + DDI_CMD_SET_CLIP_PLANES_BYTES + 16 * i, planes[i].data(), 16);
    return bytes;
}

// ---- Geometry ---------------------------------------------------------------------------------------
struct Vertex {
    float x, y, z;
    float nx = 0, ny = 0, nz = 1;
    float u = 0, v = 0;
};
Geoset MakeGeoset(u32 fvf, const std::vector<Vertex>& vertices, std::vector<u16> indices) {
    Geoset g;
    g.fvf         = fvf;
    g.vertexCount = (u32)vertices.size();
    for (const Vertex& v : vertices) {
        auto put = [&](const float* f, u32 n) {
            g.vertices.insert(g.vertices.end(), (const u8*)f, (const u8*)(f + n));
        };
        put(&v.x, 3);
        if (fvf & GR_FVF_NORMAL)
            put(&v.nx, 3);
        if (fvf & GR_FVF_TEXCOORD0)
            put(&v.u, 2);
    }
    g.indices = std::move(indices);
    return g;
}

// The CPU rasteriser: a pixel is covered when its centre lies inside the triangle. Pixels whose
// centre lies within `slack` pixels of an edge are "either" (-1).
struct Tri {
    float x[3], y[3];
};
int Covers(const Tri& t, float px, float py, float slack) {
    float area = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
    bool  inside = true, near = false;
    for (int i = 0; i < 3; ++i) {
        const int   j  = (i + 1) % 3;
        const float ex = t.x[j] - t.x[i], ey = t.y[j] - t.y[i];
        float       e  = ex * (py - t.y[i]) - ey * (px - t.x[i]);
        if (area < 0)
            e = -e;
        const float distance = e / std::sqrt(ex * ex + ey * ey);
        if (std::fabs(distance) <= slack)
            near = true;
        else if (distance < 0)
            inside = false;
    }
    if (!inside)
        return 0;
    return near ? -1 : 1;
}
// Barycentric weights of a point.
std::array<float, 3> Weights(const Tri& t, float px, float py) {
    const float d  = (t.y[1] - t.y[2]) * (t.x[0] - t.x[2]) + (t.x[2] - t.x[1]) * (t.y[0] - t.y[2]);
    const float w0 = ((t.y[1] - t.y[2]) * (px - t.x[2]) + (t.x[2] - t.x[1]) * (py - t.y[2])) / d;
    const float w1 = ((t.y[2] - t.y[0]) * (px - t.x[2]) + (t.x[0] - t.x[2]) * (py - t.y[2])) / d;
    return {w0, w1, 1 - w0 - w1};
}

// ---- Fixture -----------------------------------------------------------------------------------------
class GlDrawTest : public testing::Test {
protected:
    void SetUp() override {
        g_drawCore = DrawCore{};
        GlScriptedCore::Get().Reset();
        m_kinds = GlShaderSetKinds({nullptr, MakeShader});
        GlDrawSetGroupMatrixSource(GroupMatrices);
        LogSinkRegister(DrawCaptureLog);
        ASSERT_EQ(GlDdiContextSlots(), 0u) << "a context of an earlier test is left";
        // Pixels of the window: x 0..W, y 0..H from the lower left; depth z 0..1.
        const float ortho[16] = {2.0f / W, 0, 0, 0, 0, 2.0f / H, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
        std::memcpy(g_drawCore.projection, ortho, sizeof(ortho));
        GlScriptedCore::Get().window.title = "Vyrelm draw test";
        GlScriptedCore::Get().window.SetWindow(W, H);
        ASSERT_EQ(GlTestCreateDevice(0, &g_drawCallbacks), DDI_RESULT_OK);
        m_context = GlDdiContext(0);
        ASSERT_NE(m_context, nullptr);
        ASSERT_EQ(m_context->backBufferSize[0], W);
    }
    void TearDown() override {
        LogSinkUnregister(DrawCaptureLog);
        GlTestDestroyDevices();
        GlShaderSetKinds(m_kinds);
        GlDrawSetGroupMatrixSource(nullptr);
        EXPECT_EQ(GlDdiContextSlots(), 0u);
    }
    // A render target of the window's size with a depth of its own (texture 5), the near quad drawn
    // into it (geoset 10 in `nearItems`, shader 1), and the commands that switch to it and back to
    // the window: the scene of the tests of the window's depth test against the target's depth.
    struct DepthTarget {
        GlScriptedTexture     target;
        DdiCmdSetRenderTarget toTarget;
        DdiCmdSetRenderTarget toWindow;
        Items                 nearItems;
    };
    DepthTarget MakeDepthTarget();
    // The window's pixels as 0xAABBGGRR, row 0 at the bottom (GL's order).
    std::vector<u32> Pixels() {
        std::vector<u32> pixels(W * H);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : g_drawCore.log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Every pixel the CPU rasteriser calls covered by one of the triangles is not the background,
    // every pixel it calls outside all of them is; returns the number of pixels checked as covered.
    u32 ExpectCoverage(const std::vector<Tri>& tris, u32 background) {
        const std::vector<u32> pixels = Pixels();
        u32                    covered = 0;
        for (u32 y = 0; y < H; ++y)
            for (u32 x = 0; x < W; ++x) {
                int state = 0;
                for (const Tri& t : tris) {
                    const int c = Covers(t, x + 0.5f, y + 0.5f, 1.0f);
                    if (c == 1 || (c == -1 && state == 0))
                        state = c;
                }
                if (state == -1)
                    continue;
                const bool drawn = pixels[y * W + x] != background;
                EXPECT_EQ(drawn, state == 1) << "pixel " << x << ", " << y;
                if (drawn != (state == 1))
                    return covered;
                covered += state == 1;
            }
        return covered;
    }

    GlShaderKinds m_kinds{};
    GlContext*    m_context = nullptr;
};

// A quad of two triangles over [x0, x1] x [y0, y1] at depth z (indices 0-3).
std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z) {
    return {{x0, y0, z, 0, 0, 1, 0, 0}, {x1, y0, z, 0, 0, 1, 1, 0}, {x1, y1, z, 0, 0, 1, 1, 1}, {x0, y1, z, 0, 0, 1, 0, 1}};
}
const std::vector<u16> QUAD_INDICES = {0, 1, 2, 0, 2, 3};

GlDrawTest::DepthTarget GlDrawTest::MakeDepthTarget() {
    DepthTarget scene;
    g_drawCore.shaders[1] = {Pass(DRAW_COLOR_PS)};
    scene.target.width = W, scene.target.height = H;
    scene.target.flags                = 0x10000;
    GlScriptedCore::Get().textures[5] = scene.target;
    g_drawCore.geosets[10] = MakeGeoset(GR_FVF_POSITION, Quad(8, 8, 40, 30, 0.2f), QUAD_INDICES);
    scene.toTarget                = DdiMake<DdiCmdSetRenderTarget>(DDI_CMD_SET_RENDER_TARGET);
    scene.toTarget.colorTextureId = 5;
    scene.toTarget.depthTextureId = DDI_INVALID_ID;
    scene.toTarget.useDepthBuffer = 1;
    scene.toWindow                = scene.toTarget;
    scene.toWindow.colorTextureId = DDI_INVALID_ID;
    scene.toWindow.useDepthBuffer = 0;
    scene.nearItems << State(1) << Group(0) << Item(10);
    return scene;
}

// ---- Coverage ------------------------------------------------------------------------------------------
TEST_F(GlDrawTest, TrianglesAndTexturedQuadsCoverThePixelsOfAnEdgeFunctionRasteriser) {
    g_drawCore.shaders[1] = {Pass(DRAW_COLOR_PS)};
    g_drawCore.shaders[2] = {Pass(TEXTURE_PS, {0}, {0})};
    GlScriptedTexture texture;
    texture.width = texture.height = 4;
    GlScriptedCore::Get().textures[7] = texture;
    g_drawCore.materials[3].textures      = {7};

    // Three triangles of different shapes, as indexed geosets.
    const std::vector<Tri> tris = {{{3, 30.5f, 11}, {2, 9, 27.25f}}, {{40, 62, 47}, {3.5f, 20, 30}},
                                   {{12, 20, 33.3f}, {44, 35, 46}}};
    u32 id = 10;
    for (const Tri& t : tris)
        g_drawCore.geosets[id++] =
            MakeGeoset(GR_FVF_POSITION, {{t.x[0], t.y[0], 0.5f}, {t.x[1], t.y[1], 0.5f}, {t.x[2], t.y[2], 0.5f}}, {0, 1, 2});
    // A textured quad.
    g_drawCore.geosets[20] =
        MakeGeoset(GR_FVF_POSITION | GR_FVF_TEXCOORD0, Quad(36.5f, 33, 58, 45.5f, 0.25f), QUAD_INDICES);

    Items items;
    items << State(1) << Group(0) << Item(10) << Item(11) << Item(12) << State(2) << Group(3) << Item(20);
    ASSERT_EQ(DdiBlock().Add(DrawClear(0xFF123456)).Add(items.Batch()).Run(), DDI_RESULT_OK);
    std::vector<Tri> all = tris;
    all.push_back({{36.5f, 58, 58}, {33, 33, 45.5f}});
    all.push_back({{36.5f, 58, 36.5f}, {33, 45.5f, 45.5f}});
    EXPECT_GT(ExpectCoverage(all, 0xFF563412), 400u);
    // The quad shows the texture texel by texel: point sampling (the samplers' default) of the
    // coordinates 0..1 across it, texel row 0 at its bottom edge. Pixels near a texel edge are left
    // out (the rasteriser's rounding decides them).
    const std::vector<u32> pixels = Pixels();
    u32                    texels = 0;
    for (u32 y = 33; y < 46; ++y)
        for (u32 x = 36; x < 58; ++x) {
            const float u = (x + 0.5f - 36.5f) / (58 - 36.5f) * 4, v = (y + 0.5f - 33) / (45.5f - 33) * 4;
            if (u <= 0 || v <= 0 || u >= 4 || v >= 4 || std::fabs(u - std::round(u)) < 0.1f ||
                std::fabs(v - std::round(v)) < 0.1f)
                continue;
            EXPECT_EQ(pixels[y * W + x], GlScriptedCore::Pixel(0, (u32)u, (u32)v, 0)) << "pixel " << x << ", " << y;
            ++texels;
        }
    EXPECT_GT(texels, 150u);
    EXPECT_EQ(g_drawCore.counters[GL_PERF_DRAWS], 4);
    EXPECT_EQ(g_drawCore.counters[GL_PERF_BINDS], 2);
    EXPECT_EQ(g_drawCore.counters[GL_PERF_FIRST_PASS_BINDS], 2);
    EXPECT_EQ(g_drawCore.frustumLoads, 1u) << "one frustum for the whole batch is loaded once";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlDrawTest, FlattenedDynamicGeometryWithoutIndicesCoversItsTriangle) {
    g_drawCore.shaders[1] = {Pass(DRAW_COLOR_PS)};
    const Tri tri{{5, 50.5f, 20}, {6, 15, 40.25f}};
    g_dynamic         = {tri.x[0], tri.y[0], 0.5f, tri.x[1], tri.y[1], 0.5f, tri.x[2], tri.y[2], 0.5f};
    auto item         = Item(3);
    DdiInitRecord<DdiCmdDraw>(&item, DDI_CMD_DRAW_DYNAMIC);
    Items items;
    items << State(1) << Group(0) << item;
    GlShimClear();
    ASSERT_EQ(DdiBlock().Add(DrawClear(0xFF000000)).Add(items.Batch()).Run(), DDI_RESULT_OK);
    EXPECT_GT(ExpectCoverage({tri}, 0xFF000000), 300u);
    EXPECT_EQ(GlShimCount("glDrawArrays"), 1u);
    EXPECT_EQ(GlShimCount("glDrawElements"), 0u);
    EXPECT_TRUE(g_drawCore.drawnModels.empty()) << "flattened vertices need no group matrices";
}

TEST_F(GlDrawTest, ATextureLayerBeyondTheMaterialDrawsWithoutTextureAndIsLogged) {
    g_drawCore.shaders[2]            = {Pass(TEXTURE_PS, {0}, {3})};  // layer 3 of a material with one texture
    GlScriptedCore::Get().textures[7] = GlScriptedTexture{};
    g_drawCore.materials[3].textures = {7};
    g_drawCore.geosets[20] = MakeGeoset(GR_FVF_POSITION | GR_FVF_TEXCOORD0, Quad(0, 0, 32, 32, 0.25f), QUAD_INDICES);
    Items items;
    items << State(2) << Group(3) << Item(20);
    ASSERT_EQ(DdiBlock().Add(DrawClear(0xFF000000)).Add(items.Batch()).Run(), DDI_RESULT_OK);
    const std::string line = "Error: Texture layer 3 of material 3 is beyond its 1 textures";
    EXPECT_TRUE(Logged(line));
    EXPECT_EQ(g_drawCore.counters[GL_PERF_DRAWS], 1);
    EXPECT_EQ(m_context->texUnitsInUse, 0u) << "the batch's end unbinds";
    // Once per layer and context: the next draw says nothing; a new device's material 3 is another.
    g_drawCore.log.clear();
    ASSERT_EQ(DdiBlock().Add(items.Batch()).Run(), DDI_RESULT_OK);
    EXPECT_FALSE(Logged(line));
    GlTestDestroyDevices();
    ASSERT_EQ(GlTestCreateDevice(0, &g_drawCallbacks), DDI_RESULT_OK);
    m_context = GlDdiContext(0);
    ASSERT_EQ(DdiBlock().Add(items.Batch()).Run(), DDI_RESULT_OK);
    EXPECT_TRUE(Logged(line));
}

// The core writes state and group records only before an item: one that ends the batch is a
// broken invariant, as in the other back end.
TEST_F(GlDrawTest, ABatchWithoutItemsDrawsNothingAndStateOrGroupRecordsMayNotEndIt) {
    g_drawCore.shaders[1] = {Pass(DRAW_COLOR_PS)};
    GlShimClear();
    EXPECT_EQ(DdiBlock().Add(Items().Batch()).Run(), DDI_RESULT_OK);
    EXPECT_EQ(GlShimCount("glDrawElements") + GlShimCount("glDrawArrays"), 0u);
    EXPECT_EQ(g_drawCore.counters[GL_PERF_DRAWS], 0);

    Items items;
    items << State(1) << Group(0) << State(1);
    // Straight to the batch: the entry's owner thread is this process's, not the death test's child's.
    const std::vector<u8> batch = items.Batch();
    EXPECT_DEATH(GlDrawBatch(m_context, DdiAs<DdiCmdDrawBatch>(DdiRecordsAt(batch.data()))), "curr != term");
}

// ---- Order of draws and GL state per draw ---------------------------------------------------------------
TEST_F(GlDrawTest, ItemsAreDrawnByVertexFormatInFourBucketsPerOrderGroup) {
    g_drawCore.shaders[1] = {Pass(DRAW_COLOR_PS)};
    const u32 formats[] = {GR_FVF_POSITION, GR_FVF_POSITION | GR_FVF_NORMAL, GR_FVF_POSITION | GR_FVF_TEXCOORD0,
                           GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, GR_FVF_POSITION | GR_FVF_TEXCOORDS(2)};
    for (u32 f = 0; f < 5; ++f) {  // positions of a quad, every other component zero
        Geoset g;
        g.fvf         = formats[f];
        g.vertexCount = 4;
        for (const Vertex& v : Quad(0, 0, 4, 4, 0.5f)) {
            std::vector<u8> vertex(GrFvfGetStride(formats[f]));
            std::memcpy(vertex.data(), &v.x, 12);
            g.vertices.insert(g.vertices.end(), vertex.begin(), vertex.end());
        }
        g.indices               = QUAD_INDICES;
        g_drawCore.geosets[100 + f] = g;
    }
    struct Row {
        const char*           what;
        std::vector<u32>      formats;  // of the items in arrival order; the model id is the position + 1
        std::vector<u32>      groups;   // order group of each item
        std::vector<u32>      drawn;    // model ids in drawing order
    } rows[] = {
        {"A B C D E", {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}},
        {"A B A C D E B: buckets A, B, C, then D and E", {0, 1, 0, 2, 3, 4, 1}, {0, 0, 0, 0, 0, 0, 0},
         {1, 3, 2, 7, 4, 5, 6}},
        {"E D E A: E twice, then D, then A", {4, 3, 4, 0}, {0, 0, 0, 0}, {1, 3, 2, 4}},
        {"a new order group starts new buckets", {0, 1, 0, 1, 0}, {0, 0, 5, 5, 5}, {1, 2, 3, 5, 4}},
    };
    for (const Row& row : rows) {
        g_drawCore.drawnModels.clear();
        Items items;
        items << State(1) << Group(0);
        for (u32 i = 0; i < row.formats.size(); ++i)
            items << Item(100 + row.formats[i], i + 1, row.groups[i]);
        ASSERT_EQ(DdiBlock().Add(items.Batch()).Run(), DDI_RESULT_OK) << row.what;
        EXPECT_EQ(g_drawCore.drawnModels, row.drawn) << row.what;
    }
}

TEST_F(GlDrawTest, ASecondPassDrawsTheRunAgainWithEqualDepthAndABias) {
    g_drawCore.shaders[1] = {Pass(DRAW_COLOR_PS), Pass(DRAW_COLOR_PS)};
    g_drawCore.shaders[2] = {Pass(DRAW_COLOR_PS)};
    g_drawCore.geosets[10] = MakeGeoset(GR_FVF_POSITION, Quad(0, 0, 8, 8, 0.5f), QUAD_INDICES);
    struct Row {
        const char*         what;
        u32                 stateFlags, itemFlags;
        std::vector<GLint>  funcs;
        std::vector<float>  units;
    } rows[] = {
        {"plain", 0, 0, {GL_LEQUAL, GL_LEQUAL, GL_LEQUAL, GL_EQUAL, GL_EQUAL, GL_EQUAL, GL_LEQUAL}, {0, 0, 0, 0, 0, 0, 0}},
        {"with a bias", GL_DRAW_STATE_PASS_BIAS, 0,
         {GL_LEQUAL, GL_LEQUAL, GL_LEQUAL, GL_EQUAL, GL_EQUAL, GL_EQUAL, GL_LEQUAL}, {0, 0, 0, -1, -1, -1, 0}},
        {"items keeping less-or-equal", 0, GL_DRAW_ITEM_DEPTH_LEQUAL,
         {GL_LEQUAL, GL_LEQUAL, GL_LEQUAL, GL_LEQUAL, GL_LEQUAL, GL_LEQUAL, GL_LEQUAL}, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        g_drawCore.drawnModels.clear();
        g_drawCore.depthFuncs.clear();
        g_drawCore.offsetUnits.clear();
        Items items;
        items << State(1, row.stateFlags) << Group(0) << Item(10, 1, 0, row.itemFlags) << Item(10, 2, 0, row.itemFlags)
              << Item(10, 3, 0, row.itemFlags) << State(2, row.stateFlags) << Item(10, 4, 0, row.itemFlags);
        ASSERT_EQ(DdiBlock().Add(items.Batch()).Run(), DDI_RESULT_OK) << row.what;
        EXPECT_EQ(g_drawCore.drawnModels, (std::vector<u32>{1, 2, 3, 1, 2, 3, 4})) << row.what;
        EXPECT_EQ(g_drawCore.depthFuncs, row.funcs) << row.what;
        EXPECT_EQ(g_drawCore.offsetUnits, row.units) << row.what;
    }
}

TEST_F(GlDrawTest, DepthAndColourStateReachGlOnlyOnChanges) {
    g_drawCore.shaders[1] = {Pass(DRAW_COLOR_PS)};
    g_drawCore.shaders[2] = {Pass(DRAW_COLOR_PS, {}, {}, GL_PASS_ALPHA_ONLY | GL_PASS_NO_DEPTH_TEST)};
    g_drawCore.geosets[10] = MakeGeoset(GR_FVF_POSITION, Quad(0, 0, 8, 8, 0.5f), QUAD_INDICES);
    Items items;
    items << State(1) << Group(0) << Item(10) << Item(10) << State(1, GL_DRAW_STATE_NO_DEPTH_WRITE) << Item(10)
          << State(2) << Item(10) << State(1) << Item(10);
    GlShimClear();
    ASSERT_EQ(DdiBlock().Add(items.Batch()).Run(), DDI_RESULT_OK);
    std::vector<std::string> calls;
    for (const GlCall& call : GlShimCalls())
        if (call.Is("glDepthMask") || call.Is("glColorMask") || call.Is("glDepthFunc") ||
            ((call.Is("glEnable") || call.Is("glDisable")) && call.args[0] == GL_DEPTH_TEST) ||
            call.Is("glDrawElements"))
            calls.push_back(call.name + (call.Is("glColorMask") ? std::to_string(call.args[0] * 8 + call.args[3])
                                         : call.Is("glDrawElements") ? ""
                                                                     : std::to_string(call.args[0])));
    const std::vector<std::string> expected = {
        "glDepthFunc" + std::to_string(GL_LEQUAL), "glEnable" + std::to_string(GL_DEPTH_TEST), "glDrawElements",
        "glDrawElements", "glDepthMask0", "glDrawElements", "glColorMask1",
        "glDepthMask1", "glDisable" + std::to_string(GL_DEPTH_TEST), "glDrawElements", "glColorMask9",
        "glEnable" + std::to_string(GL_DEPTH_TEST), "glDrawElements"};
    EXPECT_EQ(calls, expected);
}

// ---- Lights ----------------------------------------------------------------------------------------------
TEST_F(GlDrawTest, TenDirectionalLightsUseTheEightHighestSlotsAndEveryAmbient) {
    g_drawCore.shaders[1]  = {Pass(DRAW_COLOR_PS)};
    g_drawCore.geosets[10] = MakeGeoset(GR_FVF_POSITION | GR_FVF_NORMAL, Quad(0, 0, 8, 8, 0.5f), QUAD_INDICES);
    DdiBlock lights;
    for (u32 slot = 0; slot < 10; ++slot)
        lights.Add(Light(slot, GL_LIGHT_DIRECTIONAL, {0.01f * slot, 0, 0}, {0.001f * (slot + 1), 0, 0}, {0, 0, -1.0f - slot}));
    ASSERT_EQ(lights.Run(), DDI_RESULT_OK);
    Items items;
    items << State(1, GL_DRAW_STATE_LIT) << Group(0) << Item(10, 1, 0, 0, 0x3FF);
    ASSERT_EQ(DdiBlock().Add(items.Batch()).Run(), DDI_RESULT_OK);
    const GlDrawSelected& selected = m_context->drawSelected;
    EXPECT_EQ(selected.dirCount, 8u);
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(selected.dirSlots[i], 9 - i);
    EXPECT_NEAR(selected.ambient[0], 0.055f, 1e-6f) << "the ambient of all ten";
    // The program got the lights of slots 9 down to 3 (the generator takes at most seven).
    const GLuint program = selected.program->program;
    for (u32 i = 0; i < 7; ++i) {
        const std::string name = "grLightDirDir" + std::to_string(i);
        const GLint       at   = glGetUniformLocation(program, name.c_str());
        ASSERT_GE(at, 0) << name;
        float value[4];
        glGetUniformfv(program, at, value);
        EXPECT_EQ(value[2], -1.0f - (9 - i)) << name;
    }
    float ambient[4];
    glGetUniformfv(program, glGetUniformLocation(program, "grLightAmbient"), ambient);
    EXPECT_NEAR(ambient[0], 0.055f, 1e-6f);
}

// The colour the generated shader gives a vertex: ambient, directional and omni terms.
struct CpuLight {
    bool                 omni;
    std::array<float, 3> rgb, ambient, vector;
    float                range;
};
std::array<float, 3> CpuLighting(const std::vector<CpuLight>& lights, const Vertex& v) {
    std::array<float, 3> c{};
    for (const CpuLight& l : lights)
        for (int k = 0; k < 3; ++k)
            c[k] += l.ambient[k];
    for (const CpuLight& l : lights) {
        float t;
        if (!l.omni) {
            t = std::max(0.0f, -(v.nx * l.vector[0] + v.ny * l.vector[1] + v.nz * l.vector[2]));
        } else {
            const float dx = l.vector[0] - v.x, dy = l.vector[1] - v.y, dz = l.vector[2] - v.z;
            const float d  = std::sqrt(dx * dx + dy * dy + dz * dz);
            t = std::max(0.0f, (v.nx * dx + v.ny * dy + v.nz * dz) / d);
            // Intensity falls with the distance, scaled by range / 32, and ends at the range.
            t = t / d * (l.range / 32.0f) * (d < l.range ? 1.0f : 0.0f);
        }
        for (int k = 0; k < 3; ++k)
            c[k] += t * l.rgb[k];
    }
    return c;
}

TEST_F(GlDrawTest, LitFoggedAndHazedDrawsMatchACpuEvaluation) {
    g_drawCore.shaders[1] = {Pass(DRAW_COLOR_PS)};
    // A quad tilted in depth whose normals differ per vertex, lit by a directional and an omni light.
    std::vector<Vertex> quad = Quad(4, 4, 60, 44, 0);
    const float         zs[4] = {0.1f, 0.3f, 0.9f, 0.6f};
    const float         ns[4][3] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 0.6f, 0.8f}, {-0.6f, 0, 0.8f}};
    for (u32 i = 0; i < 4; ++i) {
        quad[i].z  = zs[i];
        quad[i].nx = ns[i][0], quad[i].ny = ns[i][1], quad[i].nz = ns[i][2];
    }
    g_drawCore.geosets[10] = MakeGeoset(GR_FVF_POSITION | GR_FVF_NORMAL, quad, QUAD_INDICES);
    const std::vector<CpuLight> dim = {{false, {0.5f, 0.3f, 0.2f}, {0.1f, 0.05f, 0.02f}, {0.267f, 0.535f, -0.802f}, 1},
                                       {true, {0.4f, 0.6f, 0.3f}, {0.05f, 0.1f, 0.0f}, {40, 30, -20}, 80}};

    const float fogRgb[3] = {0x20 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f};
    struct Row {
        const char* what;
        bool        fog, haze;
        u32         itemFlags;
        float       brightness;  // the lights' colours times this
    } rows[] = {{"lit", false, false, 0, 1},
                {"lit with linear fog", true, false, 0, 1},
                {"lit with haze", true, true, 0, 1},
                {"an item without fog", true, false, GL_DRAW_ITEM_NO_FOG, 1},
                // Vertex colours up to about 2: each is clamped to 1 before it is interpolated.
                {"lit beyond 1", false, false, 0, 3},
                {"lit beyond 1 with linear fog", true, false, 0, 3}};
    const float fogStart = 0.2f, fogEnd = 1.0f, hazeStart = 0.0f, hazeEnd = 0.8f;
    for (const Row& row : rows) {
        std::vector<CpuLight> lights = dim;
        for (CpuLight& light : lights)
            for (float& c : light.rgb)
                c *= row.brightness;
        DdiBlock setup;
        for (u32 i = 0; i < lights.size(); ++i)
            setup.Add(Light(i == 0 ? 3 : 5, lights[i].omni ? GL_LIGHT_OMNI : GL_LIGHT_DIRECTIONAL, lights[i].rgb,
                            lights[i].ambient, lights[i].vector, lights[i].omni ? lights[i].range : 1e30f));
        ASSERT_EQ(setup.Run(), DDI_RESULT_OK);
        DdiBlock state;
        state.Add(row.fog ? Fog(0xFF2040C0, fogStart, fogEnd) : Fog(0xFF2040C0, 0, 0));
        state.Add(row.haze ? Haze(hazeStart, hazeEnd) : Haze(0, 0));
        ASSERT_EQ(state.Run(), DDI_RESULT_OK);
        // The fog colour render state is a material pass's to set (texture-stage passes put the
        // device's fog colour back): done here as such a pass would.
        GlStateSetRender(m_context, DRS_FOGCOLOR, m_context->fogArgb);
        Items items;
        items << State(1, GL_DRAW_STATE_LIT) << Group(0) << Item(10, 1, 0, row.itemFlags, 1u << 3 | 1u << 5);
        ASSERT_EQ(DdiBlock().Add(DrawClear(0xFF000000)).Add(items.Batch()).Run(), DDI_RESULT_OK) << row.what;

        // Per vertex: lit colour clamped to 0..1 (as vs_1_1 colour outputs are) and fog factor; per
        // pixel: interpolated, fog factor clamped, mixed.
        std::array<std::array<float, 3>, 4> colour;
        float                               fog[4];
        for (u32 i = 0; i < 4; ++i) {
            colour[i] = CpuLighting(lights, quad[i]);
            for (float& c : colour[i])
                c = std::clamp(c, 0.0f, 1.0f);
            const float d = quad[i].z;  // the view is the identity: view depth is world z
            fog[i]        = (fogEnd - d) / (fogEnd - fogStart);
            if (row.haze) {
                const float span   = hazeEnd - hazeStart;
                const float height = (hazeEnd - quad[i].z) / span;
                fog[i]             = std::max(std::min(fog[i], height), 1.0f - d / (2 * span));
            }
        }
        const bool             fogged = row.fog && !(row.itemFlags & GL_DRAW_ITEM_NO_FOG);
        const std::vector<u32> pixels = Pixels();
        u32                    checked = 0, worst = 0;
        for (const std::array<u16, 3>& tri : {std::array<u16, 3>{0, 1, 2}, std::array<u16, 3>{0, 2, 3}}) {
            const Tri t{{quad[tri[0]].x, quad[tri[1]].x, quad[tri[2]].x}, {quad[tri[0]].y, quad[tri[1]].y, quad[tri[2]].y}};
            for (u32 y = 0; y < H; ++y)
                for (u32 x = 0; x < W; ++x) {
                    if (Covers(t, x + 0.5f, y + 0.5f, 1.0f) != 1)
                        continue;
                    const auto w = Weights(t, x + 0.5f, y + 0.5f);
                    float      f = 0;
                    for (int k = 0; k < 3; ++k)
                        f += w[k] * fog[tri[k]];
                    f = std::clamp(f, 0.0f, 1.0f);
                    const u32 pixel = pixels[y * W + x];
                    for (int c = 0; c < 3; ++c) {
                        float value = 0;
                        for (int k = 0; k < 3; ++k)
                            value += w[k] * colour[tri[k]][c];
                        if (fogged)
                            value = fogRgb[c] + (value - fogRgb[c]) * f;
                        const int expected = (int)std::lround(value * 255.0f);
                        const int got      = (int)((pixel >> (8 * c)) & 0xFF);
                        worst              = std::max(worst, (u32)std::abs(expected - got));
                        EXPECT_NEAR(got, expected, 2) << row.what << " pixel " << x << ", " << y << " channel " << c;
                    }
                    ++checked;
                }
        }
        EXPECT_GT(checked, 1500u) << row.what;
        EXPECT_LE(worst, 2u) << row.what;
    }
}

// ---- Clip plane ------------------------------------------------------------------------------------------
TEST_F(GlDrawTest, AClipPlaneRemovesWhatLiesBelowItAlsoUnderAMirroredView) {
    g_drawCore.shaders[1] = {Pass(DRAW_COLOR_PS)};
    // A quad whose depth z runs from -0.5 on the left to 0.5 on the right: z = (x - 32) / 56; and
    // the same quad 100 times as wide and high and 1000 times as deep, for a view of a wide area.
    std::vector<Vertex> quad = Quad(4, 4, 60, 44, 0), wide = quad;
    for (Vertex& v : quad)
        v.z = (v.x - 32) / 56.0f;
    for (Vertex& v : wide)
        v.z = (v.x - 32) / 56.0f * 1000, v.x *= 100, v.y *= 100;
    g_drawCore.geosets[10] = MakeGeoset(GR_FVF_POSITION, quad, QUAD_INDICES);
    g_drawCore.geosets[11] = MakeGeoset(GR_FVF_POSITION, wide, QUAD_INDICES);
    ASSERT_EQ(DdiBlock().Add(ClipPlanes({{0, 0, 1, 0}})).Run(), DDI_RESULT_OK);
    EXPECT_EQ(m_context->clipPlanes, 1u);

    // Views give depth 0.5 z + 0.5, so GL's own depth range keeps the whole quad; the mirrored
    // view flips x about the window's middle: x' = W - x. The wide view shows 6400 x 4800 units
    // with depth 0..1000: its view-projection's determinant is about 1e-10.
    const float plain[16]  = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 1};
    const float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, (float)W, 0, 0.5f, 1};
    const float map[16]    = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.0005f, 0, 0, 0, 0.5f, 1};
    struct Row {
        const char*  what;
        const float* view;
        bool         mirrored;
        u32          geoset;
    } rows[] = {{"plain view", plain, false, 10}, {"view mirrored in x", mirror, true, 10}, {"wide map view", map, false, 11}};
    for (const Row& row : rows) {
        std::memcpy(g_drawCore.view, row.view, sizeof(plain));
        Items items;
        items << State(1) << Group(0) << Item(row.geoset);
        ASSERT_EQ(DdiBlock().Add(DrawClear(0xFF000000)).Add(items.Batch()).Run(), DDI_RESULT_OK) << row.what;
        // Kept: world x >= 32, i.e. window x >= 32 (plain) or x <= 32 (mirrored).
        const std::vector<u32> pixels = Pixels();
        u32                    kept = 0;
        for (u32 y = 6; y < 42; ++y)
            for (u32 x = 6; x < 58; ++x) {
                if (x == 31 || x == 32)
                    continue;
                const bool expected = row.mirrored ? x < 32 : x > 32;
                EXPECT_EQ(pixels[y * W + x] != 0xFF000000u, expected) << row.what << " pixel " << x << ", " << y;
                kept += expected;
            }
        EXPECT_GT(kept, 800u);
    }
    // Without planes the whole quad is drawn again.
    ASSERT_EQ(DdiBlock().Add(ClipPlanes({})).Run(), DDI_RESULT_OK);
    std::memcpy(g_drawCore.view, plain, sizeof(plain));
    Items items;
    items << State(1) << Group(0) << Item(10);
    ASSERT_EQ(DdiBlock().Add(DrawClear(0xFF000000)).Add(items.Batch()).Run(), DDI_RESULT_OK);
    const std::vector<u32> pixels = Pixels();
    EXPECT_NE(pixels[20 * W + 10], 0xFF000000u);
    EXPECT_NE(pixels[20 * W + 50], 0xFF000000u);
}

TEST_F(GlDrawTest, TwoClipPlanesInForceStopTheDraw) {
    g_drawCore.shaders[1]  = {Pass(DRAW_COLOR_PS)};
    g_drawCore.geosets[10] = MakeGeoset(GR_FVF_POSITION, Quad(0, 0, 8, 8, 0.5f), QUAD_INDICES);
    ASSERT_EQ(DdiBlock().Add(ClipPlanes({{0, 0, 1, 0}, {1, 0, 0, 0}})).Run(), DDI_RESULT_OK);
    Items items;
    items << State(1) << Group(0) << Item(10);
    // Straight to the batch: the entry's owner thread is this process's, not the death test's child's.
    const std::vector<u8> batch = items.Batch();
    EXPECT_DEATH(GlDrawBatch(m_context, DdiAs<DdiCmdDrawBatch>(DdiRecordsAt(batch.data()))), "context->clipPlanes == 1");
}

// ---- Fragment depth test -----------------------------------------------------------------------------------
TEST_F(GlDrawTest, TheWindowIsDepthTestedAgainstTheLastRenderTargetsDepthTexture) {
    // Near geometry in the render target's depth; far geometry over the whole window.
    const auto [target, toTarget, toWindow, nearItems] = MakeDepthTarget();
    g_drawCore.geosets[11] = MakeGeoset(GR_FVF_POSITION, Quad(0, 0, W, H, 0.7f), QUAD_INDICES);
    Items farItems;
    farItems << State(1) << Group(0) << Item(11);
    // The window's own depth is cleared first: a depth clear of the window forgets the target's.
    ASSERT_EQ(DdiBlock().Add(DrawClear(0xFF000000)).Add(toTarget).Add(DrawClear(0xFF000000)).Add(nearItems.Batch())
                  .Add(toWindow).Add(farItems.Batch()).Run(),
              DDI_RESULT_OK);
    ASSERT_NE(m_context->rtDepthTexture, 0u);
    EXPECT_EQ(m_context->fragmentState.discardSettings[2], 1.0f);
    // Hidden where the target's depth is nearer, drawn elsewhere.
    const std::vector<u32> pixels = Pixels();
    u32                    hidden = 0;
    for (u32 y = 0; y < H; ++y)
        for (u32 x = 0; x < W; ++x) {
            if (x >= 10 && x < 38 && y >= 10 && y < 28) {
                EXPECT_EQ(pixels[y * W + x], 0xFF000000u) << x << ", " << y;
                ++hidden;
            } else if (x < 7 || x > 41 || y < 7 || y > 31) {
                EXPECT_NE(pixels[y * W + x], 0xFF000000u) << x << ", " << y;
            }
        }
    EXPECT_EQ(hidden, 28u * 18);
}

TEST_F(GlDrawTest, ATextureMadeWhileTheWindowIsDepthTestedLeavesTheRenderTargetsDepthBound) {
    const auto [target, toTarget, toWindow, nearItems] = MakeDepthTarget();
    g_drawCore.shaders[2] = {Pass(TEXTURE_PS, {0}, {0})};
    GlScriptedTexture plain;  // one texel, not black
    plain.width = plain.height = 1;
    plain.seed                 = 1;
    const u32 texel            = GlScriptedCore::Pixel(1, 0, 0, 0);
    g_drawCore.materials[3].textures = {7};
    g_drawCore.geosets[12] = MakeGeoset(GR_FVF_POSITION, Quad(50, 36, 60, 44, 0.7f), QUAD_INDICES);
    g_drawCore.geosets[20] = MakeGeoset(GR_FVF_POSITION | GR_FVF_TEXCOORD0, Quad(0, 0, W, H, 0.7f), QUAD_INDICES);
    Items farItems;
    // An untextured item binds the target's depth for the window's test; the textured one after it
    // uses a texture for the first time, made then (as one named by a texture update would be).
    farItems << State(1) << Group(0) << Item(12) << State(2) << Group(3) << Item(20);
    for (const bool byUpdate : {false, true}) {
        GlScriptedCore::Get().textures.erase(7);
        auto release = DdiMake<DdiCmdRelease>(DDI_CMD_RELEASE);
        release.kind = DDI_ID_TEXTURE;
        release.id   = 7;
        ASSERT_EQ(DdiBlock().Add(release).Run(), DDI_RESULT_OK);
        GlScriptedCore::Get().textures[7] = plain;
        DdiBlock block;
        block.Add(DrawClear(0xFF000000)).Add(toTarget).Add(DrawClear(0xFF000000)).Add(nearItems.Batch()).Add(toWindow);
        if (byUpdate) {
            // The window's test is on before the update: a batch of the untextured item alone.
            Items first;
            first << State(1) << Group(0) << Item(12);
            struct {
                DdiCmdTextureUpdate cmd;
                u32                 more;
            } update{DdiMake<DdiCmdTextureUpdate>(DDI_CMD_TEXTURE_UPDATE), 0};
            update.cmd.hdr.bytes = sizeof(update);
            update.cmd.wordCount = 1;
            update.cmd.bits[0]   = 1u << 7;
            block.Add(first.Batch()).Add(update);
        }
        ASSERT_EQ(block.Add(farItems.Batch()).Run(), DDI_RESULT_OK) << byUpdate;
        ASSERT_EQ(m_context->fragmentState.discardSettings[2], 1.0f);
        // Hidden where the target's depth is nearer, drawn elsewhere.
        const std::vector<u32> pixels = Pixels();
        for (u32 y = 0; y < H; ++y)
            for (u32 x = 0; x < W; ++x) {
                if (x >= 10 && x < 38 && y >= 10 && y < 28) {
                    ASSERT_EQ(pixels[y * W + x], 0xFF000000u) << byUpdate << ": " << x << ", " << y;
                } else if (x < 7 || x > 41 || y < 7 || y > 31) {
                    ASSERT_EQ(pixels[y * W + x], texel) << byUpdate << ": " << x << ", " << y;
                }
            }
    }
}

TEST_F(GlDrawTest, TheWindowIsNotDepthTestedAgainstADepthTextureThatWentWithItsRenderTarget) {
    const auto [target, toTarget, toWindow, nearItems] = MakeDepthTarget();
    g_drawCore.geosets[11] = MakeGeoset(GR_FVF_POSITION, Quad(0, 0, W, H, 0.7f), QUAD_INDICES);
    auto release = DdiMake<DdiCmdRelease>(DDI_CMD_RELEASE);
    release.kind = DDI_ID_TEXTURE;
    release.id   = 5;
    Items farItems;
    farItems << State(1) << Group(0) << Item(11);
    // The target, the only one of its size, goes before the window is drawn (once while the window's
    // draws test against its depth, once before they start to): its depth texture goes with it, and
    // the window is drawn whole rather than tested against a texture name GL has given up.
    for (const bool testing : {true, false}) {
        DdiBlock block;
        block.Add(DrawClear(0xFF000000)).Add(toTarget).Add(DrawClear(0xFF000000)).Add(nearItems.Batch()).Add(toWindow);
        if (testing)
            block.Add(farItems.Batch());
        ASSERT_EQ(block.Add(DrawClear(0xFF000000, GR_CLEAR_COLOR)).Add(release).Add(farItems.Batch()).Run(),
                  DDI_RESULT_OK)
            << testing;
        EXPECT_EQ(m_context->rtDepthTexture, 0u) << testing;
        EXPECT_EQ(m_context->fragmentState.discardSettings[2], 0.0f) << testing;
        const std::vector<u32> pixels = Pixels();
        for (u32 y = 0; y < H; ++y)
            for (u32 x = 0; x < W; ++x)
                ASSERT_NE(pixels[y * W + x], 0xFF000000u) << testing << ": " << x << ", " << y;
    }
    // A new target of the size, only cleared, while the window still tested against the old depth:
    // the window is tested against the new target's depth (all far), not against the empty unit.
    GlScriptedCore::Get().textures[6] = target;
    auto toNew           = toTarget;
    toNew.colorTextureId = 6;
    ASSERT_EQ(DdiBlock().Add(DrawClear(0xFF000000)).Add(toTarget).Add(DrawClear(0xFF000000)).Add(nearItems.Batch())
                  .Add(toWindow).Add(farItems.Batch()).Add(release).Add(toNew).Add(DrawClear(0xFF000000))
                  .Add(toWindow).Add(DrawClear(0xFF000000, GR_CLEAR_COLOR)).Add(farItems.Batch()).Run(),
              DDI_RESULT_OK);
    EXPECT_NE(m_context->rtDepthTexture, 0u);
    const std::vector<u32> pixels = Pixels();
    for (u32 y = 0; y < H; ++y)
        for (u32 x = 0; x < W; ++x)
            ASSERT_NE(pixels[y * W + x], 0xFF000000u) << "new target: " << x << ", " << y;
}

// ---- State commands ----------------------------------------------------------------------------------------
TEST_F(GlDrawTest, LightFogAndHazeCommandsStoreTheirValues) {
    ASSERT_EQ(DdiBlock().Add(Light(31, GL_LIGHT_OMNI, {0.25f, 0.5f, 0.75f}, {0.1f, 0.2f, 0.3f}, {1, 2, 3}, 1e30f)).Run(),
              DDI_RESULT_OK);
    const GlLight& light = m_context->lights[31];
    EXPECT_EQ(light.type, GL_LIGHT_OMNI);
    EXPECT_EQ(light.range, 1e19f);
    EXPECT_FLOAT_EQ(light.rangeScale, 3.2e-29f);
    EXPECT_FLOAT_EQ(1.0f / light.rangeScale, 3.125e28f);
    EXPECT_EQ((std::vector<float>(light.diffuse, light.diffuse + 4)), (std::vector<float>{0.25f, 0.5f, 0.75f, 0}));
    EXPECT_EQ((std::vector<float>(light.ambient, light.ambient + 4)), (std::vector<float>{0.1f, 0.2f, 0.3f, 0}));
    EXPECT_EQ((std::vector<float>(light.position, light.position + 3)), (std::vector<float>{1, 2, 3}));

    ASSERT_EQ(DdiBlock().Add(Fog(0xFF336699, 10, 30)).Run(), DDI_RESULT_OK);
    EXPECT_EQ(m_context->fogEnabled, 1u);
    EXPECT_EQ((std::vector<float>(m_context->fogParams, m_context->fogParams + 4)),
              (std::vector<float>{10, 30, 0.05f, 1.5f}));
    EXPECT_FLOAT_EQ(m_context->fogColor[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(m_context->fogColor[2], 0x99 / 255.0f);
    EXPECT_EQ(m_context->fogArgb, 0xFF336699u);
    // End 0 turns fog off and keeps the colour; so does an end before the start.
    for (const auto& off : {Fog(0xFF000000, 10, 0), Fog(0xFF000000, 30, 10)}) {
        ASSERT_EQ(DdiBlock().Add(off).Run(), DDI_RESULT_OK);
        EXPECT_EQ(m_context->fogEnabled, 0u);
        EXPECT_FLOAT_EQ(m_context->fogColor[0], 0x33 / 255.0f);
        EXPECT_EQ(m_context->fogArgb, 0xFF336699u);
    }

    ASSERT_EQ(DdiBlock().Add(Haze(0, 100)).Run(), DDI_RESULT_OK);
    EXPECT_TRUE(m_context->hazeEnabled);
    EXPECT_EQ((std::vector<float>(m_context->hazeParams, m_context->hazeParams + 4)),
              (std::vector<float>{0, 0.005f, 0.01f, 1}));
    ASSERT_EQ(DdiBlock().Add(Haze(50, 50)).Run(), DDI_RESULT_OK);
    EXPECT_FALSE(m_context->hazeEnabled);

    // Clip planes outside a frame are only kept; in a frame they are in force.
    ASSERT_EQ(DdiBlock().Add(ClipPlanes({{0, 0, 1, 0}}, 0)).Run(), DDI_RESULT_OK);
    EXPECT_EQ(m_context->clipPlanes, 0u);
    EXPECT_EQ(m_context->clipPlaneArray.size(), 1u);
    ASSERT_EQ(DdiBlock().Add(ClipPlanes({{0, 0, 1, 0}, {0, 1, 0, 0}})).Run(), DDI_RESULT_OK);
    EXPECT_EQ(m_context->clipPlanes, 2u);
    EXPECT_EQ(m_context->clipPlaneArray[1][1], 1.0f);
}

TEST_F(GlDrawTest, UniformWritesReachGlOnlyWhenTheirTableSaysTheValueChanged) {
    // A program record of its own: only its tables matter, GL's answers to the locations do not.
    GlProgram  record;
    GlProgram* saved                 = m_context->drawSelected.program;
    m_context->drawSelected.program  = &record;
    const float nan                  = std::nanf("");
    const float one[4] = {1, 2, 3, 4}, zero[4] = {0, 0, 0, 0}, negativeZero[4] = {-0.0f, 0, 0, 0};
    const float nans[4] = {nan, 0, 0, 0};
    std::vector<float> rows(4 * 12, 0.5f);
    struct Row {
        const char*         what;
        std::function<void()> write;  // done twice
        u32                 calls;     // GL calls of both
    } table[] = {
        {"a value: sent once", [&] { GlUniformSet(m_context, 7, one); }, 1},
        {"a value equal to the table's zero: never sent", [&] { GlUniformSet(m_context, 8, zero); }, 0},
        {"-0 against the table's 0: bit patterns differ", [&] { GlUniformSet(m_context, 9, negativeZero); }, 1},
        {"a constant -0 against 0: equal floats", [&] { GlUniformSetConst(m_context, 9, negativeZero); }, 0},
        {"a constant NaN: always sent", [&] { GlUniformSetConst(m_context, 10, nans); }, 2},
        {"beyond the table: always sent", [&] { GlUniformSet(m_context, 300, one); }, 2},
        {"an array inside the table: sent once", [&] { GlUniformSetArray(m_context, 3u << 16 | 20, rows.data()); }, 1},
        {"an array reaching past location 255: always sent",
         [&] { GlUniformSetArray(m_context, 12u << 16 | 250, rows.data()); }, 2},
        {"an array beyond the table: always sent", [&] { GlUniformSetArray(m_context, 2u << 16 | 400, rows.data()); }, 2},
        {"no location: nothing", [&] { GlUniformSet(m_context, GL_LOCATION_NONE, one); }, 0},
    };
    for (const Row& row : table) {
        GlShimClear();
        row.write();
        row.write();
        EXPECT_EQ(GlShimCount("glUniform4f") + GlShimCount("glUniform4fv"), row.calls) << row.what;
    }
    EXPECT_EQ(record.values[255][0], 0.5f) << "the in-table rows of the array past 255 are stored";
    while (glGetError() != GL_NO_ERROR) {
    }
    m_context->drawSelected.program = saved;
}

TEST(GlDrawTime, RestartsEveryEightHours) {
    constexpr u64 HOUR = 36000000000ull;
    EXPECT_EQ(GlDrawTime(17 * HOUR), 3600.0f) << "9 hours after an 8-hour boundary";
    EXPECT_EQ(GlDrawTime(8 * HOUR), 0.0f);
    EXPECT_EQ(GlDrawTime(8 * HOUR - 10000000), 28799.0f);
}

// ---- Matrices ---------------------------------------------------------------------------------------------
TEST(GlMatrix, InverseTimesMatrixIsTheIdentityAlsoForMirrors) {
    struct Row {
        const char* what;
        float       m[16];
        bool        singular;
    } rows[] = {
        {"rotation and translation", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, -3, 2, 1}, false},
        {"mirror in x (negative determinant)", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 64, 0, 0, 1}, false},
        {"perspective with depth", {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.01f, 1, 0, 0, -0.1f, 0}, false},
        {"mirrored shear", {2, 0.5f, 0, 0, 0, -3, 0, 0, 1, 0, 0.25f, 0, 0, 0, 0, 1}, false},
        {"tiny determinant", {1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1}, true},
        {"singular", {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}, true},
    };
    for (const Row& row : rows) {
        float inverse[16];
        std::memcpy(inverse, row.m, sizeof(inverse));
        GlMatrixInvert(inverse);
        if (row.singular) {
            for (float v : inverse)
                EXPECT_EQ(v, 0.0f) << row.what;
            continue;
        }
        float product[16];
        GlMatrixMultiply(product, row.m, inverse);
        for (u32 i = 0; i < 16; ++i)
            EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << row.what << " element " << i;
        GlMatrixMultiply(product, inverse, row.m);
        for (u32 i = 0; i < 16; ++i)
            EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << row.what << " element " << i;
    }
    float m[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    GlMatrixTranspose(m);
    EXPECT_EQ(m[1], 4.0f);
    EXPECT_EQ(m[4], 1.0f);
    EXPECT_EQ(m[14], 11.0f);
    EXPECT_EQ(m[15], 15.0f);
}

}  // namespace
