// Scenes drawn through a core device on the OpenGL ES 3 back end (Support/GrGlTestDevice.h): an
// orthographic camera, solid textures, quads with a vertex colour, and a narrower record limit
// for the passes the back end asks the core for.
//
// The limit: the fixture installs an entry of its own that forwards every record to the back end
// and, at the context's creation, hands it the core's callback table with the pass-state callback
// (slot 23) wrapped: each question is asked with at most SetPassRecordLimit records, so a layer
// list is split at that limit as the back end draws it. The back end itself asks for at most 7.
#pragma once

#include "Support/GrGlTestDevice.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrShaderStage.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>
#include <cstring>
#include <vector>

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
