// Materials: layers dropped below a load, one object per content, sort orders and their logs,
// material flags as the shader flags the back ends receive, texture sets through core callback
// slot 0 and shaders through slots 23 and 29.
#include "GrMaterialKit.h"
#include "GrTexOpNames.h"

#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <string>
#include <vector>

namespace {

using namespace grtexkit;

class GrMaterialTest : public GrMaterialKitTest {
protected:
    // One layer per operation, each over a texture of its own.
    HGrMaterial Layers(std::vector<u32> ops, u32 flags = 0, u32 sortOrder = GR_SORT_DEFAULT) {
        std::vector<HGrTexture> textures;
        for (size_t i = 0; i < ops.size(); ++i)
            textures.push_back(Texture());
        return Keep(GrMaterialCreate((u32)ops.size(), textures.data(), ops.data(), nullptr, nullptr, nullptr, flags,
                                     sortOrder));
    }

    // The texture ids a back end reads through slot 0.
    static std::vector<u32> TextureIds(HGrMaterial material) {
        u32        count = 0;
        const u32* ids   = nullptr;
        g_grCoreCallbacks.MaterialGetTextures(Info(material).textureSetId, &count, &ids);
        return std::vector<u32>(ids, ids + count);
    }
    static u32 IdOf(HGrTexture texture) { return IGrTextureGetId(IGrTextureFromHandle(texture)); }
    // A pass through slot 23 with the back end's record limit.
    struct Pass {
        u32                         result, count, shaderFlags, targetMask, last;
        std::vector<DdiShaderStage> records;
    };
    static Pass PassOf(u32 shaderId, u32 pass, u32 limit) {
        Pass                        out{};
        std::vector<u32>            counts(pass + 1, 0);
        std::vector<DdiShaderStage> stages(16);
        counts[pass] = limit;
        out.last     = 7;
        out.result   = g_grCoreCallbacks.ShaderGetPassState(shaderId, pass, counts.data(), stages.data(),
                                                            &out.shaderFlags, &out.targetMask, &out.last);
        out.count    = counts[pass];
        out.records.assign(stages.begin(), stages.begin() + out.count);
        return out;
    }
};

TEST_F(GrMaterialTest, ALoadAboveTheBottomDropsTheLayersBelowIt) {
    HGrTexture       tex[3]  = {Texture(0xFF000001), Texture(0xFF000002), Texture(0xFF000003)};
    const u32        ops[3]  = {BLEND, LOAD, ADD};
    const u32        flags[] = {GR_TEXFLAG_CLAMP_U, GR_TEXFLAG_CLAMP_V, 0};
    const s32        array[] = {1, 0, 0};  // the dropped layer's array would leave a gap
    HGrMaterial      m       = Keep(GrMaterialCreate(3, tex, ops, flags, array, nullptr, 0, GR_SORT_DEFAULT));
    const RenderInfo info    = Info(m);
    EXPECT_EQ(TextureIds(m), (std::vector<u32>{IdOf(tex[1]), IdOf(tex[2])}));
    const Pass pass = PassOf(info.shaderId, 0, 8);
    ASSERT_EQ(pass.count, 3u);  // two stages and the terminator: the load now at the bottom
    EXPECT_EQ(pass.records[0].colorOp, LOAD);
    EXPECT_EQ(pass.records[0].texFlags & (GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V), GR_TEXFLAG_CLAMP_V);
    EXPECT_EQ(pass.records[1].colorOp, ADD);
    EXPECT_EQ(pass.records[2].colorOp, LOAD);  // the frame is replaced
    EXPECT_EQ(info.shaderFlags & GR_SHADER_TRANSLUCENT, 0u);
    EXPECT_EQ(info.sortOrder, 2u);
    EXPECT_EQ(GrMaterialGetTexArrayRange(IGrMaterialFromHandle(m)), 1u);
    // A load at the bottom drops nothing.
    EXPECT_EQ(TextureIds(Layers({LOAD, ADD, MOD})).size(), 3u);
    // Only a plain load hides what is below: an alpha-tested one lets it through.
    EXPECT_EQ(TextureIds(Layers({ADD, GR_TEXOP_LOAD_ALPHA_TEST, MOD})).size(), 3u);
    EXPECT_EQ(TextureIds(Layers({ADD, MOD, LOAD, LOAD})).size(), 1u);  // the topmost load counts
}

TEST_F(GrMaterialTest, EqualCreationsShareOneObjectAndEachHandleHoldsIt) {
    HGrTexture  tex = Texture();
    const u32   op  = ADD;
    HGrMaterial a   = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT);
    HGrMaterial b   = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT);
    EXPECT_NE(a, b);
    EXPECT_EQ(IGrMaterialFromHandle(a), IGrMaterialFromHandle(b));
    EXPECT_EQ(IGrMaterialGetLiveCount(), m_materialsBefore + 1);
    const RenderInfo before = Info(a);
    HandleClose(a);
    const RenderInfo after = Info(b);  // still usable
    EXPECT_EQ(after.shaderId, before.shaderId);
    EXPECT_EQ(after.textureSetId, before.textureSetId);
    EXPECT_TRUE(GrMaterialIsReadyHandle(b));
    // Another texture, flag or sort order makes another material; the shader and set are shared
    // where they are equal.
    HGrTexture  other = Texture();
    HGrMaterial c     = Keep(GrMaterialCreate(1, &other, &op, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT));
    HGrMaterial d     = Keep(GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, GR_MATERIAL_HALF_COLOR, 0));
    HGrMaterial e     = Keep(GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, 15));
    EXPECT_NE(IGrMaterialFromHandle(c), IGrMaterialFromHandle(b));
    EXPECT_NE(IGrMaterialFromHandle(d), IGrMaterialFromHandle(b));
    EXPECT_NE(IGrMaterialFromHandle(e), IGrMaterialFromHandle(b));
    EXPECT_EQ(Info(c).shaderId, after.shaderId);
    EXPECT_NE(Info(c).textureSetId, after.textureSetId);
    EXPECT_EQ(Info(d).textureSetId, after.textureSetId);
    EXPECT_EQ(Info(e).shaderId, after.shaderId);
    HandleClose(b);
    // An equal creation with an unfit sort order is logged every time, also when it finds the
    // material the first one made.
    g_log.clear();
    HGrMaterial f = Keep(GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, 2));
    HGrMaterial g = Keep(GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, 2));
    EXPECT_EQ(IGrMaterialFromHandle(f), IGrMaterialFromHandle(g));
    EXPECT_EQ(Info(f).sortOrder, 11u);
    const std::u16string text = u"Sort order 2 not valid for translucent material";
    const size_t         at   = g_log.find(text);
    ASSERT_NE(at, std::u16string::npos);
    EXPECT_NE(g_log.find(text, at + 1), std::u16string::npos);
    // Null arrays count as zeros: the call with explicit zeros is the same material.
    const u32 zeroFlags = 0;
    const s32 zero      = 0;
    HGrMaterial h = Keep(GrMaterialCreate(1, &tex, &op, &zeroFlags, &zero, &zero, 0, 2));
    EXPECT_EQ(IGrMaterialFromHandle(h), IGrMaterialFromHandle(f));
}

