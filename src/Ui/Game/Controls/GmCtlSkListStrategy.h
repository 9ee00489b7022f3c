// The skill lists' grouping strategies: for each sort method, the group a skill falls into (the
// group key), the order of the groups (the sort code; equal codes order by title) and the
// group's title as a coded text.
//
//   SkillListGroupingStrategy   GetGroupKey, GetSortCode, GetTitle
//   SkillListGetGroupingStrategy   the strategy of a sort method (< SKILL_LIST_SORT_METHODS)
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

constexpr u32 SKILL_LIST_GROUP_NO_ATTRIBUTE = 51;  // sort method 0: neither attribute nor title
constexpr u32 SKILL_LIST_GROUP_TITLE_FIRST = 52;   // sort method 0: 52 + title

struct SkillListGroupingStrategy {
    u32 m_sortMethod;
    // The group key of a skill (skill id != 0).
    u32 (*GetGroupKey)(u32 skillId);
    // The sort code of the group of a skill as seen by the list's agent (0: none).
    u32 (*GetSortCode)(u32 skillId, u32 groupKey, u32 agentId);
    // The group's title, written into out (emptied first); returns out's data.
    const char16_t* (*GetTitle)(u32 skillId, u32 groupKey, u32 sortCode, TArray<char16_t>* out);
};

const SkillListGroupingStrategy* SkillListGetGroupingStrategy(u32 sortMethod);  // asserts "sortMethod < SKILL_LIST_SORT_METHODS"
