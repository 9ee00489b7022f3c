// Mission rules the mission client keeps: the game type of a map type and the chapter access
// sets of an account's content words.
//
//   MsnLookupKind, MsnGetGameType   the game type of a map type, GAME_TYPES (17) when none
//   MsnBuildChapterAccess           the four chapter bit sets of the account's content words
//   MsnIsKind5, MsnIsKind5Or6, MsnAllowsAction   kind predicates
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

u32 MsnIsKind5(u32 kind);      // kind == 5
u32 MsnIsKind5Or6(u32 kind);   // kind is 5 or 6
// kind == 4, or a == -2, or (b == 1 and (flags has 0x40000 or kind == 6)).
u32 MsnAllowsAction(i32 a, u32 b, u32 kind, u32 flags);
