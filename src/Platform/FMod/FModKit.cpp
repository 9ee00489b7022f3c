// The kit over the software mixer: a sound is a mixer buffer, a channel a mixer voice in one of
// the system's channel slots.
#include "Platform/FMod/FModKit.h"

#include "Platform/SoundMixer/SoundMixer.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

// The rate the mixer is opened with; sounds keep their own default frequency, which goes to the
// mixer with their buffer.
constexpr u32 MIX_RATE = 44100;

struct FModSound {
    // Kept because the lock, unlock and release calls receive the sound alone and need its
    // system's mixer.
    FModSystem*       system = nullptr;
    // Created by the system's mixer and handed back to it with ReleaseBuffer, never deleted here.
    SoundMixerBuffer* buffer = nullptr;
    // The creation flags, read again at each play for the channel's loop and 3D settings.
    u32               mode = 0;
    std::vector<u8>   staging;  // the locked bytes until the unlock copies them in
    // Byte offset of the current lock, where the unlock writes the first part back.
    u32               lockOffset = 0;
    bool              locked = false;
};

// A null voice marks a free slot. A voice that has ended stays in its slot until
// FModSystemPlaySound takes the slot again, the channel is stopped or the sound is released, and
// until then its handle still works.
struct FModSlot {
    SoundMixerVoice* voice = nullptr;
    FModSound*       sound = nullptr;
    // Tells successive users of the slot apart, so a handle kept from an earlier sound does not
    // reach the later one. Stays within 1 to 0xFFFFF.
    u32              generation = 1;
    bool             loop = false;  // the channel loops: its sound's mode, or FModChannelSetMode
};

struct FModSystem {
    CSoundMixer           mixer;
    // Set once by a successful FModSystemInit; sounds can be made and played only after that.
    bool                  initialised = false;
    // Upper bound on the slots that FModSystemInit makes, which is why it cannot change
    // afterwards.
    i32                   softwareChannels = 64;
    i32                   speakerMode = FMOD_SPEAKERMODE_STEREO;
    i32                   outputType = 0;
    u32                   dspLength = 1024;
    i32                   dspCount = 4;
    // Sized once in FModSystemInit. Before that it is empty, so every channel handle is invalid.
    std::vector<FModSlot> slots;
    // Every sound made and not yet released; FModSystemRelease deletes what is left in it.
    std::vector<FModSound*> sounds;
};

namespace {

// Shared by all systems. While set, the driver queries answer without asking for an output device,
// and a system initialised then is rendered through FModKitTestRender.
std::atomic<bool> s_pull{false};

// A channel handle: slot index in the low 12 bits, the slot's generation above.
FModChannel MakeHandle(u32 index, u32 generation) {
    // The index is stored plus one, so no handle is 0, the value that Slot takes as no channel.
    // Slot 0 in generation 1 gives 0x1001; the highest slot, 4094, gives 4095 and just fills the
    // 12 bits.
    return (generation << 12) | (index + 1);
}

// Null for a handle that no longer names a live slot. A handle whose low 12 bits are 0 wraps to
// the largest index and fails the size test.
FModSlot* Slot(FModSystem* system, FModChannel channel) {
    if (!system || !channel)
        return nullptr;
    const u32 index = (channel & 0xFFF) - 1;
    if (index >= system->slots.size())
        return nullptr;
    FModSlot& slot = system->slots[index];
    if (!slot.voice || (slot.generation & 0xFFFFF) != (channel >> 12))
        return nullptr;
    return &slot;
}

// Ends the slot's use, and by raising the generation makes all handles given out for it invalid.
// Also accepts a slot without a voice, as FModSystemRelease passes every slot.
void FreeSlot(FModSystem* system, FModSlot& slot) {
    if (slot.voice)
        system->mixer.DestroyVoice(slot.voice);
    slot.voice = nullptr;
    slot.sound = nullptr;
    slot.loop = false;
    // Kept to the 20 bits that fit above the index in a handle; after 0xFFFFF it goes on at 1,
    // skipping 0.
    slot.generation = (slot.generation + 1) & 0xFFFFF;
    if (!slot.generation)
        slot.generation = 1;
}

// A channel call on the channel's slot: a channel that is unknown or whose sound has ended (its
// slot reused or freed) is an invalid handle; otherwise the call's own result.
template <typename Call>
FModResult OnSlot(FModSystem* system, FModChannel channel, Call call) {
    // The handle is judged before the call runs, so a dead channel answers FMOD_ERR_INVALID_HANDLE
    // even when the other arguments are bad as well. A null system gives the same answer.
    FModSlot* slot = Slot(system, channel);
    return slot ? call(*slot) : FMOD_ERR_INVALID_HANDLE;
}

// A setting on the channel's voice, which always succeeds on a live channel.
template <typename Set>
FModResult OnVoice(FModSystem* system, FModChannel channel, Set set) {
    return OnSlot(system, channel, [&](FModSlot& slot) -> FModResult {
        set(system->mixer, slot.voice);
        return FMOD_OK;
    });
}

// Channel counts without a mode of their own, such as 3, count as stereo.
i32 SpeakerModeOf(u32 channels) {
    switch (channels) {
        case 1: return FMOD_SPEAKERMODE_MONO;
        case 4: return FMOD_SPEAKERMODE_QUAD;
        case 6: return FMOD_SPEAKERMODE_5POINT1;
        case 8: return FMOD_SPEAKERMODE_7POINT1;
        default: return FMOD_SPEAKERMODE_STEREO;
    }
}

}  // namespace

