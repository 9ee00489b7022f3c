// Render-state translation and the fragment uniform block.
#include "Engine/Gr/Gles3/GlShaderState.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <GLES2/gl2ext.h>

#include <bit>
#include <cstring>

namespace {

// Keeps the Direct3D-style render, sampler and texture-stage values of a context and turns them
// into GL calls or into floats of the fragment uniform block. A setter or a block of words stores
// a value first, then an apply function reads it back from the context, so storing must come
// before applying. Apply functions return whether the uniform block changed, and callers gather
// that into one upload at the end. Bit masks in the context record which states are set, so that
// the next block can return the ones it omits to their defaults. GlStateInit must run before the
// rest, with a current GL context.
constexpr u32 NODEF = 0xDEADBEEF;  // no default

struct Default {
    u32 state;
    u32 value;
};

// DRS_TEXTUREFACTOR and DRS_FOGENABLE have no row here. GlStateInit pins both, so GlStateGetRender
// returns their stored value and does not come looking for a default.
constexpr Default RENDER_DEFAULTS[] = {
    {DRS_FILLMODE, 3},         {DRS_ALPHATESTENABLE, 0},  {DRS_SRCBLEND, 2},    {DRS_DESTBLEND, 1},
    {DRS_CULLMODE, 3},         {DRS_ALPHAREF, 0},         {DRS_ALPHAFUNC, DCMP_ALWAYS},
    {DRS_ALPHABLENDENABLE, 0}, {DRS_FOGCOLOR, 0},         {DRS_STENCILPASS, 1}, {DRS_STENCILFUNC, DCMP_ALWAYS},
};
constexpr Default SAMPLER_DEFAULTS[] = {
    {DSS_ADDRESSU, 1}, {DSS_ADDRESSV, 1},      {DSS_MAGFILTER, 1},     {DSS_MINFILTER, 1},
    {DSS_MIPFILTER, 0}, {DSS_MIPMAPLODBIAS, 0}, {DSS_MAXANISOTROPY, 1},
};
// Texture-stage defaults differ between stage 0 and the later stages, hence two value columns. A
// NODEF in the second column is resolved by GlStateTssDefault.
struct TssDefault {
    u32 state;
    u32 stage0;
    u32 other;
};
constexpr TssDefault TSS_DEFAULTS[] = {
    {DTSS_COLOROP, 4, 1},   {DTSS_COLORARG1, 2, 2}, {DTSS_COLORARG2, 1, 1},  {DTSS_ALPHAOP, 2, 1},
    {DTSS_ALPHAARG1, 2, 2}, {DTSS_ALPHAARG2, 1, 1}, {7, 0, 0},               {8, 0, 0},
    {9, 0, 0},              {10, 0, 0},             {DTSS_TEXCOORDINDEX, 0, NODEF},
    {DTSS_TEXTURETRANSFORMFLAGS, 0, 0},
};

// A linear search is enough for tables this short. NODEF doubles as the "no row" answer, so no row
// may hold that value as a real default.
template <size_t N>
u32 Lookup(const Default (&table)[N], u32 state) {
    for (const Default& row : table)
        if (row.state == state)
            return row.value;
    return NODEF;
}

// Passes a found default through unchanged. For NODEF it logs the index before asserting, so the
// log names the state that has no default.
u32 CheckDefault(u32 index, u32 result) {
    if (result == NODEF) {
        LogMsg(LOG_ERROR, "index %u", index);
        ASSERT(result != NODEF);
    }
    return result;
}

// The mask is an array of 32-bit words: state 37 is word 1 (37 >> 5), bit 5 (37 & 31).
bool IsSet(const u32* mask, u32 state) {
    return (mask[state >> 5] >> (state & 31)) & 1;
}
void SetBit(u32* mask, u32 state, bool on) {
    if (on)
        mask[state >> 5] |= 1u << (state & 31);
    else
        mask[state >> 5] &= ~(1u << (state & 31));
}

// Writes value into a float of the uniform block; true when it changed.
bool Store(float* slot, float value) {
    // The comparison is on bytes, not on float values: a NaN equals itself and causes no endless
    // re-uploads, while 0.0 and -0.0 count as different.
    if (std::memcmp(slot, &value, sizeof(float)) == 0)
        return false;
    *slot = value;
    return true;
}

// Red, green, blue and alpha bytes of an ARGB word in 0..1.
bool StoreColor(float* out, u32 argb) {
    // The results are joined with |= and not ||, because a short circuit would skip the remaining
    // channels after the first change. 0x80FF0000 gives 1.0, 0.0, 0.0 and about 0.502.
    bool changed = Store(&out[0], (float)((argb >> 16) & 0xFF) / 255.0f);
    changed |= Store(&out[1], (float)((argb >> 8) & 0xFF) / 255.0f);
    changed |= Store(&out[2], (float)(argb & 0xFF) / 255.0f);
    changed |= Store(&out[3], (float)(argb >> 24) / 255.0f);
    return changed;
}

// The Direct3D values start at 1, so the table is read at value - 1: 2 gives GL_ONE and 5 gives
// GL_SRC_ALPHA. Zero and values above 11 are logged and fall back to GL_ONE.
GLenum BlendFactor(u32 value) {
    static constexpr GLenum FACTORS[] = {GL_ZERO,      GL_ONE,       GL_SRC_COLOR,           GL_ONE_MINUS_SRC_COLOR,
                                         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                         GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
    if (value >= 1 && value <= 11)
        return FACTORS[value - 1];
    LogMsg(LOG_DEBUG, "unsupported DX blend mode 0x%x, using GL_ONE", value);
    return GL_ONE;
}

// Same one-based lookup as BlendFactor. Value 4 is the clamping GL_INCR and 7 the wrapping
// GL_INCR_WRAP, so the order of the table matters.
GLenum StencilOperation(u32 value) {
    static constexpr GLenum OPS[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    if (value >= 1 && value <= 8)
        return OPS[value - 1];
    LogMsg(LOG_DEBUG, "unsupported DX stencil operation 0x%x, using GL_KEEP", value);
    return GL_KEEP;
}

bool IsComparison(u32 value) {
    return value >= DCMP_NEVER && value <= DCMP_ALWAYS;
}

GLenum Comparison(u32 value) {
    static constexpr GLenum FUNCS[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    if (IsComparison(value))
        return FUNCS[value - 1];
    LogMsg(LOG_DEBUG, "unsupported DX comparison function 0x%x, using GL_ALWAYS", value);
    return GL_ALWAYS;
}

GLint AddressMode(u32 value) {
    switch (value) {
        case 1: return GL_REPEAT;
        case 2: return GL_MIRRORED_REPEAT;
        case 3: return GL_CLAMP_TO_EDGE;
        default: break;
    }
    // GL has no border colour here (and no mirror-once): the edge texel is the nearest meaning.
    LogMsg(LOG_DEBUG, "unsupported DX texture address mode 0x%x, using GL_CLAMP_TO_EDGE", value);
    return GL_CLAMP_TO_EDGE;
}

// GL folds minification and mip filter into one enum, so both values are needed at once. For
// example (2, 1) gives GL_LINEAR_MIPMAP_NEAREST and (1, 0) gives plain GL_NEAREST. Minification 3
// counts as linear here; the anisotropy itself is set by DSS_MAXANISOTROPY.
GLint MinFilter(u32 minification, u32 mip) {
    const bool point  = minification == 1;
    const bool linear = minification == 2 || minification == 3;
    if (!point && !linear) {
        LogMsg(LOG_DEBUG, "unsupported DX texture filter type 0x%x, using GL_NEAREST", minification);
        // An unknown minification drops the mip filter too, so the texture is read from its base
        // level only.
        return GL_NEAREST;
    }
    if (mip == 1)
        return point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST;
    if (mip == 2)
        return point ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
    return point ? GL_NEAREST : GL_LINEAR;
}

// The alpha test from the current enable, reference and function. A fragment is kept when
// `alpha <function> reference` holds; the function goes to discardSettings.w for the epilogue.
bool ApplyAlphaTest(GlContext* context) {
    // All three states are read again whichever of them changed, since together they decide the
    // values written below.
    const u32 enable   = GlStateGetRender(context, DRS_ALPHATESTENABLE);
    const u32 function = GlStateGetRender(context, DRS_ALPHAFUNC);
    const u32 ref      = GlStateGetRender(context, DRS_ALPHAREF);
    float*    discard  = context->fragmentState.discardSettings;
    if (enable && !IsComparison(function))
        LogMsg(LOG_DEBUG, "unsupported DX comparison function 0x%x, using GL_ALWAYS", function);
    bool changed;
    // A disabled test, an unknown function and DCMP_ALWAYS all keep every fragment, so they share
    // one encoding. Switching between them changes no float and costs no upload.
    if (!enable || !IsComparison(function) || function == DCMP_ALWAYS) {
        changed = Store(&discard[0], 0.0f);
        changed |= Store(&discard[1], -1.0f);
        changed |= Store(&discard[3], (float)DCMP_ALWAYS);
    } else {
        changed = Store(&discard[0], 1.0f);
        // Only the low byte of the reference counts, scaled to the 0..1 range of alpha: 192
        // becomes about 0.753.
        changed |= Store(&discard[1], (float)(ref & 0xFF) / 255.0f);
        changed |= Store(&discard[3], (float)function);
    }
    return changed;
}

bool ApplyFogState(GlContext* context) {
    float* fog = context->fragmentState.fogColor;
    if (GlStateGetRender(context, DRS_FOGENABLE))
        return StoreColor(fog, GlStateGetRender(context, DRS_FOGCOLOR));
    bool changed = false;
    // Fog off is written as -1 in all channels. StoreColor yields only 0..1, so this cannot be
    // mistaken for a fog colour, black included.
    for (u32 i = 0; i < 4; ++i)
        changed |= Store(&fog[i], -1.0f);
    return changed;
}

// Applies the stored value of a render state; true when the uniform block changed.
bool ApplyRender(GlContext* context, u32 state) {
    // Reads through GlStateGetRender, so callers must update the set bit and the stored value
    // before the call, or the old value would be applied again.
    const u32 value = GlStateGetRender(context, state);
    switch (state) {
        case DRS_FILLMODE:
            if (value != 3)
                LogMsg(LOG_DEBUG, "DRS_FILLMODE 0x%x not supported", value);
            return false;
        case DRS_ALPHATESTENABLE:
        case DRS_ALPHAREF:
        case DRS_ALPHAFUNC: return ApplyAlphaTest(context);
        case DRS_SRCBLEND:
        case DRS_DESTBLEND:
            // GL takes both factors in one call, so a change of either state sends the pair. When
            // a block changes both, the second call leaves the final pair in place.
            glBlendFunc(BlendFactor(GlStateGetRender(context, DRS_SRCBLEND)),
                        BlendFactor(GlStateGetRender(context, DRS_DESTBLEND)));
            return false;
        case DRS_CULLMODE:
            // Value 1 turns culling off, 2 culls back faces and anything else front faces. Which
            // winding is the front comes from the glFrontFace(GL_CCW) in GlStateInit.
            if (value == 1) {
                glDisable(GL_CULL_FACE);
            } else {
                glEnable(GL_CULL_FACE);
                glCullFace(value == 2 ? GL_BACK : GL_FRONT);
            }
            return false;
        case DRS_ALPHABLENDENABLE:
            if (value)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            return false;
        case DRS_FOGENABLE:
        case DRS_FOGCOLOR: return ApplyFogState(context);
        case DRS_STENCILPASS: glStencilOp(GL_KEEP, GL_KEEP, StencilOperation(value)); return false;
        // The stencil reference is fixed at 0 with a full compare mask; only the function follows
        // the render state.
        case DRS_STENCILFUNC: glStencilFunc(Comparison(value), 0, 0xFFFFFFFFu); return false;
        // Reports a change without comparing the floats. GlStateSetRender has already returned
        // early for an equal value, so it does not upload needlessly.
        case DRS_TEXTUREFACTOR: StoreColor(context->fragmentState.textureFactor, value); return true;
        default: ErrAssert("No valid case for switch variable 'type'", __FILE__, __LINE__);
    }
}

// Applies the stored value of a sampler state of a stage; true when the uniform block changed.
bool ApplySampler(GlContext* context, u32 stage, u32 state) {
    const u32*   values  = context->samplerState[stage];
    const GLuint sampler = context->samplers[stage];
    const u32    value   = values[state];
    switch (state) {
        case DSS_ADDRESSU: glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(value)); return false;
        case DSS_ADDRESSV: glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(value)); return false;
        case DSS_ADDRESSW: glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(value)); return false;
        case DSS_MAGFILTER: {
            GLint filter = GL_NEAREST;
            if (value == 2 || value == 3)
                filter = GL_LINEAR;
            else if (value != 1)
                LogMsg(LOG_DEBUG, "unsupported DX texture filter type 0x%x, using GL_NEAREST", value);
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
            return false;
        }
        case DSS_MINFILTER:
        case DSS_MIPFILTER:
            // Either state rebuilds the combined GL filter from both stored values, so the order
            // in which a block sets the two does not affect the end result.
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, MinFilter(values[DSS_MINFILTER], values[DSS_MIPFILTER]));
            return false;
        case DSS_MIPMAPLODBIAS: {
            float bias;
            // The state word holds the bits of a float, so it is copied and not converted. GL ES
            // samplers have no LOD bias parameter, so the value goes into the uniform block, four
            // stages to a vector: stage 5 is samplerBiases[1][1].
            std::memcpy(&bias, &value, sizeof(bias));
            return Store(&context->fragmentState.samplerBiases[stage / 4][stage % 4], bias);
        }
        case DSS_MAXANISOTROPY:
            // With a limit of 1 or less the parameter is not touched at all. Otherwise the value
            // is held between 1 and the limit: with a limit of 8, 16 becomes 8 and 0 becomes 1.
            if (context->maxAnisotropy > 1.0f) {
                float anisotropy = (float)value;
                if (anisotropy > context->maxAnisotropy)
                    anisotropy = context->maxAnisotropy;
                if (anisotropy < 1.0f)
                    anisotropy = 1.0f;
                glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
            }
            return false;
        default: ErrAssert("No valid case for switch variable 'type'", __FILE__, __LINE__);
    }
}

