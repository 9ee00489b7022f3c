// The composite base class and the monster composite: the composite's model, the item of each
// of the nine equipment slots, hand-held items shown as models linked at four action points, and
// the costume rules by which a costume body or head replaces the armour that is shown.
//
//   CICompositeBase      the slots, link models and costume overrides every composite has
//   CICompositeMonster   a monster: a model file with an optional hue-shifted skin
//   CompositeCreateMonsterModel   the model of a monster class for an agent
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Composite/Composite.h"
#include "Item/Cli/ItemCli.h"

#include <list>

constexpr u32 COMPOSITE_LINK_POINTS = 4;
constexpr u32 COMPOSITE_NO_SLOT     = 9;  // a link point that shows nothing
constexpr u32 COMPOSITE_LINK_NONE   = 0xFF;  // GetSlotLink: the item shows at no point
constexpr u32 COMPOSITE_LINK_BOTH   = 0xFE;  // GetSlotLink: points 0 and 1

class CICompositeBase : public CRefObject {
public:
    CICompositeBase();  // joins the all-composites list
    // Releases the model and the link models and leaves both lists; the last composite to go
    // purges the texture caches.
    ~CICompositeBase() override;

    virtual u32  GetItemClassFlags(u32 slot);
    virtual void SetSlot(u32 slot);      // the slot's new item shows at its link point
    virtual void RefreshSlot(u32 slot);  // the slot's look changed (its dye)
    virtual void RemoveItem(u32 slot);   // the slot's item (still stored) goes away
    virtual u32  Update();               // the pump's step: non-zero when nothing is left to do
    virtual bool AcceptLinkModel(HModel model);
    virtual u32  GetProfession() const;  // COMPOSITE_PROFESSION_NONE: the costume rules stay off

    // Puts an item (0: none) into a slot with a dye (0: the item's own); slot below 9.
    void SetSlotItem(u32 slot, u32 itemId, u16 dye);
    void RefreshCostumeSlots(u32 slot);
    void SetLink(u32 point, u32 slot);  // point COMPOSITE_LINK_BOTH sets 0 and 1
    u32  GetSlotLink(u32 slot) const;   // 0..3, COMPOSITE_LINK_BOTH or COMPOSITE_LINK_NONE
    const ItemData& GetSlotItemData(u32 slot) const;
    // Whether an item of these data shows as the slot's stored item does: both composite items or
    // neither, at the same link point (none without a file).
    bool ShowsAlike(u32 slot, const ItemData& data) const;
    HModel GetLinkModel(u32 slot, bool second) const;  // a new handle, or null
    void   Queue();    // into the pending list (to its tail when already there)
    void   Unqueue();  // out of the pending list
    bool   IsPending() const { return m_pending; }

    HModel   m_model = nullptr;
    u32      m_linkInvalid = 0;  // bit per link point: rebuild its link model
    HModel   m_linkModels[COMPOSITE_LINK_POINTS] = {};
    u8       m_linkSlot[COMPOSITE_LINK_POINTS];
    ItemData m_slotItemData[COMPOSITE_SLOTS] = {};
    u32      m_slotItemId[COMPOSITE_SLOTS]   = {};
    u32      m_slotOverride[COMPOSITE_SLOTS] = {};  // costume override file ids

private:
    std::list<CICompositeBase*>::iterator m_allLink;
    std::list<CICompositeBase*>::iterator m_pendingLink;
    bool                                  m_pending = false;
};

class CICompositeMonster : public CICompositeBase {
public:
    ~CICompositeMonster() override = default;
};

// The model of monster class classId for agentId (Error line and an empty model for a class the
// character client does not know); every monster of a class made while the skin cache holds the
// class's skin shares it.
HModel CompositeCreateMonsterModel(u32 agentId, u32 classId, const float* position);
// A monster scale byte (bits 24-31 of its appearance) as a model scale; a byte below 5 (outside
// data the views cannot scale by) is logged and read as 100.
float CompositeMonsterScale(u32 appearance, bool* applies);
