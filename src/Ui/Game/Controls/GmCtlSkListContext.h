// Remembered group states of the skill lists: for the controlled character (user 0) and each
// hero (user hero id + 1), whether a group of a list is expanded, by preference type (the window
// showing the list), sort method and group key; the deck builder's attribute groups follow the
// attribute points.
//
//   SkillListContext   IsGroupExpanded, ToggleGroup, SetGroupExpanded, UpdateAttributeGroup,
//                      OnAttributeSet, RefreshUser, RefreshAll, OnPlayerAgent, Reset
//   SkillListGroupStateMsg   payload of UI_MSG_SKILL_LIST_GROUP_STATE_CHANGED
//
// One instance lives for the whole program; its states are never saved.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Hash.h"

struct CharCliActiveHero;
struct CharCliAttribEntry;

constexpr u32 GM_CTL_SKILL_LIST_PREF_TYPES = 5;  // 5 itself: the list has no preference type
constexpr u32 GM_CTL_SKILL_LIST_PREF_NONE = 5;
constexpr u32 GM_CTL_SKILL_LIST_PREF_DECK_BUILDER = 1;
constexpr u32 SKILL_LIST_SORT_METHODS = 8;

// Broadcast with p1 pointing to it when a group's state changes.
struct SkillListGroupStateMsg {
    u32 agentId;
    u32 prefType;
    u32 sortMethod;
    u32 groupKey;
    u32 expanded;

    bool operator==(const SkillListGroupStateMsg&) const = default;
};
static_assert(sizeof(SkillListGroupStateMsg) == 20);

struct SkillListGroupKey {
    u32 m_prefType;
    u32 m_sortMethod;
    u32 m_groupKey;
};
static_assert(sizeof(SkillListGroupKey) == 12);

struct SkillListGroupState : THashKeyVal<SkillListGroupKey> {
    THashLink<SkillListGroupState> m_hashLink;
    u32                            m_prefType = 0;
    u32                            m_sortMethod = 0;
    u32                            m_groupKey = 0;
    u32                            m_expanded = 0;
};

class SkillListContext {
public:
    static constexpr u32 SKILL_LIST_USERS = 39;

    // 1 when agentId is 0 or prefType is GM_CTL_SKILL_LIST_PREF_NONE; else the stored state or
    // the default (deck builder attribute groups of sort method 0 collapsed, others expanded).
    static u32  IsGroupExpanded(u32 agentId, u32 prefType, u32 sortMethod, u32 groupKey);
    // Flips the group's state, creating its record with the default first. A group that always
    // reads as expanded (agent 0, no preference type) is left alone.
    static void ToggleGroup(u32 agentId, u32 prefType, u32 sortMethod, u32 groupKey);
    // Stores a changed state and broadcasts UI_MSG_SKILL_LIST_GROUP_STATE_CHANGED.
    static void SetGroupExpanded(SkillListGroupState* record, u32 expanded, u32 agentId);
    // Follows the agent's points in the attribute (user < SKILL_LIST_USERS, else nothing).
    static void UpdateAttributeGroup(u32 user, u32 attribute, u32 agentId);
    // An attribute of an agent was set or changed: the update for the agent's user; agents that
    // are neither the controlled character nor an active hero, and attributes above 50, are
    // ignored.
    static void OnAttributeSet(u32 agentId, u32 attribute);
    static void RefreshUser(u32 agentId);  // attributes 50 down to 0
    static void RefreshAll();              // the controlled character and every active hero
    static void OnPlayerAgent(u32 agentId, u32 playerId);  // refreshes the local player's agent
    static void Reset();                   // forgets every state and attribute bit

    // The calls into the character and mission clients (defaults: the clients' own).
    struct Procs {
        u32 (*agentGetControlled)();                            // CharCliAgentGetControlled
        const CharCliActiveHero* (*heroGetByAgent)(u32 agent);  // CharCliHeroGetByAgent
        const CharCliActiveHero* (*heroEnum)(u32* cursor);      // CharCliHeroEnum
        const CharCliActiveHero* (*heroNext)(u32* cursor);      // CharCliHeroNext
        const CharCliAttribEntry* (*attribGet)(u32 agent, u32 attrib);  // CharCliAttribGet
        u32 (*getPlayerId)();                                   // MissionCliGetPlayerId
        void (*broadcast)(u32 msgId, void* p1, void* p2);       // FrameBroadcast
    };
    static void SetProcsForTest(const Procs* procs);  // null restores the defaults
    // Test view: the stored bit of an attribute, and the user's word count.
    static bool GetAttributeBitForTest(u32 user, u32 attribute);
    static u32  GetAttributeWordsForTest(u32 user);
    static u32  GetRecordCountForTest(u32 user);
};
