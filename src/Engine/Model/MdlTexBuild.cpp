/*
 * Turns the layers of a model material into a graphics-core material in a form the device can
 * draw. The effect, translucent and capture builders first try special forms such as shader data,
 * a program, passes or stages; those return null when the layers do not suit them or the device
 * refuses, and the next form is tried, down to plain layers. Materials are created through the
 * table s_gr, so tests can replace the core. The default textures and materials are made on first
 * use, shared, and closed by MdlTexShutdownDefaults.
 */
#include "Engine/Model/MdlTexBuild.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"

#include <algorithm>
#include <cstdio>

namespace {

// Without a device nothing can refuse the form yet: the device builds it when it draws it.
bool CorePrepare(HGrMaterial material) {
    return !GrDeviceExists() || GrDevicePrepareMaterial(nullptr, material);
}
u32 CoreCaps() {
    // Without a device there are no capabilities, so MdlTexMakeShaderMaterial goes to the pass
    // form.
    return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}
constexpr MdlGrProcs CORE_PROCS = {GrMaterialCreate, GrMaterialCreatePasses, GrMaterialCreateProgram,
                                   GrMaterialCreateFromData, CorePrepare, CoreCaps};
MdlGrProcs s_gr = CORE_PROCS;

// The built-in shader data's model glow material of that nominal size and material mode.
const PostProcShaderMaterial* GlowMaterial(u32 bytes, u32 mode) {
    // A size of 446 in mode 1 looks up "ModelGlow446Mode1"; the size is part of the name here, not
    // a measure.
    char name[32];
    std::snprintf(name, sizeof(name), "ModelGlow%uMode%u", bytes, mode);
    return PostProcShaderFindMaterial(name);
}
const void* BuiltInEmbedded(u32 bytes, u32 mode) {
    const PostProcShaderMaterial* m = GlowMaterial(bytes, mode);
    return m ? m->data : nullptr;
}
const void* (*s_embedded)(u32, u32) = BuiltInEmbedded;
HGrMaterialProgram s_glowOverride   = nullptr;
HGrMaterialProgram s_glow           = nullptr;  // made from the built-in data on first use
// Kept apart from the override because a null override is meaningful: while a test is active,
// MdlTexGlowProgram returns it as it is instead of building the real program.
bool               s_glowTest       = false;

constexpr u32 CAP_PROGRAMS    = 0x200;

bool        s_texInitialized;
HGrTexture  s_defaultTex[MDL_TEX_DEFAULTS];
HGrMaterial s_defaultMtl[MDL_MTL_DEFAULTS];

// Whether the graphics core can build these layers or stages: the words of a layer come from
// downloaded files (model and effects files), and the core asserts on what no shader can hold.
// Texture coordinate sets below 32 and used without gaps, operations the stage may take, and for
// layers the flag words the layer builder accepts.
bool Fits(u32 count, const u32* ops, u32 opLimit, const u32* flags, const s32* texArray, bool layers) {
    if (!count || count > GR_STAGE_LAYERS_MAX)
        return false;
    for (u32 i = 0; i < count; ++i)
        if (ops[i] >= opLimit)
            return false;
    // The layer builder keeps the layers from the topmost LOAD above layer 0.
    u32 first = 0;
    // Layers below the topmost LOAD are dropped by the builder, so their coordinate sets must not
    // count. Their operations were still checked above. For stages the loop does not run and first
    // stays 0.
    for (u32 i = count; layers && i-- > 1;)
        if (ops[i] == GR_TEXOP_LOAD) {
            first = i;
            break;
        }
    u32 bits = 0, range = 0;
    for (u32 i = first; i < count; ++i) {
        const s32 a = texArray[i];
        if (a >= 0 && a != GR_STAGE_NO_ARRAY) {
            // A set of 32 or more would shift past the 32-bit mask.
            if (a >= 32)
                return false;
            bits |= 1u << a;
            range = std::max(range, (u32)a + 1);
        }
    }
    // The mask of used sets must equal a solid run from 0. Sets 0 and 1 give bits 3 and range 2,
    // and 3 equals 3; sets 0 and 2 give bits 5 against 7 and are refused. No sets at all pass. The
    // shift is done in 64 bits because the range can be 32.
    return (u32)((1ull << range) - 1) == bits && (!layers || GrShaderLayerFlagsFit(count - first, flags + first));
}

void LogUnfit(const char* form) {
    LogMsg(LOG_ERROR, "model material: %s the graphics core cannot build; drawn otherwise", form);
}

bool Has22(u32 flagWord) {
    return (flagWord & 0x22) == 0x22;
}
// m of the stage tables: the modulate-twice operation of mode 1, else modulate.
u32 ModulateOp() {
    return ModelGetMaterialMode() == 1 ? 14 : 13;
}
HGrMaterial CreatePasses(u32 passes, const u32* bufferOp, const u32* stageCount, u32 total, const u32* state,
                         const HGrTexture* tex, const u32* colorOp, const u32* alphaOp, const u32* words, const s32* a,
                         const s32* b, u32 flags, u32 sortOrder) {
    // Colour and alpha operations are checked apart against the same stages. A refusal returns
    // null, which Prepared passes through.
    if (!Fits(total, colorOp, GR_TEXOPS, words, a, false) || !Fits(total, alphaOp, GR_TEXOPS, words, a, false)) {
        LogUnfit("stages");
        return nullptr;
    }
    return s_gr.createPasses(passes, bufferOp, stageCount, total, state, tex, colorOp, alphaOp, words, a, b, flags,
                             sortOrder);
}

// A prepared material, or null (closed) when the device refuses it.
HGrMaterial Prepared(HGrMaterial material) {
    // A form that was never created and one the device refuses both come back as null, so callers
    // need a single test to move on to the next form.
    if (material && !s_gr.prepare(material)) {
        HandleClose(material);
        return nullptr;
    }
    return material;
}

HGrMaterial OneLayer(HGrTexture tex, u32 op, u32 flagWord, u32 flags) {
    MdlLayers l;
    l.count    = 1;
    l.tex[0]   = tex;
    l.op[0]    = op;
    l.flags[0] = flagWord;
    return MdlTexMakeLayerMaterial(l, flags, 0);
}

}  // namespace

