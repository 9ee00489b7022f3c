// The composite base class: equipment slots, link models and costume overrides; monster models.
#include "Composite/CompositeBase.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Composite/CompositeCache.h"
#include "Composite/CompositePaint.h"
#include "Composite/CompositePriv.h"
#include "Const/ConstItemColor.h"
#include "Const/Programmer/ConstCostume.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Model/Model.h"

#include <algorithm>

namespace {

// The action-point keys of the four link points.
constexpr u32 s_actionPoint[COMPOSITE_LINK_POINTS] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};

constexpr u32 LINK_MODEL_FLAGS    = MODEL_CREATE_NO_IMPOSTOR;
constexpr u32 HEAD_SLOT = 4;

// The costume body piece each armour slot shows (slots 2, 3, 5, 6); 4 for the others.
constexpr u32 s_bodyPiece[COMPOSITE_SLOTS] = {4, 4, 3, 1, 4, 0, 2, 4, 4};

// Types not listed here get COMPOSITE_LINK_NONE: the slot still stores such an item, but no link
// model is made for it. Type 32 gives COMPOSITE_LINK_BOTH, which is no index into the link arrays,
// so each user must turn it into point 0 or 1 first.
u32 LinkOfType(u32 type) {
    switch (type) {
        case 5: case 12: case 15: case 35:
            return 0;
        case 1: case 2: case 6: case 22: case 26: case 27: case 28: case 36: case 42:
            return 1;
        case 16:
            return 2;
        case 24:
            return 3;
        case 32:
            return COMPOSITE_LINK_BOTH;
        default:
            return COMPOSITE_LINK_NONE;
    }
}

// The link model's scale: the composite's link scale, or for a composite model without one its
// height (bounds times scale) against 72 units when that lies outside 48..96.
float LinkScale(HModel model) {
    float s = ICompositeServices().modelGetLinkScale(model);
    // Exactly 1.0 is read as "no scale of its own", and the height measured below then decides.
    if (s != 1.0f)
        return s;
    float radius = 0, top = 0, bottom = 0;
    ModelGetBounds(model, 0, &radius, &top, &bottom);
    const float h = (top - bottom) * ModelGetScale(model);
    // A model 60 units high keeps 1.0. One of 108 units gives 108 / 72 = 1.5, clamped to 1.2, and
    // one of 40 units gives 0.56, raised to 0.8.
    if (h < 48.0f || h > 96.0f)
        s = std::clamp(h / 72.0f, 0.8f, 1.2f);
    return s;
}

// Tints the link model's armour texture in place, so the model must be newly made: a second call
// would tint the tinted result again. The texture handles fetched here are this function's own and
// are closed on each path that fetched them.
void DyeLinkModel(HModel link, const ItemData& data) {
    if (ConstItemColorIsIdentity(data.dye, data.flags))
        return;
    HGrTexture armour = nullptr, second = nullptr;
    ModelGetBlitTexture(link, 1, &armour, &second);
    if (!armour) {
        LogMsg(LOG_ERROR,
               "Linked item specifies a custom color but uses a model file %xthat does not define an armor texture.",
               data.fileId);
        // The second texture can have been returned without an armour texture, so its handle is
        // released here too.
        HandleCloseSafe(second);
        return;
    }
    ConstColorAdjust c{};
    ConstItemColorUnpack(data.dye, data.flags, data.material, &c);
    if (second) {
        const u32  at[2] = {0, 0};
        // The colour goes onto a duplicate first. The untinted armour is then still there as the
        // lower layer when the duplicate, masked by the second texture, is laid back over it.
        // Adjusting the armour directly would also tint what the mask leaves out.
        HGrTexture work  = GrTextureDuplicate(armour);
        GrTextureAdjust(work, c.brightness, c.contrast, c.hue, c.saturation, c.value);
        GrTextureCopy(work, at, second, COMPOSITE_COPY_MASK_TO_ALPHA);
        GrTextureCopy(armour, at, work, COMPOSITE_BLT_OVER_KEEP_ALPHA);
        HandleClose(work);
        HandleClose(second);
    } else {
        GrTextureAdjust(armour, c.brightness, c.contrast, c.hue, c.saturation, c.value);
    }
    HandleClose(armour);
}

}  // namespace

