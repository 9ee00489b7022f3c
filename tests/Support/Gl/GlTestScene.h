// GL test layer 4, scenes drawn and read back:
//   - GlStageScene, on a layer-1 context (Support/Gl/GlTestContext.h): one texture-stage fragment
//     shader drawn on Mesa over the whole target and its colour read back. A triangle over the
//     target from a fixed vertex shader whose vertex colour is DIFFUSE and whose every coordinate
//     set points at the texel centre, and two 1 x 1 textures, TEX0 on unit 0 and TEX1 on unit 1.
//     The constant (texture factor) colour FACTOR is the caller's to set.
//   - GrGlDeviceTest, on a layer-2 device (Support/Gl/GlTestDevice.h) made through the graphics
//     core: a core device on the OpenGL ES 3 back end, for tests that draw through the core and
//     read back what GL drew (headless: EGL's surfaceless platform under SDL's offscreen driver).
//   - GrGlSceneTest on it: an orthographic camera, solid textures, quads with a vertex colour, and
//     a narrower record limit for the passes the back end asks the core for.
//
// The limit: the fixture installs an entry of its own that forwards every record to the back end
// and, at the context's creation, hands it the core's callback table with the pass-state callback
// (slot 23) wrapped: each question is asked with at most SetPassRecordLimit records, so a layer
// list is split at that limit as the back end draws it. The back end itself asks for at most 7.
#pragma once

#include "Support/Gl/GlTestContext.h"
#include "Support/Gl/GlTestDevice.h"

#include "Engine/Gr/Gles3/GlShaderGenTss.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// ---- A texture stage drawn on a context -----------------------------------------------------------------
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

// ---- A core device on the back end ----------------------------------------------------------------------
// Installs the back end's entry in the core (m_entry: a derived fixture may put an entry of its own
// that forwards to GlDdiExecute), makes a device on it with a windowed client area of
// m_width x m_height (set them in the derived constructor to change them) and applies its settings;
// TearDown closes the device, takes the entry out again and checks that no context is left.
class GrGlDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        GlTestHeadless();
        ASSERT_EQ(GlDdiContextSlots(), 0u) << "a context of an earlier test is left";
        GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, m_entry);
        GrDeviceResetChoiceForTest();
        GrPerfResetForTest();
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_NE(m_device, nullptr) << "no OpenGL ES 3 device (EGL surfaceless)";
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, m_width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, m_height);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceApplySettings(m_device));
        ASSERT_NE(Context(), nullptr);
        ASSERT_EQ(Context()->backBufferSize[0], m_width);
        ASSERT_EQ(Context()->backBufferSize[1], m_height);
    }
    void TearDown() override {
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        EXPECT_EQ(GlDdiContextSlots(), 0u) << "the device's context outlived it";
        GlTestDestroyDevices();
        GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, nullptr);
        GrDeviceResetChoiceForTest();
    }

    // The back end's context of the device.
    GlContext* Context() const { return m_device ? GlDdiContext(GrDeviceGetDefaultId()) : nullptr; }

    // The back buffer through the core's read-back, top row first, as 0xAARRGGBB.
    std::vector<u32> ReadBack() {
        std::vector<u32> pixels((size_t)m_width * m_height);
        const u32        dims[2] = {m_width, m_height};
        GrDeviceReadPixels(m_device, GR_FORMAT_A8R8G8B8, dims, pixels.data());
        return pixels;
    }

    DdiExecuteProc    m_entry  = GlDdiExecute;
    u32               m_width  = 64;
    u32               m_height = 48;
    HGrDevice         m_device = nullptr;
    GlTestEnvironment m_environment;
};

// ---- Scenes through the core device ---------------------------------------------------------------------
// The wrapping entry and its pass-state callback (process-wide, as the back end's entry is).
class GrGlPassLimit {
public:
    // Every later pass-state question is asked with at most `records` records a pass (the
    // terminator counted); 0 leaves the back end's own limit.
    static void SetRecordLimit(u32 records) { s_limit = records; }
    // The pass-state questions since the last call, and the most records one answer held.
    static u32 TakeQuestions(u32* mostRecords) {
        const u32 questions = s_questions;
        *mostRecords        = s_mostRecords;
        s_questions = s_mostRecords = 0;
        return questions;
    }

