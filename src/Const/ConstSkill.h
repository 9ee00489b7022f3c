// Skill table: the constant row of every skill, the energy amounts and the skill rules that the
// skill windows share.
//
//   CONST_SKILLS                  skill ids 0..3435; 3436 names no skill
//   SkillData                     one row of the table
//   ConstSkillGetData             the skill's row
//   ConstSkillGetEnergy           an energy amount by the rows' energy index
//   ConstSkillGetScaledValue      a skill number at an attribute rank
//   ConstSkillGetBarConflicts     the skill-bar slots to clear before placing a skill
//   ConstSkillTypeAllowsMovement  the skill types used while moving
//
// The rows are generated at build time from src/Const/Tool/Skills.txt (ConstGameData.h); tests
// replace them with small sets of their own (ConstTest.h). Accessors assert their bounds: callers
// that hold a server's value check it first.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_SKILLS = 3436;
constexpr u32 CONST_SKILL_EFFECTS = 5;
constexpr u32 CONST_SKILL_NO_EFFECT = 2077;
constexpr u32 CONST_SKILL_NO_ATTRIBUTE = 51;
constexpr u32 CONST_SKILL_NO_TITLE = 48;

constexpr u32 SKILLFLAG_TOUCH      = 0x2;
constexpr u32 SKILLFLAG_ELITE      = 0x4;
constexpr u32 SKILLFLAG_HALF_RANGE = 0x8;
constexpr u32 SKILLFLAG_REPEATABLE = 0x10;      // may stand on the bar more than once
constexpr u32 SKILLFLAG_BAR_LIMITED = 0x80000;  // at most three on the bar
constexpr u32 SKILLFLAG_LINK_NOT_OWNED = 0x400000;
constexpr u32 CONST_SKILL_ENERGY_ROWS = 19;
constexpr u32 CONST_SKILL_BAR_SLOTS = 8;

struct SkillData {
    u32   skillId;  // the row's own index
    u32   revision;
    u32   chapter;  // 0..5; 0 = core
    u32   type;     // 0..29
    u32   flags;    // SKILLFLAG_*
    u32   targetRequirement;
    u32   effectBits1, effectBits2, effectBits3;
    u32   attackCompat;  // weapon kinds of an attack skill (bits 0..7)
    u8    profession;    // 0 = common
    u8    attribute;     // CONST_SKILL_NO_ATTRIBUTE = none
    u8    title;         // CONST_SKILL_NO_TITLE = none
    u32   linkedSkillId; // CONST_SKILLS = none
    u8    comboState;
    u8    targetKind;
    u8    effectVariant;
    u8    availability;  // 1 = a skill players can own
    u8    extraCost;
    u8    energy;        // index into the energy table
    u8    healthSacrifice;
    u16   adrenaline;    // twenty-fifths of a strike
    float activation;    // seconds
    float aftercast;
    u32   duration0, duration15;
    u32   recharge;      // seconds; 0 and 0x7FFFFFFF = none shown
    u32   attackAnimation, attackAnimation2;
    u32   extraKind;
    u32   scale0, scale15;
    u32   bonusScale0, bonusScale15;
    float range, radius;
    u32   activationEffect;               // CONST_SKILL_NO_EFFECT = none
    u32   effects[CONST_SKILL_EFFECTS];   // CONST_SKILL_NO_EFFECT = none
    u32   iconFileId;
    u32   iconHdFileId;   // 0 = none
    u32   iconAltFileId;  // 0 = none; the icon of the territories with alternative effects
    u32   nameId;
    u32   conciseId;
    u32   descriptionId;
};

static_assert(sizeof(SkillData) == 164);

const SkillData* ConstSkillGetData(u32 skillId);  // asserts "index < arrsize(s_skill)"
const u32*       ConstSkillGetEnergy(u32 index);  // asserts "index < arrsize(s_energyTable)"
// value0 + round((value15 - value0) * rank / 15), halves away from zero; ranks above 15
// extrapolate. Asserts "(int)result >= 0".
u32 ConstSkillGetScaledValue(u32 rank, u32 value0, u32 value15);
// Mask of the slots (bit h for slot h) whose skills must go before skillId is placed in slot
// hotkey: the same skill again unless repeatable, a second elite, the third and later bar-limited
// skill (counted from slot 7 down), and the opposed titles 5 and 6. Asserts "skill <
// arrsize(s_skill)" and "hotkeySkills[hotkey] < arrsize(s_skill)" for each slot.
u32 ConstSkillGetBarConflicts(u32 skillId, u32 hotkey, const u32 hotkeySkills[CONST_SKILL_BAR_SLOTS]);
u32 ConstSkillTypeAllowsMovement(u32 type);  // 1 for types 3, 15, 16 and 20
