// Icons of the game windows.
#include "Ui/Services/UiIcon.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Composite/Composite.h"
#include "Const/ConstItemPvp.h"
#include "Const/ConstSkill.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Ui/Services/UiServices.h"

namespace {

constexpr u32 OVERLAY_NORMAL = 0, OVERLAY_EMPTY = 1, OVERLAY_ELITE = 2, OVERLAY_3 = 3, OVERLAY_4 = 4;
constexpr u32 OVERLAY_COUNT  = 5;
constexpr u32 COPY_LAYER2       = FRAME_IMAGE_LIST_LAYER2;
// The first overlay goes into the second layer without blending; later ones use this, to be laid
// over it instead of replacing it.
constexpr u32 COPY_LAYER2_BLEND = FRAME_IMAGE_LIST_LAYER2 | FRAME_IMAGE_LIST_BLEND;

HFrameImageList s_overlaysSkills = nullptr;
// Loaded when first needed and kept until UiIconShutdown.
HGrTexture      s_emptySlot      = nullptr;

HGrTexture LoadArchive(u32 fileId, u32 flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    return GrTextureLoad(path, flags);
}

HGrTexture MakeItem(u32 itemId, u32) {
    return CompositeLoadItemIcon(itemId);
}
HGrTexture MakePvpItem(u32 index, u32 second) {
    const ItemPvpItem* row = ConstItemPvpGetItem(index);
    // The second argument is cut to 16 bits here, though the cache key uses it in full.
    return CompositeLoadIconDyed(row->fileId, row->itemFlags, (u16)second, (u8)row->dye);
}
HGrTexture MakePvpUnlock(u32 index, u32) {
    const ItemPvpUnlock* row = ConstItemPvpGetUnlock(index);
    return CompositeLoadIcon(row->fileId, row->itemFlags);
}
HGrTexture MakeSkill(u32 skillId, u32) {
    return LoadArchive(UiGetSkillIconFileId(skillId, 0), UI_ICON_LOAD_FLAGS);
}

UiIconCache s_items(MakeItem, 89);
UiIconCache s_pvpItems(MakePvpItem, 89);
UiIconCache s_pvpUnlocks(MakePvpUnlock, 89);
UiIconCache s_skills(MakeSkill, 64);

// The module keeps ownership, so users of the returned handle must not close it.
HGrTexture EmptySlot() {
    if (!s_emptySlot)
        s_emptySlot = LoadArchive(UI_ICON_ART_EMPTY_SLOT, 0);
    return s_emptySlot;
}

void CopyOverlay(HFrameImageList list, u32 index, u32 overlay, u32 flags) {
    // The overlays exist only between UiIconInit and UiIconShutdown, so drawing a slot outside
    // that span stops here.
    ASSERT_MSG(s_overlaysSkills, "s_overlaysSkills");
    FrameImageListCopyImage(list, index, s_overlaysSkills, overlay, flags);
}

}  // namespace

// ---- Caches ------------------------------------------------------------------------------------------

UiIconCache::UiIconCache(UiIconMaker maker, u32 maxCount)
    : m_maker(maker), m_maxCount(maxCount), m_table(LINK_OFFSET(Entry, link), 8) {
    // With a limit of 0, Lookup would evict the entry it had just added and then go on using it.
    ASSERT_MSG(maxCount, "maxCount");
}

UiIconCache::~UiIconCache() {
    // The graphics core is gone by the time static objects end: textures not released by
    // UiIconShutdown are left to the process's end.
    while (Entry* entry = m_table.Head()) {
        m_table.Unlink(entry);
        delete entry;
    }
}

// A miss makes the texture and adds its entry before evicting, so a full cache of 89 briefly holds
// 90. The head, which is the oldest, then goes and m_count stays at 89, because the new entry
// takes the old one's place.
HGrTexture UiIconCache::Lookup(u32 key, u32 id, u32 second) {
    Entry* entry = m_table.Find(key);
    if (!entry) {
        entry          = new Entry;
        entry->SetKey(key);
        entry->texture = m_maker(id, second);
        ASSERT_MSG(entry->texture, "texture");
        m_table.Add(entry, THashKeyVal<u32>::Hash(key));
        if (m_count < m_maxCount)
            ++m_count;
        else
            Destroy(m_table.Head());
    }
    // Done on hits as well as misses: moving the entry to the tail is what makes the head the
    // least recently used.
    m_table.m_fullList.LinkTail(entry);
    return entry->texture;
}

