/*
 * Draws a textured ring stretched over its frame and makes the texture run round it. Creation
 * builds the model and starts the timer; a tick moves the texture offset, stores it in the model
 * and invalidates the content, and the content update scales the same model to the frame's current
 * size. The object owns the model until the frame is destroyed.
 */
#include "Ui/Controls/UiCtlAnimSelection.h"

#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPrivate.h"
#include "Ui/Controls/UiCtlTest.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <cmath>

namespace {

constexpr u32 ART_RING = 164397;
constexpr u32 TIMER_TICK = 0;
constexpr float TICK_SECONDS = 0.01666f;
constexpr u32 RING_LAYER = 9;

// Vertices 0-4 are the outer edge and 5-9 the inner one. The fifth pair repeats the first position
// with u = 1 instead of 0, so the last side does not run the texture backwards. t is a share of
// the frame's size: 10/77 gives a band 10 wide on a 77 x 77 frame and 20 wide on a 154 x 154 one.
HGrModel BuildRing(float t) {
    struct Vertex {
        float x, y, z, u, v;
    };
    static u16 indices[24] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};
    const float corners[5][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};
    const float inner[5][2] = {{t, 1 - t}, {1 - t, 1 - t}, {1 - t, t}, {t, t}, {t, 1 - t}};
    const uictl::ArtPath path(ART_RING);
    HGrTexture texture = GrTextureLoad(path.text, 0x20);
    HGrGeoset geosets[2];
    HGrMaterial materials[2];
    const float vs[2][2] = {{0.5f, 1}, {0, 0.5f}};
    // Both geosets cover the same band: the first takes v from 1 to 0.5, the second from 0 to 0.5,
    // so each shows its own half of the texture.
    for (u32 g = 0; g < 2; ++g) {
        Vertex vertices[10];
        for (u32 i = 0; i < 5; ++i) {
            const float u = 0.25f * (float)i;
            vertices[i] = {corners[i][0], corners[i][1], 0, u, vs[g][0]};
            vertices[5 + i] = {inner[i][0], inner[i][1], 0, u, vs[g][1]};
        }
        geosets[g] = GrGeosetCreate(10, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices, 24, indices, 0);
        const u32 texOp = 4, texFlags = g == 0 ? 0x31A : 0x31A | 0x800;
        materials[g] = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x1E0, 15);
    }
    HGrModel model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    for (u32 g = 0; g < 2; ++g) {
        HandleClose(geosets[g]);
        HandleClose(materials[g]);
    }
    HandleClose(texture);
    return model;
}

class CAnimSelection : public UiCtlClass<CAnimSelection> {
public:
    void OnFrameCreate(void**) override {
        const bool thin = FrameTestStyles(m_frameId, UI_CTL_ANIM_SELECTION_THIN) != 0;
        m_speed = thin ? 0.2f : 0.5f;
        m_model = BuildRing(thin ? 4.0f / 77.0f : 10.0f / 77.0f);
        FrameSetTimer(m_frameId, TIMER_TICK, TICK_SECONDS);
    }
    void OnFrameTimer(const FrameMsgTimer* msg) override {
        FrameSetTimer(m_frameId, TIMER_TICK, TICK_SECONDS);
        // From offset 0.9 at speed 0.5, 0.4 s gives 1.1, which wraps to 0.1. The range test below
        // is negated so that NaN, which fails both comparisons, is reset too.
        m_offset = std::fmod(m_offset + m_speed * msg->elapsed, 1.0f);
        if (!(m_offset >= 0 && m_offset < 1))  // a non-finite elapsed time or a rounding up to 1
            m_offset = 0;
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        const Vec3 offset{-m_offset, 0, 0};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
        GrModelSetTexTransform(m_model, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        FrameContentInvalidate(m_frameId);
    }
    void OnFrameContentUpdate(const FrameMsgContentUpdate* msg) override {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // The ring lies in the unit square, so the frame's size is the scale itself; a resize
        // needs no new geometry.
        const Vec3 scale{msg->width, msg->height, 1};
        GrTransformScale(GR_TRANSFORM_WORLD, &scale);
        GrModelSetTransform(m_model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameContentAddModels(m_frameId, 1, &m_model, RING_LAYER);
    }
    void OnFrameDestroy() override {
        if (m_model)
            HandleClose(m_model);
        m_model = nullptr;
    }

    float    m_offset = 0;
    float    m_speed = 0.5f;
    HGrModel m_model = nullptr;
};

}  // namespace

u32 UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CAnimSelection::FrameProc(hdr, p1, p2);
}

float UiCtlAnimSelectionOffsetForTest(const void* slotObject) {
    return ((const CAnimSelection*)(const UiCtlInstance*)slotObject)->m_offset;
}
