// The font table: definitions by font set, size level and font index, their file names and
// character ranges in shared pools, and the size-level choice that the UI scale drives.
#include "Engine/Frame/FrameFont.h"
#include "Engine/Frame/FramePrivate.h"

#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Font/GrFont.h"

#include <cmath>
#include <new>

// Stores font definitions by set, size level and index, and turns them into font objects on
// demand. FrameFontRegister fills the table; FrameFontGet finds the definition for the current set
// and the sum of three size settings, makes the font once and keeps it in the cache. Cached fonts
// hold only for the settings they were made under, so a changed setting empties the cache and the
// next request builds anew. FrameFontSetScale turns the UI scale into one of those settings by
// comparing registered heights.
const u32 FRAME_FONT_RANGES[FRAME_FONT_FILES][2] = {
    {0x21, 0x7F},     {0xA1, 0xFF},     {0x100, 0x180},   {0x391, 0x460},   {0x2010, 0x266B},
    {0x3000, 0x3020}, {0x3041, 0x3100}, {0x3105, 0x312A}, {0x3131, 0x318F}, {0xAC00, 0xD7A4},
    {0x4E00, 0x9FA6}, {0xF900, 0xFA6B}, {0xFF01, 0xFFE7},
};

namespace {

// Names and ranges are held as positions in the shared pools, not pointers, so they stay right
// when a pool grows. Each covers fileCount consecutive items.
struct FontDef {
    u32 value;
    u32 cellWidth;
    u32 height;  // 0 = empty slot
    u32 fileCount;
    u32 nameOffset;
    u32 rangeIndex;
    i32 yOffset;
};

struct FontRange {
    u32 first, last;
};

// One font object a requested font index; an entry without a font is empty.
struct FontCacheEntry {
    // Owned by the entry and closed by FrameFontResetCache.
    HGrFont font;
    u32     value;
    u32     height;  // pixels, after size scaling
    float   yOffset;
};

using FontList = TArray<FontDef>;   // one size level: definitions by font index
using FontSet = TArray<FontList>;   // one font set: size levels

// The cache is indexed by font index alone; set and level are not part of the key, hence the
// resets.
struct FontTable {
    TArray<FontSet>  sets{8};
    TArray<char16_t> names{1024};
    TArray<FontRange> ranges{64};
    TArray<FontCacheEntry> cache{16};
    i32 fontSet = 0;
    i32 sizeAdjust = 0;
    i32 sizePreference = 0;
    i32 scaleLevel = 0;
};

FontTable& Table() {
    static FontTable* s_table = new (ALLOC(sizeof(FontTable))) FontTable;
    return *s_table;
}

// Builds each new element in place and never shrinks the array. Skipped positions become empty
// sets or levels, which lookups must expect.
template <class T>
void GrowTo(TArray<T>& array, u32 count) {
    while (array.Count() < count)
        new (array.New()) T();
}

// Null for a level beyond the set and for a gap that nothing was registered in.
const FontList* LevelOf(const FontSet& set, u32 level) {
    return level < set.Count() && set[level].Count() ? &set[level] : nullptr;
}

// The level's font list and its size factor; null with nothing registered.
const FontList* LookupLevel(i32 fontSet, i32 level, float* scale) {
    FontTable& t = Table();
    *scale = 1;
    if (!t.sets.Count())
        return nullptr;
    // An unknown or empty font set falls back to set 0.
    if (fontSet < 0 || (u32)fontSet >= t.sets.Count() || !t.sets[(u32)fontSet].Count())
        fontSet = 0;
    const FontSet& set = t.sets[(u32)fontSet];
    if (!set.Count())
        return nullptr;
    if (level < 0)
        level = 0;
    i32 last = (i32)set.Count() - 1;
    // Each step past the largest level adds 15 percent to that level's size: with last = 2, level
    // 5 gives 3 * 0.15 + 1 = 1.45.
    if (level > last) {
        *scale = (float)(level - last) * 0.15f + 1;
        level = last;
    }
    // The list can be empty when the level is a gap, so callers check its count too.
    return &set[(u32)level];
}

// Font index 0 stands for the size of its whole level. 0 means there is nothing to measure, and
// callers must not divide by it.
u32 HeightOfFirst(const FontList* list) {
    return list && list->Count() ? (*list)[0].height : 0;
}

}  // namespace

