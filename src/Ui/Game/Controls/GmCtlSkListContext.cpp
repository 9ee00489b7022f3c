// Remembered group states of the skill lists.
#include "Ui/Game/Controls/GmCtlSkListContext.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliEntry.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Mission/Cli/MissionCli.h"

namespace {

constexpr u32 ATTRIBUTES = 51;  // attributes 0-50 are the groups of sort method 0
// User numbers are hero id plus one, so heroes 0 to 37 fill users 1 to 38. Hero 38 would need
// index 39, one past the end of s_users.
constexpr u32 HERO_ID_NO_USER = SkillListContext::SKILL_LIST_USERS - 1;  // hero id 38

using GroupHash = THash<SkillListGroupState, THashKeyVal<SkillListGroupKey>>;

// One user's memory. The table holds heap records made by CreateState, which stay allocated until
// Reset unlinks and deletes them.
struct User {
    GroupHash  states{LINK_OFFSET(SkillListGroupState, m_hashLink), 8};
    TArray<u32> attribBits{64};  // bit a: points in attribute a at the last update
};

User s_users[SkillListContext::SKILL_LIST_USERS];

const SkillListContext::Procs DEFAULT_PROCS = {
    CharCliAgentGetControlled, CharCliHeroGetByAgent, CharCliHeroEnum, CharCliHeroNext,
    CharCliAttribGet,          MissionCliGetPlayerId, FrameBroadcast,
};
SkillListContext::Procs s_listContextProcs = DEFAULT_PROCS;

// Must stay below s_users: objects of one file are destroyed in reverse order of declaration, so
// Reset still finds the tables alive when the program ends.
struct ContextTeardown {
    ~ContextTeardown() { SkillListContext::Reset(); }
} s_teardown;

// The state of a group without a record. Deck builder, sort method 0, key 17 gives 0; the same key
// under sort method 1, or key 51 and above, gives 1.
u32 DefaultExpanded(u32 prefType, u32 sortMethod, u32 groupKey) {
    return (prefType == GM_CTL_SKILL_LIST_PREF_DECK_BUILDER && sortMethod == 0 && groupKey < ATTRIBUTES) ? 0 : 1;
}

// The user of an agent whose list asks for its states: the controlled character or a hero.
u32 GetUser(u32 agentId) {
    if (agentId == s_listContextProcs.agentGetControlled())
        return 0;
    const CharCliActiveHero* hero = s_listContextProcs.heroGetByAgent(agentId);
    // An agent that is neither controlled nor a hero gets the out-of-range number and stops at the
    // assert. FindUser returns that number instead, for agents that come from game events.
    const u32 skillListUser = hero ? hero->hero + 1 : SkillListContext::SKILL_LIST_USERS;
    ASSERT_MSG(skillListUser < SkillListContext::SKILL_LIST_USERS,
               "skillListUser < SkillListContext::SKILL_LIST_USERS");
    return skillListUser;
}

// The same for the attribute update: SKILL_LIST_USERS for agents without a user.
u32 FindUser(u32 agentId) {
    // Has to come before the comparison: the controlled agent may itself be 0 (RefreshAll tests
    // for that), and 0 would then match as user 0.
    if (!agentId)
        return SkillListContext::SKILL_LIST_USERS;
    if (agentId == s_listContextProcs.agentGetControlled())
        return 0;
    const CharCliActiveHero* hero = s_listContextProcs.heroGetByAgent(agentId);
    if (!hero || hero->hero >= HERO_ID_NO_USER)
        return SkillListContext::SKILL_LIST_USERS;
    return hero->hero + 1;
}

SkillListGroupState* FindState(User& user, u32 prefType, u32 sortMethod, u32 groupKey) {
    const SkillListGroupKey key{prefType, sortMethod, groupKey};
    return user.states.Find(key);
}

// Both callers look for the record first and call this when there is none, so a key is never added
// twice.
SkillListGroupState* CreateState(User& user, u32 prefType, u32 sortMethod, u32 groupKey) {
    ASSERT_MSG(prefType < GM_CTL_SKILL_LIST_PREF_TYPES, "m_prefType < GM_CTL_SKILL_LIST_PREF_TYPES");
    ASSERT_MSG(sortMethod < SKILL_LIST_SORT_METHODS, "m_sortMethod < SKILL_LIST_SORT_METHODS");
    auto* record = new SkillListGroupState;
    record->SetKey({prefType, sortMethod, groupKey});
    record->m_prefType = prefType;
    record->m_sortMethod = sortMethod;
    record->m_groupKey = groupKey;
    // Starting from the default makes the first toggle flip what the list was showing: a collapsed
    // attribute group becomes expanded.
    record->m_expanded = DefaultExpanded(prefType, sortMethod, groupKey);
    user.states.Add(record, record->GetHash());
    return record;
}

// Words past the end of the array read as zero bits. Attribute 40 is bit 8 of word 1.
bool GetBit(const User& user, u32 attribute) {
    const u32 word = attribute / 32;
    return word < user.attribBits.Count() && (user.attribBits[word] >> (attribute % 32) & 1);
}

void SetUserAttribute(User& user, u32 attribute, bool set) {
    const u32 word = attribute / 32;
    const u32 mask = 1u << (attribute % 32);
    if (set) {
        *user.attribBits.GrowTo(word, true) |= mask;
        return;
    }
    if (word >= user.attribBits.Count())
        return;
    user.attribBits[word] &= ~mask;
    // Drops zero words from the end. With attribute 40 alone set there are two words; clearing it
    // leaves both zero, and the array becomes empty.
    while (user.attribBits.Count() && !*user.attribBits.Top())
        user.attribBits.DeleteLast();
}

}  // namespace