// Leaves m_count alone, since an eviction does not change it; Remove and Clear correct the count
// themselves.
void UiIconCache::Destroy(Entry* entry) {
    HandleClose(entry->texture);
    m_table.Unlink(entry);
    delete entry;
}

// The handle is borrowed: a later lookup may evict the entry and close it. Code that keeps the
// texture needs a duplicate, as the UiIconGet functions return.
HGrTexture UiIconCache::Get(u32 id) {
    ASSERT_MSG(id, "id");
    return Lookup(id, id, 0);
}

HGrTexture UiIconCache::Get2(u32 id, u32 second) {
    ASSERT_MSG(id, "id");
    // Index 3 with second 5 gives key 1025. Keys are distinct only while second stays below 340:
    // (1, 340) and (2, 0) both give 680.
    return Lookup(id * UI_ICON_PVP_KEY_STRIDE + second, id, second);
}

// Takes the cache key, not the id; for PvP items that is the combined key of Get2.
bool UiIconCache::Remove(u32 key) {
    Entry* entry = m_table.Find(key);
    if (!entry)
        return false;
    Destroy(entry);
    --m_count;
    return true;
}

void UiIconCache::Clear() {
    while (Entry* entry = m_table.Head())
        Destroy(entry);
    m_count = 0;
}

u32 UiIconCache::Oldest() const {
    const Entry* entry = m_table.Head();
    return entry ? entry->GetKey() : 0;
}

HGrTexture UiIconGetItem(u32 itemId) {
    ASSERT_MSG(itemId, "itemId");
    // The duplicate belongs to the caller and outlives an eviction of the cached entry.
    return (HGrTexture)HandleDuplicate(s_items.Get(itemId));
}

HGrTexture UiIconGetPvpItem(u32 pvpIndex, u32 second) {
    ASSERT_MSG(pvpIndex, "pvpIndex");
    return (HGrTexture)HandleDuplicate(s_pvpItems.Get2(pvpIndex, second));
}

HGrTexture UiIconGetPvpUnlock(u32 unlockIndex) {
    ASSERT_MSG(unlockIndex, "unlockIndex");
    return (HGrTexture)HandleDuplicate(s_pvpUnlocks.Get(unlockIndex));
}

void UiIconInvalidateItem(u32 itemId) {
    // Dropped before the broadcast, so a window that asks again on the message gets a newly made
    // icon. The message goes out even if nothing was cached, and carries the item id itself in the
    // pointer argument.
    s_items.Remove(itemId);
    FrameBroadcast(UI_MSG_ITEM_ICON_CHANGED, (void*)(uintptr_t)itemId, nullptr);
}

void UiIconForgetItem(u32 itemId) {
    s_items.Remove(itemId);
}

UiIconCache* UiIconGetCacheForTest(u32 cache) {
    // The order must match the UI_ICON_CACHE_* indices.
    static UiIconCache* const s_caches[UI_ICON_CACHES] = {&s_items, &s_pvpItems, &s_pvpUnlocks, &s_skills};
    ASSERT(cache < UI_ICON_CACHES);
    return s_caches[cache];
}

// ---- Image lists ---------------------------------------------------------------------------------------

HFrameImageList UiIconCreateImageList(u32 count, u32 flags) {
    const u32       dims[2] = {UI_ICON_SIZE, UI_ICON_SIZE};
    HFrameImageList list;
    if (flags & UI_ICON_LIST_COMPRESSED) {
        list = FrameImageListCreate(15, 7, 18, dims);
        FrameImageListAddLayer(list, 0, 7, 18);
    } else {
        list = FrameImageListCreate(21, 0, 0x100000, dims);
        FrameImageListAddLayer(list, 0, 7, 0);
    }
    for (u32 i = 0; i < count; ++i)
        FrameImageListAlloc(list);
    FrameImageListSetMaterial(list, 2, 0);
    return list;
}

