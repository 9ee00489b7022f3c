// The texture-stage fragment-shader generator.
#include "Engine/Gr/Gles3/GlShaderGenTss.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

#include <bit>

namespace {

// Builds the GLSL text of one fragment shader from packed texture-stage words. Parse first unpacks
// the words into m_states and works out how many stages to write and which coordinate sets they
// read; Generate then writes the declarations, a texture lookup and two WriteOp lines per stage,
// and the shared epilogue. WriteOp fetches its operands as text from FormatArg. The output text
// and the argument buffers are static, so a result holds only until the next generation.
constexpr u32 ARG_CHARS = 64;
constexpr u32 ARG_RING  = 4;

// Argument texts live in a ring of four buffers, so the two or three arguments of one line and
// the repeated first argument never overwrite each other.
char* NextArgBuffer() {
    // The longest argument is a complemented constant colour with .rgb: 6 characters for "1.0 - ",
    // 44 for the vec4 and 4 for the suffix, 54 in all, so it fits with its terminator. A longer
    // uniform name or suffix must be checked against this size.
    static char s_ring[ARG_RING][ARG_CHARS];
    // No statement in WriteOp holds more than three arguments at once. A fifth call reuses the
    // first slot, so a returned pointer must be printed before then.
    static u32  s_next = 0;
    char*       buffer = s_ring[s_next];
    s_next             = (s_next + 1) % ARG_RING;
    return buffer;
}

// Created on the first call and kept from then on; GlShaderGenTssText empties it before each
// generation.
TArray<char>* ProgramText() {
    static TArray<char> s_text = [] {
        TArray<char> text(256);
        text.Resize(512, 0);
        return text;
    }();
    return &s_text;
}

}  // namespace

// Each slot starts as TSS_GEN_UNSET, so that StateOr can tell a state the words never gave from
// one given as 0.
CGlTssShaderGen::CGlTssShaderGen(TArray<char>* text, u32 flipMask, u32 projectionMask, u32 stageUsage,
                                 u32 passFlags)
    : m_text(text), m_flipMask(flipMask), m_projectionMask(projectionMask), m_stageUsage(stageUsage),
      m_passFlags(passFlags) {
    for (auto& stage : m_states)
        for (u32& slot : stage)
            slot = TSS_GEN_UNSET;
}

// A value of 0xFFFFFFFF in the words also reads as unset and takes the fallback.
u32 CGlTssShaderGen::StateOr(u32 stage, u32 state, u32 fallback) const {
    const u32 value = State(stage, state);
    return value == TSS_GEN_UNSET ? fallback : value;
}

// Stage n reads set n unless its state says otherwise. The value comes back unchecked; Parse
// rejects 8 and above before it is used as a shift count.
u32 CGlTssShaderGen::CoordSet(u32 stage) const {
    return StateOr(stage, DTSS_TEXCOORDINDEX, stage);
}

