// Preferences: the store of Pref/Store/PrefStore.h with its three places and its delayed saves.
//
//   Lifecycle   PrefInit (defaults, then the local profile), PrefResetAccount, PrefLoadAccount,
//               PrefLoadCharacter, PrefSendServerData and PrefDropServerData (logout), PrefSave (quit)
//   Saving      a change marks its location dirty; the location is saved once per burst: at most
//               3 s after its first unsaved change (30 s when only windows changed), never later
//               because of later changes. Local: section "Prefs" of archive file 3. Account and
//               character: packed blobs handed to the network and character clients; a send
//               that cannot go now is tried again after 3 s, doubling up to 60 s.
//   Stored forms PrefBlobBuild, PrefBlobApply (the packed blobs), PrefLocalRead, PrefLocalWrite
//   Helpers     PrefBuildWindow, PrefWindowToPlacement, PrefGetChatFilterLevel,
//               PrefSetChatFilterLevel, PrefGetPostProcMask, PrefAutodetectQuality
//   Services    PrefServiceProcs: the network client's blob transport and territory and the input
//               layer's key-map install, filled by those subsystems
//
// Game thread only; the flush timers run on the active event context.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"

struct FramePlacement;

constexpr u32 PREF_BLOB_VERSION_ACCT = 8;
constexpr u32 PREF_BLOB_VERSION_CHAR = 5;
constexpr u32 PREF_BLOB_MAX_BYTES    = 2048;  // what the authentication server keeps
constexpr u32 PREF_LOCAL_FILE_ID     = 3;     // archive file of the local profile

// ---- Lifecycle ---------------------------------------------------------------------------------------
// Once, after the network client starts: defaults, then the local profile (not with
// "prefresetlocal"); "uisizenormal" then sets UiScale 0 and MobileUiScale 2 without a save.
void PrefInit();
// At an account's login: account and character defaults, nothing pending. Before the first one
// (and after PrefDropServerData) account and character changes are kept but never sent.
void PrefResetAccount();
// The account blob of the login reply (bytes 0 with null data: none); then installs the key map.
void PrefLoadAccount(u32 bytes, const void* data);
// The character blob of the character message; hides window 96 first.
void PrefLoadCharacter(u32 bytes, const void* data);
// Sends dirty account and character preferences now (logout, quit); what cannot go stays dirty.
void PrefSendServerData();
// The session ended (a logout): account and character changes that could not be sent are dropped
// with their timers, and later ones are kept in the store unsent until the next login's
// PrefResetAccount, so that none of them reaches the session of another account.
void PrefDropServerData();
// At quit: sends dirty account and character preferences while connected and writes dirty local
// ones; nothing during playback.
void PrefSave();
u32  PrefIsDirty(u32 location);  // 1 while the location waits to be saved

// ---- Stored forms ------------------------------------------------------------------------------------
// The location's packed blob (account or character), appended to out. Asserts the location and,
// for the account, that the blob fits PREF_BLOB_MAX_BYTES.
void PrefBlobBuild(u32 location, TArray<u8>* out);
// Applies a stored blob of the location: older versions are upgraded, newer or broken ones are
// ignored, a malformed section ends the reading. Never asserts on the data. 1 when the reading
// reached the end of the data.
u32 PrefBlobApply(u32 location, u32 bytes, const u8* data);
// Reads section "Prefs" of the profile at path into the local preferences (nothing marked dirty);
// 0 when the file cannot be opened, or cannot be read (an Error; the defaults stay). A damaged
// value keeps its default and logs an Error.
u32 PrefLocalRead(const char16_t* path);
// The local preferences; 0 when the file cannot be written. A profile that could not be read is
// left as it is for the rest of the run (1, nothing written): the user's settings in it would
// otherwise be replaced with the defaults the run started with.
u32 PrefLocalWrite(const char16_t* path);

// ---- Helpers -----------------------------------------------------------------------------------------
// The stored window with flag bits 0x02-0x40 and the rectangle taken from the placement. Asserts "window".
void PrefBuildWindow(u32 pref, const FramePlacement* placement, PrefWindow* window);
void PrefWindowToPlacement(const PrefWindow* window, FramePlacement* position);  // asserts "position"
u32  PrefGetChatFilterLevel();            // 0..3
void PrefSetChatFilterLevel(u32 level);
u32  PrefGetPostProcMask();

struct QualityDefaults {
    u32 forceFiltering;
    u32 postProcess;
    u32 advancedPostProcess;
    u32 reflections;
    u32 shadowQuality;
    u32 terrainQuality;
    u32 textureQuality;
};
// Recommended quality: from the default device's metrics, or without one from adapter 0.
void PrefAutodetectQuality(bool useDevice, QualityDefaults* out);
// The rule itself, from the capability bits, video memory in bytes and the adapter tiers.
void PrefQualityFromCaps(u32 caps, u32 memoryBytes, u32 tierA, u32 tierB, QualityDefaults* out);

// ---- Services of other subsystems ----------------------------------------------------------------
struct PrefServiceProcs {
    // The account blob to the authentication server: 1 sent or unchanged, 0 not possible now.
    u32 (*putAccountData)(u32 bytes, const void* data);
    u32 (*getTerritory)();                          // the account's territory 0..6
    void (*setKeyMap)(u32 count, const u32* keys);  // installs the key map in the input layer
};
// Replaces the table; null entries answer 0 (not connected, territory 0) or do nothing.
void PrefSetServiceProcs(const PrefServiceProcs* procs);
