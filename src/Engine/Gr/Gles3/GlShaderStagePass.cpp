// One texture-stage pass as words.
#include "Engine/Gr/Gles3/GlShaderStagePass.h"

#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShaderGenTss.h"
#include "Engine/Gr/Gles3/GlShaderState.h"

#include "Base/Os/Err.h"

#include <bit>
#include <cstring>

namespace {

// Pass flags word (their meaning for the draw path is the shader objects' layer's)
constexpr u32 PASS_NO_COLOR      = 0x4;
constexpr u32 PASS_ALPHA_ONLY    = 0x8;
// Set only for passes after the first, and taken back by a layered entry with
// GL_STAGE_TEX_KEEP_EQUAL.
constexpr u32 PASS_DEPTH_LEQUAL  = 0x10;
constexpr u32 PASS_BUMP_MATRIX   = 0x400;
constexpr u32 PASS_TEX_TRANSFORM = 0x800;
// Taken from the generator's header because ApplyPass hands it this same flags word, so both sides
// must agree on the bit.
constexpr u32 PASS_HALF_TEXEL    = TSS_PASS_HALF_TEXEL;

// Shares a word with the transform index, so it can be told apart only while indices stay below
// 256.
constexpr u32 INDEX_BUMP = 0x100;

// These are the colour bits; the alpha bit of each is the next one up, which is why Arguments
// shifts by 0 or 1. Texture is 0x1 for colour and 0x2 for alpha, the second argument's factor
// 0x100 and 0x200.
constexpr u32 ARG_TEXTURE = 0x1, ARG_FACTOR = 0x4, ARG_DIFFUSE = 0x10, ARG_COMPLEMENT = 0x40;
constexpr u32 ARG2_FACTOR = 0x100, ARG2_DIFFUSE = 0x400, ARG2_COMPLEMENT = 0x1000;
constexpr u32 ARG_USES_DIFFUSE = 0x30;  // the first colour or alpha argument is the vertex colour

// Operation index -> Direct3D 9 texture operation, arguments swapped, complement reference.
// DTOP_DISABLE marks an operation no stage can do.
struct OpRow {
    u32  op;
    bool swap;
    bool complement;
};
// Indexed by an entry's colorOp or alphaOp, so the row order is fixed and the index must be
// checked against GL_STAGE_OPS first. Rows 19 and 22 are rows 5 and 21 with the arguments swapped;
// row 15 is row 13 with the first argument's complement flipped.
constexpr OpRow OPS[GL_STAGE_OPS] = {
    {DTOP_SELECTARG1, false, false},             // 0
    {DTOP_DISABLE, false, false},                // 1
    {DTOP_DISABLE, false, false},                // 2
    {DTOP_ADD, false, false},                    // 3
    {DTOP_DISABLE, false, false},                // 4
    {DTOP_MODULATEALPHA_ADDCOLOR, false, false},  // 5
    {DTOP_ADDSMOOTH, false, false},              // 6
    {DTOP_BLENDTEXTUREALPHA, false, false},      // 7
    {DTOP_DISABLE, false, false},                // 8
    {DTOP_DISABLE, false, false},                // 9
    {DTOP_DISABLE, false, false},                // 10
    {DTOP_BLENDTEXTUREALPHAPM, false, false},    // 11
    {DTOP_DISABLE, false, false},                // 12
    {DTOP_MODULATE, false, false},               // 13
    {DTOP_MODULATE2X, false, false},             // 14
    {DTOP_MODULATE, false, true},                // 15
    {DTOP_SELECTARG2, false, false},             // 16
    {DTOP_DISABLE, false, false},                // 17
    {DTOP_DISABLE, false, false},                // 18
    {DTOP_MODULATEALPHA_ADDCOLOR, true, false},  // 19
    {DTOP_DISABLE, false, false},                // 20
    {DTOP_BLENDCURRENTALPHA, false, false},      // 21
    {DTOP_BLENDCURRENTALPHA, true, false},       // 22
    {DTOP_BUMPENVMAP, false, false},             // 23
};

// Blend mode -> source and destination blend, alpha test and fog colour.
enum AlphaTest : u8 { TEST_NONE, TEST_GREATER, TEST_INVERTED, TEST_ZERO };
constexpr u32 FOG_CONTEXT = 1;  // the device's fog colour (no colour of the table is 1)
struct BlendRow {
    u32       source;
    u32       dest;
    AlphaTest test;
    u32       fog;
};
// Indexed by the output entry's colorOp. RenderBlock skips mode 0, so of that row only the fog
// column is read.
constexpr BlendRow BLENDS[GL_STAGE_OPS] = {
    {2, 1, TEST_NONE, FOG_CONTEXT},       // 0: no blend states at all
    {2, 1, TEST_GREATER, FOG_CONTEXT},    // 1
    {2, 1, TEST_INVERTED, FOG_CONTEXT},   // 2
    {2, 2, TEST_NONE, 0},                 // 3
    {5, 2, TEST_GREATER, 0},              // 4
    {2, 5, TEST_ZERO, 0},                 // 5
    {2, 4, TEST_NONE, 0},                 // 6
    {5, 6, TEST_GREATER, FOG_CONTEXT},    // 7
    {6, 5, TEST_INVERTED, FOG_CONTEXT},   // 8
    {3, 4, TEST_NONE, 0},                 // 9
    {4, 3, TEST_NONE, 0xFFFFFFFF},        // 10
    {2, 6, TEST_NONE, 0},                 // 11
    {6, 2, TEST_GREATER, 0},              // 12
    {9, 1, TEST_NONE, 0xFFFFFFFF},        // 13
    {9, 3, TEST_NONE, 0xFF7F7F7F},        // 14
    {1, 4, TEST_NONE, 0},                 // 15
    {1, 2, TEST_NONE, FOG_CONTEXT},       // 16
    {2, 1, TEST_GREATER, FOG_CONTEXT},    // 17
    {2, 1, TEST_GREATER, FOG_CONTEXT},    // 18
    {5, 2, TEST_GREATER, 0},              // 19
    {2, 5, TEST_GREATER, 0},              // 20
    {5, 6, TEST_GREATER, FOG_CONTEXT},    // 21
    {6, 5, TEST_GREATER, FOG_CONTEXT},    // 22
    {1, 1, TEST_NONE, FOG_CONTEXT},       // 23
};

constexpr u32 DTSS_TTFF_PROJECTED = 256;
constexpr u32 FILTER_LINEAR = 2, FILTER_ANISOTROPIC = 3, MIP_POINT = 1, MIP_LINEAR = 2, ADDRESS_CLAMP = 3;
constexpr u32 ANISOTROPY = 4;
constexpr u32 FILL_WIREFRAME = 2, CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3;
constexpr u32 STENCIL_REPLACE = 3, STENCIL_INCR = 4, STENCIL_DECR = 5;

// State values are stored as words, so a float travels as its bit pattern: 0.5f becomes
// 0x3F000000.
u32 FloatBits(float value) {
    u32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A state block under construction: only values that differ from the state's default are kept.
class Block {
public:
    // The state must be below 64. State 37, for example, lands in mask 1 at bit 5. Setting a
    // default clears the bit, so a later call can undo an earlier one.
    void Set(u32 state, u32 value, u32 defaultValue) {
        const u32 bit = 1u << (state & 31);
        if (value == defaultValue) {
            m_mask[state >> 5] &= ~bit;
            return;
        }
        m_mask[state >> 5] |= bit;
        m_values[state] = value;
    }
    // {mask per half, then one value per set bit in ascending state order}.
    void Append(std::vector<u32>* words, u32 halves) const {
        // All masks come before the first value, because readers work out a block's length from
        // the masks alone. With one half, states from 32 up would be left out, so such a block may
        // hold lower states only.
        for (u32 half = 0; half < halves; ++half)
            words->push_back(m_mask[half]);
        // Clearing the lowest set bit each round gives ascending order: mask 0b1010 writes the
        // value of state 1, then that of state 3.
        for (u32 half = 0; half < halves; ++half)
            for (u32 bits = m_mask[half]; bits; bits &= bits - 1)
                words->push_back(m_values[half * 32 + (u32)std::countr_zero(bits)]);
    }

private:
    u32 m_mask[2]{};
    u32 m_values[64]{};
};

// One argument pair of a channel: `shift` 0 reads the colour bits, 1 the alpha bits. Current as
// the first argument of stage 0 has no meaning: false.
bool Arguments(u32 args, u32 shift, const OpRow& row, u32 stage, u32* arg1, u32* arg2) {
    // When several source bits are set, texture wins over diffuse and diffuse over factor; with
    // none set, the argument is the result of the stage before.
    u32 first;
    if (args & (ARG_TEXTURE << shift))
        first = DTA_TEXTURE;
    else if (args & (ARG_DIFFUSE << shift))
        first = DTA_DIFFUSE;
    else if (args & (ARG_FACTOR << shift))
        first = DTA_TFACTOR;
    else if (stage == 0)
        return false;
    else
        first = DTA_CURRENT;
    // The row's reference turns the bit's meaning round. For operation 15, colour args 0x1 give
    // the complemented texture and 0x41 the plain one; for operation 13 it is the other way about.
    if (((args & (ARG_COMPLEMENT << shift)) != 0) != row.complement)
        first |= DTA_COMPLEMENT;

    // The second argument falls back to current at every stage, stage 0 included, and its
    // complement ignores the row's reference.
    u32 second = DTA_CURRENT;
    if (args & (ARG2_DIFFUSE << shift))
        second = DTA_DIFFUSE;
    else if (args & (ARG2_FACTOR << shift))
        second = DTA_TFACTOR;
    if (args & (ARG2_COMPLEMENT << shift))
        second |= DTA_COMPLEMENT;

    *arg1 = row.swap ? second : first;
    *arg2 = row.swap ? first : second;
    return true;
}

// The texGen word of an entry with a layer; false for a coordinate source no core hands out.
bool TexGenWord(const DdiShaderStage& entry, u32* word, const char** reason) {
    // Zero and up is the number of a coordinate set and goes into the word as it is; -1 to -3
    // choose generated coordinates.
    const s32 array = entry.texArray;
    switch (array) {
        case -1: *word = GL_STAGE_TEXGEN_POSITION; break;
        case -2: *word = GL_STAGE_TEXGEN_NORMAL; break;
        case -3: *word = GL_STAGE_TEXGEN_REFLECTION; break;
        default:
            if (array < -3) {
                *reason = "texture array below -3";
                return false;
            }
            *word = (u32)array;
            break;
    }
    // Projection is accepted only for generated coordinates that are also marked as 3-D. The
    // resulting bit is what CoordMasks later turns into the projection mask.
    if (entry.texFlags & GL_STAGE_TEX_PROJECTED) {
        if (!(entry.texFlags & DDI_TEXFLAG_PROCEDURAL_3D) || array >= 0) {
            *reason = "projected texture without generated coordinates";
            return false;
        }
        *word |= GL_STAGE_TEXGEN_FOUR;
    }
    // A transform decides the 2-D or 3-D bit; only generated coordinates without one get the
    // three-component bit. Array -1 with a 3-D transform and projection gives position, four and
    // 3-D transform together.
    if (entry.texTransform != -1)
        *word |= (entry.texFlags & DDI_TEXFLAG_PROCEDURAL_3D) ? GL_STAGE_TEXGEN_3D_TRANSFORM : GL_STAGE_TEXGEN_2D_TRANSFORM;
    else if (array < 0)
        *word |= GL_STAGE_TEXGEN_THREE;
    return true;
}

using R = GlStagePassResult;

R Reject(R result, const char* text, const char** reason) {
    *reason = text;
    return result;
}

// The entry count and the output entry.
R CheckEntries(const GlStagePassInput& input, const char** reason) {
    // The count includes the output entry, so 2 means a single texture stage. Build sends 0 when
    // the core reports more entries than were asked for, and that is refused here.
    const u32 count = input.count;
    if (count < 2 || count > SHADER_MAX_STAGES)
        return Reject(R::Malformed, "entry count outside 2-7", reason);
    const DdiShaderStage& output = input.entries[count - 1];
    if (output.colorOp >= GL_STAGE_OPS)
        return Reject(R::Malformed, "blend mode past the table", reason);
    // Here -1 means no program. The result is Unbuildable rather than Malformed, so Build retries
    // with fewer entries without logging this reason.
    if (output.pixelProgram != -1 || output.vertexProgram != -1)
        return Reject(R::Unbuildable, "the output entry names programs", reason);
    return R::Built;
}

// The header and the per-entry words: blend mode, pass flags, usage, then each entry's texGen
// word, layer and transform index.
R HeaderWords(const GlStagePassInput& input, std::vector<u32>* words, const char** reason) {
    const u32             count   = input.count;
    const DdiShaderStage* entries = input.entries;
    const u32             flags   = input.materialFlags;
    u32                   passFlags = 0;
    // The first pass never gets the flag, whatever the material says.
    if (!input.firstPass && (flags & GL_STAGE_MTL_LEQUAL))
        passFlags |= PASS_DEPTH_LEQUAL;
    if (flags & GL_STAGE_MTL_NO_COLOR)
        passFlags |= PASS_NO_COLOR;
    else if (flags & GL_STAGE_MTL_ALPHA_ONLY)
        passFlags |= PASS_ALPHA_ONLY;
    if (flags & GL_STAGE_MTL_HALF_TEXEL)
        passFlags |= PASS_HALF_TEXEL;
    u32 usage = 0;
    u32 texGen[SHADER_MAX_STAGES];
    // The output entry takes part too, so its layer, transform and flags also shape the pass flags
    // and usage.
    for (u32 i = 0; i < count; ++i) {
        const DdiShaderStage& entry = entries[i];
        if (entry.texLayer < -1)
            return Reject(R::Malformed, "layer below -1", reason);
        // One such entry clears the flag for the whole pass; nothing later in the loop sets it
        // again.
        if (entry.texLayer != -1 && (entry.texFlags & GL_STAGE_TEX_KEEP_EQUAL))
            passFlags &= ~PASS_DEPTH_LEQUAL;
        if (entry.texTransform != -1) {
            passFlags |= PASS_TEX_TRANSFORM;
            if (entry.texFlags & GL_STAGE_TEX_BUMP_MATRIX)
                passFlags |= PASS_BUMP_MATRIX;
        }
        if ((entry.args & ARG_USES_DIFFUSE) || (entry.texFlags & GL_STAGE_TEX_DIFFUSE))
            usage |= GL_STAGE_USAGE_DIFFUSE;
        texGen[i] = GL_STAGE_NONE;
        if (entry.texLayer != -1 && !TexGenWord(entry, &texGen[i], reason))
            return R::Malformed;
    }
    // Nothing is written until every entry has passed its checks. The header takes 3 + 3 * count
    // words, so with 3 entries the first stage block starts at word 12.
    words->push_back(entries[count - 1].colorOp);
    words->push_back(passFlags);
    words->push_back(usage);
    words->insert(words->end(), texGen, texGen + count);
    for (u32 i = 0; i < count; ++i)
        words->push_back((u32)entries[i].texLayer);
    // A transform of -1 becomes all ones, which already contains INDEX_BUMP, so readers must test
    // for the missing index before they look at the bit.
    for (u32 i = 0; i < count; ++i)
        words->push_back((u32)entries[i].texTransform | ((entries[i].texFlags & GL_STAGE_TEX_BUMP_MATRIX) ? INDEX_BUMP : 0));
    return R::Built;
}

// The texture-stage block of stage s; a stage with an alpha operation sets *alphaRef192 from its
// flags.
R TextureStageBlock(const DdiShaderStage& entry, u32 s, std::vector<u32>* words, bool* alphaRef192,
                    const char** reason) {
    // Both operations are checked before either is used as an index into OPS.
    if (entry.colorOp >= GL_STAGE_OPS || entry.alphaOp >= GL_STAGE_OPS)
        return Reject(R::Malformed, "operation past the table", reason);
    const int    stage = (int)s;
    Block        tss;
    const OpRow& color = OPS[entry.colorOp];
    if (color.op == DTOP_DISABLE)
        return Reject(R::Unbuildable, "colour operation without a stage form", reason);
    u32 arg1, arg2;
    if (!Arguments(entry.args, 0, color, s, &arg1, &arg2))
        return Reject(R::Malformed, "stage 0 reads the current colour", reason);
    // Defaults are asked for per stage, so the same operation can be stored in one stage's block
    // and left out of another's.
    tss.Set(DTSS_COLOROP, color.op, GlStateTssDefault(stage, DTSS_COLOROP));
    tss.Set(DTSS_COLORARG1, arg1, GlStateTssDefault(stage, DTSS_COLORARG1));
    tss.Set(DTSS_COLORARG2, arg2, GlStateTssDefault(stage, DTSS_COLORARG2));
    // Keeping alpha selects the second argument and leaves DTSS_ALPHAARG2 at its default.
    // *alphaRef192 is not touched, so the choice of the last stage with an alpha operation stands.
    if (entry.alphaOp == GL_STAGE_OP_KEEP) {
        tss.Set(DTSS_ALPHAOP, DTOP_SELECTARG2, GlStateTssDefault(stage, DTSS_ALPHAOP));
    } else {
        const OpRow& alpha = OPS[entry.alphaOp];
        if (alpha.op == DTOP_DISABLE)
            return Reject(R::Unbuildable, "alpha operation without a stage form", reason);
        if (!Arguments(entry.args, 1, alpha, s, &arg1, &arg2))
            return Reject(R::Malformed, "stage 0 reads the current alpha", reason);
        tss.Set(DTSS_ALPHAOP, alpha.op, GlStateTssDefault(stage, DTSS_ALPHAOP));
        tss.Set(DTSS_ALPHAARG1, arg1, GlStateTssDefault(stage, DTSS_ALPHAARG1));
        tss.Set(DTSS_ALPHAARG2, arg2, GlStateTssDefault(stage, DTSS_ALPHAARG2));
        *alphaRef192 = (entry.texFlags & GL_STAGE_TEX_ALPHA_REF_192) != 0;
    }
    if (entry.texLayer != -1 && (entry.texFlags & GL_STAGE_TEX_PROJECTED))
        tss.Set(DTSS_TEXTURETRANSFORMFLAGS, DTSS_TTFF_PROJECTED, GlStateTssDefault(stage, DTSS_TEXTURETRANSFORMFLAGS));
    tss.Append(words, 1);
    return R::Built;
}

// The sampler block of a texture stage: filters, mip bias and, with a layer, clamping.
void SamplerBlock(const GlStagePassInput& input, const DdiShaderStage& entry, std::vector<u32>* words) {
    Block      sampler;
    const u32  tex  = entry.texFlags;
    const bool bump = entry.colorOp == GL_STAGE_OP_BUMP || entry.alphaOp == GL_STAGE_OP_BUMP;
    sampler.Set(DSS_MAGFILTER, FILTER_LINEAR, GlStateSamplerDefault(DSS_MAGFILTER));
    // A bump stage keeps the linear filter even when the device or the entry asks for anisotropy.
    if (((tex & GL_STAGE_TEX_ANISOTROPIC) || input.anisotropic) && !bump) {
        sampler.Set(DSS_MINFILTER, FILTER_ANISOTROPIC, GlStateSamplerDefault(DSS_MINFILTER));
        sampler.Set(DSS_MAXANISOTROPY, ANISOTROPY, GlStateSamplerDefault(DSS_MAXANISOTROPY));
    } else {
        sampler.Set(DSS_MINFILTER, FILTER_LINEAR, GlStateSamplerDefault(DSS_MINFILTER));
    }
    u32 mip = MIP_POINT;
    // The point flag beats every wish for linear mip-maps. The device-wide anisotropy setting asks
    // for linear mips as well, on bump stages too, while the entry's own anisotropic flag does
    // not.
    if (!(tex & GL_STAGE_TEX_MIP_POINT) && (input.linearMip || (tex & GL_STAGE_TEX_MIP_LINEAR) || input.anisotropic))
        mip = MIP_LINEAR;
    sampler.Set(DSS_MIPFILTER, mip, GlStateSamplerDefault(DSS_MIPFILTER));
    if (tex & GL_STAGE_TEX_BIAS_DOWN)
        sampler.Set(DSS_MIPMAPLODBIAS, FloatBits(-0.5f), GlStateSamplerDefault(DSS_MIPMAPLODBIAS));
    else if (tex & GL_STAGE_TEX_BIAS_UP)
        sampler.Set(DSS_MIPMAPLODBIAS, FloatBits(0.5f), GlStateSamplerDefault(DSS_MIPMAPLODBIAS));
    // Only clamping is ever stored; without the flags, or without a layer, the addressing stays at
    // the sampler default.
    if (entry.texLayer != -1) {
        if (tex & GL_STAGE_TEX_CLAMP_U)
            sampler.Set(DSS_ADDRESSU, ADDRESS_CLAMP, GlStateSamplerDefault(DSS_ADDRESSU));
        if (tex & GL_STAGE_TEX_CLAMP_V)
            sampler.Set(DSS_ADDRESSV, ADDRESS_CLAMP, GlStateSamplerDefault(DSS_ADDRESSV));
    }
    sampler.Append(words, 1);
}

// The render-state block: blending and the alpha test of the blend mode, culling, stencil and
// fill mode.
void RenderBlock(const GlStagePassInput& input, bool alphaRef192, std::vector<u32>* words) {
    const DdiShaderStage& output = input.entries[input.count - 1];
    const u32             flags  = input.materialFlags;
    Block                 render;
    const u32             mode  = output.colorOp;
    const BlendRow&       blend = BLENDS[mode];
    // Mode 0 stores no blend or alpha-test state, so these stay at their defaults; culling,
    // stencil and fill mode below apply to every mode.
    if (mode != 0) {
        render.Set(DRS_ALPHABLENDENABLE, 1, GlStateRenderDefault(DRS_ALPHABLENDENABLE));
        render.Set(DRS_SRCBLEND, blend.source, GlStateRenderDefault(DRS_SRCBLEND));
        render.Set(DRS_DESTBLEND, blend.dest, GlStateRenderDefault(DRS_DESTBLEND));
        if (blend.test != TEST_NONE) {
            render.Set(DRS_ALPHATESTENABLE, 1, GlStateRenderDefault(DRS_ALPHATESTENABLE));
            // The inverted test mirrors the reference. Mode 1 passes alpha of at least 128 and
            // mode 2 alpha of at most 127; mode 8 passes up to 254, or up to 63 with the 192
            // reference. TEST_ZERO compares with 0 and so lets every alpha through.
            const u32 r = alphaRef192 ? 192 : (mode == 1 || mode == 2) ? 128 : 1;
            u32       function = DCMP_GREATEREQUAL, ref = r;
            if (blend.test == TEST_ZERO) {
                ref = 0;
            } else if (blend.test == TEST_INVERTED) {
                function = DCMP_LESSEQUAL;
                ref      = 255 - r;
            }
            render.Set(DRS_ALPHAFUNC, function, GlStateRenderDefault(DRS_ALPHAFUNC));
            render.Set(DRS_ALPHAREF, ref, GlStateRenderDefault(DRS_ALPHAREF));
        }
    }
    const u32 cull = (flags & GL_STAGE_MTL_CULL_CCW) ? CULL_CCW : (flags & GL_STAGE_MTL_CULL_CW) ? CULL_CW : CULL_NONE;
    render.Set(DRS_CULLMODE, cull, GlStateRenderDefault(DRS_CULLMODE));
    // The first matching flag wins and the others are ignored. The test case changes only the
    // compare function and leaves the pass operation at its default.
    if (flags & GL_STAGE_MTL_STENCIL_INCR)
        render.Set(DRS_STENCILPASS, STENCIL_INCR, GlStateRenderDefault(DRS_STENCILPASS));
    else if (flags & GL_STAGE_MTL_STENCIL_DECR)
        render.Set(DRS_STENCILPASS, STENCIL_DECR, GlStateRenderDefault(DRS_STENCILPASS));
    else if (flags & GL_STAGE_MTL_STENCIL_TEST)
        render.Set(DRS_STENCILFUNC, DCMP_LESS, GlStateRenderDefault(DRS_STENCILFUNC));
    else
        render.Set(DRS_STENCILPASS, STENCIL_REPLACE, GlStateRenderDefault(DRS_STENCILPASS));
    if (output.texFlags & GL_STAGE_TEX_WIREFRAME)
        render.Set(DRS_FILLMODE, FILL_WIREFRAME, GlStateRenderDefault(DRS_FILLMODE));
    // Two masks are written because render state numbers go past 31; RenderBlockWords counts on
    // both being there, even when one is zero.
    render.Append(words, 2);
}

}  // namespace

// Returns false and leaves *color alone when the mode fogs towards the device's colour, so callers
// load that colour first, as ApplyPass does. Mode 14 gives 0xFF7F7F7F.
bool GlShaderStageFogColor(u32 mode, u32* color) {
    ASSERT(mode < GL_STAGE_OPS);
    if (BLENDS[mode].fog == FOG_CONTEXT)
        return false;
    *color = BLENDS[mode].fog;
    return true;
}

GlStagePassResult GlShaderStageBuildPass(const GlStagePassInput& input, std::vector<u32>* words,
                                         const char** reason) {
    // The pass is appended behind whatever the array holds; this length is the point to return to
    // on failure.
    const size_t start  = words->size();
    R            result = CheckEntries(input, reason);
    if (result == R::Built)
        result = HeaderWords(input, words, reason);
    bool alphaRef192 = false;
    // Each stage adds its texture-stage block and then its sampler block. StageBlock relies on
    // this pairing when it steps over entries, so the order must not change.
    for (u32 s = 0; result == R::Built && s + 1 < input.count; ++s) {
        result = TextureStageBlock(input.entries[s], s, words, &alphaRef192, reason);
        if (result == R::Built)
            SamplerBlock(input, input.entries[s], words);
    }
    if (result != R::Built) {
        // Drops the header and any stages already written, so earlier passes keep their offsets
        // and a retry starts clean.
        words->resize(start);
        return result;
    }
    // With these two zero masks the output entry can be walked like a stage, which BlockWords
    // needs to find the end of the blocks.
    words->push_back(0);  // the output entry's empty blocks
    words->push_back(0);
    // Has to follow the stage loop, because alphaRef192 is only settled after the last stage.
    RenderBlock(input, alphaRef192, words);
    *reason = nullptr;
    return R::Built;
}

// ---- Reading a pass --------------------------------------------------------------------------------
namespace {
// Valid for blocks with one mask: the mask word plus one word per set bit, so a mask with four
// bits set makes five words. Render blocks have two masks and are measured by RenderBlockWords.
u32 BlockSize(const u32* block) {
    return 1 + (u32)std::popcount(block[0]);
}
}  // namespace

const u32* GlStagePass::StageBlock(u32 entry) const {
    ASSERT(entry < m_count);
    const u32* block = Blocks();
    // Block lengths vary with their masks, so an entry is reached only by stepping over both
    // blocks of each entry before it.
    for (u32 i = 0; i < entry; ++i) {
        block += BlockSize(block);
        block += BlockSize(block);
    }
    return block;
}

const u32* GlStagePass::SamplerBlock(u32 entry) const {
    const u32* block = StageBlock(entry);
    // The sampler block starts right where the entry's texture-stage block ends.
    return block + BlockSize(block);
}

u32 GlStagePass::BlockWords() const {
    // The output entry's sampler block is the last one, so its end closes the range. The render
    // block that follows is not counted.
    const u32* end = SamplerBlock(m_count - 1);
    return (u32)(end + BlockSize(end) - Blocks());
}

u32 GlStagePass::RenderBlockWords() const {
    const u32* block = RenderBlock();
    // Both masks come first, then the values: three bits in one and one in the other make six
    // words.
    return 2 + (u32)std::popcount(block[0]) + (u32)std::popcount(block[1]);
}
