// The terrain's preferences, shared by every terrain: the texture quality (0..4, 2 at start) and
// the reflection level (0..3, 1 at start, only stored here). The map's preference setter stores
// and reads them here. Values outside their range are a caller's fault: the value is stored, then
// the bound asserts.
//
// TrnPrefsApply hands a changed texture quality to a terrain: its texture manager takes the level
// and every chunk of the active rectangle is rebuilt within the call.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 MAP_PREF_REFLECTIONS       = 1;
constexpr u32 MAP_PREF_TEX_QUALITY       = 2;
constexpr u32 MAP_PREF_REFLECTIONS_TERM  = 4;
constexpr u32 MAP_PREF_TEX_QUALITY_TERM  = 5;

void TrnPrefsSet(u32 pref, u32 value);  // other prefs do nothing
u32  TrnPrefsGet(u32 pref);             // other prefs assert

struct TrnTerrain;
// When the texture quality differs from the terrain's: the texture manager takes it, the active
// chunks are queued again (build, predecimate, texture) and every queued task runs now.
void TrnPrefsApply(TrnTerrain* terrainPtr);
