/*
 * Holds the five live tables of function pointers through which the character client calls other
 * modules, and keeps every entry non-null. Each table starts as a copy of constant defaults. A
 * setter rewrites its whole table, taking the default wherever the given field is null, and the
 * accessors return references to the live tables, so callers can call through a field without
 * testing it first.
 */
#include "Char/Cli/ChCliProcs.h"

namespace {

u32   NoMap() { return 0; }
u32   NoPlayer() { return 0; }
// Null already at index 0 reads as past the last team, so a walk over an agent's teams ends before
// its first step.
void* NoTeam(u32, u32) { return nullptr; }
void  NoTeamChange(void*, u32) {}
u32   NoItemType(u32) { return 0; }
void  NoView3(u32, u32, u32) {}
void  NoView2(u32, u32) {}
void  NoView1(u32) {}
u32   NoModeFlag() { return 0; }
u32   NoChapters() { return 0; }
u32   NoInventory() { return 0; }
u32   NoEquipped(u32, u32) { return 0; }
// There is no return value to report a missing item, so all three words are written; otherwise the
// caller would read whatever its array held before.
void  NoLook(u32, u32 look[3]) { look[0] = look[1] = look[2] = 0; }
// The callback runs before this returns, so a caller must have its own state ready before it
// defers anything. The pointer is called untested and must not be null.
void  RunNow(void (*callback)()) { callback(); }
u32   NoTarget() { return 0; }
u32   NoneIgnored(const char16_t*) { return 0; }
void  NoChatLine(u32, const char16_t*) {}
void  NoViewCall(const CharCliViewCall*) {}
u32   NoQuantity(u32) { return 0; }
u32   NoAppearance() { return 0; }
void  NoMember(u32, u32) {}
const void* NoEntry(u32, u32) { return nullptr; }

// The initialisers are positional and must follow the field order of the struct. Several fields
// share a signature, so two swapped entries could still compile; NoMap serves both getMap and
// getMapId because each answers 0.
constexpr ChCliMissionProcs   s_missionDefaults{NoMap, NoPlayer, NoTeam, NoTeamChange, NoTeamChange,
                                                NoChapters, NoChapters, NoMap};
constexpr ChCliItemProcs      s_itemDefaults{NoItemType, NoInventory, NoEquipped, NoLook, NoQuantity};
// The stubs are chosen by signature, not by meaning: NoView2, for example, stands in for
// charSetClass, createChar, charSetRelation and statEffect.
constexpr ChCliAgentViewProcs s_avDefaults{NoView3, NoView2, NoView1, NoView1, NoView1,
                                           NoView2, NoView3, NoView2, NoView1, NoModeFlag,
                                           RunNow, NoTarget, NoView1, NoView2, NoView3, NoViewCall,
                                           NoView1, NoAppearance};
constexpr ChCliChatProcs      s_chatDefaults{NoneIgnored, NoChatLine};
constexpr ChCliPartyProcs     s_partyDefaults{NoMember, NoEntry, NoEntry};

// Copying constexpr tables makes these constant-initialised, so they are complete before any
// dynamic initialiser in the program runs, and a table installed that early is not overwritten.
ChCliMissionProcs   s_mission = s_missionDefaults;
ChCliItemProcs      s_item = s_itemDefaults;
ChCliAgentViewProcs s_av = s_avDefaults;
ChCliChatProcs      s_chat = s_chatDefaults;
ChCliPartyProcs     s_party = s_partyDefaults;

// T is deduced from all three arguments, so the field, the given function and the fallback must
// have exactly the same type.
template <class T>
void Fill(T* field, T given, T fallback) {
    *field = given ? given : fallback;
}

}  // namespace

// Null becomes a table of null fields, which puts every default back. A partial table does not add
// to an earlier one: after a call with only getMap set, the other seven fields are defaults again,
// even if a previous call had installed them.
void ChCliSetMissionProcs(const ChCliMissionProcs* procs) {
    const ChCliMissionProcs given = procs ? *procs : ChCliMissionProcs{};
    Fill(&s_mission.getMap, given.getMap, s_missionDefaults.getMap);
    Fill(&s_mission.getPlayerId, given.getPlayerId, s_missionDefaults.getPlayerId);
    Fill(&s_mission.getAgentTeam, given.getAgentTeam, s_missionDefaults.getAgentTeam);
    Fill(&s_mission.teamAddAgent, given.teamAddAgent, s_missionDefaults.teamAddAgent);
    Fill(&s_mission.teamRemoveAgent, given.teamRemoveAgent, s_missionDefaults.teamRemoveAgent);
    Fill(&s_mission.getChapterAccess, given.getChapterAccess, s_missionDefaults.getChapterAccess);
    Fill(&s_mission.getPvpChapterAccess, given.getPvpChapterAccess, s_missionDefaults.getPvpChapterAccess);
    Fill(&s_mission.getMapId, given.getMapId, s_missionDefaults.getMapId);
}

