/*
 * Keeps the current state of each preference in fixed arrays indexed by pref id and reports
 * changes through a replaceable table of procedures. Loaders call the PrefStore* functions; the
 * PrefSet* functions reach the same code with markDirty true, apart from PrefSetWindowVisible,
 * which flips its bit in place. A store returns early when nothing changes; otherwise it writes
 * the state before it marks and broadcasts, so a listener that reads back gets the new state.
 * PrefStoreStart must run before preferences are read or changed.
 */
#include "Pref/Store/PrefStore.h"

#include "Base/Os/Err.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/SortArray.h"
#include "Base/Rtl/Str.h"

#include <cmath>
#include <cstring>

namespace {

using StoredEntry = TSortPair<u32, i32>;  // {value key, stored form} of a mapped value

// Kept as passed in, not reduced to 0 or 1, so readers should test for nonzero.
u32              s_flags[PREF_FLAGS];
i32              s_values[PREF_VALUES];
// Index into the choice list of PrefGetEnumInfo, not the enum's value.
u32              s_enums[PREF_ENUMS];
char16_t         s_strings[PREF_STRINGS][PREF_STRING_CHARS];
PrefWindow       s_windows[PREF_WINDOWS];
PrefKeyMap       s_keyMap;
// Gets an entry only where a mapped value's stored form differs from its client value;
// PrefGetStoredValue reads a missing entry as both being equal. Entries are found by
// PrefValueInfo::key, not by pref id.
TSortArray<StoredEntry> s_storedCache;
bool             s_initialized;
PrefStoreProcs   s_procs;

void Broadcast(u32 kind, u32 pref, uintptr_t second) {
    if (!s_procs.broadcast)
        return;
    // The record lives on this stack frame, so a receiver that needs it after the call must copy
    // it.
    const PrefChange change = {pref, second};
    s_procs.broadcast(kind, &change);
}

void MarkDirty(u32 location, u32 volatility) {
    if (s_procs.markDirty)
        s_procs.markDirty(location, volatility);
}

void InstallKeyMap() {
    if (s_procs.installKeyMap)
        s_procs.installKeyMap(PREF_KEYS, s_keyMap.keys);
}

// Starts from the built-in list, which the installed procedure may replace. Callers use table[0]
// as the default without a check, hence the asserts.
void GetMapping(u32 pref, const PrefValueMapping** table, u32* count) {
    const PrefValueInfo& info = *PrefGetValueInfo(pref);
    *table = info.mapping;
    *count = info.mappingCount;
    if (s_procs.getMapping) {
        // Separate outputs keep the built-in list intact if the procedure writes to them and still
        // returns false.
        const PrefValueMapping* asked = nullptr;
        u32                     askedCount = 0;
        if (s_procs.getMapping(pref, &asked, &askedCount)) {
            *table = asked;
            *count = askedCount;
        }
    }
    const PrefValueMapping* mappingPtr = *table;
    const u32               tableSize = *count;
    ASSERT(mappingPtr);
    ASSERT(tableSize);
}

i32 RoundHalfAway(float value) {
    return (i32)std::lround(value);
}

void CheckPref(u32 pref, u32 count) {
    ASSERT(s_initialized);
    ASSERT_MSG(pref < count, "pref < count");
}

// Unless the string is flagged case sensitive, texts that differ only in case are equal, so
// PrefStoreString keeps the old spelling.
bool TextsEqual(u32 pref, const char16_t* a, const char16_t* b) {
    if (PrefGetStringInfo(pref)->flags & PREF_STRING_CASE_SENSITIVE)
        return !StrCmp(a, b);
    return !StrCmpI(a, b);
}

u32 StringCapacity(u32 pref) {
    // The blobs count a string's units with its terminator in one byte: 254 characters at most.
    return PrefGetStringInfo(pref)->location == PREF_LOCATION_LOCAL ? PREF_STRING_CHARS
                                                                    : PREF_BLOB_STRING_MAX_CHARS + 1;
}

}  // namespace

