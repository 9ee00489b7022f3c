// Sound: the face of the sound system. The game's start-up starts it, the interface, the agent
// view and the map play sounds through it, the preference screens set its volumes and switches,
// and the UI root calls its update once a rendered frame.
//
//   SND_TYPE_*, SND_DEVICE_*, SND_KEY_*   sound types, device preferences, global keys
//   HSound                  a playing sound's handle (access key 'asnd'); closed with HandleClose
//   Start and stop          SndSetWindow, SndGetWindow, SndSetDevicePreference, SndInit,
//                           SndShutdown, SndReinit, SndUpdate, SndGetDevice, SndIsNullDevice,
//                           SndGetDevicePreference, SndGetSpeakerMode
//   Playing                 SndPlay, SndPlay3d, SndStart, SndPlayInfoPlay, SndStop, SndDetach, SndIsAlive,
//                           SndGetLevel, SndSetPosition, SndSetVolume, SndSetSoundKeyValue, SndStopAll
//   Types and volumes       SndSetTypeVolume, SndGetTypeVolume, SndFadeTypeVolume,
//                           SndGetTypeAttenuation, SndSetMasterVolume, SndSetQuality, SndGetQuality,
//                           SndGetQualityLevel
//   Switches                SndSet/GetHardware3d, ForceStereo, Software3d, Eax, GlobalFocus,
//                           AppFocus; SndResetDefaults; SndGetStat; SndGetLoadFactor
//   Listener                SndSetListener, SndSet3dModel
//   Keys and callbacks      SndSetKeyValue, SndGetKeyValue, SndGetMusicMode, SndSetMusicState,
//                           SndSetMusicOption, SndRegisterCallback, SndInvokeCallback,
//                           SndUnregisterCallback, SndRegisterKeyCallback, SndUnregisterKeyCallback
//
// Game thread only, except SndGetDevice, SndGet3dMode and SndGetQuality (the decode thread reads
// them too, the last two through the DirectSound device as it makes buffers). With the null device
// (before SndInit, with "nosound", after a failed start or a lost device) every play returns a
// handle without sound, or null with SND_FLAG_NO_HANDLE.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndPlayInfo.h"

class ISndDevice;

constexpr u32 SND_TYPE_BACKGROUND = 0;
constexpr u32 SND_TYPE_EFFECT     = 1;
constexpr u32 SND_TYPE_UI         = 2;
constexpr u32 SND_TYPE_MUSIC      = 3;
constexpr u32 SND_TYPE_DIALOG     = 4;
constexpr u32 SND_NUM_TYPES       = 5;

// Device preferences.
constexpr u32 SND_DEVICE_AUTO   = 0;
constexpr u32 SND_DEVICE_FMOD   = 1;
constexpr u32 SND_DEVICE_DSOUND = 2;
constexpr u32 SND_DEVICE_MUTE   = 3;
constexpr u32 SND_DEVICE_NONE   = 4;
constexpr u32 SND_DEVICE_OPENAL = 5;

// Global keys the sound system itself uses.
constexpr u32 SND_KEY_START      = 0x30001F5E;  // set to 0 at start
constexpr u32 SND_KEY_ASIO       = 0x30027BEA;  // "sndasio"
constexpr u32 SND_KEY_WINMM      = 0x30311CD0;  // "sndwinmm"
constexpr u32 SND_KEY_FASTBUF    = 0x636FFF0F;  // "sndfastbuf"
constexpr u32 SND_KEY_MUSIC_MODE = 0x4DD95B92;
constexpr u32 SND_KEY_MUSIC_TRACK = 0x9735747C;
constexpr u32 SND_KEY_MUSIC_OPTION = 0x9F0460BA;

constexpr u32 SND_SOUND_KEY        = HandleKey("asnd");
constexpr u32 SND_PLAY_NOT_ALLOWED = 0xF0001F80;  // flags SndPlay refuses
constexpr u32 SND_PLAY3D_NOT_ALLOWED = 0xF0000380;
constexpr f32 SND_DEFAULT_TYPE_SCALE = 0.8f;
constexpr u32 SND_MAX_ELAPSED_MS   = 200;
constexpr u32 SND_QUALITY_MAX      = 4;

// The 3-D model the sound system sets after each start.
constexpr f32 SND_MODEL_ROLLOFF = 1.5f, SND_MODEL_MIN_SCALE = 0.3f, SND_MODEL_MAX_SCALE = 40.0f,
              SND_MODEL_DISTANCE = 480.0f;

HANDLE_DECLARE(HSound);