// Reading creates no record, so a group that was never toggled or followed costs nothing and keeps
// answering with the default.
u32 SkillListContext::IsGroupExpanded(u32 agentId, u32 prefType, u32 sortMethod, u32 groupKey) {
    if (!agentId || prefType == GM_CTL_SKILL_LIST_PREF_NONE)
        return 1;
    ASSERT_MSG(prefType < GM_CTL_SKILL_LIST_PREF_TYPES, "m_prefType < GM_CTL_SKILL_LIST_PREF_TYPES");
    ASSERT_MSG(sortMethod < SKILL_LIST_SORT_METHODS, "m_sortMethod < SKILL_LIST_SORT_METHODS");
    const SkillListGroupState* record = FindState(s_users[GetUser(agentId)], prefType, sortMethod, groupKey);
    return record ? record->m_expanded : DefaultExpanded(prefType, sortMethod, groupKey);
}

void SkillListContext::ToggleGroup(u32 agentId, u32 prefType, u32 sortMethod, u32 groupKey) {
    // Such groups always read as expanded: a stored state would never show, and its broadcast
    // would collapse the group until the list is rebuilt.
    if (!agentId || prefType == GM_CTL_SKILL_LIST_PREF_NONE)
        return;
    User&                user = s_users[GetUser(agentId)];
    SkillListGroupState* record = FindState(user, prefType, sortMethod, groupKey);
    if (!record)
        record = CreateState(user, prefType, sortMethod, groupKey);
    SetGroupExpanded(record, record->m_expanded ? 0 : 1, agentId);
}

void SkillListContext::SetGroupExpanded(SkillListGroupState* record, u32 expanded, u32 agentId) {
    ASSERT(record);
    if (record->m_expanded == expanded)
        return;
    // Stored before the broadcast, so a receiver that calls IsGroupExpanded meanwhile reads the
    // new state.
    record->m_expanded = expanded;
    SkillListGroupStateMsg msg{agentId, record->m_prefType, record->m_sortMethod, record->m_groupKey, expanded};
    s_listContextProcs.broadcast(UI_MSG_SKILL_LIST_GROUP_STATE_CHANGED, &msg, nullptr);
}