// Stores a value as the state's and applies it.
bool SetAndApplySampler(GlContext* context, u32 stage, u32 state, u32 value) {
    // Stored before applying because ApplySampler reads the value from the context. The samplerSet
    // mask is left to the caller.
    context->samplerState[stage][state] = value;
    return ApplySampler(context, stage, state);
}

}  // namespace

// ---- Defaults ------------------------------------------------------------------------------------
bool GlStateHasRenderDefault(u32 state) {
    return Lookup(RENDER_DEFAULTS, state) != NODEF;
}

u32 GlStateRenderDefault(u32 index) {
    ASSERT(index < SHADER_RS_COUNT);
    return CheckDefault(index, Lookup(RENDER_DEFAULTS, index));
}

u32 GlStateSamplerDefault(u32 index) {
    ASSERT(index < SHADER_SAMPLER_STATE_COUNT);
    return CheckDefault(index, Lookup(SAMPLER_DEFAULTS, index));
}

u32 GlStateTssDefault(int stage, u32 index) {
    ASSERT(index < SHADER_TSS_COUNT);
    for (const TssDefault& row : TSS_DEFAULTS) {
        if (row.state != index)
            continue;
        const u32 result = stage == 0 ? row.stage0 : row.other;
        // The default coordinate index of a later stage is the stage's own number, which a
        // constant column cannot hold: stage 3 returns 3.
        if (result == NODEF && index == DTSS_TEXCOORDINDEX)
            return (u32)stage;
        return result;
    }
    return CheckDefault(index, NODEF);
}