CICompositeBase::CICompositeBase() {
    // Zero is a real equipment slot, so the points need the value 9 to start out empty.
    std::fill(std::begin(m_linkSlot), std::end(m_linkSlot), (u8)COMPOSITE_NO_SLOT);
    CompositeModule& state = ICompositeState();
    // The iterator is kept so that the destructor can erase this entry without a search; std::list
    // iterators stay valid while other entries come and go.
    m_allLink              = state.all.insert(state.all.end(), this);
}

CICompositeBase::~CICompositeBase() {
    for (HModel& link : m_linkModels) {
        HandleCloseSafe(link);
        link = nullptr;
    }
    HandleCloseSafe(m_model);
    m_model = nullptr;
    // The pending list holds plain pointers, so the entry has to go before the object does.
    Unqueue();
    CompositeModule& state = ICompositeState();
    state.all.erase(m_allLink);
    if (state.all.empty())
        CompositeCachePurge();
}

// Keeps at most one entry per composite: an existing one is erased and a new one added at the
// tail. m_pendingLink has meaning only while m_pending is true, so the two must change together.
void CICompositeBase::Queue() {
    CompositeModule& state = ICompositeState();
    if (m_pending)
        state.pending.erase(m_pendingLink);
    m_pendingLink = state.pending.insert(state.pending.end(), this);
    m_pending     = true;
}

void CICompositeBase::Unqueue() {
    if (!m_pending)
        return;
    ICompositeState().pending.erase(m_pendingLink);
    m_pending = false;
}

const ItemData& CICompositeBase::GetSlotItemData(u32 slot) const {
    ASSERT_MSG(slot < COMPOSITE_SLOTS, "slot < arrsize(m_slotItemData)");
    return m_slotItemData[slot];
}

bool CICompositeBase::ShowsAlike(u32 slot, const ItemData& data) const {
    const ItemData& stored = GetSlotItemData(slot);
    // Data without a file count as showing nowhere, which also keeps clear of the assertion in
    // GetSlotLink. Types 1 and 2 both give point 1 and are alike; types 1 and 5 give points 1 and
    // 0 and are not.
    auto point = [](const ItemData& d) { return d.fileId ? LinkOfType(d.type) : COMPOSITE_LINK_NONE; };
    return !((stored.flags ^ data.flags) & ITEM_FLAG_COMPOSITE) && point(stored) == point(data);
}

// The slot must hold data with a file id. Callers test that first, because an empty slot asserts
// here instead of returning COMPOSITE_LINK_NONE.
u32 CICompositeBase::GetSlotLink(u32 slot) const {
    const ItemData& data = GetSlotItemData(slot);
    ASSERT_MSG(data.fileId, "GetSlotItemData(slot).fileId");
    return LinkOfType(data.type);
}

// Only records which slot the point shows and marks the point; the model is exchanged later, in
// Update. A point remembers one slot, so the last call wins. COMPOSITE_NO_SLOT as the slot empties
// the point.
void CICompositeBase::SetLink(u32 point, u32 slot) {
    if (point == COMPOSITE_LINK_BOTH) {
        SetLink(0, slot);
        SetLink(1, slot);
        return;
    }
    ASSERT_MSG(point < COMPOSITE_LINK_POINTS, "link < (sizeof(s_actionPoint) / sizeof((s_actionPoint)[0]))");
    m_linkSlot[point] = (u8)slot;
    m_linkInvalid |= 1u << point;
    Queue();
}

