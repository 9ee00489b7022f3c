// Debug modes on the recording back end: the overlay switch of every mode change, the forced
// clear, the layers' materials and single-colour textures (decoded by libsquish) and the
// material selection rule.
#include "GrTextureKit.h"

#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Shader/GrShaderStage.h"

#include <squish.h>

#include <cstdlib>
#include <vector>

namespace {

// Runs a device on the recording back end through debug modes 0 to 5 and checks both what the
// device sends and what its debug layer holds. Setting a mode replaces the layer or leaves none. A
// test then reads the layer through the device's id, or filters the recorder's blocks by command
// type after a flush. The fixture counts live materials before a test sets any mode, and the
// teardown expects that count again, so a layer that keeps a material fails whichever test made
// it. Tests that read the recorder depend on it being emptied between steps.
class GrDebugTest : public grtexkit::GrTextureTest {
protected:
    void SetUp() override {
        GrTextureTest::SetUp();
        m_materialsBefore = IGrMaterialGetLiveCount();
    }
    void TearDown() override {
        // The last test closes the device itself and nulls the handle, so mode 0 is set only while
        // a device remains.
        if (m_device)
            GrDeviceSetDebugMode(m_device, 0);  // the layer's textures go before the live count is checked
        EXPECT_EQ(IGrMaterialGetLiveCount(), m_materialsBefore);
        GrTextureTest::TearDown();
    }
    // Borrowed pointer, null in modes without a layer. The next mode change may replace the layer,
    // so fetch it again after each one.
    CIGrDebugLayer* Layer() const { return IGrDeviceFromId(m_id)->m_debugLayer; }
    // The overlay switches and clears received since the last clear of the recorder.
    std::vector<Rec> Of(u32 type) {
        // Commands reach the recorder only when the device is flushed, so the records are read
        // after this.
        EXPECT_TRUE(GrDeviceFlush(m_device));
        std::vector<Rec> out;
        for (const Rec& rec : Records())
            if (rec.type == type)
                out.push_back(rec);
        // Drops blocks of every type, not just the requested one. A second call for another type
        // sees only what was sent after this one.
        GrRecordClearBlocks();
        return out;
    }

