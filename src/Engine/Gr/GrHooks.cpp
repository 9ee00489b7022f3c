// The work other graphics modules do at fixed points of the device's life, in a fixed order. A
// module that is not built yet keeps its entry empty; its issue fills it in.
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/Font/GrFontPriv.h"
#include "Engine/Gr/Material/GrMaterialData.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureCube.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Gr/Transform/GrTransform.h"

namespace {

using GrDeviceHook = void (*)(u32 deviceId);
using GrFrameHook  = void (*)();

// Leaving a sub-frame, after the flush: the device's render list lets go of its models, then the
// lights give up their slots.
constexpr GrDeviceHook s_subFrameHooks[] = {
    IGrModelReleaseRenderList,  // render list release of the models module
    [](u32) { GrLightResetSlots(); },  // lights: every light is sent again when used next
};

// After the present of a frame, in this order.
constexpr GrFrameHook s_endFrameHooks[] = {
    GrFontEndFrame,            // fonts: end of frame
    GrLightEndFrame,           // lights: the frame's largest light count to the counters
    GrPerfEndFrame,            // counters: frame snapshot
    IGrTextureResetFrameCost,  // textures: reset the frame's modification cost
    GrMaterialFilePoll,        // material files: a load step for every pending file
    IGrTextureEndFrame,        // textures: background loading and pending modifications
    IGrTextureCubeEndFrame,    // cube textures: end of frame
    FntRampAgeFrame,           // colour ramps: age (0)
};

// A device going away: its render list lets go of its models, the fonts end their frame.
constexpr GrDeviceHook s_destroyHooks[] = {
    IGrModelReleaseRenderList,  // render list release of the models module
    IGrFontDeviceGone,  // fonts: end of frame
};

// The last device gone: the transform states shut down, every colour ramp is freed.
constexpr GrFrameHook s_lastDeviceHooks[] = {
    GrTransformShutdown,  // transforms: shutdown
    FntRampAgeAll,        // colour ramps: age (1)
};

// Before each flush the textures queue their dirty rectangles.
constexpr GrFrameHook s_textureFlushHooks[] = {
    IGrTextureFlushDirty,  // textures: flush the dirty list
};

template <class Hook, size_t N, class... Args>
void HooksRun(const Hook (&hooks)[N], Args... args) {
    for (Hook hook : hooks)
        if (hook)
            hook(args...);
}

}  // namespace

void IGrRunSubFrameHooks(u32 deviceId) {
    HooksRun(s_subFrameHooks, deviceId);
}

void IGrRunEndFrameHooks() {
    HooksRun(s_endFrameHooks);
}

void IGrRunDestroyHooks(u32 deviceId) {
    HooksRun(s_destroyHooks, deviceId);
}

void IGrRunLastDeviceHooks() {
    HooksRun(s_lastDeviceHooks);
}

void IGrRunTextureFlushHooks() {
    HooksRun(s_textureFlushHooks);
}
