// Inside the character view: the status, class and map bits several of the view's files read,
// and the small queries they share.
#pragma once

#include "AgentView/AvChar.h"
#include "AgentView/AvManager.h"
#include "Base/Rtl/Log.h"
#include "Item/Cli/ItemCli.h"

// Status bits of the stored data.
constexpr u32 AV_CHAR_STATUS_EFFECT_3 = 0x4;
constexpr u32 AV_CHAR_STATUS_PROP     = 0x200;
constexpr u32 AV_CHAR_STATUS_LYING    = 0x1000;
constexpr u32 AV_CHAR_STATUS_SEATED   = 0x2000;
constexpr u32 AV_CHAR_STATUS_KNEELING = 0x4000;
constexpr u32 AV_CHAR_STATUS_SHEATHED = 0x8000;
constexpr u32 AV_CHAR_CARRIED_MASK    = 0x7FFF0000;  // status bits 16-30: the carried item

// Class bits of the stored data.
constexpr u32 AV_CHAR_CLASS_ANIM_SET   = 0x200;
constexpr u32 AV_CHAR_CLASS_NON_PLAYER = 0x10 | 0x20 | 0x2000;  // henchman, hero and the rest

constexpr u32 AV_CHAR_MAP_FLAG_TEAMS     = 0x40000;  // a map whose players show team colours
constexpr u32 AV_CHAR_MODEL_EFFECT_FLASH = 8;

inline bool AvCharIsFocus(const CAvChar* view) {
    return (view->m_charFlags & AV_CHAR_FLAG_FOCUS) != 0;
}

// The item type of an item in hand; an empty hand (or an item the client does not know) has
// AV_HAND_EMPTY_TYPE.
inline u32 AvCharItemType(u32 item) {
    return item && ItemCliValidate(item) ? ItemCliGetData(item).type : AV_HAND_EMPTY_TYPE;
}

// The view of an agent for the calls of the game: null for agent 0 and for an agent without one.
inline CAvChar* AvCharApiFind(u32 agentId) {
    return agentId ? static_cast<CAvChar*>(ManagerFindChar(agentId)) : nullptr;
}

// The view an operation needs: the agent ids come from the game, so a missing one is logged.
inline CAvChar* AvCharApiNeed(u32 agentId, const char* what) {
    CAvChar* view = AvCharApiFind(agentId);
    if (!view)
        LogMsg(LOG_ERROR, "AgentView: %s for agent %u, which has no character view", what, agentId);
    return view;
}
