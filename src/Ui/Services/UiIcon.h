// Icons of the game windows: item, PvP item, PvP unlock and skill icon textures through small
// least-recently-used caches, and skill icons drawn with their slot frames into the 56 x 56
// images of frame image lists.
//
//   Caches      UiIconGetItem, UiIconGetPvpItem, UiIconGetPvpUnlock, UiIconInvalidateItem,
//               UiIconForgetItem (UiIconCache: Get, Get2)
//   Image lists UiIconCreateImageList, UiIconSetSkillImage, UiIconSetFileImage
//   Module      UiIconInit, UiIconShutdown (the slot overlays and the empty-slot picture)
//
// A cache holds at most its count of textures (89 items, PvP items and unlocks, 64 skills); the
// least recently asked for goes first. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/Gr.h"

constexpr u32 UI_ICON_CACHE_ITEMS       = 0;
constexpr u32 UI_ICON_CACHE_PVP_ITEMS   = 1;
constexpr u32 UI_ICON_CACHE_PVP_UNLOCKS = 2;
constexpr u32 UI_ICON_CACHE_SKILLS      = 3;
constexpr u32 UI_ICON_CACHES            = 4;

constexpr u32 UI_ICON_PVP_KEY_STRIDE   = 340;      // PvP item key: index x 340 + second
constexpr u32 UI_ICON_SIZE             = 56;       // the images of the icon lists
constexpr u32 UI_ICON_ART_OVERLAYS     = 104946;   // five slot overlays, 256 x 128
constexpr u32 UI_ICON_ART_EMPTY_SLOT   = 122685;
constexpr u32 UI_ICON_LOAD_FLAGS       = 80;       // texture flags of the skill and file pictures

// UiIconSetSkillImage flags
constexpr u32 UI_ICON_DESATURATE = 0x1;
constexpr u32 UI_ICON_EMPTY_SLOT = 0x4;
constexpr u32 UI_ICON_OVERLAY_3  = 0x8;
constexpr u32 UI_ICON_OVERLAY_4  = 0x10;

// UiIconCreateImageList flags
constexpr u32 UI_ICON_LIST_COMPRESSED = 0x1;

// A texture maker: the texture of a key's id and second argument (a new handle the cache owns).
using UiIconMaker = HGrTexture (*)(u32 id, u32 second);

class UiIconCache {
public:
    UiIconCache(UiIconMaker maker, u32 maxCount);  // asserts "maxCount"
    ~UiIconCache();

    HGrTexture Get(u32 id);               // the cached texture (owned by the cache); asserts "id"
    HGrTexture Get2(u32 id, u32 second);  // the same under the key id x 340 + second
    bool       Remove(u32 key);           // true when the key was cached
    void       Clear();                   // every entry, oldest first
    u32        GetCount() const { return m_count; }
    bool       Contains(u32 key) const { return m_table.Find(key) != nullptr; }
    u32        Oldest() const;            // the key asked for longest ago (0 when empty)
    void       SetMaker(UiIconMaker maker) { m_maker = maker; }

private:
    struct Entry : THashKeyVal<u32> {
        HGrTexture          texture = nullptr;
        THashLink<Entry>    link;
    };
    HGrTexture Lookup(u32 key, u32 id, u32 second);
    void       Destroy(Entry* entry);

    UiIconMaker                   m_maker;
    u32                           m_maxCount;
    u32                           m_count = 0;
    THash<Entry, THashKeyVal<u32>> m_table;  // its full list is the recency order, oldest first
};

// New handles (the caller closes them). Asserts "itemId", "pvpIndex", "unlockIndex".
HGrTexture UiIconGetItem(u32 itemId);
HGrTexture UiIconGetPvpItem(u32 pvpIndex, u32 second);
HGrTexture UiIconGetPvpUnlock(u32 unlockIndex);
void       UiIconInvalidateItem(u32 itemId);  // drops the item's icon and broadcasts UI_MSG_ITEM_ICON_CHANGED
void       UiIconForgetItem(u32 itemId);      // drops it silently

// A list of 56 x 56 images in two layers; count images are handed out (indices 0..count-1).
HFrameImageList UiIconCreateImageList(u32 count, u32 flags);
// Draws a skill (0: an empty slot) with its slot frame into an image (UI_ICON_* flags). A skill
// id past the table is logged with severity Error and drawn as the empty slot.
void UiIconSetSkillImage(HFrameImageList list, u32 index, u32 skillId, u32 flags);
// A picture file at the image's top left, under the slot frame. Asserts "filename && filename[0]".
void UiIconSetFileImage(HFrameImageList list, u32 index, const char16_t* fileName);
void UiIconInit();      // asserts "!s_overlaysSkills"
void UiIconShutdown();  // the overlays, the empty-slot picture and every cache entry

// Tests: the cache of UI_ICON_CACHE_* and its maker.
UiIconCache* UiIconGetCacheForTest(u32 cache);
