// The device's room-effect entry over EFX, for libraries that have EFX but no "EAXSetDirect":
// the listener's reverb (the FX slot 0 record) becomes an EAX reverb effect on one auxiliary
// slot; a source record becomes a send to that slot and a direct low-pass filter.
//
// Mapped: every reverb field with an EFX counterpart (room levels, decay times and ratios,
// reflections and late reverb with delays and pans, echo, modulation, air absorption, the two
// reference frequencies, room rolloff, the decay HF limit flag), density from the environment
// size; the source's direct, direct HF, room, room HF, obstruction, occlusion and exclusion levels
// with their LF ratios and the occlusion room/direct ratios. No EFX counterpart: the environment
// number, the outside volume HF, and the per-source Doppler, rolloff and air absorption factors
// (OpenAL's own source properties hold those).
#include "Engine/Sound/OpenAL/OpenALLibrary.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

// Translates EAX-style property records into OpenAL EFX objects. SndOpenALEaxOverEfx checks the
// request, loads the EFX entry points on first use and sends the record to ApplyReverb or
// ApplySource by its GUID and size. All sources share one effect and one auxiliary slot, created
// on demand, and each source gets a pair of filters kept in s_filters. This state is global and
// belongs to one context, so SndOpenALEaxReset should run while that context is still current, and
// SndOpenALEaxDeleteSource when a source goes away.
const SndOpenALGuid SND_OPENAL_FXSLOT0 = {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}};
const SndOpenALGuid SND_OPENAL_SOURCE = {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};