// ---- Clamps ------------------------------------------------------------------------------------------
i32 PrefClampPass(u32, i32 value) {
    return value;
}

// With bounds 0 and 100, -1 becomes 4294967295 as unsigned and fails the upper test, so it gives
// 0. 150 also gives 0: a value too high falls to the minimum, not to the maximum.
i32 PrefClampRange(u32 pref, i32 value) {
    const PrefValueInfo& info = *PrefGetValueInfo(pref);
    return ((u32)value >= info.clampMin && (u32)value <= info.clampMax) ? value : (i32)info.clampMin;
}

i32 PrefClampLanguage(u32, i32 value) {
    if (value != 17 && (value < 0 || value > 10))
        value = (i32)OsGetDefaultLanguage();
    // Applies to the OS answer as well as to the value passed in, so 7 never leaves this clamp.
    return value == 7 ? 0 : value;
}

i32 PrefClampAudioLanguage(u32, i32 value) {
    auto isAudio = [](i32 language) { return (language >= 0 && language <= 5) || language == 7; };
    if (isAudio(value))
        return value;
    const i32 language = (i32)OsGetDefaultLanguage();
    return isAudio(language) ? language : 0;
}

i32 PrefClampMobileUiScale(u32 pref, i32 value) {
    if (pref == PREF_VALUE_MOBILE_UI_SCALE)
        return (value >= -1 && value <= 2) ? value : 2;
    return (value >= -1 && value <= 4) ? value : 0;
}

// ---- Lifecycle ---------------------------------------------------------------------------------------
void PrefStoreSetProcs(const PrefStoreProcs* procs) {
    // The table is copied, so the caller's may go away. getMapping is replaced with the rest, so a
    // PrefStoreSetMappingProc call has to come after this one to last.
    s_procs = procs ? *procs : PrefStoreProcs{};
}

void PrefStoreSetMappingProc(bool (*getMapping)(u32 pref, const PrefValueMapping** table, u32* count)) {
    s_procs.getMapping = getMapping;
}

// Writes the arrays directly, with no dirty marks or broadcasts. The procedure table is left
// alone, so procedures may be set before the start.
void PrefStoreStart() {
    std::memset(s_flags, 0, sizeof(s_flags));
    std::memset(s_values, 0, sizeof(s_values));
    std::memset(s_enums, 0, sizeof(s_enums));
    std::memset(s_strings, 0, sizeof(s_strings));
    std::memset(&s_keyMap, 0, sizeof(s_keyMap));
    s_storedCache.Clear();
    // Windows can't stay zeroed: their default has flag bits set. PrefGetDefaultWindow doesn't
    // assert s_initialized, so it can run before the store is marked usable.
    for (u32 pref = 0; pref < PREF_WINDOWS; ++pref)
        PrefGetDefaultWindow(pref, &s_windows[pref]);
    s_initialized = true;
}

void PrefStoreStop() {
    s_initialized = false;
    s_storedCache.Clear();
    s_storedCache.Free();
}

u32 PrefStoreIsStarted() {
    return s_initialized ? 1 : 0;
}

// ---- Reading ---------------------------------------------------------------------------------------
u32 PrefGetFlag(u32 pref) {
    CheckPref(pref, PREF_FLAGS);
    return s_flags[pref];
}

i32 PrefGetValue(u32 pref) {
    CheckPref(pref, PREF_VALUES);
    return s_values[pref];
}

i32 PrefGetEnum(u32 pref) {
    CheckPref(pref, PREF_ENUMS);
    // With choices {10, 20, 30} and stored index 1 this returns 20.
    return PrefGetEnumInfo(pref)->choices[s_enums[pref]];
}

u32 PrefGetEnumIndex(u32 pref) {
    CheckPref(pref, PREF_ENUMS);
    return s_enums[pref];
}