void ChCliSetItemProcs(const ChCliItemProcs* procs) {
    const ChCliItemProcs given = procs ? *procs : ChCliItemProcs{};
    Fill(&s_item.getItemType, given.getItemType, s_itemDefaults.getItemType);
    Fill(&s_item.getPlayerInventoryId, given.getPlayerInventoryId, s_itemDefaults.getPlayerInventoryId);
    Fill(&s_item.getEquippedItem, given.getEquippedItem, s_itemDefaults.getEquippedItem);
    Fill(&s_item.getItemLook, given.getItemLook, s_itemDefaults.getItemLook);
    Fill(&s_item.getQuantity, given.getQuantity, s_itemDefaults.getQuantity);
}

// Each field needs its own line here; one added to the struct without a Fill would keep its
// default whatever the caller installs.
void ChCliSetAgentViewProcs(const ChCliAgentViewProcs* procs) {
    const ChCliAgentViewProcs given = procs ? *procs : ChCliAgentViewProcs{};
    Fill(&s_av.charSetProfessions, given.charSetProfessions, s_avDefaults.charSetProfessions);
    Fill(&s_av.charSetClass, given.charSetClass, s_avDefaults.charSetClass);
    Fill(&s_av.charRestoreClass, given.charRestoreClass, s_avDefaults.charRestoreClass);
    Fill(&s_av.charDataReset, given.charDataReset, s_avDefaults.charDataReset);
    Fill(&s_av.agentRemove, given.agentRemove, s_avDefaults.agentRemove);
    Fill(&s_av.createChar, given.createChar, s_avDefaults.createChar);
    Fill(&s_av.createPlayer, given.createPlayer, s_avDefaults.createPlayer);
    Fill(&s_av.charSetRelation, given.charSetRelation, s_avDefaults.charSetRelation);
    Fill(&s_av.setFocusAgent, given.setFocusAgent, s_avDefaults.setFocusAgent);
    Fill(&s_av.getModeFlag, given.getModeFlag, s_avDefaults.getModeFlag);
    Fill(&s_av.callDeferred, given.callDeferred, s_avDefaults.callDeferred);
    Fill(&s_av.selectGetManualTarget, given.selectGetManualTarget, s_avDefaults.selectGetManualTarget);
    Fill(&s_av.setFocusMarker, given.setFocusMarker, s_avDefaults.setFocusMarker);
    Fill(&s_av.statEffect, given.statEffect, s_avDefaults.statEffect);
    Fill(&s_av.statEffectSelect, given.statEffectSelect, s_avDefaults.statEffectSelect);
    Fill(&s_av.charOnValue, given.charOnValue, s_avDefaults.charOnValue);
    Fill(&s_av.selectSetTarget, given.selectSetTarget, s_avDefaults.selectSetTarget);
    Fill(&s_av.getDefaultAppearance, given.getDefaultAppearance, s_avDefaults.getDefaultAppearance);
}

void ChCliSetChatProcs(const ChCliChatProcs* procs) {
    const ChCliChatProcs given = procs ? *procs : ChCliChatProcs{};
    Fill(&s_chat.isIgnored, given.isIgnored, s_chatDefaults.isIgnored);
    Fill(&s_chat.postMessage, given.postMessage, s_chatDefaults.postMessage);
}

void ChCliSetPartyProcs(const ChCliPartyProcs* procs) {
    const ChCliPartyProcs given = procs ? *procs : ChCliPartyProcs{};
    Fill(&s_party.setMemberAgent, given.setMemberAgent, s_partyDefaults.setMemberAgent);
    Fill(&s_party.getPlayerEntry, given.getPlayerEntry, s_partyDefaults.getPlayerEntry);
    Fill(&s_party.getAgentEntry, given.getAgentEntry, s_partyDefaults.getAgentEntry);
}

// The reference follows later setter calls, whereas a copy of the table would keep the old
// functions.
const ChCliPartyProcs& ChCliParty() {
    return s_party;
}

const ChCliChatProcs& ChCliChat() {
    return s_chat;
}

const ChCliMissionProcs& ChCliMission() {
    return s_mission;
}

const ChCliItemProcs& ChCliItem() {
    return s_item;
}

const ChCliAgentViewProcs& ChCliAv() {
    return s_av;
}
