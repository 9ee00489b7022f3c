// SndMain: the sound API's state (device, switches, volumes, listener, keys) and the frame update.
#include "Engine/Sound/Snd.h"

#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndQuality.h"
#include "Engine/Sound/SndRoomEffect.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndTest.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Os/Err.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Spare.h"

#include <atomic>
#include <cmath>
#include <random>

namespace {

// Nodes are built by placement new in memory from s_keyPool, so whoever removes one must unlink
// it, run its destructor and give the memory back to the pool, in that order.
struct SndKeyNode : THashKeyVal<u32> {
    THashLink<SndKeyNode> m_link;
    u32                   m_value;
};

struct SndCallbackNode : THashKeyVal<u32> {
    THashLink<SndCallbackNode> m_link;
    SndCallback                m_fn;
    u32                        m_value;
};

// The number of sounds allowed at each quality index; SndUpdateMaxSounds may lower it to what the
// device offers.
const u32 s_budgetByQuality[SND_QUALITY_COUNT] = {28, 36, 44, 60, 92};

// Null stands for the null device; read it through SndGetDevice, which makes that substitution.
std::atomic<ISndDevice*> s_device;
// Only a wish: changing it does not touch the running device, and SndInit or SndReinit reads it
// when choosing one.
u32   s_pref;
u32   s_hardware3d;
u32   s_software3d;
u32   s_forceStereo;
u32   s_eax;
u32   s_globalFocus;
u32   s_appFocus = 1;
// The decode thread reads these two as it makes buffers (the DirectSound device chooses a
// buffer's kind by them) while the options change them on the game thread.
std::atomic<u32> s_3dMode{2};
std::atomic<u32> s_quality{SND_QUALITY_DEFAULT};
u32   s_maxSounds = 32;
// Kept as attenuations rather than scales: 0 is full volume and lower values are quieter, so
// volumes combine by adding.
i32   s_volume[SND_NUM_TYPES] = {
    SndVolumeToAttenuation(SND_DEFAULT_TYPE_SCALE), SndVolumeToAttenuation(SND_DEFAULT_TYPE_SCALE),
    SndVolumeToAttenuation(SND_DEFAULT_TYPE_SCALE), SndVolumeToAttenuation(SND_DEFAULT_TYPE_SCALE),
    SndVolumeToAttenuation(SND_DEFAULT_TYPE_SCALE)};
SndFader s_typeFaders[SND_NUM_TYPES];
f32   s_listenerPos[3];
f32   s_listenerFwd[3] = {0.0f, 1.0f, 0.0f};
// Set by each SndSetListener call and cleared when SndUpdate has passed the listener to the
// device.
u32   s_listenerSet;
// Asks for a listener pass; on devices other than FMOD SndUpdate makes one only if s_listenerSet
// is set as well.
u32   s_listenerDue;
// A squared distance, to be compared with squared distances without a root.
f32   s_cutoff;
u32   s_elapsed;
u32   s_prevUpdate;
bool  s_updated;
u32   s_lastListenerUpdate;
u32   s_lastTypeTick;
// Runs from 1 when nothing plays down to 0 when the playing count reaches s_maxSounds; SndUpdate
// smooths it.
f32   s_loadFactor = 1.0f;
void* s_window;
u32   s_threadRunning;
u32   s_musicMode;
u32   s_musicOption;

// The pools come first: statics are destroyed in reverse order, and the tables unlink their
// nodes when destroyed, so the nodes must outlive them.
CSpare                                   s_keyPool;
CSpare                                   s_callbackPool;
THash<SndKeyNode, THashKeyVal<u32>>      s_keys(LINK_OFFSET(SndKeyNode, m_link));
// Must follow the nodes in s_keys, since SndSetScriptKeyValue measures its limit against it.
u32                                      s_keyCount;
THash<SndCallbackNode, THashKeyVal<u32>> s_callbacks(LINK_OFFSET(SndCallbackNode, m_link));
const SndTestRecorder* s_testRecorder = nullptr;

SndTestDevices s_testDevices;

ISndDevice* Current() {
    return SndGetDevice();
}

ISndDevice* FModDevice() {
    return s_testDevices.fmod ? s_testDevices.fmod : SndGetFModDevice();
}
ISndDevice* DsDevice() {
    return s_testDevices.ds ? s_testDevices.ds : SndGetDsDevice();
}
ISndDevice* OpenALDevice() {
    return s_testDevices.openAL ? s_testDevices.openAL : SndGetOpenALDevice();
}
ISndDevice* MuteDevice() {
    return s_testDevices.mute ? s_testDevices.mute : SndGetMuteDevice();
}

// The handle must be valid, but its sound may be gone already, so callers test the result for
// null.
CSoundImp* SoundOf(HSound handle) {
    CSoundHandle* object = HandleGetObjectAs<CSoundHandle>(handle, SND_SOUND_KEY);
    ASSERT_MSG(object, "handle");
    return object->m_sound;
}

f32 Clamp01(f32 scale) {
    return scale < 0.0f ? 0.0f : scale > 1.0f ? 1.0f : scale;
}

void StartThread() {
    SndThreadStart();
    s_threadRunning = 1;
}

// The flag lets shutdown paths call this when the thread was not started, as after a failed device
// Init.
void StopThread() {
    if (s_threadRunning)
        SndThreadStop();
    s_threadRunning = 0;
}

void SetTypeVolume(u32 type, f32 scale) {
    // Scales are compared after conversion, so two that give the same attenuation count as no
    // change and the sounds are not refreshed.
    const i32 volume = SndVolumeToAttenuation(Clamp01(scale));
    if (volume == s_volume[type])
        return;
    s_volume[type] = volume;
    SndCacheTypeVolume(type);
    SndMusicTypeVolume(type);
}

// The index is held here and in the quality module; both are set together because SndUpdate uses
// s_quality and the current row side by side.
void SetQualityIndex(u32 quality) {
    s_quality = quality;
    SndQualitySetCurrent(quality);
}

// Each node leaves its table and is destroyed before its memory goes back, and the pools are
// cleared only once both tables are empty.
void FreeKeysAndCallbacks() {
    while (SndCallbackNode* node = s_callbacks.Head()) {
        s_callbacks.Unlink(node);
        node->~SndCallbackNode();
        s_callbackPool.Delete(node);
    }
    while (SndKeyNode* node = s_keys.Head()) {
        s_keys.Unlink(node);
        node->~SndKeyNode();
        s_keyPool.Delete(node);
    }
    s_keyCount = 0;
    s_keyPool.Clear();
    s_callbackPool.Clear();
}

void RecordDeviceInfo() {
    ISndDevice* device = Current();
    LogMsg(LOG_DEBUG, "Sound: device \"%s\" of \"%s\", %u 2-D and %u 3-D hardware channels, EAX level %u",
           device->GetDeviceName(), device->GetVendorName(), device->Get2dChannelCount(), device->Get3dChannelCount(),
           device->GetEaxLevel());
    OsSysInfoSetSound(device->GetDeviceName(), device->GetVendorName(), device->Get2dChannelCount(),
                      device->Get3dChannelCount(), device->GetEaxLevel());
}

// Declared early because SndInit calls it when the device fails to start.
void ShutdownSystem();

// Needs the final 3D mode and the new device in place: the sound limit depends on both, and the 3D
// model is sent to the current device. It leaves the listener both set and due, for the next
// SndUpdate.
void StartListener() {
    SndUpdateMaxSounds();
    SndSet3dModel(SND_MODEL_ROLLOFF, SND_MODEL_MIN_SCALE, SND_MODEL_MAX_SCALE, SND_MODEL_DISTANCE);
    const f32 origin[3]  = {0.0f, 0.0f, 0.0f};
    const f32 forward[3] = {0.0f, 1.0f, 0.0f};
    SndSetListener(origin, forward);
    s_listenerDue = 1;
}

}  // namespace

