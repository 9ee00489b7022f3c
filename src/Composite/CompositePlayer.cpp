// The player composite.
#include "Composite/CompositePlayer.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Composite/CompositePaint.h"
#include "Composite/CompositePriv.h"
#include "Const/ConstAttrib.h"
#include "Const/ConstColorChoice.h"
#include "Const/ConstEmblem.h"
#include "Const/ConstItemColor.h"
#include "Const/Programmer/ConstChar.h"
#include "Const/Programmer/ConstColor.h"
#include "Const/Programmer/ConstCostume.h"
#include "Engine/Model/Model.h"

#include <cstring>

namespace {

// Assembles a player's model from base body parts and worn items, one component of each kind per
// position, and repaints it when something changes. The constructor settles on a race, sex and
// profession that have data, creates the skeleton model and loads the base parts. Later setters
// change components or show masks, mark positions through Rebuild and call Queue; Update then
// submits geometry, paints and clears the marks. Bits in m_pendingTextures hold positions with
// placeholder textures, which Update retries. The free functions at the end work on single items.
constexpr u32 RACES = 3, SEXES = 2;
constexpr u32 TYPE_SKELETON = 1, TYPE_ALT_SKELETON = 2, TYPE_EMBLEM = 9;
constexpr u32 SLOT_FACE = 0, SLOT_HAIR_COLOUR = 1, SLOT_HAIR_STYLE = 2, SLOT_PROFESSION = 3, SLOT_RACE = 4,
              SLOT_HEIGHT = 5, SLOT_SEX = 6, SLOT_SKIN = 7, APPEARANCE_SLOTS = 8;
constexpr u32 POS_FACE = 0, POS_HAIR = 2, POS_EMBLEM = 7;
constexpr u16 HEAD_POSITIONS = 0x7;  // face, position 1 and hair
constexpr u32 COSTUME_HIDES_HEAD = 2801;  // a costume body that covers the whole head
constexpr u32 s_headCostumes[] = {2784, 2795, 2804, 3548, 3668};  // costume heads that cover the face
constexpr u32 CLASS_COMPOSITE_GEOMETRY = 0x4, MAX_AGENT_IDS = 8;
constexpr u32 MODEL_FLAG_COMPOSITE = 0x100, MODEL_FLAG_10 = 0x10;

constexpr float s_scaleBase[CONST_PROFESSIONS] = {1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f, 1.05f, 1.0f, 1.03f, 1.0f, 1.0f};

// Faces and hair have a separate part type for each sex, while body parts share one type and keep
// both sexes' files in one record.
u32 FaceType(u32 sex) {
    return sex ? 10 : 11;
}
u32 HairType(u32 sex) {
    return sex ? 12 : 13;
}
// Base part types of positions 3, 4, 5, 6.
constexpr u32 s_bodyTypes[4][2] = {{3, 3}, {5, 4}, {6, 5}, {4, 6}};  // {type, position}

bool IsHeadCostume(u32 fileId) {
    for (u32 id : s_headCostumes)
        if (id == fileId)
            return true;
    return false;
}

u32 Get(u32 slot, u32 appearance) {
    return CharCliAppearanceGet(slot, appearance);
}

// The first record of a part type's list, null without one.
const CompositeRecord* FirstRecord(u32 type, u32 race, u32 profession, const char* what) {
    // The count is tested before ids[0] is read. Null can also come from ICompositeRecord, so
    // callers check the result even for a list that has entries.
    u32        count = 0;
    const u16* ids   = CompositeDataGetIds(type, race, profession, &count);
    return count ? ICompositeRecord(ids[0], what) : nullptr;
}

u32 FirstId(u32 type, u32 race, u32 profession) {
    u32        count = 0;
    const u16* ids   = CompositeDataGetIds(type, race, profession, &count);
    return count ? ids[0] : 0;
}

HModel EmptyModel(const float* position) {
    const Vec3 at{position[0], position[1], position[2]};
    return ModelCreate({u"", &at, 0, nullptr});
}

}  // namespace

float CompositeAppearanceScale(u32 appearance, u32 sex, u32 profession) {
    const float base = s_scaleBase[profession < CONST_PROFESSIONS ? profession : 0];
    float       low = base - 0.08f, high = base + 0.08f;
    // Both ends move together, so sex 1 is shifted down while the width of the range stays the
    // same.
    if (sex == 1)
        low -= 0.06f, high -= 0.06f;
    const u32 raw    = Get(SLOT_HEIGHT, appearance);
    // Reads the raw value as a signed four-bit number: 8 to 15 become -8 to -1, and adding 8 makes
    // the result start at 0.
    const i32 height = (raw >= 8 ? (i32)raw - 16 : (i32)raw) + 8;  // 0..15
    return low + (float)height * (high - low) / 15.0f;
}

