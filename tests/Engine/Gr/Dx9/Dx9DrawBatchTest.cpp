// The draw batch on the layer: drawing order by sort key and vertex format, passes over a run,
// lights in slot order, texture layers past the material's, and a batch without a device.
#include "Dx9TestDevice.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Shader/GrShaderStage.h"

#include <array>
#include <string>
#include <vector>

namespace {

struct BatchCore {
    GlScriptedDraw              draw;
    u32                         passCount = 1;
    std::vector<std::u16string> logged;
};
BatchCore s_batch;

u32 BatchNoBinary(u32) {
    return 0;
}
const void* BatchNoChunk(u32, u32, u32* flags, u32* targetMask, u32* count, const u32** table) {
    *flags = *targetMask = *count = 0;
    *table                         = nullptr;
    return nullptr;
}
// Every pass: one texture stage from layer `pass` modulated with diffuse, then the blend entry.
u32 BatchPassState(u32, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* flags, u32*, u32* last) {
    if (pass >= s_batch.passCount || stageCounts[pass] < 2)
        return 0;
    stages[0]         = {0x1 | 0x2 | 0x400 | 0x800, 13, 13, 0, (s32)pass, 0, -1, -1, -1};
    stages[1]         = {0, 0, 0, 0, -1, GR_STAGE_NO_ARRAY, -1, -1, -1};
    stageCounts[pass] = 2;
    *flags            = 0;
    *last             = pass + 1 == s_batch.passCount;
    return 1;
}
void BatchGroupMatrices(u32, u32, u32* count, const float** out) {
    static const float IDENTITY_3X4[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    *count                              = 1;
    *out                                = IDENTITY_3X4;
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
        for (float& v : s_batch.draw.projection)
            v = 0;
        s_batch.draw.projection[0] = s_batch.draw.projection[5] = s_batch.draw.projection[10] =
            s_batch.draw.projection[15]                         = 1;
    }
    void TearDown() override {
        LogSinkUnregister(BatchLog);
        Dx9TestEnvironment::TearDown();
    }
    static const DdiCoreCallbacks* Table() {
        static DdiCoreCallbacks table = [] {
            DdiCoreCallbacks t      = GlScriptedCore::Get().Callbacks(&s_batch.draw);
            t.PerfAddCounter        = Dx9NoCounter;
            t.DeviceNotifyReset     = Dx9NoNotify;
            t.ShaderQuery           = BatchNoBinary;
            t.ShaderGetBinaryChunk  = BatchNoChunk;
            t.ShaderGetPassState    = BatchPassState;
            t.ModelGetGroupMatrices = BatchGroupMatrices;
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
    // A triangle list of n vertices in the core format `fvf` (positions only matter).
    static void Geoset(u32 id, u32 fvf, u32 vertexCount) {
        GlScriptedGeoset& g = s_batch.draw.geosets[id];
        g.fvf               = fvf;
        g.vertexCount       = vertexCount;
        g.vertices.assign((size_t)GrFvfGetStride(fvf) * vertexCount, 0);
        g.indices.clear();
        for (u32 i = 0; i < vertexCount; ++i)
            g.indices.push_back((u16)i);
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
    // The material has no textures: layers 0 and 1 bind none, each reported.
    EXPECT_EQ(s_batch.logged.size(), 2u);
    EXPECT_EQ(CountLogged("SetTexture(0, #"), 0u) << "nothing was bound, so nothing to clear";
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
    for (float mirror : {1.0f, -1.0f}) {
        const float view[16] = {mirror, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, -1, 2, 1};  // v x M, translation last
        const float projection[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0.25f, 0};
        std::memcpy(s_batch.draw.view, view, sizeof(view));
        std::memcpy(s_batch.draw.projection, projection, sizeof(projection));
        context->clipPlanes     = 1;
        context->clipPlaneArray = {{plane[0], plane[1], plane[2], plane[3]}};
        context->drawSelected.frustumId = DDI_INVALID_ID;
        ASSERT_EQ(Run({{1, 1}}), DDI_RESULT_OK);
        const float* vp = context->drawSelected.viewProj;
        for (const auto& p : {std::array<float, 4>{1, 2, 3, 1}, std::array<float, 4>{-4, 0.5f, 7, 1}}) {
            float z = 0;
            for (u32 k = 0; k < 4; ++k)
                z += p[k] * vp[k * 4 + 2];
            const float distance = p[0] * plane[0] + p[1] * plane[1] + p[2] * plane[2] + plane[3];
            EXPECT_NEAR(z, distance, 1e-4f) << "mirror " << mirror;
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

}  // namespace