// The caller owns the system and ends it with FModSystemRelease. The software channel count has to
// be set between this call and FModSystemInit.
FModResult FModSystemCreate(FModSystem** system) {
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = new FModSystem;
    return FMOD_OK;
}

FModResult FModSystemRelease(FModSystem* system) {
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    // Voices go first because they play from the sounds' buffers; then the buffers, and the mixer
    // is closed last. All sound pointers and channel handles of the system are dead afterwards.
    for (FModSlot& slot : system->slots)
        FreeSlot(system, slot);
    for (FModSound* sound : system->sounds) {
        system->mixer.ReleaseBuffer(sound->buffer);
        delete sound;
    }
    system->mixer.Close();
    delete system;
    return FMOD_OK;
}

// Reports one driver or none. In pull mode the device is not asked; otherwise the name is fetched
// only because the query wants a place for it.
FModResult FModSystemGetNumDrivers(FModSystem* system, i32* count) {
    if (!system || !count)
        return FMOD_ERR_INVALID_PARAM;
    char name[8];
    *count = (s_pull.load() || CSoundMixer::QueryOutput(name, sizeof(name), nullptr)) ? 1 : 0;
    return FMOD_OK;
}

// Only driver 0 exists. In pull mode a fixed name is given, cut to chars including its terminator.
FModResult FModSystemGetDriverInfo(FModSystem* system, i32 id, char* name, i32 chars) {
    if (!system || id != 0 || !name || chars <= 0)
        return FMOD_ERR_INVALID_PARAM;
    if (s_pull.load()) {
        snprintf(name, (size_t)chars, "%s", "Software mixer");
        return FMOD_OK;
    }
    return CSoundMixer::QueryOutput(name, (u32)chars, nullptr) ? FMOD_OK : FMOD_ERR_OUTPUT_INIT;
}

// Each output pointer may be null and is then left out. The frequency range is fixed; only the
// speaker mode follows the device, and in pull mode the preset 2 channels make it stereo.
FModResult FModSystemGetDriverCaps(FModSystem* system, i32 id, u32* caps, i32* minFrequency, i32* maxFrequency,
                                   i32* speakerMode) {
    if (!system || id != 0)
        return FMOD_ERR_INVALID_PARAM;
    u32 channels = 2;
    char name[8];
    if (!s_pull.load() && !CSoundMixer::QueryOutput(name, sizeof(name), &channels))
        return FMOD_ERR_OUTPUT_INIT;
    if (caps)
        *caps = 0;
    if (minFrequency)
        *minFrequency = 8000;
    if (maxFrequency)
        *maxFrequency = 48000;
    if (speakerMode)
        *speakerMode = SpeakerModeOf(channels);
    return FMOD_OK;
}

// A count of 0 is accepted here, and FModSystemInit raises it to 1.
FModResult FModSystemSetSoftwareChannels(FModSystem* system, i32 count) {
    if (!system || count < 0)
        return FMOD_ERR_INVALID_PARAM;
    if (system->initialised)
        return FMOD_ERR_INITIALIZED;
    system->softwareChannels = count;
    return FMOD_OK;
}

FModResult FModSystemSetSpeakerMode(FModSystem* system, i32 mode) {
    if (!system || mode < 0 || mode > FMOD_SPEAKERMODE_7POINT1)
        return FMOD_ERR_INVALID_PARAM;
    system->speakerMode = mode;
    return FMOD_OK;
}

FModResult FModSystemSetDSPBufferSize(FModSystem* system, u32 length, i32 count) {
    if (!system || length == 0 || count <= 0)
        return FMOD_ERR_INVALID_PARAM;
    system->dspLength = length;
    system->dspCount = count;
    return FMOD_OK;
}