// Walks the records once, moving pos over a mask and its values, then over a sampler mask and its
// values. Before each group is read its size is compared with the words left, so pos never passes
// wordCount. The same stage numbers index m_states here and in Generate.
bool CGlTssShaderGen::Parse(u32 wordCount, const u32* words) {
    u32 pos = 0;
    while (pos < wordCount) {
        // Checked before the record is read, because stage indexes m_states: an eighth record is
        // rejected whatever it holds.
        if (m_stageCount == TSS_GEN_MAX_STAGES) {
            LogMsg(LOG_ERROR, "Texture-stage words hold more than %u stages.", TSS_GEN_MAX_STAGES);
            return false;
        }
        const u32 stage = m_stageCount;
        u32       mask  = words[pos++];
        // One value follows per set bit. Comparing with wordCount - pos cannot wrap, since pos is
        // at most wordCount here.
        if ((u32)std::popcount(mask) > wordCount - pos) {
            LogMsg(LOG_ERROR, "Texture-stage states of stage %u run past the %u words.", stage, wordCount);
            return false;
        }
        // Clearing the lowest set bit each time pairs the values with rising slots: mask 0x12 puts
        // the first word in slot 1 and the second in slot 4.
        for (; mask; mask &= mask - 1)
            m_states[stage][std::countr_zero(mask)] = words[pos++];
        // A later stage without a colour operation ends the cascade. The break comes before the
        // count goes up, so this stage and any records behind it are not generated. Stage 0 does
        // not end it; a disabled stage 0 is rejected further down.
        if (stage != 0) {
            const u32 colorOp = State(stage, DTSS_COLOROP);
            if (colorOp == TSS_GEN_UNSET || colorOp == DTOP_DISABLE)
                break;
        }
        const u32 coordSet = CoordSet(stage);
        if (coordSet >= TSS_GEN_COORD_SETS) {
            LogMsg(LOG_ERROR, "Texture-stage %u reads coordinate set 0x%x.", stage, coordSet);
            return false;
        }
        m_coordMask |= 1u << coordSet;
        // The last record may end without a sampler group.
        if (pos < wordCount) {  // the sampler states: not read here
            const u32 samplerBits = (u32)std::popcount(words[pos++]);
            if (samplerBits > wordCount - pos) {
                LogMsg(LOG_ERROR, "Sampler states of stage %u run past the %u words.", stage, wordCount);
                return false;
            }
            pos += samplerBits;
        }
        ++m_stageCount;
    }
    // Only an empty word list gets here, since stage 0 is otherwise either counted or rejected.
    // With all states unset, the fallbacks multiply the texture colour by the diffuse colour and
    // take the texture's alpha.
    if (m_stageCount == 0) {  // stage 0 is always generated
        m_stageCount = 1;
        const u32 coordSet = CoordSet(0);
        if (coordSet >= TSS_GEN_COORD_SETS) {
            LogMsg(LOG_ERROR, "Texture-stage 0 reads coordinate set 0x%x.", coordSet);
            return false;
        }
        m_coordMask |= 1u << coordSet;
    }
    // A disabled operation has no line to write: stage 0's colour and every generated alpha.
    for (u32 stage = 0; stage < m_stageCount; ++stage) {
        const u32 colorOp = StateOr(stage, DTSS_COLOROP, DTOP_MODULATE);
        // A later stage that sets its colour operation but leaves alpha unset falls back to
        // DTOP_DISABLE and is rejected. The fallbacks must agree with those in Generate, or
        // WriteOp's assertion could fire.
        const u32 alphaOp = StateOr(stage, DTSS_ALPHAOP, stage == 0 ? DTOP_SELECTARG1 : DTOP_DISABLE);
        if (colorOp == DTOP_DISABLE || alphaOp == DTOP_DISABLE) {
            LogMsg(LOG_ERROR, "Texture-stage %u disables an operation it must write.", stage);
            return false;
        }
    }
    return true;
}

// Parsing comes first, so rejected words append nothing. The parsed state is not reset, so an
// object serves for one call.
bool CGlTssShaderGen::Generate(u32 wordCount, const u32* words) {
    if (!Parse(wordCount, words))
        return false;

    // The epilogue appended at the end reads the uniform block and depth sampler declared by this
    // text, so the two go together.
    StrPrintfAppend(m_text, "#version 300 es\nprecision highp float;\n%s", GlslFragmentRenderStateText());
    for (u32 stage = 0; stage < m_stageCount; ++stage)
        StrPrintfAppend(m_text, "uniform sampler2D s_tex%u;\n", stage);
    // Declared for every shader because the epilogue reads v_fog whatever the stages do.
    StrPrintfAppend(m_text, "in vec4 v_fog;\n");
    if (m_stageUsage & TSS_USAGE_DIFFUSE)
        StrPrintfAppend(m_text, "in vec4 v_output0;\n");
    for (u32 set = 0; set < TSS_GEN_COORD_SETS; ++set)
        if (m_coordMask & (1u << set))
            StrPrintfAppend(m_text, "in vec4 v_texcoord%u;\n", set);
    StrPrintfAppend(m_text, "out vec4 fragColor;\nvoid main() {\n");

    for (u32 stage = 0; stage < m_stageCount; ++stage) {
        const u32 set = CoordSet(stage);
        // The flip and projection masks are indexed by coordinate set, not by stage, so two stages
        // sharing a set get the same treatment. Stage 1 on a flipped set 0 reads
        // vec2(v_texcoord0.x, 1.0 - v_texcoord0.y).
        StrPrintfAppend(m_text, "    vec4 s%u = texture(s_tex%u, ", stage, stage);
        if (m_flipMask & (1u << set))
            StrPrintfAppend(m_text, "vec2(v_texcoord%u.x, 1.0 - v_texcoord%u.y)", set, set);
        else
            StrPrintfAppend(m_text, "v_texcoord%u.xy", set);
        if (m_projectionMask & (1u << set))
            StrPrintfAppend(m_text, " / v_texcoord%u.w", set);
        // Half a texel of the base level: on a texture 256 wide, u moves by 0.5 / 256.
        if (m_passFlags & TSS_PASS_HALF_TEXEL)
            StrPrintfAppend(m_text, " - vec2(0.5, 0.5) / vec2(textureSize(s_tex%u, 0))", stage);
        StrPrintfAppend(m_text, ");\n");

        const u32 otherDefault = stage == 0 ? DTOP_MODULATE : DTOP_DISABLE;
        // Colour goes before alpha: sN still holds the texel at this point, and the colour line
        // may read sN.a as the texture's alpha. The alpha line then overwrites it.
        WriteOp(".rgb", StateOr(stage, DTSS_COLOROP, otherDefault), StateOr(stage, DTSS_COLORARG1, DTA_TEXTURE),
                StateOr(stage, DTSS_COLORARG2, DTA_CURRENT), stage);
        WriteOp(".a", StateOr(stage, DTSS_ALPHAOP, stage == 0 ? DTOP_SELECTARG1 : DTOP_DISABLE),
                StateOr(stage, DTSS_ALPHAARG1, DTA_TEXTURE), StateOr(stage, DTSS_ALPHAARG2, DTA_CURRENT), stage);
    }
    StrPrintfAppend(m_text, "    fragColor = s%u;\n%s}\n", m_stageCount - 1, GlslFragmentEpilogueText());
    return true;
}

