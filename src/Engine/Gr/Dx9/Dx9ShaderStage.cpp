// The shader object of a fixed-function material: each pass's texture-stage entries compiled once
// into packed stage, sampler and render-state blocks, retried with one entry fewer while the device
// cannot take the pass.
//
// A compiled pass (words from its offset): blend mode; pass flags for the draw code; lighting
// flags; n texGen words; n texture ids; n transform words; per texture stage its stage block and
// its sampler block; the render-state block of the blend entry (n entries, the last the blend).
// Entries come from material data: an entry the device or this code cannot serve fails its pass
// (which is retried smaller), never the program.
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/BackEnd/BackEndDevice.h"
#include "Engine/Gr/Shader/GrShaderStage.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// Size of the per-pass arrays. A shader that has not reported its last pass by then ends up with
// no passes at all, because m_passCount is set with the last one.
constexpr u32 SHADER_MAX_PASSES = 8;
constexpr u32 SHADER_MAX_STAGES = 7;  // entries of one pass, the blend entry included

// Stage flags
constexpr u32 STAGE_COLOR_A_TEXTURE  = 0x1;
constexpr u32 STAGE_ALPHA_A_TEXTURE  = 0x2;
constexpr u32 STAGE_COLOR_A_TFACTOR  = 0x4;
constexpr u32 STAGE_ALPHA_A_TFACTOR  = 0x8;
constexpr u32 STAGE_COLOR_A_DIFFUSE  = 0x10;
constexpr u32 STAGE_ALPHA_A_DIFFUSE  = 0x20;
constexpr u32 STAGE_COLOR_A_COMPL    = 0x40;
constexpr u32 STAGE_ALPHA_A_COMPL    = 0x80;
// Argument B has no texture flag: it is the diffuse colour, the texture factor, or without either
// the current value from the stage before.
constexpr u32 STAGE_COLOR_B_TFACTOR  = 0x100;
constexpr u32 STAGE_ALPHA_B_TFACTOR  = 0x200;
constexpr u32 STAGE_COLOR_B_DIFFUSE  = 0x400;
constexpr u32 STAGE_ALPHA_B_DIFFUSE  = 0x800;
constexpr u32 STAGE_COLOR_B_COMPL    = 0x1000;
constexpr u32 STAGE_ALPHA_B_COMPL    = 0x2000;

// Texture flags
constexpr u32 TEX_LIT_COLOR       = 0x60;
constexpr u32 TEX_CLAMP_U         = 0x80;
constexpr u32 TEX_CLAMP_V         = 0x100;
constexpr u32 TEX_PROJECTED_3D    = 0x1000;
constexpr u32 TEX_ANISOTROPIC     = 0x2000;
constexpr u32 TEX_BIAS_UP         = 0x4000;
constexpr u32 TEX_BIAS_DOWN       = 0x8000;
// Wins over TEX_MIP_LINEAR and over the context's own wish for linear mip filtering.
constexpr u32 TEX_MIP_POINT       = 0x10000;
constexpr u32 TEX_MIP_LINEAR      = 0x20000;
constexpr u32 TEX_ALPHA_REF_192   = 0x40000;
// On one textured entry this is enough to cancel PASS_HALVE for the whole pass.
constexpr u32 TEX_END_HALVING     = 0x80000;
constexpr u32 TEX_WIREFRAME       = 0x400000;  // blend entry
constexpr u32 TEX_PROJECTIVE      = 0x800000;
constexpr u32 TEX_TRANSFORM_3     = 0x1000000;  // also DDI_TEXFLAG_PROCEDURAL_3D

// Core pass flags
constexpr u32 CORE_CULL_CCW       = 0x4;
constexpr u32 CORE_CULL_CW        = 0x8;
// The three stencil bits are tested in this order and the first one set decides.
constexpr u32 CORE_STENCIL_INCR   = 0x800000;
constexpr u32 CORE_STENCIL_DECR   = 0x1000000;
constexpr u32 CORE_STENCIL_TEST   = 0x2000000;

// Pass flags for the draw code
constexpr u32 PASS_HALVE          = 0x10;
constexpr u32 PASS_TRANSFORMS     = 0x800;
constexpr u32 PASS_PROJECTIVE     = 0x400;

constexpr u32 OP_BUMPENVMAP_INDEX = 23;
// This alpha operation is set without arguments and leaves the alpha reference choice of earlier
// stages alone.
constexpr u32 OP_SELECT_ARG2_ALPHA = 16;
constexpr u32 NONE                = 0xFFFFFFFF;

