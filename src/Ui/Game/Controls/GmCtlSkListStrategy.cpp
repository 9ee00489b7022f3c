// The skill lists' grouping strategies.
#include "Ui/Game/Controls/GmCtlSkListStrategy.h"

#include "Base/Os/Err.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Const/ConstAttrib.h"
#include "Const/ConstChapter.h"
#include "Const/ConstHero.h"
#include "Const/ConstSkill.h"
#include "Const/Programmer/ConstChar.h"
#include "Engine/Text/Text.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkListContext.h"

#include <cmath>

namespace {

// Groups skills for the skill lists under eight sort methods, each a table row of three functions.
// The first turns a skill id into a group key, the second turns that key into a sort code, and the
// third writes the group's title. A caller fetches a row with SkillListGetGroupingStrategy and
// hands the results on: the key to GetSortCode, then the key and sort code to GetTitle. The
// encoding of a key is therefore shared between functions of the same row and must change in all
// of them together. Nothing here keeps state between calls.
constexpr u32 CHAPTER_GROUPING_CHAPTER_TERM = 6;
constexpr u32 NO_RECHARGE = 0x7FFFFFFF;
constexpr u32 ADRENALINE_PER_STRIKE = 25;

// Text ids of the group titles.
constexpr u32 TEXT_NO_ATTRIBUTE = 886;
constexpr u32 TEXT_CORE_CHAPTER = 888;
constexpr u32 TEXT_NO_COST = 892;
constexpr u32 TEXT_STRIKES = 58915;
constexpr u32 TEXT_ENERGY = 58916;
constexpr u32 TEXT_ELITE = 59869;
constexpr u32 TEXT_NOT_ELITE = 59870;
constexpr u32 TEXT_PROFESSION[5] = {57818, 57820, 57822, 57819, 57821};  // by sort code
constexpr u32 TEXT_NO_RECHARGE_0 = 58917;
constexpr u32 TEXT_NO_RECHARGE = 58918;
constexpr u32 TEXT_RECHARGE = 58919;
constexpr u32 TEXT_NO_ACTIVATION = 58920;
constexpr u32 TEXT_ACTIVATION = 58921;

const char16_t* Id(TArray<char16_t>* out, u32 id) {
    return TextEncodeIdTo(out, id);
}

// ---- 0: attribute, title or neither ----
u32 AttributeKey(u32 skillId) {
    const SkillData* skill = ConstSkillGetData(skillId);
    const bool hasAttribute = skill->attribute != CONST_SKILL_NO_ATTRIBUTE;
    const bool hasTitle = skill->title != CONST_SKILL_NO_TITLE;
    // One key can hold an attribute or a title but not both. Keys below 51 are read back as
    // attributes, 51 means neither, and title 3 becomes 52 + 3 = 55.
    ASSERT(!(hasAttribute && hasTitle));
    if (hasAttribute) {
        ASSERT(skill->attribute < CONST_SKILL_NO_ATTRIBUTE);
        return skill->attribute;
    }
    if (hasTitle) {
        ASSERT(skill->title < CONST_TITLES);
        return SKILL_LIST_GROUP_TITLE_FIRST + skill->title;
    }
    return SKILL_LIST_GROUP_NO_ATTRIBUTE;
}
// The codes don't follow the keys: attributes get 0, titles 1, and key 51, which lies between
// them, gets 2.
u32 AttributeSortCode(u32, u32 key, u32) {
    return key < SKILL_LIST_GROUP_NO_ATTRIBUTE ? 0 : key == SKILL_LIST_GROUP_NO_ATTRIBUTE ? 2 : 1;
}
const char16_t* AttributeTitle(u32, u32 key, u32, TArray<char16_t>* out) {
    if (key < SKILL_LIST_GROUP_NO_ATTRIBUTE)
        return Id(out, ConstAttribGetNameTextId(key));
    if (key == SKILL_LIST_GROUP_NO_ATTRIBUTE)
        return Id(out, TEXT_NO_ATTRIBUTE);
    return Id(out, ConstTitleGetClientData(key - SKILL_LIST_GROUP_TITLE_FIRST)->nameId);
}

// ---- 1: chapter group ----
u32 ChapterKey(u32 skillId) {
    const u32 chapter = ConstSkillGetData(skillId)->chapter;
    ASSERT(chapter < CHAPTER_GROUPING_CHAPTER_TERM);
    return chapter;
}
// Used where the key is itself the sort code, so renumbering such a key also reorders the groups.
u32 SameSortCode(u32, u32 key, u32) {
    return key;
}
const char16_t* ChapterTitle(u32, u32 key, u32, TArray<char16_t>* out) {
    return Id(out, key ? ConstChapterGetGroupTextId(key) : TEXT_CORE_CHAPTER);
}

// ---- 2: energy or adrenaline cost ----
u32 CostKey(u32 skillId) {
    const SkillData* skill = ConstSkillGetData(skillId);
    // Energy is looked at first, so a skill with both costs is grouped by energy. The high bits
    // keep the ranges apart: no cost is 0, 4 strikes are 0x10004 and 10 energy is 0x2000A.
    // Adrenaline is rounded up to whole strikes: 80 gives (80 + 24) / 25 = 4.
    const u32 energy = *ConstSkillGetEnergy(skill->energy);
    if (energy)
        return 0x20000 + energy;
    if (skill->adrenaline)
        return 0x10000 + (skill->adrenaline + ADRENALINE_PER_STRIKE - 1) / ADRENALINE_PER_STRIKE;
    return 0;
}
const char16_t* CostTitle(u32, u32 key, u32, TArray<char16_t>* out) {
    // The higher range is tested first, because an energy key would also pass the strikes test.
    if (key >= 0x20000)
        return TextEncodeIdParamsTo(out, TEXT_ENERGY, {TextParam(TEXT_PARAM_VALUE_1, key - 0x20000)});
    if (key >= 0x10000)
        return TextEncodeIdParamsTo(out, TEXT_STRIKES, {TextParam(TEXT_PARAM_VALUE_1, key - 0x10000)});
    return Id(out, TEXT_NO_COST);
}

// ---- 3: elite ----
u32 EliteKey(u32 skillId) {
    return (ConstSkillGetData(skillId)->flags & SKILLFLAG_ELITE) ? 0 : 1;
}
const char16_t* EliteTitle(u32, u32 key, u32, TArray<char16_t>* out) {
    return Id(out, key ? TEXT_NOT_ELITE : TEXT_ELITE);
}

// ---- 4: profession, by its relation to the list's agent ----
u32 ProfessionKey(u32 skillId) {
    return ConstSkillGetData(skillId)->profession;
}
// Key 0 gets 0 whatever the agent. Without an agent the other professions share code 4; with one,
// its primary gets 1, its secondary 2 and the rest 3.
u32 ProfessionSortCode(u32, u32 key, u32 agentId) {
    if (!key)
        return 0;
    if (!agentId)
        return 4;
    if (key == CharCliProfessionGetPrimary(agentId))
        return 1;
    if (key == CharCliProfessionGetSecondary(agentId))
        return 2;
    return 3;
}
const char16_t* ProfessionTitle(u32, u32 key, u32 sortCode, TArray<char16_t>* out) {
    ASSERT(sortCode < 5);
    if (sortCode != 4)
        return Id(out, TEXT_PROFESSION[sortCode]);
    // Code 4 says nothing about which profession it is, so the name goes into the title as a
    // nested coded text.
    const char16_t* name = TextEncodeId(ConstCharGetProfessionTextId(key));
    return TextEncodeIdParamsTo(out, TEXT_PROFESSION[4], {TextParam(TEXT_PARAM_CODED_1, name)});
}

// ---- 5: recharge ----
u32 RechargeKey(u32 skillId) {
    return ConstSkillGetData(skillId)->recharge;
}
const char16_t* RechargeTitle(u32, u32 key, u32, TArray<char16_t>* out) {
    if (!key)
        return Id(out, TEXT_NO_RECHARGE_0);
    // This value is a marker and must not reach the title that prints the recharge as a number.
    if (key == NO_RECHARGE)
        return Id(out, TEXT_NO_RECHARGE);
    return TextEncodeIdParamsTo(out, TEXT_RECHARGE, {TextParam(TEXT_PARAM_VALUE_1, key)});
}

// ---- 6: skill type ----
u32 TypeKey(u32 skillId) {
    // Packs four parts into one key, each in its own bits: type 5 without extras gives 0x4000050B.
    // Type 16 is folded into 10, so both give 0x40000A0B, while type 22 is split by profession in
    // the low byte.
    const SkillData* skill = ConstSkillGetData(skillId);
    u32 c = 4, d = 0, b = 11;
    u32 type = skill->type;
    switch (type) {
        case 6: d = (skill->flags & 0x800000) ? 1 : 0; break;
        case 14:
            c = skill->comboState;
            d = skill->attackCompat;
            break;
        case 16: type = 10; break;
        case 22: b = skill->profession; break;
        default: break;
    }
    return (c << 28) + (d << 16) + (type << 8) + b;
}
u32 ZeroSortCode(u32, u32, u32) {
    return 0;
}
// The title is taken from the skill, not the packed key. The array is emptied first because the
// text is appended to it.
const char16_t* TypeTitle(u32 skillId, u32, u32, TArray<char16_t>* out) {
    out->Clear();
    return TextAppendCodedTo(out, Controls::SkillImage::GetProcs().getTypeText(skillId));
}

// ---- 7: activation time ----
u32 ActivationKey(u32 skillId) {
    // Whole milliseconds make an exact key from a float: 0.7f times 1000 falls just short of 700,
    // and rounding brings it back. Zero and negative times share key 0.
    const float seconds = ConstSkillGetData(skillId)->activation;
    return seconds > 0 ? (u32)std::lround((double)seconds * 1000.0) : 0;
}
const char16_t* ActivationTitle(u32, u32 key, u32, TArray<char16_t>* out) {
    if (!key)
        return Id(out, TEXT_NO_ACTIVATION);
    const char16_t* seconds = Controls::SkillImage::GetProcs().formatQuarters((float)key / 1000.0f);
    return TextEncodeIdParamsTo(out, TEXT_ACTIVATION, {TextParam(TEXT_PARAM_CODED_1, seconds)});
}

// Rows are found by position, so each must stand at the index equal to its first field.
const SkillListGroupingStrategy STRATEGIES[SKILL_LIST_SORT_METHODS] = {
    {0, AttributeKey, AttributeSortCode, AttributeTitle},
    {1, ChapterKey, SameSortCode, ChapterTitle},
    {2, CostKey, SameSortCode, CostTitle},
    {3, EliteKey, SameSortCode, EliteTitle},
    {4, ProfessionKey, ProfessionSortCode, ProfessionTitle},
    {5, RechargeKey, SameSortCode, RechargeTitle},
    {6, TypeKey, ZeroSortCode, TypeTitle},
    {7, ActivationKey, SameSortCode, ActivationTitle},
};

}  // namespace

// The result points into the constant table; the caller does not own it.
const SkillListGroupingStrategy* SkillListGetGroupingStrategy(u32 sortMethod) {
    ASSERT_MSG(sortMethod < SKILL_LIST_SORT_METHODS, "sortMethod < SKILL_LIST_SORT_METHODS");
    return &STRATEGIES[sortMethod];
}