// The text has no outer parentheses, so WriteOp must add them. For arg 0x12, stage 1 and .rgb, the
// low bits select the texture and 0x10 complements it: "1.0 - s1.rgb".
const char* CGlTssShaderGen::FormatArg(u32 opState, u32 arg, u32 stage, const char* suffix) {
    char*       buffer = NextArgBuffer();
    const char* prefix = (arg & DTA_COMPLEMENT) ? "1.0 - " : "";
    if (arg & DTA_ALPHAREPLICATE)
        suffix = StrLen(suffix) == 4 ? ".aaa" : ".a";  // one "a" per channel letter
    // Without a vertex colour, diffuse reads as opaque white.
    const char* diffuse = (m_stageUsage & TSS_USAGE_DIFFUSE) ? "v_output0" : "vec4(1.0)";
    switch (arg & DTA_SELECTMASK) {
        case DTA_DIFFUSE: StrPrintf(buffer, ARG_CHARS, "%s%s%s", prefix, diffuse, suffix); break;
        case DTA_CURRENT: {
            if (stage == 0) {
                StrPrintf(buffer, ARG_CHARS, "%s%s%s", prefix, diffuse, suffix);
                break;
            }
            // The current value is the result of the stage before. A bump stage produces no colour
            // of its own, so it is passed over: if stage 1 is DTOP_BUMPENVMAP, stage 2 reads s0.
            u32 source = stage - 1;
            if (stage >= 2 && StateOr(stage - 1, opState, DTOP_MODULATE) == DTOP_BUMPENVMAP)
                source = stage - 2;
            StrPrintf(buffer, ARG_CHARS, "%ss%u%s", prefix, source, suffix);
            break;
        }
        case DTA_TEXTURE: StrPrintf(buffer, ARG_CHARS, "%ss%u%s", prefix, stage, suffix); break;
        case DTA_TFACTOR:
            StrPrintf(buffer, ARG_CHARS, "%sgr_fragmentRenderState.textureFactor%s", prefix, suffix);
            break;
        case DTA_CONSTANT: {
            const u32 argb = TSS_GEN_UNSET;  // the constant colour has no settable slot
            StrPrintf(buffer, ARG_CHARS, "%svec4(%f, %f, %f, %f)%s", prefix, ((argb >> 16) & 0xFF) / 255.0,
                      ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, (argb >> 24) / 255.0, suffix);
            break;
        }
        default:
            LogMsg(LOG_DEBUG, "TSS texture argument type 0x%x not implemented", arg & DTA_SELECTMASK);
            StrPrintf(buffer, ARG_CHARS, "%svec4(1.0)%s", prefix, suffix);
            break;
    }
    return buffer;
}

