/*
 * Answers questions about skills from the table set that ConstTablesGetSet returns. Row lookups go
 * through ConstSkillGetData, which gives a neutral row for a valid id the set does not reach, so
 * callers always get a row to read. The bar conflict check builds on these rows, comparing the new
 * skill's flags and title with those of each slot.
 */
#include "Const/ConstSkill.h"
#include "Const/ConstAccount.h"
#include "Const/ConstGameData.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"

namespace {

constexpr u32 TITLE_OPPOSED_A = 5;
constexpr u32 TITLE_OPPOSED_B = 6;
constexpr u32 BAR_LIMITED_MAX = 3;

// The neutral row of a skill a test's set does not hold: its own id and every reference empty.
const SkillData* NeutralRow(u32 skillId) {
    // Filled once, on the first call, and shared by all later ones.
    static const SkillData* s_rows = [] {
        static SkillData rows[CONST_SKILLS] = {};
        for (u32 i = 0; i < CONST_SKILLS; ++i) {
            SkillData& row = rows[i];
            row.skillId = i;
            row.attribute = CONST_SKILL_NO_ATTRIBUTE;
            row.title = CONST_SKILL_NO_TITLE;
            row.linkedSkillId = CONST_SKILLS;
            row.activationEffect = CONST_SKILL_NO_EFFECT;
            for (u32& effect : row.effects)
                effect = CONST_SKILL_NO_EFFECT;
            row.nameId = row.conciseId = row.descriptionId = CONST_TEXTSTRS;
        }
        return rows;
    }();
    return &s_rows[skillId];
}

}  // namespace

const SkillData* ConstSkillGetData(u32 skillId) {
    ASSERT_MSG(skillId < CONST_SKILLS, "index < arrsize(s_skill)");
    const ConstTableSet* set = ConstTablesGetSet();
    return skillId < set->skillCount ? &set->skills[skillId] : NeutralRow(skillId);
}

const u32* ConstSkillGetEnergy(u32 index) {
    ASSERT_MSG(index < CONST_SKILL_ENERGY_ROWS, "index < arrsize(s_energyTable)");
    return &constdata::g_energy[index];
}

// The difference is taken as signed so that falling values work: 30 to 15 at rank 7 gives -105 /
// 15 = -7, and the unsigned addition wraps back to 23.
u32 ConstSkillGetScaledValue(u32 rank, u32 value0, u32 value15) {
    const i32 delta = MathRound((float)(((i32)value15 - (i32)value0) * (i32)rank) / 15.0f);
    const u32 result = value0 + (u32)delta;
    ASSERT_MSG((int)result >= 0, "(int)result >= 0");
    return result;
}

u32 ConstSkillGetBarConflicts(u32 skillId, u32 hotkey, const u32 hotkeySkills[CONST_SKILL_BAR_SLOTS]) {
    ASSERT_MSG(skillId < CONST_SKILLS, "skill < arrsize(s_skill)");
    const SkillData* skill = ConstSkillGetData(skillId);
    u32 marked = 0;
    u32 limited = 0;
    for (u32 h = CONST_SKILL_BAR_SLOTS; h-- > 0;) {
        ASSERT_MSG(hotkeySkills[h] < CONST_SKILLS, "hotkeySkills[hotkey] < arrsize(s_skill)");
        const SkillData* other = ConstSkillGetData(hotkeySkills[h]);
        // The same skill again: its slot goes, and it neither counts nor conflicts further.
        if (hotkeySkills[h] == skillId && !(skill->flags & SKILLFLAG_REPEATABLE)) {
            marked |= 1u << h;
            continue;
        }
        // The target slot is exempt here and in the next test, since placing the skill replaces
        // what it holds.
        if (h != hotkey && (skill->flags & other->flags & SKILLFLAG_ELITE))
            marked |= 1u << h;
        // Counts the other limited skills only. With them in slots 1, 4 and 6 and hotkey 0, slots
        // 6 and 4 stay and slot 1 is marked, which leaves three with the new one.
        if (h != hotkey && (skill->flags & other->flags & SKILLFLAG_BAR_LIMITED) && ++limited >= BAR_LIMITED_MAX)
            marked |= 1u << h;
        if ((skill->title == TITLE_OPPOSED_A && other->title == TITLE_OPPOSED_B) ||
            (skill->title == TITLE_OPPOSED_B && other->title == TITLE_OPPOSED_A))
            marked |= 1u << h;
    }
    return marked;
}

u32 ConstSkillTypeAllowsMovement(u32 type) {
    return type == 3 || type == 15 || type == 16 || type == 20 ? 1 : 0;
}
