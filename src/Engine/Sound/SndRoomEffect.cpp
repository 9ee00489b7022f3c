// Room-effect presets, their blend and each sound's effect levels (see SndRoomEffect.h).
#include "Engine/Sound/SndRoomEffect.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndEnvelope.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Profile.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Blends room-effect presets into one environment record for the sound device and works out how
// much geometry muffles each sound. Sounds whose scripts have signalled queue up in a shared list,
// and the blend weighs their presets by volume, then sends the result if it changed and effects
// are on. Separately, a per-frame pass renews the line-of-sight budget, and the per-sound
// computation traces to the map and eases the occlusion level toward its target. One table of
// fields drives defaults, loading, blending and clamping, so these steps agree on ranges.
constexpr u32 BLEND_SOUNDS        = 4;
// The count starts again in SndEffectsPass; a sound's first test is made even when the budget is
// spent.
constexpr u32 TESTS_PER_FRAME     = 3;
constexpr f32 MIN_TEST_DISTANCE_SQ = 57600.0f;    // 240 units
constexpr f32 FAR_DISTANCE_SQ     = 35942400.0f;  // 5995 units: the blocked target's full drop
constexpr f32 LISTENER_EAR_DROP   = 120.0f;
// A hit in the last quarter of the way to the sound does not count as blocking.
constexpr f32 BLOCKED_FRACTION    = 0.75f;
constexpr u32 OCCLUSION_KINDS     = 0x1C;
constexpr u32 MIN_TEST_QUALITY    = 3;
constexpr f32 LEVEL_PER_SECOND    = 0.5f;

// The file's keys, defaults and the clamp after blending, field by field.
struct Field {
    const char16_t* key;
    u32             index;  // value of a three-value key
    bool            isInt;
    // Byte offset in SndRoomEffect. Each value is read and written as four bytes through memcpy,
    // so a new field must be an i32 or f32 and isInt must match its type.
    u32             offset;
    // Kept as f32 for integer fields too; whole numbers of this size convert back to i32 exactly.
    f32             def, min, max;
};
#define ROOM_FIELD(name, key, index, isInt, def, min, max) \
    {key, index, isInt, (u32)offsetof(SndRoomEffect, name), def, min, max}
// SndRoomEffectBlend indexes its sums by position in this table, and a vector member takes one row
// per component under the same key.
const Field s_fields[] = {
    ROOM_FIELD(RoomEffect, u"RoomEffect", 0, true, -1000, -10000, 0),
    ROOM_FIELD(RoomEffectHF, u"RoomEffectHF", 0, true, -100, -10000, 0),
    ROOM_FIELD(RoomEffectLF, u"RoomEffectLF", 0, true, 0, -10000, 0),
    ROOM_FIELD(RoomRolloffFactor, u"RoomRolloffFactor", 0, false, 0.0f, 0.0f, 10.0f),
    ROOM_FIELD(DecayTime, u"DecayTime", 0, false, 1.49f, 0.1f, 20.1f),
    ROOM_FIELD(DecayHFRatio, u"DecayHFRatio", 0, false, 0.83f, 0.1f, 2.0f),
    ROOM_FIELD(DecayLFRatio, u"DecayLFRatio", 0, false, 1.0f, 0.1f, 2.0f),
    ROOM_FIELD(Reflections, u"Reflections", 0, true, -2602, -10000, 1000),
    ROOM_FIELD(ReflectionsDelay, u"ReflectionsDelay", 0, false, 0.007f, 0.0f, 0.3f),
    ROOM_FIELD(ReflectionsPan[0], u"ReflectionsPan", 0, false, 0.0f, -1.0f, 1.0f),
    ROOM_FIELD(ReflectionsPan[1], u"ReflectionsPan", 1, false, 0.0f, -1.0f, 1.0f),
    ROOM_FIELD(ReflectionsPan[2], u"ReflectionsPan", 2, false, 0.0f, -1.0f, 1.0f),
    ROOM_FIELD(EchoTime, u"EchoTime", 0, false, 0.25f, 0.075f, 0.25f),
    ROOM_FIELD(EchoDepth, u"EchoDepth", 0, false, 0.0f, 0.0f, 1.0f),
    ROOM_FIELD(ModulationTime, u"ModulationTime", 0, false, 0.25f, 0.04f, 4.0f),
    ROOM_FIELD(ModulationDepth, u"ModulationDepth", 0, false, 0.0f, 0.0f, 1.0f),
    ROOM_FIELD(Reverb, u"Reverb", 0, true, 200, -10000, 2000),
    ROOM_FIELD(ReverbDelay, u"ReverbDelay", 0, false, 0.011f, 0.0f, 1.0f),
    ROOM_FIELD(ReverbPan[0], u"ReverbPan", 0, false, 1.0f, -1.0f, 1.0f),
    ROOM_FIELD(ReverbPan[1], u"ReverbPan", 1, false, 0.0f, -1.0f, 1.0f),
    ROOM_FIELD(ReverbPan[2], u"ReverbPan", 2, false, 0.0f, -1.0f, 1.0f),
    ROOM_FIELD(EnvironmentDiffusion, u"EnvironmentDiffusion", 0, false, 0.0f, 0.0f, 1.0f),
    ROOM_FIELD(AirAbsorptionHF, u"AirAbsorptionHF", 0, false, -5.0f, -100.0f, 0.0f),
};
#undef ROOM_FIELD

