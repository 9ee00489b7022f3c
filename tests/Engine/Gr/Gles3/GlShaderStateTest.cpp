// Render-state translation on Mesa: GL calls counted by the shim, GL's state read back as the oracle.
#include "Engine/Gr/Gles3/GlShaderState.h"

#include "Engine/Gr/Gles3/GlShaderGlsl.h"

#include "GlCallShim.h"
#include "Support/Gl/GlFakeShader.h"
#include "Support/Gl/GlTestContext.h"

#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Fixture that puts a test on a live GL context with the default state already sent, no GL error
// pending and the shim's call log empty, so the counts a test reads cover its own calls. Helpers
// build the packed blocks the state code takes, and read results back from GL itself rather than
// from the context's own record.
class GlStateTest : public GlTest {
protected:
    // The base class brings up GL first, because GlStateInit makes GL calls. The limit of 16 is
    // what the anisotropy rows clamp against. Clearing the log comes last, or the calls of
    // GlStateInit would count towards the first expectation of a test.
    void SetUp() override {
        GlTest::SetUp();
        m_context.maxAnisotropy = 16.0f;
        GlStateInit(&m_context);
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        GlShimClear();
    }
    // Shutdown deletes GL objects, so it has to run before the base class takes the context away.
    // A test that shuts the state down itself must initialise it again before it ends, as the
    // shutdown test does.
    void TearDown() override {
        GlStateShutdown(&m_context);
        GlTest::TearDown();
    }

