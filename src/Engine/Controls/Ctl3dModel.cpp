// The drag model and the 3-D model view.
#include "Engine/Controls/Ctl3dModel.h"

#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"

namespace {

constexpr float VIEW_FOV = 3.14159265358979f / 6;  // 30 degrees
constexpr float VIEW_FAR = 1000.0f;

// The view creates, renders and animates its model through this table, so a test can swap the
// three calls without touching the class.
const Ctl3dModelProcsForTest s_modelProcs{ModelCreate, ModelRender, ModelPlaySequenceByKey};
const Ctl3dModelProcsForTest* s_procs = &s_modelProcs;
void (*s_renderObserver)(FrameId) = nullptr;

struct DragModel {
    HGrModel model = nullptr;
};

// Replaces the held model with a handle of its own. The duplicate is taken before the old handle
// is closed, so passing the very model already held still works. A null pointer, or a pointer to
// null, leaves the frame with no model.
void Keep(FrameId id, DragModel* d, const HGrModel* model) {
    HGrModel kept = model && *model ? (HGrModel)HandleDuplicate(*model) : nullptr;
    HandleCloseSafe(d->model);
    d->model = kept;
    FrameContentInvalidate(id);
}

}  // namespace

// ---- Drag model ----------------------------------------------------------------------------------------------
u32 CtlDragModelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    // These two messages are handled apart because the DragModel slot does not exist before
    // FRAME_MSG_CREATE makes it.
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE: {
        DragModel* d = CtlSlotNew<DragModel>(hdr);
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        // p1 points to the creation parameter, which is itself a pointer to a model handle, so
        // there are three levels to test: p1, the parameter and the handle.
        const HGrModel* model = p1 ? *(const HGrModel* const*)p1 : nullptr;
        if (model && *model)
            Keep(id, d, model);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    default: break;
    }
    DragModel* d = CtlSlot<DragModel>(hdr);
    switch (hdr->msgId) {
    case CTL_DRAGMODEL_MSG_SET_MODEL:
        ASSERT_MSG(d, "prop");
        Keep(id, d, (const HGrModel*)p1);
        return 0;
    case FRAME_MSG_CONTENT_UPDATE:
        // The model is added again only when bit 5 of the dirty layers is set; other updates go
        // straight to the base class.
        if (d && d->model && (((const FrameMsgContentUpdate*)p1)->dirtyLayers & 0x20))
            FrameContentAddModels(id, 1, &d->model, 4);
        break;
    case FRAME_MSG_DESTROY:
        if (d) {
            // DragModel has no destructor, so its handle must be closed here before the slot is
            // deleted.
            HandleCloseSafe(d->model);
            CtlSlotDelete<DragModel>(hdr);
        }
        break;
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// ---- 3-D model view ------------------------------------------------------------------------------------------
Ctl3dModel::~Ctl3dModel() {
    CloseLight();
    HandleCloseSafe(m_model);
    renderList.Free();
}

void Ctl3dModel::OnClassCreate(FrameMsgClassCreate* msg) {
    *msg->baseProc = CtlDefProc;
    *msg->style |= FRAME_STYLE_VIEWPORT;  // the frame system sends FRAME_MSG_RENDER_3D to viewports
}

void Ctl3dModel::OnFrameCreate(void**) {
    FrameEnableRender3d(m_frameId, 1);
}

// Nulls both handles after closing them, because SetLight may return without making new ones and
// the destructor calls this again.
void Ctl3dModel::CloseLight() {
    HandleCloseSafe(m_light);
    HandleCloseSafe(lightZone);
    m_light = nullptr;
    lightZone = nullptr;
}

// Loads the model and renders it once with no elapsed time, which fills renderList so that its
// first entry can be given a transform before the first real frame.
void Ctl3dModel::SetModel(const char16_t* fileName) {
    ASSERT_MSG(fileName, "fileName");
    HandleCloseSafe(m_model);
    const Vec3 origin{0, 0, 0};
    m_model = s_procs->create(ModelDesc{fileName, &origin, CTL_3DMODEL_CREATE_FLAGS, nullptr});
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    renderList.Clear();
    s_procs->render(m_model, 0, &renderList, 0);
    // A model whose file is missing renders nothing.
    if (renderList.Count())
        GrModelSetTransform(renderList[0], 0);
}

// Replaces the light and its zone. With both intensities 0 the view is left without a light, and
// OnFrameRender3d asserts one, so a light with a non-zero intensity must be set before the next
// render.
void Ctl3dModel::SetLight(const Ctl3dModelLight& light) {
    CloseLight();
    if (light.intensity == 0 && light.dualIntensity == 0)
        return;
    lightZone = GrLightZoneCreate(1);
    m_light = GrLightCreateInZone(lightZone, GR_LIGHT_DIRECTIONAL, light.rgb, light.intensity);
    GrLightSetDirection(m_light, &light.direction, false);
    GrLightSetDualColor(m_light, light.dualRgb, light.dualIntensity);
    GrLightDisable(m_light);  // on only while the view renders
}

// Draws the model with its own camera, light and fog. Each push here has its pop at the end;
// leaving early between them would leak this view's state into whatever is drawn next.
void Ctl3dModel::OnFrameRender3d(FrameMsgRender3d* msg) {
    ASSERT_MSG(m_model, "m_model");
    ASSERT_MSG(m_light, "m_light");
    // The list is rebuilt on every render because the model advances by renderElapsed and its
    // render models are collected anew.
    renderList.Clear();
    s_procs->render(m_model, msg->renderElapsed, &renderList, 0);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // Up is negative z. Eye and target both start at the origin, which gives no viewing direction,
    // so the user has to move at least one of them.
    const Vec3 up{0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    FrameSetProjection(m_frameId, VIEW_FOV, VIEW_FAR, 0);
    GrModelSetFrustumArray(renderList.Count(), renderList.Ptr());
    GrModelSetLightZone(renderList.Count(), renderList.Ptr(), lightZone);
    const u32 black = 0;
    // Only depth is cleared: what is already drawn behind the view stays visible but cannot hide
    // the model.
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, &black);
    GrLightEnable(m_light);
    GrDevicePushFog(nullptr);
    GrDeviceSetFog(nullptr, &black, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    // The observer runs when the camera, light and fog are all set, just before the draw call.
    if (s_renderObserver)
        s_renderObserver(m_frameId);
    GrDeviceRenderModels(nullptr, renderList.Count(), renderList.Ptr(), 0);
    GrLightDisable(m_light);
    GrDevicePopFog(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// Returns 1 for a message it handled and 0 for one it does not know. Eye and target are copied
// during the call, so the sender may pass locals.
u32 Ctl3dModel::OnFrameMessage(u32 msgId, void* p1, void*) {
    switch (msgId) {
    case CTL_3DMODEL_MSG_SET_EYE: eye = *(const Vec3*)p1; return 1;
    case CTL_3DMODEL_MSG_SET_TARGET: target = *(const Vec3*)p1; return 1;
    case CTL_3DMODEL_MSG_SET_LIGHT: SetLight(*(const Ctl3dModelLight*)p1); return 1;
    case CTL_3DMODEL_MSG_SET_MODEL: SetModel(*(const char16_t* const*)p1); return 1;
    case CTL_3DMODEL_MSG_PLAY_SEQUENCE: {
        const auto* seq = (const Ctl3dModelSequence*)p1;
        // Without a model the request is dropped, not kept for a model set later; the message
        // still counts as handled.
        if (m_model)
            s_procs->playSequenceByKey(m_model, seq->key, seq->flags);
        return 1;
    }
    default: return 0;
    }
}

void Ctl3dModelSetEye(FrameId frameId, const Vec3* eye) {
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_EYE, (void*)eye, nullptr);
}

void Ctl3dModelSetTarget(FrameId frameId, const Vec3* target) {
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_TARGET, (void*)target, nullptr);
}

void Ctl3dModelSetLight(FrameId frameId, const Vec3* direction, float intensity, float dualIntensity, const u8 rgb[3],
                        const u8 dualRgb[3]) {
    // The initialiser follows the field order of Ctl3dModelLight, where the dual colour and
    // intensity come first, unlike the parameter order here.
    Ctl3dModelLight light{{dualRgb[0], dualRgb[1], dualRgb[2]}, dualIntensity, *direction, {rgb[0], rgb[1], rgb[2]},
                          intensity};
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_LIGHT, &light, nullptr);
}

void Ctl3dModelSetModel(FrameId frameId, const char16_t* fileName) {
    // Sends the address of the parameter, since the handler reads p1 as a pointer to the file name
    // pointer.
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_MODEL, &fileName, nullptr);
}

void Ctl3dModelPlaySequence(FrameId frameId, u32 key, u32 flags) {
    // The record holds flags before key, the reverse of the parameters.
    Ctl3dModelSequence seq{flags, key};
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_PLAY_SEQUENCE, &seq, nullptr);
}

// Null puts the real model functions back. The table is kept by pointer and must outlive its use.
void Ctl3dModelSetProcsForTest(const Ctl3dModelProcsForTest* procs) {
    s_procs = procs ? procs : &s_modelProcs;
}

void Ctl3dModelSetRenderObserverForTest(void (*observer)(FrameId frameId)) {
    s_renderObserver = observer;
}