// ---- State the sound objects read ---------------------------------------------------------------

i32 SndComputeVolume(const SndPlayInfo& info, const CSndCategory* category) {
    // Sound is silenced only when the application is in the background and the global focus switch
    // is off.
    if (!s_appFocus && !s_globalFocus)
        return SND_VOLUME_SILENT;
    // Summed in 64 bits so that large offsets cannot overflow before the clamp. Attenuations of
    // -600 and -100 with an offset of 200 give -500; a sum above 0 is cut to full volume.
    i64 a = (i64)SndGetTypeAttenuation(info.flags & SND_FLAG_TYPE_MASK) + info.volumeOffset + info.scriptVolume;
    if (category && (info.flags & SND_FLAG_CATEGORY))
        a += category->GetVolume();
    if (a > 0)
        a = 0;
    return a < SND_VOLUME_SILENT ? SND_VOLUME_SILENT : (i32)a;
}

void SndSetListenerDue() {
    s_listenerDue = 1;
}

// Points at the live array, so its contents change when SndSetListener accepts a new position.
const f32* SndGetListenerPosition() {
    return s_listenerPos;
}

f32 SndGetAudibleCutoff() {
    return s_cutoff;
}

// Mode 0 is hardware 3D with at least 28 two-dimensional channels, mode 1 hardware 3D with fewer,
// mode 2 software. The channel count comes from the current device, so SndInit calls this after
// the device has started.
void SndUpdate3dMode() {
    if (s_hardware3d) {
        s_3dMode = Current()->Get2dChannelCount() < 28 ? 1 : 0;
    } else {
        s_3dMode = 2;
        s_eax    = s_pref == SND_DEVICE_OPENAL;
        SndApplyRoomEffects(s_eax);
    }
}