// Values are given by position, so their order has to follow the member order of SndSoundEffects.
const SndSoundEffects s_soundDefaults = {0, 0, 0, 0, 0.0f, 0, 0x3FC00000 /* 1.5f, read by no device */, 0.25f, 0, 0.25f, 0, 1.0f};

SndRoomEffect Defaults() {
    SndRoomEffect record{};
    for (const Field& field : s_fields) {
        u8* at = (u8*)&record + field.offset;
        if (field.isInt) {
            const i32 value = (i32)field.def;
            memcpy(at, &value, 4);
        } else {
            memcpy(at, &field.def, 4);
        }
    }
    return record;
}

// In the order of the file's sections; the number a script signals is an index into this list.
std::vector<SndRoomEffect> s_presets;
SndRoomEffect              s_currentRoomEffect = Defaults();
// What the device was last given (the current record, or the off record while the switch is
// off), for the device a re-start puts in its place.
SndRoomEffect              s_sentRoomEffect;
bool                       s_sent;
// Its level is a ceiling on the occlusion level of each sound in SndComputeEffects.
SndFader                   s_mixFader;
u32                        s_tests;
u32                        s_lastPass;
// Until the first pass s_lastPass holds no time, so SndComputeEffects takes the elapsed time as
// zero.
bool                       s_passed;
SndMapProcs                s_map;  // no map until the map fills the table

// A map to test against: both queries filled and a map loaded.
u32 MapIsCreated() {
    return s_map.isCreated && s_map.segmentTest ? s_map.isCreated() : 0;
}

// Values of presets come from a file: a value that is not a number takes the min column.
f32 ClampF(f32 v, f32 lo, f32 hi) {
    return v >= lo ? (v <= hi ? v : hi) : lo;
}
i32 ClampI(i32 v, i32 lo, i32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Keeps a copy before handing the record over, which is what SndRoomEffectResend repeats.
void Send(const SndRoomEffect& effect) {
    s_sentRoomEffect = effect;
    s_sent           = true;
    SndGetDevice()->SetRoomEffect(effect);
}

}  // namespace

void SndSetMapProcs(const SndMapProcs* procs) {
    // The table is copied, so the caller's need not outlive the call.
    s_map = procs ? *procs : SndMapProcs{};
}

