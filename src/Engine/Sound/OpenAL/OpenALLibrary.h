// The OpenAL entries the device calls, resolved with dlsym in the library handle; the EFX entries
// are looked up with alGetProcAddress by the device.
#pragma once

#include "Base/Os/Types.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

struct SndOpenALApi {
    LPALCOPENDEVICE         alcOpenDevice;
    LPALCCREATECONTEXT      alcCreateContext;
    LPALCMAKECONTEXTCURRENT alcMakeContextCurrent;
    LPALCDESTROYCONTEXT     alcDestroyContext;
    LPALCCLOSEDEVICE        alcCloseDevice;
    LPALCGETSTRING          alcGetString;
    LPALCISEXTENSIONPRESENT alcIsExtensionPresent;
    LPALCPROCESSCONTEXT     alcProcessContext;
    LPALCGETPROCADDRESS     alcGetProcAddress;
    LPALGETPROCADDRESS      alGetProcAddress;
    LPALGETSTRING           alGetString;
    LPALGETERROR            alGetError;
    LPALDISTANCEMODEL       alDistanceModel;
    LPALGENBUFFERS          alGenBuffers;
    LPALDELETEBUFFERS       alDeleteBuffers;
    LPALBUFFERDATA          alBufferData;
    LPALGETBUFFERI          alGetBufferi;
    LPALGENSOURCES          alGenSources;
    LPALDELETESOURCES       alDeleteSources;
    LPALSOURCEI             alSourcei;
    LPALSOURCE3I            alSource3i;
    LPALSOURCEF             alSourcef;
    LPALSOURCEFV            alSourcefv;
    LPALGETSOURCEI          alGetSourcei;
    LPALSOURCEPLAY          alSourcePlay;
    LPALSOURCESTOP          alSourceStop;
    LPALSOURCEQUEUEBUFFERS  alSourceQueueBuffers;
    LPALSOURCEUNQUEUEBUFFERS alSourceUnqueueBuffers;
    LPALLISTENERFV          alListenerfv;
};

// The table over the library: the handle set by SndOpenALSetLibrary, else "libopenal.so.1"
// opened on first use. Null when the library or one of its entries is missing (logged once).
const SndOpenALApi* SndOpenALLoadApi();

// The room-effect entry over EFX (Linux/OpenALEax.cpp): the device's "EAXSetDirect" when the
// library has none. Its arguments are those of the entry.
using SndOpenALEaxSetDirect = ALenum (*)(ALCcontext* context, const void* propertySet, ALuint property,
                                         ALuint source, ALvoid* data, ALuint size);
ALenum SndOpenALEaxOverEfx(ALCcontext* context, const void* propertySet, ALuint property, ALuint source,
                           ALvoid* data, ALuint size);
void   SndOpenALEaxReset();  // deletes the slot, the effect and the filters (before the context goes)
void   SndOpenALEaxDeleteSource(ALuint source);  // deletes the source's filters, before the source
ALuint SndOpenALEaxSlot();   // the auxiliary slot, 0 before the first room effect

// The GUIDs of the two property sets the device sends.
struct SndOpenALGuid {
    u32 data1;
    u16 data2, data3;
    u8  data4[8];
};
static_assert(sizeof(SndOpenALGuid) == 16);
extern const SndOpenALGuid SND_OPENAL_FXSLOT0;   // {C4D79F1E-F1AC-436B-A81D-A738E7045469}
extern const SndOpenALGuid SND_OPENAL_SOURCE;    // {1B86B823-22DF-4EAE-8B3C-1278CE544227}

// The two property records, 112 and 72 bytes.
struct SndOpenALReverb {
    u32 environment;
    f32 environmentSize, environmentDiffusion;
    i32 room, roomHF, roomLF;
    f32 decayTime, decayHFRatio, decayLFRatio;
    i32 reflections;
    f32 reflectionsDelay, reflectionsPan[3];
    i32 reverb;
    f32 reverbDelay, reverbPan[3];
    f32 echoTime, echoDepth, modulationTime, modulationDepth;
    f32 airAbsorptionHF, hfReference, lfReference, roomRolloffFactor;
    u32 flags;
};
static_assert(sizeof(SndOpenALReverb) == 112);

struct SndOpenALSourceFx {
    i32 direct, directHF, room, roomHF, obstruction;
    f32 obstructionLFRatio;
    i32 occlusion;
    f32 occlusionLFRatio, occlusionRoomRatio, occlusionDirectRatio;
    i32 exclusion;
    f32 exclusionLFRatio;
    i32 outsideVolumeHF;
    f32 dopplerFactor, rolloffFactor, roomRolloffFactor, airAbsorptionFactor;
    u32 flags;
};
static_assert(sizeof(SndOpenALSourceFx) == 72);