FModResult FModSystemSetOutput(FModSystem* system, i32 type) {
    if (!system || (type != FMOD_OUTPUTTYPE_WINMM && type != FMOD_OUTPUTTYPE_ASIO))
        return FMOD_ERR_INVALID_PARAM;
    system->outputType = type;
    return FMOD_OK;
}

// 4095 is the most slots a handle's 12 index bits can name, since the index is stored plus one.
FModResult FModSystemInit(FModSystem* system, i32 maxChannels, u32 /*flags*/, void* /*extra*/) {
    if (!system || maxChannels <= 0 || maxChannels > 4095)
        return FMOD_ERR_INVALID_PARAM;
    if (system->initialised)
        return FMOD_ERR_INITIALIZED;
    // If this fails the system stays uninitialised, so a later call may try again. Pull mode is
    // read here once; changing it later does not affect an opened mixer.
    if (!system->mixer.Open(MIX_RATE, !s_pull.load()))
        return FMOD_ERR_OUTPUT_INIT;
    // The smaller of both limits, but at least one slot: 100 channels asked for with the default
    // 64 software channels give 64.
    system->slots.resize((size_t)std::min(maxChannels, std::max(system->softwareChannels, 1)));
    system->initialised = true;
    return FMOD_OK;
}

// All mixing is done in software, so the hardware counts are zero. Each pointer may be null.
FModResult FModSystemGetHardwareChannels(FModSystem* system, i32* count2d, i32* count3d, i32* total) {
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    if (count2d)
        *count2d = 0;
    if (count3d)
        *count3d = 0;
    if (total)
        *total = 0;
    return FMOD_OK;
}

// Needs no regular work: ended voices are noticed when FModSystemPlaySound looks for a slot.
FModResult FModSystemUpdate(FModSystem* system) {
    return system ? FMOD_OK : FMOD_ERR_INVALID_HANDLE;
}

// Of the three settings only the rolloff reaches the mixer.
FModResult FModSystemSet3DSettings(FModSystem* system, f32 /*dopplerScale*/, f32 /*distanceFactor*/, f32 rolloffScale) {
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    system->mixer.SetRolloff(rolloffScale);
    return FMOD_OK;
}

// There is one listener, number 0, and its velocity is ignored.
FModResult FModSystemSet3DListenerAttributes(FModSystem* system, i32 listener, const FModVector* position,
                                             const FModVector* /*velocity*/, const FModVector* forward,
                                             const FModVector* up) {
    if (!system || listener != 0 || !position || !forward || !up)
        return FMOD_ERR_INVALID_PARAM;
    const f32 p[3] = {position->x, position->y, position->z};
    const f32 f[3] = {forward->x, forward->y, forward->z};
    const f32 u[3] = {up->x, up->y, up->z};
    system->mixer.SetListener(p, f, u);
    return FMOD_OK;
}

// Takes raw PCM of 8 or 16 bits from memory only, so both mode flags are required, and cbsize must
// match the structure's size exactly. A buffer the mixer cannot make is reported as a format
// error. *sound is written on success only.
FModResult FModSystemCreateSound(FModSystem* system, const void* data, u32 mode, const FModCreateSoundExInfo* info,
                                 FModSound** sound) {
    if (!system || !sound || !info || info->cbsize != (i32)sizeof(FModCreateSoundExInfo))
        return FMOD_ERR_INVALID_PARAM;
    if (!system->initialised)
        return FMOD_ERR_UNINITIALIZED;
    if (!(mode & FMOD_OPENMEMORY) || !(mode & FMOD_OPENRAW))
        return FMOD_ERR_INVALID_PARAM;
    if (info->format != FMOD_SOUND_FORMAT_PCM8 && info->format != FMOD_SOUND_FORMAT_PCM16)
        return FMOD_ERR_FORMAT;
    if (info->numchannels < 1 || info->defaultfrequency <= 0)
        return FMOD_ERR_FORMAT;
    const u32 bits = info->format == FMOD_SOUND_FORMAT_PCM8 ? 8 : 16;
    SoundMixerBuffer* buffer =
        system->mixer.CreateBuffer((u32)info->numchannels, bits, (u32)info->defaultfrequency, info->length, data);
    if (!buffer)
        return FMOD_ERR_FORMAT;
    auto* made = new FModSound;
    made->system = system;
    made->buffer = buffer;
    made->mode = mode;
    // Listed so that FModSystemRelease can free it if the caller does not call FModSoundRelease
    // first.
    system->sounds.push_back(made);
    *sound = made;
    return FMOD_OK;
}