const char16_t* PrefGetString(u32 pref) {
    CheckPref(pref, PREF_STRINGS);
    // Points at the live buffer: a later PrefStoreString on the same id changes the text under the
    // caller.
    return s_strings[pref];
}

void PrefGetWindow(u32 pref, PrefWindow* window) {
    CheckPref(pref, PREF_WINDOWS);
    ASSERT(window);
    *window = s_windows[pref];
}

u32 PrefGetWindowVisible(u32 pref) {
    CheckPref(pref, PREF_WINDOWS);
    return s_windows[pref].flags & PREF_WINDOW_VISIBLE;
}

u32 PrefGetWindowToggle(u32 pref) {
    CheckPref(pref, PREF_WINDOWS);
    return (s_windows[pref].flags & PREF_WINDOW_TOGGLE) ? 1 : 0;
}

void PrefGetDefaultWindow(u32 pref, PrefWindow* window) {
    *window = PrefWindow{};
    window->flags = PREF_WINDOW_PLACEMENT_1 | ((PrefGetWindowInfo(pref)->flags & PREF_WINDOW_INFO_VISIBLE) ? PREF_WINDOW_VISIBLE : 0);
}

u32 PrefWindowIsDefault(u32 pref) {
    CheckPref(pref, PREF_WINDOWS);
    PrefWindow def;
    PrefGetDefaultWindow(pref, &def);
    return PrefWindowEqual(&s_windows[pref], &def) ? 1 : 0;
}

const u32* PrefGetKeyMap() {
    ASSERT(s_initialized);
    return s_keyMap.keys;
}

i32 PrefGetStoredValue(u32 pref) {
    CheckPref(pref, PREF_VALUES);
    const PrefValueInfo& info = *PrefGetValueInfo(pref);
    if (info.mapping) {
        if (const StoredEntry* entry = s_storedCache.Find(info.key))
            return entry->value;
    }
    return s_values[pref];
}

u32 PrefGetStoredValueCacheCount() {
    return s_storedCache.Count();
}

// Because of the rounding, 9.6 and 10.4 both count as 10, and PrefStoreWindow drops a move that
// small; 10.4 and 10.5 differ.
bool PrefWindowEqual(const PrefWindow* a, const PrefWindow* b) {
    return a->flags == b->flags && RoundHalfAway(a->x0) == RoundHalfAway(b->x0) &&
           RoundHalfAway(a->y1) == RoundHalfAway(b->y1) && RoundHalfAway(a->x1) == RoundHalfAway(b->x1) &&
           RoundHalfAway(a->y0) == RoundHalfAway(b->y0);
}

// ---- Loading -----------------------------------------------------------------------------------------
void PrefStoreEnumIndex(u32 pref, u32 index, bool markDirty) {
    CheckPref(pref, PREF_ENUMS);
    ASSERT_MSG(index < PrefGetEnumInfo(pref)->choiceCount, "index < info.choiceCount");
    if (s_enums[pref] == index)
        return;
    s_enums[pref] = index;
    if (markDirty)
        MarkDirty(PrefGetEnumInfo(pref)->location, PREF_VOLATILITY_SETTING);
    Broadcast(PREF_CHANGE_ENUM, pref, index);
}

void PrefStoreEnumValue(u32 pref, i32 value, bool markDirty) {
    CheckPref(pref, PREF_ENUMS);
    const PrefEnumInfo& info = *PrefGetEnumInfo(pref);
    const u32 tableCount = info.choiceCount;
    ASSERT(tableCount);
    u32 index = 0;
    for (u32 i = 0; i < tableCount; ++i) {
        if (info.choices[i] == value) {
            index = i;
            break;
        }
    }
    PrefStoreEnumIndex(pref, index, markDirty);
}

