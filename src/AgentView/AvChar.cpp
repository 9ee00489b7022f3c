// The character view's stand-in.
#include "AgentView/AvChar.h"

u32 AvCharAllegianceBit(u32 allegiance) {
    constexpr u32 bits[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    return allegiance >= 1 && allegiance <= 6 ? bits[allegiance] : 0;
}

CAvChar::CAvChar(u32 agentId, u32 classId, u32 allegiance, u32 playerId)
    : CAvAgent(agentId, AV_TYPE_CHAR), m_class(classId), m_allegiance(allegiance), m_playerId(playerId) {}

bool CAvChar::Render(bool culled, float, TArray<HGrModel>*) {
    if (culled)
        return false;
    UpdateFade();
    return false;
}

u32 CAvChar::TestFilter(u32 mask, float* penalty) {
    if (penalty)
        *penalty = 0;
    return mask & (AvCharAllegianceBit(m_allegiance) | m_flags);
}

u32 AvCharViewGetAllegiance(const CAvAgent* view) {
    if (!view || view->m_type != AV_TYPE_CHAR)
        return AV_ALLEGIANCE_NONE;
    const CAvChar* ch = dynamic_cast<const CAvChar*>(view);
    return ch ? ch->m_allegiance : AV_ALLEGIANCE_NONE;
}
