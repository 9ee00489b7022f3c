#include "Char/Cli/ChCliProcs.h"

namespace {

u32   NoMap() { return 0; }
u32   NoPlayer() { return 0; }
void* NoTeam(u32, u32) { return nullptr; }
void  NoTeamChange(void*, u32) {}
u32   NoItemType(u32) { return 0; }
void  NoView3(u32, u32, u32) {}
void  NoView2(u32, u32) {}
void  NoView1(u32) {}
u32   NoModeFlag() { return 0; }

constexpr ChCliMissionProcs   s_missionDefaults{NoMap, NoPlayer, NoTeam, NoTeamChange, NoTeamChange};
constexpr ChCliItemProcs      s_itemDefaults{NoItemType};
constexpr ChCliAgentViewProcs s_avDefaults{NoView3, NoView2, NoView1, NoView1, NoView1,
                                           NoView2, NoView3, NoView2, NoView1, NoModeFlag};

ChCliMissionProcs   s_mission = s_missionDefaults;
ChCliItemProcs      s_item = s_itemDefaults;
ChCliAgentViewProcs s_av = s_avDefaults;

template <class T>
void Fill(T* field, T given, T fallback) {
    *field = given ? given : fallback;
}

}  // namespace

void ChCliSetMissionProcs(const ChCliMissionProcs* procs) {
    const ChCliMissionProcs given = procs ? *procs : ChCliMissionProcs{};
    Fill(&s_mission.getMap, given.getMap, s_missionDefaults.getMap);
    Fill(&s_mission.getPlayerId, given.getPlayerId, s_missionDefaults.getPlayerId);
    Fill(&s_mission.getAgentTeam, given.getAgentTeam, s_missionDefaults.getAgentTeam);
    Fill(&s_mission.teamAddAgent, given.teamAddAgent, s_missionDefaults.teamAddAgent);
    Fill(&s_mission.teamRemoveAgent, given.teamRemoveAgent, s_missionDefaults.teamRemoveAgent);
}

void ChCliSetItemProcs(const ChCliItemProcs* procs) {
    const ChCliItemProcs given = procs ? *procs : ChCliItemProcs{};
    Fill(&s_item.getItemType, given.getItemType, s_itemDefaults.getItemType);
}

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
