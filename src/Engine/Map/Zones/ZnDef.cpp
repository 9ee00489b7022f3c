// Zone definitions: one block per definition, kept by id in the definition set.
#include "Engine/Map/Zones/Zones.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Indexed by level and multiplied by the detail.
constexpr u32 RANGES[ZN_LEVELS]  = {1920, 4416, 7296, 12288, 15360};
// Indexed by fade class: how far before the end of the range fading starts. Classes of 3 and more
// use the middle value.
constexpr i32 MARGINS[3]         = {500, 1000, 2000};
constexpr u32 GROUND_RANGE       = 3840;  // level 0 at detail 2 and more, a detail step
constexpr u32 NAME_HASH_SLOTS    = 8;

// Reads by copy because the packed arrays are not aligned: with one entry, the variant counts
// start at byte 21.
template <class T>
T ArrayEntry(const u8* p, u32 index) {
    T value;
    memcpy(&value, p + (size_t)index * sizeof(T), sizeof(T));
    return value;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16. Create relies on this to place
// pointers and structures inside one block.
size_t Align(size_t bytes) {
    return (bytes + 7) & ~(size_t)7;
}

// The terminator is not counted, so callers that copy or step over a string add 1.
u32 Chars(const char16_t* s) {
    u32 n = 0;
    while (s[n])
        ++n;
    return n;
}

}  // namespace

// Only computes addresses; the caller must already have checked that the data is long enough. For
// a = 3 and d = 5 the patterns start at byte 60, the variant counts at 63, the thresholds at 75
// and the flags at 95.
ZnDefArrays ZnDefArraysAt(const u8* data, u32 a, u32 d) {
    ZnDefArrays arrays;
    arrays.fadeClass    = data;
    arrays.radius       = arrays.fadeClass + 4 * (size_t)a;
    arrays.spacing      = arrays.radius + 4 * (size_t)a;
    arrays.density      = arrays.spacing + 4 * (size_t)a;
    arrays.scale        = arrays.density + 4 * (size_t)a;
    arrays.pattern      = arrays.scale + 4 * (size_t)a;
    arrays.variantCount = arrays.pattern + (size_t)a;
    arrays.thresholds   = arrays.variantCount + 4 * (size_t)a;
    arrays.flags        = arrays.thresholds + 4 * (size_t)d;
    return arrays;
}

// The bounds start at 9.6 and double with each level. A radius of 10 is not below 9.6 but is below
// 19.2, so it gets level 1. A radius equal to a bound goes to the next level, and whatever passes
// the final bound gets the last one.
u32 ZnDefLevel(f32 radius) {
    for (u32 level = 0; level + 1 < ZN_LEVELS; ++level) {
        const f32 bound = (f32)(96.0 * (double)(1u << level) * 0.1);
        if (radius < bound)
            return level;
    }
    return ZN_LEVELS - 1;
}

f32 ZnDefFadeStart(u32 level, u32 fadeClass, u32 detail) {
    ASSERT_MSG(level < ZN_LEVELS, "level < ZN_LEVELS");
    const i32 range  = level == 0 && detail >= 2 ? (i32)(GROUND_RANGE * detail) : (i32)(detail * RANGES[level]);
    const i32 margin = fadeClass < 3 ? MARGINS[fadeClass] : MARGINS[1];
    // Fading never starts before half the range. At level 0, detail 1 and class 2, 1920 - 2000 is
    // -80, so the start is 960; with class 0 it is 1920 - 500 = 1420. The values are signed
    // because the difference can be negative.
    const i32 start  = range - margin > range / 2 ? range - margin : range / 2;
    return (f32)start;
}

ZnDefSet::ZnDefSet() : m_nameHash(LINK_OFFSET(ZnDef, hashLink), NAME_HASH_SLOTS) {
    m_defArray.Add(nullptr);  // id 0: no definition
}

ZnDefSet::~ZnDefSet() {
    // Purge frees only definitions without references, so the loop after it asserts that each user
    // has released its own.
    Purge();
    for (u32 id = 1; id < m_defArray.Count(); ++id)
        ASSERT_MSG(!m_defArray[id], "!*ptr");
    m_nameHash.UnlinkAll();
}

u32 ZnDefSet::NextId() const {
    // Only looks, takes nothing. The last freed id comes first, matching the DeleteLast in Create;
    // without freed ids it is the slot just past the array, which is at least 1 because slot 0 is
    // always filled.
    return m_freeIds.Count() ? *m_freeIds.Top() : m_defArray.Count();
}