// A layer material's translucency decides its default sort order; unfit orders are logged and
// replaced.
// Many creations, so that the creation index grows and its runs of neighbouring entries meet;
// then two thirds of the materials go away in between the others: every equal creation still
// finds its kept material, and a gone one is made anew (not some stale entry).
TEST_F(GrMaterialTest, EqualCreationsFindTheirMaterialWhileOthersComeAndGo) {
    struct Creation {
        std::vector<HGrTexture> textures;
        std::vector<u32>        ops, texFlags;
        u32                     flags;
    };
    std::vector<Creation> creations;
    std::vector<HGrTexture> pool;
    for (u32 i = 0; i < 48; ++i)
        pool.push_back(Texture(0xFF000000 | i));
    for (u32 i = 0; i < (u32)pool.size(); ++i) {
        for (u32 op : {LOAD, ADD, MOD, BLEND}) {
            for (u32 texFlags : {0u, (u32)GR_TEXFLAG_CLAMP_U})
                creations.push_back({{pool[i]}, {op}, {texFlags}, 0});
            creations.push_back({{pool[i]}, {op}, {0}, GR_MATERIAL_HALF_COLOR});
            creations.push_back({{pool[i], pool[(i + 1) % pool.size()]}, {op, ADD}, {0, 0}, 0});
        }
    }
    auto create = [](const Creation& c) {
        return GrMaterialCreate((u32)c.textures.size(), c.textures.data(), c.ops.data(), c.texFlags.data(),
                                nullptr, nullptr, c.flags, GR_SORT_DEFAULT);
    };
    const u32 count = (u32)creations.size();
    std::vector<HGrMaterial> first, second;
    for (const Creation& c : creations)
        first.push_back(create(c));
    EXPECT_EQ(IGrMaterialGetLiveCount(), m_materialsBefore + count);
    for (u32 i = 0; i < count; ++i) {
        second.push_back(create(creations[i]));
        ASSERT_EQ(IGrMaterialFromHandle(second[i]), IGrMaterialFromHandle(first[i])) << i;
    }
    EXPECT_EQ(IGrMaterialGetLiveCount(), m_materialsBefore + count);
    for (u32 i = 0; i < count; ++i) {
        if (i % 3) {
            HandleClose(first[i]);
            HandleClose(second[i]);
            first[i] = second[i] = nullptr;
        }
    }
    EXPECT_EQ(IGrMaterialGetLiveCount(), m_materialsBefore + (count + 2) / 3);
    for (u32 i = 0; i < count; ++i) {
        HGrMaterial again = create(creations[i]);
        if (first[i])
            ASSERT_EQ(IGrMaterialFromHandle(again), IGrMaterialFromHandle(first[i])) << i;
        else
            first[i] = again;
        Keep(i % 3 ? create(creations[i]) : again);
        ASSERT_EQ(IGrMaterialFromHandle(m_materials.back()), IGrMaterialFromHandle(first[i])) << i;
    }
    EXPECT_EQ(IGrMaterialGetLiveCount(), m_materialsBefore + count);
    for (u32 i = 0; i < count; ++i) {
        HandleClose(first[i]);
        if (second[i])
            HandleClose(second[i]);
    }
    // A load on top drops the layer below it: the one-layer material of the load, found again.
    const HGrTexture below[2] = {pool[0], pool[1]};
    const u32        ops[2]   = {ADD, LOAD};
    HGrMaterial      loaded   = Keep(GrMaterialCreate(2, below, ops, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT));
    HGrMaterial      single   = Keep(GrMaterialCreate(1, &pool[1], &LOAD, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT));
    EXPECT_EQ(IGrMaterialFromHandle(loaded), IGrMaterialFromHandle(single));
}

