// The item view: an item lying on the ground. It shows the item's model (a composite item model or
// the item's own file tinted by its dye) with a sparkle marker, plays drop and pick-up sounds by
// item type, shows items reserved for another player in grey without a proximity name tag, can
// wait hidden until its dropper (a gadget at its activation event, a character) lets it fall with
// the drop animation, and disappears when its owner's pick-up animation takes it.
//
//   CAvItem                       the view (AV_TYPE_ITEM)
//   AvItemWaitForGadget           an item agent whose view must wait for its dropper
//   AvItemStartDrop               the dropper lets it fall (the view is ManagerFindItem's answer)
//   AvItemRelease                 the dropper lets an item agent go: its view falls, or shows when made
//   AvItemMarkPickup, AvItemPickedUp   a character's pick-up: marked, then finished
//   AvItemPickerGone              a picker's view went before its pick-up finished
//   AvItemRemove                  destroys a view unless it is being picked up
//   AvItemRefreshNameSuppression  every item view, when the focus agent changes
//   AvItemShutdown                frees the module's tables
//
// Game thread only.
#pragma once

#include "AgentView/AvAgent.h"
#include "Base/Os/Types.h"

constexpr u32 AV_ITEM_FLAG_SHOWN   = 0x8000;   // on the ground and drawn
constexpr u32 AV_ITEM_FLAG_PICKUP  = 0x10000;  // in the pick-up table
constexpr u32 AV_ITEM_MARKER_FILE  = 23098;
constexpr u32 AV_ITEM_DROP_FILE    = 84584;
constexpr u32 AV_ITEM_DROP_POINT   = 0x8EBF;      // the drop model's action point holding the item
constexpr u32 AV_ITEM_SEQUENCE     = 0x303E5306;  // the item model's resting sequence
constexpr u32 AV_ITEM_FILTER_OWN   = 0x1000000;   // filter bit: refuse items reserved for another agent

class CAvItem : public CAvAgent {
public:
    CAvItem(u32 agentId, u32 itemId);
    ~CAvItem() override;

    int  GetHighlight(bool targeted, AvHighlight* out) override;
    void GetNameInfo(AvNameInfo* primary, AvNameInfo* secondary) override;
    void Update(float elapsed) override;
    void FlushPending() override {}
    bool HitTest(const Vec3* origin, const Vec3* dir, float* distance) override;
    bool Render(bool culled, float elapsed, TArray<HGrModel>* drawList) override;
    u32  TestFilter(u32 mask, float* penalty) override;
    void OnTrigger(IAgentView::CTrigger* trigger) override;

    void BuildModel();
    void RebuildModel();
    void StartDrop(bool animate);
    void Land();
    void SetOwner(u32 ownerAgentId);
    void MarkPickup(u32 ownerAgentId);
    void RefreshNameSuppression();

    u32    m_owner = 0;  // the agent the item is reserved for, 0 = anyone
    u32    m_itemId = 0;
    HModel m_dropModel = nullptr;
    HModel m_marker = nullptr;
    IAgentView::CTrigger* m_dropTrigger = nullptr;  // pending while the drop model plays
};

void AvItemWaitForGadget(u32 itemAgentId);
void AvItemStartDrop(CAvAgent* itemView, bool animate);
void AvItemRelease(u32 itemAgentId);
void AvItemMarkPickup(CAvAgent* itemView, u32 ownerAgentId);
void AvItemPickedUp(u32 ownerAgentId);
// The items the character was picking up go at once, without the pick-up's sound and broadcast,
// as an item a picker without a view takes does.
void AvItemPickerGone(u32 ownerAgentId);
void AvItemRemove(CAvAgent* itemView);
void AvItemRefreshNameSuppression();
void AvItemShutdown();
// The drop and pick-up sound files of an item type.
u32 AvItemDropSound(u32 itemType);
u32 AvItemPickUpSound(u32 itemType);