    // A render-state block of {state, value} pairs.
    static std::vector<u32> Block(const std::map<u32, u32>& states) {
        // Two mask words cover 64 states, and the values follow without their state numbers. A
        // reader can match them only by order, so they must come in rising state number, which
        // iterating a std::map gives. State 35, for example, sets bit 3 of the second word.
        std::vector<u32> words = {0, 0};
        for (const auto& [state, value] : states) {
            words[state / 32] |= 1u << (state % 32);
            words.push_back(value);
        }
        return words;
    }
    // Same packing with a single mask word, so state numbers must stay below 32. Two states give
    // three words: the mask and two values.
    static std::vector<u32> SamplerBlock(const std::map<u32, u32>& states) {
        std::vector<u32> words = {0};
        for (const auto& [state, value] : states) {
            words[0] |= 1u << state;
            words.push_back(value);
        }
        return words;
    }
    // A block describes the whole state and not a difference: states missing from the map return
    // to their defaults, except the pinned ones.
    void Apply(const std::map<u32, u32>& states) {
        const std::vector<u32> words = Block(states);
        GlStateApplyRenderBlock(&m_context, (u32)words.size(), words.data());
    }
    void ApplySampler(u32 stage, const std::map<u32, u32>& states) {
        const std::vector<u32> words = SamplerBlock(states);
        GlStateApplySamplerBlock(&m_context, stage, (u32)words.size(), words.data());
    }
    GLint Integer(GLenum name) {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    // Queries the sampler object by name, so the result does not depend on the active texture unit
    // or on what is bound there.
    GLint SamplerParameter(u32 stage, GLenum name) {
        GLint value = 0;
        glGetSamplerParameteriv(m_context.samplers[stage], name, &value);
        return value;
    }
    // The uniform buffer's bytes as GL holds them.
    GlFragmentRenderState Uploaded() {
        // Starts zeroed, so a failed mapping returns defined bytes along with the recorded test
        // failure.
        GlFragmentRenderState state{};
        glBindBuffer(GL_UNIFORM_BUFFER, m_context.fragmentBuffer);
        const void* bytes = glMapBufferRange(GL_UNIFORM_BUFFER, 0, sizeof(state), GL_MAP_READ_BIT);
        EXPECT_NE(bytes, nullptr);
        if (bytes)
            std::memcpy(&state, bytes, sizeof(state));
        glUnmapBuffer(GL_UNIFORM_BUFFER);
        // The glBindBuffer above went past the context's record of the bound buffer. Writing the
        // record here keeps it in step with GL for whatever state call comes next.
        m_context.boundUniformBuffer = m_context.fragmentBuffer;
        return state;
    }

    GlContext m_context;
};

// Compares bit patterns, not values: 0.0f and -0.0f differ here, and no rounding is tolerated.
// Expected values must therefore be computed the way the state code computes them, such as 128 /
// 255.0f. The count n is in floats.
bool SameBytes(const float* a, const float* b, u32 n) {
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

}  // namespace

// Checks that GlStateInit really sends its defaults, and does not just assume that a new context
// already has them: culling, for instance, is off in a new GL context but expected on here.
TEST_F(GlStateTest, InitLeavesTheDefaultsInGlAndTheUniformBlock) {
    EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CCW);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(Integer(GL_BLEND_DST_RGB), GL_ZERO);
    EXPECT_EQ(Integer(GL_STENCIL_FUNC), GL_ALWAYS);
    EXPECT_EQ(Integer(GL_STENCIL_PASS_DEPTH_PASS), GL_KEEP);
    EXPECT_EQ(Integer(GL_UNIFORM_BUFFER_BINDING), (GLint)m_context.fragmentBuffer);
    // GL keeps an indexed binding for uniform blocks besides the general one checked above.
    // Shaders read through the indexed one, so both are looked at.
    GLint bound = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &bound);
    EXPECT_EQ(bound, (GLint)m_context.fragmentBuffer);
    // GL_SAMPLER_BINDING answers for the active texture unit, hence the switch before each query.
    // Unit 0 is made active again after the depth unit has been checked.
    for (u32 stage = 0; stage < GL_SAMPLER_UNITS; ++stage) {
        glActiveTexture(GL_TEXTURE0 + stage);
        EXPECT_EQ(Integer(GL_SAMPLER_BINDING), (GLint)m_context.samplers[stage]);
        EXPECT_EQ(SamplerParameter(stage, GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(SamplerParameter(stage, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        EXPECT_EQ(SamplerParameter(stage, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    }
    glActiveTexture(GL_TEXTURE0 + GL_DEPTH_SAMPLER_UNIT);
    EXPECT_EQ(Integer(GL_SAMPLER_BINDING), (GLint)m_context.depthSampler);
    glActiveTexture(GL_TEXTURE0);
    // The depth sampler compares a reference against the stored depth, passing on less or equal,
    // so it cannot share an object with the colour stages.
    GLint compare = 0;
    glGetSamplerParameteriv(m_context.depthSampler, GL_TEXTURE_COMPARE_MODE, &compare);
    EXPECT_EQ(compare, GL_COMPARE_REF_TO_TEXTURE);
    glGetSamplerParameteriv(m_context.depthSampler, GL_TEXTURE_COMPARE_FUNC, &compare);
    EXPECT_EQ(compare, GL_LEQUAL);

    const GlFragmentRenderState uploaded = Uploaded();
    // The "off" encodings of the block: fog off is -1 in all four components, and no alpha test is
    // a 0 flag, a reference of -1 and the always comparison.
    const float white[4] = {1, 1, 1, 1}, noFog[4] = {-1, -1, -1, -1}, noTest[4] = {0, -1, 0, DCMP_ALWAYS};
    EXPECT_TRUE(SameBytes(uploaded.textureFactor, white, 4));
    EXPECT_TRUE(SameBytes(uploaded.fogColor, noFog, 4));
    EXPECT_TRUE(SameBytes(uploaded.discardSettings, noTest, 4));
    // Covers the members not named above too: the copy in the context and the bytes in GL must
    // agree over the whole struct.
    EXPECT_EQ(std::memcmp(&uploaded, &m_context.fragmentState, sizeof(uploaded)), 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// State that already stands must cost nothing. Both halves apply a block, clear the log and apply
// the identical block again, expecting silence.
TEST_F(GlStateTest, TheSameBlockTwiceMakesNoGlCallTheSecondTime) {
    const std::map<u32, u32> states = {{DRS_ALPHATESTENABLE, 1}, {DRS_SRCBLEND, 5},     {DRS_DESTBLEND, 6},
                                       {DRS_CULLMODE, 1},        {DRS_ALPHAREF, 0x80}, {DRS_ALPHAFUNC, DCMP_GREATER},
                                       {DRS_ALPHABLENDENABLE, 1}, {DRS_STENCILPASS, 3}, {DRS_STENCILFUNC, DCMP_LESS}};
    Apply(states);
    // Shows that the shim does log these calls; without it, the empty log below could also mean
    // that nothing is being recorded.
    EXPECT_GT(GlShimCalls().size(), 5u);
    EXPECT_EQ(GlShimCount("glBufferData"), 1u);  // the alpha test changed the block: one upload
    GlShimClear();
    Apply(states);
    // The name is read only when the expectation fails, because gtest evaluates streamed operands
    // on failure alone. On success the log is empty and front() would have nothing to return.
    EXPECT_TRUE(GlShimCalls().empty()) << GlShimCalls().front().name;

    // The bias travels as the bit pattern of a float in a u32 word, not as a converted integer.
    const std::vector<u32> sampler = SamplerBlock({{DSS_ADDRESSU, 3}, {DSS_MINFILTER, 2}, {DSS_MIPFILTER, 2},
                                                   {DSS_MIPMAPLODBIAS, std::bit_cast<u32>(-0.5f)}});
    GlStateApplySamplerBlock(&m_context, 2, (u32)sampler.size(), sampler.data());
    // The LOD bias lives in the uniform block and not in the sampler object, so a sampler block
    // that changes it uploads the buffer once.
    EXPECT_EQ(GlShimCount("glBufferData"), 1u);
    GlShimClear();
    GlStateApplySamplerBlock(&m_context, 2, (u32)sampler.size(), sampler.data());
    EXPECT_TRUE(GlShimCalls().empty());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlStateTest, StatesLeftOutOfABlockGoBackToTheirDefaults) {
    Apply({{DRS_ALPHABLENDENABLE, 1}, {DRS_CULLMODE, 2}});
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_BACK);
    GlShimClear();
    // Names neither blending nor culling, so both must fall back: blending to off and culling from
    // mode 2 to the default 3.
    Apply({{DRS_SRCBLEND, 2}});
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_FRONT);
    // One disable, for blending. Culling stays enabled between modes 2 and 3, and just its face
    // changes.
    EXPECT_EQ(GlShimCount("glDisable"), 1u);
    EXPECT_EQ(GlStateGetRender(&m_context, DRS_ALPHABLENDENABLE), 0u);
    // Pinned states stay as the device set them.
    GlStateSetRender(&m_context, DRS_FOGENABLE, 1);
    GlStateSetRender(&m_context, DRS_FOGCOLOR, 0x80FF0000);
    // An empty map still yields the two mask words, both zero, which asks for every state that is
    // not pinned to go back to its default.
    Apply({});
    EXPECT_EQ(GlStateGetRender(&m_context, DRS_FOGENABLE), 1u);
    EXPECT_EQ(GlStateGetRender(&m_context, DRS_FOGCOLOR), 0x80FF0000u);
}

TEST_F(GlStateTest, BlendStencilAndCullValuesReachGl) {
    // Indexed by the render-state value. The ends of the table, 0 and 12 to 13, lie outside the
    // known factors and are expected to act as GL_ONE.
    const GLenum factors[] = {GL_ONE, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                              GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                              GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE, GL_ONE, GL_ONE};
    for (u32 value = 0; value < 14; ++value) {
        // Blending is never enabled here, so the factors must reach GL even while it is off. Value
        // 11 is tried as a source factor alone: the destination gets 1, which is GL_ZERO, and its
        // check is skipped.
        Apply({{DRS_SRCBLEND, value}, {DRS_DESTBLEND, value == 11 ? 1 : value}});
        EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), (GLint)factors[value]) << value;
        if (value != 11) {
            EXPECT_EQ(Integer(GL_BLEND_DST_RGB), (GLint)factors[value]) << value;
        }
    }
    // Values 0 and 9 lie outside both lists and pin the fallbacks: GL_KEEP for the operation and
    // GL_ALWAYS for the comparison.
    const GLenum ops[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP, GL_KEEP};
    const GLenum funcs[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS, GL_ALWAYS};
    for (u32 value = 0; value < 10; ++value) {
        GlShimClear();
        Apply({{DRS_STENCILPASS, value}, {DRS_STENCILFUNC, value}});
        EXPECT_EQ(Integer(GL_STENCIL_PASS_DEPTH_PASS), (GLint)ops[value]) << value;
        EXPECT_EQ(Integer(GL_STENCIL_FAIL), GL_KEEP);
        EXPECT_EQ(Integer(GL_STENCIL_FUNC), (GLint)funcs[value]) << value;
        EXPECT_EQ(Integer(GL_STENCIL_REF), 0);
        // Takes the third argument of the last logged call, so it relies on the stencil function
        // being the last thing an apply sends when the stencil states change.
        EXPECT_EQ(GlShimCalls().back().args[2], 0xFFFFFFFFu);  // the mask (GL reads it back clamped)
    }
    // Mode 1 switches culling off. The unknown mode 7 after it must switch it on again and cull
    // the same face as the default, so a bad value does not leave culling disabled.
    Apply({{DRS_CULLMODE, 1}});
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    Apply({{DRS_CULLMODE, 7}});
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlStateTest, AlphaTestKeepsItsComparisonInTheFreeComponent) {
    // Each row gives the three render states and the x, y and w expected in discardSettings; z is
    // 0 throughout. An active test has x = 1, y = reference / 255 and the comparison in w. In the
    // second row 0x1C0 loses its high bit and becomes 0xC0, so y is 192 / 255. Rows that would let
    // everything pass collapse to the same "off" value as a disabled test.
    const struct {
        u32   enable, ref, function;
        float x, y, w;
    } rows[] = {
        {1, 128, DCMP_GREATER, 1, 128 / 255.0f, DCMP_GREATER},
        {1, 0x1C0, DCMP_LESSEQUAL, 1, 0xC0 / 255.0f, DCMP_LESSEQUAL},  // the reference's low byte
        {1, 10, DCMP_NEVER, 1, 10 / 255.0f, DCMP_NEVER},
        {1, 10, DCMP_ALWAYS, 0, -1, DCMP_ALWAYS},
        {0, 10, DCMP_LESS, 0, -1, DCMP_ALWAYS},
        {1, 10, 9, 0, -1, DCMP_ALWAYS},  // outside the comparisons: always
    };
    for (const auto& row : rows) {
        Apply({{DRS_ALPHATESTENABLE, row.enable}, {DRS_ALPHAREF, row.ref}, {DRS_ALPHAFUNC, row.function}});
        const float expected[4] = {row.x, row.y, 0, row.w};
        // The context's copy first, then the bytes in GL, so a failure tells a wrong computation
        // from a missed upload.
        EXPECT_TRUE(SameBytes(m_context.fragmentState.discardSettings, expected, 4)) << row.function;
        const GlFragmentRenderState uploaded = Uploaded();
        EXPECT_TRUE(SameBytes(uploaded.discardSettings, expected, 4)) << row.function;
    }
    // A change that leaves the block as it is sends nothing.
    Apply({{DRS_ALPHATESTENABLE, 0}, {DRS_ALPHAREF, 5}});
    // With the test disabled, references 5 and 6 both give {0, -1, 0, always}. The render state
    // changes but the block does not, so no upload may follow.
    GlShimClear();
    Apply({{DRS_ALPHATESTENABLE, 0}, {DRS_ALPHAREF, 6}});
    EXPECT_EQ(GlShimCount("glBufferData"), 0u);
}

TEST_F(GlStateTest, FogAndTextureFactorFillTheBlock) {
    // Set while fog is off, so the block keeps its -1 markers and the colour is merely remembered
    // until fog is enabled.
    GlStateSetRender(&m_context, DRS_FOGCOLOR, 0x40FF8000);
    const float off[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(SameBytes(m_context.fragmentState.fogColor, off, 4));
    GlShimClear();
    GlStateSetRender(&m_context, DRS_FOGENABLE, 1);
    // The packed colour is alpha, red, green, blue from the top byte down: 0x40FF8000 gives alpha
    // 64, red 255, green 128 and blue 0, stored in the block as red, green, blue, alpha.
    const float on[4] = {1, 128 / 255.0f, 0, 64 / 255.0f};
    EXPECT_TRUE(SameBytes(m_context.fragmentState.fogColor, on, 4));
    EXPECT_EQ(GlShimCount("glBufferData"), 1u);
    GlStateSetRender(&m_context, DRS_FOGENABLE, 0);
    EXPECT_TRUE(SameBytes(m_context.fragmentState.fogColor, off, 4));
    EXPECT_TRUE(SameBytes(Uploaded().fogColor, off, 4));

    // The texture factor starts white; black is a change.
    EXPECT_EQ(GlStateGetRender(&m_context, DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
    GlStateSetRender(&m_context, DRS_TEXTUREFACTOR, 0);
    const float black[4] = {0, 0, 0, 0};
    EXPECT_TRUE(SameBytes(Uploaded().textureFactor, black, 4));
    // Blue with full alpha, a value that would show red and blue being swapped: the low byte must
    // end in the third component.
    GlStateSetRender(&m_context, DRS_TEXTUREFACTOR, 0xFF0000FF);
    const float blue[4] = {0, 0, 1, 1};
    EXPECT_TRUE(SameBytes(Uploaded().textureFactor, blue, 4));
}

TEST_F(GlStateTest, SingleSetsCostNothingWhenTheValueStands) {
    GlStateSetRender(&m_context, DRS_CULLMODE, 3);  // the default
    EXPECT_TRUE(GlShimCalls().empty());
    GlStateSetRender(&m_context, DRS_CULLMODE, 2);
    EXPECT_EQ(GlShimCount("glCullFace"), 1u);
    // The bit marks a state that differs from its default. The shift binds tighter than the &, so
    // this picks out the one bit.
    EXPECT_EQ(m_context.renderSet[0] >> DRS_CULLMODE & 1, 1u);
    GlStateSetRender(&m_context, DRS_CULLMODE, 3);
    EXPECT_EQ(m_context.renderSet[0] >> DRS_CULLMODE & 1, 0u);  // back at the default: not set
    // Culling has no place in the uniform block, so neither change may upload it.
    EXPECT_EQ(GlShimCount("glBufferData"), 0u);
}

TEST_F(GlStateTest, SamplerStatesReachTheStagesSamplerObject) {
    // Minification 1 is nearest, 2 and 3 are linear, and the mip value picks the second half of
    // GL's combined filter. A mip value of 0 or an unknown one (5) drops mipmapping but keeps the
    // base filter. An unknown minification (4 or 0) gives plain GL_NEAREST whatever the mip value
    // says.
    const struct {
        u32   minification, mip;
        GLint filter;
    } rows[] = {{1, 1, GL_NEAREST_MIPMAP_NEAREST}, {1, 2, GL_NEAREST_MIPMAP_LINEAR}, {1, 0, GL_NEAREST},
                {2, 1, GL_LINEAR_MIPMAP_NEAREST},  {3, 2, GL_LINEAR_MIPMAP_LINEAR},  {2, 5, GL_LINEAR},
                {4, 2, GL_NEAREST},                {0, 1, GL_NEAREST}};
    for (const auto& row : rows) {
        ApplySampler(3, {{DSS_MINFILTER, row.minification}, {DSS_MIPFILTER, row.mip}});
        EXPECT_EQ(SamplerParameter(3, GL_TEXTURE_MIN_FILTER), row.filter) << row.minification << " " << row.mip;
    }
    // Address modes; border (4) and anything unknown clamp to the edge, which GL takes.
    const GLint modes[] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE};
    for (u32 value = 0; value < 6; ++value) {
        // Moves all three axes to mirrored first. Values 3, 4 and 5 all clamp to the edge, so
        // without this step a value that sent nothing could pass on what the previous round left
        // behind.
        ApplySampler(1, {{DSS_ADDRESSU, 2}, {DSS_ADDRESSV, 2}, {DSS_ADDRESSW, 2}});
        ApplySampler(1, {{DSS_ADDRESSU, value}, {DSS_ADDRESSV, value}, {DSS_ADDRESSW, value}});
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << value;
        EXPECT_EQ(SamplerParameter(1, GL_TEXTURE_WRAP_S), modes[value]) << value;
        EXPECT_EQ(SamplerParameter(1, GL_TEXTURE_WRAP_T), modes[value]) << value;
        EXPECT_EQ(SamplerParameter(1, GL_TEXTURE_WRAP_R), modes[value]) << value;
    }
    // Magnification.
    const GLint mag[] = {GL_NEAREST, GL_NEAREST, GL_LINEAR, GL_LINEAR, GL_NEAREST};
    // Values 0 and 4 lie outside the known filters and fall back to nearest; 3 magnifies as
    // linear.
    for (u32 value = 0; value < 5; ++value) {
        ApplySampler(0, {{DSS_MAGFILTER, value}});
        EXPECT_EQ(SamplerParameter(0, GL_TEXTURE_MAG_FILTER), mag[value]) << value;
    }
    // Anisotropy within 1 and the device's maximum.
    const struct {
        u32   value;
        float expected;
    } aniso[] = {{4, 4}, {32, 16}, {0, 1}};
    // The value is a plain integer here, unlike the bias. 32 comes down to the fixture's limit of
    // 16, and 0 goes up to 1, the smallest anisotropy GL accepts.
    for (const auto& row : aniso) {
        ApplySampler(5, {{DSS_MAXANISOTROPY, row.value}});
        GLfloat value = 0;
        glGetSamplerParameterfv(m_context.samplers[5], GL_TEXTURE_MAX_ANISOTROPY_EXT, &value);
        EXPECT_EQ(value, row.expected) << row.value;
    }
    // The bias of stage 5 lands in vector 1, component 1.
    ApplySampler(5, {{DSS_MIPMAPLODBIAS, std::bit_cast<u32>(-1.5f)}});
    // Biases are packed four to a vector, since std140 would pad an array of single floats to 16
    // bytes per element: stage 5 is vector 5 / 4 = 1, component 5 % 4 = 1.
    EXPECT_EQ(Uploaded().samplerBiases[1][1], -1.5f);
    // Left out of the next block: back to the defaults.
    ApplySampler(5, {{DSS_ADDRESSU, 3}});
    EXPECT_EQ(Uploaded().samplerBiases[1][1], 0.0f);
    GLfloat value = 0;
    glGetSamplerParameterfv(m_context.samplers[5], GL_TEXTURE_MAX_ANISOTROPY_EXT, &value);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlStateTest, WithoutAnisotropicFilteringTheStateCostsNoCall) {
    // Lowered after GlStateInit, so the limit has to be looked at when a block is applied. At 1
    // there is nothing to choose, and the parameter belongs to an extension a driver may lack.
    m_context.maxAnisotropy = 1.0f;
    ApplySampler(0, {{DSS_MAXANISOTROPY, 8}});
    EXPECT_EQ(GlShimCount("glSamplerParameterf"), 0u);
}

TEST_F(GlStateTest, UniformBlockMatchesTheStd140LayoutGlGives) {
    // The block as every generated fragment shader declares it.
    const std::string fragment = std::string("#version 300 es\nprecision highp float;\n") +
                             GlslFragmentRenderStateText() +
                             "out vec4 fragColor;\nvoid main () {\n    fragColor = gr_fragmentRenderState.textureFactor + "
                             "gr_fragmentRenderState.fogColor + gr_fragmentRenderState.samplerBiases[1] + "
                             "gr_fragmentRenderState.bumpEnvMat[7] + gr_fragmentRenderState.discardSettings;\n}\n";
    const char* const source = fragment.c_str();
    static const char* const vertex = "#version 300 es\nvoid main () { gl_Position = vec4(0.0); }\n";
    // Uses EXPECT and not ASSERT because the lambda returns a value, and a gtest ASSERT needs a
    // function returning void. A failed compile surfaces again at the link check.
    auto compile = [](GLenum type, const char* text) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        EXPECT_TRUE(ok);
        return shader;
    };
    const GLuint program = glCreateProgram();
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex), fs = compile(GL_FRAGMENT_SHADER, source);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    // The GL API addresses the block and its members by the block name, while the shader text uses
    // the instance name gr_fragmentRenderState.
    const GLuint block = glGetUniformBlockIndex(program, "GlFragmentRenderState");
    ASSERT_NE(block, GL_INVALID_INDEX);
    GLint size = 0;
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    // The C++ struct is uploaded as raw bytes, so its size and the member offsets below must equal
    // what GL computes, or a shader would read the wrong fields.
    EXPECT_EQ(size, (GLint)sizeof(GlFragmentRenderState));
    const char* names[] = {"GlFragmentRenderState.textureFactor", "GlFragmentRenderState.fogColor",
                           "GlFragmentRenderState.samplerBiases[0]", "GlFragmentRenderState.bumpEnvMat[0]",
                           "GlFragmentRenderState.discardSettings"};
    GLuint indices[5];
    glGetUniformIndices(program, 5, names, indices);
    GLint offsets[5] = {};
    glGetActiveUniformsiv(program, 5, indices, GL_UNIFORM_OFFSET, offsets);
    const GLint expected[5] = {(GLint)offsetof(GlFragmentRenderState, textureFactor),
                               (GLint)offsetof(GlFragmentRenderState, fogColor),
                               (GLint)offsetof(GlFragmentRenderState, samplerBiases),
                               (GLint)offsetof(GlFragmentRenderState, bumpEnvMat),
                               (GLint)offsetof(GlFragmentRenderState, discardSettings)};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(offsets[i], expected[i]) << names[i];
    // Adds up as 16 bytes each for the factor and the fog colour, 32 for two bias vectors and 128
    // for eight bump vectors: 192 before the discard settings.
    EXPECT_EQ(expected[4], 192);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteProgram(program);
}

TEST_F(GlStateTest, ShutdownDestroysTheShaderObjectsAndGlObjects) {
    // Makes room for ids 1 and 3, whose objects are created directly below and not through the
    // lookup that grows the array.
    m_context.shaderArray.resize(4);
    // Static because a local class cannot use the automatic variables of its function. It
    // therefore keeps its value if the test is repeated in one process, hence the reset before
    // use.
    static u32 destroyed;
    struct CCounted : CGlFakeShader {
        using CGlFakeShader::CGlFakeShader;
        ~CCounted() override { ++destroyed; }
    };
    destroyed = 0;
    // The objects enter the context's table and list on construction, and the shutdown below
    // destroys them, so the test keeps no pointer.
    new CCounted(&m_context, 1);
    new CCounted(&m_context, 3);
    EXPECT_EQ(m_context.shaderArray[3]->m_shaderId, 3u);
    // The GL names are copied out first, so that the checks after the shutdown do not depend on
    // what it leaves in the context.
    const GLuint sampler = m_context.samplers[0], buffer = m_context.fragmentBuffer;
    GlStateShutdown(&m_context);
    EXPECT_EQ(destroyed, 2u);
    EXPECT_TRUE(m_context.shaderList.IsEmpty());
    EXPECT_EQ(m_context.shaderArray[1], nullptr);
    EXPECT_FALSE(glIsSampler(sampler));
    EXPECT_FALSE(glIsBuffer(buffer));
    // A reset: the state comes back on the same GL context.
    GlStateInit(&m_context);
    // Also gives TearDown a live state to shut down.
    EXPECT_TRUE(glIsSampler(m_context.samplers[7]));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlStateDefaults, TablesOfTheThreeKinds) {
    EXPECT_EQ(GlStateRenderDefault(DRS_FILLMODE), 3u);
    EXPECT_EQ(GlStateRenderDefault(DRS_ALPHAFUNC), 8u);
    EXPECT_EQ(GlStateRenderDefault(DRS_STENCILPASS), 1u);
    EXPECT_EQ(GlStateSamplerDefault(DSS_MAXANISOTROPY), 1u);
    EXPECT_EQ(GlStateSamplerDefault(DSS_MIPFILTER), 0u);
    // Texture stage defaults depend on the stage: the colour operation is 4 on stage 0 and 1 on
    // stage 3, and the coordinate index equals the stage number.
    EXPECT_EQ(GlStateTssDefault(0, DTSS_COLOROP), 4u);
    EXPECT_EQ(GlStateTssDefault(3, DTSS_COLOROP), 1u);
    EXPECT_EQ(GlStateTssDefault(0, DTSS_ALPHAOP), 2u);
    EXPECT_EQ(GlStateTssDefault(0, DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(GlStateTssDefault(5, DTSS_TEXCOORDINDEX), 5u);
    EXPECT_EQ(GlStateTssDefault(2, 9), 0u);
}

TEST(GlStatePreconditions, BrokenBlocksAndStatesWithoutDefaultAssert) {
    // This style runs the test binary afresh for each death test instead of continuing in a bare
    // fork, which copies only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the GL driver's threads may run
    // No GL context exists in this test, so each call has to stop at its check before it reaches
    // GL.
    GlContext context;
    // The mask has one bit, so three words would be right. Passing 1 trips the minimum count, and
    // passing 4 trips the match between bits and values.
    const u32 shortBlock[] = {0x100, 0, 3, 4};
    // One bit and no value, so the count of 1 is wrong as well. With stage 8 the same array must
    // fail on the stage, which puts that check ahead of the count.
    const u32 badSampler[] = {0x2};
    const u32 unmapped[]   = {0x2, 0, 1};  // state 1 has no mapping
    const struct {
        // A regular expression searched for in the error output, which is why the plus signs are
        // escaped.
        const char*           text;
        std::function<void()> call;
    } rows[] = {
        {"count >= 2", [&] { GlStateApplyRenderBlock(&context, 1, shortBlock); }},
        {"count == 2 \\+ bits", [&] { GlStateApplyRenderBlock(&context, 4, shortBlock); }},
        {"count == 1 \\+ bits", [&] { GlStateApplySamplerBlock(&context, 0, 1, badSampler); }},
        {"stage < GL_SAMPLER_UNITS", [&] { GlStateApplySamplerBlock(&context, 8, 1, badSampler); }},
        {"No valid case for switch variable 'type'", [&] { GlStateApplyRenderBlock(&context, 3, unmapped); }},
        {"result != NODEF", [] { GlStateRenderDefault(7); }},
        {"result != NODEF", [] { GlStateSamplerDefault(4); }},
        {"result != NODEF", [] { GlStateTssDefault(0, 12); }},
        {"index < SHADER_RS_COUNT", [] { GlStateRenderDefault(64); }},
        {"renderState < SHADER_RS_COUNT", [&] { GlStateSetRender(&context, 64, 0); }},
    };
    // The statement runs in a child process, so a row's failure leaves the context of this process
    // untouched for the next row.
    for (const auto& row : rows)
        EXPECT_EXIT(row.call(), testing::ExitedWithCode(1), row.text) << row.text;
}