void FrameFontRegister(u32 fontSet, u32 sizeLevel, u32 fontIndex, u32 value, const u32 extents[2], u32 fileCount,
                       const char16_t* const* filenames, const u32 (*charRanges)[2], i32 yOffset) {
    FRAME_THREAD();
    ASSERT(extents);
    ASSERT_MSG(extents[1], "extents.y");
    ASSERT_MSG(!fileCount || filenames, "!fileCount || filenames");
    ASSERT_MSG(!fileCount || charRanges, "!fileCount || charRange");
    FontTable& t = Table();
    GrowTo(t.sets, fontSet + 1);
    FontSet& set = t.sets[fontSet];
    GrowTo(set, sizeLevel + 1);
    FontList& list = set[sizeLevel];
    while (list.Count() <= fontIndex)
        list.Add(FontDef{0, 0, 0, 0, 0, 0, 0});
    FontDef& def = list[fontIndex];
    // A slot can be registered only once.
    ASSERT_MSG(def.fileCount == 0 && def.height == 0, "data->fileCount == 0");
    // The pool counts are taken before the loop appends, so they point at this font's first name
    // and range.
    def = FontDef{value, extents[0], extents[1], fileCount, t.names.Count(), t.ranges.Count(), yOffset};
    for (u32 i = 0; i < fileCount; ++i) {
        // A missing name is stored as an empty string, which keeps names and ranges in step;
        // MakeEntry skips the file but still moves past it.
        const char16_t* name = filenames[i] ? filenames[i] : u"";
        t.names.Append(name, StrLen(name) + 1);
        t.ranges.Add(FontRange{charRanges[i][0], charRanges[i][1]});
    }
}

// Fonts already handed out stay valid, because FrameFontGet gives callers duplicated handles.
void FrameFontResetCache() {
    FontTable& t = Table();
    for (FontCacheEntry& entry : t.cache)
        if (entry.font)
            HandleClose(entry.font);
    t.cache.Free();
}

namespace {

// The pointer may go stale when a later call grows the array, so fetch it again instead of keeping
// it.
FontCacheEntry* CacheEntry(u32 fontIndex) {
    FontTable& t = Table();
    while (t.cache.Count() <= fontIndex)
        t.cache.Add(FontCacheEntry{nullptr, 0, 0, 0});
    return &t.cache[fontIndex];
}

// Fills an empty entry from a definition (null: the built-in font, 14 pixels high).
void MakeEntry(FontCacheEntry* entry, const FontDef* def, float scale) {
    FontTable& t = Table();
    u32 height   = 14;
    entry->value   = 0;
    entry->yOffset = 0;
    // Three cases: a definition with files makes its own font, one without files uses the built-in
    // font at the defined height, and none at all gives 14 pixels.
    if (def && def->fileCount) {
        const u32 size[2] = {def->cellWidth, def->height};
        entry->font       = GrFontCreate(0, size);
        const char16_t* name = &t.names[def->nameOffset];
        for (u32 i = 0; i < def->fileCount; ++i) {
            const FontRange& range = t.ranges[def->rangeIndex + i];
            if (*name)
                GrFontAddFileRange(entry->font, range.first, range.last + 1, name);
            name += StrLen(name) + 1;
        }
        u32 cell[2];
        // The height comes from the finished font, not from the size asked for.
        GrFontGetSize(entry->font, cell);
        height = cell[1];
    } else {
        entry->font = GrFontCreateDefault();
        if (def)
            height = def->height;
    }
    if (def) {
        entry->value   = def->value;
        entry->yOffset = (float)def->yOffset;
    }
    // The fraction is cut off: 14 pixels at 1.15 is 16.1 and becomes 16. The offset keeps its
    // fraction.
    entry->height = (u32)((float)height * scale);
    entry->yOffset *= scale;
}

}  // namespace

void FrameFontGet(u32 fontIndex, HGrFont* font, float* height, u32* value, float* yOffset) {
    FRAME_THREAD();
    FontTable& t = Table();
    if (fontIndex >= t.cache.Count() || !t.cache[fontIndex].font) {
        float scale;
        const FontList* list = LookupLevel(t.fontSet, t.sizeAdjust + t.sizePreference + t.scaleLevel, &scale);
        if (!list || !list->Count()) {
            MakeEntry(CacheEntry(fontIndex), nullptr, scale);
        } else {
            // An index past the end takes the last slot, then steps down over empty ones: with
            // heights {12, 0, 0}, index 5 goes to 2, 1 and then 0. Slot 0 must therefore be filled
            // whenever the slots above it can run out.
            u32 i = fontIndex < list->Count() ? fontIndex : list->Count() - 1;
            while (i > 0 && !(*list)[i].height)
                --i;
            ASSERT_MSG((*list)[i].height != 0, "(*fontDataArray)[fontDataIndex].height != 0");
            if (!CacheEntry(i)->font)
                MakeEntry(CacheEntry(i), &(*list)[i], scale);
            if (i != fontIndex) {
                // Copied by value, since fetching the entry for fontIndex may grow the cache and
                // move this one.
                FontCacheEntry copy = *CacheEntry(i);
                // Each entry closes its own handle on a reset, so the two cannot share one.
                copy.font           = (HGrFont)HandleDuplicate(copy.font);
                *CacheEntry(fontIndex) = copy;
            }
        }
    }
    const FontCacheEntry& entry = t.cache[fontIndex];
    const float u = FrameGetUiScale();
    // The caller owns this duplicate and must close it.
    if (font)
        *font = (HGrFont)HandleDuplicate(entry.font);
    if (height)
        *height = (float)entry.height * u;
    if (value)
        *value = entry.value;
    // Snaps the offset to a whole number of UI-scale steps: 3 at scale 0.8 is 3.75 steps, rounds
    // to 4 and returns 3.2.
    if (yOffset)
        *yOffset = std::round(entry.yOffset / u) * u;
}