// ---- Render states -------------------------------------------------------------------------------
u32 GlStateGetRender(const GlContext* context, u32 state) {
    ASSERT(state < SHADER_RS_COUNT);
    // Pinned states return their stored value even when their set bit is clear. Any other unset
    // state must have a row in RENDER_DEFAULTS, or the lookup asserts.
    if (IsSet(context->renderSet, state) || IsSet(context->renderPinned, state))
        return context->renderState[state];
    return GlStateRenderDefault(state);
}

void GlStateSetRender(GlContext* context, u32 renderState, u32 value) {
    ASSERT(renderState < SHADER_RS_COUNT);
    if (value == GlStateGetRender(context, renderState))
        return;
    const u32 def = Lookup(RENDER_DEFAULTS, renderState);
    // Going back to the default clears the bit, so a later block has nothing to reset. With
    // DRS_CULLMODE, whose default is 3, setting 1 sets the bit and setting 3 again clears it.
    SetBit(context->renderSet, renderState, def == NODEF || value != def);
    context->renderState[renderState] = value;
    if (ApplyRender(context, renderState))
        GlStateUploadUniforms(context);
}

void GlStateApplyRenderBlock(GlContext* context, u32 count, const u32* words) {
    ASSERT(count >= 2);
    const u32 mask[2] = {words[0], words[1]};
    const u32 bits    = (u32)std::popcount(mask[0]) + (u32)std::popcount(mask[1]);
    // The block is two mask words and then one value per set bit, in ascending state order. Masks
    // 0x5 and 0x1 therefore need a count of 5.
    ASSERT(count == 2 + bits);
    bool changed = false;

    // States set earlier that this block leaves out go back to their defaults.
    for (u32 half = 0; half < 2; ++half) {
        // Pinned states are kept out of the reset, so a block that does not mention them leaves
        // the device's fog and texture factor alone.
        u32 reset = context->renderSet[half] & ~context->renderPinned[half] & ~mask[half];
        while (reset) {
            const u32 state = half * 32 + (u32)std::countr_zero(reset);
            // Clears the lowest set bit, so the loop visits each state once, from low to high.
            reset &= reset - 1;
            const u32 value = GlStateRenderDefault(state);
            // The bit and the value change before ApplyRender, which may read several states and
            // must see this one at its default. The state needs a default, or GlStateRenderDefault
            // asserts.
            SetBit(context->renderSet, state, false);
            context->renderState[state] = value;
            changed |= ApplyRender(context, state);
        }
    }

    const u32* state = words + 2;
    const u32* term  = words + count;
    for (u32 half = 0; half < 2; ++half) {
        u32 set = mask[half];
        while (set) {
            const u32 index = half * 32 + (u32)std::countr_zero(set);
            set &= set - 1;
            const u32 value = *state++;
            // Skips the GL call only when the state is set and equal. An unset state is applied
            // even if the value matches its default, and its bit is set so that a later block
            // resets it.
            if (IsSet(context->renderSet, index) && context->renderState[index] == value)
                continue;
            SetBit(context->renderSet, index, true);
            context->renderState[index] = value;
            changed |= ApplyRender(context, index);
        }
    }
    ASSERT(state == term);
    if (changed)
        GlStateUploadUniforms(context);
}

