// Sound: the calls the program's start and quit make into the sound system.
//
//   SND_DEVICE_*      output kinds for SndSelectDevice
//   SND_KEY_*         global settings the game start switches on
//   SndSelectDevice   chooses the output before the start
//   SndSetKeyValue    sets a global setting keyed by a 32-bit hash
//   SndLoadCategories, SndLoadReverbs   read the category and reverb settings
//   SndStart, SndShutdown                start and stop the sound system
//   SndSetAppFocus    whether the application has the input focus
//   SndGetDevice      the current sound device
//
// SndStart runs the chosen device with the decode thread: the silent device ("mute") or none
// ("nosound"); the audible devices, the mixer and the setting files come with the rest of the
// sound subsystem, and until then the other choices play nothing either (logged, Debug).
// Game thread only, except SndGetDevice.
#pragma once

#include "Base/Os/Types.h"

class ISndDevice;

constexpr u32 SND_DEVICE_FMOD   = 1;
constexpr u32 SND_DEVICE_DSOUND = 2;
constexpr u32 SND_DEVICE_MUTE   = 3;
constexpr u32 SND_DEVICE_NONE   = 4;

constexpr u32 SND_KEY_ASIO    = 0x30027BEA;  // "sndasio"
constexpr u32 SND_KEY_WINMM   = 0x30311CD0;  // "sndwinmm"
constexpr u32 SND_KEY_FASTBUF = 0x636FFF0F;  // "sndfastbuf"

void SndSelectDevice(u32 kind);                // before SndStart; without a call the sound system chooses
u32  SndSetKeyValue(u32 key, u32 value);       // creates the key on first use; returns value
void SndLoadCategories(const char16_t* path);  // category settings file (a file-id path or a disk path)
void SndLoadReverbs(const char16_t* path);     // reverb presets file
void SndStart(u32 seed);                       // seed 0: a random seed
void SndSetAppFocus(u32 focused);              // volumes and music follow the focus
void SndShutdown();                            // stops the sound system and frees its lists
ISndDevice* SndGetDevice();                    // the null device while no sound runs; any thread