// ---- Start, stop, update -----------------------------------------------------------------------
void        SndSetWindow(void* window);  // the game window the devices attach to
void*       SndGetWindow();
void        SndSetDevicePreference(u32 pref);  // SND_DEVICE_*; before SndInit
u32         SndGetDevicePreference();
// Chooses and starts the device and the decode thread; seed 0 draws a random seed for the
// scripts' generator. A device that fails to start leaves the null device (logged, Error).
void        SndInit(u32 seed);
void        SndShutdown();  // everything stopped and freed; the null device again
void        SndReinit();    // a device preference changed: a new device, scripts restart
u32         SndUpdate();    // once a rendered frame; returns the frame's time in ms
ISndDevice* SndGetDevice();  // the current device, the null device while none runs; any thread
u32         SndIsNullDevice();
u32         SndGetSpeakerMode();

// ---- Playing ----------------------------------------------------------------------------------
// A 2-D play; asserts "! (flags & NOT_ALLOWED)" for SND_PLAY_NOT_ALLOWED bits.
HSound SndPlay(const char16_t* fileName, u32 flags);
// A play at position (3 floats) with a reference distance (0: the device's default).
HSound SndPlay3d(const char16_t* fileName, u32 flags, const f32 position[3], f32 minDistance);
// The agent view's plays set their sound's keys and then start it: a play already sounds from
// SndPlay3d on, so the start asks nothing more of it. Asserts "handle".
void   SndStart(HSound sound);
// Plays with a full description; null with SND_FLAG_NO_HANDLE (which may not loop). Asserts
// "filename".
HSound SndPlayInfoPlay(const char16_t* fileName, const SndPlayInfo& info);
void   SndStop(HSound sound, u32 fadeMs);  // fades the buffer out over fadeMs when not 0
void   SndDetach(HSound sound);            // the sound plays on without its handle
u32    SndIsAlive(HSound sound);
f32    SndGetLevel(HSound sound);          // loudness of a level-filtered play, else 0
u32    SndSetPosition(HSound sound, const f32 position[3]);  // 0 without a sound
void   SndSetVolume(HSound sound, f32 volume);              // 0..1
void   SndSetSoundKeyValue(HSound sound, u32 key, u32 value);  // a key of the sound's script
void   SndStopAll(u32 fadeMs);             // every sound and all music

// ---- Types and volumes --------------------------------------------------------------------------
void SndSetTypeVolume(u32 type, f32 scale);     // scale clamped to 0..1
f32  SndGetTypeVolume(u32 type);
void SndFadeTypeVolume(u32 type, f32 scale, u32 ms);
i32  SndGetTypeAttenuation(u32 type);           // the type's volume with its fader, mB
void SndSetMasterVolume(f32 scale);
void SndSetQuality(i32 quality);                // clamped to 0..4
u32  SndGetQuality();
i32  SndGetQualityLevel();                      // the quality, 0..4

// ---- Switches ---------------------------------------------------------------------------------
void SndSetHardware3d(u32 on);
u32  SndGetHardware3d();
void SndSetForceStereo(u32 on);
u32  SndGetForceStereo();
void SndSetSoftware3d(u32 on);  // the OpenAL preference with room effects
u32  SndGetSoftware3d();
void SndSetEax(u32 on);
u32  SndGetEax();
void SndSetGlobalFocus(u32 on);  // keep sounding without the application's focus
u32  SndGetGlobalFocus();
void SndSetAppFocus(u32 focus);
u32  SndGetAppFocus();
u32  SndGet3dMode();             // 0 hardware, 1 hardware with few channels, 2 software
u32  SndGetMaxSounds();          // the sound budget
void SndResetDefaults();
// 0 playing sounds less streams, 1 streams, 2 scripted sounds, 3 cache bytes, 4 decode tasks.
u32  SndGetStat(u32 kind);
f32  SndGetLoadFactor();         // the voice headroom, 0..1, that the categories follow

// ---- Listener ----------------------------------------------------------------------------------
void SndSetListener(const f32 position[3], const f32 forward[3]);
// Asserts "rolloff >= 0" and "rolloff <= 10".
void SndSet3dModel(f32 rolloff, f32 minScale, f32 maxScale, f32 defaultDistance);

// ---- Keys and callbacks ------------------------------------------------------------------------
u32  SndSetKeyValue(u32 key, u32 value);  // value, or 0 for the music mode and track keys
u32  SndGetKeyValue(u32 key);             // 0 when never set
u32  SndGetMusicMode();
void SndSetMusicState(u32 mode, u32 track);
void SndSetMusicOption(u32 value);
using SndCallback = void (*)(u32 value);
void SndRegisterCallback(SndCallback fn, u32 key, u32 value);  // asserts "fn"
void SndInvokeCallback(u32 key);
void SndUnregisterCallback(u32 key);
// The callbacks of global keys the sound scripts change, by the names the agent view uses.
void SndRegisterKeyCallback(SndCallback fn, u32 key, u32 value);
void SndUnregisterKeyCallback(u32 key);
