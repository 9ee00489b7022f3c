// Test seams of the OpenAL device: a loopback device in place of the default output, rendered on
// demand, and the OpenAL names behind a device sound.
#pragma once

#include "Engine/Sound/SndDevice.h"

// While rate is not 0, Init opens OpenAL Soft's loopback device (16-bit stereo at rate Hz, the
// ALC_SOFT_loopback extension) in place of the default device.
void SndOpenALTestSetLoopback(u32 rate);
void SndOpenALTestRender(i16* out, u32 frames);  // renders frames stereo frames of the loopback device
u32  SndOpenALTestSource(SndDeviceSound* sound);  // the sound's OpenAL source, 0xA001 when it has none
u32  SndOpenALTestPoolSize();
void SndOpenALTestSetProcessed(SndDeviceSound* stream, u64 bytes);  // the stream's running total of played bytes                     // stream buffers the device made
u32  SndOpenALTestSlot();                          // the auxiliary effect slot of the room effect (0: none)
