// The OpenAL device: the sound device over OpenAL Soft with its EFX reverb.
//
//   SndOpenALGetDevice     the device (a static object for the whole run)
//   SndOpenALSetLibrary    the OpenAL library handle the device resolves its calls in
//
// The library is opened at run time: the program starts without it. The network client loads the
// system's library at start and hands its handle over; without that the device opens
// "libopenal.so.1" itself at its first Init.
#pragma once

#include "Engine/Sound/SndDevice.h"

ISndDevice* SndOpenALGetDevice();
// A dlopen handle of OpenAL Soft (kept by the caller until exit), or null for the device's own.
void        SndOpenALSetLibrary(void* library);
