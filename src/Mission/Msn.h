// Mission rules the mission client keeps: the game type of a map type and the chapter access
// sets of an account's content words.
//
//   MsnLookupKind, MsnGetGameType   the game type of a map type, GAME_TYPES (17) when none
//   MsnBuildChapterAccess           the four chapter bit sets of the account's content words
#pragma once

#include "Base/Os/Types.h"

constexpr u32 MSN_KIND_NONE = 17;

// The result of the first kind row whose flag is (a == 0 ? 1 : 0) and whose key is key; 17 none.
u32 MsnLookupKind(u32 a, u32 key);
// The game type for a map type: pvp 1 the player-versus-player rows. MsnLookupKind(pvp, mapType).
u32 MsnGetGameType(u32 pvp, u32 mapType);
// Bit r + 1 of a set for each chapter row r whose masks meet the words; a nonzero set also gets
// bit 0. Returns set 4.
u32 MsnBuildChapterAccess(u32 accessLo, u32 accessHi, u32 rightsLo, u32 rightsHi, u32* set1, u32* set2, u32* set3,
                          u32* set4);
