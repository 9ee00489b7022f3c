// The alpha test end to end on Mesa: render states set through a block, the fragment uniform
// block they fill and the fragment epilogue every generated shader ends with decide together
// which pixels survive. Column x of a 256 x 1 target draws alpha x / 255.
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Gles3/GlShaderState.h"

#include "Support/Gl/GlTestContext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GlAlphaTestReadBack : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_gl.Create(256, 1));
        GlStateInit(&m_context);
        const std::string vertex =
            "#version 300 es\nout vec4 v_fog;\nvoid main () {\n"
            "    vec2 corner = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
            "    gl_Position = vec4(corner, 0.0, 1.0);\n    v_fog = vec4(1.0);\n}\n";
        const std::string fragment = std::string("#version 300 es\nprecision highp float;\n") +
                                     GlslFragmentRenderStateText() +
                                     "in vec4 v_fog;\nout vec4 fragColor;\nvoid main () {\n"
                                     "    fragColor = vec4(1.0, 1.0, 1.0, (gl_FragCoord.x - 0.5) / 255.0);\n" +
                                     GlslFragmentEpilogueText() + "}\n";
        const u32 vs = GlslCompileSource(GL_VERTEX_SHADER, (u32)vertex.size(), vertex.c_str());
        const u32 fs = GlslCompileSource(GL_FRAGMENT_SHADER, (u32)fragment.size(), fragment.c_str());
        ASSERT_NE(vs, 0u);
        ASSERT_NE(fs, 0u);
        m_program = GlslLinkProgram(vs, fs);
        glDeleteShader(vs);
        glDeleteShader(fs);
        ASSERT_NE(m_program, 0u);
        glUseProgram(m_program);
        glUniformBlockBinding(m_program, glGetUniformBlockIndex(m_program, "GlFragmentRenderState"),
                              GL_UNIFORM_BINDING_FRAGMENT_STATE);
        glUniform1i(glGetUniformLocation(m_program, "s_fragmentDepth"), GL_DEPTH_SAMPLER_UNIT);
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    void TearDown() override {
        glDeleteVertexArrays(1, &m_vao);
        glDeleteProgram(m_program);
        GlStateShutdown(&m_context);
        m_gl.Destroy();
    }

    // The columns that kept their pixel after drawing with the alpha test of the three states.
    std::string Kept(u32 enable, u32 function, u32 ref) {
        // Culling off: the full-target triangle winds counter-clockwise.
        const u32 block[] = {(1u << DRS_ALPHATESTENABLE) | (1u << DRS_CULLMODE) | (1u << DRS_ALPHAREF) |
                                 (1u << DRS_ALPHAFUNC),
                             0, enable, 1, ref, function};
        GlStateApplyRenderBlock(&m_context, 6, block);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        const std::vector<u8> pixels = m_gl.ReadPixels();
        std::string kept(256, '.');
        for (u32 x = 0; x < 256; ++x)
            if (pixels[4 * x] == 255)
                kept[x] = 'k';
        return kept;
    }

    GlTestContext m_gl;
    GlContext     m_context;
    GLuint        m_program = 0, m_vao = 0;
};

}  // namespace

TEST_F(GlAlphaTestReadBack, EveryComparisonIsTestedAsWritten) {
    const u32 ref = 128;
    for (u32 function = DCMP_NEVER; function <= DCMP_ALWAYS; ++function) {
        std::string expected(256, '.');
        for (u32 a = 0; a < 256; ++a) {
            const bool keep[9] = {false, false, a < ref, a == ref, a <= ref, a > ref, a != ref, a >= ref, true};
            if (keep[function])
                expected[a] = 'k';
        }
        EXPECT_EQ(Kept(1, function, ref), expected) << "function " << function;
    }
    // Greater with 128 discards everything up to 128 / 255; less or equal keeps exactly that.
    const std::string greater = Kept(1, DCMP_GREATER, 128);
    EXPECT_EQ(greater.find('k'), 129u);
    const std::string lessEqual = Kept(1, DCMP_LESSEQUAL, 200);
    EXPECT_EQ(lessEqual.rfind('k'), 200u);
    EXPECT_EQ(lessEqual.find('.'), 201u);
    // The test off keeps everything whatever the function.
    EXPECT_EQ(Kept(0, DCMP_NEVER, 255), std::string(256, 'k'));
}