namespace {

// EFX is an extension, so its functions are reached through pointers fetched at run time; they may
// be called only after Load has succeeded.
struct Efx {
    LPALGENEFFECTS                 alGenEffects;
    LPALDELETEEFFECTS              alDeleteEffects;
    LPALEFFECTI                    alEffecti;
    LPALEFFECTF                    alEffectf;
    LPALEFFECTFV                   alEffectfv;
    LPALGENAUXILIARYEFFECTSLOTS    alGenAuxiliaryEffectSlots;
    LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots;
    LPALAUXILIARYEFFECTSLOTI       alAuxiliaryEffectSloti;
    LPALGENFILTERS                 alGenFilters;
    LPALDELETEFILTERS              alDeleteFilters;
    LPALFILTERI                    alFilteri;
    LPALFILTERF                    alFilterf;
};

// True only once every entry point was found. SndOpenALEaxReset leaves it set, so the pointers are
// kept and only the objects are made again.
bool   s_have = false;
Efx    s_efx{};
// For the effect and the slot, 0 means not created yet.
ALuint s_effect = 0;
ALuint s_slot = 0;
// A source's two filters: the direct path and the send to the slot.
std::unordered_map<ALuint, std::pair<ALuint, ALuint>> s_filters;

template <typename T>
bool Find(const SndOpenALApi* al, T& entry, const char* name) {
    entry = reinterpret_cast<T>(al->alGetProcAddress(name));
    return entry != nullptr;
}

bool Load(const SndOpenALApi* al) {
    if (s_have)
        return true;
    bool ok = Find(al, s_efx.alGenEffects, "alGenEffects");
    // Find stands before "&& ok" so that each lookup runs even after an earlier one failed. A
    // failed load leaves s_have false, and the next call tries again.
    ok = Find(al, s_efx.alDeleteEffects, "alDeleteEffects") && ok;
    ok = Find(al, s_efx.alEffecti, "alEffecti") && ok;
    ok = Find(al, s_efx.alEffectf, "alEffectf") && ok;
    ok = Find(al, s_efx.alEffectfv, "alEffectfv") && ok;
    ok = Find(al, s_efx.alGenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots") && ok;
    ok = Find(al, s_efx.alDeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots") && ok;
    ok = Find(al, s_efx.alAuxiliaryEffectSloti, "alAuxiliaryEffectSloti") && ok;
    ok = Find(al, s_efx.alGenFilters, "alGenFilters") && ok;
    ok = Find(al, s_efx.alDeleteFilters, "alDeleteFilters") && ok;
    ok = Find(al, s_efx.alFilteri, "alFilteri") && ok;
    ok = Find(al, s_efx.alFilterf, "alFilterf") && ok;
    s_have = ok;
    return ok;
}

// Converts hundredths of a decibel to a linear amplitude: 0 gives 1, -600 gives about 0.5, -2000
// gives 0.1 and -10000 gives 0.00001.
f32 Gain(f32 mB, f32 lo, f32 hi) {
    return std::clamp(std::pow(10.0f, mB / 2000.0f), lo, hi);
}

void SetF(ALenum param, f32 value, f32 lo, f32 hi) {
    // std::clamp passes NaN through, so non-finite values are caught first; they become the lower
    // limit, even for positive infinity. OpenAL rejects an out-of-range parameter and keeps the
    // old value, so clamping lets the nearest permitted setting take effect.
    s_efx.alEffectf(s_effect, param, std::isfinite(value) ? std::clamp(value, lo, hi) : lo);
}

void SetPan(ALenum param, const f32 pan[3]) {
    f32 v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = std::isfinite(pan[i]) ? pan[i] : 0.0f;
    const f32 length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Only vectors longer than 1 are scaled, which keeps their direction: {3, 0, 4} has length 5
    // and becomes {0.6, 0, 0.8}. Shorter ones keep their length, since it expresses how focused
    // the pan is.
    if (length > 1.0f)
        for (f32& c : v)
            c /= length;
    s_efx.alEffectfv(s_effect, param, v);
}

// Writes the whole record into the shared effect and attaches it to the slot. The objects are
// created by the first call and reused later, so sends that sources already have to the slot pick
// up a new room without being touched.
ALenum ApplyReverb(const SndOpenALApi* al, const SndOpenALReverb& r) {
    if (!s_effect) {
        s_efx.alGenEffects(1, &s_effect);
        s_efx.alGenAuxiliaryEffectSlots(1, &s_slot);
        s_efx.alEffecti(s_effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        if (al->alGetError() != AL_NO_ERROR)
            return AL_INVALID_OPERATION;
    }
    // Density grows with the cube of the size: 1 gives 0.0625 and 2 gives 0.5, while anything
    // above about 2.52 exceeds 1 and is held at the maximum by SetF.
    const f32 size = std::clamp(r.environmentSize, 1.0f, 100.0f);
    SetF(AL_EAXREVERB_DENSITY, size * size * size / 16.0f, AL_EAXREVERB_MIN_DENSITY, AL_EAXREVERB_MAX_DENSITY);
    SetF(AL_EAXREVERB_DIFFUSION, r.environmentDiffusion, AL_EAXREVERB_MIN_DIFFUSION, AL_EAXREVERB_MAX_DIFFUSION);
    SetF(AL_EAXREVERB_GAIN, Gain((f32)r.room, 0, 1), AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN);
    SetF(AL_EAXREVERB_GAINHF, Gain((f32)r.roomHF, 0, 1), AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF);
    SetF(AL_EAXREVERB_GAINLF, Gain((f32)r.roomLF, 0, 1), AL_EAXREVERB_MIN_GAINLF, AL_EAXREVERB_MAX_GAINLF);
    SetF(AL_EAXREVERB_DECAY_TIME, r.decayTime, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME);
    SetF(AL_EAXREVERB_DECAY_HFRATIO, r.decayHFRatio, AL_EAXREVERB_MIN_DECAY_HFRATIO, AL_EAXREVERB_MAX_DECAY_HFRATIO);
    SetF(AL_EAXREVERB_DECAY_LFRATIO, r.decayLFRatio, AL_EAXREVERB_MIN_DECAY_LFRATIO, AL_EAXREVERB_MAX_DECAY_LFRATIO);
    // Reflections and late reverb may amplify, unlike the room levels: +1000 gives 3.162, cut to
    // 3.16 here, and +2000 gives 10 for the late reverb.
    SetF(AL_EAXREVERB_REFLECTIONS_GAIN, Gain((f32)r.reflections, 0, 3.16f), AL_EAXREVERB_MIN_REFLECTIONS_GAIN,
         AL_EAXREVERB_MAX_REFLECTIONS_GAIN);
    SetF(AL_EAXREVERB_REFLECTIONS_DELAY, r.reflectionsDelay, AL_EAXREVERB_MIN_REFLECTIONS_DELAY,
         AL_EAXREVERB_MAX_REFLECTIONS_DELAY);
    SetPan(AL_EAXREVERB_REFLECTIONS_PAN, r.reflectionsPan);
    SetF(AL_EAXREVERB_LATE_REVERB_GAIN, Gain((f32)r.reverb, 0, 10), AL_EAXREVERB_MIN_LATE_REVERB_GAIN,
         AL_EAXREVERB_MAX_LATE_REVERB_GAIN);
    SetF(AL_EAXREVERB_LATE_REVERB_DELAY, r.reverbDelay, AL_EAXREVERB_MIN_LATE_REVERB_DELAY,
         AL_EAXREVERB_MAX_LATE_REVERB_DELAY);
    SetPan(AL_EAXREVERB_LATE_REVERB_PAN, r.reverbPan);
    SetF(AL_EAXREVERB_ECHO_TIME, r.echoTime, AL_EAXREVERB_MIN_ECHO_TIME, AL_EAXREVERB_MAX_ECHO_TIME);
    SetF(AL_EAXREVERB_ECHO_DEPTH, r.echoDepth, AL_EAXREVERB_MIN_ECHO_DEPTH, AL_EAXREVERB_MAX_ECHO_DEPTH);
    SetF(AL_EAXREVERB_MODULATION_TIME, r.modulationTime, AL_EAXREVERB_MIN_MODULATION_TIME,
         AL_EAXREVERB_MAX_MODULATION_TIME);
    SetF(AL_EAXREVERB_MODULATION_DEPTH, r.modulationDepth, AL_EAXREVERB_MIN_MODULATION_DEPTH,
         AL_EAXREVERB_MAX_MODULATION_DEPTH);
    SetF(AL_EAXREVERB_AIR_ABSORPTION_GAINHF, Gain(r.airAbsorptionHF, 0, 1), AL_EAXREVERB_MIN_AIR_ABSORPTION_GAINHF,
         AL_EAXREVERB_MAX_AIR_ABSORPTION_GAINHF);
    SetF(AL_EAXREVERB_HFREFERENCE, r.hfReference, AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE);
    SetF(AL_EAXREVERB_LFREFERENCE, r.lfReference, AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE);
    SetF(AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.roomRolloffFactor, AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR,
         AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR);
    s_efx.alEffecti(s_effect, AL_EAXREVERB_DECAY_HFLIMIT, (r.flags & 0x20) ? AL_TRUE : AL_FALSE);
    // A slot copies its effect when the effect is attached: attach again after every change.
    s_efx.alAuxiliaryEffectSloti(s_slot, AL_EFFECTSLOT_EFFECT, (ALint)s_effect);
    // alGetError returns the first error recorded since it was last asked, so this one result
    // stands for all the calls above; settings that did not fail remain in force.
    return al->alGetError();
}

ALenum ApplySource(const SndOpenALApi* al, ALuint source, const SndOpenALSourceFx& fx) {
    // Inserts a pair of zeros for a source not seen before, and a zero name is what marks the
    // filters as still to be made.
    auto& filters = s_filters[source];
    if (!filters.first) {
        ALuint names[2] = {};
        s_efx.alGenFilters(2, names);
        s_efx.alFilteri(names[0], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        s_efx.alFilteri(names[1], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        if (al->alGetError() != AL_NO_ERROR) {
            // Dropping the entry makes the next call try again instead of finding an unfinished
            // pair. The reference filters dangles from here on, so the function has to leave at
            // once.
            s_filters.erase(source);
            return AL_INVALID_OPERATION;
        }
        filters = {names[0], names[1]};
    }
    // Obstruction and occlusion are high-frequency levels whose low frequencies fall by their LF
    // ratio; exclusion reaches the room path alone.
    const f32 occlusionDirect = (f32)fx.occlusion * fx.occlusionDirectRatio;
    const f32 occlusionRoom = (f32)fx.occlusion * fx.occlusionRoomRatio;
    // A low-pass filter's GAINHF multiplies its GAIN, so each level is split into an LF share and
    // the remainder. Obstruction -1000 with ratio 0.25 adds -250 to the overall gain and -750 to
    // the HF gain; high frequencies then fall by the full -1000 and low ones by only -250.
    const f32 directLF = (f32)fx.direct + (f32)fx.obstruction * fx.obstructionLFRatio + occlusionDirect * fx.occlusionLFRatio;
    const f32 directHF = (f32)fx.directHF + (f32)fx.obstruction * (1.0f - fx.obstructionLFRatio) +
                         occlusionDirect * (1.0f - fx.occlusionLFRatio);
    // Obstruction is absent here because it blocks only the direct path; occlusion enters both
    // paths, each with its own ratio.
    const f32 roomLF = (f32)fx.room + occlusionRoom * fx.occlusionLFRatio + (f32)fx.exclusion * fx.exclusionLFRatio;
    const f32 roomHF = (f32)fx.roomHF + occlusionRoom * (1.0f - fx.occlusionLFRatio) +
                       (f32)fx.exclusion * (1.0f - fx.exclusionLFRatio);
    s_efx.alFilterf(filters.first, AL_LOWPASS_GAIN, Gain(directLF, 0, 1));
    s_efx.alFilterf(filters.first, AL_LOWPASS_GAINHF, Gain(directHF, 0, 1));
    s_efx.alFilterf(filters.second, AL_LOWPASS_GAIN, Gain(roomLF, 0, 1));
    s_efx.alFilterf(filters.second, AL_LOWPASS_GAINHF, Gain(roomHF, 0, 1));
    // A source copies the filter's settings when the filter is attached, so both filters are
    // attached again after each change.
    al->alSourcei(source, AL_DIRECT_FILTER, (ALint)filters.first);
    // Uses the source's send 0. The slot must exist by now, since slot name 0 would disconnect the
    // send; SndOpenALEaxOverEfx sees to that.
    al->alSource3i(source, AL_AUXILIARY_SEND_FILTER, (ALint)s_slot, 0, (ALint)filters.second);
    return al->alGetError();
}

}  // namespace

// Applies one complete record and returns an AL error code. Only property 1 is accepted, and the
// size must match the record exactly: a wrong size ends in AL_INVALID_ENUM, just like an unknown
// GUID. source matters only for source records.
ALenum SndOpenALEaxOverEfx(ALCcontext* /*context*/, const void* propertySet, ALuint property, ALuint source,
                           ALvoid* data, ALuint size) {
    const SndOpenALApi* al = SndOpenALLoadApi();
    if (!al || !Load(al) || property != 1 || !data)
        return AL_INVALID_OPERATION;
    if (!memcmp(propertySet, &SND_OPENAL_FXSLOT0, sizeof(SndOpenALGuid)) && size == sizeof(SndOpenALReverb)) {
        SndOpenALReverb reverb;
        // Copying into a local works for caller data of any alignment.
        memcpy(&reverb, data, sizeof(reverb));
        return ApplyReverb(al, reverb);
    }
    if (!memcmp(propertySet, &SND_OPENAL_SOURCE, sizeof(SndOpenALGuid)) && size == sizeof(SndOpenALSourceFx)) {
        if (!s_slot) {  // a send needs the slot: make it silent until the first room effect
            SndOpenALReverb off{};
            // The room level alone silences the effect, with a gain of 0.00001. Reflections and
            // reverb stay at 0 from the initializer, which as levels means a gain of 1.
            off.room = -10000;
            off.environmentSize = 7.5f;
            off.decayTime = 1.49f;
            off.decayHFRatio = off.decayLFRatio = 1.0f;
            off.echoTime = 0.25f;
            off.modulationTime = 0.25f;
            off.hfReference = 5000.0f;
            off.lfReference = 250.0f;
            const ALenum result = ApplyReverb(al, off);
            if (result != AL_NO_ERROR)
                return result;
        }
        SndOpenALSourceFx fx;
        memcpy(&fx, data, sizeof(fx));
        return ApplySource(al, source, fx);
    }
    return AL_INVALID_ENUM;
}

// Frees the filters of one source; a source that never had a record is ignored. Without this call,
// a later source that is given the same name would find the old entry. An entry can exist only
// after Load succeeded, so the function pointer is valid here.
void SndOpenALEaxDeleteSource(ALuint source) {
    auto found = s_filters.find(source);
    if (found == s_filters.end())
        return;
    const ALuint names[2] = {found->second.first, found->second.second};
    s_efx.alDeleteFilters(2, names);
    s_filters.erase(found);
}

// Deletes all EFX objects and returns to the state before the first record. EFX refuses to delete
// a slot that a source still sends to, so the sources should be deleted or disconnected
// beforehand.
void SndOpenALEaxReset() {
    if (s_have) {
        for (auto& [source, filters] : s_filters) {
            const ALuint names[2] = {filters.first, filters.second};
            s_efx.alDeleteFilters(2, names);
        }
        if (s_slot)
            s_efx.alDeleteAuxiliaryEffectSlots(1, &s_slot);
        if (s_effect)
            s_efx.alDeleteEffects(1, &s_effect);
    }
    // Cleared even when nothing was loaded. Zeroed names make the next record create fresh objects
    // instead of using names from the old context.
    s_filters.clear();
    s_slot = 0;
    s_effect = 0;
}

// Returns 0 until a room or source record has created the slot, and again after SndOpenALEaxReset.
ALuint SndOpenALEaxSlot() {
    return s_slot;
}