    u32 m_materialsBefore = 0;
};

TEST_F(GrDebugTest, EverySwitchQueuesTheOverlaySwitchOnTheTextureQueue) {
    struct Row {
        u32  mode;
        bool layer, forceClear;
    };
    // From 1 to 0 and between 2 and 4 the overlay is switched off again (value 0).
    const Row rows[] = {{1, false, false}, {0, false, false}, {2, true, true}, {4, true, false}, {2, true, true},
                        {1, false, false}, {5, true, false},  {3, true, true}, {3, true, true},  {0, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        GrDeviceSetDebugMode(m_device, row.mode);
        EXPECT_EQ(GrDeviceGetDebugMode(m_device), row.mode);
        const std::vector<Rec> huds = Of(DDI_CMD_PERF_HUD);
        ASSERT_EQ(huds.size(), 1u);
        EXPECT_EQ(huds[0].queue, GR_QUEUE_TEXTURE);
        EXPECT_EQ(huds[0].bytes, 12u);
        EXPECT_EQ(Payload<DdiCmdValue>(huds[0]).value, row.mode == 1 ? 1u : 0u);
        ASSERT_EQ(Layer() != nullptr, row.layer);
        if (row.layer) {
            EXPECT_EQ(Layer()->m_forceClear, row.forceClear ? 1u : 0u);
            // The count of 1 also shows that reading the layer through the device adds no
            // reference.
            EXPECT_EQ(Layer()->RefCount(), 1);  // the device's reference alone
        }
    }
}

TEST_F(GrDebugTest, ModesTwoAndThreeClearColourToDarkBlueOnEveryClear) {
    struct Row {
        u32 mode, flags, color;  // given
        u32 sentFlags, sentColor;
    };
    // In modes 2 and 3 the colour flag is added to whatever was asked and the given colour is
    // replaced, even where colour was already being cleared: 0xFFFFFFFF goes out as 0x00000080.
    // The other modes pass flags and colour through unchanged.
    const Row rows[] = {
        {0, GR_CLEAR_DEPTH, 0x00FF0000, GR_CLEAR_DEPTH, 0x00FF0000},
        {1, GR_CLEAR_DEPTH, 0x00FF0000, GR_CLEAR_DEPTH, 0x00FF0000},
        {2, GR_CLEAR_DEPTH, 0x00FF0000, GR_CLEAR_DEPTH | GR_CLEAR_COLOR, GR_DEBUG_CLEAR_ARGB},  // depth alone
        {2, GR_CLEAR_COLOR | GR_CLEAR_STENCIL, 0xFFFFFFFF, GR_CLEAR_COLOR | GR_CLEAR_STENCIL, 0x00000080},
        {3, GR_CLEAR_STENCIL, 0x12345678, GR_CLEAR_STENCIL | GR_CLEAR_COLOR, 0x00000080},
        {4, GR_CLEAR_DEPTH, 0x00FF0000, GR_CLEAR_DEPTH, 0x00FF0000},
        {5, GR_CLEAR_COLOR, 0x00FF0000, GR_CLEAR_COLOR, 0x00FF0000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " flags " << row.flags);
        GrDeviceSetDebugMode(m_device, row.mode);
        // Empties the recorder after the mode change, so that the single clear expected below is
        // the one this row issues.
        GrRecordClearBlocks();
        GrDeviceClear(m_device, row.flags, &row.color);
        const std::vector<Rec> clears = Of(DDI_CMD_CLEAR);
        ASSERT_EQ(clears.size(), 1u);
        const auto cmd = Payload<DdiCmdClear>(clears[0]);
        EXPECT_EQ(cmd.clearFlags, row.sentFlags);
        EXPECT_EQ(cmd.argbColor, row.sentColor);
        GrDeviceEndFrame(m_device);
    }
}

// The layers' materials as the back ends would see them, and their textures' pixels: libsquish's
// decode of each DXT1 block is the colour of the table within R5G6B5 rounding and is what the
// image library itself decodes, byte for byte.
TEST_F(GrDebugTest, LayersHoldTheirMaterialsOverSingleColourTextures) {
    // Isolates the culling bits, so that an entry's other shader flags do not disturb the
    // comparison.
    constexpr u32 CULL_MASK = GR_SHADER_CULL_CCW | GR_SHADER_CULL_CW | GR_SHADER_CULL_NONE;
    struct Row {
        u32              mode;
        u32              entries;
        std::vector<u32> colors;   // per entry, its layers' colours bottom first
        u32              layers;
        bool             wireframe;
    };
    const Row rows[] = {
        {2, 2, {0x202020, 0x202020}, 1, false},
        {3, 2, {0x202020, 0x202020, 0x202020, 0x202020}, 2, true},
        {4, 2, {0xE0E0FF, 0x303030, 0xE0E0FF, 0x303030}, 2, true},
        {5, 6, {0xE0E0E0, 0x00A0FF, 0xFF0000, 0xFF0000, 0xE000E0, 0xE000E0}, 1, false},
    };
    // Taken before the first layer exists, as the baseline for the check after the last one is
    // gone.
    const u32 texturesBefore = IGrTextureGetLiveCount();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        GrDeviceSetDebugMode(m_device, row.mode);
        const CIGrDebugLayer* layer = Layer();
        ASSERT_NE(layer, nullptr);
        ASSERT_EQ(layer->m_entryCount, row.entries);
        for (u32 e = 0; e < row.entries; ++e) {
            SCOPED_TRACE(e);
            const CIGrDebugLayer::Entry& entry = layer->m_entries[e];
            ASSERT_NE(entry.m_material, nullptr);
            // Entries come in pairs: the even one culls, the odd one is its twin without culling
            // and with bit 0x80 added to the material flags.
            EXPECT_EQ(entry.materialFlags, (e & 1) ? 0x180u : 0x100u);
            EXPECT_EQ(entry.shaderFlags & CULL_MASK, (e & 1) ? GR_SHADER_CULL_NONE : GR_SHADER_CULL_CCW);
            EXPECT_EQ((entry.shaderFlags & GR_SHADER_WIREFRAME) != 0, row.wireframe);
            u32        count = 0;
            const u32* ids   = nullptr;
            g_grCoreCallbacks.MaterialGetTextures(entry.textureSetId, &count, &ids);
            ASSERT_EQ(count, row.layers);
            for (u32 t = 0; t < count; ++t) {
                // The colours lie entry by entry. In mode 4, with two layers, entry 1 starts at
                // index 2: 0xE0E0FF at the bottom, 0x303030 above it.
                const u32 color = row.colors[e * row.layers + t];
                SCOPED_TRACE(testing::Message() << "layer " << t << " colour " << std::hex << color);
                const Desc desc = DescOf(ids[t]);
                EXPECT_EQ(desc.dims[0], 4u);
                EXPECT_EQ(desc.dims[1], 4u);
                EXPECT_EQ(desc.levels, 1u);
                // A 4 by 4 texture with one level is exactly one DXT1 block of 8 bytes.
                u8 block[8];
                DdiTextureBlt(ids[t], block, GR_FORMAT_DXT1, 8, 0);
                u8 rgba[16 * 4];
                squish::Decompress(rgba, block, squish::kDxt1);
                u32 own[16];
                // The same texels through the library's own decoder, with rows of four 32-bit
                // pixels, hence a pitch of 16.
                DdiTextureBlt(ids[t], own, GR_FORMAT_A8R8G8B8, 16, 0);
                for (u32 i = 0; i < 16; ++i) {
                    const u8* p = rgba + i * 4;
                    // Five bits put neighbouring levels about 8 apart, so the nearest is within 4.
                    // Green has six bits, levels about 4 apart, and gets 2. Red 0xE0 (224), for
                    // example, becomes level 27, which expands to 222.
                    EXPECT_LE(std::abs((int)p[0] - (int)(color >> 16 & 0xFF)), 4);
                    EXPECT_LE(std::abs((int)p[1] - (int)(color >> 8 & 0xFF)), 2);
                    EXPECT_LE(std::abs((int)p[2] - (int)(color & 0xFF)), 4);
                    // libsquish writes bytes in the order R, G, B, A, so they are packed into an
                    // A8R8G8B8 word before comparing.
                    EXPECT_EQ(own[i], (u32)p[3] << 24 | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2]) << i;
                }
            }
        }
        if (row.mode == 3) {  // one texture under both layers
            u32        count = 0;
            const u32* ids   = nullptr;
            g_grCoreCallbacks.MaterialGetTextures(layer->m_entries[0].textureSetId, &count, &ids);
            EXPECT_EQ(ids[0], ids[1]);
        }
    }
    // The next layer let go of the previous one's materials and textures.
    GrDeviceSetDebugMode(m_device, 1);
    // Mode 1 has no layer, so both counts must be back where they were before mode 2.
    EXPECT_EQ(IGrTextureGetLiveCount(), texturesBefore);
    EXPECT_EQ(IGrMaterialGetLiveCount(), m_materialsBefore);
}