// Stops at the first asset that is missing and logs it only when verbose. The constructor relies
// on a true result: it reads the skeleton record afterwards without testing it again.
static bool CheckAssets(u32 race, u32 sex, u32 profession, bool verbose, u32 skeletonType) {
    ASSERT_MSG(race < RACES, "race < CHAR_APPEARANCE_RACES");
    ASSERT_MSG(sex < SEXES, "sex < CHAR_APPEARANCE_SEXES");
    ASSERT_MSG(profession < CONST_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    auto missing = [&](const char* what) {
        if (verbose)
            LogMsg(LOG_PERF, "Composite: %s [race %u, sex %u, profession %u]", what, race, sex, profession);
        return false;
    };
    // Skeleton and body part files are read at this offset, so a record that has files for the
    // other sex only counts as missing.
    const u32              offset   = sex ? COMPOSITE_SLOT_SEX_STRIDE : 0;
    const CompositeRecord* skeleton = FirstRecord(skeletonType, race, profession, "skeleton");
    if (!skeleton || !skeleton->file[offset])
        return missing("Missing skeleton");
    u32 count = 0;
    if (!CompositeDataGetIds(FaceType(sex), race, profession, &count))
        return missing("Missing face");
    if (!CompositeDataGetIds(HairType(sex), race, profession, &count))
        return missing("Missing hair");
    ConstColorSkinGetInfo(race, sex, profession, &count);
    if (!count)
        return missing("Missing skin color");
    ConstColorHairGetInfo(race, sex, profession, &count);
    if (!count)
        return missing("Missing hair color");
    for (u32 type : {3u, 4u, 5u, 6u}) {
        if (!CompositeDataGetIds(type, race, profession, &count))
            return missing("Missing base composite");
        const CompositeRecord* record = FirstRecord(type, race, profession, "base part");
        if (!record || !record->file[offset])
            return missing("Missing base geometry");
    }
    return true;
}

bool CompositeCheckAssets(u32 race, u32 sex, u32 profession, bool verbose) {
    return CheckAssets(race, sex, profession, verbose, TYPE_SKELETON);
}

// Tries each combination quietly with the normal skeleton type, starting at profession 1 because 0
// is none.
bool CompositeAnyAssets() {
    for (u32 profession = 1; profession < CONST_PROFESSIONS; ++profession)
        for (u32 sex = 0; sex < SEXES; ++sex)
            for (u32 race = 0; race < RACES; ++race)
                if (CompositeCheckAssets(race, sex, profession, false))
                    return true;
    return false;
}

// ---- Construction -----------------------------------------------------------------------------

CICompositePlayer::CICompositePlayer(u32 flags, u32 resolution, u32 appearance, const float* position,
                                     float* outScale) {
    ASSERT_MSG(resolution < Composite::COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    std::memset(m_componentClassIndex, 0, sizeof(m_componentClassIndex));
    m_appearance = appearance;
    m_flags      = flags;
    m_resolution = resolution;
    u32 race = Get(SLOT_RACE, appearance), sex = Get(SLOT_SEX, appearance),
        profession = Get(SLOT_PROFESSION, appearance);
    // An out-of-range race or profession would trip the asserts in CheckAssets, and profession 0
    // would wrap in the later lookups that subtract 1.
    if (race >= RACES || !profession || profession >= CONST_PROFESSIONS) {
        LogMsg(LOG_ERROR, "Composite: appearance 0x%08x has race %u and profession %u; the search starts at race 0, "
               "profession 1", appearance, race, profession);
        race = 0, profession = 1;
    }

    // The first (race, sex, profession) with every asset: races first, then the other sex, then
    // the next profession (1..10; profession 0 is none).
    const u32 skeletonType = (flags & COMPOSITE_CREATE_ALT_SKELETON) ? TYPE_ALT_SKELETON : TYPE_SKELETON;
    u32       r = race, s = sex, p = profession;
    bool      found = false;
    // Only the first attempt logs what is missing; the substitutes are probed quietly.
    for (bool first = true;; first = false) {
        if (CheckAssets(r, s, p, first, skeletonType)) {
            found = true;
            break;
        }
        // Counts like an odometer: a wheel that returns to its start turns the next one. From race
        // 1, sex 0 the order is races 1, 2, 0 with sex 0, then 1, 2, 0 with sex 1, then the next
        // profession.
        if ((r = (r + 1) % RACES) != race)
            continue;
        if ((s ^= 1) != sex)
            continue;
        // Steps through 1 to 10 and skips 0: 9 % 10 + 1 is 10, and 10 % 10 + 1 is 1. Reaching the
        // starting profession again means all 60 combinations have failed.
        p = p % (CONST_PROFESSIONS - 1) + 1;
        if (p == profession)
            break;
    }
    if (!found) {
        // No composite data (the file has not arrived) or none with these skeletons: the player
        // shows an empty model and takes no parts until it is made again.
        LogMsg(LOG_ERROR, "Composite: no race, sex and profession has its assets; appearance 0x%08x shows no model",
               appearance);
        m_race = race, m_sex = sex, m_profession = profession;
        m_model = EmptyModel(position);
    } else {
        if (r != race || s != sex || p != profession)
            LogMsg(LOG_PERF, "Composite: %s [race %u, sex %u, profession %u]", "Substituting", r, s, p);
        m_race = r, m_sex = s, m_profession = p;
        const CompositeRecord* skeleton = FirstRecord(skeletonType, m_race, m_profession, "skeleton");
        // FirstRecord cannot be null here, since CheckAssets has just passed for the same race,
        // profession and skeleton type.
        const u32 skeletonFile = skeleton->file[m_sex ? COMPOSITE_SLOT_SEX_STRIDE : 0];
        m_model = Composite::CreateCompositeModel(skeletonFile, resolution, position,
                                                  MODEL_FLAG_COMPOSITE | ((flags & COMPOSITE_CREATE_MODEL_FLAG_10) ? MODEL_FLAG_10 : 0));
        m_composited = true;
    }
    // Height comes from the requested appearance, but sex and profession are the ones settled on
    // above, so a substituted body gets its own scale range.
    const float scale = CompositeAppearanceScale(appearance, m_sex, m_profession);
    ModelSetScale(m_model, scale);
    if (outScale)
        *outScale = scale;
    // Base parts need the composite data that the search did not find, so an empty model gets
    // none.
    if (found)
        SetBaseComponents();
    Queue();
}

CICompositePlayer::~CICompositePlayer() {
    for (CICompositeComponent& component : m_componentItem)
        component.Reset();
    for (CICompositeComponent& component : m_componentBase)
        component.Reset();
}

// ---- Appearance pickers --------------------------------------------------------------------------

u32 CICompositePlayer::PickFace() const {
    const u32 index = Get(SLOT_FACE, m_appearance);
    u32       row = m_race, within = index;
    // Treats the index as running through the three chapters in turn. With 10, 5 and 5 faces,
    // index 12 leaves 2 after chapter 0 and picks row 1, face 2. An index past the last chapter
    // keeps the player's race as row and the whole index.
    for (u32 chapter = 0, rest = index; chapter < 3; ++chapter) {
        const u32 n = ConstCharGetAppearanceChoices(CONST_CHAR_APPEARANCE_FACE, chapter, m_profession, m_sex);
        if (rest < n) {
            row = chapter, within = rest;
            break;
        }
        rest -= n;
    }
    u32        count = 0;
    const u16* ids   = CompositeDataGetIds(FaceType(m_sex), row, m_profession, &count);
    if (!count) {
        LogMsg(LOG_ERROR, "Composite: no faces in row %u for profession %u", row, m_profession);
        return 0;
    }
    // The remainder keeps any index inside the list, so too large a choice wraps round to an
    // existing face.
    return ids[within % count];
}

u32 CICompositePlayer::PickHairStyle() const {
    // The row starts as the player's race, and ConstCharResolveHairStyle may replace both it and
    // the index before the list is looked up.
    u32 index = 0, row = m_race;
    ConstCharResolveHairStyle(Get(SLOT_HAIR_STYLE, m_appearance), m_profession, &index, &row, m_sex);
    u32        count = 0;
    const u16* ids   = CompositeDataGetIds(HairType(m_sex), row, m_profession, &count);
    if (!count) {
        LogMsg(LOG_ERROR, "Composite: no hair styles in row %u for profession %u", row, m_profession);
        return 0;
    }
    return ids[index % count];
}

// A resolved row outside the races falls back to the player's own race. Null means there are no
// colours at all, and callers then leave the component's colour as it is.
const u8* CICompositePlayer::PickHairColour() const {
    u32 index = 0, row = m_race, count = 0;
    ConstCharResolveHairColor(Get(SLOT_HAIR_COLOUR, m_appearance), m_profession, &index, &row);
    const ConstColorChoice* choices = ConstColorHairGetInfo(row < RACES ? row : m_race, m_sex, m_profession, &count);
    return count ? choices[index % count].bytes : nullptr;
}

// Works like PickHairColour with the skin slot and table, including the null result that callers
// have to test.
const u8* CICompositePlayer::PickSkinColour() const {
    u32 index = 0, row = m_race, count = 0;
    ConstCharResolveSkinColor(Get(SLOT_SKIN, m_appearance), m_profession, &index, &row);
    const ConstColorChoice* choices = ConstColorSkinGetInfo(row < RACES ? row : m_race, m_sex, m_profession, &count);
    return count ? choices[index % count].bytes : nullptr;
}

// ---- Components ------------------------------------------------------------------------------------

void CICompositePlayer::Rebuild(u16 geometry, u16 texture) {
    // Marks add up until Update clears them. Nothing is queued here, so the caller must also call
    // Queue for the change to appear.
    m_rebuildGeometry |= geometry;
    m_rebuildTexture |= texture;
}

// Id 0 empties the position, colours included. Otherwise Set keeps the colours, and a placeholder
// marks the position as pending so that Update retries it.
void CICompositePlayer::SetBase(u32 position, u32 id, bool trackPlaceholder) {
    if (!id) {
        m_componentBase[position].Reset();
        return;
    }
    u32 placeholder = 0;
    if (m_componentBase[position].Set(id, m_sex, m_resolution, &placeholder) && placeholder && trackPlaceholder)
        m_pendingTextures |= 1u << position;
}

void CICompositePlayer::SetBaseComponents() {
    const u8* hair = PickHairColour();
    const u8* skin = PickSkinColour();
    SetBase(POS_FACE, PickFace(), true);
    // On the face, colour 0 tints texture 0 with the hair colour and colour 1 tints texture 2 with
    // the skin colour.
    if (hair)
        m_componentBase[POS_FACE].SetColour0(hair);
    if (skin)
        m_componentBase[POS_FACE].SetColour1(skin);
    SetBase(POS_HAIR, PickHairStyle(), true);
    if (hair)
        m_componentBase[POS_HAIR].SetColour0(hair);
    for (const auto& [type, position] : s_bodyTypes) {
        // Takes the first id of each type's list. Type and position differ: type 5 goes to
        // position 4 and type 4 to position 6.
        SetBase(position, FirstId(type, m_race, m_profession), true);
        if (skin)
            m_componentBase[position].SetColour1(skin);
    }
}

// Hiding is applied before showing, so a bit given in both ends up shown. The XOR marks only
// positions whose visibility really changed: hiding 0x7 when 0x1 is already hidden marks 0x6.
void CICompositePlayer::ChangeMasks(u16 showBase, u16 hideBase, u16 showItem, u16 hideItem) {
    const u16 oldBase = m_showBase, oldItem = m_showItem;
    m_showBase        = (u16)((m_showBase & ~hideBase) | showBase);
    m_showItem        = (u16)((m_showItem & ~hideItem) | showItem);
    const u16 changed = (u16)((oldBase ^ m_showBase) | (oldItem ^ m_showItem));
    Rebuild(changed, changed);
    if (changed)
        Queue();
}

// Queues even when no bit changed, unlike ChangeMasks.
void CICompositePlayer::SetVisibility(u16 showBase, u16 hideBase, u16 showItem, u16 hideItem) {
    ChangeMasks(showBase, hideBase, showItem, hideItem);
    Queue();
}

// Each check that can reject the item comes before the first change, so a rejected item leaves the
// worn component, the masks and the rebuild marks as they were.
void CICompositePlayer::SetItem(u32 compositeId, u16 dye, u32 itemFlags, u8 material) {
    const CompositeRecord* record = ICompositeRecord(compositeId, "worn item");
    if (!record)
        return;
    if (CompositeRecordProfession(record->header) != m_profession) {
        LogMsg(LOG_ERROR, "Composite item %u is not compatible with character profession %u", compositeId,
               m_profession);
        return;
    }
    if (record->header & COMPOSITE_HEADER_DEV) {
        LogMsg(LOG_ERROR, "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build",
               compositeId);
        return;
    }
    const u32 position = ICompositeComponentOf(CompositeRecordType(record->header));
    if (position == COMPOSITE_NO_COMPONENT) {
        LogMsg(LOG_ERROR, "CICompositePlayer::SetItem(): Undefined component for composite item %u.", compositeId);
        return;
    }
    const u16             bit       = (u16)(1u << position);
    CICompositeComponent& component = m_componentItem[position];
    // Putting on the same id again skips the loading and the geometry mark; only dye, masks and
    // painting are then renewed.
    if (component.m_id != compositeId) {
        u32 placeholder = 0;
        if (component.Set(compositeId, m_sex, m_resolution, &placeholder) && placeholder)
            m_pendingTextures |= bit;
        Rebuild(bit, 0);
    }
    if (!ConstItemColorIsIdentity(dye, itemFlags)) {
        ConstColorAdjust c{};
        ConstItemColorUnpack(dye, itemFlags, material, &c);
        // The unpacked dye goes in this fixed order because CompositeColor passes its five values
        // on by position.
        const float values[5] = {c.brightness, c.contrast, c.hue, c.saturation, c.value};
        component.SetDyeColour(values);
    }
    // The costume tables are indexed from profession 1, hence the subtraction. Result 15 hides
    // face, position 1 and hair, for both base parts and items.
    if (ConstCostumeBodyFind(compositeId, m_profession - 1) == 15)
        ChangeMasks(0, HEAD_POSITIONS, 0, HEAD_POSITIONS);
    // These hat results hide only bit 0, the face position, and leave position 1 and the hair
    // visible.
    switch (ConstCostumeHatFind(compositeId, m_profession - 1)) {
        case 10: case 12: case 13: case 16: case 17:
            ChangeMasks(0, 1, 0, 1);
            break;
        default:
            break;
    }
    // Marked even if nothing was loaded, because a new dye alone needs a repaint and ChangeMasks
    // marks only visibility changes.
    Rebuild(0, bit);
    Queue();
}

void CICompositePlayer::ResetItems() {
    for (CICompositeComponent& component : m_componentItem)
        component.Reset();
    // Marks more bits than there are positions; Update tests only the bits of real positions and
    // then clears the rest.
    Rebuild(0xFFFF, 0xFFFF);
    Queue();
}

void CICompositePlayer::SetSlot(u32 slot) {
    // Costume slots load no component here. They only decide which head positions are visible,
    // from the file ids stored for both costume slots.
    if (slot == COMPOSITE_COSTUME_HEAD_SLOT || slot == COMPOSITE_COSTUME_BODY_SLOT) {
        if (slot == COMPOSITE_COSTUME_HEAD_SLOT) {
            // A costume head takes the place of worn items at positions 1 and 2; 0x6 is the bits
            // of those two.
            m_componentItem[1].Reset();
            m_componentItem[2].Reset();
            Rebuild(0x6, 0x6);
            Queue();
        }
        // Tested first because a body costume that covers the whole head outranks whatever the
        // costume head would show.
        if (m_slotItemData[COMPOSITE_COSTUME_BODY_SLOT].fileId == COSTUME_HIDES_HEAD) {
            ChangeMasks(0, HEAD_POSITIONS, 0, HEAD_POSITIONS);
            return;
        }
        // Shows the whole head before hiding the face again, so the result does not depend on what
        // an earlier costume had hidden.
        ChangeMasks(HEAD_POSITIONS, 0, HEAD_POSITIONS, 0);
        if (IsHeadCostume(m_slotItemData[COMPOSITE_COSTUME_HEAD_SLOT].fileId))
            ChangeMasks(0, 1, 0, 1);
        return;
    }
    const ItemData& data = m_slotItemData[slot];
    if (!data.fileId) {
        LogMsg(LOG_ERROR, "Composite: the item of slot %u has no file", slot);
        return;
    }
    // Only composite items become components of the body; other items go to the base class.
    if (data.flags & ITEM_FLAG_COMPOSITE)
        SetItem(data.fileId, data.dye, data.flags, data.material);
    else
        CICompositeBase::SetSlot(slot);
}

// Unlike SetSlot, a composite item without a file is not logged here but passed to the base class.
void CICompositePlayer::RefreshSlot(u32 slot) {
    const ItemData& data = m_slotItemData[slot];
    if ((data.flags & ITEM_FLAG_COMPOSITE) && data.fileId)
        SetItem(data.fileId, data.dye, data.flags, data.material);
    else
        CICompositeBase::RefreshSlot(slot);
}

// Reads the slot's stored item data to learn what is being taken off, so that data must still
// describe the removed item when this is called.
void CICompositePlayer::RemoveItem(u32 slot) {
    if (slot == COMPOSITE_COSTUME_BODY_SLOT) {
        if (m_slotItemData[COMPOSITE_COSTUME_BODY_SLOT].fileId == COSTUME_HIDES_HEAD)
            ChangeMasks(HEAD_POSITIONS, 0, HEAD_POSITIONS, 0);
        // The head is visible again at this point, but a costume head still worn may cover the
        // face, so the face is hidden once more.
        if (IsHeadCostume(m_slotItemData[COMPOSITE_COSTUME_HEAD_SLOT].fileId))
            ChangeMasks(0, 1, 0, 1);
        return;
    }
    if (slot == COMPOSITE_COSTUME_HEAD_SLOT) {
        // Shows the face that this costume head covered. The body costume test comes after it, so
        // a body that covers the head has the last word.
        if (IsHeadCostume(m_slotItemData[COMPOSITE_COSTUME_HEAD_SLOT].fileId))
            ChangeMasks(1, 0, 1, 0);
        if (m_slotItemData[COMPOSITE_COSTUME_BODY_SLOT].fileId == COSTUME_HIDES_HEAD)
            ChangeMasks(0, HEAD_POSITIONS, 0, HEAD_POSITIONS);
        return;
    }
    const ItemData& data = m_slotItemData[slot];
    if (!(data.flags & ITEM_FLAG_COMPOSITE)) {
        CICompositeBase::RemoveItem(slot);
        return;
    }
    const CompositeRecord* record = ICompositeRecord(data.fileId, "removed item");
    if (!record)
        return;
    const u32 position = ICompositeComponentOf(CompositeRecordType(record->header));
    if (position == COMPOSITE_NO_COMPONENT) {
        LogMsg(LOG_ERROR, "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.", data.fileId);
        return;
    }
    m_componentItem[position].Reset();
    Rebuild((u16)(1u << position), (u16)(1u << position));
    // Positions 1 and 2 are emptied together, whichever one is removed. A texture mark is enough
    // for the partner, because the geometry bit set above already makes Update submit the whole
    // file list.
    if (position == 2) {
        m_componentItem[1].Reset();
        Rebuild(0, 0x2);
    } else if (position == 1) {
        m_componentItem[2].Reset();
        Rebuild(0, 0x4);
    }
    Queue();
}

u32 CICompositePlayer::GetItemClassFlags(u32 slot) {
    if (!m_slotItemId[slot])
        return 0;
    const ItemData& data = m_slotItemData[slot];
    if (!(data.flags & ITEM_FLAG_COMPOSITE))
        return CICompositeBase::GetItemClassFlags(slot);
    const CompositeRecord* record = ICompositeRecord(data.fileId, "item class flags");
    if (!record)
        return 0;
    const u32 position = ICompositeComponentOf(CompositeRecordType(record->header));
    if (position == COMPOSITE_NO_COMPONENT) {
        LogMsg(LOG_ERROR, "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item %u.",
               data.fileId);
        return 0;
    }
    // The index is the item's place in the geometry list that Update last built. 0xFF means the
    // item had no geometry in that list, so there are no flags to return.
    const u8 index = m_componentClassIndex[position];
    return index == 0xFF ? 0 : m_geometryFlags[index];
}

bool CICompositePlayer::AcceptLinkModel(HModel model) {
    // Without COMPOSITE_CREATE_SKELETAL_LINKS any model is accepted; with it, only a skeletal one.
    return !(m_flags & COMPOSITE_CREATE_SKELETAL_LINKS) || ModelIsSkeletal(model);
}

// Runs the base class update first, then retries placeholders, then rebuilds what is marked. The
// result is 1 once no position waits for a texture and 0 while any still does.
u32 CICompositePlayer::Update() {
    if (m_rebuildTexture & HEAD_POSITIONS)
        m_rebuildTexture |= HEAD_POSITIONS;  // the head positions share their texture regions
    const u32 rv = CICompositeBase::Update();
    ASSERT_MSG(rv, "rv");
    for (u32 position = 0; position < COMPOSITE_POSITIONS; ++position) {
        const u32 bit = 1u << position;
        if (!(m_pendingTextures & bit))
            continue;
        u32 basePending = 0, itemPending = 0;
        m_componentBase[position].ReloadPlaceholders(&basePending);
        m_componentItem[position].ReloadPlaceholders(&itemPending);
        // A position is finished only when its base part and its item both have their real
        // textures. Marking it then repaints it in this same call, because the marks are tested
        // below.
        if (!basePending && !itemPending) {
            m_pendingTextures &= ~bit;
            Rebuild((u16)bit, (u16)bit);
        }
    }
    if (!m_rebuildGeometry && !m_rebuildTexture)
        return m_pendingTextures == 0;

    // Set to 0xFF for no geometry, then filled in below for positions whose item adds a file.
    std::memset(m_componentClassIndex, 0xFF, sizeof(m_componentClassIndex));
    // Room for a base file and an item file at each position, the most the loop can add.
    u32 files[2 * COMPOSITE_POSITIONS];
    u32 count = 0;
    for (u32 position = 0; position < COMPOSITE_POSITIONS; ++position) {
        const u32             bit       = 1u << position;
        CICompositeComponent& base      = m_componentBase[position];
        CICompositeComponent& item      = m_componentItem[position];
        const bool            baseShown = (m_showBase & bit) && base.m_id;
        const bool            itemShown = (m_showItem & bit) && item.m_id;
        u32                   itemGeometry = 0, overlay = 0;
        if (itemShown)
            itemGeometry = item.GetGeometry(&overlay);
        const bool paint = (m_rebuildTexture & bit) != 0;
        // A shown item replaces the base part unless it has no geometry of its own or is an
        // overlay; in those two cases the base part stays underneath.
        if (baseShown && (!itemShown || !itemGeometry || overlay)) {
            u32 baseOverlay = 0;
            if (const u32 geometry = base.GetGeometry(&baseOverlay))
                files[count++] = geometry;
            // Base before item: both can paint the same rectangles, and the item has to end up on
            // top.
            if (paint)
                base.Paint(m_model, m_profession, m_sex, position, m_resolution);
        }
        if (itemShown) {
            if (itemGeometry) {
                // Stored before the count goes up, so it is the index of the item's own file:
                // after three earlier files it is 3.
                m_componentClassIndex[position] = (u8)count;
                files[count++]                  = itemGeometry;
            }
            if (paint)
                item.Paint(m_model, m_profession, m_sex, position, m_resolution);
        }
    }
    // Any geometry mark submits the complete list, not just the marked positions. With nothing
    // shown the call is skipped.
    if (count && m_rebuildGeometry)
        ModelSetGeometryFileIds(m_model, count, files, m_geometryFlags);
    m_rebuildGeometry = m_rebuildTexture = 0;
    return m_pendingTextures == 0;
}

// Compares the two appearances slot by slot and reloads only what differs. An unchanged appearance
// returns true at once and leaves *outScale unwritten.
bool CICompositePlayer::SetAppearance(u32 appearance, float* outScale) {
    u32 changed = 0;
    for (u32 slot = 0; slot < APPEARANCE_SLOTS; ++slot)
        if (Get(slot, appearance) != Get(slot, m_appearance))
            changed |= 1u << slot;
    if (!changed)
        return true;
    // Skeleton, part lists and model belong to one profession, race and sex, so such a change is
    // refused with false and nothing is altered.
    if (changed & ((1u << SLOT_PROFESSION) | (1u << SLOT_RACE) | (1u << SLOT_SEX)))
        return false;
    const float scale = CompositeAppearanceScale(appearance, m_sex, m_profession);
    if (changed & (1u << SLOT_HEIGHT))
        ModelSetScale(m_model, scale);
    if (outScale)
        *outScale = scale;
    // Must be stored before the pickers run, since they read the choices from m_appearance.
    m_appearance   = appearance;
    const u8* hair = PickHairColour();
    const u8* skin = PickSkinColour();
    if ((changed & (1u << SLOT_SKIN)) && skin) {
        // These are the base positions that take a skin colour: the face and the four body parts.
        // Hair at position 2 has none.
        for (u32 position : {0u, 3u, 4u, 5u, 6u})
            m_componentBase[position].SetColour1(skin);
        // Repaints positions 0 to 7, because items painted over the skin have to be laid on top
        // again.
        Rebuild(0, 0xFF);
    }
    // Hair colour counts here too, since it tints the face's texture 0. Geometry is marked only if
    // the face itself changed.
    if (changed & ((1u << SLOT_FACE) | (1u << SLOT_HAIR_COLOUR) | (1u << SLOT_SKIN))) {
        SetBase(POS_FACE, PickFace(), true);
        if (hair)
            m_componentBase[POS_FACE].SetColour0(hair);
        if (skin)
            m_componentBase[POS_FACE].SetColour1(skin);
        Rebuild((changed & (1u << SLOT_FACE)) ? 0x1 : 0, 0x1);
    }
    if (changed & ((1u << SLOT_HAIR_COLOUR) | (1u << SLOT_HAIR_STYLE))) {
        SetBase(POS_HAIR, PickHairStyle(), true);
        if (hair)
            m_componentBase[POS_HAIR].SetColour0(hair);
        // A new hair colour needs only painting; a new style can bring another geometry file as
        // well.
        Rebuild((changed & (1u << SLOT_HAIR_STYLE)) ? 0x4 : 0, 0x4);
    }
    // A change of height alone marks nothing and needs no update, as the model was already scaled
    // above.
    if (m_rebuildTexture)
        Queue();
    return true;
}

void CICompositePlayer::SetEmblem(u32 teamColorId, const GuildTabard* tabard) {
    u32        count = 0;
    const u16* ids   = CompositeDataGetIds(TYPE_EMBLEM, m_race, m_profession, &count);
    if (!count) {
        LogMsg(LOG_ERROR, "Composite: no emblems found for profession %u", m_profession);
        return;
    }
    HGrTexture target = nullptr;
    // Slot 2 is the emblem blit, the same number that CompositePaint.cpp uses for its width.
    ModelGetBlitTexture(m_model, 2, &target, nullptr);
    if (!target) {
        LogMsg(LOG_ERROR, "Composite: emblem texture not found in model for profession %u", m_profession);
        return;
    }
    // Painted into the model's texture right away, without waiting for Update; the handle is
    // closed once the paint is done.
    Composite::PaintTeamEmblem(target, m_resolution, teamColorId, tabard);
    HandleClose(target);
    if (teamColorId) {
        u32 argb = 0;
        ConstColorGetGuildColor(&argb, teamColorId);
        // Splits the packed colour into red, green and blue from 0 to 1, leaving out the top byte:
        // 0x00FF8000 gives 1.0, about 0.502 and 0.
        const float vector[4] = {(float)((argb >> 16) & 0xFF) / 255.0f, (float)((argb >> 8) & 0xFF) / 255.0f,
                                 (float)(argb & 0xFF) / 255.0f, 0.0f};
        ModelSetVector(m_model, 3, vector);
    }
    // Compared before SetBase overwrites the id. A new tabard on the same emblem part then
    // repaints bit 7 (0x80) without submitting geometry.
    const bool changedId = m_componentBase[POS_EMBLEM].m_id != ids[0];
    SetBase(POS_EMBLEM, ids[0], true);
    Rebuild(changedId ? 0x80 : 0, 0x80);
    Queue();
}

void CICompositePlayer::ClearEmblem() {
    // The blit texture keeps its last emblem; only the part at position 7 is emptied, so Update no
    // longer adds its geometry.
    m_componentBase[POS_EMBLEM].Reset();
    Rebuild(0x80, 0x80);
    Queue();
}

// Collects the agent's composite ids and gives them to the model at once, without the components
// or the rebuild marks. Agents whose info lacks the class flag are ignored.
void CICompositePlayer::AddAgentGeometry(u32 agentId) {
    const CompositeServices& services = ICompositeServices();
    const CharCliCharInfo*   info     = services.agentGetInfo(agentId);
    if (!info || !(info->flags & CLASS_COMPOSITE_GEOMETRY))
        return;
    if (!m_composited) {
        // The empty model of a player without composite data combines no geometry.
        LogMsg(LOG_ERROR, "Composite: the player has no skeleton model; the geometry of agent %u is not added", agentId);
        return;
    }
    u32 ids[MAX_AGENT_IDS], count = 0, cursor = 0, id = 0;
    while (services.enumCompositeData(agentId, &cursor, &id)) {
        char16_t path[FILE_ID_PATH_CHARS];
        // Ids for which no archive path can be made are skipped and take no place in the array.
        if (ICompositeFilePath(id, path, "agent geometry"))
            ids[count++] = id;
        // Leaves the loop as soon as the array of eight is full, before another id could be
        // written past its end.
        if (count == MAX_AGENT_IDS) {
            LogMsg(LOG_PERF,
                   "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry "
                   "was truncated.",
                   MAX_AGENT_IDS - 1);
            break;
        }
    }
    if (count)
        ModelSetGeometryFileIds(m_model, count, ids, nullptr);
}

// ---- Composite items without a composite ---------------------------------------------------------------

u32 GetCompositeGeometry(u32 compositeId, const CICompositePlayer* player) {
    const CompositeRecord* record = ICompositeRecord(compositeId, "item geometry");
    if (!record)
        return 0;
    if (CompositeRecordType(record->header) < COMPOSITE_ITEM_TYPE_FIRST) {
        LogMsg(LOG_ERROR, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", compositeId);
        return 0;
    }
    // A shared file serves both sexes and is preferred to the files kept for each sex.
    if (record->file[COMPOSITE_SLOT_SHARED])
        return record->file[COMPOSITE_SLOT_SHARED];
    // Without a player the file of sex 0 is used.
    const u32 file = record->file[player && player->m_sex == 1 ? COMPOSITE_SLOT_SEX_STRIDE : 0];
    if (!file)
        LogMsg(LOG_ERROR, "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.",
               compositeId);
    return file;
}

// Builds a separate half-size model of one composite item, dyed as its item data says. Whenever
// the item or its data cannot be used, the failure returns EmptyModel at the given position.
HModel CreateItemModel(const CICompositePlayer* player, u32 itemId, const float* position) {
    ASSERT_MSG(itemId, "itemId");
    const CompositeServices& services = ICompositeServices();
    if (!services.itemExists(itemId)) {
        LogMsg(LOG_ERROR, "Composite: item %u is not known to the item client", itemId);
        return EmptyModel(position);
    }
    const ItemData& data = *services.itemGetData(itemId);
    ASSERT_MSG(data.flags & ITEM_FLAG_COMPOSITE, "data.flags & ITEM_FLAG_COMPOSITE");
    const u32              id     = data.fileId;
    const CompositeRecord* record = ICompositeRecord(id, "item model");
    if (!record)
        return EmptyModel(position);
    if (CompositeRecordType(record->header) < COMPOSITE_ITEM_TYPE_FIRST) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
        return EmptyModel(position);
    }
    char16_t path[FILE_ID_PATH_CHARS];
    // A shared file is turned into a model directly. This path needs no skeleton and paints no
    // component textures.
    if (const u32 shared = record->file[COMPOSITE_SLOT_SHARED]) {
        const Vec3 origin{0, 0, 0};
        if (!ICompositeFilePath(shared, path, "item model"))
            return EmptyModel(position);
        return ModelCreate({path, &origin, 0, nullptr});
    }
    u32 sex      = player ? player->m_sex : 0;
    u32 geometry = record->file[sex ? COMPOSITE_SLOT_SEX_STRIDE : 0];
    // Falls back to the other sex's file. The flipped value stays in force below, so skeleton,
    // textures and paint rectangles match the geometry that was found.
    if (!geometry) {
        sex ^= 1;
        geometry = record->file[sex ? COMPOSITE_SLOT_SEX_STRIDE : 0];
    }
    if (!geometry) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.", id);
        return EmptyModel(position);
    }
    const u32 profession = CompositeRecordProfession(record->header);
    if (profession >= CONST_PROFESSIONS) {
        LogMsg(LOG_ERROR, "Composite: composite item %u has profession %u; no item model", id, profession);
        return EmptyModel(position);
    }
    const u32              chapter  = ConstCharGetProfessionChapter(profession);
    // Chapters count from 1 and race rows from 0, so chapter 2 reads row 1; chapter 0 also reads
    // row 0.
    const CompositeRecord* skeleton = FirstRecord(TYPE_SKELETON, chapter ? chapter - 1 : 0, profession, "skeleton");
    const u32              skeletonFile = skeleton ? skeleton->file[sex ? COMPOSITE_SLOT_SEX_STRIDE : 0] : 0;
    if (!skeletonFile) {
        LogMsg(LOG_ERROR, "Composite: Failed to find skeleton for composite item %u", id);
        return EmptyModel(position);
    }
    constexpr u32 ITEM_RESOLUTION = 1, ARMOUR_ONLY = 1;
    // Flag 1 leaves out the skin and emblem textures, so only the armour blit can receive paint.
    HModel model = Composite::CreateCompositeModel(skeletonFile, ITEM_RESOLUTION, position, ARMOUR_ONLY);
    ModelSetGeometryFileIds(model, 1, &geometry, nullptr);
    // A temporary component used for a single paint. Its textures are copied into the model's own
    // blit texture, so it can be reset before the model is returned.
    CICompositeComponent component;
    if (component.Set(id, sex, ITEM_RESOLUTION, nullptr)) {
        if (!ConstItemColorIsIdentity(data.dye, data.flags)) {
            ConstColorAdjust c{};
            ConstItemColorUnpack(data.dye, data.flags, data.material, &c);
            const float values[5] = {c.brightness, c.contrast, c.hue, c.saturation, c.value};
            component.SetDyeColour(values);
        }
        const u32 place = ICompositeComponentOf(CompositeRecordType(record->header));
        // Uses the item's own profession, not the player's, so the rectangles match the skeleton
        // chosen above.
        if (place != COMPOSITE_NO_COMPONENT)
            component.Paint(model, profession, sex, place, ITEM_RESOLUTION);
    }
    component.Reset();
    return model;
}
