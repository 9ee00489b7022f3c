// The texture-stage fragment-shader generator: the lines it writes for the cases that decide a
// stage's meaning, the words it rejects, every written shader compiling on Mesa, and the
// operations drawn on Mesa against a CPU model of the Direct3D 9 texture-stage formulas.
#include "Engine/Gr/Gles3/GlShaderGenTss.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Gles3/GlShaderState.h"

#include "Support/Gl/GlTestScene.h"
#include "Support/Gl/GlTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using TssStates = std::map<u32, u32>;

// One stage record: the texture-stage group from the states, then a sampler group.
void AddStage(std::vector<u32>* words, const TssStates& states, u32 samplerMask = 0) {
    // The map iterates its keys in ascending order, so the values pushed below follow the mask
    // bits from the lowest up, whatever order the caller lists the states in. An empty stage is
    // just two zero words: no texture-stage states and no sampler states.
    u32 mask = 0;
    for (const auto& [state, value] : states)
        mask |= 1u << state;
    words->push_back(mask);
    for (const auto& [state, value] : states)
        words->push_back(value);
    words->push_back(samplerMask);
    // Clearing the lowest set bit on each turn pushes one word per sampler state: a mask of 0x6
    // has two bits set and is followed by two values.
    for (u32 bits = samplerMask; bits; bits &= bits - 1)
        words->push_back(7);
}

std::string Text(const std::vector<u32>& words, u32 usage = TSS_USAGE_DIFFUSE, u32 flip = 0, u32 projection = 0,
                 u32 passFlags = 0) {
    // The generator takes flip, projection and usage in that order, while this helper puts usage
    // first so that tests can leave the rest out. A null result means the words were rejected; it
    // becomes a string that no expected shader line matches and that shows up in the message of a
    // failed expectation.
    const char* text = GlShaderGenTssText(flip, projection, usage, passFlags, (u32)words.size(), words.data());
    return text ? text : "<rejected>";
}

bool TssHas(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Log lines of one severity while an instance lives.
class LogLines {
public:
    // The lines are cleared here and not in the destructor, so an instance starts from nothing.
    // The storage belongs to the class, so two instances must not overlap: the second would wipe
    // the lines of the first and change its severity.
    explicit LogLines(u32 severity) {
        s_severity = severity;
        s_lines.clear();
        LogSinkRegister(&Sink);
    }
    ~LogLines() { LogSinkUnregister(&Sink); }
    u32 Count(const std::u16string& part) const {
        // Counts the lines that contain the part, not its occurrences, so a line that holds it
        // twice still counts once.
        return (u32)std::count_if(s_lines.begin(), s_lines.end(),
                                  [&](const std::u16string& line) { return line.find(part) != std::u16string::npos; });
    }
    u32 Total() const { return (u32)s_lines.size(); }

private:
    // The sink is registered as a plain function without an object, which is why it works on
    // static members. Lines of another severity are dropped before they are stored, so Total()
    // counts one severity alone.
    static void Sink(u32 severity, const char16_t* text) {
        if (severity == s_severity)
            s_lines.emplace_back(text);
    }
    static inline u32                        s_severity = 0;
    static inline std::vector<std::u16string> s_lines;
};

}  // namespace