void MdlTexSetGrProcsForTest(const MdlGrProcs* procs) {
    s_gr = procs ? *procs : CORE_PROCS;
}

void MdlTexSetBuiltInsForTest(const void* (*embedded)(u32 bytes, u32 mode), HGrMaterialProgram glow) {
    s_embedded     = embedded ? embedded : BuiltInEmbedded;
    s_glowOverride = glow;
    // Replacing either one switches the glow program to its override; passing null for both
    // restores the built-ins.
    s_glowTest     = embedded || glow;
}

const void* MdlTexEmbeddedMaterial(u32 bytes, u32 mode) {
    return s_embedded(bytes, mode);
}

u32 MdlTexEmbeddedMaterialBytes(u32 bytes, u32 mode) {
    // Replaced data has no record of its size, so the nominal size stands in; built-in data
    // reports its real byte count, or 0 when there is none.
    if (s_embedded != BuiltInEmbedded)
        return bytes;
    const PostProcShaderMaterial* m = GlowMaterial(bytes, mode);
    return m ? m->bytes : 0;
}

HGrMaterialProgram MdlTexGlowProgram() {
    if (s_glowTest)
        return s_glowOverride;
    // Built once and kept until MdlTexShutdownDefaults. If the program data is not found, the
    // result stays null and the next call looks again.
    if (!s_glow) {
        if (const PostProcShaderProgram* p = PostProcShaderFindProgram("ModelGlow"))
            s_glow = GrMaterialProgramCreate(0, p->tokenCount * 4, p->tokens, p->constantCount, p->constantNames);
    }
    return s_glow;
}