// The flag second matters only for items shown at both points. The result is null until Update has
// built the model, and the caller must close the handle it gets.
HModel CICompositeBase::GetLinkModel(u32 slot, bool second) const {
    if (!m_slotItemData[slot].fileId)
        return nullptr;
    u32 point = GetSlotLink(slot);
    if (point == COMPOSITE_LINK_NONE)
        return nullptr;
    if (point == COMPOSITE_LINK_BOTH)
        point = second ? 1 : 0;
    return m_linkModels[point] ? (HModel)HandleDuplicate(m_linkModels[point]) : nullptr;
}

u32 CICompositeBase::GetItemClassFlags(u32 slot) {
    if (!m_slotItemId[slot] || !m_slotItemData[slot].fileId)
        return 0;
    u32 point = GetSlotLink(slot);
    if (point == COMPOSITE_LINK_NONE)
        return 0;
    // Both models of such an item come from the same file, so point 0 can answer for the two.
    if (point == COMPOSITE_LINK_BOTH)
        point = 0;
    return m_linkModels[point] ? ModelGetFileFlags(m_linkModels[point]) : 0;
}

// The link point is worked out from the stored type, so the slot's new data must be in
// m_slotItemData before this is called.
void CICompositeBase::SetSlot(u32 slot) {
    if (!m_slotItemData[slot].fileId)
        return;
    const u32 point = GetSlotLink(slot);
    if (point != COMPOSITE_LINK_NONE)
        SetLink(point, slot);
}

void CICompositeBase::RefreshSlot(u32 slot) {
    // Goes by the slot each point shows now, not by the item's type, so a point since taken over
    // by another slot is left alone. Update then makes the model anew from its file, which gives
    // the new dye an untinted texture to start from.
    for (u32 point = 0; point < COMPOSITE_LINK_POINTS; ++point)
        if (m_linkSlot[point] == slot)
            m_linkInvalid |= 1u << point;
    Queue();
}

// Reads the link point from the old item's data, so it must run before those are overwritten. The
// linked model stays in place until the next Update.
void CICompositeBase::RemoveItem(u32 slot) {
    if (!m_slotItemData[slot].fileId)
        return;
    const u32 point = GetSlotLink(slot);
    if (point != COMPOSITE_LINK_NONE)
        SetLink(point, COMPOSITE_NO_SLOT);
}

bool CICompositeBase::AcceptLinkModel(HModel) {
    return true;
}

u32 CICompositeBase::GetProfession() const {
    return COMPOSITE_PROFESSION_NONE;
}

// Brings the link models in line with m_linkSlot. With m_linkInvalid at 0b0101, points 0 and 2 are
// rebuilt and the loop ends before point 3, as no bit is left.
u32 CICompositeBase::Update() {
    for (u32 point = 0; point < COMPOSITE_LINK_POINTS && m_linkInvalid; ++point) {
        const u32 bit = 1u << point;
        if (!(m_linkInvalid & bit))
            continue;
        // The bit is cleared before any of the early exits below, so a point that ends up without
        // a model is not tried again until something marks it, and the closing assertion holds.
        m_linkInvalid &= ~bit;
        const u32 key = s_actionPoint[point];
        if (m_linkModels[point]) {
            // The old model goes first, whatever follows. An emptied point, an absent file or a
            // refused model therefore leaves the point bare and not showing the previous item.
            ModelUnlink(m_model, key, m_linkModels[point]);
            HandleClose(m_linkModels[point]);
            m_linkModels[point] = nullptr;
        }
        const u32 slot = m_linkSlot[point];
        if (slot == COMPOSITE_NO_SLOT)
            continue;
        const ItemData& data = m_slotItemData[slot];
        char16_t        path[FILE_ID_PATH_CHARS];
        if (!data.fileId || !ICompositeFilePath(data.fileId, path, "link model") || !FileExistsPath(nullptr, path))
            continue;  // shown once the slot is refreshed after the file arrives
        const Vec3 origin{0, 0, 0};
        HModel     link = ModelCreate({path, &origin, LINK_MODEL_FLAGS, nullptr});
        ASSERT_MSG(link, "*modelPtr");
        if (!AcceptLinkModel(link)) {
            HandleClose(link);
            continue;
        }
        ModelSetScale(link, LinkScale(m_model));
        ModelLink(m_model, key, link, 0);
        // The array keeps the handle from ModelCreate; it is closed at the point's next rebuild or
        // in the destructor.
        m_linkModels[point] = link;
        DyeLinkModel(link, data);
    }
    ASSERT_MSG(!m_linkInvalid, "!m_linkInvalid");
    return 1;
}