u32 SndLoadRoomEffectFile(const char16_t* path) {
    // Done before the path is looked at: a null path or a failed load leaves full mix and no
    // presets, and SndRoomEffectBlend then keeps the present environment.
    s_mixFader.Set(1.0f, 0);
    s_presets.clear();
    if (!path)
        return 0;
    LogMsgW(LOG_DEBUG, u"Sound: room effects %s", (const char16_t*)CFileLabel(path));
    // A plain path skips the flush; for an archive id the flush has to succeed before the file is
    // read.
    const bool reachable = !ExtractArchiveFileId(path, nullptr) || FileArchiveFlush(nullptr, 0);
    HProfile   profile   = ProfileCreate();
    if (!reachable || !ProfileAddFile(profile, path)) {
        LogMsgW(LOG_ERROR, u"Sound: Failed to load eax init file %s", (const char16_t*)CFileLabel(path));
        HandleClose(profile);
        return 0;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        SndRoomEffect preset{};
        for (const Field& field : s_fields) {
            u8* at = (u8*)&preset + field.offset;
            if (field.isInt) {
                // A key the section lacks takes the table's default; field.index picks the
                // component of a three-value key.
                const i32 value = ProfileGetInt(profile, section, field.key, (i32)field.def, field.index);
                memcpy(at, &value, 4);
            } else {
                const f32 value = ProfileGetFloat(profile, section, field.key, field.def, field.index);
                memcpy(at, &value, 4);
            }
        }
        // Even a section with none of the known keys is stored, because skipping it would shift
        // the numbers of the presets after it.
        s_presets.push_back(preset);
    }
    HandleClose(sections);
    HandleClose(profile);
    return s_presets.empty() ? 0 : 1;
}

void SndRoomEffectShutdown() {
    s_presets.clear();
    // Takes the head until none is left, so no link is followed from a sound already unlinked.
    while (CSoundImp* sound = SndSoundRoomList().Head())
        SndSoundRoomList().Unlink(sound);
}

u32 SndRoomEffectGetPresetCount() {
    return (u32)s_presets.size();
}

const SndRoomEffect& SndRoomEffectGetCurrent() {
    return s_currentRoomEffect;
}

void SndApplyRoomEffects(u32 on) {
    // Drops any blended environment on both settings. After switching on, the next blend is
    // compared with these defaults, which the device also has, so a differing blend is sent.
    s_currentRoomEffect = Defaults();
    if (!on) {
        s_currentRoomEffect.RoomEffect   = SND_VOLUME_SILENT;
        s_currentRoomEffect.RoomEffectHF = 0;
        s_currentRoomEffect.RoomEffectLF = 0;
    }
    Send(s_currentRoomEffect);
}

void SndRoomEffectResend() {
    if (s_sent)
        SndGetDevice()->SetRoomEffect(s_sentRoomEffect);
}

void SndRoomEffectJoin(CSoundImp* sound) {
    TList<CSoundImp>& list = SndSoundRoomList();
    // A sound that signals again moves to the tail instead of being linked twice.
    if (sound->m_linkRoom.IsLinked())
        list.Unlink(sound);
    list.LinkTail(sound);
}