// ---- Defaults ----------------------------------------------------------------------------------------
void MdlTexInitDefaults() {
    if (s_texInitialized)
        return;
    // Set before anything is built, because OneLayer goes through MdlTexMakeLayerMaterial, which
    // can ask for a default itself; that nested call must return at once instead of starting over.
    s_texInitialized = true;
    // The textures come first, since the materials below are built from them.
    for (u32 i = 0; i < MDL_TEX_DEFAULTS; ++i)
        s_defaultTex[i] = GrTextureCreateColor(&MDL_DEFAULT_COLORS[i]);
    s_defaultMtl[MDL_MTL_RED]         = OneLayer(s_defaultTex[MDL_TEX_RED], 0, 0, 0x80);
    s_defaultMtl[MDL_MTL_GREEN]       = OneLayer(s_defaultTex[MDL_TEX_GREEN], 0, 0, 0x80);
    s_defaultMtl[MDL_MTL_WHITE]       = OneLayer(s_defaultTex[MDL_TEX_WHITE], 0, 0, 0x80);
    s_defaultMtl[MDL_MTL_WHITE_B]     = OneLayer(s_defaultTex[MDL_TEX_WHITE], 0, 0x400000, 0x80);
    s_defaultMtl[MDL_MTL_FALLBACK]    = OneLayer(s_defaultTex[MDL_TEX_WHITE], 0, 0x400062, 0x80);
    s_defaultMtl[MDL_MTL_TRANS_RED]   = OneLayer(s_defaultTex[MDL_TEX_TRANS_RED], 7, 0, 0x80);
    s_defaultMtl[MDL_MTL_TRANS_GREEN] = OneLayer(s_defaultTex[MDL_TEX_TRANS_GREEN], 7, 0, 0x80);
    s_defaultMtl[MDL_MTL_TRANS_BLUE]  = OneLayer(s_defaultTex[MDL_TEX_TRANS_BLUE], 7, 0, 0x80);
    s_defaultMtl[MDL_MTL_OVERLAY]     = OneLayer(s_defaultTex[MDL_TEX_WHITE], 7, 26, 0);
}

void MdlTexShutdownDefaults() {
    if (!s_texInitialized)
        return;
    // Handles are nulled and the flag cleared, so a later request builds a fresh set rather than
    // returning closed handles.
    for (HGrMaterial& m : s_defaultMtl)
        if (m) {
            HandleClose(m);
            m = nullptr;
        }
    for (HGrTexture& t : s_defaultTex)
        if (t) {
            HandleClose(t);
            t = nullptr;
        }
    s_texInitialized = false;
    HandleCloseSafe(s_glow);
    s_glow = nullptr;
}

bool MdlTexDefaultsReady() {
    return s_texInitialized;
}

// The handle returned is shared. A caller that passes it on as its own must duplicate it, as
// MdlTexMakeLayerMaterial does with the fallback material.
HGrTexture MdlTexDefaultTexture(MdlDefaultTex which) {
    MdlTexInitDefaults();
    return s_defaultTex[which];
}

HGrMaterial MdlTexDefaultMaterial(MdlDefaultMtl which) {
    MdlTexInitDefaults();
    return s_defaultMtl[which];
}

// ---- Constructors --------------------------------------------------------------------------------------
HGrMaterial MdlTexMakeLayerMaterial(const MdlLayers& layers, u32 flags, u32 sortOrder) {
    ASSERT_MSG(layers.count < MDLEXP_MAX_MTL_SHADERS, "layerCount < MDLEXP_MAX_MTL_SHADERS");
    if (!layers.count) {
        // A material without layers draws the missing-path colour rather than nothing.
        MdlLayers one;
        one.count  = 1;
        one.tex[0] = MdlTexDefaultTexture(MDL_TEX_MISSING);
        return s_gr.create(1, one.tex, one.op, one.flags, one.a, one.b, flags, sortOrder);
    }
    u32 words[MDLEXP_MAX_MTL_SHADERS];
    for (u32 i = 0; i < layers.count; ++i) {
        words[i] = layers.flags[i];
        // In mode 1 a layer with both bits of 0x22 trades 0x2 for 0x4, so 0x62 becomes 0x64, and a
        // single such layer sets 0x2000 for the whole material.
        if (ModelGetMaterialMode() == 1 && Has22(words[i])) {
            words[i] = (words[i] & ~0x2u) | 0x4;
            flags |= 0x2000;
        }
    }
    // An effect layer of kind "none" has no texture; the layer builder needs one: the neutral white.
    HGrTexture tex[MDLEXP_MAX_MTL_SHADERS];
    for (u32 i = 0; i < layers.count; ++i)
        tex[i] = layers.tex[i] ? layers.tex[i] : MdlTexDefaultTexture(MDL_TEX_WHITE);
    // The rewritten words are checked, not the originals, because they are what the core receives.
    if (!Fits(layers.count, layers.op, GR_TEXOP_FIRST_EFFECT, words, layers.a, true)) {
        LogUnfit("layers");
        return (HGrMaterial)HandleDuplicate(MdlTexDefaultMaterial(MDL_MTL_FALLBACK));
    }
    return s_gr.create(layers.count, tex, layers.op, words, layers.a, layers.b, flags, sortOrder);
}