// The caller cannot choose a channel, and no playing sound is cut off to make room: with every
// slot busy the call fails with FMOD_ERR_CHANNEL_ALLOC.
FModResult FModSystemPlaySound(FModSystem* system, i32 channelId, FModSound* sound, bool paused, FModChannel* channel) {
    if (!system || !sound || !channel || channelId != FMOD_CHANNEL_FREE)
        return FMOD_ERR_INVALID_PARAM;
    if (!system->initialised)
        return FMOD_ERR_UNINITIALIZED;
    // A free slot: never used, or its voice has ended.
    u32 index = 0;
    for (; index < system->slots.size(); ++index) {
        FModSlot& slot = system->slots[index];
        if (!slot.voice || !system->mixer.IsPlaying(slot.voice))
            break;
    }
    if (index == system->slots.size())
        return FMOD_ERR_CHANNEL_ALLOC;
    FModSlot& slot = system->slots[index];
    // Clearing an ended voice raises the generation, so the earlier sound's handle turns invalid
    // before the new one is made. The handle below must therefore be built after this step.
    if (slot.voice)
        FreeSlot(system, slot);
    slot.voice = system->mixer.CreateVoice(sound->buffer);
    slot.sound = sound;
    // Taken from the sound at each play; a later FModChannelSetMode changes this channel and not
    // the sound.
    slot.loop = (sound->mode & FMOD_LOOP_NORMAL) != 0;
    CSoundMixer& mixer = system->mixer;
    mixer.SetLoopCount(slot.voice, slot.loop ? SOUND_MIXER_LOOP_FOREVER : 0);
    mixer.Set3d(slot.voice, (sound->mode & FMOD_3D) != 0);
    mixer.Play(slot.voice);
    mixer.SetPaused(slot.voice, paused);
    *channel = MakeHandle(index, slot.generation);
    return FMOD_OK;
}

// Gives the caller a copy of the range to edit, which reaches the mixer at FModSoundUnlock. A
// sound holds one lock at a time, because a second would resize the staging bytes the first one's
// pointers refer to.
FModResult FModSoundLock(FModSound* sound, u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2) {
    if (!sound || !ptr1 || !len1 || sound->locked)
        return FMOD_ERR_INVALID_PARAM;
    CSoundMixer& mixer = sound->system->mixer;
    const u32 size = mixer.GetBufferBytes(sound->buffer);
    if (offset >= size || length > size)
        return FMOD_ERR_INVALID_PARAM;
    // The locked range wraps to the start past the end; its bytes are staged in one block.
    const u32 first = std::min(length, size - offset);
    sound->staging.resize(length);
    // The present contents are read in first, so bytes the caller leaves alone are written back
    // unchanged.
    mixer.ReadBuffer(sound->buffer, offset, sound->staging.data(), first);
    mixer.ReadBuffer(sound->buffer, 0, sound->staging.data() + first, length - first);
    sound->lockOffset = offset;
    sound->locked = true;
    *ptr1 = sound->staging.data();
    *len1 = first;
    if (ptr2)
        *ptr2 = length > first ? sound->staging.data() + first : nullptr;
    if (len2)
        *len2 = length - first;
    return FMOD_OK;
}

// Accepts only the pointers the lock gave out; the second must lie right behind len1 bytes, so
// after a wrapped lock len1 has to be the full first part. The sum is taken in 64 bits so that it
// cannot wrap. A refused call leaves the sound locked.
FModResult FModSoundUnlock(FModSound* sound, void* ptr1, void* ptr2, u32 len1, u32 len2) {
    if (!sound || !sound->locked || ptr1 != sound->staging.data() ||
        (u64)len1 + len2 > sound->staging.size() || (len2 && ptr2 != sound->staging.data() + len1))
        return FMOD_ERR_INVALID_PARAM;
    CSoundMixer& mixer = sound->system->mixer;
    mixer.WriteBuffer(sound->buffer, sound->lockOffset, sound->staging.data(), len1);
    if (len2)
        mixer.WriteBuffer(sound->buffer, 0, sound->staging.data() + len1, len2);
    sound->locked = false;
    return FMOD_OK;
}

FModResult FModSoundRelease(FModSound* sound) {
    if (!sound)
        return FMOD_ERR_INVALID_HANDLE;
    FModSystem* system = sound->system;
    // Channels that play the sound, or have ended but still hold it, are freed before the buffer
    // goes, as their voices refer to it. Their handles become invalid.
    for (FModSlot& slot : system->slots)
        if (slot.sound == sound)
            FreeSlot(system, slot);
    system->sounds.erase(std::find(system->sounds.begin(), system->sounds.end(), sound));
    system->mixer.ReleaseBuffer(sound->buffer);
    delete sound;
    return FMOD_OK;
}