// Works out what the slot shows (item, costume override, dye), then clears the slot, only
// refreshes its look, or replaces its item. Link models are not touched here but marked for
// Update. An unknown item id leaves the slot as it was.
void CICompositeBase::SetSlotItem(u32 slot, u32 itemId, u16 dye) {
    ASSERT_MSG(slot < COMPOSITE_SLOTS, "slot < arrsize(m_slotItemId)");
    const CompositeServices& services = ICompositeServices();
    if (itemId && !services.itemExists(itemId)) {
        LogMsg(LOG_ERROR, "Composite: item %u of slot %u is not known to the item client", itemId, slot);
        return;
    }
    const ItemData* item = itemId ? services.itemGetData(itemId) : nullptr;

    // Costume overrides: what a worn costume makes an armour slot show (players only).
    const u32 profession = GetProfession();
    u32       override   = 0;
    bool      costume    = false;
    if (profession >= 1 && profession < COMPOSITE_PROFESSION_NONE) {
        // A costume slot's override is its own item's file, so a worn costume makes the flag
        // costume true below, and setting it again reapplies the armour slots as well.
        if (slot == COMPOSITE_COSTUME_BODY_SLOT || slot == COMPOSITE_COSTUME_HEAD_SLOT) {
            override = item ? item->fileId : 0;
        } else if (s_bodyPiece[slot] < COSTUME_BODY_SLOTS && m_slotItemId[COMPOSITE_COSTUME_BODY_SLOT]) {
            // A costume not found in the table gives 0, the override stays 0, and the armour shows
            // its own file. Professions count from 1 but the model tables from 0, hence the
            // subtraction.
            if (const u32 set = ConstCostumeBodyFind(m_slotItemData[COMPOSITE_COSTUME_BODY_SLOT].fileId, 0))
                override = ConstCostumeBodyModel(set, s_bodyPiece[slot], profession - 1);
        } else if (slot == HEAD_SLOT && m_slotItemId[COMPOSITE_COSTUME_HEAD_SLOT]) {
            if (const u32 set = ConstCostumeHatFind(m_slotItemData[COMPOSITE_COSTUME_HEAD_SLOT].fileId, 0))
                override = ConstCostumeHatModel(set, profession - 1);
        }
        const bool changed   = override != m_slotOverride[slot];
        m_slotOverride[slot] = override;
        // A change back to 0 counts too: when the costume comes off, the armour slot must be
        // rebuilt although its item id is the same.
        costume              = changed || override;
    }

    if (!itemId && !override) {
        // The slot was empty and no override came or went, so there is nothing to undo.
        if (!m_slotItemId[slot] && !costume)
            return;
        RemoveItem(slot);
        m_slotItemData[slot] = {};
        m_slotItemId[slot]   = 0;
        if (costume)
            RefreshCostumeSlots(slot);
        return;
    }

    // With an override but no item, the data start out zeroed, so a costume piece can show on an
    // armour slot that is empty.
    ItemData data = item ? *item : ItemData{};
    if (override) {
        data.fileId = override;
        data.flags |= ITEM_FLAG_COSTUME;
        if (slot == COMPOSITE_COSTUME_BODY_SLOT || slot == COMPOSITE_COSTUME_HEAD_SLOT) {
            if (dye)
                data.dye = dye;
        } else {
            // Armour covered by a costume takes its dye and material from the costume's slot so
            // that the pieces match; the dye argument is not used in this case.
            const ItemData& from = m_slotItemData[slot == HEAD_SLOT ? COMPOSITE_COSTUME_HEAD_SLOT : COMPOSITE_COSTUME_BODY_SLOT];
            data.dye             = from.dye;
            data.material        = from.material;
        }
    } else if (dye) {
        data.dye = dye;
        data.flags |= ITEM_FLAG_EXPLICIT_DYE;
    }

    const ItemData& stored      = m_slotItemData[slot];
    // An explicit dye equal to the item's own still counts as a change, because the flag differs.
    const bool      lookChanged = ((data.flags ^ stored.flags) & ITEM_FLAG_EXPLICIT_DYE) || data.dye != stored.dye;
    // The same item whose data took another kind since it was put on (replaced by the server)
    // goes and comes again, as another item would.
    if (itemId == m_slotItemId[slot] && !costume && ShowsAlike(slot, data)) {
        if (!lookChanged)
            return;
        m_slotItemData[slot] = data;
        RefreshSlot(slot);
        return;
    }
    // Removal reads the old data and SetSlot the new, so the store has to lie between them.
    if (m_slotItemId[slot])
        RemoveItem(slot);
    m_slotItemId[slot]   = itemId;
    m_slotItemData[slot] = data;
    SetSlot(slot);
    // Must follow the store, since the armour slots look up the costume's id and data. The nested
    // calls are for armour slots, which RefreshCostumeSlots ignores, so this goes one level deep.
    if (costume)
        RefreshCostumeSlots(slot);
}

