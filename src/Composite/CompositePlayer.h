// The player composite: the composite of every character the server describes by an appearance
// word (players, heroes, henchmen, preview dolls, mannequins). One model made from a skeleton
// file, its geometry combined from up to sixteen component meshes (eight base components from the
// appearance, eight item components from worn composite items) and its three composite textures
// painted from the components' textures; the skeleton, face, hair and colours come from the
// appearance word, the scale from its height, and costumes hide what they cover.
//
//   CICompositePlayer         the composite
//   CompositeAppearanceScale  the model scale of an appearance
//   CompositeFindAssets       the (race, sex, profession) the data file has every asset for
//   GetCompositeGeometry, CreateItemModel   composite items without a composite
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Composite/CompositeBase.h"
#include "Composite/CompositeComponent.h"

struct GuildTabard;

constexpr u32 COMPOSITE_POSITIONS = 8;  // component positions 0..7

class CICompositePlayer : public CICompositeBase {
public:
    // flags COMPOSITE_CREATE_*, resolution 0 or 1. The appearance's (race, sex, profession)
    // without assets is substituted by the next one that has them (logged once).
    CICompositePlayer(u32 flags, u32 resolution, u32 appearance, const float* position, float* outScale);
    ~CICompositePlayer() override;

    u32  GetItemClassFlags(u32 slot) override;
    void SetSlot(u32 slot) override;
    void RefreshSlot(u32 slot) override;
    void RemoveItem(u32 slot) override;
    u32  Update() override;
    bool AcceptLinkModel(HModel model) override;
    u32  GetProfession() const override { return m_profession; }

    // Wears a composite item in its component (refused with an Error line for another
    // profession, a DEV record or a type without a component).
    void SetItem(u32 compositeId, u16 dye, u32 itemFlags, u8 material);
    void ResetItems();
    void SetVisibility(u16 showBase, u16 hideBase, u16 showItem, u16 hideItem);
    bool SetAppearance(u32 appearance, float* outScale);
    void SetEmblem(u32 teamColorId, const GuildTabard* tabard);
    void ClearEmblem();
    void AddAgentGeometry(u32 agentId);

    u32                  m_appearance = 0;
    CICompositeComponent m_componentBase[COMPOSITE_POSITIONS];
    u32                  m_geometryFlags[2 * COMPOSITE_POSITIONS] = {};
    u8                   m_componentClassIndex[COMPOSITE_POSITIONS] = {};
    CICompositeComponent m_componentItem[COMPOSITE_POSITIONS];
    u16                  m_rebuildGeometry = 0xFFFF;
    u16                  m_rebuildTexture  = 0xFFFF;
    u32                  m_pendingTextures = 0;
    u16                  m_showBase = 0xFFFF;
    u16                  m_showItem = 0xFFFF;
    u32                  m_flags = 0;
    u32                  m_profession = 1;
    u32                  m_resolution = 0;
    u32                  m_race = 0;
    u32                  m_sex = 0;

private:
    bool m_composited = false;  // m_model is the skeleton model that takes combined geometry

    void SetBaseComponents();
    void SetBase(u32 position, u32 id, bool trackPlaceholder);
    void ChangeMasks(u16 showBase, u16 hideBase, u16 showItem, u16 hideItem);
    void Rebuild(u16 geometry, u16 texture);
    u32  PickFace() const;
    u32  PickHairStyle() const;
    const u8* PickHairColour() const;  // null: no choices
    const u8* PickSkinColour() const;
};

float CompositeAppearanceScale(u32 appearance, u32 sex, u32 profession);
// Whether the data file holds every asset of (race, sex, profession); logs what is missing when
// verbose. Asserts race < 3, sex < 2 and profession < 11.
bool CompositeCheckAssets(u32 race, u32 sex, u32 profession, bool verbose);
// Whether any (race, sex, profession 1..10) of the data file has its assets.
bool CompositeAnyAssets();
u32    GetCompositeGeometry(u32 compositeId, const CICompositePlayer* player);
HModel CreateItemModel(const CICompositePlayer* player, u32 itemId, const float* position);