// The handle is spent afterwards: stopping the same channel again gives FMOD_ERR_INVALID_HANDLE.
FModResult FModChannelStop(FModSystem* system, FModChannel channel) {
    return OnSlot(system, channel, [&](FModSlot& slot) -> FModResult {
        FreeSlot(system, slot);
        return FMOD_OK;
    });
}

FModResult FModChannelSetPaused(FModSystem* system, FModChannel channel, bool paused) {
    return OnVoice(system, channel, [&](auto& mixer, auto voice) { mixer.SetPaused(voice, paused); });
}

FModResult FModChannelSetVolume(FModSystem* system, FModChannel channel, f32 volume) {
    return OnVoice(system, channel, [&](auto& mixer, auto voice) { mixer.SetGain(voice, volume); });
}

FModResult FModChannelSetFrequency(FModSystem* system, FModChannel channel, f32 frequency) {
    return OnVoice(system, channel, [&](auto& mixer, auto voice) { mixer.SetFrequency(voice, frequency); });
}

FModResult FModChannelSetPan(FModSystem* system, FModChannel channel, f32 pan) {
    return OnVoice(system, channel, [&](auto& mixer, auto voice) { mixer.SetPan(voice, pan); });
}

// The play position is available in bytes only; any other unit is refused.
FModResult FModChannelGetPosition(FModSystem* system, FModChannel channel, u32* position, u32 unit) {
    return OnSlot(system, channel, [&](FModSlot& slot) -> FModResult {
        if (!position || unit != FMOD_TIMEUNIT_PCMBYTES)
            return FMOD_ERR_INVALID_PARAM;
        *position = system->mixer.GetCursor(slot.voice);
        return FMOD_OK;
    });
}

// Only the position is used; the velocity is ignored.
FModResult FModChannelSet3DAttributes(FModSystem* system, FModChannel channel, const FModVector* position,
                                      const FModVector* /*velocity*/) {
    return OnSlot(system, channel, [&](FModSlot& slot) -> FModResult {
        if (!position)
            return FMOD_ERR_INVALID_PARAM;
        const f32 p[3] = {position->x, position->y, position->z};
        system->mixer.SetPosition(slot.voice, p);
        return FMOD_OK;
    });
}

FModResult FModChannelSet3DMinMaxDistance(FModSystem* system, FModChannel channel, f32 minDistance, f32 maxDistance) {
    return OnVoice(system, channel,
                   [&](auto& mixer, auto voice) { mixer.SetDistances(voice, minDistance, maxDistance); });
}

// A sound that has ended gives FMOD_OK with false while its slot is not yet taken again; after
// that the handle is invalid and *playing is not written.
FModResult FModChannelIsPlaying(FModSystem* system, FModChannel channel, bool* playing) {
    return OnSlot(system, channel, [&](FModSlot& slot) -> FModResult {
        if (!playing)
            return FMOD_ERR_INVALID_PARAM;
        *playing = system->mixer.IsPlaying(slot.voice);
        return FMOD_OK;
    });
}

// Call it after FModChannelSetMode, which sets the count back to endless or to 0.
FModResult FModChannelSetLoopCount(FModSystem* system, FModChannel channel, i32 count) {
    return OnSlot(system, channel, [&](FModSlot& slot) -> FModResult {
        if (!slot.loop)
            return FMOD_OK;  // a channel that does not loop plays once whatever the count
        system->mixer.SetLoopCount(slot.voice, count);
        return FMOD_OK;
    });
}

// Exactly one of the two loop flags must be given; neither or both is refused, even before the
// handle is looked at. Other mode bits have no effect on the channel.
FModResult FModChannelSetMode(FModSystem* system, FModChannel channel, u32 mode) {
    const u32 loopBits = mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL);
    if (loopBits != FMOD_LOOP_OFF && loopBits != FMOD_LOOP_NORMAL)
        return FMOD_ERR_INVALID_PARAM;
    return OnSlot(system, channel, [&](FModSlot& slot) -> FModResult {
        slot.loop = loopBits == FMOD_LOOP_NORMAL;
        system->mixer.SetLoopCount(slot.voice, slot.loop ? SOUND_MIXER_LOOP_FOREVER : 0);
        return FMOD_OK;
    });
}

// Has to be set before FModSystemInit to decide how that system's mixer is opened.
void FModKitTestSetPullMode(bool pull) {
    s_pull.store(pull);
}

// Has the mixer produce the next frames straight into out, which must have room for all of them.
void FModKitTestRender(FModSystem* system, i16* out, u32 frames) {
    ASSERT(system);
    system->mixer.Render(out, frames);
}
