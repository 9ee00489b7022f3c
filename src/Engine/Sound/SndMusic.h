// SndMusic: the music streams that sound scripts start, cross-faded one after another.
//
//   HMusic               a script's music ('amus'); closing it stops the music with its fade time
//   SndMusicPlay         new music from a file; the current one fades unless it keeps (0x8000)
//   SndMusicIsAlive      the handle still has its music
//   SndSetMusicVolume    the music's own volume, 0..1
//   SndMusicStopFade     queued music goes, the current one fades over fadeMs (at most 3500)
//   SndMusicTypeVolume   the music type's volume changed (or the focus): the music recomputes
//   SndMusicStopAll      queued music goes, the current one fades with its own fade time
//   SndMusicDestroyAll   every music object goes (shutdown, re-start, SndStopAll)
//   SndMusicUpdate       each frame
//   SndMusicSetStateWord a word of the music-state record the outside music engine reads
//
// Music streams through the decode thread from a file, or from the outside music engine when it is
// ready and the play did not come from a file (SND_FLAG_FILE_MUSIC). A file that cannot be opened
// ("Music '...' failed to open (n)", Error), is empty or is a sound script ends the music and the
// next request takes over. On the null device no music object is made. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndPlayInfo.h"

HANDLE_DECLARE(HMusic);
constexpr u32 SND_MUSIC_KEY = HandleKey("amus");

constexpr u32 SND_MUSIC_STATE_MODE   = 1;  // words of the music-state record
constexpr u32 SND_MUSIC_STATE_OPTION = 2;
constexpr u32 SND_MUSIC_STATE_SCRIPT = 3;  // the three words a script's PLAY MUSIC gives (3, 4, 5)
constexpr u32 SND_MUSIC_STATE_WORDS  = 6;
constexpr u32 SND_MUSIC_MAX_STOP_FADE_MS = 3500;

HMusic SndMusicPlay(const char16_t* name, const SndPlayInfo& info);  // asserts "!(info.flags & SND_FLAG_NO_HANDLE)"
u32    SndMusicIsAlive(HMusic music);
void   SndSetMusicVolume(HMusic music, f32 scale);  // asserts "handle"
void   SndMusicStopFade(u32 fadeMs);
void   SndMusicTypeVolume(u32 type);
void   SndMusicStopAll();
void   SndMusicDestroyAll();
void   SndMusicUpdate();
void   SndMusicSetStateWord(u32 index, u32 value);