// op is a Direct3D texture operation, swap exchanges arguments A and B, and complement inverts A.
// Indexes 6 and 19 are the same operation 18 with the arguments exchanged; index 15 is a modulate
// (4) with A inverted.
struct StageOp {
    u32 op, swap, complement;
};
// Stage operation index -> Direct3D texture operation; op 1 marks operations this path cannot do.
constexpr StageOp STAGE_OPS[24] = {
    {2, 0, 0},  {1, 0, 0},  {1, 0, 0},  {7, 0, 0},  {1, 0, 0},  {18, 0, 0}, {11, 0, 0}, {13, 0, 0},
    {1, 0, 0},  {1, 0, 0},  {1, 0, 0},  {15, 0, 0}, {1, 0, 0},  {4, 0, 0},  {5, 0, 0},  {4, 0, 1},
    {3, 0, 0},  {1, 0, 0},  {1, 0, 0},  {18, 1, 0}, {1, 0, 0},  {16, 0, 0}, {16, 1, 0}, {22, 0, 0},
};

// source and destination are Direct3D blend factors. With fogOverride the row's fogColor replaces
// the context's, so that fully fogged pixels leave the target nearly unchanged: black for the
// additive mode 3 (one, one), white for the multiplying mode 13 (destination colour, zero), mid
// grey for mode 14, which doubles the product.
struct BlendRow {
    u32  source, destination;
    bool alphaTest;
    bool fogOverride;
    u32  fogColor;
};
constexpr BlendRow BLEND_MODES[24] = {
    {0, 0, false, false, 0},           // 0: no blend states
    {2, 1, true, false, 0},            {2, 1, true, false, 0},
    {2, 2, false, true, 0},            {5, 2, true, true, 0},
    {2, 5, true, true, 0},             {2, 4, false, true, 0},
    {5, 6, true, false, 0},            {6, 5, true, false, 0},
    {3, 4, false, true, 0},            {4, 3, false, true, 0xFFFFFFFF},
    {2, 6, false, true, 0},            {6, 2, true, true, 0},
    {9, 1, false, true, 0xFFFFFFFF},   {9, 3, false, true, 0xFF7F7F7F},
    {1, 4, false, true, 0},            {1, 2, false, false, 0},
    {2, 1, true, false, 0},            {2, 1, true, false, 0},
    {5, 2, true, true, 0},             {2, 5, true, true, 0},
    {5, 6, true, false, 0},            {6, 5, true, false, 0},
    {1, 1, false, false, 0},
};

// A state block being built: values by state, the mask of those set.
struct BlockBuilder {
    // One bit per state, so a state number must be below 64, and below 32 for a block appended
    // with one mask word.
    u32 mask[2]{};
    u32 values[64]{};

    void Set(u32 state, u32 value) {
        mask[state / 32] |= 1u << (state % 32);
        values[state] = value;
    }
    // Drops every state equal to its default, then appends {masks..., values} (words masks).
    template <typename Default>
    void Append(std::vector<u32>* out, u32 maskWords, Default defaultOf) {
        // The block's length is not stored: a reader gets it from the mask bits. If states 1 and 3
        // remain, the mask is 0xA and two values follow, state 1 first.
        for (u32 state = 0; state < 32 * maskWords; ++state)
            if ((mask[state / 32] >> (state % 32) & 1) && values[state] == defaultOf(state))
                mask[state / 32] &= ~(1u << (state % 32));
        for (u32 w = 0; w < maskWords; ++w)
            out->push_back(mask[w]);
        for (u32 state = 0; state < 32 * maskWords; ++state)
            if (mask[state / 32] >> (state % 32) & 1)
                out->push_back(values[state]);
    }
};

