// SndRoomEffect: the listener's environment reverb blended from presets, and each sound's
// effect levels (room send, occlusion).
//
//   SND_ROOM_EFFECT_FILE_ID   archive file id of the room-effect file
//   SndMapProcs, SndSetMapProcs  the map's line-of-sight queries (filled by the map at start)
//   SndLoadRoomEffectFile     reads the presets; 1 when at least one was loaded
//   SndRoomEffectShutdown     frees the presets and empties the room-effect sound list
//   SndApplyRoomEffects       the room-effect switch changed
//   SndRoomEffectResend       a re-started device takes the environment its predecessor had
//   SndRoomEffectJoin         a scripted sound signalled a preset
//   SndRoomEffectBlend        at each listener update
//   SndMixFade                a script moves the room-effect mix fader
//   SndEffectsPass            each frame
//   SndComputeEffects         fills a sound's effect record
//   SndSoundEffectsDefaults   the record a sound starts with
//
// The room-effect file is outside data: every value is kept as read and the blend is clamped
// field by field; a script's signal that names no loaded preset leaves its sound out of the
// blend. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Sound/SndDevice.h"

class CSoundImp;

constexpr u32 SND_ROOM_EFFECT_FILE_ID = 175191;

// The map lies above the sound system: it fills these at its start. Without them (or with a
// null member) there is no map: no line-of-sight test is made and nothing occludes.
struct SndMapProcs {
    u32 (*isCreated)()                                                                = nullptr;  // 1 with a map loaded
    // 1 when the segment hits something of the kinds, with the hit's fraction of the way (0..1).
    u32 (*segmentTest)(const f32 from[3], const f32 to[3], u32 kinds, f32* fraction) = nullptr;
};
void SndSetMapProcs(const SndMapProcs* procs);  // null: no map

u32  SndLoadRoomEffectFile(const char16_t* path);
void SndRoomEffectShutdown();
u32  SndRoomEffectGetPresetCount();
const SndRoomEffect& SndRoomEffectGetCurrent();  // the environment last decided
void SndApplyRoomEffects(u32 on);
void SndRoomEffectResend();  // the record last sent, to the current device
void SndRoomEffectJoin(CSoundImp* sound);
void SndRoomEffectBlend();
void SndMixFade(f32 scale, u32 ms);  // scale clamped to 0..1
i32  SndMixGetCurrent();             // the mix fader's level, mB
void SndEffectsPass();
void SndComputeEffects(CSoundImp* sound);
const SndSoundEffects& SndSoundEffectsDefaults();
// The ranges devices hold records to before they reach the platform (the room effect's columns
// of the file, the per-sound levels of the effects pass).
void SndClampRoomEffect(SndRoomEffect* effect);
void SndClampSoundEffects(SndSoundEffects* effects);
