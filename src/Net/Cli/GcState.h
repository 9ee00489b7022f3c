// The game-client API's session state: what a login leaves behind for the rest of the program
// (account, characters, content sets, features, the preference blob) and what the transaction
// kinds read and change.
//
//   GcState              the one process-wide record (game thread only)
//   Characters           GcStateFindCharacter, GcStateAddCharacter, GcStateClearCharacters
//   Content and features GcStateSetContent (applies the content rule), GcStateSetFeatures,
//                        GcStateGetFeature
//   Session              GcStateClearAccountSession (what a login or a disconnect forgets)
//   Posting              GcStatePost (into the context that started the network client)
//
// Private to the network client; the rest of the program reads it through NetGameClient.h.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

struct EventContext;

constexpr u32 GC_NAME_CHARS          = 20;    // character names
constexpr u32 GC_ACCOUNT_CHARS       = 64;    // account names and aliases
constexpr u32 GC_PROVIDER_CHARS      = 32;
constexpr u32 GC_SUMMARY_BYTES       = 64;
constexpr u32 GC_ACCOUNT_DATA_BYTES  = 2048;  // the preference blob at most
constexpr u32 GC_FEATURE_BYTES       = 200;   // the account features of a login or rights update
constexpr u32 GC_CHARACTER_DELETED   = 3600;  // state word of an entry whose deletion was asked
constexpr u32 GC_CHARACTERS_MAX       = 1000;  // entries a login's replies (message 7) add at most
constexpr u32 GC_LOGIN_KIND_PORTAL   = 1;
constexpr u32 GC_LOGIN_KIND_PLATFORM = 2;

struct GcCharacterEntry {
    u32      state;  // 0, or GC_CHARACTER_DELETED
    u32      summaryBytes;
    u8       id[16];
    char16_t name[GC_NAME_CHARS];
    u8       summary[GC_SUMMARY_BYTES];
    u32      value;
};
static_assert(sizeof(GcCharacterEntry) == 132);

struct GcFeature {
    u16 feature;
    u16 count;
};
static_assert(sizeof(GcFeature) == 4);

struct GcClientState {
    EventContext* context = nullptr;  // null until NetGameClientInit: results go to the active one
    char16_t      provider[GC_PROVIDER_CHARS] = {};
    char16_t      typedName[GC_ACCOUNT_CHARS] = {};
    char16_t      requestedCharacter[GC_NAME_CHARS] = {};
    u32           noCharacter = 0;
    char16_t      accountName[GC_ACCOUNT_CHARS] = {};
    char16_t      alias[GC_ACCOUNT_CHARS] = {};
    char16_t      currentCharacter[GC_NAME_CHARS] = {};
    u8            currentCharacterId[16] = {};
    u8            sessionKey[16] = {};
    u32           loginKind = 0;
    u32           accountNameKind = 0;
    u32           territory = 0;
    u32           region = 0;
    u32           accountType = 0;
    u64           majorRaw = 0, minorRaw = 0;              // as the server sent them
    u64           majorEffective = 0, minorEffective = 0;  // after the content rule
    TArray<GcFeature>        features;                     // sorted by feature number
    TArray<GcCharacterEntry> characters;
    u8            accountData[GC_ACCOUNT_DATA_BYTES] = {};
    u32           accountDataBytes = 0;
    i32           accountDataState = -1;  // NET_PENDING until a login completes (without a blob: an empty one)
    u32           shopCounter = 0;
    float         frameSeconds = 0;
    u32           frameCount = 0;
};

GcClientState& GcState();

GcCharacterEntry* GcStateFindCharacter(const char16_t* name);  // exact comparison; null when absent
GcCharacterEntry* GcStateAddCharacter(const char16_t* name);   // the entry of that name, added zeroed at the end when missing
void GcStateClearCharacters();
// The raw sets become major and minor; the effective ones follow the content rule with the
// account type in the state: with bit 30 of the major set's high word, account types 10 and 12
// gain 0x2D in the major low word, every other type 0x3F there, 0x20000 in the minor low word and
// 1 in the minor high word.
void GcStateSetContent(u64 major, u64 minor);
// bytes of {u16 feature, u16 count} records (a trailing partial record is dropped), kept sorted.
void GcStateSetFeatures(const void* data, u32 bytes);
u32  GcStateGetFeature(u32 feature);  // its count; 0 when absent
// Clears the current character name and id, the account notices, the login kind, the features
// and the preference blob's state (NET_PENDING).
void GcStateClearAccountSession();
bool GcStateHasCharacter();  // a current character name is set
// Posts a result record into the network client's context with target 0.
void GcStatePost(u32 code, const void* data, u32 bytes);
// As GcStatePost, for records with a secret in [secretOffset, secretOffset + secretBytes):
// handlers see the record as it is, a recorded event log holds zeros there.
void GcStatePostSecret(u32 code, const void* data, u32 bytes, u32 secretOffset, u32 secretBytes);
void GcStateReset();  // tests and shutdown: everything back to its start values
