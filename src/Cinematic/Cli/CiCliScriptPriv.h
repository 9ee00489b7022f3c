// What the files of the cinematic scripts share among themselves.
#pragma once

#include "Base/Os/Types.h"

// Half and whole turns in radians, as the scripts and the cinematic camera wrap angles by them.
constexpr f32 CINE_PI     = 3.1415927f;
constexpr f32 CINE_TWO_PI = 6.2831855f;

// Sound keys the scripts use: the global key a script holds at 1 while it exists, and the key
// whose change shows the deferred line of statement 41.
constexpr u32 CINE_SOUND_KEY_PLAYING       = 0x302FD00D;
constexpr u32 CINE_SOUND_KEY_DEFERRED_LINE = 0x9F04894D;

void CiCliScriptDeferredLineCallback(u32 value);
void CiCliScriptSetDeferredLine(const char16_t* codedText);  // a copy, terminator included
