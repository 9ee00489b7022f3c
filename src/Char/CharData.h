// Character data: the packed appearance word, attribute point costs, the experience steps of
// skill points and the two price tables. Pure functions of their arguments.
//
//   CharDataAppearancePack, CharDataAppearanceGet       the eight slots of the appearance word
//   CharDataAttribPointsCost, CharDataAttribPointsRefund raising and lowering an attribute
//   CharDataExperienceGetSkillRequirement                experience at which a skill step begins
//   CharDataExperienceGetSkillRange                      the step an experience lies in
//   CharDataGetPrice                                     the price of the next step, by count
//
// Slots and levels are our own callers' values: out of range is a broken invariant.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CHAR_APPEARANCES           = 8;
constexpr u32 CHAR_APPEARANCE_PROFESSION = 3;
constexpr u32 CHAR_APPEARANCE_RACE       = 4;
constexpr u32 CHAR_APPEARANCE_SEX        = 6;

constexpr u32 CHAR_ATTRIB_LEVELS = 13;  // levels 0..12; 12 cannot be raised

u32 CharDataAppearancePack(u32 slot, u32 value);       // value cut to the slot's bits, in place
u32 CharDataAppearanceGet(u32 slot, u32 appearance);   // the slot's bits of the word

i32 CharDataAttribPointsCost(u32 level);    // level -> level + 1; -1 at level 12
i32 CharDataAttribPointsRefund(u32 level);  // level -> level - 1; 0 at level 0

// R(n): (300 n + 1700) n below step 22, 15000 n - 147400 from there; 64-bit, as the last steps
// lie beyond 32 bits.
u64  CharDataExperienceGetSkillRequirement(u32 step);
// The step experience lies in: its first experience and that of the next step (the next one
// held at 0xFFFFFFFF where it no longer fits 32 bits).
void CharDataExperienceGetSkillRange(u32 experience, u32* current, u32* next);
u32  CharDataExperienceGetSkillStep(u32 experience);

u32 CharDataGetPrice(u32 count, u32 flag);  // flag 0 or 1; a count above 20 costs as 20
