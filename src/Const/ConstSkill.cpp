#include "Const/ConstSkill.h"
#include "Const/ConstAccount.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"

namespace {

const SkillData* s_rows;
u32              s_count;

// The row of a skill the table does not hold: its own id and every reference empty.
const SkillData* EmptyRow(u32 skillId) {
    static SkillData* s_empty = [] {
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
    return &s_empty[skillId];
}

}  // namespace

const SkillData* ConstSkillGetData(u32 skillId) {
    ASSERT_MSG(skillId < CONST_SKILLS, "index < arrsize(s_skill)");
    return skillId < s_count ? &s_rows[skillId] : EmptyRow(skillId);
}

void ConstSkillSetTableForTest(const SkillData* rows, u32 count) {
    s_rows = rows;
    s_count = rows ? count : 0;
}
