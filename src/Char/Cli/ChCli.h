// Character client: what the preference store and the character client ask of each other.
//
//   ChCliSendPrefs      the character preference blob to the game server
//   ChCliPrefProcs      the store's entries the character client calls (filled by PrefInit)
//   ChCliOnPrefs        the received character preference blob, handed to the store
//
// Without a controlled character (or for a blob above 256 bytes) nothing is sent: ChCliSendPrefs
// answers 0 and the blob stays with the store.
#pragma once

#include "Base/Os/Types.h"

// 1 when a character is active and the blob was sent with the character message, else 0.
u32 ChCliSendPrefs(u32 bytes, const void* data);

struct ChCliPrefProcs {
    void (*setValue)(u32 pref, i32 value);
    void (*setFlag)(u32 pref, u32 value);
    void (*loadCharacter)(u32 bytes, const void* data);
};
void ChCliSetPrefProcs(const ChCliPrefProcs* procs);  // null empties the table
const ChCliPrefProcs* ChCliGetPrefProcs();
void ChCliOnPrefs(u32 bytes, const void* data);  // the character preference message's blob