// Gives either 15 or 11. Sort order 11 moves to 15, as does any order whose first operation is 1,
// 2, 7 or 8: (2, 0) gives 11, while (11, 0) and (2, 7) give 15.
u32 MdlTexSortOrder(u32 sortOrder, u32 firstOp) {
    if (sortOrder == 11 || firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8)
        return 15;
    return 11;
}

// Builds one pass with a stage per layer. It takes one to four layers with a base operation of 0,
// 1, 2, 7 or 8 and operations 13 or 14 above it; anything else returns null so that the caller can
// try another form.
HGrMaterial MdlTexMakeStageMaterial(const MdlLayers& layers, u32 flags, u32 sortOrder) {
    if (!layers.count || layers.count > 4)
        return nullptr;
    const u32 first = layers.op[0];
    if (first != 0 && first != 1 && first != 2 && first != 7 && first != 8)
        return nullptr;
    bool any22 = false;
    for (u32 i = 0; i < layers.count; ++i) {
        if (i && layers.op[i] != 13 && layers.op[i] != 14)
            return nullptr;
        // Looks at all layers, including those the loop below leaves out, because the result
        // decides the base stage's colour operation and state.
        any22 = any22 || Has22(layers.flags[i]);
    }
    HGrTexture tex[4];
    u32        state[4], colorOp[4], alphaOp[4], words[4];
    s32        a[4], b[4];
    tex[0]     = layers.tex[0];
    colorOp[0] = any22 ? ModulateOp() : 0;
    alphaOp[0] = 13;
    words[0]   = layers.flags[0] & ~0x4007Bu;
    a[0]       = layers.a[0];
    b[0]       = layers.b[0];
    // A base operation of 0 with a 0x22 layer gives 0x621; operation 7 without one gives 0x203.
    state[0]   = (any22 ? 0x601u : 0x201u) | (first != 0 ? 0x2u : 0x20u);
    u32 n      = 1;
    for (u32 i = 1; i < layers.count; ++i) {
        // Layers with all bits of 0x200022 get no stage. The rest are packed, so if layer 1 of
        // three is dropped, layer 2 becomes stage 1 and n ends at 2.
        if ((layers.flags[i] & 0x200022) == 0x200022)
            continue;
        tex[n]     = layers.tex[i];
        colorOp[n] = layers.op[i];
        alphaOp[n] = 16;
        words[n]   = layers.flags[i] & ~0x4007Bu;
        a[n]       = layers.a[i];
        b[n]       = layers.b[i];
        state[n]   = 1;
        ++n;
    }
    const u32 bufferOp = 7;
    return Prepared(CreatePasses(1, &bufferOp, &n, n, state, tex, colorOp, alphaOp, words, a, b, flags,
                                      MdlTexSortOrder(sortOrder, first)));
}

// Accepts only materials whose layers all have operation 3 and clear low three flag bits. The
// change to operation 4 is made in a copy, so after a null the caller's layers still serve the
// next form.
HGrMaterial MdlTexMakeAddMaterial(const MdlLayers& layers, u32 flags, u32 sortOrder) {
    if (!layers.count)
        return nullptr;
    MdlLayers add = layers;
    for (u32 i = 0; i < layers.count; ++i) {
        if (layers.op[i] != 3 || (layers.flags[i] & 0x7))
            return nullptr;
        add.op[i] = 4;
        add.flags[i] |= 0x12;
    }
    return MdlTexMakeLayerMaterial(add, flags, MdlTexSortOrder(sortOrder, 3));
}