// Puts the definition, its entries and all their arrays and strings into one block, so Purge can
// release them with a single MemFree. The variant total is recounted from the entries, and
// variantNames must hold that many consecutive strings.
ZnDef* ZnDefSet::Create(u32 id, const char16_t* name, u32 entryCount, const ZnDefArrays& arrays,
                        const char16_t* variantNames, u32 detail) {
    ++m_changeCount;
    u64 variants = 0;
    for (u32 i = 0; i < entryCount; ++i)
        variants += ArrayEntry<u32>(arrays.variantCount, i);
    ASSERT_MSG(variants < 0x10000000, "variants");
    const u32 d = (u32)variants;
    if (!d) {
        if (name)
            LogMsgW(LOG_PERF, u"Zones: Zone definition %s has zero models", name);
        else
            LogMsg(LOG_PERF, "Zones: Zone id #%d has zero models", (int)(id ? id : NextId()));
    }

    // The variant names' characters, all of them with their terminators.
    size_t nameChars = 0;
    {
        const char16_t* at = variantNames;
        for (u32 v = 0; v < d; ++v) {
            const u32 n = Chars(at) + 1;
            nameChars += n;
            at += n;
        }
    }
    const u32 ownChars = name ? Chars(name) + 1 : 0;

    // Offsets are laid out first and turned into pointers after the allocation. Each part begins
    // where the aligned end of the one before lies, so a new part needs both an offset here and a
    // pointer below.
    size_t       bytes       = Align(sizeof(ZnDef));
    const size_t nameAt      = bytes;
    bytes                    = Align(bytes + ownChars * sizeof(char16_t));
    const size_t entriesAt   = bytes;
    bytes                    = Align(bytes + (size_t)entryCount * sizeof(ZnDefEntry));
    const size_t thresholdAt = bytes;
    bytes                    = Align(bytes + (size_t)d * sizeof(f32));
    const size_t flagsAt     = bytes;
    bytes                    = Align(bytes + (size_t)d * sizeof(u32));
    const size_t charsAt     = bytes;
    bytes                    = Align(bytes + nameChars * sizeof(char16_t));
    const size_t pointersAt  = bytes;
    bytes                    = Align(bytes + (size_t)d * sizeof(char16_t*));
    const size_t recordsAt   = bytes;
    bytes                    = Align(bytes + (size_t)d * sizeof(ZnModelRecord*));
    const size_t fadeAt      = bytes;
    bytes                    = Align(bytes + (size_t)d * sizeof(f32));
    // MemAlloc is given a u32 size, so a larger total must not reach the cast.
    ASSERT_MSG(bytes < 0x80000000u, "bytes");

    u8*    block = (u8*)MemAlloc((u32)bytes, 0, __FILE__, __LINE__);
    ZnDef* def   = new (block) ZnDef;

    if (!id) {
        id = NextId();
        if (m_freeIds.Count())
            m_freeIds.DeleteLast();
    } else {
        // A freed id taken by name must not be handed out again.
        for (u32 i = m_freeIds.Count(); i--;)
            if (m_freeIds[i] == id)
                m_freeIds.DeleteOrdered(i);
    }
    ASSERT_MSG(id < ZN_DEF_ID_LIMIT, "id < ZN_DEF_ID_LIMIT");
    // A given id may lie beyond the array. Ids skipped by the growth are not put on the free list
    // here.
    if (m_defArray.Count() <= id)
        m_defArray.GrowTo(id, true);
    ASSERT_MSG(!m_defArray[id], "!m_defArray[id]");
    m_defArray[id] = def;
    def->id         = id;
    def->entryCount = entryCount;

    f32*             thresholds = (f32*)(block + thresholdAt);
    u32*             flags      = (u32*)(block + flagsAt);
    char16_t*        chars      = (char16_t*)(block + charsAt);
    const char16_t** pointers   = (const char16_t**)(block + pointersAt);
    ZnModelRecord**  records    = (ZnModelRecord**)(block + recordsAt);
    f32*             fades      = (f32*)(block + fadeAt);
    // Without variants there is nothing to copy, and variantNames may be null.
    if (d) {
        memcpy(thresholds, arrays.thresholds, (size_t)d * sizeof(f32));
        memcpy(flags, arrays.flags, (size_t)d * sizeof(u32));
        memcpy(chars, variantNames, nameChars * sizeof(char16_t));
        memset((void*)records, 0, (size_t)d * sizeof(ZnModelRecord*));
        memset(fades, 0, (size_t)d * sizeof(f32));
        const char16_t* at = chars;
        for (u32 v = 0; v < d; ++v) {
            // The pointers refer to the copied characters, so the definition does not depend on
            // the caller's name list.
            pointers[v] = at;
            at += Chars(at) + 1;
        }
    }

    def->entries = (ZnDefEntry*)(block + entriesAt);
    for (u32 i = 0; i < entryCount; ++i) {
        ZnDefEntry* curr   = new (def->entries + i) ZnDefEntry;
        curr->radius       = ArrayEntry<f32>(arrays.radius, i);
        // The level must be set before the fade start, which is computed from it.
        curr->level        = ZnDefLevel(curr->radius);
        curr->fadeClass    = ArrayEntry<u32>(arrays.fadeClass, i);
        curr->fadeStart    = ZnDefFadeStart(curr->level, curr->fadeClass, detail);
        curr->spacing      = ArrayEntry<f32>(arrays.spacing, i);
        curr->density      = ArrayEntry<f32>(arrays.density, i);
        curr->scale        = ArrayEntry<f32>(arrays.scale, i);
        curr->pattern      = arrays.pattern[i];
        curr->variantCount = ArrayEntry<u32>(arrays.variantCount, i);
        // Each entry gets a slice of the shared arrays, and the cursors then move on by its
        // variant count. With entries of 2 and 3 variants, the second entry's slices start at
        // index 2.
        curr->thresholds   = thresholds;
        curr->flags        = flags;
        curr->names        = pointers;
        curr->records      = records;
        curr->variantFade  = fades;
        thresholds += curr->variantCount;
        flags += curr->variantCount;
        pointers += curr->variantCount;
        records += curr->variantCount;
        fades += curr->variantCount;
        ASSERT_MSG(curr->scale >= 0 && curr->scale <= 0.5f, "curr->scale >= 0 && curr->scale <= 0.5f");
    }

    // Only a named definition enters the hash; one without a name is found by its id alone.
    if (name) {
        def->name = (char16_t*)(block + nameAt);
        memcpy(def->name, name, ownChars * sizeof(char16_t));
        def->SetString(def->name);
        m_nameHash.Add(def, def->GetHash());
    }
    return def;
}

