// Combat music: once a second the levels of nearby hostile characters are weighed against the
// levels of the local player's side; while some character is alert and a hit between the sides
// happened in the last 30 s a high enough weight switches the music to combat, and a finished
// fight switches it back.
//
//   AvMusicInit, AvMusicShutdown   with the agent view's start-up and shutdown
//   AvMusicUpdate                  every frame of the agent view's update
//   AvMusicNoteCombat              a hit between an ally and a non-ally
//   AvMusicSetCharProcs            how the poll reads a character view (the character views fill it)
//   AvMusicGetIntensity, AvMusicIsCombat, AvMusicIsBoss   the last poll's answers
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32   AV_MUSIC_KEY_CHANGE    = 0x4F262824;  // the sound scripts' key the music listens to
constexpr u32   AV_MUSIC_KEY_COMBAT    = 0x8F249BB0;
constexpr u32   AV_MUSIC_KEY_BOSS      = 0xCCBDD8BD;
constexpr u32   AV_MUSIC_KEY_INTENSE   = 0x44F40CE5;
constexpr u32   AV_MUSIC_ALLY_MASK     = 0x1F981;
constexpr u32   AV_MUSIC_HOSTILE_MASK  = 0x1F808;
constexpr u32   AV_MUSIC_MODE_COMBAT   = 2;
constexpr float AV_MUSIC_POLL_SECONDS  = 1.0f;
constexpr float AV_MUSIC_COMBAT_WINDOW = 30.0f;
constexpr float AV_MUSIC_NEAR          = 1200.0f;
constexpr float AV_MUSIC_FAR           = 2400.0f;
constexpr u32   AV_CHAR_FLAG_GLOW      = 0x800;
constexpr u32   AV_CHAR_FLAG_ALLY      = 0x20000;

// A character view's visible level and view flags (m_charFlags); false when the agent has no
// character view. Until the character views fill it, the poll finds no characters.
struct AvMusicCharProcs {
    bool (*getChar)(u32 agentId, u32* level, u32* charFlags);
};
void AvMusicSetCharProcs(const AvMusicCharProcs* procs);  // null: none

void  AvMusicInit();
void  AvMusicShutdown();
void  AvMusicUpdate(float seconds);
void  AvMusicNoteCombat();
float AvMusicGetIntensity();
bool  AvMusicIsCombat();
bool  AvMusicIsBoss();