// Adds up the presets of the first sounds in the list, field by field, as weighted distances above
// each field's minimum. Weights are not normalised, so several loud sounds can push a field to its
// maximum.
void SndRoomEffectBlend() {
    TList<CSoundImp>& list = SndSoundRoomList();
    if (s_presets.empty() || !list.Head())
        return;
    double sums[std::size(s_fields)] = {};
    u32    count = 0, used = 0;
    // A sound skipped for lack of a loaded preset still uses up one of the four places.
    for (CSoundImp* sound = list.Head(); sound && count < BLEND_SOUNDS; sound = list.Next(sound), ++count) {
        // The signal comes from the script's data: a preset number not loaded adds nothing.
        const u32 index = sound->m_context ? SndScriptGetSignal(sound->m_context) : (u32)s_presets.size();
        if (index >= s_presets.size())
            continue;
        ++used;
        const f64 weight = SndAttenuationToScale(sound->m_info.volumeOffset);
        for (u32 i = 0; i < std::size(s_fields); ++i) {
            const Field& field = s_fields[i];
            const u8*    at    = (const u8*)&s_presets[index] + field.offset;
            if (field.isInt) {
                i32 value;
                memcpy(&value, at, 4);
                // Measuring from the minimum makes a silent sound add nothing. RoomEffect -1000 at
                // weight 0.5 adds 0.5 * 9000 = 4500, which gives -10000 + 4500 = -5500; a second
                // such sound brings it to -1000.
                sums[i] += std::trunc(weight * ((f64)value - field.min));
            } else {
                f32 value;
                memcpy(&value, at, 4);
                sums[i] += weight * ((f64)value - field.min);
            }
        }
    }
    if (!used)
        return;  // no sound names a loaded preset: the environment stays
    SndRoomEffect blend{};
    for (u32 i = 0; i < std::size(s_fields); ++i) {
        const Field& field = s_fields[i];
        u8*          at    = (u8*)&blend + field.offset;
        const f64    value = field.min + sums[i];
        if (field.isInt) {
            // Clamped while still f64, so a large sum cannot overflow the cast. Two sounds of full
            // weight with RoomEffect -1000 reach -10000 + 18000 = 8000 and are held to 0.
            const i32 v = value >= field.max ? (i32)field.max : value <= field.min ? (i32)field.min : (i32)value;
            memcpy(at, &v, 4);
        } else {
            const f32 v = ClampF((f32)value, field.min, field.max);
            memcpy(at, &v, 4);
        }
    }
    // A byte comparison that spares the device an identical record at each listener update.
    if (!memcmp(&blend, &s_currentRoomEffect, sizeof(blend)))
        return;
    s_currentRoomEffect = blend;
    // With effects off the new blend is still recorded as current, but the device keeps what it
    // has.
    if (SndGetEax())
        Send(s_currentRoomEffect);
}

void SndMixFade(f32 scale, u32 ms) {
    s_mixFader.Set(ClampF(scale, 0.0f, 1.0f), ms);
}

i32 SndMixGetCurrent() {
    return s_mixFader.GetCurrent();
}

void SndEffectsPass() {
    if (s_mixFader.IsActive())
        s_mixFader.Tick();
    // Renews the trace budget before the step, so tests made during the step count against this
    // frame.
    s_tests = 0;
    SndSoundEffectsStep();
    // Set after the step, so levels computed during the step measure their time from the previous
    // pass.
    s_lastPass = SndGetNow();
    s_passed   = true;
}