// Draws the layers above the base in one to three passes: shader 2 gives one, 3 gives two, and
// higher ids three. The first pass draws layer 1; each later pass draws its own layer with layer 1
// again as a second stage. Layer 0 is not drawn, so the material needs one layer more than it has
// passes.
HGrMaterial MdlTexMakePassMaterial(u32 pixelShaderId, const MdlLayers& layers, u32 flags, u32 sortOrder,
                                   const u8* effect, bool translucent) {
    if (pixelShaderId < 2)
        return nullptr;
    const u32 passes = pixelShaderId == 2 ? 1 : pixelShaderId == 3 ? 2 : 3;
    if (layers.count < passes + 1)
        return nullptr;  // a pass form names layers the material does not have
    // The buffer operation of the first pass: 0 only for an untranslucent material of sort order
    // 2, otherwise 7. Later passes take theirs from their layer, with 3 changed to 4.
    const u32  c  = sortOrder == 2 && !translucent ? 0 : 7;
    const u32  m  = ModulateOp();
    const bool e  = effect && (MdlEffectFlags(effect) & MDL_EFFECT_RECOLOUR);
    const auto op = [&](u32 layer) { return layers.op[layer] == 3 ? 4u : layers.op[layer]; };
    const auto alpha = [&](u32 layer) { return layers.op[layer] == 7 ? 21u : 16u; };
    const u32 f1 = layers.flags[1];
    const HGrTexture t1 = layers.tex[1];
    const s32 a1 = layers.a[1], b1 = layers.b[1];
    if (passes == 1) {
        const u32 bufferOp = c, stageCount = 1, state = 0x603, colorOp = 14, alphaOp = 14;
        return Prepared(CreatePasses(1, &bufferOp, &stageCount, 1, &state, &t1, &colorOp, &alphaOp, &f1, &a1,
                                          &b1, flags, sortOrder));
    }
    const u32 f2 = layers.flags[2];
    if (passes == 2) {
        // The stage arrays run on across the passes and stageCount divides them: entry 0 belongs
        // to the first pass, entries 1 and 2 to the second. A recolouring effect changes the state
        // and colour operation of entry 1 alone.
        const u32        bufferOp[2]   = {c, op(2)};
        const u32        stageCount[2] = {1, 2};
        const u32        state[3]      = {0xC03, e ? 0x303u : 3u, 2};
        const HGrTexture tex[3]        = {t1, layers.tex[2], t1};
        const u32        colorOp[3]    = {m, e ? 13u : 0u, 16};
        const u32        alphaOp[3]    = {14, alpha(2), 14};
        const u32        words[3]      = {f1, f2 | 0x80000, f1 | 0x80000};
        const s32        a[3]          = {a1, layers.a[2], a1};
        const s32        b[3]          = {b1, layers.b[2], b1};
        return Prepared(CreatePasses(2, bufferOp, stageCount, 3, state, tex, colorOp, alphaOp, words, a, b,
                                          flags, sortOrder));
    }
    const u32        f3            = layers.flags[3];
    // Five entries split as 1 + 2 + 2. Recolouring affects only layer 3, in entry 3; layer 2 keeps
    // its plain state.
    const u32        bufferOp[3]   = {c, op(2), op(3)};
    const u32        stageCount[3] = {1, 2, 2};
    const u32        state[5]      = {0xC03, 3, 2, e ? 0x303u : 3u, 2};
    const HGrTexture tex[5]        = {t1, layers.tex[2], t1, layers.tex[3], t1};
    const u32        colorOp[5]    = {m, 0, 16, e ? 13u : 0u, 16};
    const u32        alphaOp[5]    = {14, alpha(2), 14, alpha(3), 14};
    const u32        words[5]      = {f1, f2 | 0x80000, f1 | 0x80000, f3 | 0x80000, f1 | 0x80000};
    const s32        a[5]          = {a1, layers.a[2], a1, layers.a[3], a1};
    const s32        b[5]          = {b1, layers.b[2], b1, layers.b[3], b1};
    return Prepared(CreatePasses(3, bufferOp, stageCount, 5, state, tex, colorOp, alphaOp, words, a, b, flags,
                                      sortOrder));
}

