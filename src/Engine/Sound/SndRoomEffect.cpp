// No presets and no occlusion yet (see SndRoomEffect.h).
#include "Engine/Sound/SndRoomEffect.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"

namespace {

const SndSoundEffects s_defaults = {0, 0, 0, 0, 0.0f, 0, 0x3FC00000 /* 1.5f, read by no device */, 0.25f, 0, 0.25f, 0, 1.0f};

}  // namespace

u32 SndLoadRoomEffectFile(const char16_t* path) {
    if (!path)
        return 0;
    LogMsgW(LOG_DEBUG, u"Sound: room effects %s not read (no room effects in this build)",
            (const char16_t*)CFileLabel(path));
    return 0;
}

void SndApplyRoomEffects(u32) {}
void SndRoomEffectJoin(CSoundImp*) {}
void SndRoomEffectBlend() {}
void SndEffectsPass() {}
void SndComputeEffects(CSoundImp*) {}
void SndRoomEffectFadeMix(f32, u32) {}

const SndSoundEffects& SndSoundEffectsDefaults() {
    return s_defaults;
}