// The expectations match runs of generated text including indentation and line breaks, so a change
// to the layout of the GLSL breaks them even when its meaning stays the same.
TEST(GlShaderGenTss, StageLinesOfTheDecidingCases) {
    // One stage record with both masks zero. Later cases copy it as their stage 0 and append a
    // second record.
    const std::vector<u32> none = [] {
        std::vector<u32> words;
        AddStage(&words, {});
        return words;
    }();
    const std::string lit = Text(none);
    // With nothing set, stage 0 multiplies texture by diffuse for the colour but takes the
    // texture's alpha alone, which are the Direct3D defaults for the two operations of the first
    // stage.
    EXPECT_TRUE(TssHas(lit, "    s0.rgb = (s0.rgb) * (v_output0.rgb);\n    s0.a = (s0.a);\n    fragColor = s0;\n"))
        << lit;
    EXPECT_TRUE(TssHas(lit, "in vec4 v_output0;\n"));
    EXPECT_TRUE(TssHas(lit, "uniform sampler2D s_tex0;\nin vec4 v_fog;\nin vec4 v_output0;\nin vec4 v_texcoord0;\n"
                         "out vec4 fragColor;\nvoid main() {\n    vec4 s0 = texture(s_tex0, v_texcoord0.xy);\n"));
    EXPECT_EQ(Text({}), lit) << "no words at all is stage 0 with every default";

    // Without the diffuse usage bit the shader has no colour input to read, so the diffuse
    // argument turns into opaque white and the multiplication leaves the texture as it is. The
    // varying must not be declared either.
    const std::string unlit = Text(none, 0);
    EXPECT_TRUE(TssHas(unlit, "    s0.rgb = (s0.rgb) * (vec4(1.0).rgb);\n    s0.a = (s0.a);\n")) << unlit;
    EXPECT_FALSE(TssHas(unlit, "v_output0"));

    // A second stage without a colour operation ends the shader after stage 0.
    std::vector<u32> unsetSecond = none;
    // This record sets an alpha operation and a colour argument but no colour operation, which
    // from stage 1 on defaults to disabled. The text must equal the one-stage shader exactly, so
    // not even a sampler declaration for stage 1 may remain.
    AddStage(&unsetSecond, {{DTSS_ALPHAOP, DTOP_ADD}, {DTSS_COLORARG1, DTA_TFACTOR}});
    EXPECT_EQ(Text(unsetSecond), lit);

    std::vector<u32> replicated;
    // Replication is applied before the complement: the colour reads aaa and then subtracts it
    // from 1. On the alpha line replication changes nothing, since alpha is already the component
    // read.
    AddStage(&replicated, {{DTSS_COLORARG1, DTA_TEXTURE | DTA_ALPHAREPLICATE | DTA_COMPLEMENT},
                           {DTSS_ALPHAARG1, DTA_TEXTURE | DTA_ALPHAREPLICATE | DTA_COMPLEMENT}});
    const std::string complement = Text(replicated);
    EXPECT_TRUE(TssHas(complement, "    s0.rgb = (1.0 - s0.aaa) * (v_output0.rgb);\n    s0.a = (1.0 - s0.a);\n"))
        << complement;

    // After a bump-mapping stage the current colour is the stage before it.
    std::vector<u32> bump;
    // The three records show that colour and alpha keep separate ideas of the current value. Bump
    // mapping is a colour operation, so it holds back the colour of its stage, while the stage's
    // alpha line is still written and read by the next one.
    AddStage(&bump, {{DTSS_COLOROP, DTOP_BUMPENVMAP}});
    AddStage(&bump, {{DTSS_COLOROP, DTOP_BUMPENVMAP}, {DTSS_ALPHAOP, DTOP_SELECTARG2}});
    AddStage(&bump, {{DTSS_COLOROP, DTOP_SELECTARG2}, {DTSS_ALPHAOP, DTOP_SELECTARG2}});
    const std::string bumped = Text(bump);
    EXPECT_TRUE(TssHas(bumped, "    s1.a = (s0.a);\n")) << bumped;
    // Stage 2 takes its colour from s0, because stage 1 is a bump stage, but its alpha from s1.
    // One shared "previous stage" index for both would get one of the two wrong.
    EXPECT_TRUE(TssHas(bumped, "    s2.rgb = (s0.rgb);\n    s2.a = (s1.a);\n    fragColor = s2;\n")) << bumped;

    // Stage 0 reading coordinate set 2: the set's declaration, flip and projection bits, sampler 0.
    std::vector<u32> set2;
    // The coordinate set and the sampler are independent: set 2 is read here, yet the texture is
    // still s_tex0. The masks 0x4 and 0x4 have bit 2 set, the bit of the set and not of the stage.
    AddStage(&set2, {{DTSS_TEXCOORDINDEX, 2}});
    const std::string flipped = Text(set2, TSS_USAGE_DIFFUSE, 0x4, 0x4);
    EXPECT_TRUE(TssHas(flipped, "in vec4 v_texcoord2;\n")) << flipped;
    EXPECT_FALSE(TssHas(flipped, "v_texcoord0"));
    EXPECT_TRUE(
        TssHas(flipped, "    vec4 s0 = texture(s_tex0, vec2(v_texcoord2.x, 1.0 - v_texcoord2.y) / v_texcoord2.w);\n"));
    // Bit 0 belongs to coordinate set 0, which this shader does not read, so it must have no
    // effect. This fails if the generator indexes the masks by stage number.
    EXPECT_FALSE(TssHas(Text(set2, TSS_USAGE_DIFFUSE, 0x1, 0x1), "1.0 - v_texcoord2.y"));

    std::vector<u32> twoStages = none;
    // Both operations are given, because a stage after the first with a colour operation but no
    // alpha operation is rejected, as the malformed-words test checks.
    AddStage(&twoStages, {{DTSS_COLOROP, DTOP_MODULATE}, {DTSS_ALPHAOP, DTOP_MODULATE}});
    // The shift is half a texel of the texture being sampled, taken from its size at run time: for
    // a texture 4 texels wide it is 0.5 / 4 = 0.125 in x.
    const std::string halfTexel = Text(twoStages, TSS_USAGE_DIFFUSE, 0, 0, TSS_PASS_HALF_TEXEL);
    EXPECT_TRUE(TssHas(halfTexel, "    vec4 s1 = texture(s_tex1, v_texcoord1.xy - vec2(0.5, 0.5) / "
                               "vec2(textureSize(s_tex1, 0)));\n"))
        << halfTexel;
}

