// Skill table: the constant row of every skill.
//
//   CONST_SKILLS       skill ids 0..3435; 3436 names no skill
//   SkillData          one row of the table
//   ConstSkillGetData  the skill's row
//
// The table's data is not built yet: every skill reads as an empty row (no icon, no name, no
// attribute, title, linked skill or effects) until it lands; tests install a small table of their
// own (ConstTest.h).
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

const SkillData* ConstSkillGetData(u32 skillId);  // asserts "index < arrsize(s_skill)"
