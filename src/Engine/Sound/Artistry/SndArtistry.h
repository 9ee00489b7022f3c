// The outside music engine: an optional music add-on whose library, named by the configuration
// value "MusicPath" of the program key "DirectSong", is read like a PCM stream.
//
//   SND_ARTISTRY_*          the engine's state word
//   SndArtistryProcs        the library's eight entry points, in their order
//   SndArtistryInit         finds, loads and initialises the library (decode thread start)
//   SndArtistryShutdown     destroys the engine and unloads it (decode thread stop)
//   SndArtistryGetState     the state word
//   SndArtistryStart, SndArtistryStop          a stream of the engine's music
//   SndArtistryGetFormat, SndArtistryGetData   the stream's PCM format and data
//   SndArtistryGetVolume    the engine's volume for a stream
//
// The wrappers that take a stream answer 0 (or do nothing) for any stream but the current one.
// The game thread starts and stops streams while the decode thread reads them; the module keeps
// no lock beyond the atomics of the state and the current stream.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Sound/Mp3/SndWaveFormat.h"

#include <cstdint>

constexpr i32 SND_ARTISTRY_ABSENT    = 0;  // no path configured
constexpr i32 SND_ARTISTRY_INSTALLED = 1;  // a path is configured, but the engine cannot be used
constexpr i32 SND_ARTISTRY_READY     = 2;
constexpr i32 SND_ARTISTRY_STREAMING = 3;  // a stream was started

constexpr u32 SND_ARTISTRY_PATH_CHARS = 512;

using SndArtistryStream = uintptr_t;  // a counter; 0 is no stream

struct SndArtistryProcs {
    i32 (*initialize)();                    // "ArtistryInitialize": nonzero when ready
    void (*destroy)();                      // "ArtistryDestroy"
    void (*setLogging)();                   // "ArtistrySetLogging"
    i32 (*start)(const void* musicState);   // "ArtistryStart": nonzero when a stream starts
    void (*stop)();                         // "ArtistryStop"
    i32 (*getFormat)(SndWaveFormat* format);  // "ArtistryGetFormat": nonzero when filled
    u32 (*getData)(void* buffer, u32 bytes);  // "ArtistryGetData": bytes delivered
    i32 (*getVolume)(SndArtistryStream stream);  // "ArtistryGetVolume"
};

// True when the engine is ready (state SND_ARTISTRY_READY). Any failure destroys what was made
// and leaves the state SND_ARTISTRY_INSTALLED when a path is configured, else SND_ARTISTRY_ABSENT.
bool SndArtistryInit();
// Destroys the engine when it was loaded, forgets its entry points and the current stream,
// unloads it; the state becomes SND_ARTISTRY_ABSENT unless it is SND_ARTISTRY_INSTALLED.
void SndArtistryShutdown();
i32  SndArtistryGetState();  // any thread

// A new stream of the music described by musicState (the sound system's music record), or 0.
// Asserts "s_instance.start" unless the engine is ready.
SndArtistryStream SndArtistryStart(const void* musicState);
bool SndArtistryGetFormat(SndArtistryStream stream, SndWaveFormat* format);  // asserts "s_instance.getFormat"
// Asks the engine until bytes are delivered or it delivers nothing; returns the bytes delivered.
// Asserts "s_instance.getData".
u32  SndArtistryGetData(SndArtistryStream stream, void* buffer, u32 bytes);
i32  SndArtistryGetVolume(SndArtistryStream stream);  // asserts "s_instance.getVolume"
void SndArtistryStop(SndArtistryStream stream);       // asserts "s_instance.stop"; state SND_ARTISTRY_READY
