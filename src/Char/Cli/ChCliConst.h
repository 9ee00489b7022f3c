// The constant-table reads of the character modules that the game world's tables do not offer
// yet (docs/stand-ins.md): a profession's attributes, a profession's chapter and a hero's name.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CHAR_HEROES = 38;  // rows of the hero constants table

// The next attribute of the profession from the cursor (start with 0), 51 at the end.
u32 ChCliConstAttribNextForProfession(u32 profession, u32* cursor);
// The chapter a profession belongs to (0 = the core chapter).
u32 ChCliConstProfessionChapter(u32 profession);
// The name text id of a hero (hero < CHAR_HEROES).
u32 ChCliConstHeroNameTextId(u32 hero);