// Acts when an attribute goes from no points to some or back. Going from 3 to 5 points leaves the
// bit as it is and returns early, so a group the player toggled by hand keeps its state until the
// points reach or leave zero.
void SkillListContext::UpdateAttributeGroup(u32 user, u32 attribute, u32 agentId) {
    ASSERT_MSG(agentId, "currentAgentId");
    ASSERT(attribute < ATTRIBUTES);
    if (user >= SKILL_LIST_USERS)
        return;
    User&                     u = s_users[user];
    const CharCliAttribEntry* entry = s_listContextProcs.attribGet(agentId, attribute);
    const bool                has = entry && entry->baseValue;
    if (has == GetBit(u, attribute))
        return;
    SetUserAttribute(u, attribute, has);

    const u32            groupKey = attribute;  // sort method 0 groups attributes by themselves
    SkillListGroupState* record = FindState(u, GM_CTL_SKILL_LIST_PREF_DECK_BUILDER, 0, groupKey);
    if (!record) {
        if (!has)  // the default of an attribute group is collapsed
            return;
        // The new record starts collapsed, so SetGroupExpanded below sees a change from 0 to 1 and
        // broadcasts it.
        record = CreateState(u, GM_CTL_SKILL_LIST_PREF_DECK_BUILDER, 0, groupKey);
    }
    SetGroupExpanded(record, has ? 1 : 0, agentId);
}

void SkillListContext::OnAttributeSet(u32 agentId, u32 attribute) {
    // Filtered here because UpdateAttributeGroup asserts on the same range.
    if (attribute >= ATTRIBUTES)
        return;
    const u32 user = FindUser(agentId);
    if (user < SKILL_LIST_USERS)
        UpdateAttributeGroup(user, attribute, agentId);
}

void SkillListContext::RefreshUser(u32 agentId) {
    const u32 user = FindUser(agentId);
    if (user >= SKILL_LIST_USERS)
        return;
    // The test runs before the decrement, so the body sees 50 down to 0 and the unsigned counter
    // does not wrap inside the loop.
    for (u32 attribute = ATTRIBUTES; attribute-- > 0;)
        UpdateAttributeGroup(user, attribute, agentId);
}

void SkillListContext::RefreshAll() {
    if (const u32 controlled = s_listContextProcs.agentGetControlled())
        RefreshUser(controlled);
    u32 cursor = 0;
    for (const CharCliActiveHero* hero = s_listContextProcs.heroEnum(&cursor); hero; hero = s_listContextProcs.heroNext(&cursor))
        RefreshUser(hero->agent);
}

void SkillListContext::OnPlayerAgent(u32 agentId, u32 playerId) {
    if (playerId == s_listContextProcs.getPlayerId())
        RefreshUser(agentId);
}

// Sends no broadcast, so a list that is open keeps its look until it asks for the states again.
void SkillListContext::Reset() {
    for (User& user : s_users) {
        while (SkillListGroupState* record = user.states.Head()) {
            // The hash link is a member of the record, so the record leaves the table before its
            // memory is freed; Head then yields another one until the table is empty.
            user.states.Unlink(record);
            delete record;
        }
        user.attribBits.Clear();
    }
}

// The table is copied, so the caller's need not outlive the call.
void SkillListContext::SetProcsForTest(const Procs* procs) {
    s_listContextProcs = procs ? *procs : DEFAULT_PROCS;
}

bool SkillListContext::GetAttributeBitForTest(u32 user, u32 attribute) {
    return GetBit(s_users[user], attribute);
}

u32 SkillListContext::GetAttributeWordsForTest(u32 user) {
    return s_users[user].attribBits.Count();
}

u32 SkillListContext::GetRecordCountForTest(u32 user) {
    return s_users[user].states.Count();
}