TEST_F(GrMaterialTest, SortOrdersAreChosenCheckedAndLogged) {
    const char16_t* const TRANSLUCENT = u" not valid for translucent material";
    const char16_t* const OPAQUE      = u" not valid for opaque material";
    struct Row {
        std::vector<u32>  ops;
        u32               flags, requested, sortOrder;
        bool              translucent, orderDependent;
        const char16_t*   log;  // after "Sort order %u"; null: nothing logged
    } rows[] = {
        {{LOAD}, 0, 0, 2, false, false, nullptr},
        {{BLEND}, 0, 0, 11, true, true, nullptr},
        {{ADD, ADD}, 0, 0, 11, true, false, nullptr},
        {{GR_TEXOP_LOAD_ALPHA_TEST}, 0, 0, 2, false, false, nullptr},
        {{BLEND}, 0, 2, 11, true, true, TRANSLUCENT},  // translucent at 1-3: 11
        {{BLEND}, 0, 1, 11, true, true, TRANSLUCENT},
        {{BLEND}, 0, 9, 9, true, true, nullptr},
        {{LOAD}, 0, 5, 2, false, false, OPAQUE},  // opaque outside 1-3 and 12-14: 2
        {{LOAD}, 0, 11, 2, false, false, OPAQUE},
        {{LOAD}, 0, 13, 13, false, false, nullptr},
        {{LOAD}, 0, 3, 3, false, false, nullptr},
        {{LOAD}, GR_MATERIAL_STENCIL_INCR, 0, 12, false, false, nullptr},
        {{BLEND}, GR_MATERIAL_STENCIL_INCR | GR_MATERIAL_STENCIL_DECR, 0, 12, true, true, nullptr},
        {{LOAD}, GR_MATERIAL_STENCIL_DECR, 0, 13, false, false, nullptr},
        {{LOAD}, GR_MATERIAL_STENCIL_TEST, 0, 14, false, false, nullptr},
    };
    for (const Row& row : rows) {
        g_log.clear();
        const RenderInfo info = Info(Layers(row.ops, row.flags, row.requested));
        EXPECT_EQ(info.sortOrder, row.sortOrder) << row.requested;
        EXPECT_EQ((info.shaderFlags & GR_SHADER_TRANSLUCENT) != 0, row.translucent) << row.requested;
        EXPECT_EQ((info.shaderFlags & GR_SHADER_ORDER_DEPENDENT) != 0, row.orderDependent) << row.requested;
        std::u16string expected;
        if (row.log) {
            expected = u"Sort order ";
            for (char c : std::to_string(row.requested))
                expected += (char16_t)c;
            expected += row.log;
        }
        EXPECT_EQ(g_log.find(u"Sort order") == std::u16string::npos, !row.log) << row.requested;
        if (row.log) {
            EXPECT_NE(g_log.find(expected), std::u16string::npos) << row.requested;
        }
    }
}