// Direct3D takes the mip bias as a DWORD holding the float's bits, so the value must not be
// converted to an integer.
u32 FloatBits(float value) {
    u32 bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The constructor compiles the passes through BuildPass, CompilePass, CompileStage and
// CompileBlend into m_words. ApplyPass and GetVertexShaderKey then just read those words by fixed
// offsets, so a change to the layout has to be made on both sides.
class CDx9ShaderStage : public CDx9Shader {
public:
    CDx9ShaderStage(Dx9Context* context, u32 shaderId);
    ~CDx9ShaderStage() override = default;

    u32  ApplyPass(u32 pass, const Dx9ShaderBindings** pixelConstBindings, u32* stageCount, const u32** textures,
                   u32* texGenCount, const u32** texGen, const u32** transforms, u32* passFlags) override;
    u32  GetPassCount() const override { return m_passCount; }
    void GetVertexShaderKey(u32 pass, u32* vertexShaderId, u32* lighting, u32* texGenCount,
                            const u32** texGen) const override;
    bool IsValid() const override { return m_passCount != 0; }

private:
    bool BuildPass(u32 pass, bool* last);
    bool CompilePass(u32 pass, u32 n, const DdiShaderStage* entries, u32 coreFlags);
    bool CompileStage(u32 stage, const DdiShaderStage& entry, bool* alphaRef);
    bool CompileBlend(const DdiShaderStage& entry, u32 coreFlags, bool alphaRef);

    // Stays 0 until the last pass has been built, so a shader that fails halfway reports no passes
    // and IsValid is false.
    u32              m_passCount = 0;
    // Entries per pass with the blend entry counted, so a pass uses one texture stage fewer. Also
    // passed to the core as the number of entries wanted, and read back as the number it gave.
    u32              m_stageCount[SHADER_MAX_PASSES]{};
    // Offsets instead of pointers, because m_words may move while later passes are appended.
    u32              m_stateOffset[SHADER_MAX_PASSES]{};
    std::vector<u32> m_words;
};

CDx9ShaderStage::CDx9ShaderStage(Dx9Context* context, u32 shaderId) : CDx9Shader(context, shaderId) {
    m_words.reserve(64);
    bool last = false;
    // Runs until BuildPass reports the last pass, a pass fails, or the arrays are full.
    for (u32 pass = 0; !last; ++pass) {
        if (pass == SHADER_MAX_PASSES) {
            LogMsg(LOG_ERROR, "Stage shader %u: more than %u passes.", shaderId, SHADER_MAX_PASSES);
            break;
        }
        if (!BuildPass(pass, &last))
            break;
    }
    const DdiCoreCallbacks& core = Dx9DdiCallbacks();
    // Sent whether or not the build succeeded.
    if (core.IdRequest)
        core.IdRequest(context->deviceId, DDI_ID_SHADER, shaderId);
}

bool CDx9ShaderStage::BuildPass(u32 pass, bool* last) {
    const DdiCoreCallbacks& core = Dx9DdiCallbacks();
    ASSERT_MSG(!m_stateOffset[pass], "!m_stateOffset[pass]");
    // One entry more than the adapter's texture stages, for the blend entry: 4 stages ask for 5
    // entries, 8 stages are capped at 7.
    m_stageCount[pass]  = std::min(m_context->adapter.textureStages + 1, SHADER_MAX_STAGES);
    m_stateOffset[pass] = (u32)m_words.size();
    for (;;) {
        const u32      limit = m_stageCount[pass];
        // Cleared for each attempt, so nothing from a larger answer remains in the entries.
        DdiShaderStage entries[SHADER_MAX_STAGES]{};
        u32            coreFlags = 0, unused = 0, isLast = 0;
        if (!core.ShaderGetPassState ||
            !core.ShaderGetPassState(m_shaderId, pass, m_stageCount, entries, &coreFlags, &unused, &isLast)) {
            m_words.resize(m_stateOffset[pass]);
            return false;
        }
        const u32 n = m_stageCount[pass];
        // The count is checked before CompilePass, which indexes entries[n - 1]. At least 2 are
        // needed: one texture stage and the blend entry.
        if (n <= limit && n >= 2 && CompilePass(pass, n, entries, coreFlags) &&
            m_context->adapter.textureStages >= n - 1) {
            if (isLast) {
                m_passCount = pass + 1;
                m_words.shrink_to_fit();
                *last = true;
            }
            return true;
        }
        // Throws away whatever the failed attempt had appended, so the next one starts at the same
        // offset.
        m_words.resize(m_stateOffset[pass]);
        if (n <= 2 || n > limit) {
            // Nothing smaller can be asked for: the build ends here.
            LogMsg(LOG_ERROR, "Stage shader %u: pass %u cannot be built.", m_shaderId, pass);
            return false;
        }
        // n is at most the limit, so the request shrinks each time and the loop ends: 5, 4, 3, 2,
        // then failure.
        m_stageCount[pass] = n - 1;
    }
}

bool CDx9ShaderStage::CompilePass(u32 pass, u32 n, const DdiShaderStage* entries, u32 coreFlags) {
    const DdiShaderStage& blend = entries[n - 1];
    // -1 means no program. An entry with programs cannot be served by the fixed-function path.
    if (blend.pixelProgram != -1 || blend.vertexProgram != -1)
        return false;
    const u32 start = (u32)m_words.size();
    // Written before it is checked; CompileBlend refuses modes of 24 and up, which is what lets
    // ApplyPass index BLEND_MODES with this word.
    m_words.push_back((u32)blend.colorOp);
    m_words.push_back(0);  // pass flags, below
    u32  lighting  = 0;
    u32  flags     = 0;
    // The first pass never halves. Later ones do when either core bit is set, unless a textured
    // entry below cancels it.
    bool halve     = pass > 0 && (coreFlags & 0x44000000);
    for (u32 i = 0; i < n; ++i) {
        // One lit or diffuse-using entry, the blend entry included, turns lighting on for the
        // pass.
        if ((entries[i].texFlags & TEX_LIT_COLOR) || (entries[i].args & (STAGE_COLOR_A_DIFFUSE | STAGE_ALPHA_A_DIFFUSE)))
            lighting = 1;
        if (i < n - 1 && entries[i].texLayer != -1 && (entries[i].texFlags & TEX_END_HALVING))
            halve = false;
    }
    m_words.push_back(lighting);

    // texGen words, texture ids, transform words.
    for (u32 i = 0; i < n; ++i) {
        const DdiShaderStage& e = entries[i];
        if (i == n - 1 || e.texLayer == -1) {
            m_words.push_back(NONE);
            continue;
        }
        u32 word = 0;
        switch (e.texArray) {
            case -1: word = 44; break;    // position, view space
            case -2: word = 43; break;    // normal, view space
            case -3: word = 8232; break;  // eye vector in view space, reflected
            default:
                // Apart from the three generated sources, values have to be coordinate sets 0 to
                // 7; others fail the pass.
                if (e.texArray < 0 || e.texArray > 7)
                    return false;
                word = (u32)e.texArray;
                break;
        }
        if (e.texFlags & TEX_PROJECTED_3D)
            word |= 0x100;
        // Set 2 with a plain transform gives 0x8002. A generated source without a transform gets
        // 0x200 instead: -1 gives 44 | 0x200 = 0x22C.
        if (e.texTransform != -1)
            word |= (e.texFlags & TEX_TRANSFORM_3) ? 0x10000 : 0x8000;
        else if (e.texArray < 0)
            word |= 0x200;
        m_words.push_back(word);
    }
    for (u32 i = 0; i < n; ++i)
        m_words.push_back(i == n - 1 ? NONE : (u32)entries[i].texLayer);
    for (u32 i = 0; i < n; ++i) {
        const DdiShaderStage& e = entries[i];
        if (i == n - 1 || e.texTransform == -1) {
            m_words.push_back(NONE);
            continue;
        }
        flags |= PASS_TRANSFORMS;
        if (e.texFlags & TEX_PROJECTIVE)
            flags |= PASS_PROJECTIVE;
        // The projective choice is recorded twice: here per stage and in the flags for the whole
        // pass.
        m_words.push_back((u32)e.texTransform | ((e.texFlags & TEX_PROJECTIVE) ? 0x100 : 0));
    }

    // Each stage that sets its alpha arguments overwrites this, so the last such stage decides the
    // alpha reference used by CompileBlend.
    bool alphaRef = false;
    for (u32 i = 0; i + 1 < n; ++i)
        if (!CompileStage(i, entries[i], &alphaRef))
            return false;
    if (!CompileBlend(blend, coreFlags, alphaRef))
        return false;

    if (halve)
        flags |= PASS_HALVE;
    // The mask covers both stencil-counting bits (0x800000 and 0x1000000) and 0x20; any of them
    // takes precedence over 0x40.
    if (coreFlags & 0x1800020)
        flags |= 0x4;
    else if (coreFlags & 0x40)
        flags |= 0x8;
    // The flags are complete only now, so the placeholder is filled by index; a pointer could have
    // gone stale as m_words grew.
    m_words[start + 1] = flags;
    return true;
}

bool CDx9ShaderStage::CompileStage(u32 stage, const DdiShaderStage& e, bool* alphaRef) {
    const Dx9Context* context = m_context;
    // Both operations index STAGE_OPS, and they come from material data.
    if (e.colorOp >= 24 || e.alphaOp >= 24)
        return false;
    const bool bump = e.colorOp == OP_BUMPENVMAP_INDEX || e.alphaOp == OP_BUMPENVMAP_INDEX;
    // Returning false does not end the shader: BuildPass asks for the pass again with one entry
    // fewer.
    if (bump && (context->adapter.compatFlags & COMPAT_NO_BUMPENVMAP))
        return false;
    const StageOp& color = STAGE_OPS[e.colorOp];
    if (color.op == 1)
        return false;

    BlockBuilder stageBlock, samplerBlock;
    // 1 is the current value, 2 the texture, 0 the diffuse colour and 3 the texture factor. When
    // several flags are set, the texture wins, then diffuse.
    u32          a = 1;
    if (e.args & STAGE_COLOR_A_TEXTURE)
        a = 2;
    else if (e.args & STAGE_COLOR_A_DIFFUSE)
        a = 0;
    else if (e.args & STAGE_COLOR_A_TFACTOR)
        a = 3;
    else if (!stage)
        return false;  // nothing is current before the first stage
    // The entry's complement flag and the operation's own cancel out. Operation 15 on a texture
    // gives 0x12; with the flag set as well it gives plain 2.
    if (((e.args & STAGE_COLOR_A_COMPL) != 0) != (color.complement != 0))
        a |= 0x10;
    u32 b = (e.args & STAGE_COLOR_B_DIFFUSE) ? 0 : (e.args & STAGE_COLOR_B_TFACTOR) ? 3 : 1;
    if (e.args & STAGE_COLOR_B_COMPL)
        b |= 0x10;
    stageBlock.Set(D3DTSS_COLOROP, color.op);
    stageBlock.Set(D3DTSS_COLORARG1, color.swap ? b : a);
    stageBlock.Set(D3DTSS_COLORARG2, color.swap ? a : b);

    if (e.alphaOp == OP_SELECT_ARG2_ALPHA) {
        // 3 selects argument 2, which by Direct3D's default is the current value, so the alpha of
        // the stage before passes through.
        stageBlock.Set(D3DTSS_ALPHAOP, 3);
    } else {
        const StageOp& alpha = STAGE_OPS[e.alphaOp];
        if (alpha.op == 1)
            return false;
        u32 aa = (e.args & STAGE_ALPHA_A_TEXTURE)   ? 2
                 : (e.args & STAGE_ALPHA_A_DIFFUSE) ? 0
                 : (e.args & STAGE_ALPHA_A_TFACTOR) ? 3
                                                    : 1;
        if (((e.args & STAGE_ALPHA_A_COMPL) != 0) != (alpha.complement != 0))
            aa |= 0x10;
        u32 ab = (e.args & STAGE_ALPHA_B_DIFFUSE) ? 0 : (e.args & STAGE_ALPHA_B_TFACTOR) ? 3 : 1;
        if (e.args & STAGE_ALPHA_B_COMPL)
            ab |= 0x10;
        stageBlock.Set(D3DTSS_ALPHAOP, alpha.op);
        stageBlock.Set(D3DTSS_ALPHAARG1, alpha.swap ? ab : aa);
        stageBlock.Set(D3DTSS_ALPHAARG2, alpha.swap ? aa : ab);
        *alphaRef = (e.texFlags & TEX_ALPHA_REF_192) != 0;
    }

    const DdiCoreCallbacks& core       = Dx9DdiCallbacks();
    // An answer of 1 acts as if the entry had asked for both anisotropic and linear mip filtering.
    const bool              metricWant = BackEndMetric(core, context->deviceId, 12, 0) == 1;
    const u32               caps       = context->adapter.devCaps;
    samplerBlock.Set(D3DSAMP_MAGFILTER, 2);
    // Bump stages keep linear filtering (2) even when anisotropic (3) is wanted. The 4x capability
    // is the entry condition, and the highest level reported is then used.
    if (((e.texFlags & TEX_ANISOTROPIC) || metricWant) && (caps & DX9_CAPS_ANISOTROPY_4) && !bump) {
        samplerBlock.Set(D3DSAMP_MINFILTER, 3);
        samplerBlock.Set(D3DSAMP_MAXANISOTROPY,
                         (caps & DX9_CAPS_ANISOTROPY_16) ? 16 : (caps & DX9_CAPS_ANISOTROPY_8) ? 8 : 4);
    } else {
        samplerBlock.Set(D3DSAMP_MINFILTER, 2);
    }
    const bool linearMip = (context->shaderOption || (e.texFlags & TEX_MIP_LINEAR) || metricWant) &&
                           !(e.texFlags & TEX_MIP_POINT);
    // 2 blends between mip levels, 1 picks the nearest; mip levels stay in use either way.
    samplerBlock.Set(D3DSAMP_MIPFILTER, linearMip ? 2 : 1);
    // A negative bias picks more detailed levels. It wins when both bias flags are set.
    if (e.texFlags & TEX_BIAS_DOWN)
        samplerBlock.Set(D3DSAMP_MIPMAPLODBIAS, FloatBits(-0.5f));
    else if (e.texFlags & TEX_BIAS_UP)
        samplerBlock.Set(D3DSAMP_MIPMAPLODBIAS, FloatBits(0.5f));

    if (e.texLayer != -1) {
        if (e.texFlags & TEX_PROJECTED_3D) {
            // Projection needs a generated source and a three-component transform; another
            // combination fails the pass.
            if (!(e.texFlags & TEX_TRANSFORM_3) || e.texArray >= 0)
                return false;
            stageBlock.Set(D3DTSS_TEXTURETRANSFORMFLAGS, 0x100);
        }
        if (e.texFlags & TEX_CLAMP_U)
            samplerBlock.Set(D3DSAMP_ADDRESSU, 3);
        if (e.texFlags & TEX_CLAMP_V)
            samplerBlock.Set(D3DSAMP_ADDRESSV, 3);
    }

    // The default depends on the stage: in Direct3D the colour operation starts as modulate on
    // stage 0 and as disabled on the others. ApplyPass expects the stage block first, then the
    // sampler block.
    stageBlock.Append(&m_words, 1, [stage](u32 state) { return Dx9ShaderStageStateDefaultOrNone(stage, state); });
    samplerBlock.Append(&m_words, 1, Dx9ShaderSamplerStateDefaultOrNone);
    return true;
}

bool CDx9ShaderStage::CompileBlend(const DdiShaderStage& e, u32 coreFlags, bool alphaRef) {
    const u32 mode = e.colorOp;
    if (mode >= 24)
        return false;
    BlockBuilder   block;
    const BlendRow row = BLEND_MODES[mode];
    // Mode 0 sets no blend or alpha-test states, which leaves them at their defaults.
    if (mode) {
        block.Set(D3DRS_ALPHABLENDENABLE, 1);
        block.Set(D3DRS_SRCBLEND, row.source);
        block.Set(D3DRS_DESTBLEND, row.destination);
        if (row.alphaTest) {
            block.Set(D3DRS_ALPHATESTENABLE, 1);
            // Greater-or-equal (7) against 0 lets each alpha value through.
            if (mode == 5) {
                block.Set(D3DRS_ALPHAFUNC, 7);
                block.Set(D3DRS_ALPHAREF, 0);
            } else {
                const u32 d = alphaRef ? 192 : (mode == 1 || mode == 2) ? 128 : 1;
                // These modes test inverted alpha. Less-or-equal (4) against 255 - d passes the
                // same pixels as 255 - alpha >= d: mode 2 with d = 128 compares against 127, mode
                // 8 with d = 1 against 254.
                if (mode == 2 || mode == 8) {
                    block.Set(D3DRS_ALPHAFUNC, 4);
                    block.Set(D3DRS_ALPHAREF, 255 - d);
                } else {
                    block.Set(D3DRS_ALPHAFUNC, 7);
                    block.Set(D3DRS_ALPHAREF, d);
                }
            }
        }
    }
    // 3 culls counter-clockwise faces, 2 clockwise ones, 1 none. The first flag wins if both are
    // set.
    block.Set(D3DRS_CULLMODE, (coreFlags & CORE_CULL_CCW) ? 3 : (coreFlags & CORE_CULL_CW) ? 2 : 1);
    // 4 and 5 count up and down with saturation and 3 writes the reference value. The test case
    // changes the comparison to less (2) instead of the pass operation.
    if (coreFlags & CORE_STENCIL_INCR)
        block.Set(D3DRS_STENCILPASS, 4);
    else if (coreFlags & CORE_STENCIL_DECR)
        block.Set(D3DRS_STENCILPASS, 5);
    else if (coreFlags & CORE_STENCIL_TEST)
        block.Set(D3DRS_STENCILFUNC, 2);
    else
        block.Set(D3DRS_STENCILPASS, 3);
    if (e.texFlags & TEX_WIREFRAME)
        block.Set(D3DRS_FILLMODE, 2);
    // Cull mode 3 is the default too: dropped like the others, the device ends the same.
    block.Append(&m_words, 2, Dx9ShaderRenderStateDefaultOrNone);
    return true;
}

u32 CDx9ShaderStage::ApplyPass(u32 pass, const Dx9ShaderBindings** pixelConstBindings, u32* stageCount,
                               const u32** textures, u32* texGenCount, const u32** texGen, const u32** transforms,
                               u32* passFlags) {
    // Returns before the outputs are written, so the caller must not use them after a 0.
    if (pass >= m_passCount)
        return 0;
    Dx9Context* context = m_context;
    const u32   n       = m_stageCount[pass];
    // The arrays handed out below point into m_words and live as long as this shader. For n = 3
    // the texGen words start at 3, the texture ids at 6, the transforms at 9 and the blocks at 12.
    const u32*  words   = m_words.data() + m_stateOffset[pass];
    const u32   mode    = words[0];

    *pixelConstBindings = nullptr;
    *stageCount = *texGenCount = n - 1;
    *texGen                    = words + 3;
    *textures                  = words + 3 + n;
    *transforms                = words + 3 + 2 * n;
    *passFlags                 = words[1];

    // Fog colour depends on the context as well as the blend mode, so it cannot be compiled into
    // the block. The cached value avoids setting the same colour again.
    if (context->fogEnabled) {
        const BlendRow& row   = BLEND_MODES[mode];
        const u32       color = row.fogOverride ? row.fogColor : context->fogArgb;
        if (color != context->rsValues[D3DRS_FOGCOLOR]) {
            context->rsValues[D3DRS_FOGCOLOR] = color;
            DX_ASSERT_RESULT(context->device->SetRenderState(D3DRS_FOGCOLOR, color));
        }
    }
    const u32* block = words + 3 + 3 * n;
    for (u32 i = 0; i + 1 < n; ++i) {
        // One mask word plus one value per set bit; a wrong length here would misread the blocks
        // that follow.
        const u32 stageWords = 1 + (u32)std::popcount(block[0]);
        Dx9ShaderApplyStageStates(context, i, stageWords, block);
        block += stageWords;
        const u32 samplerWords = 1 + (u32)std::popcount(block[0]);
        Dx9ShaderApplySamplerStates(context, i, samplerWords, block);
        block += samplerWords;
    }
    // The stage after the last one goes back to its defaults (disabled), so that a stage an earlier
    // pass left on does not join this pass.
    static const u32 DEFAULTS[] = {0};
    // When the pass fills the cached stages, there is no next stage to reset.
    if (n - 1 < SHADER_CACHED_STAGES)
        Dx9ShaderApplyStageStates(context, n - 1, 1, DEFAULTS);
    // The render-state block has two mask words, both counted.
    Dx9ShaderApplyRenderStates(context, 2 + (u32)std::popcount(block[0]) + (u32)std::popcount(block[1]), block);
    // Direct3D ignores the texture stages while a pixel shader is bound, so one left by an earlier
    // material has to go.
    if (context->drawSelected.pixelShader) {
        context->drawSelected.pixelShader = nullptr;
        DX_ASSERT_RESULT(context->device->SetPixelShader(nullptr));
    }
    return 1;
}

void CDx9ShaderStage::GetVertexShaderKey(u32 pass, u32* vertexShaderId, u32* lighting, u32* texGenCount,
                                         const u32** texGen) const {
    ASSERT(pass < m_passCount);
    // DX9_SHADER_NONE is the id for which Dx9ShaderCacheGetVertexShader generates a shader. The
    // count leaves out the blend entry, whose texGen word is just NONE.
    const u32* words = m_words.data() + m_stateOffset[pass];
    *vertexShaderId  = DX9_SHADER_NONE;
    *lighting        = words[2];
    *texGenCount     = m_stageCount[pass] - 1;
    *texGen          = words + 3;
}

}  // namespace

// Returns an object even when the passes could not be built, so the caller has to ask IsValid. The
// caller owns it.
CDx9Shader* Dx9ShaderStageCreate(Dx9Context* context, u32 shaderId) {
    return new CDx9ShaderStage(context, shaderId);
}