void PrefStoreFlag(u32 pref, u32 value, bool markDirty) {
    CheckPref(pref, PREF_FLAGS);
    // Only truth counts: storing 2 over 1 returns here and leaves 1, while 2 over 0 is kept as 2.
    if ((s_flags[pref] != 0) == (value != 0))
        return;
    s_flags[pref] = value;
    if (markDirty)
        MarkDirty(PrefGetFlagInfo(pref)->location, PREF_VOLATILITY_SETTING);
    Broadcast(PREF_CHANGE_FLAG, pref, value);
}

void PrefStoreKeyMap(const u32* keys, bool markDirty) {
    ASSERT(s_initialized);
    ASSERT(keys);
    if (!std::memcmp(s_keyMap.keys, keys, sizeof(s_keyMap.keys)))
        return;
    std::memcpy(s_keyMap.keys, keys, sizeof(s_keyMap.keys));
    if (markDirty)
        MarkDirty(PREF_LOCATION_ACCT, PREF_VOLATILITY_SETTING);
    InstallKeyMap();
}

void PrefInstallKeyMap() {
    ASSERT(s_initialized);
    InstallKeyMap();
}

void PrefStoreString(u32 pref, const char16_t* text, bool markDirty) {
    CheckPref(pref, PREF_STRINGS);
    ASSERT_MSG(text, "string");
    // Cut to the string's capacity before comparing. Otherwise a text too long for a blob string
    // would never equal its stored 254 characters and would mark the location dirty on each call.
    char16_t copy[PREF_STRING_CHARS];
    StrCopy(copy, text, StringCapacity(pref));
    if (TextsEqual(pref, copy, s_strings[pref]))
        return;
    StrCopy(s_strings[pref], copy, PREF_STRING_CHARS);
    if (markDirty)
        MarkDirty(PrefGetStringInfo(pref)->location, PREF_VOLATILITY_SETTING);
}

void PrefStoreValue(u32 pref, i32 value, bool markDirty) {
    CheckPref(pref, PREF_VALUES);
    const PrefValueInfo& info = *PrefGetValueInfo(pref);
    // Clamped before the comparison, so an out-of-range value that clamps to the current one
    // changes nothing.
    if (info.clampProc)
        value = info.clampProc(pref, value);
    if (value == s_values[pref])
        return;
    s_values[pref] = value;
    if (info.mapping) {
        const PrefValueMapping* table;
        u32                     count;
        GetMapping(pref, &table, &count);
        const PrefValueMapping* mappingPtr = table;
        const PrefValueMapping* mappingTerm = table + count;
        while (mappingPtr != mappingTerm && mappingPtr->clientValue != value)
            ++mappingPtr;
        ASSERT(mappingPtr != mappingTerm);
        StoredEntry* entry = s_storedCache.Find(info.key);
        // With pairs {2, 5} and {3, 3}, storing 2 caches 5 under the key. Storing 3 next deletes
        // that entry, else PrefGetStoredValue would still return 5.
        if (mappingPtr->storedValue != value) {
            if (entry)
                entry->value = mappingPtr->storedValue;
            else
                s_storedCache.Insert({info.key, mappingPtr->storedValue});
        } else if (entry) {
            s_storedCache.Delete(info.key);
        }
    }
    if (markDirty)
        MarkDirty(info.location, PREF_VOLATILITY_SETTING);
}

// Translates to the client value and hands that to PrefStoreValue, which clamps it and updates the
// cache. With the list {0, 10}, {1, 11}, stored 11 gives 1 and an unknown 99 gives 0 from the
// first pair.
void PrefStoreValueFromStored(u32 pref, i32 storedValue, bool markDirty) {
    CheckPref(pref, PREF_VALUES);
    const PrefValueInfo& info = *PrefGetValueInfo(pref);
    if (info.mapping) {
        const PrefValueMapping* table;
        u32                     count;
        GetMapping(pref, &table, &count);
        i32 clientValue = table[0].clientValue;
        for (u32 i = 0; i < count; ++i) {
            if (table[i].storedValue == storedValue) {
                clientValue = table[i].clientValue;
                break;
            }
        }
        storedValue = clientValue;
    }
    PrefStoreValue(pref, storedValue, markDirty);
}