// In mode 0 the smaller of budget and 3D channels wins: a budget of 44 on a device with 32
// channels gives 32. Mode 1 is fixed at 28 whatever the quality. Call it again after a change of
// mode, quality or device.
void SndUpdateMaxSounds() {
    const u32 budget = s_budgetByQuality[s_quality];
    if (s_3dMode == 0) {
        const u32 channels = Current()->Get3dChannelCount();
        s_maxSounds        = channels < budget ? channels : budget;
    } else if (s_3dMode == 1) {
        s_maxSounds = 28;
    } else {
        s_maxSounds = budget;
    }
}

// ---- Start, stop, update ----------------------------------------------------------------------

void SndSetWindow(void* window) {
    s_window = window;
}

void* SndGetWindow() {
    return s_window;
}

void SndSetDevicePreference(u32 pref) {
    LogMsg(LOG_DEBUG, "Sound: device preference %u", pref);
    s_pref = pref;
}

u32 SndGetDevicePreference() {
    return s_pref;
}

ISndDevice* SndGetDevice() {
    ISndDevice* device = s_device.load(std::memory_order_acquire);
    return device ? device : SndGetNullDevice();
}

u32 SndIsNullDevice() {
    return Current() == SndGetNullDevice();
}

u32 SndGetSpeakerMode() {
    return Current()->GetSpeakerMode();
}

void SndInit(u32 seed) {
    LogMsg(LOG_DEBUG, "Sound: start with seed %u and device preference %u, output keys %u %u %u", seed, s_pref,
           SndGetKeyValue(SND_KEY_ASIO), SndGetKeyValue(SND_KEY_WINMM), SndGetKeyValue(SND_KEY_FASTBUF));
    SndSetNow(SndClockRead());
    SndSetKeyValue(SND_KEY_START, 0);
    // A seed of 0 asks for a random one; any other value is passed on as given, so a run can be
    // repeated with the same seed.
    if (!seed)
        seed = std::random_device{}();
    SndScriptSeed(seed);
    SndCacheInit();
    for (SndFader& fader : s_typeFaders)
        fader.Set(1.0f, 0);

    ISndDevice* device = nullptr;
    // The automatic choice follows the 3D mode already set by the options: FMOD for software,
    // DirectSound for hardware.
    switch (s_pref) {
        case SND_DEVICE_AUTO: device = s_3dMode == 2 ? FModDevice() : DsDevice(); break;
        case SND_DEVICE_FMOD: device = FModDevice(); break;
        case SND_DEVICE_DSOUND: device = DsDevice(); break;
        case SND_DEVICE_MUTE: device = MuteDevice(); break;
        case SND_DEVICE_OPENAL: device = OpenALDevice(); break;
        default: return;  // the null device: nothing is started
    }
    // Stored before Init so that the failure path, which works on the current device, shuts down
    // this one.
    s_device.store(device, std::memory_order_release);
    device->SetForceStereo(s_forceStereo != 0);
    if (!device->Init()) {
        LogMsg(LOG_ERROR, "Sound failed to init");
        ShutdownSystem();
        return;
    }
    // The decode thread makes buffers on the device, so it starts only after Init has succeeded.
    // The mode is then worked out from the device's channels, and StartListener derives the sound
    // limit from the mode.
    StartThread();
    SndUpdate3dMode();
    StartListener();
    RecordDeviceInfo();
    // Creates the music keys with known values; the mode and option are also passed on to the
    // music module by SndSetKeyValue.
    SndSetKeyValue(SND_KEY_MUSIC_MODE, 0);
    SndSetKeyValue(SND_KEY_MUSIC_TRACK, 0);
    SndSetKeyValue(SND_KEY_MUSIC_OPTION, 0);
}

// Only this path also shuts down the room effects; a failed start or a lost device goes through
// ShutdownSystem alone.
void SndShutdown() {
    LogMsg(LOG_DEBUG, "Sound: shutdown");
    ShutdownSystem();
    SndRoomEffectShutdown();
}

namespace {

// The shutdown of the end of the game, of a failed start and of a lost device.
void ShutdownSystem() {
    // The order matters: sounds and music go first, then the decode thread stops, and only then
    // are the cache and the device shut down, so nothing is still decoding into them. The stored
    // device is cleared last because the earlier steps may still ask for it.
    FreeKeysAndCallbacks();
    SndSoundDestroyAll();
    SndMusicDestroyAll();
    ISndDevice* device = Current();
    device->ClearDeviceLost();
    StopThread();
    SndCacheShutdown();
    ASSERT_MSG(SndSoundCheckListEmpty(), "!s_checkSnd.Head()");
    device->Shutdown();
    SndCategoryDestroyAll();
    s_device.store(nullptr, std::memory_order_release);
}

}  // namespace

