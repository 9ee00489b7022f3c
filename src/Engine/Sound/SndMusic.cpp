// No music objects yet (see SndMusic.h).
#include "Engine/Sound/SndMusic.h"

void SndMusicTypeVolume(u32) {}
void SndMusicStopAll() {}
void SndMusicDestroyAll() {}
void SndMusicUpdate() {}
void SndMusicSetStateWord(u32, u32) {}