TEST(GlShaderGenTss, UnsupportedOperationsAndArgumentsLogAndKeepTheTexture) {
    // The instance has to exist before the first Text call and stays for the whole test, so the
    // counts below cover the shaders generated so far. Each message is expected once.
    LogLines debug(LOG_DEBUG);
    std::vector<u32> factorAlpha;
    AddStage(&factorAlpha, {{DTSS_COLOROP, DTOP_BLENDFACTORALPHA}});
    // The unsupported operation falls back to the plain texture colour, without the diffuse factor
    // that the default operation would bring in. The shader is still produced; this case is not a
    // rejection.
    EXPECT_TRUE(TssHas(Text(factorAlpha), "    s0.rgb = (s0.rgb);\n"));
    EXPECT_EQ(debug.Count(u"TSS texture operation 0xe not implemented"), 1u);

    std::vector<u32> specular;
    AddStage(&specular, {{DTSS_COLORARG1, DTA_SPECULAR}, {DTSS_ALPHAARG1, DTA_TEMP}});
    // An unsupported argument reads as white, so it drops out of the multiplication and the
    // diffuse colour is left. In the alpha line, which selects its first argument, it gives an
    // alpha of 1.
    EXPECT_TRUE(TssHas(Text(specular), "    s0.rgb = (vec4(1.0).rgb) * (v_output0.rgb);\n    s0.a = (vec4(1.0).a);\n"));
    EXPECT_EQ(debug.Count(u"TSS texture argument type 0x4 not implemented"), 1u);
    EXPECT_EQ(debug.Count(u"TSS texture argument type 0x5 not implemented"), 1u);
}

// This is a plain test without the GL fixture, so a rejection has to come before any GL call is
// made.
TEST(GlShaderGenTss, MalformedWordsAreRejectedWithAnError) {
    std::vector<u32> truncated;
    AddStage(&truncated, {{DTSS_COLOROP, DTOP_ADD}, {DTSS_COLORARG1, DTA_TFACTOR}});
    // The full record has four words: the mask, two values and the sampler mask. Cutting it to two
    // leaves a mask that promises one value more than there is.
    truncated.resize(2);  // mask of two states, one value
    std::vector<u32> samplerPastEnd;
    AddStage(&samplerPastEnd, {}, 0x3);
    // The sampler mask 0x3 asks for two values; removing the last word leaves one, so a reader
    // that trusts the mask would run past the end.
    samplerPastEnd.pop_back();
    std::vector<u32> eightStages;
    AddStage(&eightStages, {});
    // Stages 1 to 7 join the empty stage 0, eight in all, and they set both operations so that the
    // number of stages is the reason for the rejection and not a missing alpha operation.
    for (u32 i = 1; i < 8; ++i)
        AddStage(&eightStages, {{DTSS_COLOROP, DTOP_ADD}, {DTSS_ALPHAOP, DTOP_ADD}});
    std::vector<u32> farSet;
    AddStage(&farSet, {{DTSS_TEXCOORDINDEX, 0x10000}});
    std::vector<u32> disabledFirst;
    AddStage(&disabledFirst, {{DTSS_COLOROP, DTOP_DISABLE}});
    // The stage has a colour operation while its alpha operation stays at the default, which is
    // disabled after stage 0. The generator rejects this mix instead of inventing an alpha.
    std::vector<u32> secondWithoutAlpha;
    AddStage(&secondWithoutAlpha, {});
    AddStage(&secondWithoutAlpha, {{DTSS_COLOROP, DTOP_ADD}});
    const std::pair<const char*, std::vector<u32>> rows[] = {
        {"state values past the end", truncated},   {"sampler values past the end", samplerPastEnd},
        {"eight stage records", eightStages},       {"coordinate set 0x10000", farSet},
        {"stage 0 colour disabled", disabledFirst}, {"stage 1 alpha left disabled", secondWithoutAlpha},
    };
    for (const auto& [name, words] : rows) {
        // A new instance per row empties the collected lines, so one row's error cannot count for
        // the next. The total is checked before the second generator call below, so it covers the
        // lines of the Text call alone.
        LogLines errors(LOG_ERROR);
        EXPECT_EQ(Text(words), "<rejected>") << name;
        EXPECT_EQ(errors.Total(), 1u) << name;
        EXPECT_EQ(GlShaderGenTssFragment(0, 0, 1, 0, (u32)words.size(), words.data()), 0u) << name;
    }
    // Seven stages is the most a pass has.
    eightStages.resize(eightStages.size() - 5);
    EXPECT_TRUE(TssHas(Text(eightStages), "fragColor = s6;"));
}