TEST_F(GrMaterialTest, StencilIncrementFlagGivesSortOrderTwelveAndTheIncrementMode) {
    const RenderInfo info = Info(Layers({LOAD}, GR_MATERIAL_STENCIL_INCR, GR_SORT_DEFAULT));
    EXPECT_EQ(info.sortOrder, 12u);
    EXPECT_EQ(info.shaderFlags & (GR_SHADER_STENCIL_INCR | GR_SHADER_STENCIL_DECR | GR_SHADER_STENCIL_TEST),
              GR_SHADER_STENCIL_INCR);
    EXPECT_EQ(info.materialFlags, GR_MATERIAL_STENCIL_INCR);
}

// The mapping as rows of (material flags, sort order) -> the shader flags under the creation mask.
TEST_F(GrMaterialTest, MaterialFlagsBecomeShaderFlags) {
    constexpr u32 CCW = GR_SHADER_CULL_CCW, CW = GR_SHADER_CULL_CW, NONE = GR_SHADER_CULL_NONE;
    const struct Row {
        u32 flags, sortOrder, shaderFlags;
    } rows[] = {
        {0, 0, CCW},
        {0x1, 0, CCW | 0x2},
        {0x2 | 0x4 | 0x2000, 0, CCW},  // waiting, depth equality and half colour map to nothing
        {0x8, 0, CCW | 0x20},
        {0x10, 0, CCW | 0x40},
        {0x20, 0, CCW | 0x80},
        {0x40, 0, CCW | 0x100},
        {0x80, 0, NONE},
        {0x80 | 0x200000, 0, NONE | 0x1000000},
        {0x200000, 0, CW | 0x1000000},
        {0x400, 0, CCW | 0x800 | 0x20000000},
        {0x8000, 0, CCW | 0x8000 | 0x20000000},
        {0x100000, 0, CCW | 0x800000},
        {0x100000 | 0x200000 | 0x400000, 0, CW | 0x800000},
        {0x200000 | 0x400000, 0, CW | 0x1000000},
        {0x400000, 0, CCW | 0x2000000},
        {0x10000, 0, CCW | 0x10000},
        {0x10000 | 0x100000, 0, CCW | 0x800000},  // the stencil modes take the place of 0x10000
        {0x10000 | 0x200000, 0, CW | 0x1000000},
        {0x10000 | 0x400000, 0, CCW | 0x2000000},
        {0x800000, 0, CCW | 0x20000},
        {0x1000000, 0, CCW | 0x80000},
        {0x2000000, 0, CCW | 0x80000000},
        {0xE0000 & ~0x10000, 0, CCW},
        {0, 1, CCW | 0x2000},
        {0, 2, CCW},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(GrMaterialFlagsToShaderFlags(row.flags, row.sortOrder), row.shaderFlags) << std::hex << row.flags;
        // And as a back end receives them with a pass of a plain load material.
        const RenderInfo info = Info(Layers({LOAD}, row.flags, row.sortOrder));
        const Pass       pass = PassOf(info.shaderId, 0, 8);
        EXPECT_EQ(pass.shaderFlags & GR_SHADER_CALLER_MASK, row.shaderFlags) << std::hex << row.flags;
        EXPECT_EQ(pass.shaderFlags, info.shaderFlags);
    }
}