// Builds the image in steps: the picture, the slot frame in the second layer, the blended extras,
// then the optional desaturation. The empty-slot flag wins over a valid skill id.
void UiIconSetSkillImage(HFrameImageList list, u32 index, u32 skillId, u32 flags) {
    const u32 origin[2] = {0, 0};
    if (skillId >= CONST_SKILLS) {
        LogMsg(LOG_ERROR, "UiIcon: skill %u past the skill table shown as an empty slot", skillId);
        // Setting the flag steers an id past the table away from the skill branch, and so from
        // ConstSkillGetData.
        flags |= UI_ICON_EMPTY_SLOT;
    }
    if (flags & UI_ICON_EMPTY_SLOT) {
        FrameImageListSetImage(list, index, EmptySlot(), origin, 0, 0);
        CopyOverlay(list, index, OVERLAY_NORMAL, COPY_LAYER2);
    } else if (skillId) {
        const u32 inset[2] = {4, 4};
        FrameImageListSetImage(list, index, s_skills.Get(skillId), inset, 0, 0);
        CopyOverlay(list, index, OVERLAY_NORMAL, COPY_LAYER2);
        if (ConstSkillGetData(skillId)->flags & SKILLFLAG_ELITE)
            CopyOverlay(list, index, OVERLAY_ELITE, COPY_LAYER2_BLEND);
    } else {
        // Skill 0 without the empty-slot flag gets only the empty overlay; no picture is set.
        CopyOverlay(list, index, OVERLAY_EMPTY, COPY_LAYER2);
    }
    if (flags & UI_ICON_OVERLAY_4)
        CopyOverlay(list, index, OVERLAY_4, COPY_LAYER2_BLEND);
    if (flags & UI_ICON_OVERLAY_3)
        CopyOverlay(list, index, OVERLAY_3, COPY_LAYER2_BLEND);
    // Has to come last: it takes the image as built so far, adjusts that texture and writes it
    // back. An overlay copied afterwards would keep its colours.
    if (flags & UI_ICON_DESATURATE) {
        float2     texDims, texPos;
        HGrTexture slot = FrameImageListCreateTexture(list, index, &texDims, &texPos);
        GrTextureAdjust(slot, 0, 1, 0, 0.25f, 1);
        FrameImageListSetImage(list, index, slot, origin, 0, 0);
        // FrameImageListCreateTexture hands over a new handle, unlike the cached textures above,
        // so it is closed here.
        HandleClose(slot);
    }
}

void UiIconSetFileImage(HFrameImageList list, u32 index, const char16_t* fileName) {
    ASSERT_MSG(fileName && fileName[0], "filename && filename[0]");
    // Not cached: each call loads the file again and closes its own handle once the image is set.
    HGrTexture texture   = GrTextureLoad(fileName, UI_ICON_LOAD_FLAGS);
    const u32  origin[2] = {0, 0};
    FrameImageListSetImage(list, index, texture, origin, 0, 0);
    HandleClose(texture);
    CopyOverlay(list, index, OVERLAY_NORMAL, COPY_LAYER2);
}

// ---- Module ------------------------------------------------------------------------------------------

void UiIconInit() {
    // A second init without a shutdown would overwrite the list handle and lose it.
    ASSERT_MSG(!s_overlaysSkills, "!s_overlaysSkills");
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(UI_ICON_ART_OVERLAYS, path);
    // At 56 x 56, art of 256 x 128 has room for four images across and two down, enough for the
    // five overlays.
    const u32 dims[2] = {UI_ICON_SIZE, UI_ICON_SIZE}, artDims[2] = {256, 128};
    s_overlaysSkills  = FrameImageListCreateFromArt(0, 7, 18, dims, artDims, path, OVERLAY_COUNT);
}

// Must run while the graphics core is still up, since the cache destructors do not close textures.
// Handles are set to null, so UiIconInit can run again and the empty slot is reloaded when next
// needed. Duplicates held by callers remain theirs to close.
void UiIconShutdown() {
    if (s_overlaysSkills)
        HandleClose(s_overlaysSkills);
    s_overlaysSkills = nullptr;
    if (s_emptySlot)
        HandleClose(s_emptySlot);
    s_emptySlot = nullptr;
    s_items.Clear();
    s_pvpItems.Clear();
    s_pvpUnlocks.Clear();
    s_skills.Clear();
}
