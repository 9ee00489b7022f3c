// Preferences: the player's settings, read by id.
//
//   PREF_*_*       the preference ids (Pref/PrefIds.h)
//   PrefStart      initialises the store once
//   PrefSave       writes dirty local preferences unless the context replays an event log
//   PrefGetFlag, PrefGetEnum, PrefGetValue, PrefGetString   reads
//
// The preference files, their three locations and the flush timers come with the UI shell.
// Until then the store holds every preference at its default: switches, enums and values read
// 0 and strings read empty; nothing is ever dirty. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Pref/PrefIds.h"

constexpr u32 PREF_STRING_CHARS = 256;  // a string preference, terminator included

void PrefStart();  // once; later calls do nothing
void PrefSave();   // dirty local preferences to disk, not during playback; logs (Debug)

u32             PrefGetFlag(u32 id);
u32             PrefGetEnum(u32 id);
u32             PrefGetValue(u32 id);
const char16_t* PrefGetString(u32 id);  // never null; at most PREF_STRING_CHARS - 1 characters

// ---- Tests -------------------------------------------------------------------------------------
// Overrides one preference until PrefResetForTest (the store has no setters of its own yet).
void PrefSetFlagForTest(u32 id, u32 value);
void PrefSetEnumForTest(u32 id, u32 value);
void PrefSetValueForTest(u32 id, u32 value);
void PrefSetStringForTest(u32 id, const char16_t* value);  // cut to PREF_STRING_CHARS - 1
void PrefResetForTest();