// Material data keeps the low 24 bits and carries only anisotropy, the depth switches, no culling
// and the vertex-flag bit to the shader flags.
TEST(GrMaterialFlags, MaterialDataShadersTakeFiveFlags) {
    const struct {
        u32 flags, shaderFlags;
    } rows[] = {
        {0, 0},           {0x1, 0x2},      {0x20, 0x80},  {0x40, 0x100},        {0x80, 0x10},
        {0x4000, 0x1000}, {0x800000, 0},   {0x1000000, 0}, {0x2000000 | 0x1, 0x2}, {0x2 | 0x4 | 0x2000, 0},
        {0x1 | 0x20 | 0x40 | 0x80 | 0x4000, 0x2 | 0x80 | 0x100 | 0x10 | 0x1000},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GrMaterialFlagsToBinaryShaderFlags(row.flags), row.shaderFlags) << std::hex << row.flags;
}

TEST(GrMaterialFlagsDeathTest, MaterialDataRefusesTheFlagsOfOtherShaders) {
    for (u32 flag : {0x8u, 0x10u, 0x400u, 0x8000u, 0x10000u, 0x100000u, 0x200000u, 0x400000u})
        EXPECT_DEATH(GrMaterialFlagsToBinaryShaderFlags(flag), "!\\(materialFlags & invalidFlags\\)") << std::hex << flag;
}

TEST_F(GrMaterialTest, SortFlagsStayOnlyWithOrderDependentShaders) {
    EXPECT_EQ(Info(Layers({BLEND}, 0x40000)).materialFlags, 0x40000u);
    EXPECT_EQ(Info(Layers({ADD}, 0x40000 | 0x80000)).materialFlags, 0u);  // translucent, order free
    EXPECT_EQ(Info(Layers({LOAD}, 0x20000 | GR_MATERIAL_HALF_COLOR)).materialFlags, GR_MATERIAL_HALF_COLOR);
}

TEST_F(GrMaterialTest, SlotZeroGivesTheNewIdOfATextureThatGotItsOwnData) {
    const u32  dims[2] = {8, 8};
    HGrTexture shared  = GrTextureCreate(MakeImage(dims, 1, {0xFF102030}), GR_FORMAT_A8R8G8B8, dims, 1,
                                         GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_ENABLE_MODIFICATION);
    m_textures.push_back(shared);
    HGrTexture copy = GrTextureDuplicate(shared);
    m_textures.push_back(copy);
    HGrTexture  tex[2] = {Texture(), copy};
    const u32   ops[2] = {LOAD, ADD};
    HGrMaterial m      = Keep(GrMaterialCreate(2, tex, ops, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT));
    const u32   oldId  = IdOf(copy);
    EXPECT_EQ(TextureIds(m), (std::vector<u32>{IdOf(tex[0]), oldId}));
    IGrTextureResetFrameCost();
    GrTextureAdjust(copy, 0.25f, 1, 0, 1, 1);  // the duplicate gets data of its own
    ASSERT_NE(IdOf(copy), oldId);
    EXPECT_EQ(TextureIds(m), (std::vector<u32>{IdOf(tex[0]), IdOf(copy)}));
    EXPECT_EQ(IdOf(shared), oldId);
}

TEST_F(GrMaterialTest, RenderTargetTexturesAreMarkedInTheTargetMask) {
    const u32   dims[2] = {16, 16};
    HGrTexture  target  = GrTextureCreateRenderTarget(dims, true);
    m_textures.push_back(target);
    HGrTexture  tex[3] = {Texture(), target, Texture()};
    const u32   ops[3] = {LOAD, MOD, ADD};
    HGrMaterial m      = Keep(GrMaterialCreate(3, tex, ops, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT));
    EXPECT_EQ(PassOf(Info(m).shaderId, 0, 8).targetMask, 0x2u);
}

