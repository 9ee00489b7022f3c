// SndThread: the decode thread "DsDecodeThread". It decodes whole sound files into device
// sounds, keeps stream buffers filled from MPEG data or the outside music engine, and fades the
// buffers of stopped sounds out, beside the game thread.
//
//   HDecodeTask, SND_DECODE_TASK_KEY   a task's handle (access key 'sdec'); HandleClose closes it
//   SND_AMP_HEADER_BYTES               the optional header of a sound file: "AMP", u32 leading
//                                      and u32 trailing samples to trim
//   SndThreadStart, SndThreadStop      the thread, with the MP3 decoder and the music engine
//   SndGetMusicEngineState             the outside music engine's state word
//   SndShouldStream                    whether a sound file streams or decodes whole
//   SndDecodeStart, SndDecodePoll      a decode or stream task and its result
//   SndDecodeSetCallback               a completion callback, run when the task is destroyed
//   SndFadeStart                       fades a buffer to silence and releases it
//   SndOutsideStreamStart              a stream task over the outside music engine
//   SndThreadCollect                   destroys finished tasks (game thread, each frame)
//   SndThreadGetDecodeCount            decode tasks in existence
//
// Game thread: every function here. The decode thread works the tasks and calls the current
// device (SndGetDevice) for their buffers. Sound files are outside data: a file that yields
// nothing gives a task without buffer.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Artistry/SndArtistry.h"
#include "Engine/Sound/SndDevice.h"

class SndFilter;

HANDLE_DECLARE(HDecodeTask);
constexpr u32 SND_DECODE_TASK_KEY = HandleKey("sdec");

constexpr u32 SND_AMP_HEADER_BYTES    = 11;
constexpr u32 SND_STREAM_THRESHOLD    = 0x40000;  // larger files may stream
constexpr u32 SND_DECODE_PERIOD_MS    = 1;
constexpr u32 SND_STREAM_PERIOD_MS    = 166;
constexpr u32 SND_FADE_PERIOD_MS      = 50;
constexpr u32 SND_COLLECT_INTERVAL_MS = 166;
constexpr u32 SND_STREAM_CHUNKS       = 152;  // an MPEG stream buffer holds this many frames
constexpr u32 SND_STREAM_GUARD_BYTES  = 32;   // kept free before the play cursor

// Starts the MP3 decoder and the outside music engine, then the thread; returns 1. Asserts
// "!s_decodeThread".
u32  SndThreadStart();
// Ends the thread, destroys every task (without their callbacks) and shuts the music engine down.
void SndThreadStop();
i32  SndGetMusicEngineState();

// 0: decode whole (up to SND_STREAM_THRESHOLD bytes, or an AMP header with counts when the play
// loops); 1: stream.
u32 SndShouldStream(const void* data, u32 size, u32 flags);

// A stream task with SND_FLAG_STREAMING in flags, else a decode task, over data (which must stay
// valid while the task lives: the task holds a duplicate of file, when given). filter (may be
// null) gets a reference. Asserts "fileDataPtr".
HDecodeTask SndDecodeStart(HFile file, const void* data, u32 size, u32 flags, SndFilter* filter);
// 0 while the task works; 1 when done, with the buffer (a new reference for the caller, or null
// when nothing was made), its bytes and format. The handle is closed and *task cleared, except
// for a stream that made its buffer: that one runs until its handle is closed. Asserts "handle"
// and "wfx".
u32  SndDecodePoll(HDecodeTask* task, SndDeviceSound** buffer, u32* bytes, SndWaveFormat* wfx);
// fn(arg) runs when the task is destroyed (a stream then ends), or at once without a task.
// Asserts "handle".
void SndDecodeSetCallback(HDecodeTask task, void (*fn)(void*), void* arg);
// Takes a reference to buffer and lowers its volume from baseVolume (mB) to silence over
// fadeMs, then releases it. Asserts "buffer".
void SndFadeStart(SndDeviceSound* buffer, u32 fadeMs, i32 baseVolume);
// A stream task over the engine's stream. Asserts "m_context".
HDecodeTask SndOutsideStreamStart(SndArtistryStream stream);

// At most once per SND_COLLECT_INTERVAL_MS: destroys the finished tasks whose handle is closed or
// that have a completion callback.
void SndThreadCollect();
u32  SndThreadGetDecodeCount();