void PrefResetMappedValue(u32 pref, bool markDirty) {
    CheckPref(pref, PREF_VALUES);
    const PrefValueMapping* table;
    u32                     count;
    GetMapping(pref, &table, &count);
    PrefStoreValue(pref, table[0].clientValue, markDirty);
}

void PrefStoreWindow(u32 pref, const PrefWindow* window, bool markDirty) {
    CheckPref(pref, PREF_WINDOWS);
    ASSERT(window);
    if (PrefWindowEqual(&s_windows[pref], window))
        return;
    s_windows[pref] = *window;
    if (markDirty)
        MarkDirty(PrefGetWindowInfo(pref)->location, PREF_VOLATILITY_WINDOW);
    Broadcast(PREF_CHANGE_WINDOW, pref, (uintptr_t)&s_windows[pref]);
}

void PrefStoreWindowDefault(u32 pref, bool markDirty) {
    PrefWindow window;
    PrefGetDefaultWindow(pref, &window);
    PrefStoreWindow(pref, &window, markDirty);
}

// ---- Changing ----------------------------------------------------------------------------------------
void PrefSetFlag(u32 pref, u32 value) {
    PrefStoreFlag(pref, value, true);
}

void PrefSetValue(u32 pref, i32 value) {
    CheckPref(pref, PREF_VALUES);
    const PrefValueInfo& info = *PrefGetValueInfo(pref);
    // Checked before PrefStoreValue, which would clamp the value without a word.
    if (info.flags & PREF_VALUE_STRICT) {
        ASSERT(info.clampProc);
        const i32 clientValue = value;
        const i32 clampedValue = info.clampProc(pref, value);
        if (clampedValue != clientValue)
            LogMsg(LOG_ERROR, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", pref,
                   (u32)clientValue, (u32)clampedValue);
        ASSERT(clampedValue == clientValue);
    }
    PrefStoreValue(pref, value, true);
    // Reads back s_values because the clamp may have changed the value. The cast through u32 stops
    // sign extension where uintptr_t is wider: -1 arrives as 0xFFFFFFFF.
    Broadcast(PREF_CHANGE_VALUE, pref, (uintptr_t)(u32)s_values[pref]);
}

void PrefSetEnum(u32 pref, i32 value) {
    PrefStoreEnumValue(pref, value, true);
}

void PrefSetString(u32 pref, const char16_t* text) {
    PrefStoreString(pref, text, true);
}

void PrefSetWindow(u32 pref, const PrefWindow* window) {
    PrefStoreWindow(pref, window, true);
}

void PrefSetWindowVisible(u32 pref, bool visible) {
    CheckPref(pref, PREF_WINDOWS);
    if (((s_windows[pref].flags & PREF_WINDOW_VISIBLE) != 0) == visible)
        return;
    // The test above proved that the bit differs from the request, so XOR sets it to what was
    // asked; the rectangle and other bits stay.
    s_windows[pref].flags ^= PREF_WINDOW_VISIBLE;
    MarkDirty(PrefGetWindowInfo(pref)->location, PREF_VOLATILITY_WINDOW);
    Broadcast(PREF_CHANGE_WINDOW, pref, (uintptr_t)&s_windows[pref]);
}

void PrefWindowReset(u32 pref) {
    PrefStoreWindowDefault(pref, true);
}

void PrefSetKeyMap(u32 count, const u32* keys) {
    // PrefStoreKeyMap takes no count and reads PREF_KEYS words, so a shorter array has to be
    // stopped here.
    ASSERT_MSG(count == PREF_KEYS, "count == KEYS");
    PrefStoreKeyMap(keys, true);
}
