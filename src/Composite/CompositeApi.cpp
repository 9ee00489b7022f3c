// The composite system's API: handles, module state, the pump, icons and manifests.
#include "Composite/Composite.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Composite/CompositeBase.h"
#include "Composite/CompositeCache.h"
#include "Composite/CompositePaint.h"
#include "Composite/CompositePlayer.h"
#include "Composite/CompositePriv.h"
#include "Const/ConstFileIds.h"
#include "Const/ConstItemColor.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Item/Cli/ItemCli.h"
#include "Item/Cli/ItemCliProcs.h"
#include "Item/UiTexture.h"
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliProcs.h"

#include <iterator>

namespace {

constexpr u32 ICON_TEXTURE_FLAGS = 112, ICON_MASK_FLAGS = 2, ICON_SIZE = 64;
constexpr u32 ICON_FALLBACK_TEXTURE = 54560, ICON_FALLBACK_MASK = 54561;
constexpr u32 NO_TYPE = 20;

// ---- The services the system reads ----------------------------------------------------------------
u32 DefaultItemExists(u32 itemId) {
    return ItemCliValidate(itemId);
}
const ItemData* DefaultItemGetData(u32 itemId) {
    return &ItemCliGetData(itemId);
}
const CharCliCharInfo* DefaultClassGetInfo(u32 classId) {
    const u32 base = classId & CHAR_CLASS_BASE_MASK;
    // Class ids with a base other than monster or player give null and do not reach the character
    // client.
    if (base != CHAR_CLASS_MONSTER_BASE && base != CHAR_CLASS_PLAYER_BASE)
        return nullptr;
    return CharCliClassGetCharInfo(classId);
}
HGrTexture DefaultEnvironmentCube(u32 kind) {
    return (HGrTexture)MapGetCubeMapByIndex(kind);
}

// The entries match the members of CompositeServices by position, so a new service has to go in at
// the same place in both.
constexpr CompositeServices s_defaultServices = {
    DefaultItemExists,       DefaultItemGetData,        DefaultClassGetInfo, CharCliAgentGetCharInfo,
    CharCliCharacterEnumCompositeData, MissionCliGetConfigValue, MissionCliGetMap, ModelGetLinkScale,
    ModelSetOption,          DefaultEnvironmentCube,
};
// A copy of the table, so one set by a test need not outlive the call that sets it.
CompositeServices s_services = s_defaultServices;
// Read only for the shutdown log line; no operation here refuses to run because of it.
bool              s_started  = false;

// ---- Handles ----------------------------------------------------------------------------------------
CICompositeBase* Lookup(HComposite handle) {
    CICompositeBase* composite = HandleGetObjectAs<CICompositeBase>(handle, COMPOSITE_HANDLE_KEY);
    ASSERT_MSG(composite, "ptr");
    return composite;
}

CICompositeBase* LookupOrDefault(HComposite handle) {
    if (handle)
        return Lookup(handle);
    // A null handle is valid only while a default is set. CompositeGetSummary does not come
    // through here because it reports a missing default as false instead of asserting.
    CICompositeBase* composite = ICompositeState().controlled;
    ASSERT_MSG(composite, "composite || s_controlledPlayer");
    return composite;
}

// Both kinds of composite share the key: the player-only operations refuse a monster.
CICompositePlayer* AsPlayer(CICompositeBase* composite, const char* operation) {
    // The cast also gives null for a null composite, but the callers have dealt with that case
    // before, so null here means a monster. They must test the result, since the refusal is logged
    // and not asserted.
    auto* player = dynamic_cast<CICompositePlayer*>(composite);
    if (!player)
        LogMsg(LOG_ERROR, "Composite: %s needs a player composite (HCompositePlayer); a monster was given", operation);
    return player;
}

CICompositePlayer* Player(HComposite handle, const char* operation) {
    return AsPlayer(LookupOrDefault(handle), operation);
}

HComposite MakeHandle(CICompositeBase* composite, const char* typeName) {
    return (HComposite)HandleCreate(composite, typeName, COMPOSITE_HANDLE_KEY, nullptr, nullptr);
}

void CompositeApiHand(CICompositeBase* composite, HModel* outModel) {
    // The caller gets a handle of its own, to be closed separately from the composite's handle.
    if (outModel)
        *outModel = (HModel)HandleDuplicate(composite->m_model);
}

// The table adapters of the lower modules' calls up.
void ItemManifest(u32 count, const u32* ids, std::vector<u32>* files) {
    TArray<u32> list;
    CompositeBuildManifest(count, ids, &list);
    // Appended behind what the vector already holds, so several manifests can be gathered in one
    // list.
    files->insert(files->end(), list.Ptr(), list.Ptr() + list.Count());
}
void MissionManifest(std::vector<u32>* files, u32 count, const u32* ids) {
    ItemManifest(count, ids, files);
}
void MissionFullManifest(std::vector<u32>* files) {
    TArray<u32> list;
    CompositeBuildFullManifest(&list);
    files->insert(files->end(), list.Ptr(), list.Ptr() + list.Count());
}

HGrTexture LoadFile(u32 fileId, u32 flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    return GrTextureLoad(path, flags);
}

// Gives the icon of an item or file, owned by the caller. With ITEM_FLAG_COMPOSITE the id is a
// composite id and is first turned into its geometry file, for the default player if there is one.
// The picture and its dye mask then come from that model file; if the dye changes anything, a
// tinted copy is laid over the picture through the mask.
HGrTexture LoadUiTexture(u32 fileId, u32 itemFlags, u16 dye, u8 material) {
    if (itemFlags & ITEM_FLAG_COMPOSITE)
        fileId = GetCompositeGeometry(fileId, dynamic_cast<CICompositePlayer*>(ICompositeState().controlled));
    char16_t path[FILE_ID_PATH_CHARS];
    // Zero skips the path check, which would log an error of its own. A refused id becomes zero
    // and so takes the same white fallback.
    if (fileId && !ICompositeFilePath(fileId, path, "item icon"))
        fileId = 0;
    if (!fileId) {
        LogMsg(LOG_ERROR, "LoadUiTexture(): Composite %u does not have geometry.", fileId);
        const u32 white = 0xFFFFFFFF;
        return GrTextureCreateColor(&white);
    }
    HGrTexture texture = nullptr, mask = nullptr;
    UiTextureLoadFromModel(path, &texture, ICON_TEXTURE_FLAGS, &mask, ICON_MASK_FLAGS);
    // A mask may not come without a picture. When the picture is missing, both variables are
    // therefore null and the fallbacks can be assigned without losing an open handle.
    ASSERT_MSG(texture || !mask, "texture || !maskTexture");
    if (!texture) {
        texture = LoadFile(ICON_FALLBACK_TEXTURE, ICON_TEXTURE_FLAGS);
        mask    = LoadFile(ICON_FALLBACK_MASK, ICON_TEXTURE_FLAGS);
        LogMsg(LOG_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
    }
    // A picture without a mask has no part marked for dyeing, so it is returned as loaded and the
    // dye is ignored.
    if (!mask)
        return texture;
    // This dye would change nothing, so the loaded picture serves as the icon and the mask is
    // closed because nobody else will do so.
    if (ConstItemColorIsIdentity(dye, itemFlags)) {
        HandleClose(mask);
        return texture;
    }
    ConstColorAdjust c{};
    ConstItemColorUnpack(dye, itemFlags, material, &c);
    const u32  at[2] = {0, 0};
    // The colours are changed on a duplicate because the undyed picture is still needed as the
    // base of the icon.
    HGrTexture tinted = GrTextureDuplicate(texture);
    GrTextureAdjust(tinted, c.brightness, c.contrast, c.hue, c.saturation, c.value);
    // The mask becomes the alpha of the tinted copy. This has to happen before that copy is laid
    // over the icon, where the alpha decides which parts take the dye.
    GrTextureCopy(tinted, at, mask, COMPOSITE_COPY_MASK_TO_ALPHA);
    const u32  dims[2] = {ICON_SIZE, ICON_SIZE};
    HGrTexture icon    = GrTextureCreateEmpty(GR_FORMAT_DXT3, dims, 0, ICON_TEXTURE_FLAGS);
    // The undyed picture goes in first, so that it stays visible wherever the mask keeps the tint
    // out. From here on the new icon holds the result and the three working textures are closed in
    // turn.
    GrTextureCopy(icon, at, texture, 0);
    HandleClose(texture);
    GrTextureCopy(icon, at, tinted, COMPOSITE_BLT_OVER_KEEP_ALPHA);
    HandleClose(tinted);
    HandleClose(mask);
    return icon;
}

// Every non-zero file of a record that is not DEV, as file ids or their companions.
void AppendFiles(const CompositeRecord& record, bool companions, TArray<u32>* files) {
    for (u32 slot = 0; slot < COMPOSITE_FILES; ++slot) {
        const u32 file = record.file[slot];
        if (!file)
            continue;
        // Only this file is skipped; the record's other files are still listed.
        if (file & FILE_ID_RESERVED_BIT) {
            LogMsg(LOG_ERROR, "Composite: file id 0x%x of a record is not an archive file id", file);
            continue;
        }
        if (companions) {
            // The full manifest lists files whether or not they are present. In a flagged slot it
            // names the companion, which is the next id: file 1000 is listed as 1001. The other
            // mode lists the id itself, and only if the file is not present yet. Neither mode
            // looks for duplicates, so a file used by two records is added twice.
            files->Add(CompositeDataFileFlag(slot) ? file + 1 : file);
        } else if (!CompositeDataIsPresent(file)) {
            files->Add(file);
        }
    }
}

// Loads the records and then checks that they are of use. A file that was read without error but
// gives no character its assets is treated as corrupt: the records are freed, the file is deleted
// from the archive and the archive is flushed. A failure reported by the loader itself is passed
// on without deleting anything.
ECompositeDataResult LoadData(u32 fileId) {
    const ECompositeDataResult result = CompositeDataLoadFile(fileId);
    if (result != COMPOSITE_DATA_LOADED)
        return result;
    if (CompositeAnyAssets())
        return COMPOSITE_DATA_LOADED;
    LogMsg(LOG_ERROR, "Composite data file %u gives no character its assets: deleted", fileId);
    CompositeDataFree();
    FileDelete(nullptr, fileId);
    FileArchiveFlush(nullptr, 1);
    return COMPOSITE_DATA_CORRUPT;
}

}  // namespace

// ---- Shared with the system's files -----------------------------------------------------------------

CompositeModule& ICompositeState() {
    // Built on the first call, so code running during static initialisation can use it whatever
    // the order of the files. It holds the default composite, the list of live composites and the
    // queue of pending ones.
    static CompositeModule s_state;
    return s_state;
}

const CompositeServices& ICompositeServices() {
    return s_services;
}

const CompositeRecord* ICompositeRecord(u32 id, const char* what) {
    u32 count = 0;
    CompositeDataGetRecords(&count);
    // Id 0 stands for no composite, so with 10 records the ids 1 to 9 are accepted. With no
    // records every id is refused, and callers have to be ready for null.
    if (!id || id >= count) {
        LogMsg(LOG_ERROR, "Composite: %s names composite id %u, not in the data file (%u records)", what, id, count);
        return nullptr;
    }
    return CompositeDataGetRecord(id);
}

bool ICompositeFilePath(u32 fileId, char16_t path[], const char* what) {
    // On failure path is left unwritten, so the caller must not read it unless the result is true.
    // It needs room for FILE_ID_PATH_CHARS characters.
    if (!fileId || (fileId & FILE_ID_RESERVED_BIT) || fileId > FILE_ID_MAX) {
        LogMsg(LOG_ERROR, "Composite: %s file id 0x%x is not an archive file id", what, fileId);
        return false;
    }
    MakeArchiveFilePath(fileId, path);
    return true;
}

void CompositeSetServicesForTest(const CompositeServices* services) {
    s_services = services ? *services : s_defaultServices;
}

void CompositeGetLiveCountForTest(u32* live, u32* pending) {
    *live    = (u32)ICompositeState().all.size();
    *pending = (u32)ICompositeState().pending.size();
}

ECompositeDataResult CompositeLoadDataForTest(u32 fileId) {
    return LoadData(fileId);
}

// ---- Creation and lifetime ------------------------------------------------------------------------------

HCompositePlayer CompositeCreatePlayer(u32 flags, u32 resolution, u32 appearance, const float* position,
                                       HModel* outModel, float* outScale) {
    // There is no matching delete: the object lives by its reference count, and the handle
    // returned carries the caller's reference.
    auto* player = new CICompositePlayer(flags, resolution, appearance, position, outScale);
    CompositeApiHand(player, outModel);
    return MakeHandle(player, "HCompositePlayer");
}

HComposite CompositeCreateMonster(u32 agentId, u32 classId, const float* position, HModel* outModel,
                                  float* outScale) {
    auto* monster    = new CICompositeMonster;
    monster->m_model = CompositeCreateMonsterModel(agentId, classId, position);
    ASSERT_MSG(monster->m_model, "model");
    const CharCliCharInfo* info    = s_services.agentGetInfo(agentId);
    bool                   applies = false;
    // An agent without character info is scaled as if its appearance were 100 << 24 = 0x64000000,
    // that is 100 in the top byte and zero below.
    const float            scale   = CompositeMonsterScale(info ? info->appearance : 100u << 24, &applies);
    if (applies)
        ModelSetScale(monster->m_model, scale);
    // Reported even when applies is false and the model was left unscaled, so the caller gets a
    // value in both cases.
    if (outScale)
        *outScale = scale;
    CompositeApiHand(monster, outModel);
    return MakeHandle(monster, "HComposite");
}

HComposite CompositeCreateMonsterFromFiles(u32 modelFileId, u32 geometryFileId, const float* position,
                                           HModel* outModel, float* outScale) {
    auto*      monster = new CICompositeMonster;
    // Three floats are read at once, so position must not be null.
    const Vec3 at{position[0], position[1], position[2]};
    char16_t   path[FILE_ID_PATH_CHARS] = {};
    // A refused model id does not end the creation: the empty name goes on to ModelCreate, as a
    // composite is expected to have a model.
    const char16_t* name = ICompositeFilePath(modelFileId, path, "monster model") ? path : u"";
    char16_t        geometryPath[FILE_ID_PATH_CHARS];
    // Separate geometry needs both a usable model name and a usable geometry id. If either is
    // refused, the plain model below is made instead.
    if (geometryFileId && name[0] && ICompositeFilePath(geometryFileId, geometryPath, "monster geometry")) {
        monster->m_model = ModelCreateComposite(name, &at, 0, nullptr);
        ModelSetGeometryFileIds(monster->m_model, 1, &geometryFileId, nullptr);
    }
    // Relies on a new monster starting with a null m_model, which is how the case without separate
    // geometry is recognised.
    if (!monster->m_model)
        monster->m_model = ModelCreate({name, &at, 0, nullptr});
    ASSERT_MSG(monster->m_model, "model");
    ModelSetRenderLayer(monster->m_model, 1);
    if (outScale)
        *outScale = 1.0f;
    CompositeApiHand(monster, outModel);
    return MakeHandle(monster, "HComposite");
}

HModel CompositeGetModel(HComposite composite) {
    return (HModel)HandleDuplicate(Lookup(composite)->m_model);
}

void CompositeSetDefault(HComposite composite) {
    CICompositeBase* next = composite ? Lookup(composite) : nullptr;
    // The new reference is taken before the old one is released, so setting the same composite
    // again cannot drop its last reference in between. The state is also switched before the
    // release, so that code run by a destruction no longer finds the old default there.
    if (next)
        next->AddRef();
    CICompositeBase* previous    = ICompositeState().controlled;
    ICompositeState().controlled = next;
    if (previous)
        previous->Release();
}

// ---- Equipment -------------------------------------------------------------------------------------------

void CompositeSetItem(HComposite composite, u32 slot, u32 itemId, u16 dye) {
    Lookup(composite)->SetSlotItem(slot, itemId, dye);
}

u32 CompositeGetSlotItem(HComposite composite, u32 slot) {
    // The slot indexes the array directly below, so it must be checked here.
    ASSERT_MSG(slot < COMPOSITE_SLOTS, "slot < arrsize(m_slotItemId)");
    return Lookup(composite)->m_slotItemId[slot];
}

HModel CompositeGetLinkModel(HComposite composite, u32 slot, bool second) {
    ASSERT_MSG(slot < COMPOSITE_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    return Lookup(composite)->GetLinkModel(slot, second);
}

u32 CompositeGetItemClassFlags(HComposite composite, u32 slot) {
    ASSERT_MSG(slot < COMPOSITE_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    return Lookup(composite)->GetItemClassFlags(slot);
}

void CompositeResetItems(HComposite composite) {
    if (CICompositePlayer* player = Player(composite, "CompositeResetItems"))
        player->ResetItems();
}

void CompositeSetComponentItem(HComposite composite, u32 compositeId, u16 dye, u8 material) {
    ASSERT_MSG(compositeId, "id");
    CICompositePlayer* player = Player(composite, "CompositeSetComponentItem");
    if (!player)
        return;
    // A material of 0 leaves the explicit-dye flag off; any other value sets it.
    const u32 flags = ITEM_FLAG_COMPOSITE | (material ? ITEM_FLAG_EXPLICIT_DYE : 0);
    player->SetItem(compositeId, dye, flags, material);
}

// Brings the composites up to date after the data of an item changed. Every slot of every live
// composite showing the item gets the new data, with the costume override applied again, and is
// then either refreshed or rebuilt. An item the client does not know changes nothing.
void CompositeOnItemChanged(u32 itemId) {
    ASSERT_MSG(itemId, "itemId");
    if (!s_services.itemExists(itemId))
        return;
    // A refresh may queue composites but never creates or destroys one.
    for (CICompositeBase* composite : ICompositeState().all)
        for (u32 slot = 0; slot < COMPOSITE_SLOTS; ++slot) {
            if (composite->m_slotItemId[slot] != itemId)
                continue;
            // A copy, because the override below changes fields that must stay as they are in the
            // item client's data.
            ItemData  next     = *s_services.itemGetData(itemId);
            const u32 override = composite->m_slotOverride[slot];
            if (override) {
                next.fileId = override;
                next.flags |= ITEM_FLAG_COSTUME;
                // An overridden armour slot takes its dye and material from the costume: slot 4
                // from slot 8, the others from slot 7. Slots 7 and 8 are themselves the source and
                // keep the item's own colours. An item in slot 5, for example, gets the override's
                // file and the dye stored for slot 7.
                if (slot != 7 && slot != 8) {
                    const ItemData& from = composite->m_slotItemData[slot == 4 ? 8 : 7];
                    next.dye             = from.dye;
                    next.material        = from.material;
                }
            }
            // Data of another kind (a composite item no longer, another link point) is shown as a
            // new item, so that nothing of the old stays shown.
            const bool anew = !composite->ShowsAlike(slot, next);
            // Removal and the comparison before it run while the slot still holds the old data;
            // the new data is stored only afterwards.
            if (anew)
                composite->RemoveItem(slot);
            ItemData& stored = composite->m_slotItemData[slot];
            stored           = next;
            // The reverse of the rule above: a changed costume item hands its new dye and material
            // on to the armour slots coloured by it. The lambda reads them through stored, so this
            // must come after the assignment. The file ids of those slots are not touched.
            if (override && (slot == 7 || slot == 8)) {
                auto copyTo = [&](u32 to) {
                    composite->m_slotItemData[to].dye      = stored.dye;
                    composite->m_slotItemData[to].material = stored.material;
                    composite->RefreshSlot(to);
                };
                if (slot == 8) {
                    copyTo(4);
                } else {
                    for (u32 to : {5u, 3u, 6u, 2u})
                        copyTo(to);
                }
            }
            // After RemoveItem the slot has to be set up from the start; otherwise refreshing what
            // is shown is enough.
            if (anew)
                composite->SetSlot(slot);
            else
                composite->RefreshSlot(slot);
        }
}

// ---- Player appearance -----------------------------------------------------------------------------------

bool CompositeSetAppearance(HComposite composite, u32 appearance, float* outScale) {
    CICompositePlayer* player = Player(composite, "CompositeSetAppearance");
    // A monster also gives false, and *outScale is then left unwritten, so false alone does not
    // prove that a new composite is needed.
    return player ? player->SetAppearance(appearance, outScale) : false;
}

void CompositeSetVisibility(HComposite composite, u16 showBase, u16 hideBase, u16 showItem, u16 hideItem) {
    if (CICompositePlayer* player = Player(composite, "CompositeSetVisibility"))
        player->SetVisibility(showBase, hideBase, showItem, hideItem);
}

void CompositeSetTeamColor(HComposite composite, u32 teamColorId) {
    ASSERT_MSG(teamColorId, "teamColorId");
    if (CICompositePlayer* player = Player(composite, "CompositeSetTeamColor"))
        player->SetEmblem(teamColorId, nullptr);
}

void CompositeSetTabard(HComposite composite, const GuildTabard* tabard, u32 teamColorId) {
    CICompositePlayer* player = Player(composite, "CompositeSetTabard");
    if (!player)
        return;
    // With neither source the call changes nothing, and the emblem shown before stays.
    // CompositeClearEmblem is the call for removing it.
    if (!tabard && !teamColorId) {
        LogMsg(LOG_ERROR, "Composite: a tabard without a tabard or a team colour paints nothing");
        return;
    }
    player->SetEmblem(teamColorId, tabard);
}

void CompositeClearEmblem(HComposite composite) {
    if (CICompositePlayer* player = Player(composite, "CompositeClearEmblem"))
        player->ClearEmblem();
}

void CompositeAddAgentGeometry(HComposite composite, u32 agentId) {
    ASSERT_MSG(agentId, "agentId");
    if (CICompositePlayer* player = Player(composite, "CompositeAddAgentGeometry"))
        player->AddAgentGeometry(agentId);
}

bool CompositeGetSummary(HComposite composite, CompositeSummary* out) {
    ASSERT_MSG(out, "summary");
    *out = {};
    // Having no default is an ordinary result here, so LookupOrDefault with its assertion is not
    // used. The record was cleared first and stays all zero on each false return.
    CICompositeBase* base = composite ? Lookup(composite) : ICompositeState().controlled;
    if (!base)
        return false;
    const CICompositePlayer* player = AsPlayer(base, "CompositeGetSummary");
    if (!player)
        return false;
    out->appearance = player->m_appearance;
    // This order fixes the order of the entries, and skipped slots leave no gap. If only slots 4
    // and 6 qualify, count is 2 and id[1] belongs to slot 6, so an index does not tell the slot.
    // Five slots are visited, so count cannot pass COMPOSITE_SUMMARY_ITEMS.
    for (u32 slot : {4u, 2u, 6u, 3u, 5u}) {
        const ItemData& data = player->m_slotItemData[slot];
        if (!player->m_slotItemId[slot] || !data.fileId || !(data.flags & ITEM_FLAG_COMPOSITE))
            continue;
        const u32 i      = out->count++;
        out->id[i]       = data.fileId;
        out->dye[i]      = data.dye;
        // With the explicit-dye flag, material 7 stays 7 and material 0 becomes 43. Without the
        // flag the result is 0 even if the item has a material, so 0 in the summary means no
        // explicit dye.
        out->material[i] = (data.flags & ITEM_FLAG_EXPLICIT_DYE) ? (data.material ? data.material : 43u) : 0u;
    }
    return true;
}

// ---- Items outside a composite -----------------------------------------------------------------------------

HModel CompositeCreateItemModel(u32 itemId, const float* position) {
    ASSERT_MSG(itemId, "itemId");
    // A default that is a monster counts as no player: the cast gives null, just as it does
    // without a default.
    return CreateItemModel(dynamic_cast<CICompositePlayer*>(ICompositeState().controlled), itemId, position);
}

u32 CompositeGetGeometry(u32 compositeId) {
    return GetCompositeGeometry(compositeId, dynamic_cast<CICompositePlayer*>(ICompositeState().controlled));
}

HGrTexture CompositeLoadItemIcon(u32 itemId) {
    if (!s_services.itemExists(itemId)) {
        LogMsg(LOG_ERROR, "Composite: item %u of an icon is not known to the item client", itemId);
        // File id 0 leads to the white texture, so an unknown item still gives the caller a
        // texture to show and close.
        return LoadUiTexture(0, 0, 0, 0);
    }
    const ItemData& data = *s_services.itemGetData(itemId);
    return LoadUiTexture(data.fileId, data.flags, data.dye, data.material);
}

HGrTexture CompositeLoadIcon(u32 fileId, u32 itemFlags) {
    ASSERT_MSG(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE), "fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    return LoadUiTexture(fileId, itemFlags | ITEM_FLAG_EXPLICIT_DYE, 0, 0);
}

HGrTexture CompositeLoadIconDyed(u32 fileId, u32 itemFlags, u16 dye, u8 material) {
    ASSERT_MSG(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE), "fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    return LoadUiTexture(fileId, itemFlags | ITEM_FLAG_EXPLICIT_DYE, dye, material);
}

HGrTexture CompositeLoadUiTexture(u32 fileId) {
    // Without the composite flag the id is taken as a file id and not looked up among the
    // composites. Zero is allowed and gives the white texture.
    return LoadUiTexture(fileId, ITEM_FLAG_EXPLICIT_DYE, 0, 0);
}

HGrTexture CompositeCreateEmblemTexture(u32 resolution) {
    return Composite::CreateBlitTexture(2, resolution, COMPOSITE_TEXTURE_FLAGS);
}

void CompositeDrawTeamEmblem(HGrTexture target, u32 resolution, const GuildTabard* tabard, u32 teamColorId) {
    Composite::PaintTeamEmblem(target, resolution, teamColorId, tabard);
}

HGrTexture CompositeCreateCapeTexture(bool highRes) {
    return CompositeCreateEmblemTexture(highRes ? 0 : 1);
}

// highRes must be the value the texture was created with, since the resolution is passed on from
// here and not read from the texture.
void CompositeDrawCape(HGrTexture texture, bool highRes, const GuildTabard* tabard, u32 teamColorId) {
    Composite::PaintTeamEmblem(texture, highRes ? 0 : 1, teamColorId, tabard);
}

// ---- Data queries -------------------------------------------------------------------------------------------

u32 CompositeGetType(u32 compositeId) {
    u32 count = 0;
    const CompositeRecord* records = CompositeDataGetRecords(&count);
    // The range is tested first, so the records are not touched when there are none.
    return compositeId && compositeId < count ? CompositeRecordType(records[compositeId].header) : NO_TYPE;
}

bool CompositeIsItem(u32 compositeId) {
    const u32 type = CompositeGetType(compositeId);
    // The value for unknown ids is excluded by name, so that such an id cannot count as an item
    // through the comparison of type numbers.
    return type != NO_TYPE && type >= COMPOSITE_ITEM_TYPE_FIRST;
}

bool CompositeMatches(u32 compositeId, u32 profession, u32 type) {
    u32 count = 0;
    const CompositeRecord* records = CompositeDataGetRecords(&count);
    // An unknown id is simply no match and is not logged, unlike in ICompositeRecord.
    if (!compositeId || compositeId >= count)
        return false;
    const u32 header = records[compositeId].header;
    return CompositeRecordType(header) == type && CompositeRecordProfession(header) == profession;
}

void CompositeBuildManifest(u32 count, const u32* compositeIds, TArray<u32>* files) {
    ASSERT_MSG(!count || compositeIds, "!idCount || ids");
    ASSERT_MSG(files, "files");
    for (u32 i = 0; i < count; ++i) {
        const CompositeRecord* record = ICompositeRecord(compositeIds[i], "manifest");
        // The unknown id has been logged by the lookup; the rest of the list is still worked
        // through.
        if (!record)
            continue;
        // This is only a notice: the files of such a composite are added all the same.
        if (CompositeRecordType(record->header) < COMPOSITE_ITEM_TYPE_FIRST)
            LogMsg(LOG_PERF, "Non-item composite %u requested for manifest", compositeIds[i]);
        if (record->header & COMPOSITE_HEADER_DEV)
            continue;
        AppendFiles(*record, false, files);
    }
}

void CompositeBuildFullManifest(TArray<u32>* files) {
    ASSERT_MSG(files, "files");
    u32                    count   = 0;
    const CompositeRecord* records = CompositeDataGetRecords(&count);
    // Starts at 1 because id 0 stands for no composite; three records give the ids 1 and 2.
    for (u32 id = 1; id < count; ++id)
        if (!(records[id].header & COMPOSITE_HEADER_DEV))
            AppendFiles(records[id], true, files);
}

// ---- Module ----------------------------------------------------------------------------------------------

void CompositeInitialize() {
    LogMsg(LOG_DEBUG, "Composite: start with data file %u", CONST_FILE_ID_COMPOSITE_DATA);
    switch (LoadData(CONST_FILE_ID_COMPOSITE_DATA)) {
        case COMPOSITE_DATA_LOADED:
            break;
        case COMPOSITE_DATA_MISSING:
            // This build's start-up manifest does not carry the file yet (docs/stand-ins.md): the
            // program runs on without composite data; no composite can be made until it arrives.
            LogMsg(LOG_ERROR, "Failed to open composite data file");
            // Drops whatever records are still held, so that later queries see an empty table.
            CompositeDataFree();
            break;
        case COMPOSITE_DATA_CORRUPT:
            ErrAssert("Failed to parse composite data file (corrupt)", __FILE__, __LINE__);
    }
    // The hooks are installed on the missing-file path too. Without records, a requested manifest
    // then logs its ids as unknown and the full manifest adds nothing.
    ItemCliUpProcs itemProcs{};
    itemProcs.compositeOnItemChanged = CompositeOnItemChanged;
    itemProcs.compositeBuildManifest = ItemManifest;
    ItemCliSetUpProcs(&itemProcs);
    MissionCliUpProcs missionProcs{};
    missionProcs.compositeBuildManifest     = MissionManifest;
    missionProcs.compositeBuildFullManifest = MissionFullManifest;
    MissionCliSetUpProcs(&missionProcs);
    s_started = true;
}

void CompositeDestroy() {
    CompositeCachePurge();
    // Gives up the module's own reference only. A composite whose handle is still open elsewhere
    // lives on until that handle is closed.
    CompositeSetDefault(nullptr);
    LogMsg(LOG_DEBUG, "Composite: shutdown%s", s_started ? "" : " (not started)");
    s_started = false;
}

void CpsUpdatePending() {
    std::list<CICompositeBase*>& pending = ICompositeState().pending;
    for (auto it = pending.begin(); it != pending.end();) {
        // The iterator moves on before the composite is worked on, because Unqueue takes the
        // composite out of this list and would invalidate an iterator still pointing at it. For
        // the same reason Update must not take the next composite out of the queue.
        CICompositeBase* composite = *it++;
        // False means that work is left, and the composite stays queued for the next frame.
        if (composite->Update())
            composite->Unqueue();
    }
}