TEST_F(GrMaterialTest, ShaderCallbacksAnswerForLayerShadersAndAssertOnOtherIds) {
    const RenderInfo info = Info(Layers({LOAD, ADD, MOD, BLEND}));
    EXPECT_EQ(g_grCoreCallbacks.ShaderQuery(info.shaderId), 0u);
    // Layer shaders always fit: the splitter cuts their passes to the limit, and the last pass
    // says so.
    std::vector<u32>            counts;
    std::vector<DdiShaderStage> stages(8);
    u32                         flags = 0, mask = 0, last = 0;
    for (u32 pass = 0; !last; ++pass) {
        ASSERT_LT(pass, 4u);
        counts.push_back(3);
        EXPECT_EQ(g_grCoreCallbacks.ShaderGetPassState(info.shaderId, pass, counts.data(), stages.data(), &flags,
                                                       &mask, &last),
                  1u);
        EXPECT_LE(counts[pass], 3u);
        EXPECT_EQ(flags, info.shaderFlags);
    }
    EXPECT_GE(counts.size(), 2u);
    u32        count = 0;
    const u32* ids   = nullptr;
    EXPECT_DEATH(g_grCoreCallbacks.MaterialGetTextures(info.textureSetId + 1000, &count, &ids), "ptr");
}

TEST_F(GrMaterialTest, ColourMaterialsLoadOpaqueColoursAndBlendTheOthers) {
    const struct Row {
        u32  argb, frameBlend;
        bool translucent;
        u32  sortOrder;
    } rows[] = {
        {0xFF00FF00, LOAD, false, 2},
        {0xFE00FF00, BLEND, true, 11},
        {0x00000000, BLEND, true, 11},
        {0x80FF0000, BLEND, true, 11},
    };
    for (const Row& row : rows) {
        HGrMaterial      m    = Keep(GrMaterialCreateColor(&row.argb));
        const RenderInfo info = Info(m);
        const Pass       pass = PassOf(info.shaderId, 0, 8);
        ASSERT_EQ(pass.count, 2u) << std::hex << row.argb;
        EXPECT_EQ(pass.records[1].colorOp, row.frameBlend) << std::hex << row.argb;
        EXPECT_EQ((info.shaderFlags & GR_SHADER_TRANSLUCENT) != 0, row.translucent);
        EXPECT_EQ(info.sortOrder, row.sortOrder);
        EXPECT_EQ(TextureIds(m).size(), 1u);
    }
    // The material keeps the texture it made; flags reach both.
    const u32   argb = 0xFF123456;
    HGrMaterial m    = Keep(GrMaterialCreateColor(&argb, GR_MATERIAL_DISABLE_CULLING, GR_TEXTURE_HIGH_DETAIL));
    EXPECT_EQ(Info(m).shaderFlags & GR_SHADER_CULL_NONE, GR_SHADER_CULL_NONE);
    const u32 id = TextureIds(m)[0];
    u32       desc[2], levels = 0, flags = 0;
    DdiTextureGetDesc(id, desc, &levels, &flags);
    EXPECT_EQ(flags & GR_TEXTURE_HIGH_DETAIL, GR_TEXTURE_HIGH_DETAIL);
}

// Explicit passes through slot 23: a pass that does not fit the back end's limit is answered with
// the default pass; null textures are no texture; equal creations share the shader.
TEST_F(GrMaterialTest, PassMaterialsAnswerEachPassWithinTheLimit) {
    HGrTexture  tex[4]   = {Texture(), nullptr, Texture(), Texture()};
    const u32   blends[] = {LOAD, GR_TEXOP_BLEND_INV_REV}, counts[] = {3, 1};
    const u32   colorOps[] = {LOAD, MOD, MOD, LOAD}, alphaOps[] = {KEEP, KEEP, KEEP, KEEP};
    const u32   args[] = {1, 0x10, 1, 3};
    HGrMaterial m = Keep(GrMaterialCreatePasses(2, blends, counts, 4, args, tex, colorOps, alphaOps, nullptr, nullptr,
                                                nullptr, 0, GR_SORT_DEFAULT));
    const RenderInfo info = Info(m);
    EXPECT_EQ(TextureIds(m), (std::vector<u32>{IdOf(tex[0]), IdOf(tex[2]), IdOf(tex[3])}));
    Pass tight = PassOf(info.shaderId, 0, 3);
    EXPECT_EQ(tight.result, 0u);
    ASSERT_EQ(tight.count, 2u);
    DdiShaderStage def[2];
    GrShaderDefaultPass(def);
    EXPECT_EQ(0, memcmp(tight.records.data(), def, sizeof def));
    Pass first = PassOf(info.shaderId, 0, 4);
    EXPECT_EQ(first.result, 1u);
    ASSERT_EQ(first.count, 4u);
    EXPECT_EQ(first.last, 0u);
    EXPECT_EQ(first.records[0].texLayer, 0);
    EXPECT_EQ(first.records[1].texLayer, -1);  // the stage without a texture
    EXPECT_EQ(first.records[2].texLayer, 1);
    Pass second = PassOf(info.shaderId, 1, 4);
    ASSERT_EQ(second.count, 2u);
    EXPECT_EQ(second.last, 1u);
    EXPECT_EQ(second.records[0].texLayer, 2);
    EXPECT_EQ(second.records[1].colorOp, BLEND);  // 21 reaches the back end as 7
    EXPECT_EQ(info.shaderFlags & GR_SHADER_TRANSLUCENT, 0u);  // the first pass loads
    HGrMaterial again = Keep(GrMaterialCreatePasses(2, blends, counts, 4, args, tex, colorOps, alphaOps, nullptr,
                                                    nullptr, nullptr, 0, GR_SORT_DEFAULT));
    EXPECT_EQ(IGrMaterialFromHandle(again), IGrMaterialFromHandle(m));
    EXPECT_EQ(IGrShaderGetKeptCount(GR_SHADER_KIND_PASSES), m_shadersBefore[GR_SHADER_KIND_PASSES] + 1);
}