// ---- Sampler states ------------------------------------------------------------------------------
void GlStateApplySamplerBlock(GlContext* context, u32 stage, u32 count, const u32* words) {
    ASSERT(stage < GL_SAMPLER_UNITS);
    ASSERT(count >= 1);
    const u32 mask = words[0];
    const u32 bits = (u32)std::popcount(mask);
    // Same layout as a render block but with a single mask word: mask 0x6 carries two values, so
    // count is 3.
    ASSERT(count == 1 + bits);
    bool changed = false;

    // States that the previous block of this stage set and this one omits. Each needs a row in
    // SAMPLER_DEFAULTS to return to.
    u32 reset = context->samplerSet[stage] & ~mask;
    while (reset) {
        const u32 index = (u32)std::countr_zero(reset);
        reset &= reset - 1;
        changed |= SetAndApplySampler(context, stage, index, GlStateSamplerDefault(index));
    }

    const u32* state = words + 1;
    const u32* term  = words + count;
    u32        set   = mask;
    while (set) {
        const u32 index = (u32)std::countr_zero(set);
        set &= set - 1;
        const u32 value = *state++;
        if ((context->samplerSet[stage] >> index & 1) && context->samplerState[stage][index] == value)
            continue;
        changed |= SetAndApplySampler(context, stage, index, value);
    }
    // Replaced only after both loops, since they compare against the mask of the previous block.
    context->samplerSet[stage] = mask;
    ASSERT(state == term);
    if (changed)
        GlStateUploadUniforms(context);
}

