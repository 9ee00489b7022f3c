// A graphics-core device on the OpenGL ES 3 back end, for tests that draw through the whole road
// (core objects, queues, callbacks, GL) and read the pixels back with the device's own read.
// Headless runs use Mesa's surfaceless EGL and SDL's offscreen video driver (scripts/lib.sh,
// vy_headless_env): the device's window surface is a real EGL surface of the asked size.
//
// The back end is installed through a thin entry of the fixture's own, which forwards every
// record to the back end and can narrow one core callback for a test: the pass-state callback's
// record limit (SetPassRecordLimit), so passes are split at a chosen limit below the back end's.
#pragma once

#include "Engine/Gr/Gles3/GlDdi.h"

#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrShaderStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

class GrGlCoreDevice {
public:
    // Installs the back end, makes the device and a windowed surface of width x height; false
    // (with the reason as a test failure) when any step fails.
    bool Create(u32 width, u32 height) {
        m_width  = width;
        m_height = height;
        GrDeviceResetChoiceForTest();
        GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, Entry);
        m_installed = true;
        m_device    = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        if (!m_device) {
            ADD_FAILURE() << "no device on the OpenGL ES 3 back end";
            return false;
        }
        GrDeviceSetDefault(m_device);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 0);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, 0);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        if (!GrDeviceApplySettings(m_device)) {
            ADD_FAILURE() << "the windowed surface of " << width << " x " << height << " was not made";
            return false;
        }
        return true;
    }

    void Destroy() {
        if (m_device) {
            GrDeviceFlush(m_device);
            HandleClose(m_device);
            m_device = nullptr;
        }
        if (m_installed) {
            GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, nullptr);
            GrDeviceResetChoiceForTest();
            m_installed = false;
        }
        s_recordLimit = s_questions = s_mostRecords = 0;
    }

    // Every later pass-state question is asked with at most `records` records a pass (the
    // terminator counted); 0 leaves the back end's own limit.
    static void SetPassRecordLimit(u32 records) { s_recordLimit = records; }
    // The pass-state questions since the last call, and the most records one answer held.
    static u32 TakePassQuestions(u32* mostRecords) {
        const u32 questions = s_questions;
        *mostRecords        = s_mostRecords;
        s_questions = s_mostRecords = 0;
        return questions;
    }

    // The back buffer as A8R8G8B8 words, top row first, through GrDeviceReadPixels.
    std::vector<u32> ReadPixels() const {
        std::vector<u32> pixels((size_t)m_width * m_height, 0);
        const u32        dims[2] = {m_width, m_height};
        GrDeviceReadPixels(m_device, GR_FORMAT_A8R8G8B8, dims, pixels.data());
        return pixels;
    }

    // Scene pieces. The camera: identity view and world, an orthographic projection of x and y
    // -1..1 (y up) and depth 0..10, so a point (x, y, z) with z in 0..10 lies at x, y of the view.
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

    HGrDevice Handle() const { return m_device; }
    u32       Width() const { return m_width; }
    u32       Height() const { return m_height; }

private:
    static u32 PassState(u32 shaderId, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* shaderFlags,
                         u32* targetMask, u32* lastPass) {
        if (s_recordLimit)
            stageCounts[pass] = std::min(stageCounts[pass], s_recordLimit);
        const u32 result =
            s_core.ShaderGetPassState(shaderId, pass, stageCounts, stages, shaderFlags, targetMask, lastPass);
        ++s_questions;
        s_mostRecords = std::max(s_mostRecords, stageCounts[pass]);
        return result;
    }

    // Forwards to the back end; a context's creation gets the core's table with the fixture's
    // pass-state callback in its place (the core queues a creation as a flush of its own).
    static u32 Entry(u32 context, u32 bytes, const DdiCmd* records) {
        if (bytes < sizeof(DdiCmdCreateContext) || records->type != DDI_CMD_CREATE_CONTEXT)
            return GlDdiExecute(context, bytes, records);
        DdiCmdCreateContext create;
        std::memcpy(&create, records, sizeof create);
        s_core                    = *create.callbacks;
        s_table                   = s_core;
        s_table.ShaderGetPassState = PassState;
        create.callbacks          = &s_table;
        std::vector<u64> copy((bytes + 7) / 8);
        std::memcpy(copy.data(), records, bytes);
        std::memcpy(copy.data(), &create, sizeof create);
        return GlDdiExecute(context, bytes, (const DdiCmd*)copy.data());
    }

    static inline DdiCoreCallbacks s_core{};
    static inline DdiCoreCallbacks s_table{};
    static inline u32              s_recordLimit = 0;
    static inline u32              s_questions = 0, s_mostRecords = 0;

    HGrDevice m_device    = nullptr;
    bool      m_installed = false;
    u32       m_width = 0, m_height = 0;
};

// A test with a core device on the OpenGL ES 3 back end of 32 x 32 pixels and the orthographic
// camera; the transform stacks are reset around it.
class GrGlCoreDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        GrTransformResetForTest();
        ASSERT_TRUE(m_gl.Create(32, 32));
        GrGlCoreDevice::OrthoCamera();
    }
    void TearDown() override {
        m_gl.Destroy();
        GrTransformResetForTest();
    }

    GrGlCoreDevice m_gl;
};
