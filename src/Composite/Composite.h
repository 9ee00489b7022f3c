// The composite system: the models of characters assembled from parts. A player character's
// model is one skeleton model whose geometry is combined from component meshes and whose
// textures are painted from component textures, tinted by skin, hair and dye colours; hand-held
// items are separate models linked to action points. A monster's model is a model file with an
// optional hue-shifted skin and extra geometry. The system also paints item icons, builds models
// of composite items alone and lists the archive files a set of composites needs.
//
//   Creation     CompositeCreatePlayer, CompositeCreateMonster, CompositeCreateMonsterFromFiles,
//                CompositeGetModel, CompositeSetDefault
//   Equipment    CompositeSetItem, CompositeGetSlotItem, CompositeGetLinkModel,
//                CompositeGetItemClassFlags, CompositeResetItems, CompositeSetComponentItem,
//                CompositeOnItemChanged
//   Appearance   CompositeSetAppearance, CompositeSetVisibility, CompositeSetTeamColor,
//                CompositeSetTabard, CompositeClearEmblem, CompositeAddAgentGeometry,
//                CompositeGetSummary (player composites only)
//   Items        CompositeCreateItemModel, CompositeGetGeometry, CompositeLoadItemIcon,
//                CompositeLoadIcon, CompositeLoadIconDyed, CompositeLoadUiTexture,
//                CompositeCreateEmblemTexture, CompositeDrawTeamEmblem, CompositeCreateCapeTexture,
//                CompositeDrawCape
//   Data         CompositeDataGetIds (Composite/Data), CompositeGetType, CompositeIsItem,
//                CompositeMatches, CompositeBuildManifest, CompositeBuildFullManifest
//   Module       CompositeInitialize, CompositeDestroy, CpsUpdatePending (the per-frame pump)
//
// Composites are reference-counted objects behind handles of the key "comp" (player composites
// of the type "HCompositePlayer", monsters "HComposite"); the handles returned carry a reference
// the caller closes with HandleClose. A null handle means the default composite where an
// operation says so. The player-only operations refuse a monster's handle with an Error line.
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"

HANDLE_DECLARE(HComposite);
HANDLE_DECLARE(HModel);  // Engine/Model/Model.h's
using HCompositePlayer = HComposite;
struct GuildTabard;

constexpr u32 COMPOSITE_HANDLE_KEY = HandleKey("comp");
constexpr u32 COMPOSITE_SLOTS      = 9;  // ITEM_EQUIP_SLOTS: 0-1 hands, 2-6 armour (4 the head), 7-8 costume
constexpr u32 COMPOSITE_SUMMARY_ITEMS = 5;

// CompositeCreatePlayer's flags.
constexpr u32 COMPOSITE_CREATE_ALT_SKELETON  = 0x1;  // the skeletons of part type 2 instead of 1
constexpr u32 COMPOSITE_CREATE_MODEL_FLAG_10 = 0x2;  // model flag 0x10 on the composite's model
constexpr u32 COMPOSITE_CREATE_SKELETAL_LINKS = 0x4;  // only skeletal models as link models

struct CompositeSummary {
    u32 appearance;
    u32 count;  // entries of the arrays below, 0..5
    u32 id[COMPOSITE_SUMMARY_ITEMS];        // composite items of the armour slots 4, 2, 6, 3, 5 (packed)
    u32 dye[COMPOSITE_SUMMARY_ITEMS];       // their 16-bit dyes
    u32 material[COMPOSITE_SUMMARY_ITEMS];  // with an explicit dye the material (43 for 0), else 0
};
static_assert(sizeof(CompositeSummary) == 17 * 4);

// ---- Creation and lifetime -------------------------------------------------------------------
// flags COMPOSITE_CREATE_*; resolution 0 full-size, 1 half-size textures. outModel and outScale
// may be null. Without any race, sex and profession that has its assets (no composite data
// loaded) the player is logged (Error) and gets an empty model without parts (nor the geometry
// of CompositeAddAgentGeometry).
HCompositePlayer CompositeCreatePlayer(u32 flags, u32 resolution, u32 appearance, const float* position,
                                       HModel* outModel, float* outScale);
