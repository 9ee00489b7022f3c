// Preference store: every setting of the client by kind and id, readable by every module.
//
//   Records     PrefWindow, PrefKeyMap, PrefValueMapping, PrefChange, the info records
//   Reading     PrefGetFlag, PrefGetValue, PrefGetEnum, PrefGetEnumIndex, PrefGetString,
//               PrefGetWindow, PrefGetWindowVisible, PrefGetWindowToggle, PrefWindowIsDefault,
//               PrefGetKeyMap, PrefGetStoredValue
//   Changing    PrefSetFlag, PrefSetValue, PrefSetEnum, PrefSetString, PrefSetWindow,
//               PrefSetWindowVisible, PrefWindowReset, PrefSetKeyMap (each marks its location
//               dirty and broadcasts as its line says; callers never save)
//   Loading     PrefStore* operations with a markDirty argument (defaults, profile, blobs)
//   Info        PrefGetFlagInfo ... PrefGetWindowInfo: names, keys and locations (stored format)
//   Upward      PrefStoreProcs: broadcasts, dirty marks, the key-map install and the mapping lists,
//               filled by the preference module (Pref/Pref.h) at its start
//
// The store knows nothing of files, servers or frames: the preference module above fills the
// procedure table. Before that, changes are kept but nobody hears of them or saves them. Every
// getter and setter asserts "s_initialized" (PrefStoreStart) and its id range. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Pref/Store/PrefIds.h"

#include <cstdint>

constexpr u32 PREF_STRING_CHARS = 256;  // a string preference, terminator included
// Strings that travel in the blobs keep one character less: the count byte includes the terminator.
constexpr u32 PREF_BLOB_STRING_MAX_CHARS = 254;

// Window flag bits.
constexpr u32 PREF_WINDOW_VISIBLE      = 0x01;
constexpr u32 PREF_WINDOW_PLACEMENT_1  = 0x02;  // placement flag 0x1
constexpr u32 PREF_WINDOW_LEFT         = 0x04;
constexpr u32 PREF_WINDOW_TOP          = 0x08;
constexpr u32 PREF_WINDOW_RIGHT        = 0x10;
constexpr u32 PREF_WINDOW_BOTTOM       = 0x20;
constexpr u32 PREF_WINDOW_TOGGLE       = 0x40;  // non-client toggle state

// A window placement: the rectangle of a frame placement with y0 and y1 in swapped places.
struct PrefWindow {
    u32   flags;  // PREF_WINDOW_*
    float x0, y1, x1, y0;
};
static_assert(sizeof(PrefWindow) == 20, "PrefWindow is a 20-byte record");

struct PrefKeyMap {
    u32 keys[PREF_KEYS];  // frame key code per OS key index
};

struct PrefValueMapping {
    i32 clientValue;
    i32 storedValue;
};

// The record a change broadcast points to.
struct PrefChange {
    u32       pref;
    uintptr_t second;  // new value or index, or the address of the stored PrefWindow
};

// Change kinds; the broadcast id is UI_MSG_PREF_ENUM_CHANGED + kind.
constexpr u32 PREF_CHANGE_ENUM   = 0;
constexpr u32 PREF_CHANGE_FLAG   = 1;
constexpr u32 PREF_CHANGE_VALUE  = 2;
constexpr u32 PREF_CHANGE_WINDOW = 3;

// Volatility of a change: how long its location may wait before it is saved.
constexpr u32 PREF_VOLATILITY_SETTING = 0;  // 3 s
constexpr u32 PREF_VOLATILITY_WINDOW  = 1;  // 30 s

// ---- Info tables (stored format: names are profile keys, keys travel in the blobs) ----------------
using PrefClampProc = i32 (*)(u32 pref, i32 value);

struct PrefFlagInfo {
    const char16_t* name;  // local flags only
    u32             key;
    u32             location;
    u32             defaultValue;  // flag 44 is detected at start instead
};
constexpr u32 PREF_VALUE_STRICT = 0x1;  // a client's value must already lie inside the clamp
struct PrefValueInfo {
    const char16_t*         name;
    u32                     flags;  // PREF_VALUE_*
    u32                     key;
    u32                     location;
    PrefClampProc           clampProc;  // null: no clamp
    u32                     clampMin, clampMax;  // PrefClampRange's bounds (unsigned)
    i32                     defaultValue;  // values 10, 11, 21 are detected at start instead
    const PrefValueMapping* mapping;  // built-in mapping list, first pair = default; or null
    u32                     mappingCount;
};
struct PrefEnumInfo {
    const char16_t* name;
    u32             choiceCount;
    const i32*      choices;
    u32             key;
    u32             location;
    i32             defaultValue;  // enums 2, 4, 5 are detected at start instead
};
constexpr u32 PREF_STRING_CASE_SENSITIVE = 0x1;
struct PrefStringInfo {
    const char16_t* name;
    u32             flags;  // PREF_STRING_*
    u32             key;
    u32             location;
};
constexpr u32 PREF_WINDOW_INFO_VISIBLE = 0x1;  // visible by default
struct PrefWindowInfo {
    u32 key;
    u32 location;
    u32 flags;  // PREF_WINDOW_INFO_*
};