// Fills the room send from the sound's category, refreshes the occlusion target when a test is
// due, then moves the occlusion level toward that target and clamps the record.
void SndComputeEffects(CSoundImp* sound) {
    SndSoundEffects& fx  = sound->m_effects;
    const u32        eax = SndGetEax();
    fx.roomLevel = fx.roomHFLevel = eax && sound->m_category ? sound->m_category->GetEffects() : SND_VOLUME_SILENT;

    const u32  now   = SndGetNow();
    // Stays true until a trace is really made, since only the trace branch sets m_occlusionTested.
    // Until then the level jumps straight to its target.
    const bool first = !sound->m_occlusionTested;
    // The signed difference survives the clock's wrap: now 5 and a due time of 0xFFFFFFF0 give 21,
    // so the test is due.
    if (first || (i32)(now - sound->m_nextOcclusionTest) > 0) {
        const f32* ear  = SndGetListenerPosition();
        const f32  from[3] = {ear[0], ear[1], ear[2] - LISTENER_EAR_DROP};
        const f32* to   = sound->m_info.position;
        const f32  dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
        const f32  d2 = dx * dx + dy * dy + dz * dz;
        if (MapIsCreated() && eax && d2 > MIN_TEST_DISTANCE_SQ && SndGetQuality() >= MIN_TEST_QUALITY &&
            (s_tests < TESTS_PER_FRAME || first)) {
            // Stays 1 if the query leaves it unwritten, which counts as not blocked.
            f32        fraction = 1.0f;
            const bool hit      = s_map.segmentTest(from, to, OCCLUSION_KINDS, &fraction) != 0;
            const bool blocked  = hit && fraction < BLOCKED_FRACTION;
            // The next test falls 1500 to 2000 ms later, which spreads the traces over frames. The
            // draw comes from the scripts' generator, so each test also advances the sequence
            // scripts see.
            sound->m_nextOcclusionTest = now + 1500 + SndScriptRandom(0, 500);
            sound->m_occlusionTested   = true;
            ++s_tests;
            // A blocked sound aims at 0.4 close by and 0.2 at the far distance. At 3000 units,
            // 9000000 / 35942400 is about 0.25, so the target is about 0.35.
            sound->m_occlusionTarget = blocked ? 0.4f - ClampF(d2 / FAR_DISTANCE_SQ, 0.0f, 1.0f) * 0.2f : 1.0f;
        } else {
            sound->m_occlusionTarget = 1.0f;
        }
    }

    const f32 target = sound->m_occlusionTarget;
    f32       level  = target;
    if (!first) {
        const u32 elapsedMs = s_passed ? SndGetNow() - s_lastPass : 0;
        // Half the full scale per second: 40 ms moves the level by 0.02, and falling from 1.0 to
        // 0.4 takes 1.2 seconds.
        const f32 step      = LEVEL_PER_SECOND * (f32)elapsedMs / 1000.0f;
        // The level is not stored as a scale; it is read back from the record, with the mix
        // ceiling of the last call already in it.
        const f32 current   = SndAttenuationToScale(fx.occlusionLevel);
        // fmin and fmax stop the step at the target, so the level cannot swing past it.
        level = current < target ? std::fmin(current + step, target) : std::fmax(current - step, target);
    }
    level             = ClampF(level, 0.0f, 1.0f);
    // Both are attenuations of zero or less, so the minimum picks the quieter: the mix fader can
    // lower a sound but not lift an occluded one.
    fx.occlusionLevel = std::min(SndVolumeToAttenuation(level), SndMixGetCurrent());

    SndClampSoundEffects(&fx);
}

// Clamps in place. A float that is not a number ends at its lower bound through ClampF.
void SndClampSoundEffects(SndSoundEffects* effects) {
    SndSoundEffects& fx   = *effects;
    fx.directLevel        = ClampI(fx.directLevel, -10000, 1000);
    fx.directHFLevel      = ClampI(fx.directHFLevel, -10000, 0);
    fx.roomLevel          = ClampI(fx.roomLevel, -10000, 1000);
    fx.roomHFLevel        = ClampI(fx.roomHFLevel, -10000, 0);
    fx.roomRolloffFactor  = ClampF(fx.roomRolloffFactor, 0.0f, 10.0f);
    fx.obstructionLevel   = ClampI(fx.obstructionLevel, -10000, 0);
    fx.obstructionLFRatio = ClampF(fx.obstructionLFRatio, 0.0f, 1.0f);
    fx.occlusionLevel     = ClampI(fx.occlusionLevel, -10000, 0);
    fx.occlusionLFRatio   = ClampF(fx.occlusionLFRatio, 0.0f, 1.0f);
    fx.exclusionLevel     = ClampI(fx.exclusionLevel, -10000, 0);
    fx.exclusionLFRatio   = ClampF(fx.exclusionLFRatio, 0.0f, 1.0f);
}

// Applies the ranges of the field table in place, the same ones the blend is held to.
void SndClampRoomEffect(SndRoomEffect* effect) {
    for (const Field& field : s_fields) {
        u8* at = (u8*)effect + field.offset;
        if (field.isInt) {
            i32 v;
            memcpy(&v, at, 4);
            v = ClampI(v, (i32)field.min, (i32)field.max);
            memcpy(at, &v, 4);
        } else {
            f32 v;
            memcpy(&v, at, 4);
            v = ClampF(v, field.min, field.max);
            memcpy(at, &v, 4);
        }
    }
}

const SndSoundEffects& SndSoundEffectsDefaults() {
    return s_soundDefaults;
}