// Chooses by device capability: built-in shader data where programs are lacking, the glow program
// where both exist, and passes for the remaining cases. Null means that no special form applies,
// and the callers then continue with their own next choice.
HGrMaterial MdlTexMakeShaderMaterial(u32 pixelShaderId, const MdlLayers& layers, u32 flags, u32 sortOrder,
                                     const u8* effect, bool translucent) {
    const u32  caps   = s_gr.caps();
    const u32  mode   = ModelGetMaterialMode();
    const bool blends = sortOrder != 2 || translucent;
    if ((caps & MDL_CAP_SHADER_DATA) && !(caps & CAP_PROGRAMS)) {
        if (pixelShaderId == 2 && layers.count >= 2) {
            // The numbers select the data by name; the byte count handed to the core comes from
            // MdlTexEmbeddedMaterialBytes.
            const u32 bytes = blends ? 446 : 405;
            if (const void* data = MdlTexEmbeddedMaterial(bytes, mode))
                return s_gr.createFromData(MdlTexEmbeddedMaterialBytes(bytes, mode), data, 2, layers.tex, 0, nullptr,
                                           flags);
            // Absent data returns null here and does not go on to the pass form at the end.
            return nullptr;
        }
        if (pixelShaderId == 3 && mode == 1 && layers.count >= 3 && layers.op[2] == 14) {
            if (const void* data = MdlTexEmbeddedMaterial(514, mode))
                return s_gr.createFromData(MdlTexEmbeddedMaterialBytes(514, mode), data, 3, layers.tex, 0, nullptr,
                                           flags);
            return nullptr;
        }
    } else if ((caps & MDL_CAP_SHADER_DATA) && (caps & CAP_PROGRAMS) && pixelShaderId == 2) {
        const HGrMaterialProgram glow = MdlTexGlowProgram();
        if (!glow || layers.count < 2)
            return nullptr;
        const u32 textureCount = 2, frameBlend = blends ? 7 : 0;
        return s_gr.createProgram(1, &glow, nullptr, &textureCount, layers.tex, layers.flags, layers.a, layers.b,
                                  &frameBlend, flags | 0x1800000, sortOrder);
    }
    return MdlTexMakePassMaterial(pixelShaderId, layers, flags, sortOrder, effect, translucent);
}

// ---- Variants --------------------------------------------------------------------------------------------
HGrMaterial MdlTexMakeEffectMaterial(const MdlLayeredDesc& desc, u32 key, const MdlEffectTable* table,
                                     u32 texTransformIndex, u32* resultFlags) {
    // Working on a copy lets MdlTexEffectLayers rewrite the layers without changing the
    // description, which other keys may build from.
    MdlLayers  layers = desc.layers;
    const u8*  effect = nullptr;
    // Materials of sort order 11, without layers or with base operation 3 are drawn as they are
    // under every key.
    if (key && desc.sortOrder != 11 && layers.count && layers.op[0] != 3) {
        u32 flags = 0;
        // A key that cannot be applied gives an owned duplicate of the fallback and leaves
        // *resultFlags alone. On success flags are only added, so the caller must set a starting
        // value.
        if (!MdlTexEffectLayers(table, key, &layers, texTransformIndex, &flags, &effect)) {
            LogMsgW(LOG_PERF, u"no effect found for 0x%x", key);
            return (HGrMaterial)HandleDuplicate(MdlTexDefaultMaterial(MDL_MTL_FALLBACK));
        }
        *resultFlags |= flags;
    }
    u32 id = desc.pixelShaderId;
    if (id > 2) {
        LogMsg(LOG_DEBUG, "model material: pixel shader %u drawn as plain layers", id);
        id = 0;
    }
    HGrMaterial material = nullptr;
    if (id == 1 || id == 2)
        material = MdlTexMakeShaderMaterial(id, layers, desc.flags, desc.sortOrder, effect, false);
    if (!material)
        material = MdlTexMakeLayerMaterial(layers, desc.flags, desc.sortOrder);
    ASSERT_MSG(material, "material");
    return material;
}

