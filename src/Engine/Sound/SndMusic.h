// SndMusic: the music streams that sound scripts start, cross-faded one after another.
//
//   SndMusicTypeVolume   the music type's volume changed (or the focus): the music recomputes
//   SndMusicStopAll      queued music goes, the current one fades with its own fade time
//   SndMusicDestroyAll   every music object goes (shutdown, re-start, SndStopAll)
//   SndMusicUpdate       each frame
//   SndMusicSetStateWord a word of the music-state record the outside music engine reads
//
// The music objects come with the sound scripts; until then no music exists and these have
// nothing to act on. Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 SND_MUSIC_STATE_MODE   = 1;  // words of the music-state record
constexpr u32 SND_MUSIC_STATE_OPTION = 2;

void SndMusicTypeVolume(u32 type);
void SndMusicStopAll();
void SndMusicDestroyAll();
void SndMusicUpdate();
void SndMusicSetStateWord(u32 index, u32 value);