// Writes one assignment for .rgb or .a. The arguments are formatted on demand, so an operation
// that ignores one neither takes a ring slot for it nor logs it.
void CGlTssShaderGen::WriteOp(const char* channel, u32 op, u32 arg1, u32 arg2, u32 stage) {
    ASSERT(op != DTOP_DISABLE);
    const u32 opState = channel[1] == 'a' ? DTSS_ALPHAOP : DTSS_COLOROP;
    auto      a1      = [&] { return FormatArg(opState, arg1, stage, channel); };
    auto      a2      = [&] { return FormatArg(opState, arg2, stage, channel); };
    // A stage's result is saturated before anything reads it, as every stage of the fixed
    // pipeline is: the operations that can leave 0..1 with inputs inside it are clamped.
    const bool saturate = op == DTOP_MODULATE2X || op == DTOP_MODULATE4X || op == DTOP_ADD || op == DTOP_ADDSIGNED ||
                          op == DTOP_ADDSIGNED2X || op == DTOP_SUBTRACT || op == DTOP_BLENDTEXTUREALPHAPM ||
                          op == DTOP_MODULATEALPHA_ADDCOLOR;
    StrPrintfAppend(m_text, "    s%u%s = %s", stage, channel, saturate ? "clamp(" : "");
    switch (op) {
        case DTOP_SELECTARG1: StrPrintfAppend(m_text, "(%s)", a1()); break;
        case DTOP_SELECTARG2: StrPrintfAppend(m_text, "(%s)", a2()); break;
        case DTOP_MODULATE: StrPrintfAppend(m_text, "(%s) * (%s)", a1(), a2()); break;
        case DTOP_MODULATE2X: StrPrintfAppend(m_text, "2.0 * (%s) * (%s)", a1(), a2()); break;
        case DTOP_MODULATE4X: StrPrintfAppend(m_text, "4.0 * (%s) * (%s)", a1(), a2()); break;
        case DTOP_ADD: StrPrintfAppend(m_text, "(%s) + (%s)", a1(), a2()); break;
        case DTOP_ADDSIGNED: StrPrintfAppend(m_text, "(%s) + (%s) - 0.5", a1(), a2()); break;
        case DTOP_ADDSIGNED2X: StrPrintfAppend(m_text, "2.0 * ((%s) + (%s) - 0.5)", a1(), a2()); break;
        case DTOP_SUBTRACT: StrPrintfAppend(m_text, "(%s) - (%s)", a1(), a2()); break;
        case DTOP_ADDSMOOTH: {
            // The repeated first argument is parenthesised: a complemented one reads 1.0 - x.
            const char* first = a1();
            StrPrintfAppend(m_text, "(%s) + (%s) * (1.0 - (%s))", first, a2(), first);
            break;
        }
        case DTOP_BLENDDIFFUSEALPHA: {
            const char* first = a1();
            // Argument 1 is weighted by the alpha and argument 2 by the rest, hence the swapped
            // order in mix. An alpha of 1.0 leaves argument 1 alone.
            StrPrintfAppend(m_text, "mix((%s), (%s), %s)", a2(), first,
                            (m_stageUsage & TSS_USAGE_DIFFUSE) ? "v_output0.a" : "1.0");
            break;
        }
        case DTOP_BLENDTEXTUREALPHA: {
            const char* first = a1();
            StrPrintfAppend(m_text, "mix((%s), (%s), s%u.a)", a2(), first, stage);
            break;
        }
        case DTOP_BLENDTEXTUREALPHAPM: StrPrintfAppend(m_text, "(%s) + (%s) * (1.0 - s%u.a)", a1(), a2(), stage); break;
        case DTOP_BLENDCURRENTALPHA: {
            const char* first = a1();
            StrPrintfAppend(m_text, "mix((%s), (%s), s%u.a)", a2(), first, stage == 0 ? 0u : stage - 1);
            break;
        }
        case DTOP_MODULATEALPHA_ADDCOLOR: {
            const char* first = a1();
            // The scalar alpha scales every channel of argument 2, and keeps the complement of
            // argument 1 if it has one.
            const char* alpha = FormatArg(opState, arg1, stage, ".a");
            StrPrintfAppend(m_text, "(%s) + (%s) * (%s)", first, alpha, a2());
            break;
        }
        // The stage keeps its own texel. DTOP_BUMPENVMAP lands here too.
        default:
            LogMsg(LOG_DEBUG, "TSS texture operation 0x%x not implemented", op);
            StrPrintfAppend(m_text, "(s%u%s)", stage, channel);
            break;
    }
    StrPrintfAppend(m_text, "%s;\n", saturate ? ", 0.0, 1.0)" : "");
}

const char* GlShaderGenTssText(u32 flipMask, u32 projectionMask, u32 stageUsage, u32 passFlags, u32 wordCount,
                               const u32* words) {
    TArray<char>* text = ProgramText();
    text->SetCount(0);
    CGlTssShaderGen gen(text, flipMask, projectionMask, stageUsage, passFlags);
    if (!gen.Generate(wordCount, words))
        return nullptr;
    return text->Ptr();
}

// Returns 0 for rejected words without calling the compiler.
u32 GlShaderGenTssFragment(u32 flipMask, u32 projectionMask, u32 stageUsage, u32 passFlags, u32 wordCount,
                           const u32* words) {
    const char* text = GlShaderGenTssText(flipMask, projectionMask, stageUsage, passFlags, wordCount, words);
    if (!text)
        return 0;
    return GlslCompileSource(GLSL_FRAGMENT_SHADER, StrLen(text), text);
}