// ---- Uniform block -------------------------------------------------------------------------------
void GlStateUploadUniforms(GlContext* context) {
    // boundUniformBuffer mirrors the GL_UNIFORM_BUFFER binding to save redundant binds. Code that
    // binds another buffer there must update it, or the upload would go to the wrong buffer.
    if (context->boundUniformBuffer != context->fragmentBuffer) {
        glBindBuffer(GL_UNIFORM_BUFFER, context->fragmentBuffer);
        context->boundUniformBuffer = context->fragmentBuffer;
    }
    // The whole block is sent again under the same buffer name, so the indexed binding made in
    // GlStateInit stays valid.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(GlFragmentRenderState), &context->fragmentState, GL_DYNAMIC_DRAW);
}

// ---- Lifecycle -----------------------------------------------------------------------------------
void GlStateInit(GlContext* context) {
    std::memset(context->renderSet, 0, sizeof(context->renderSet));
    std::memset(context->samplerSet, 0, sizeof(context->samplerSet));
    std::memset(context->renderState, 0, sizeof(context->renderState));
    std::memset(context->samplerState, 0, sizeof(context->samplerState));
    // A cache that already exists is kept; GlStateShutdown clears the pointer, so an init after it
    // creates a new one.
    if (!context->shaderCache)
        context->shaderCache = GlShaderCacheCreate(context);

    glFrontFace(GL_CCW);

    // Pinned states: the device drives them. The texture factor's stored value is white, as the
    // block says, so that a later set to any other colour is applied.
    SetBit(context->renderPinned, DRS_TEXTUREFACTOR, true);
    context->renderState[DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    for (float& c : context->fragmentState.textureFactor)
        c = 1.0f;
    // Must be pinned before the defaults are applied below: the DRS_FOGCOLOR row reads
    // DRS_FOGENABLE, which has no default and would assert. Its stored value is 0 from the memset,
    // matching the -1 fog colour.
    SetBit(context->renderPinned, DRS_FOGENABLE, true);
    for (float& c : context->fragmentState.fogColor)
        c = -1.0f;
    SetBit(context->renderPinned, DRS_FOGCOLOR, true);

    glGenBuffers(1, &context->fragmentBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, context->fragmentBuffer);
    context->boundUniformBuffer = context->fragmentBuffer;
    glBufferData(GL_UNIFORM_BUFFER, sizeof(GlFragmentRenderState), &context->fragmentState, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, GL_UNIFORM_BINDING_FRAGMENT_STATE, context->fragmentBuffer);

    bool changed = false;
    // The set bits stay clear here. The values are applied all the same, so that GL and the
    // uniform block start out agreeing with the table.
    for (const Default& row : RENDER_DEFAULTS) {
        context->renderState[row.state] = row.value;
        changed |= ApplyRender(context, row.state);
    }

    glGenSamplers(GL_SAMPLER_UNITS, context->samplers);
    for (u32 stage = 0; stage < GL_SAMPLER_UNITS; ++stage) {
        // A bound sampler object overrides the texture's own filter and wrap parameters, so each
        // unit keeps its state whichever texture is bound to it.
        glBindSampler(stage, context->samplers[stage]);
        for (const Default& row : SAMPLER_DEFAULTS)
            changed |= SetAndApplySampler(context, stage, row.state, row.value);
    }

    glGenSamplers(1, &context->depthSampler);
    glBindSampler(GL_DEPTH_SAMPLER_UNIT, context->depthSampler);
    // Makes lookups through this unit return the result of a depth comparison instead of the
    // depth; with GL_LEQUAL it passes when the reference is at most the stored depth.
    glSamplerParameteri(context->depthSampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(context->depthSampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);

    if (changed)
        GlStateUploadUniforms(context);
}

void GlStateShutdown(GlContext* context) {
    // Takes the head afresh each time, so the loop relies on a shader leaving shaderList when it
    // is deleted. The shaders go before the cache is destroyed.
    while (CGlShader* shader = context->shaderList.Head())
        delete shader;
    GlShaderCacheDestroy(context->shaderCache);
    context->shaderCache = nullptr;
    glDeleteSamplers(GL_SAMPLER_UNITS, context->samplers);
    std::memset(context->samplers, 0, sizeof(context->samplers));
    glDeleteSamplers(1, &context->depthSampler);
    context->depthSampler = 0;
    // A reset makes the buffer again: the old one goes here.
    glDeleteBuffers(1, &context->fragmentBuffer);
    context->fragmentBuffer     = 0;
    // Deleting a bound buffer resets its binding to 0 in GL, and the mirrored name has to follow.
    // A stale name could match a reused one and skip a needed bind.
    context->boundUniformBuffer = 0;
}