HGrMaterial MdlTexMakeTranslucentMaterial(const MdlLayeredDesc& desc) {
    const MdlLayers& l = desc.layers;
    HGrMaterial      material = nullptr;
    // The fixed sort order 15 and the translucent argument both select the blending variants. The
    // later forms take the material's own order through MdlTexSortOrder.
    if (desc.pixelShaderId == 1 || desc.pixelShaderId == 2)
        material = MdlTexMakeShaderMaterial(desc.pixelShaderId, l, desc.flags, 15, nullptr, true);
    if (!material)
        material = MdlTexMakeStageMaterial(l, desc.flags, desc.sortOrder);
    // The stage form refuses operation 5, so this pair gets its own two stages with the layers
    // swapped: layer 1 comes first and the base second. Textures, flag words and coordinates must
    // all be swapped together.
    if (!material && l.count == 2 && l.op[0] == 0 && l.op[1] == 5 && Has22(l.flags[1])) {
        const u32        bufferOp = 7, stageCount = 2;
        const u32        state[2]   = {0xC03, 9};
        const HGrTexture tex[2]     = {l.tex[1], l.tex[0]};
        const u32        colorOp[2] = {ModulateOp(), 19};
        const u32        alphaOp[2] = {0, 0};
        const u32        words[2]   = {l.flags[1] & ~0x7Bu, l.flags[0] & ~0x7Bu};
        const s32        a[2]       = {l.a[1], l.a[0]};
        const s32        b[2]       = {l.b[1], l.b[0]};
        material = Prepared(CreatePasses(1, &bufferOp, &stageCount, 2, state, tex, colorOp, alphaOp, words, a, b,
                                              desc.flags, MdlTexSortOrder(desc.sortOrder, 0)));
    }
    if (!material)
        material = MdlTexMakeAddMaterial(l, desc.flags, desc.sortOrder);
    if (!material) {
        u32 ignored = 0;
        // Key 0 skips the effect lookup, so the null table is never used, and this last step
        // always yields a material.
        material    = MdlTexMakeEffectMaterial(desc, 0, nullptr, 0, &ignored);
    }
    return material;
}

HGrMaterial MdlTexMakeCaptureMaterial(const MdlLayeredDesc& desc) {
    MdlLayers l = desc.layers;
    // The clear layer goes on top only if the count stays below MDLEXP_MAX_MTL_SHADERS afterwards,
    // as MdlTexMakeLayerMaterial asserts. Its coordinate set of -1 uses none, so it cannot break
    // the gap check in Fits.
    if (l.count < MDLEXP_MAX_MTL_SHADERS - 1) {
        const u32 n = l.count++;
        l.tex[n]    = MdlTexDefaultTexture(MDL_TEX_CLEAR);
        l.op[n]     = 1;
        l.flags[n]  = 0;
        l.a[n]      = -1;
        l.b[n]      = 0;
    }
    const u32   flags    = desc.flags | 0x10;
    HGrMaterial material = nullptr;
    if (desc.pixelShaderId == 1 || desc.pixelShaderId == 2)
        material = MdlTexMakeShaderMaterial(desc.pixelShaderId, l, flags, desc.sortOrder, nullptr, false);
    if (!material) {
        // With a base operation other than 0 the layers are kept, including the one added above.
        // Otherwise a single white layer replaces them all, taking just the flags and coordinates
        // of layer 0, or zeros when there is none.
        if (desc.layers.count && desc.layers.op[0] != 0) {
            material = MdlTexMakeLayerMaterial(l, flags, 0);
        } else {
            MdlLayers one;
            one.count    = 1;
            one.tex[0]   = MdlTexDefaultTexture(MDL_TEX_WHITE);
            one.op[0]    = desc.layers.count ? desc.layers.op[0] : 0;
            one.flags[0] = desc.layers.count ? desc.layers.flags[0] : 0;
            one.a[0]     = desc.layers.count ? desc.layers.a[0] : 0;
            one.b[0]     = desc.layers.count ? desc.layers.b[0] : 0;
            material     = MdlTexMakeLayerMaterial(one, flags, 0);
        }
    }
    return material;
}