void CICompositeBase::RefreshCostumeSlots(u32 slot) {
    if (slot == COMPOSITE_COSTUME_BODY_SLOT) {
        // Sets each armour slot's present item again so that its override is worked out anew. This
        // order takes body pieces 0, 1, 2 and 3 of s_bodyPiece.
        for (u32 armour : {5u, 3u, 6u, 2u})
            SetSlotItem(armour, m_slotItemId[armour], 0);
        if (ICompositeServices().getConfigValue("CostumeRefreshFix", 1) != 0)
            SetSlotItem(HEAD_SLOT, m_slotItemId[HEAD_SLOT], 0);
    } else if (slot == COMPOSITE_COSTUME_HEAD_SLOT) {
        SetSlotItem(HEAD_SLOT, m_slotItemId[HEAD_SLOT], 0);
    }
}

// ---- Monsters --------------------------------------------------------------------------------------

float CompositeMonsterScale(u32 appearance, bool* applies) {
    // A top byte of 150 gives 1.5 and sets applies; 100 gives 1.0 and clears it; 3 is logged and
    // handled as 100.
    u32 percent = appearance >> 24;
    if (percent < 5) {
        LogMsg(LOG_ERROR, "Composite: monster scale %u%% is below 5%%; 100%% is used", percent);
        percent = 100;
    }
    *applies = percent != 100;
    return (float)percent * 0.01f;
}

