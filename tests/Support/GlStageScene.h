// A scene for drawing one texture-stage fragment shader on Mesa and reading its colour back: a
// triangle over the whole target from a fixed vertex shader whose vertex colour is DIFFUSE and
// whose every coordinate set points at the texel centre, and two 1 x 1 textures, TEX0 on unit 0
// and TEX1 on unit 1. The constant (texture factor) colour FACTOR is the caller's to set.
#pragma once

#include "Engine/Gr/Gles3/GlShaderGenTss.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Support/GlTestContext.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

// Byte colours of the scene (R, G, B, A), their values and their 0xAARRGGBB words.
namespace GlStageColours {
using Rgba = std::array<float, 4>;
constexpr u8 TEX0[4] = {204, 102, 51, 153}, TEX1[4] = {77, 179, 128, 64}, DIFFUSE[4] = {230, 153, 77, 179},
             FACTOR[4] = {51, 128, 230, 102};
inline Rgba Value(const u8 (&bytes)[4]) {
    return {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f};
}
inline u32 Argb(const u8 (&bytes)[4]) {
    return (u32)bytes[3] << 24 | (u32)bytes[0] << 16 | (u32)bytes[1] << 8 | bytes[2];
}
}  // namespace GlStageColours

class GlStageScene {
public:
    // Makes the vertex shader, the textures and a vertex array (left bound); false on failure.
    bool Create() {
        using namespace GlStageColours;
        char diffuse[96];
        snprintf(diffuse, sizeof diffuse, "vec4(%.9f, %.9f, %.9f, %.9f)", DIFFUSE[0] / 255.0, DIFFUSE[1] / 255.0,
                 DIFFUSE[2] / 255.0, DIFFUSE[3] / 255.0);
        std::string vertex = "#version 300 es\nout vec4 v_fog;\nout vec4 v_output0;\n";
        for (u32 set = 0; set < TSS_GEN_COORD_SETS; ++set)
            vertex += "out vec4 v_texcoord" + std::to_string(set) + ";\n";
        vertex += "void main () {\n"
                  "    vec2 corner = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
                  "    gl_Position = vec4(corner, 0.0, 1.0);\n    v_fog = vec4(1.0);\n    v_output0 = " +
                  std::string(diffuse) + ";\n";
        for (u32 set = 0; set < TSS_GEN_COORD_SETS; ++set)
            vertex += "    v_texcoord" + std::to_string(set) + " = vec4(0.5, 0.5, 0.0, 1.0);\n";
        vertex += "}\n";
        m_vertex = GlslCompileSource(GLSL_VERTEX_SHADER, (u32)vertex.size(), vertex.c_str());
        if (!m_vertex)
            return false;
        glGenTextures(2, m_textures);
        const u8* colours[2] = {TEX0, TEX1};
        for (u32 unit = 0; unit < 2; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, m_textures[unit]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, colours[unit]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        return glGetError() == GL_NO_ERROR;
    }
    void Destroy() {
        glDeleteVertexArrays(1, &m_vao);
        glDeleteTextures(2, m_textures);
        glDeleteShader(m_vertex);
        m_vao = m_vertex = 0;
    }

    // Links the scene's vertex shader with the fragment shader, binds its samplers s_tex<i> to
    // units[i], clears the target to `clear` and draws the triangle; the colour of the target's
    // first pixel, or empty when the program does not link. The program is deleted again.
    std::vector<u8> Draw(const GlTestContext& gl, u32 fragmentShader, u32 samplers, const u32* units,
                         const u8 (&clear)[4] = {0, 0, 0, 0}) const {
        const u32 program = GlslLinkProgram(m_vertex, fragmentShader);
        if (!program)
            return {};
        glUseProgram(program);
        GlTestBindFragmentUnits(program, samplers, units);
        glClearColor(clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, clear[3] / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        glUseProgram(0);
        glDeleteProgram(program);
        const std::vector<u8> pixels = gl.ReadPixels();
        return {pixels.begin(), pixels.begin() + 4};
    }

private:
    u32    m_vertex      = 0;
    GLuint m_textures[2] = {}, m_vao = 0;
};