namespace tss_test_draw {

using namespace GlStageColours;  // the drawing scene's colours and their values

// The Direct3D 9 texture-stage formulas as published, for stage 1 of a two-stage pass whose
// stage 0 is texture times diffuse colour and texture alpha.
struct TssModel {
    // The first three members get their values from the scene's colours before the constructor
    // body runs, which matters because the constructor derives the current colour from the diffuse
    // one.
    Rgba diffuse = Value(DIFFUSE), factor = Value(FACTOR), texture = Value(TEX1), current;

    TssModel() {
        const Rgba t0 = Value(TEX0);
        // The current colour is what stage 0 leaves with every state at its default, so the model
        // fits only words whose first record is empty. It is not clamped, and a product of two
        // values in 0..1 needs no clamping.
        current       = {t0[0] * diffuse[0], t0[1] * diffuse[1], t0[2] * diffuse[2], t0[3]};
    }
    // Value of one argument for one channel, 0 to 2 for colour and 3 for alpha. Replication picks
    // the channel first and the complement follows: with an alpha of 0.25 and both modifiers, each
    // channel gives 0.75. Selectors without a case, such as DTA_CONSTANT, read as white like the
    // generator's fallback.
    float Arg(u32 arg, int channel) const {
        const Rgba* source = nullptr;
        Rgba        one    = {1, 1, 1, 1};
        switch (arg & DTA_SELECTMASK) {
            case DTA_DIFFUSE: source = &diffuse; break;
            case DTA_CURRENT: source = &current; break;
            case DTA_TEXTURE: source = &texture; break;
            case DTA_TFACTOR: source = &factor; break;
            default: source = &one; break;
        }
        float value = (*source)[(arg & DTA_ALPHAREPLICATE) ? 3 : channel];
        return (arg & DTA_COMPLEMENT) ? 1.0f - value : value;
    }
    // The result is left unclamped, so the caller has to limit it to 0..1 before comparing it with
    // a pixel. The same formulas serve the alpha line when the channel is 3.
    float Op(u32 op, u32 arg1, u32 arg2, int channel) const {
        const float a = Arg(arg1, channel), b = Arg(arg2, channel);
        switch (op) {
            case DTOP_SELECTARG1: return a;
            case DTOP_SELECTARG2: return b;
            case DTOP_MODULATE: return a * b;
            case DTOP_MODULATE2X: return 2 * a * b;
            case DTOP_MODULATE4X: return 4 * a * b;
            case DTOP_ADD: return a + b;
            case DTOP_ADDSIGNED: return a + b - 0.5f;
            case DTOP_ADDSIGNED2X: return 2 * (a + b - 0.5f);
            case DTOP_SUBTRACT: return a - b;
            case DTOP_ADDSMOOTH: return a + b - a * b;
            // The blend weight is an alpha fixed by the operation, whatever the two arguments
            // select: diffuse, this stage's texture or the current colour. Argument modifiers do
            // not touch it.
            case DTOP_BLENDDIFFUSEALPHA: return a * diffuse[3] + b * (1 - diffuse[3]);
            case DTOP_BLENDTEXTUREALPHA: return a * texture[3] + b * (1 - texture[3]);
            // The first argument counts as already multiplied by the texture alpha, so only the
            // second one is weighted. The sum can exceed 1.
            case DTOP_BLENDTEXTUREALPHAPM: return a + b * (1 - texture[3]);
            case DTOP_BLENDCURRENTALPHA: return a * current[3] + b * (1 - current[3]);
            // The weight is the alpha of the first argument with its modifiers applied: a
            // complemented argument contributes its complemented alpha. This differs from the
            // blend operations above, which read a plain alpha.
            case DTOP_MODULATEALPHA_ADDCOLOR: return a + Arg(arg1, 3) * b;
            default: ADD_FAILURE() << "no formula for " << op; return 0;
        }
    }
};

class GlShaderGenTssDraw : public GlTest {
protected:
    void SetUp() override {
        // The base set-up comes first because what follows makes GL calls. The texture factor is
        // only recorded by GlStateSetRender; the upload after it has to come last so that the
        // shaders see the value.
        GlTest::SetUp();
        GlStateInit(&m_context);
        ASSERT_TRUE(m_scene.Create());
        const u32 block[] = {1u << DRS_CULLMODE, 0, 1};  // culling off
        GlStateApplyRenderBlock(&m_context, 3, block);
        GlStateSetRender(&m_context, DRS_TEXTUREFACTOR, Argb(FACTOR));
        GlStateUploadUniforms(&m_context);
        // Checks the set-up by itself, so that a GL error raised here is not blamed on a later
        // draw.
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    void TearDown() override {
        // Undoes the set-up in reverse order, while the context that the objects belong to still
        // exists.
        m_scene.Destroy();
        GlStateShutdown(&m_context);
        GlTest::TearDown();
    }

    // Draws the generated fragment shader of the words; the pixel's four bytes, or empty when the
    // shader failed to build.
    std::vector<u8> Draw(const std::vector<u32>& words) {
        // The same flip, projection, usage and flags as the defaults of Text, so the text printed
        // by a failed expectation is the shader that was drawn.
        const u32 fragment = GlShaderGenTssFragment(0, 0, TSS_USAGE_DIFFUSE, 0, (u32)words.size(), words.data());
        if (!fragment)
            return {};
        const u32             units[2] = {0, 1};
        const std::vector<u8> pixel    = m_scene.Draw(m_gl, fragment, 2, units);
        glDeleteShader(fragment);
        return pixel;
    }

    GlContext    m_context;
    GlStageScene m_scene;
};


TEST_F(GlShaderGenTssDraw, EveryOperationAndModifierMatchesTheFormulas) {
    // Fifteen operations, each of which has a case in TssModel::Op. An operation added here
    // without a formula there is reported as a failure by the default case.
    const u32 ops[] = {DTOP_SELECTARG1,      DTOP_SELECTARG2,        DTOP_MODULATE,          DTOP_MODULATE2X,
                       DTOP_MODULATE4X,      DTOP_ADD,               DTOP_ADDSIGNED,         DTOP_ADDSIGNED2X,
                       DTOP_SUBTRACT,        DTOP_ADDSMOOTH,         DTOP_BLENDDIFFUSEALPHA, DTOP_BLENDTEXTUREALPHA,
                       DTOP_BLENDTEXTUREALPHAPM, DTOP_BLENDCURRENTALPHA, DTOP_MODULATEALPHA_ADDCOLOR};
    // Every selector that has a value and both modifiers, alone and together, on either argument.
    const std::pair<u32, u32> argPairs[] = {
        {DTA_TEXTURE, DTA_CURRENT},
        {DTA_TEXTURE | DTA_COMPLEMENT, DTA_DIFFUSE},
        {DTA_TFACTOR | DTA_ALPHAREPLICATE, DTA_TEXTURE | DTA_COMPLEMENT},
        {DTA_CURRENT | DTA_ALPHAREPLICATE | DTA_COMPLEMENT, DTA_CONSTANT},
        {DTA_DIFFUSE | DTA_ALPHAREPLICATE, DTA_TFACTOR | DTA_COMPLEMENT},
        {DTA_CURRENT | DTA_COMPLEMENT, DTA_TEXTURE | DTA_ALPHAREPLICATE},
        {DTA_TFACTOR, DTA_DIFFUSE | DTA_ALPHAREPLICATE | DTA_COMPLEMENT},
    };
    const TssModel model;
    u32            draws = 0;
    // Each operation is drawn with each argument pair, 15 times 7 or 105 draws. A shader that does
    // not build ends the test at once, since there is no pixel to compare.
    for (u32 op : ops) {
        for (const auto& [arg1, arg2] : argPairs) {
            // The alpha line has no colour-only operation: it selects the first argument there.
            const u32        alphaOp = op == DTOP_MODULATEALPHA_ADDCOLOR ? DTOP_SELECTARG1 : op;
            std::vector<u32> words;
            // Stage 0 has to stay at its defaults, because the model's current colour is worked
            // out for exactly that stage.
            AddStage(&words, {});
            AddStage(&words, {{DTSS_COLOROP, op},
                              {DTSS_COLORARG1, arg1},
                              {DTSS_COLORARG2, arg2},
                              {DTSS_ALPHAOP, alphaOp},
                              {DTSS_ALPHAARG1, arg1},
                              {DTSS_ALPHAARG2, arg2}});
            const std::vector<u8> pixel = Draw(words);
            ASSERT_EQ(pixel.size(), 4u) << "operation " << op << " failed to build:\n" << Text(words);
            for (int channel = 0; channel < 4; ++channel) {
                // The target stores values in 0..1, so the formula's result is clamped as the last
                // step: 4 * 0.8 * 0.9 = 2.88 is expected as 255, and a negative difference as 0.
                // The tolerance of one step allows for rounding to 8 bits.
                const float expected = std::clamp(
                    model.Op(channel == 3 ? alphaOp : op, arg1, arg2, channel), 0.0f, 1.0f);
                EXPECT_NEAR(pixel[channel], expected * 255.0f, 1.0f)
                    << "operation " << op << " args 0x" << std::hex << arg1 << ", 0x" << arg2 << std::dec
                    << " channel " << channel << "\n"
                    << Text(words);
            }
            ++draws;
        }
    }
    EXPECT_EQ(draws, std::size(ops) * std::size(argPairs));
}

TEST_F(GlShaderGenTssDraw, EveryStageShapeCompiles) {
    // Seven stages, each with one operation and argument set per round, with coordinates flipped,
    // projected and moved by half a texel: all of it is GLSL that Mesa builds.
    const u32 args[] = {DTA_DIFFUSE,  DTA_CURRENT, DTA_TEXTURE | DTA_COMPLEMENT, DTA_TFACTOR | DTA_ALPHAREPLICATE,
                        DTA_CONSTANT, DTA_SPECULAR | DTA_COMPLEMENT | DTA_ALPHAREPLICATE};
    u32 built = 0;
    for (u32 op = 0; op <= 26; ++op) {
        if (op == DTOP_DISABLE)
            continue;
        std::vector<u32> words;
        for (u32 stage = 0; stage < TSS_GEN_MAX_STAGES; ++stage) {
            // The two indices move at different speeds, by one and by two per stage, so the pairs
            // change along the stages and with the operation. For operation 4 at stage 1 they are
            // 5 and 7 % 6 = 1.
            const u32 a1 = args[(op + stage) % std::size(args)], a2 = args[(op + 2 * stage + 1) % std::size(args)];
            // The alpha line gets the same two arguments swapped. The sampler mask 0x6 adds two
            // values to the record, which the generator has to step over to find the next stage.
            AddStage(&words, {{DTSS_COLOROP, op}, {DTSS_COLORARG1, a1}, {DTSS_COLORARG2, a2},
                              {DTSS_ALPHAOP, op}, {DTSS_ALPHAARG1, a2}, {DTSS_ALPHAARG2, a1}}, 0x6);
        }
        for (u32 usage : {0u, TSS_USAGE_DIFFUSE}) {
            // Even operations flip the even coordinate sets (0x55) and odd ones the odd sets
            // (0xAA). The projection mask is the complement, so a set is either flipped or
            // projected here, not both. Odd operations also take the half-texel shift.
            const u32 masks = 0x55 << (op & 1);
            const u32 shader =
                GlShaderGenTssFragment(masks, ~masks, usage, TSS_PASS_HALF_TEXEL * (op & 1), (u32)words.size(),
                                       words.data());
            EXPECT_NE(shader, 0u) << "operation " << op << "\n" << Text(words, usage, masks, ~masks);
            glDeleteShader(shader);
            ++built;
        }
    }
    printf("texture-stage shaders built: %u\n", built);
}

// A stage's result leaves 0..1 only inside its own line: the next stage reads it saturated, as the
// fixed pipeline's stages are. Stage 0 overshoots (or undershoots) on every colour channel it can;
// stage 1 multiplies by its texture (adds it, after an undershoot), so an unclamped value shows.
TEST_F(GlShaderGenTssDraw, AStageResultIsSaturatedBeforeTheNextStageReadsIt) {
    // The expected pixel is computed in two steps with a clamp between them, as the shader must do
    // it.
    const Rgba t0 = Value(TEX0), t1 = Value(TEX1), diffuse = Value(DIFFUSE);
    struct Row {
        u32   op;
        u32   nextOp;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer. The third parameter is the alpha of stage 0's texture, which two of the
        // formulas use as a weight.
        float (*formula)(float t, float d, float tAlpha);
    };
    const Row rows[] = {
        {DTOP_ADD, DTOP_MODULATE, [](float t, float d, float) { return t + d; }},
        {DTOP_MODULATE2X, DTOP_MODULATE, [](float t, float d, float) { return 2 * t * d; }},
        {DTOP_MODULATE4X, DTOP_MODULATE, [](float t, float d, float) { return 4 * t * d; }},
        {DTOP_ADDSIGNED, DTOP_MODULATE, [](float t, float d, float) { return t + d - 0.5f; }},
        {DTOP_ADDSIGNED2X, DTOP_MODULATE, [](float t, float d, float) { return 2 * (t + d - 0.5f); }},
        {DTOP_BLENDTEXTUREALPHAPM, DTOP_MODULATE, [](float t, float d, float a) { return t + d * (1 - a); }},
        {DTOP_MODULATEALPHA_ADDCOLOR, DTOP_MODULATE, [](float t, float d, float a) { return t + a * d; }},
        {DTOP_SUBTRACT, DTOP_ADD, [](float t, float d, float) { return t - d; }},
    };
    for (const Row& row : rows) {
        std::vector<u32> words;
        AddStage(&words, {{DTSS_COLOROP, row.op}, {DTSS_COLORARG1, DTA_TEXTURE}, {DTSS_COLORARG2, DTA_DIFFUSE}});
        // The second operation is chosen so that a missing clamp shows. After an overshoot to 1.5,
        // multiplying by 0.5 gives 0.5 with the clamp and 0.75 without. After an undershoot to
        // -0.3 a product would end at 0 either way, so 0.5 is added instead: 0.5 against 0.2.
        AddStage(&words, {{DTSS_COLOROP, row.nextOp},
                          {DTSS_COLORARG1, DTA_TEXTURE},
                          {DTSS_COLORARG2, DTA_CURRENT},
                          {DTSS_ALPHAOP, DTOP_SELECTARG1},
                          {DTSS_ALPHAARG1, DTA_TEXTURE}});
        const std::vector<u8> pixel = Draw(words);
        ASSERT_EQ(pixel.size(), 4u) << "operation " << row.op << " failed to build:\n" << Text(words);
        bool leftRange = false;
        for (int channel = 0; channel < 3; ++channel) {
            const float raw     = row.formula(t0[channel], diffuse[channel], t0[3]);
            const float current = std::clamp(raw, 0.0f, 1.0f);
            // Remembers whether any channel of stage 0 really left 0..1. If none did, clamped and
            // unclamped shaders would draw alike and the row would prove nothing, which is what
            // the check after the loop reports.
            leftRange |= raw != current;
            const float next     = row.nextOp == DTOP_ADD ? t1[channel] + current : t1[channel] * current;
            const float expected = std::clamp(next, 0.0f, 1.0f);
            EXPECT_NEAR(pixel[channel], expected * 255.0f, 1.0f)
                << "operation " << row.op << " channel " << channel << "\n" << Text(words);
        }
        EXPECT_TRUE(leftRange) << "operation " << row.op << " stays inside 0..1 with these colours";
    }
}

}  // namespace tss_test_draw