void FrameFontSetFontSet(i32 fontSet) {
    FRAME_THREAD();
    Table().fontSet = fontSet;
    FrameFontResetCache();
}

void FrameFontSetSizeAdjust(i32 sizeAdjust) {
    FRAME_THREAD();
    Table().sizeAdjust = sizeAdjust;
    FrameFontResetCache();
}

void FrameFontSetSizePreference(i32 sizePreference) {
    FRAME_THREAD();
    FontTable& t = Table();
    // An unchanged preference keeps the cached fonts.
    if (t.sizePreference == sizePreference)
        return;
    t.sizePreference = sizePreference;
    FrameFontResetCache();
}

i32 FrameFontGetSizeAdjust() {
    return Table().sizeAdjust;
}

i32 FrameFontGetSizePreference() {
    return Table().sizePreference;
}

i32 FrameFontGetScaleLevel() {
    return Table().scaleLevel;
}

float FrameFontGetScale() {
    FRAME_THREAD();
    FontTable& t = Table();
    // The size preference is not part of this sum, unlike in FrameFontGet.
    i32 s = t.scaleLevel + t.sizeAdjust;
    // Keeps the result above 0: -9 gives 0.1, and -10 would give 0.
    ASSERT(s > -10);
    if (s < 0)
        return 1 + 0.1f * (float)s;
    float scale, baseScale;
    const FontList* level = LookupLevel(t.fontSet, s, &scale);
    const FontList* base = LookupLevel(0, 0, &baseScale);
    if (!level)
        return 1;
    // The base level itself, perhaps enlarged past the last level, so the factor is the whole
    // answer.
    if (level == base)
        return scale;
    u32 baseHeight = HeightOfFirst(base);
    if (!baseHeight)
        return scale;
    // Cuts the height to whole pixels as MakeEntry does: height 18 at 1.15 becomes 20, and over a
    // base of 16 that gives 1.25.
    return (float)(u32)(scale * (float)HeightOfFirst(level)) / (float)baseHeight;
}

// Picks the level whose height, relative to level 0, is nearest to the UI scale. Set 0 is measured
// whichever set is current.
void FrameFontSetScale(float uiScale) {
    FRAME_THREAD();
    FontTable& t = Table();
    i32 best = 0;
    if (t.sets.Count() && t.sets[0].Count()) {
        const FontSet& set = t.sets[0];
        u32 c = HeightOfFirst(LevelOf(set, 0));
        float bestDistance = std::fabs(1 - uiScale);
        for (u32 level = 1; c && level < set.Count(); ++level) {
            const FontList* list = LevelOf(set, level);
            if (!list)
                continue;
            float ratio = (float)HeightOfFirst(list) / (float)c;
            // With heights 12, 15, 18 and scale 1.3, the ratios 1, 1.25 and 1.5 lie 0.3, 0.05 and
            // 0.2 away, so level 1 wins. A tie keeps the lower level.
            if (std::fabs(ratio - uiScale) < bestDistance) {
                bestDistance = std::fabs(ratio - uiScale);
                best = (i32)level;
            }
            // Stopping here relies on heights rising with the level.
            if (ratio > uiScale)
                break;
        }
    }
    // Fonts are rebuilt only when the level really changes, not at each change of scale.
    if (best != t.scaleLevel) {
        t.scaleLevel = best;
        FrameFontResetCache();
    }
}

void FrameFontClearForTest() {
    FrameFontResetCache();
    FontTable& t = Table();
    // Freed from the inside out, while the lists can still be reached through their set.
    for (FontSet& set : t.sets) {
        for (FontList& list : set)
            list.Free();
        set.Free();
    }
    t.sets.Clear();
    t.names.Clear();
    t.ranges.Clear();
    t.fontSet = t.sizeAdjust = t.sizePreference = t.scaleLevel = 0;
}