TEST_F(GrMaterialTest, ProgramMaterialsCarryTheProgramIdsInTheirTerminators) {
    const u32          pixelCode[] = {0xFFFF0200, 0x0000FFFF}, vertexCode[] = {0xFFFE0200, 0x0000FFFF};
    HGrMaterialProgram pixel  = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, sizeof pixelCode, pixelCode, 0, nullptr);
    HGrMaterialProgram vertex = GrMaterialProgramCreate(GR_PROGRAM_VERTEX, sizeof vertexCode, vertexCode, 0, nullptr);
    const u32 pixelId  = IGrMaterialProgramFromHandle(pixel, DDI_ID_PIXEL_PROGRAM)->m_id;
    const u32 vertexId = IGrMaterialProgramFromHandle(vertex, DDI_ID_VERTEX_PROGRAM)->m_id;
    HGrTexture         tex[3]    = {Texture(), Texture(), Texture()};
    HGrMaterialProgram pixels[]  = {pixel, pixel};
    HGrMaterialProgram vertices[] = {nullptr, vertex};
    const u32          textureCount[] = {2, 1}, blends[] = {GR_TEXOP_ADD, GR_TEXOP_ADD};
    const s32          arrays[] = {0, 1, 0};
    HGrMaterial m = Keep(GrMaterialCreateProgram(2, pixels, vertices, textureCount, tex, nullptr, arrays, nullptr,
                                                 blends, 0, GR_SORT_DEFAULT));
    // The shader holds its own references: the material outlives the caller's program handles.
    HandleClose(pixel);
    HandleClose(vertex);
    const RenderInfo info  = Info(m);
    const Pass       first = PassOf(info.shaderId, 0, 8);
    ASSERT_EQ(first.count, 3u);  // a stage per texture and the terminator
    EXPECT_EQ(first.records[2].pixelProgram, (s32)pixelId);
    EXPECT_EQ(first.records[2].vertexProgram, -1);
    const Pass second = PassOf(info.shaderId, 1, 8);
    ASSERT_EQ(second.count, 2u);
    EXPECT_EQ(second.records[0].texLayer, 2);
    EXPECT_EQ(second.records[1].vertexProgram, (s32)vertexId);
    EXPECT_EQ(second.last, 1u);
    const u32 derived = GR_SHADER_PROGRAM | GR_SHADER_VERTEX_PROGRAM | GR_SHADER_TRANSLUCENT;
    EXPECT_EQ(info.shaderFlags & (derived | GR_SHADER_ORDER_DEPENDENT), derived);
    EXPECT_EQ(info.sortOrder, 11u);
    EXPECT_EQ(GrMaterialGetTexArrayRange(IGrMaterialFromHandle(m)), 2u);
    EXPECT_EQ(g_grCoreCallbacks.ShaderQuery(info.shaderId), 0u);
    const Pass tight = PassOf(info.shaderId, 0, 2);
    EXPECT_EQ(tight.result, 0u);
    EXPECT_EQ(tight.count, 2u);
}

using GrMaterialDeathTest = GrMaterialTest;