// Swaps the device while the game runs. Keys, callbacks, categories and the sound objects are not
// destroyed here, unlike in ShutdownSystem. Callers update s_3dMode first, because the choice of
// device below depends on it.
void SndReinit() {
    SndSoundRestartScripts();
    SndMusicDestroyAll();
    ISndDevice* old = Current();
    old->ClearDeviceLost();
    StopThread();
    SndCacheDropAudio();
    old->Shutdown();

    ISndDevice* device;
    // A hardware 3D mode comes before the preference: with mode 0 or 1 the DirectSound device is
    // taken even if OpenAL is preferred.
    if (s_pref == SND_DEVICE_DSOUND || s_3dMode != 2)
        device = DsDevice();
    else if (s_pref == SND_DEVICE_OPENAL)
        device = OpenALDevice();
    else
        device = FModDevice();
    // As in SndInit, stored before Init so that a failure shuts down the new device and not the
    // old one, which is already down.
    s_device.store(device, std::memory_order_release);
    device->SetForceStereo(s_forceStereo != 0);
    if (!device->Init()) {
        LogMsg(LOG_ERROR, "Sound failed to re-initialize");
        ShutdownSystem();
        return;
    }
    // The switch and the blend reached the old device; the new one starts without an
    // environment, and the blend sends only a change.
    SndRoomEffectResend();
    StartThread();
    StartListener();
}

// One frame of the sound system, run on the game thread. The clock is read once and shared through
// SndSetNow, finished decode work is collected, sounds and scripts advance, the listener goes to
// the device when due, then fades, load and categories follow. A lost device is handled last,
// after every pass has run.
u32 SndUpdate() {
    const u32 now = SndClockRead();
    SndSetNow(now);
    // The first update has no earlier time to measure from, so all the clocks start at now and the
    // elapsed time is 0.
    if (!s_updated) {
        s_updated            = true;
        s_prevUpdate         = now;
        s_lastTypeTick       = now;
        s_lastListenerUpdate = now;
    }
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    // The cap keeps a long stall from counting as one huge step.
    const u32 elapsed = now - s_prevUpdate;
    s_elapsed         = elapsed < SND_MAX_ELAPSED_MS ? elapsed : SND_MAX_ELAPSED_MS;

    if (s_threadRunning)
        SndThreadCollect();
    SndSoundCheckStep();
    SndCachePendingStep();
    SndSoundScriptStep();

    const SndQualityRow& row = SndGetCurrentQualityRow();
    const u32 sinceListener  = now - s_lastListenerUpdate;
    // In software 3D the interval rules at the two lowest qualities: a request made before it has
    // passed is dropped. From quality 2 up, and in the hardware modes, an early request stands.
    if (s_3dMode == 2) {
        if (sinceListener >= row.listenerMsSoft3d)
            s_listenerDue = 1;
        else if (s_quality < 2)
            s_listenerDue = 0;
    } else if (sinceListener >= row.listenerMsOther) {
        s_listenerDue = 1;
    }
    ISndDevice* device = Current();
    // FMOD gets the listener on each update. Other devices wait until a pass is due and the game
    // has called SndSetListener since the last one.
    if (device == FModDevice() || (s_listenerDue && s_listenerSet)) {
        // The silent device advances its sounds by the time since the listener last reached it.
        SndSetFrameElapsedMs(sinceListener);
        device->UpdateListener(s_listenerPos, s_listenerFwd);
        SndRoomEffectBlend();
        SndSoundVoicePass();
        s_listenerDue        = 0;
        s_listenerSet        = 0;
        s_lastListenerUpdate = now;
    }

    SndSoundEnvelopeStep();
    SndEffectsPass();
    SndMusicUpdate();

    // The faders move at the interval of the quality row rather than each frame. Each active one
    // ticks before the volumes are refreshed, so SndGetTypeAttenuation already returns the new
    // value.
    if (now - s_lastTypeTick >= row.envelopeMs) {
        s_lastTypeTick = now;
        for (u32 type = 0; type < SND_NUM_TYPES; ++type) {
            if (!s_typeFaders[type].IsActive())
                continue;
            s_typeFaders[type].Tick();
            SndCacheTypeVolume(type);
            SndMusicTypeVolume(type);
        }
    }

    SndCacheTrim();

    // The share of free sounds, 0.75 when 8 of 32 play. A limit of 0, possible with a device
    // without 3D channels, is taken as 1 to avoid dividing by zero.
    const f32 n    = (f32)SndSoundPlayingCount();
    const f32 load = 1.0f - Clamp01(n / (f32)(s_maxSounds ? s_maxSounds : 1));
    const f32 dt   = (f32)s_elapsed / 1000.0f;
    // Differences up to 0.1 are ignored. Beyond that the factor climbs by 0.03 a second but falls
    // by up to 0.5 a second: from 1.0 towards 0.5, a frame of 20 ms takes off 0.01.
    if (load > s_loadFactor + 0.1f)
        s_loadFactor += std::fmin(load - s_loadFactor, 0.03f) * dt;
    else if (load < s_loadFactor - 0.1f)
        s_loadFactor -= std::fmin(s_loadFactor - load, 0.5f) * dt;
    s_loadFactor = Clamp01(s_loadFactor);

    SndCategoryUpdateAll();

    device->Update();
    // The shutdown leaves the null device current, so later updates carry on without sound, and it
    // also discards keys, callbacks and categories.
    if (device->IsDeviceLost()) {
        LogMsg(LOG_ERROR, "A serious sound error occurred, turning off sound.");
        ShutdownSystem();
    }
    s_prevUpdate = now;
    return now;
}

