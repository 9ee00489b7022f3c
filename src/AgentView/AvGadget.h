// The gadget view: a gadget agent's view shows its kind's model, plays the activation and idle
// sequences, releases the items dropped into the gadget at the activation sequence's event,
// launches projectiles from its launch sequence whose impacts release the sink view's awaited
// actions, takes guild colours and team emblems into its blit textures, and can be made
// unselectable.
//
//   CAvGadget                   the view (AV_TYPE_GADGET); its operations serve the API's forwards
//   AvGadgetGetHighlight        the ring colour and art (the item view shares it)
//   AvGadgetAddDrop             an item waits in a gadget until its activation event
//   AvGadgetShutdown            frees the drop table (agent view shutdown)
//
// Two behaviours are kept as the game has them: a launch or impact trigger that a queued
// projectile or impact creates (when the gadget has none) stays out of the gadget's trigger list,
// so the next one creates another and a flush leaves it alone; and of the projectiles that share a
// launch trigger only the first flies, the others waiting in the gadget's actions until it
// flushes. Game thread only.
#pragma once

#include "AgentView/AvAgent.h"
#include "AgentView/AvTrigger.h"
#include "Base/Rtl/List.h"

constexpr u32 AV_GADGET_SEQ_ACTIVATE = 0x35E6AE29;
constexpr u32 AV_GADGET_SEQ_IDLE     = 0x36F05E31;
constexpr u32 AV_GADGET_SEQ_LAUNCH   = 0x6EBF21C4;
constexpr u32 AV_GADGET_POINT_LAUNCH = 0x884E;  // the action point projectiles leave from

constexpr u32 AV_GADGET_FLAG_BUSY         = 0x8000;   // the activation sequence runs
constexpr u32 AV_GADGET_FLAG_UNSELECTABLE = 0x20000;

constexpr u32 AV_GADGET_ACTION_PROJECTILE = 11;  // key, flight time, effect, x, y, plane
constexpr u32 AV_GADGET_ACTION_IMPACT     = 12;  // key

struct AgentPoint;

class CAvGadget : public CAvAgent {
public:
    CAvGadget(u32 agentId, u32 kindId);
    ~CAvGadget() override;

    int  GetHighlight(bool targeted, AvHighlight* out) override;
    void GetNameInfo(AvNameInfo* primary, AvNameInfo* secondary) override;
    void FlushPending() override;
    bool Render(bool culled, float elapsed, TArray<HGrModel>* drawList) override;
    u32  TestFilter(u32 mask, float* penalty) override;
    void OnTrigger(IAgentView::CTrigger* trigger) override;

    void Activate(u32 flags);
    void Idle(u32 flags);
    void Launch();
    // The target and flight time are checked as the API's callers give them (finite; a
    // negative time lands at once).
    void QueueProjectile(const AgentPoint& target, float flightTime, u32 effectId, u32 key);
    void QueueImpact(u32 key, u32 value);
    void SetUnselectable(bool on);
    void SetColor(u32 colorId);
    void ApplyTeamColor(u32 teamToken);

    TList<IAgentView::ActionChar> m_actions{LINK_OFFSET(IAgentView::ActionChar, queueLink)};
    u32                           m_kindId    = 0;
    u32                           m_kindFlags = 0;
    TList<IAgentView::CTrigger>   m_triggers{TRIGGER_LIST_OFFSET};

private:
    IAgentView::ActionChar* NewAction(u32 code);
    void                    FreeAction(IAgentView::ActionChar* action);
    IAgentView::CTrigger*   FirstTrigger(u32 type);
    void                    LaunchProjectile(IAgentView::ActionChar* action);
};

int  AvGadgetGetHighlight(bool targeted, AvHighlight* out);
void AvGadgetAddDrop(u32 itemAgentId, u32 gadgetAgentId);
void AvGadgetShutdown();
u32  AvGadgetGetDropCountForTest();  // pairs in the drop table