TEST_F(GrDebugTest, SelectMaterialPicksTheEntryOfCullingTranslucencyAndSortFlags) {
    constexpr u32 T = GR_SHADER_TRANSLUCENT, NOCULL = GR_MATERIAL_DISABLE_CULLING;
    struct Row {
        u32 mode, shaderFlags, materialFlags;
        u32 entry;
    };
    // In mode 5 the entry is a base plus 1 when culling is disabled. The base is 0 for opaque, 2
    // for translucent and 4 once a sort flag is set, which outranks translucency: T with 0x80000
    // and NOCULL gives 4 + 1 = 5.
    const Row rows[] = {
        {2, 0, 0, 0},         {2, 0, NOCULL, 1},           {2, T, 0x20000, 0},  // only culling counts
        {3, T, NOCULL | 0x40000, 1},                        {4, 0, 0, 0},           {4, T, NOCULL, 1},
        {5, 0, 0, 0},         {5, 0, NOCULL, 1},           {5, T, 0, 2},        {5, T, NOCULL, 3},
        {5, 0, 0x20000, 4},   {5, T, 0x80000 | NOCULL, 5}, {5, 0, 0x40000 | NOCULL, 5},
        {5, T, 0x10000 | 0x100000, 2},  // neither sort flag: the translucent pair
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " shader " << std::hex << row.shaderFlags
                                        << " material " << row.materialFlags);
        // Rows of one mode stand together and share a layer, so selecting must not change its
        // entries.
        if (GrDeviceGetDebugMode(m_device) != row.mode)
            GrDeviceSetDebugMode(m_device, row.mode);
        CIGrDebugLayer* layer = Layer();
        // All four words are passed by address and overwritten. The two flag words are also the
        // input that picks the entry, while the ids start as values that show whether they were
        // replaced.
        u32 shaderId = 0xDEAD, shaderFlags = row.shaderFlags, textureSetId = 0xBEEF, materialFlags = row.materialFlags;
        layer->SelectMaterial(&shaderId, &shaderFlags, &textureSetId, &materialFlags);
        const CIGrDebugLayer::Entry& entry = layer->m_entries[row.entry];
        EXPECT_EQ(shaderId, entry.shaderId);
        EXPECT_EQ(shaderFlags, entry.shaderFlags);
        EXPECT_EQ(textureSetId, entry.textureSetId);
        // The caller's material flags do not survive: a sort flag picks the entry and is then
        // replaced by the entry's own flags.
        EXPECT_EQ(materialFlags, entry.materialFlags);
    }
}

TEST_F(GrDebugTest, ALayerGoesWithItsDeviceAndAMissingMaterialAsserts) {
    GrDeviceSetDebugMode(m_device, 2);
    CIGrDebugLayer* layer = Layer();
    // EXPECT_EXIT runs this in a child process, so the cleared pointer never reaches the parent's
    // layer, whose material is still released normally below. Disabled culling selects entry 1,
    // the one emptied.
    const auto selectMissing = [layer] {
        layer->m_entries[1].m_material = nullptr;
        u32 words[4] = {0, 0, 0, GR_MATERIAL_DISABLE_CULLING};
        layer->SelectMaterial(&words[0], &words[1], &words[2], &words[3]);
    };
    EXPECT_EXIT(selectMissing(), testing::ExitedWithCode(1), "m_material");
    const u32 materialsBefore = IGrMaterialGetLiveCount();
    GrDeviceSetDebugMode(m_device, 5);
    // Mode 5 replaces the two materials of mode 2 with its own six.
    EXPECT_EQ(IGrMaterialGetLiveCount(), materialsBefore - 2 + 6);
    // The device holds the layer's only reference, so closing it while mode 5 is active must
    // release all six materials.
    HandleClose(m_device);
    // Keeps the teardown from setting a mode on the closed handle.
    m_device = nullptr;
    EXPECT_EQ(IGrMaterialGetLiveCount(), m_materialsBefore);
}

}  // namespace