    // Forwards to the back end; a context's creation (the core queues it as a flush of its own)
    // gets the core's table with the wrapped pass-state callback in its place.
    static u32 Entry(u32 context, u32 bytes, const DdiCmd* records) {
        if (bytes < sizeof(DdiCmdCreateContext) || records->type != DDI_CMD_CREATE_CONTEXT)
            return GlDdiExecute(context, bytes, records);
        DdiCmdCreateContext create;
        std::memcpy(&create, records, sizeof create);
        s_core                     = *create.callbacks;
        s_table                    = s_core;
        s_table.ShaderGetPassState = PassState;
        create.callbacks           = &s_table;
        std::vector<u64> copy((bytes + 7) / 8);
        std::memcpy(copy.data(), records, bytes);
        std::memcpy(copy.data(), &create, sizeof create);
        return GlDdiExecute(context, bytes, DdiRecordsAt(copy.data()));
    }

private:
    static u32 PassState(u32 shaderId, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* shaderFlags,
                         u32* targetMask, u32* lastPass) {
        if (s_limit)
            stageCounts[pass] = std::min(stageCounts[pass], s_limit);
        const u32 result =
            s_core.ShaderGetPassState(shaderId, pass, stageCounts, stages, shaderFlags, targetMask, lastPass);
        ++s_questions;
        s_mostRecords = std::max(s_mostRecords, stageCounts[pass]);
        return result;
    }

    static inline DdiCoreCallbacks s_core{};
    static inline DdiCoreCallbacks s_table{};
    static inline u32              s_limit = 0, s_questions = 0, s_mostRecords = 0;
};

// A core device of 32 x 32 pixels on the wrapping entry, with the orthographic camera; the
// transform stacks are reset around it.
class GrGlSceneTest : public GrGlDeviceTest {
protected:
    GrGlSceneTest() {
        m_entry  = GrGlPassLimit::Entry;
        m_width  = 32;
        m_height = 32;
    }
    void SetUp() override {
        GrTransformResetForTest();
        GrGlPassLimit::SetRecordLimit(0);
        GrGlDeviceTest::SetUp();
        OrthoCamera();
    }
    void TearDown() override {
        GrGlDeviceTest::TearDown();
        GrGlPassLimit::SetRecordLimit(0);
        u32 unused;
        GrGlPassLimit::TakeQuestions(&unused);
        GrTransformResetForTest();
    }

    // Identity view and world, an orthographic projection of x and y -1..1 (y up) and depth
    // 0..10: a point (x, y, z) with z in 0..10 lies at x, y of the view.
    static void OrthoCamera() {
        const float rect[4] = {-1, -1, 1, 1};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 10);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }
    // A texture of one colour (A8R8G8B8, three levels), exact in every texel.
    static HGrTexture SolidTexture(u32 argb) {
        std::vector<u32> texels(16, argb);
        void*            levels[12] = {texels.data(), texels.data(), texels.data()};
        const u32        dims[2]    = {4, 4};
        return GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 3, 0);
    }
    // A quad {x0, y0, x1, y1} at depth z, every corner of the vertex colour, one texture
    // coordinate set.
    static HGrGeoset Quad(const float rect[4], float z, u32 argbVertex) {
        struct Vertex {
            float x, y, z;
            u32   argb;
            float u, v;
        };
        static_assert(sizeof(Vertex) == GrFvfGetStride(GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0));
        Vertex v[4] = {{rect[0], rect[1], z, argbVertex, 0, 1},
                       {rect[0], rect[3], z, argbVertex, 0, 0},
                       {rect[2], rect[1], z, argbVertex, 1, 1},
                       {rect[2], rect[3], z, argbVertex, 1, 0}};
        u16    index[6] = {0, 1, 2, 2, 1, 3};
        return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, v, 6, index, 0);
    }
};