// A modifiable A8R8G8B8 texture of one colour, size x size.
HGrTexture Modifiable(u32 size, u32 argb) {
    const u32 dims[2] = {size, size};
    void**    bits    = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 1, nullptr);
    for (u32 i = 0; i < size * size; ++i)
        ((u32*)bits[0])[i] = argb;
    return GrTextureCreate(bits, GR_FORMAT_A8R8G8B8, dims, 1,
                           GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_NO_MIPS);
}

// A material that waits for its textures is ready once every texture is (the set then keeps
// that); one that does not wait is ready at once. Using the textures marks each of the set's ids
// used on the device.
TEST_F(GrMaterialTest, WaitingMaterialsAreReadyOnceTheirTexturesAreAndUseMarksTheirIds) {
    HGrTexture textures[2] = {Modifiable(16, 0xFF102030), Modifiable(16, 0xFF405060)};
    m_textures.insert(m_textures.end(), textures, textures + 2);
    // Changes beyond the frame's budget wait for the next frame: the first texture is not ready.
    HGrTexture spendA = Modifiable(128, 0x80FFFFFF), spendB = Modifiable(128, 0x80000000);
    const u32  pos[2] = {0, 0};
    while (IGrTextureGetFrameCost() < GR_TEXTURE_FRAME_BUDGET)
        GrTextureCopy(spendA, pos, spendB, GR_BLT_BLEND);
    GrTextureAdjust(textures[0], 0.25f, 1, 0, 1, 1);
    ASSERT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(textures[0])));

    const u32   ops[2] = {LOAD, MOD};
    HGrMaterial at     = Keep(GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT));
    HGrMaterial waits  = Keep(GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr,
                                               GR_MATERIAL_WAIT_FOR_TEXTURES, GR_SORT_DEFAULT));
    ASSERT_NE(IGrMaterialFromHandle(at), IGrMaterialFromHandle(waits));
    EXPECT_TRUE(GrMaterialIsReadyHandle(at));
    EXPECT_FALSE(GrMaterialIsReadyHandle(waits));
    EXPECT_FALSE(IGrMaterialFromHandle(waits)->m_textureSet->m_complete);

    IGrTextureResetFrameCost();
    IGrTextureEndFrame();
    EXPECT_TRUE(GrMaterialIsReadyHandle(waits));
    EXPECT_TRUE(IGrMaterialFromHandle(waits)->m_textureSet->m_complete);
    HandleClose(spendA);
    HandleClose(spendB);

    EXPECT_EQ(GrIdGetUsedCount(m_id), 0u);
    GrMaterialUseTextures(IGrMaterialFromHandle(waits), m_id, 3, 2.5f);
    EXPECT_EQ(GrIdGetUsedCount(m_id), 2u);
}

TEST_F(GrMaterialDeathTest, WrongArgumentsAssertWithTheirTexts) {
    HGrTexture tex[2] = {Texture(), Texture()};
    const u32  ops[2] = {ADD, GR_TEXOP_KEEP}, good[2] = {ADD, MOD};
    EXPECT_DEATH(GrMaterialCreate(2, tex, ops, nullptr, nullptr, nullptr, 0, 0), "texOp\\[layer\\] < GR_TEXOP_FIRST_EFFECT");
    EXPECT_DEATH(GrMaterialCreate(2, tex, good, nullptr, nullptr, nullptr, 0, GR_SORTS), "sortOrder < GR_SORTS");
    EXPECT_DEATH(GrMaterialCreate(0, tex, good, nullptr, nullptr, nullptr, 0, 0), "layerCount");
    EXPECT_DEATH(GrMaterialCreate(2, nullptr, good, nullptr, nullptr, nullptr, 0, 0), "texture");
    HGrTexture none[2] = {tex[0], nullptr};
    EXPECT_DEATH(GrMaterialCreate(2, none, good, nullptr, nullptr, nullptr, 0, 0), "tex");
    const s32 gap[2] = {0, 2};
    EXPECT_DEATH(GrMaterialCreate(2, tex, good, nullptr, gap, nullptr, 0, 0), "texArrayBits");
    const u32 identityOnly[2] = {0, GR_TEXFLAG_TEXTURE_IDENTITY};
    EXPECT_DEATH(GrMaterialCreate(2, tex, good, identityOnly, nullptr, nullptr, 0, 0), "GR_TEXFLAG_TEXTURE_IDENTITY");
}

}  // namespace