// ---- Playing ----------------------------------------------------------------------------------

HSound SndPlay(const char16_t* fileName, u32 flags) {
    ASSERT_MSG(!(flags & SND_PLAY_NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    SndPlayInfo info{};
    info.flags = flags;
    const HSound sound = SndPlayInfoPlay(fileName, info);
    if (s_testRecorder && s_testRecorder->play)
        s_testRecorder->play(fileName, flags, sound);
    return sound;
}

// The recorder is given the caller's own flags, without the 3D and distance flags added here. A
// minDistance of 0 means none: SndPlayInfoPlay drops the distance flag again.
HSound SndPlay3d(const char16_t* fileName, u32 flags, const f32 position[3], f32 minDistance) {
    ASSERT_MSG(!(flags & SND_PLAY3D_NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    SndPlayInfo info{};
    info.flags       = flags | SND_FLAG_3D | SND_FLAG_DISTANCE;
    info.position[0] = position[0];
    info.position[1] = position[1];
    info.position[2] = position[2];
    info.distance    = minDistance;
    const HSound sound = SndPlayInfoPlay(fileName, info);
    if (s_testRecorder && s_testRecorder->play3d)
        s_testRecorder->play3d(fileName, flags, position, minDistance, sound);
    return sound;
}

void SndStart(HSound sound) {
    ASSERT_MSG(sound, "handle");
    if (s_testRecorder && s_testRecorder->start)
        s_testRecorder->start(sound);
}

// Both play calls end here. Unless the flags refuse one, a handle is made before the cache sees
// the request, so the caller gets it even when the null device is current and nothing is played.
HSound SndPlayInfoPlay(const char16_t* fileName, const SndPlayInfo& info) {
    ASSERT_MSG(fileName, "filename");
    ASSERT_MSG((info.flags & SND_FLAG_TYPE_MASK) < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    u32           flags  = info.flags;
    CSoundHandle* object = nullptr;
    HSound        handle = nullptr;
    if (flags & SND_FLAG_NO_HANDLE) {
        // Without a handle the caller has nothing to pass to SndStop, so a looping sound is
        // refused.
        ASSERT_MSG(!(flags & SND_FLAG_LOOPING), "(info.flags & SND_FLAG_LOOPING) == 0");
        flags |= SND_FLAG_HANDLELESS;
    } else {
        object = new CSoundHandle;
        handle = (HSound)HandleCreate(object, "HSound", SND_SOUND_KEY, nullptr, nullptr);
    }
    if (SndIsNullDevice())
        return handle;
    if ((flags & SND_FLAG_DISTANCE) && info.distance == 0.0f)
        flags &= ~SND_FLAG_DISTANCE;
    // Panning and 3D placement exclude each other, and panning wins.
    if ((flags & SND_FLAG_3D) && (flags & SND_FLAG_PAN))
        flags &= ~SND_FLAG_3D;
    // The adjusted flags travel as their own argument; info.flags still holds what the caller
    // passed.
    SndCachePlay(fileName, object, flags, info);
    return handle;
}

void SndStop(HSound handle, u32 fadeMs) {
    if (s_testRecorder && s_testRecorder->stop)
        s_testRecorder->stop(handle, fadeMs);
    CSoundImp* sound = SoundOf(handle);
    if (!sound)
        return;
    if (sound->m_context)
        SndScriptStop(sound->m_context, fadeMs);
    // The fade works on the buffer and needs the current volume, so both are taken from the sound
    // before it is deleted below. Without a fade time or a buffer the sound just goes.
    if (fadeMs && sound->m_buffer)
        SndFadeStart(sound->m_buffer, fadeMs, sound->GetCurrentVolume());
    delete sound;
}

void SndDetach(HSound handle) {
    if (CSoundImp* sound = SoundOf(handle))
        sound->Detach();
}

u32 SndIsAlive(HSound handle) {
    return SoundOf(handle) ? 1 : 0;
}

f32 SndGetLevel(HSound handle) {
    CSoundImp* sound = SoundOf(handle);
    // A level exists only for sounds played with the level filter flag or run by a script; others
    // give 0, as does a sound that has ended.
    if (!sound || !((sound->m_info.flags & SND_FLAG_LEVEL_FILTER) || sound->m_context))
        return 0.0f;
    return sound->GetLevel();
}

u32 SndSetPosition(HSound handle, const f32 position[3]) {
    CSoundImp* sound = SoundOf(handle);
    if (!sound)
        return 0;
    sound->SetPosition(position);
    return 1;
}

void SndSetVolume(HSound handle, f32 volume) {
    // The range is checked before the handle is looked at, so a bad volume is caught even for a
    // sound that has ended.
    ASSERT_MSG(volume >= SND_MIN_VOLUME, "volume >= SND_MIN_VOLUME");
    ASSERT_MSG(volume <= SND_MAX_VOLUME, "volume <= SND_MAX_VOLUME");
    if (s_testRecorder && s_testRecorder->setVolume)
        s_testRecorder->setVolume(handle, volume);
    if (CSoundImp* sound = SoundOf(handle))
        sound->SetVolume(volume);
}

void SndSetSoundKeyValue(HSound handle, u32 key, u32 value) {
    if (s_testRecorder && s_testRecorder->soundKey)
        s_testRecorder->soundKey(handle, key, value);
    CSoundImp* sound = SoundOf(handle);
    // Keys reach only a sound run by a script; for others the call has no effect beyond the
    // recorder.
    if (sound && sound->m_context)
        SndScriptSetKey(sound->m_context, key, value);
}

void SndStopAll(u32 fadeMs) {
    // Fades must start while the sounds still exist; the objects are destroyed right after.
    SndSoundFadeAll(fadeMs);
    SndMusicStopAll();
    SndSoundDestroyAll();
    SndMusicDestroyAll();
}

// ---- Types and volumes --------------------------------------------------------------------------

void SndSetTypeVolume(u32 type, f32 scale) {
    ASSERT_MSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    SetTypeVolume(type, scale);
}

// Converted back from the stored attenuation, so it may differ slightly from the scale that was
// set. A running fade is not included.
f32 SndGetTypeVolume(u32 type) {
    ASSERT_MSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    return Clamp01(SndAttenuationToScale(s_volume[type]));
}

void SndFadeTypeVolume(u32 type, f32 scale, u32 ms) {
    ASSERT_MSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    ASSERT_MSG(scale >= 0.0f && scale <= 1.0f, "scale >= 0.0f && scale <= 1.0f");
    if (s_testRecorder && s_testRecorder->fadeTypeVolume)
        s_testRecorder->fadeTypeVolume(type, scale, ms);
    // The fade lives beside s_volume and leaves it alone, so fading a type to 0 and back returns
    // to the player's own setting.
    s_typeFaders[type].Set(scale, ms);
}

// The plain sum of setting and fade; SndComputeVolume does the clamping.
i32 SndGetTypeAttenuation(u32 type) {
    ASSERT_MSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    return s_volume[type] + s_typeFaders[type].GetCurrent();
}

void SndSetMasterVolume(f32 scale) {
    scale = Clamp01(scale);
    for (SndFader& fader : s_typeFaders)
        fader.SetMaster(scale);
}

void SndSetQuality(i32 quality) {
    if (quality == (i32)s_quality)
        return;
    // Out of range values go to the nearest end, so -1 becomes 0.
    SetQualityIndex(quality < 0 ? 0 : quality > (i32)SND_QUALITY_MAX ? SND_QUALITY_MAX : (u32)quality);
    SndUpdateMaxSounds();
}

u32 SndGetQuality() {
    return s_quality;
}

// ---- Switches ---------------------------------------------------------------------------------

void SndSetHardware3d(u32 on) {
    const u32 old = s_hardware3d;
    s_hardware3d  = on;
    // The mode must be right before the restart, which picks the device by it. With the null
    // device there is nothing to restart, and the next SndInit uses the new switch.
    SndUpdate3dMode();
    if (old != on && !SndIsNullDevice())
        SndReinit();
}

u32 SndGetHardware3d() {
    return s_hardware3d;
}

void SndSetForceStereo(u32 on) {
    const u32 old = s_forceStereo;
    s_forceStereo = on;
    SndUpdate3dMode();
    if (old != on && !SndIsNullDevice())
        SndReinit();
}

u32 SndGetForceStereo() {
    return s_forceStereo;
}

void SndSetSoftware3d(u32 on) {
    const u32 old = s_software3d;
    s_software3d  = on;
    // The switch decides the device preference as well, replacing one set earlier through
    // SndSetDevicePreference.
    s_pref        = on ? SND_DEVICE_OPENAL : SND_DEVICE_AUTO;
    s_eax         = on;
    SndApplyRoomEffects(s_eax);
    if (old != on && !SndIsNullDevice())
        SndReinit();
}

u32 SndGetSoftware3d() {
    return s_software3d;
}

void SndSetEax(u32 on) {
    // With OpenAL preferred the effects stay on, whatever is asked for.
    s_eax = on || s_pref == SND_DEVICE_OPENAL;
    SndApplyRoomEffects(s_eax);
}

u32 SndGetEax() {
    return s_eax;
}

void SndSetGlobalFocus(u32 on) {
    s_globalFocus = on;
}

u32 SndGetGlobalFocus() {
    return s_globalFocus;
}

void SndSetAppFocus(u32 focus) {
    LogMsg(LOG_DEBUG, "Sound: application focus %u", focus);
    s_appFocus = focus;
    // Focus enters every volume through SndComputeVolume, so running sounds and music are
    // refreshed at once instead of waiting for another change.
    SndSoundRefreshVolumes();
    SndMusicTypeVolume(SND_TYPE_MUSIC);
}

u32 SndGetAppFocus() {
    return s_appFocus;
}

u32 SndGet3dMode() {
    return s_3dMode;
}

u32 SndGetMaxSounds() {
    return s_maxSounds;
}

void SndResetDefaults() {
    s_globalFocus = 0;
    // The mode follows the switch before the re-start, which chooses the device by it.
    const u32 hardware3d = s_hardware3d;
    s_hardware3d         = 0;
    SndUpdate3dMode();
    if (hardware3d && !SndIsNullDevice())
        SndReinit();
    s_eax = s_pref == SND_DEVICE_OPENAL;
    if (s_quality != SND_QUALITY_DEFAULT) {
        SetQualityIndex(SND_QUALITY_DEFAULT);
        SndUpdateMaxSounds();
    }
    // Handled apart from the 3D switch, so turning both off can restart the device twice.
    if (s_forceStereo) {
        s_forceStereo = 0;
        if (!SndIsNullDevice())
            SndReinit();
    }
    for (u32 type = 0; type < SND_NUM_TYPES; ++type)
        SetTypeVolume(type, SND_DEFAULT_TYPE_SCALE);
}

u32 SndGetStat(u32 kind) {
    switch (kind) {
        case 0: return SndSoundPlayingCount();
        case 1: return SndSoundStreamingCount();
        case 2: return SndSoundScriptCount();
        case 3: return SndCacheGetBytes();
        case 4: return SndThreadGetDecodeCount();
        default: return 0;
    }
}

f32 SndGetLoadFactor() {
    return s_loadFactor;
}

// ---- Listener ----------------------------------------------------------------------------------

void SndSetListener(const f32 position[3], const f32 forward[3]) {
    // Marked before the thresholds are tested, so even a listener standing still counts as set for
    // SndUpdate.
    s_listenerSet              = 1;
    const SndQualityRow& row   = SndGetCurrentQualityRow();
    const f32 dx = position[0] - s_listenerPos[0], dy = position[1] - s_listenerPos[1],
              dz = position[2] - s_listenerPos[2];
    const f32 distanceSq = dx * dx + dy * dy + dz * dz;
    // Signed: a listener turned round faces away from every sound it had in front.
    const f32 dot = forward[0] * s_listenerFwd[0] + forward[1] * s_listenerFwd[1] + forward[2] * s_listenerFwd[2];
    // The comparison is with the last accepted position, so small moves add up: with a squared
    // limit of 0.25, steps of 0.2 give 0.04, 0.16 and 0.36, and the third is taken. The dot
    // product is a cosine only if both forward vectors have unit length.
    if (distanceSq <= row.listenerMoveSq && dot >= row.listenerTurnCos)
        return;
    for (u32 i = 0; i < 3; ++i) {
        s_listenerPos[i] = position[i];
        s_listenerFwd[i] = forward[i];
    }
}

void SndSet3dModel(f32 rolloff, f32 minScale, f32 maxScale, f32 defaultDistance) {
    ASSERT_MSG(rolloff >= 0, "rolloff >= 0");
    ASSERT_MSG(rolloff <= 10, "rolloff <= 10");
    s_listenerDue    = 1;
    // A scale of 10 and a default distance of 5 give a reach of 50 and a cutoff of 2500.
    const f32 reach  = maxScale * defaultDistance;
    s_cutoff         = reach * reach;
    Current()->Set3dModel(rolloff, minScale, maxScale, defaultDistance);
}

// ---- Keys and callbacks ------------------------------------------------------------------------

u32 SndSetKeyValue(u32 key, u32 value) {
    // Looking the key up first keeps one node for each key, so setting it again only replaces the
    // value.
    SndKeyNode* node = s_keys.Find(key);
    if (!node) {
        node = new (s_keyPool.New(sizeof(SndKeyNode), "SndKeyNode")) SndKeyNode;
        node->SetKey(key);
        s_keys.Add(node, node->GetHash());
        ++s_keyCount;
    }
    node->m_value = value;
    if (key == SND_KEY_MUSIC_MODE)
        SndMusicSetStateWord(SND_MUSIC_STATE_MODE, value);
    else if (key == SND_KEY_MUSIC_OPTION)
        SndMusicSetStateWord(SND_MUSIC_STATE_OPTION, value);
    // The music mode and track return 0 instead of the value; the music option is not among them.
    return key == SND_KEY_MUSIC_MODE || key == SND_KEY_MUSIC_TRACK ? 0 : value;
}

bool SndSetScriptKeyValue(u32 key, u32 value, u32 limit) {
    // The limit stops only new keys. With 64 keys and a limit of 64, an existing key can still be
    // changed but a 65th is refused.
    if (s_keyCount >= limit && !s_keys.Find(key))
        return false;
    SndSetKeyValue(key, value);
    return true;
}

u32 SndGetKeyValue(u32 key) {
    const SndKeyNode* node = s_keys.Find(key);
    // A key that was never set reads as 0, the same as one set to 0.
    return node ? node->m_value : 0;
}

u32 SndGetMusicMode() {
    return SndGetKeyValue(SND_KEY_MUSIC_MODE);
}

void SndSetMusicState(u32 mode, u32 track) {
    s_musicMode = mode;
    SndSetKeyValue(SND_KEY_MUSIC_MODE, mode);
    SndSetKeyValue(SND_KEY_MUSIC_TRACK, track);
}

void SndSetMusicOption(u32 value) {
    s_musicOption = value;
    SndSetKeyValue(SND_KEY_MUSIC_OPTION, value);
}

// Earlier nodes with the same key are not looked for, so registering twice leaves two, and each
// unregister call removes one.
void SndRegisterCallback(SndCallback fn, u32 key, u32 value) {
    ASSERT_MSG(fn, "fn");
    SndCallbackNode* node = new (s_callbackPool.New(sizeof(SndCallbackNode), "SndCallbackNode")) SndCallbackNode;
    node->SetKey(key);
    node->m_fn    = fn;
    node->m_value = value;
    s_callbacks.Add(node, node->GetHash());
}

void SndInvokeCallback(u32 key) {
    // An unknown key is ignored. The node is not touched after the call, so a callback may
    // unregister itself.
    if (const SndCallbackNode* node = s_callbacks.Find(key))
        node->m_fn(node->m_value);
}

void SndRegisterKeyCallback(SndCallback fn, u32 key, u32 value) {
    // Both pairs of functions share one table, so their keys must not clash.
    SndRegisterCallback(fn, key, value);
}

void SndUnregisterKeyCallback(u32 key) {
    SndUnregisterCallback(key);
}

i32 SndGetQualityLevel() {
    return (i32)SndGetQuality();
}

void SndUnregisterCallback(u32 key) {
    if (SndCallbackNode* node = s_callbacks.Find(key)) {
        s_callbacks.Unlink(node);
        node->~SndCallbackNode();
        s_callbackPool.Delete(node);
    }
}

// ---- Test seams ---------------------------------------------------------------------------------

void SndTestSetRecorder(const SndTestRecorder* recorder) {
    // Only the pointer is kept: the recorder must outlive its use here, and null turns recording
    // off.
    s_testRecorder = recorder;
}

// Puts the device in place without calling its Init or starting the decode thread; null brings
// back the null device.
void SndTestSetDevice(ISndDevice* device) {
    s_device.store(device, std::memory_order_release);
}

void SndTestSetDevices(const SndTestDevices& devices) {
    // Copied by value; a member left null falls back to the real device of that kind.
    s_testDevices = devices;
}

void SndTestSetLoadFactor(f32 factor) {
    s_loadFactor = factor;
}

// Restores the options, volumes, faders and listener to their starting values. The current device,
// the recorder, the keys and the callbacks stay as they are.
void SndTestReset() {
    s_pref        = SND_DEVICE_AUTO;
    s_hardware3d  = 0;
    s_software3d  = 0;
    s_forceStereo = 0;
    s_eax         = 0;
    s_globalFocus = 0;
    s_appFocus    = 1;
    s_3dMode      = 2;
    SetQualityIndex(SND_QUALITY_DEFAULT);
    s_maxSounds = 32;
    for (u32 type = 0; type < SND_NUM_TYPES; ++type) {
        s_volume[type]      = SndVolumeToAttenuation(SND_DEFAULT_TYPE_SCALE);
        s_typeFaders[type]  = SndFader();
    }
    s_listenerPos[0] = s_listenerPos[1] = s_listenerPos[2] = 0.0f;
    s_listenerFwd[0] = 0.0f;
    s_listenerFwd[1] = 1.0f;
    s_listenerFwd[2] = 0.0f;
    s_listenerSet = s_listenerDue = 0;
    // Makes the next SndUpdate start its clocks afresh, so time between tests is not counted.
    s_updated     = false;
    s_loadFactor  = 1.0f;
    s_testDevices = {};
}