const PrefFlagInfo*   PrefGetFlagInfo(u32 pref);    // asserts "pref < PREF_FLAGS"
const PrefValueInfo*  PrefGetValueInfo(u32 pref);   // asserts "pref < PREF_VALUES"
const PrefEnumInfo*   PrefGetEnumInfo(u32 pref);    // asserts "pref < PREF_ENUMS"
const PrefStringInfo* PrefGetStringInfo(u32 pref);  // asserts "pref < PREF_STRINGS"
const PrefWindowInfo* PrefGetWindowInfo(u32 pref);  // asserts "pref < PREF_WINDOWS"

// Clamps of the value table.
i32 PrefClampPass(u32 pref, i32 value);           // every value
i32 PrefClampRange(u32 pref, i32 value);          // inside [min, max] unsigned, else the minimum
i32 PrefClampLanguage(u32 pref, i32 value);       // 0..10 or 17, else the OS language (7 gives 0)
i32 PrefClampAudioLanguage(u32 pref, i32 value);  // 0..5 or 7, else the OS language if so, else 0
i32 PrefClampMobileUiScale(u32 pref, i32 value);  // value 40: -1..2, else 2 (others: -1..4, else 0)

// ---- Procedures of the preference module --------------------------------------------------------
struct PrefStoreProcs {
    void (*broadcast)(u32 changeKind, const PrefChange* change);  // a change others must hear of
    void (*markDirty)(u32 location, u32 volatility);              // schedules the location's save
    void (*installKeyMap)(u32 count, const u32* keys);            // hands the key map to the input
    // The mapping list of a mapped value (the values with a built-in list); false keeps the built-in one.
    bool (*getMapping)(u32 pref, const PrefValueMapping** table, u32* count);
};
// Replaces the table (null entries do nothing; null restores the empty table).
void PrefStoreSetProcs(const PrefStoreProcs* procs);
// Replaces only the mapping procedure (the interface installs its own after the preference start).
void PrefStoreSetMappingProc(bool (*getMapping)(u32 pref, const PrefValueMapping** table, u32* count));

// ---- Lifecycle ---------------------------------------------------------------------------------------
// Empties the store (every preference 0, windows at their defaults, no stored-value cache) and
// makes it usable. The preference module's start then applies the defaults.
void PrefStoreStart();
void PrefStoreStop();  // unusable again; frees the cache
u32  PrefStoreIsStarted();

// ---- Reading ---------------------------------------------------------------------------------------
u32             PrefGetFlag(u32 pref);
i32             PrefGetValue(u32 pref);       // client value
i32             PrefGetEnum(u32 pref);        // the value of the current choice
u32             PrefGetEnumIndex(u32 pref);   // the current choice
const char16_t* PrefGetString(u32 pref);      // the store's buffer, never null
void            PrefGetWindow(u32 pref, PrefWindow* window);  // asserts "window"
u32             PrefGetWindowVisible(u32 pref);
u32             PrefGetWindowToggle(u32 pref);
u32             PrefWindowIsDefault(u32 pref);
const u32*      PrefGetKeyMap();              // PREF_KEYS key codes
i32             PrefGetStoredValue(u32 pref); // the stored form of a mapped value, else the client value
void            PrefGetDefaultWindow(u32 pref, PrefWindow* window);
// Flags equal and each coordinate equal after rounding to the nearest integer (halves away from 0).
bool PrefWindowEqual(const PrefWindow* a, const PrefWindow* b);

// ---- Changing (mark dirty and broadcast) -------------------------------------------------------------
void PrefSetFlag(u32 pref, u32 value);      // nothing when the truth is unchanged
// A strict value outside its clamp logs and asserts "clampedValue == clientValue"; always broadcasts.
void PrefSetValue(u32 pref, i32 value);
void PrefSetEnum(u32 pref, i32 value);      // the first choice of that value, else index 0
// No broadcast; account and character strings keep at most PREF_BLOB_STRING_MAX_CHARS characters.
void PrefSetString(u32 pref, const char16_t* text);
void PrefSetWindow(u32 pref, const PrefWindow* window);
void PrefSetWindowVisible(u32 pref, bool visible);
void PrefWindowReset(u32 pref);
void PrefSetKeyMap(u32 count, const u32* keys);  // asserts "count == KEYS"; marks the account

// ---- Loading: markDirty false never marks a location ---------------------------------------------
void PrefStoreEnumIndex(u32 pref, u32 index, bool markDirty);  // broadcasts a change; asserts the index
void PrefStoreEnumValue(u32 pref, i32 value, bool markDirty);
void PrefStoreFlag(u32 pref, u32 value, bool markDirty);       // broadcasts a change of truth
void PrefStoreKeyMap(const u32* keys, bool markDirty);         // installs a changed map
void PrefStoreString(u32 pref, const char16_t* text, bool markDirty);
void PrefStoreValue(u32 pref, i32 value, bool markDirty);      // clamps; no broadcast
void PrefStoreValueFromStored(u32 pref, i32 storedValue, bool markDirty);
void PrefResetMappedValue(u32 pref, bool markDirty);           // its first mapping pair
void PrefStoreWindow(u32 pref, const PrefWindow* window, bool markDirty);  // broadcasts a change
void PrefStoreWindowDefault(u32 pref, bool markDirty);
// Installs the current key map again (the account load hands it over whether or not it changed).
void PrefInstallKeyMap();
u32  PrefGetStoredValueCacheCount();  // entries of the stored-value cache
