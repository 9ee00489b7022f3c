// Models inside the 2-D interface: the drag model (a frame that shows one graphics model, transparent
// to the mouse, so it can follow the pointer as a drag image) and the 3-D model view (a model file
// lit by a directional light of its own, animated and drawn with its own camera into the frame).
//
//   CtlDragModelProc      the drag model (base CtlDefProc); createParam: const HGrModel* or null
//   Ctl3dModel            the 3-D model view (CtlInstance; its FrameProc is the class)
//   CTL_DRAGMODEL_MSG_*, CTL_3DMODEL_MSG_*, Ctl3dModelLight, Ctl3dModelSequence
//   Ctl3dModelSetEye, Ctl3dModelSetTarget, Ctl3dModelSetLight, Ctl3dModelSetModel, Ctl3dModelPlaySequence
//
// The view's users set a model and a light before it renders. Game thread only.
#pragma once

#include "Base/Rtl/MathVec.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Model/Model.h"

constexpr u32 CTL_DRAGMODEL_MSG_SET_MODEL = 85;  // p1 const HGrModel* (pointing to null: none)

constexpr u32 CTL_3DMODEL_MSG_SET_EYE = 85;        // p1 const Vec3*
constexpr u32 CTL_3DMODEL_MSG_SET_LIGHT = 86;      // p1 const Ctl3dModelLight*
constexpr u32 CTL_3DMODEL_MSG_SET_MODEL = 88;      // p1 const char16_t* const*: the model file name
constexpr u32 CTL_3DMODEL_MSG_PLAY_SEQUENCE = 89;  // p1 const Ctl3dModelSequence*
constexpr u32 CTL_3DMODEL_MSG_SET_TARGET = 90;     // p1 const Vec3*

constexpr u32 CTL_3DMODEL_CREATE_FLAGS = 50;  // the model flags of the view's models

struct Ctl3dModelLight {
    u8    dualRgb[3];
    float dualIntensity;
    Vec3  direction;
    u8    rgb[3];
    float intensity;
};

struct Ctl3dModelSequence {
    u32 flags;
    u32 key;
};

u32 CtlDragModelProc(const FrameMsgHdr* hdr, void* p1, void* p2);

class Ctl3dModel : public CtlInstance<Ctl3dModel> {
public:
    ~Ctl3dModel() override;
    static void OnClassCreate(FrameMsgClassCreate* msg);
    void OnFrameCreate(void** createParam);
    void OnFrameRender3d(FrameMsgRender3d* msg);
    u32  OnFrameMessage(u32 msgId, void* p1, void* p2);

private:
    void SetModel(const char16_t* fileName);
    void SetLight(const Ctl3dModelLight& light);
    void CloseLight();

    Vec3             eye{0, 0, 0};
    Vec3             target{0, 0, 0};
    HGrLight         m_light = nullptr;
    HGrLightZone     lightZone = nullptr;
    HModel           m_model = nullptr;
    TArray<HGrModel> renderList{64};
};

void Ctl3dModelSetEye(FrameId frameId, const Vec3* eye);
void Ctl3dModelSetTarget(FrameId frameId, const Vec3* target);
void Ctl3dModelSetLight(FrameId frameId, const Vec3* direction, float intensity, float dualIntensity, const u8 rgb[3],
                        const u8 dualRgb[3]);
void Ctl3dModelSetModel(FrameId frameId, const char16_t* fileName);
void Ctl3dModelPlaySequence(FrameId frameId, u32 key, u32 flags);
