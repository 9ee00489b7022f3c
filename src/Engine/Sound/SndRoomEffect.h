// SndRoomEffect: the listener's environment reverb blended from presets, and each sound's
// effect levels (room send, occlusion).
//
//   SND_ROOM_EFFECT_FILE_ID   archive file id of the room-effect file
//   SndLoadRoomEffectFile     reads the presets; 1 when at least one was loaded
//   SndApplyRoomEffects       the room-effect switch changed
//   SndRoomEffectJoin         a scripted sound signalled a preset
//   SndRoomEffectBlend        at each listener update
//   SndEffectsPass            each frame
//   SndComputeEffects         fills a sound's effect record
//   SndSoundEffectsDefaults   the record a sound starts with
//   SndRoomEffectFadeMix      a script moves the room-effect mix fader
//
// The presets, the blend and the occlusion come with the sound scripts' issue; until then no
// preset is read, the device's room effect is left as it is and every sound keeps the default
// record. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Sound/SndDevice.h"

class CSoundImp;

constexpr u32 SND_ROOM_EFFECT_FILE_ID = 175191;

u32  SndLoadRoomEffectFile(const char16_t* path);
void SndApplyRoomEffects(u32 on);
void SndRoomEffectJoin(CSoundImp* sound);
void SndRoomEffectBlend();
void SndEffectsPass();
void SndComputeEffects(CSoundImp* sound);
const SndSoundEffects& SndSoundEffectsDefaults();
void SndRoomEffectFadeMix(f32 scale, u32 ms);