HComposite CompositeCreateMonster(u32 agentId, u32 classId, const float* position, HModel* outModel,
                                  float* outScale);
HComposite CompositeCreateMonsterFromFiles(u32 modelFileId, u32 geometryFileId, const float* position,
                                           HModel* outModel, float* outScale);
HModel     CompositeGetModel(HComposite composite);
void       CompositeSetDefault(HComposite composite);  // null: no default

// ---- Equipment ---------------------------------------------------------------------------------
void   CompositeSetItem(HComposite composite, u32 slot, u32 itemId, u16 dye);  // itemId 0: none; dye 0: the item's
u32    CompositeGetSlotItem(HComposite composite, u32 slot);
HModel CompositeGetLinkModel(HComposite composite, u32 slot, bool second);  // null: none
u32    CompositeGetItemClassFlags(HComposite composite, u32 slot);
void   CompositeResetItems(HComposite composite);
void   CompositeSetComponentItem(HComposite composite, u32 compositeId, u16 dye, u8 material);
void   CompositeOnItemChanged(u32 itemId);

// ---- Player appearance (null: the default composite) ---------------------------------------------
// 0 when the change needs a new composite (profession, race or sex changed); *outScale (may be
// null) the scale of the appearance.
bool CompositeSetAppearance(HComposite composite, u32 appearance, float* outScale);
void CompositeSetVisibility(HComposite composite, u16 showBase, u16 hideBase, u16 showItem, u16 hideItem);
void CompositeSetTeamColor(HComposite composite, u32 teamColorId);
void CompositeSetTabard(HComposite composite, const GuildTabard* tabard, u32 teamColorId);
void CompositeClearEmblem(HComposite composite);
void CompositeAddAgentGeometry(HComposite composite, u32 agentId);
// false (and the whole record cleared) without a composite and a default.
bool CompositeGetSummary(HComposite composite, CompositeSummary* out);

// ---- Items outside a composite ---------------------------------------------------------------------
HModel     CompositeCreateItemModel(u32 itemId, const float* position);
u32        CompositeGetGeometry(u32 compositeId);
HGrTexture CompositeLoadItemIcon(u32 itemId);
HGrTexture CompositeLoadIcon(u32 fileId, u32 itemFlags);
HGrTexture CompositeLoadIconDyed(u32 fileId, u32 itemFlags, u16 dye, u8 material);
HGrTexture CompositeLoadUiTexture(u32 fileId);
HGrTexture CompositeCreateEmblemTexture(u32 resolution);
void       CompositeDrawTeamEmblem(HGrTexture target, u32 resolution, const GuildTabard* tabard, u32 teamColorId);
// The cape picture of guild tabards and team colours: the team emblem at full (highRes) or half
// resolution. CompositeDrawCape paints the tabard, or the team colour without one; asserts
// "teamColorId || tabard".
HGrTexture CompositeCreateCapeTexture(bool highRes);
void       CompositeDrawCape(HGrTexture texture, bool highRes, const GuildTabard* tabard, u32 teamColorId);

// ---- Data queries ------------------------------------------------------------------------------------
u32  CompositeGetType(u32 compositeId);  // 20 for id 0 and ids past the records
bool CompositeIsItem(u32 compositeId);
bool CompositeMatches(u32 compositeId, u32 profession, u32 type);
// Appends the files the listed composites need (every non-zero file of each record but DEV ones).
void CompositeBuildManifest(u32 count, const u32* compositeIds, TArray<u32>* files);
void CompositeBuildFullManifest(TArray<u32>* files);  // every record's, texture files as their companions

// ---- Module ------------------------------------------------------------------------------------------
void CompositeInitialize();  // reads archive file CONST_FILE_ID_COMPOSITE_DATA
void CompositeDestroy();     // purges the caches and releases the default composite
void CpsUpdatePending();     // once a frame: finishes the pending composites' work
