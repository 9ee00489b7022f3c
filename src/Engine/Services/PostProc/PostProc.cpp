// Stand-in of post-processing: keeps the bases the environment blends and draws a frame's lists
// without surfaces or effects.
#include "Engine/Services/PostProc/PostProc.h"

#include "Engine/Gr/Model/GrModel.h"

namespace {

// Keeps one set of bloom and tint bases, which the setters write and PostProcGetBases hands out as
// a live pointer, and passes a frame's scene list and then its overlay list straight to the
// device. The bases have no influence on the drawing here, and PostProcUpdate does nothing with
// the time.
constexpr PostProcBases RESET_BASES = {0.0f, false, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}};

PostProcBases s_bases = RESET_BASES;

}  // namespace

void PostProcSetBloom(f32 amount, bool addSmooth) {
    s_bases.bloom          = amount;
    s_bases.bloomAddSmooth = addSmooth;
}

void PostProcSetTintBase(f32 tintAmount, const u8 colour[3], f32 saturation) {
    s_bases.tintAmount = tintAmount;
    s_bases.saturation = saturation;
    // The bytes arrive as B, G, R and are stored as R, G, B from 0 to 1.
    s_bases.tint[0]    = colour[2] / 255.0f;
    s_bases.tint[1]    = colour[1] / 255.0f;
    s_bases.tint[2]    = colour[0] / 255.0f;
}

void PostProcReset() {
    s_bases = RESET_BASES;
}

void PostProcUpdate(f32) {}

void PostProcRender(const TArray<HGrModel>* scene, const TArray<HGrModel>* overlay, bool clear, u32 clearColour) {
    if (clear)
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clearColour);
    if (scene && scene->Count())
        GrDeviceRenderModels(nullptr, scene->Count(), scene->Ptr(), 0);
    if (overlay && overlay->Count())
        GrDeviceRenderModels(nullptr, overlay->Count(), overlay->Ptr(), 0);
}

const PostProcBases* PostProcGetBases() {
    return &s_bases;
}