void ZnDefSet::Purge() {
    ASSERT_MSG(m_defArray.Count(), "m_defArray.Count()");
    for (u32 id = 1; id < m_defArray.Count(); ++id) {
        ZnDef* def = m_defArray[id];
        if (!def || def->refCount)
            continue;
        // Must come before the block is freed, or the hash would keep a link into released memory.
        // Unnamed definitions were never linked.
        if (def->hashLink.IsLinked())
            m_nameHash.Unlink(def);
        def->~ZnDef();
        MemFree(def);
        m_defArray[id] = nullptr;
        // Freed ids are reused newest first: after ids 2 and 5 are purged in this order, NextId
        // returns 5.
        m_freeIds.Add(id);
        ++m_changeCount;
    }
}

void ZnDefSet::AddRef(ZnDef* def) {
    ASSERT_MSG(def, "def");
    ++def->refCount;
}

void ZnDefSet::Release(ZnDef* def) {
    ASSERT_MSG(def, "def");
    ASSERT_MSG(def->refCount, "def->refCount");
    // A count of zero frees nothing by itself; the definition stays until the next Purge and can
    // be referenced again before that.
    --def->refCount;
}

// Gathers the names of all level 0 entries, then drops duplicates, keeping the first occurrence
// and its order. The returned pointers refer to the definitions' blocks and end with them.
void ZnDefSet::GetGroundCoverNames(bool onlyReferenced, TArray<const char16_t*>* names) const {
    ASSERT_MSG(names, "names");
    struct Seen : CHashKeyStr {
        THashLink<Seen> link;
    };
    TArray<const char16_t*>  gathered(64);
    for (u32 id = 1; id < m_defArray.Count(); ++id) {
        const ZnDef* def = m_defArray[id];
        if (!def || (onlyReferenced && !def->refCount))
            continue;
        for (u32 i = 0; i < def->entryCount; ++i) {
            const ZnDefEntry& entry = def->entries[i];
            if (entry.level != 0)
                continue;
            for (u32 v = 0; v < entry.variantCount; ++v)
                gathered.Add(entry.names[v]);
        }
    }
    // Allocated once the number of names is known, so the nodes never move while the hash links
    // them. An empty list still gets one node.
    std::unique_ptr<Seen[]>  seen(new Seen[gathered.Count() ? gathered.Count() : 1]);
    THash<Seen, CHashKeyStr> hash(LINK_OFFSET(Seen, link), 8);
    for (u32 i = 0; i < gathered.Count(); ++i) {
        if (hash.Find(gathered[i]))
            continue;
        Seen* node = &seen[i];
        node->SetString(gathered[i]);
        hash.Add(node, node->GetHash());
        names->Add(gathered[i]);
    }
    // Detaches the nodes before the hash and the array that holds them go out of scope.
    hash.UnlinkAll();
}
