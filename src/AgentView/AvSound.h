// Agent sounds: the world's one-shot sounds the views play (hits on targets, footsteps by ground
// tile, body and armour, named sounds of a model, incoming projectiles, scripted sounds), each
// turned into a file, played positioned, given its script keys, started and released at once.
// Files come from the model's sound files of a key (one drawn at random) or fixed archive files.
// Every play copes with a null handle (a file that did not play).
//
//   AvSoundInit, AvSoundShutdown   the default hit sounds and the hit-rate window
//   AvSoundPickModelFile           one of a model's sound files of a key, or null
//   AvSoundPlayHit, AvSoundPlayFootstep, AvSoundPlayBody, AvSoundPlayIncoming, AvSoundPlayFile,
//   AvSoundPlayEffect, AvSoundPlayModelSound, AvSoundPlayScripted
//   AvSoundHitKindOfItem           the hit kind of a held item's type
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

constexpr u32   AV_HIT_KINDS          = 15;
constexpr u32   AV_HIT_TARGET_BITS    = 10;
constexpr u32   AV_HIT_ROWS           = 70;
constexpr u32   AV_FOOTSTEP_KEYS      = 240;
constexpr u32   AV_MODEL_SOUNDS       = 6;
constexpr u32   SOUND_EFFECTS         = 1;
constexpr u32   AV_SOUND_FLAGS_PLAIN  = 0x41;    // | 0x2000 when important
constexpr u32   AV_SOUND_FLAGS_KEYED  = 0x1;     // hit, incoming and scripted sounds
constexpr u32   AV_SOUND_IMPORTANT    = 0x2000;
constexpr u32   AV_SOUND_HIT_KEY_A    = 0xD2064289;
constexpr u32   AV_SOUND_HIT_KEY_B    = 0xD204D98E;
constexpr u32   AV_SOUND_INCOMING_KEY = 0xF604410C;
constexpr u32   AV_SOUND_FILE_INCOMING = 301114;
constexpr u32   AV_SOUND_FILE_SCRIPTED = 276806;
constexpr u32   AV_SOUND_HIT_GENERAL_KEY = 0x371374D6;
constexpr float AV_HIT_SLOT_SECONDS   = 1.5f;
constexpr u32   AV_HIT_BUSY_TOTAL     = 16;

void AvSoundInit();
void AvSoundShutdown();

const char16_t* AvSoundPickModelFile(HModel model, u32 key);
// targets: bits 0-9 of the struck targets (asserts "targets").
void   AvSoundPlayHit(HModel striker, u32 kind, u32 targets, const Vec3* position, float minDistance, bool keyA,
                      bool keyB, bool important);
// tileType 1-12 (asserts "tileType"); gait 0 counts as 2.
void   AvSoundPlayFootstep(HModel model, u32 foot, u32 gait, u32 tileType, const Vec3* position, bool important);
void   AvSoundPlayBody(u32 side, u32 flags, const Vec3* position, bool important);
void   AvSoundPlayIncoming(float seconds, const Vec3* from, const Vec3* to, bool important);
HSound AvSoundPlayFile(const char16_t* fileName, const Vec3* position, bool important);
void   AvSoundPlayEffect(u32 effect, const Vec3* position, bool important);  // asserts "effect < SOUND_EFFECTS"
HSound AvSoundPlayModelSound(HModel model, u32 index, const Vec3* position, bool important);
void   AvSoundPlayScripted(u32 a, u32 bits, u32 c, const Vec3* position, bool important);
u32    AvSoundHitKindOfItem(u32 itemType);

// Tests see each named-sound request (the projectiles' impacts) before it is played.
using AvModelSoundHook = void (*)(HModel model, u32 index, const Vec3* position, bool important);
void AvSoundSetModelSoundHookForTest(AvModelSoundHook hook);  // null: none
