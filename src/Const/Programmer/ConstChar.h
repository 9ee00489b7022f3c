// Character constants: the texts of conditions, damage, factions, kinds, medals and professions,
// the appearance choices and the combined hair and skin indices, mercenary heroes, the weekly
// rotations and the agent tags ranked apart.
//
//   ConstCharGet...TextId                  text ids by index
//   ConstCharGetAppearanceChoices          how many choices a field offers in a chapter row
//   ConstCharGetHairColorCount, ...        the length of a profession's combined list
//   ConstCharResolve..., ConstCharEncode...   combined index <-> chapter row and index in it
//   ConstCharGetMercenaryHero, ConstCharGetRotationA/B, ConstCharIsNonTag
#pragma once

#include "Base/Os/Types.h"

// The appearance fields: the slots of the character's appearance word (CHAR_APPEARANCES and
// CHAR_APPEARANCE_* of the character data, which lies above this module).
constexpr u32 CONST_CHAR_APPEARANCES = 8;
constexpr u32 CONST_CHAR_APPEARANCE_FACE = 0;
constexpr u32 CONST_CHAR_APPEARANCE_HAIR_COLOR = 1;
constexpr u32 CONST_CHAR_APPEARANCE_HAIR_STYLE = 2;
constexpr u32 CONST_CHAR_APPEARANCE_PROFESSION = 3;
constexpr u32 CONST_CHAR_APPEARANCE_RACE = 4;
constexpr u32 CONST_CHAR_APPEARANCE_HEIGHT = 5;
constexpr u32 CONST_CHAR_APPEARANCE_SEX = 6;
constexpr u32 CONST_CHAR_APPEARANCE_SKIN_COLOR = 7;
constexpr u32 CONST_CHAR_APPEARANCE_ROWS = 3;       // chapter rows 0..2
constexpr u32 CONST_CHAR_APPEARANCE_COMBINED = 32;  // combined indices lie below this
constexpr u32 CHAR_MISSION_MEDAL_NONE = 0;
constexpr u32 CHAR_MERCENARY_SLOTS = 8;

// Text ids; each asserts "index < arrsize(<table>)".
u32 ConstCharGetConditionTextId(u32 index);
u32 ConstCharGetDamageTextId(u32 index);
u32 ConstCharGetDamageTypeTextId(u32 index);
u32 ConstCharGetFactionTextId(u32 index);
u32 ConstCharGetKindTextId(u32 index);
u32 ConstCharGetKindSlayingTextId(u32 index);
u32 ConstCharGetProfessionTextId(u32 index);
u32 ConstCharGetProfessionAbbrevTextId(u32 index);
u32 ConstCharGetProfessionAltTextId(u32 index);
u32 ConstCharGetProfessionChapter(u32 index);
// Asserts "missionMedal != CHAR_MISSION_MEDAL_NONE" and "missionMedal < arrsize(s_charMissionMedal)".
u32 ConstCharGetMissionMedalTextId(u32 missionMedal);

// Asserts "appearance < CHAR_APPEARANCES", "chapter < 3", "profession", "profession <
// CHAR_PROFESSIONS" and "sex <= 1".
u32 ConstCharGetAppearanceChoices(u32 appearance, u32 row, u32 profession, u32 sex);

// Lengths of the combined lists (profession 1..10; others have none).
u32 ConstCharGetHairColorCount(u32 profession);
u32 ConstCharGetHairStyleCount(u32 profession, u32 sex);
u32 ConstCharGetSkinColorCount(u32 profession);

// A combined index of 32 or more is read as 0; one inside the list gives its row and index; any
// other is written back unchanged to *index and *row is left as it was.
void ConstCharResolveHairColor(u32 combined, u32 profession, u32* index, u32* row);
void ConstCharResolveHairStyle(u32 combined, u32 profession, u32* index, u32* row, u32 sex);
void ConstCharResolveSkinColor(u32 combined, u32 profession, u32* index, u32* row);
// Row 0 returns the index; rows 1 and 2 the choice's position in the combined list, or the
// position of the choice a left-out one repeats; a choice the list does not know returns the index.
u32 ConstCharEncodeHairColor(u32 index, u32 row, u32 profession);
u32 ConstCharEncodeHairStyle(u32 index, u32 row, u32 profession, u32 sex);
u32 ConstCharEncodeSkinColor(u32 index, u32 row, u32 profession);

u32 ConstCharGetMercenaryHero(u32 slot);  // 28 + slot; asserts "id < 8"
// The weekly rotations: one step every 10080 minutes of TimeGetMinutes from minute 222660.
u32 ConstCharGetRotationA();
u32 ConstCharGetRotationB();
u32 ConstCharIsNonTag(u32 tag);  // 1 for the agent tags 'nonc' and 'nonn'
