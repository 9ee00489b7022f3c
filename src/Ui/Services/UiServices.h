// Shared UI services: what every screen asks of the interface shell.
//
//   Web links       UiOpenUrlId, UiOpenUrl, UiOpenUrlW (broadcast UI_MSG_OPEN_URL), UiUrlIsWiki
//   Placement       UiComputeAnchorFlags: the nearer edges of the parent a frame keeps to
//   Territories     UiGetTerritoryTextId, UiGetPreferredDistrict
//   Network         UiNetProcs: the region, territory and client features of the session, filled
//                   by the network client
//   Sounds          UiPlaySound over UiSoundProcs, filled by the sound system
//   Skill icons     UiGetSkillIconFileId
//   Mapped values   UiPrefGetMapping over UiPrefMappingProcs (the login screen, the game view);
//                   UiPrefStoreMapping is the store's mapping procedure
//   Account unlocks UiAccountUnlockTypeOf, UiAccountUnlockName, UiAccountUnlocksAvailable
//   Gamepad speed   UiInputSpeedToPref, UiInputPrefToSpeed (value preference 41)
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Pref/Store/PrefStore.h"

constexpr u32 UI_URL_IDS = 52;  // link ids 1..51

// Broadcasts the address of link urlId. Asserts "urlId != URL_ID_NONE", "urlId < URL_IDS" and a
// non-empty address.
void UiOpenUrlId(u32 urlId);
// Broadcasts the address (UTF-8). Downloaded content reaches these: a null or empty address is
// logged (Error) and nothing happens.
void UiOpenUrl(const char* url);
void UiOpenUrlW(const char16_t* url);  // converted to UTF-8 first
u32  UiUrlIsWiki(const char* url);     // 1 when the address contains "wiki."; asserts "url"

// Anchor flags (FRAME_ANCHOR_*) of a frame at pos with size inside a parent of parentSize, y
// upwards: the nearer horizontal and vertical edges, ties to the left and the bottom; with
// keepCorner 0 an axis whose centre is nearer than both edges gets no flag.
u32 UiComputeAnchorFlags(float x, float y, float w, float h, float parentW, float parentH, u32 keepCorner);

u32 UiGetTerritoryTextId(i32 territory);  // the territory's name text; 100298 for an unknown one

struct UiNetProcs {
    i32 (*getRegion)();                      // the district region in use
    u32 (*getTerritory)();                   // the account's territory 0..6
    u32 (*clientFeatureIsEnabled)(u32 feature);  // a client feature the servers switch on
};
constexpr u32 UI_CLIENT_FEATURE_HD_UI = 7;  // "HdUi": high-definition interface art
// Replaces the table; unfilled entries answer region 7 (none), territory 0 and every client
// feature off.
void UiSetNetProcs(const UiNetProcs* procs);
u32  UiGetAccountTerritory();  // the account's territory through UiNetProcs (0 unfilled)
u32  UiClientFeatureIsEnabled(u32 feature);  // through UiNetProcs (every feature off unfilled)
// The district to offer for a map: the last visited territory and language where they still
// hold, else the region in use and the current district's language; international for the maps
// that have it. Asserts "MISSIONS != mission", "preferredTerritory" and "preferredLanguage".
void UiGetPreferredDistrict(u32 mission, i32* preferredTerritory, u32* preferredLanguage);

constexpr u32 UI_UNLOCK_TYPES = 5;  // unlock types 0..4; UI_UNLOCK_TYPES means none
u32 UiAccountUnlockTypeOf(u32 accountFeature);
u32 UiAccountUnlockName(u32 unlockType);        // the name text of the type's feature; asserts "type < UNLOCK_TYPES"
u32 UiAccountUnlocksAvailable(u32 unlockType);  // unlocks left; types 3 and 4 add features 44 and 45

// The icon file of a skill: the alternative icon in the territories with alternative effects,
// the high-definition one when allowHd is set, client feature "HdUi" is on and flag preference
// HdUi is set (each only where the skill has one).
u32 UiGetSkillIconFileId(u32 skillId, u32 allowHd);

constexpr u32 UI_SOUND_FLAGS       = 0x2042;  // the sound flags of interface sounds
constexpr u32 UI_SOUND_FLAGS_FRONT = 0x2062;  // ... with UiPlaySound's flag set
struct UiSoundProcs {
    u32 (*play)(const char16_t* archiveName, u32 flags);  // plays a 2-D sound; a handle or 0
};
// Replaces the table; without a play procedure interface sounds are silent.
void UiSetSoundProcs(const UiSoundProcs* procs);
// Plays an interface sound (an archive file name) with UI_SOUND_FLAGS, or UI_SOUND_FLAGS_FRONT
// when flag is set. Asserts "fileName".
void UiPlaySound(const char16_t* fileName, u32 flag);

// Mapping lists of the mapped value preferences, from the screens that own them.
using UiPrefMappingProc = void (*)(u32 pref, const PrefValueMapping** table, u32* count);
struct UiPrefMappingProcs {
    UiPrefMappingProc login;  // value preference 42 (LastLoginMethod)
    UiPrefMappingProc game;   // every other mapped value (the game view and tournament lists)
};
void UiSetPrefMappingProcs(const UiPrefMappingProcs* procs);  // replaces the table
// Clears both outputs and asks the owner of the preference's list; an owner not filled in
// leaves them cleared.
void UiPrefGetMapping(u32 pref, const PrefValueMapping** table, u32* count);
// The store's mapping procedure (PrefStoreSetMappingProc): UiPrefGetMapping, false when it gave
// no list so that the store keeps the value table's own.
bool UiPrefStoreMapping(u32 pref, const PrefValueMapping** table, u32* count);

// Speed x 100 rounded, plus 1 (0 in the preference: the default), from 1 (a speed of 0 or below)
// to 2147483601 (any speed of 21474836 or more).
u32   UiInputSpeedToPref(float speed);
float UiInputPrefToSpeed(i32 value);    // (value - 1) / 100
