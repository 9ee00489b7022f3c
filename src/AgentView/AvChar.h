// The character view as far as this module has it: a view of type AV_TYPE_CHAR with the class,
// allegiance and player id its creation gives. The character view's own subsystem (model from
// the composite, animation, actions, effects, equipment, drawing) is not built yet: until then
// the view follows its agent, draws nothing and is picked by its cylinder (stand-in, see
// docs/stand-ins.md).
#pragma once

#include "AgentView/AvAgent.h"

constexpr u32 AV_ALLEGIANCE_HOSTILE = 3;
constexpr u32 AV_ALLEGIANCE_NONE    = 7;  // what is answered without a character view

// The filter bit of allegiance 1..6 (0x1, 0x2, 0x8, 0x10, 0x40, 0x80); 0 for others.
u32 AvCharAllegianceBit(u32 allegiance);

class CAvChar : public CAvAgent {
public:
    CAvChar(u32 agentId, u32 classId, u32 allegiance, u32 playerId);

    bool Render(bool culled, float elapsed, TArray<HGrModel>* drawList) override;
    u32  TestFilter(u32 mask, float* penalty) override;

    u32 m_class      = 0;
    u32 m_allegiance = AV_ALLEGIANCE_NONE;
    u32 m_playerId   = 0;
};

// The allegiance of a character view (AV_ALLEGIANCE_NONE for any other view or none).
u32 AvCharViewGetAllegiance(const CAvAgent* view);
