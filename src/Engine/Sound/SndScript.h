// SndScript: sound scripts, byte-code programs that play child sounds and music. A sound file
// that is a chunked container of type 8 is a script; the cache builds its code and a scripted
// sound runs a context over it from the script queue.
//
//   HSndScriptCode, HSndScriptContext   handles ('scod', 'sctx'); closed with HandleClose
//   SndScriptSeed          seeds the one generator every script draws from
//   SndScriptRandom        a number from that generator for the rest of the sound module
//   SndScriptCodeLoad      builds the code from a container
//   SndScriptCreate        a context over code at a position
//   SndScriptRun           runs until the next wait; the delay in ms, 0 when finished
//   SndScriptStop, SndScriptReset, SndScriptSetPosition, SndScriptSetVolume, SndScriptSetKey,
//   SndScriptGetSignal, SndScriptTakeSignal, SndScriptGetLevel
//
// Script files are outside data: the code is bounds-checked instruction by instruction, a run
// executes at most 499 instructions, and names from the name table must be archive file ids or
// relative paths without ".." (others play nothing). The contexts assert "context" for a handle
// that is not one. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"

HANDLE_DECLARE(HSndScriptCode);
HANDLE_DECLARE(HSndScriptContext);
constexpr u32 SND_SCRIPT_CODE_KEY    = HandleKey("scod");
constexpr u32 SND_SCRIPT_CONTEXT_KEY = HandleKey("sctx");

// Keys a script may make: new ones past these are refused (with an Error line).
constexpr u32 SND_SCRIPT_MAX_GLOBAL_KEYS = 65536;  // in the global key table, all keys counted
constexpr u32 SND_SCRIPT_MAX_LOCAL_KEYS  = 1024;   // in a context's own table
constexpr u32 SND_SCRIPT_MAX_ENVELOPE_KEYS = 256;  // in each envelope of the next PLAY

void              SndScriptSeed(u32 seed);
u32               SndScriptRandom(u32 lo, u32 hi);  // from the scripts' generator, lo..hi (the occlusion re-tests use it)
HSndScriptCode    SndScriptCodeLoad(const char16_t* path, HRiff container);  // asserts "container"
HSndScriptContext SndScriptCreate(HSndScriptCode code, const f32 position[3], f32 distance, u32 flags);
u32               SndScriptRun(HSndScriptContext context);
void              SndScriptStop(HSndScriptContext context, u32 fadeMs);
void              SndScriptReset(HSndScriptContext context);
void              SndScriptSetPosition(HSndScriptContext context, const f32 position[3]);
void              SndScriptSetVolume(HSndScriptContext context, f32 scale);
void              SndScriptSetKey(HSndScriptContext context, u32 key, u32 value);
u32               SndScriptGetSignal(HSndScriptContext context);
u32               SndScriptTakeSignal(HSndScriptContext context);
f32               SndScriptGetLevel(HSndScriptContext context);