// Picks the skin (cached, from the class's file, or none), builds the model with it, then tints
// the skin and caches it for the class. The caller owns the model returned. An unknown agent
// counts as having no flags and no tint.
HModel CompositeCreateMonsterModel(u32 agentId, u32 classId, const float* position) {
    constexpr u32 CLASS_COMPOSITE_GEOMETRY = 0x4, CLASS_SPECIAL_RENDER = 0x8000, MODEL_FLAG_SPECIAL = 4;
    constexpr u32 OPTION_KEY = 0xD0997AE3, MAX_IDS = 8;
    const CompositeServices& services   = ICompositeServices();
    const CharCliCharInfo*   agentInfo  = services.agentGetInfo(agentId);
    const CharCliCharInfo*   classInfo  = services.classGetInfo(classId);
    const u32                appearance = agentInfo ? agentInfo->appearance : 0;
    const u32                agentFlags = agentInfo ? agentInfo->flags : 0;
    const bool               hueShift   = (appearance & 0xFFFFFF) != 0;
    const Vec3               at{position[0], position[1], position[2]};
    if (!classInfo)
        LogMsg(LOG_ERROR, "Composite: monster class 0x%x of agent %u is not known", classId, agentId);
    const u32 modelFile = classInfo ? classInfo->modelFile : 0;
    const u32 skinFile  = classInfo ? classInfo->modelValue[0] : 0;

    char16_t   skinPath[FILE_ID_PATH_CHARS];
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    HGrTexture cached = CompositeSkinCacheGet(classId);
    const bool hasSkinFile = skinFile && ICompositeFilePath(skinFile, skinPath, "monster skin");
    // A cached skin was stored after any tinting, so it replaces the file and must not be tinted
    // again below.
    if (cached)
        blits[0] = cached;
    else if (hasSkinFile)
        blits[0] = GrTextureLoad(skinPath, GR_TEXTURE_ENABLE_MODIFICATION);

    const u32 flags =
        (agentFlags & CLASS_SPECIAL_RENDER) && services.getMapKind() == 0 ? MODEL_FLAG_SPECIAL : 0;
    char16_t        path[FILE_ID_PATH_CHARS] = {};
    const char16_t* name = modelFile && ICompositeFilePath(modelFile, path, "monster model") ? path : u"";
    HModel          model = nullptr;
    if (agentFlags & CLASS_COMPOSITE_GEOMETRY) {
        u32      ids[MAX_IDS], count = 0, cursor = 0, id = 0;
        char16_t unused[FILE_ID_PATH_CHARS];
        while (services.enumCompositeData(agentId, &cursor, &id)) {
            if (!ICompositeFilePath(id, unused, "monster geometry"))
                continue;  // the server's id names no archive file
            ids[count++] = id;
            // Stops as soon as the array is full, so a ninth id cannot be written past its end.
            if (count == MAX_IDS) {
                LogMsg(LOG_PERF,
                       "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model "
                       "geometry was truncated.",
                       MAX_IDS - 1);
                break;
            }
        }
        // Without a usable geometry id or a model path, model stays null and the plain creation
        // below takes over.
        if (count && name[0]) {
            model = ModelCreateComposite(name, &at, flags, blits);
            ModelSetGeometryFileIds(model, count, ids, nullptr);
        }
    }
    if (!model)
        model = ModelCreate({name, &at, flags, blits});
    ASSERT_MSG(model, "model");
    if (agentFlags & CLASS_SPECIAL_RENDER)
        services.modelSetOption(model, OPTION_KEY, 1);
    ModelSetRenderLayer(model, 1);
    HandleCloseSafe(blits[0]);

    // A cached skin is finished already, and a model with neither tint nor skin file has nothing
    // worth sharing.
    if (cached || (!hueShift && !hasSkinFile))
        return model;
    HGrTexture skin = nullptr;
    ModelGetBlitTexture(model, 0, &skin, nullptr);
    if (hueShift && skin) {
        // The three low bytes are signed: hue, saturation, value. A hue byte of 10 gives 0.628; a
        // saturation byte of 0xF6 is -10 and gives 0.90.
        GrTextureAdjust(skin, 0.0f, 1.0f, (float)(i8)(appearance & 0xFF) * 0.0628f,
                        1.0f + (float)(i8)((appearance >> 8) & 0xFF) * 0.01f,
                        1.0f + (float)(i8)((appearance >> 16) & 0xFF) * 0.01f);
    } else if (hueShift) {
        LogMsg(LOG_ERROR,
               "Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  FileId=%x.",
               classId, modelFile);
    }
    // An untinted skin from a file is cached as well, which spares the next monster of the class
    // the load. The cache takes its own reference, so this one is closed.
    if (skin) {
        CompositeSkinCacheAdd(classId, skin);
        HandleClose(skin);
    }
    return model;
}
