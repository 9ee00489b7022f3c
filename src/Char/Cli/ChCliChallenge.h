// What the server keeps of the character's goals and map knowledge: challenges with their markers
// and descriptions, quest entries, map markers, the explored-map grid with its run-length coded
// download and incremental marking, mission progress, unlock and challenge bits, the download list
// and the map ping point.
//
//   Exploration    ChCliExploreCheckDims, ChCliExploreDecode (pure), CharCliMapInitBegin,
//                  CharCliMapInitData, CharCliMapExplore, CharCliGetExploredMap, CharCliGetMapDims
//   Challenges     CharCliChallengeSet, ...Complete, ...SetBits, ...SetDesc, ...ConfirmMarker,
//                  ...Reward, CharCliRewardNotice, ...Add, ...MoveMarker, ...Remove, ...SetActive,
//                  ...SetObjectives, CharCliChallengeEnum
//   Quest log      CharCliQuestGetInfo, ...GetDesc, ...GetActive, ...SetActive, ...ClearActive,
//                  ...Abandon, ...Share, CharCliQuestAdd, ...Mark, ...Rename, ...Enum, ...EntryGet
//   Markers        CharCliMarkerSet, ...Remove, ...SetA, ...SetC, ...Enum, ...Get
//   Bits           CharCliMissionSetBits, ...SetStatus, ...Mark, ...GetStatus, ...GetStatusAlt,
//                  ...GetSet1/2/4/5, ...GetBitsAlt, CharCliGetChallengeBits, CharCliUnlockSetBits,
//                  CharCliUnlockSet, CharCliGetUnlockBits
//   Other          CharCliDownloadAdd, CharCliSetMapPoint, CharCliGetMapPoint
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"

struct ChCliContext;

// A map position: x = y = +infinity means none.
struct CharCliMapPoint {
    float x, y;
    u32   plane;
    u32   location;
};
static_assert(sizeof(CharCliMapPoint) == 16);

constexpr u32 CHAR_CHALLENGE_FLAG_DESC_FILLED = 1;
constexpr u32 CHAR_CHALLENGE_FLAG_MARKER_SET  = 2;  // marker confirmed by the server
constexpr u32 CHAR_CHALLENGE_NO_MAP           = 880;  // one past the last mission
constexpr u32 CHAR_CHALLENGE_CLEARED          = 0xFFFFFFFF;  // current challenge the player cleared

struct ChCliChallenge {
    u32             id;
    u32             flags;
    char16_t*       name;  // owned coded strings, null when none
    char16_t*       text;
    char16_t*       extra;
    u32             word;
    CharCliMapPoint marker;
    u32             mapId;
    char16_t*       description;
    char16_t*       objectives;
};

struct ChCliMarker {
    u32             markerId;  // 0: empty slot
    CharCliMapPoint point;
    u32             a, b, c;
    char16_t*       name;  // owned
};

// The read form of a marker (36 bytes on the original 32-bit layout; a pointer here).
struct CharCliMarkerInfo {
    u32             markerId;
    CharCliMapPoint point;
    u32             a, b, c;
    const char16_t* name;
};

// Payloads.
struct CharCliUiChallenge {  // quest added, details, marker, active set, state changed
    u32             id;
    CharCliMapPoint marker;
    u32             mapId;
    u32             flags;
};
struct CharCliRewardEntry {
    u32 kind;  // 4
    u32 first, second, third;
};
struct CharCliUiRewards {
    u32                       notes;  // 0
    u32                       count;  // 0 or 1
    const CharCliRewardEntry* entries;  // null when count is 0
};
struct CharCliUiQuestAdded {
    u32             id;
    u32             flags;
    const char16_t* name;
};
struct CharCliUiMissionMark {
    u32 missionId;
    u32 value;
};

struct CharCliQuestInfo {
    const char16_t* name;
    const char16_t* text;
    u32             flags;
};
struct CharCliQuestDesc {
    const char16_t* description;
    const char16_t* objectives;
    const char16_t* extra;
    u32             word;
};
struct CharCliQuestEntryInfo {
    const char16_t* name;
    u32             flags;
};

// ---- Exploration ---------------------------------------------------------------------------------

constexpr u64 CHAR_EXPLORE_MAX_BITS = (u64)1 << 27;  // 16 MiB of grid

// Null when the grid x by y can be decoded (x a non-zero multiple of 32, y non-zero, at most
// CHAR_EXPLORE_MAX_BITS bits); otherwise the rule it breaks.
const char* ChCliExploreCheckDims(u32 x, u32 y);
// The most bytes a download for the grid can need: for every 16 rows a block of a 2-byte length
// and at most min(65535, x * 16 + 1) bytes of runs.
u64 ChCliExploreMaxBytes(u32 x, u32 y);
// Decodes the run-length blocks of data into words (x * y / 32 of them, zeroed first); the dims
// must pass ChCliExploreCheckDims. Writes only whole words inside the grid.
void ChCliExploreDecode(u32 x, u32 y, const u8* data, u32 size, u32* words);

void CharCliMapInitBegin(const u32 dims[2], u32 size);   // 0x8b
void CharCliMapInitData(u32 count, const u32* words);    // 0x8a
void CharCliMapExplore(const u32 cell[2]);               // 0x8c
const TArray<u32>& CharCliGetExploredMap();
const u32*         CharCliGetMapDims();  // {x, y}

// ---- Challenges and quests -----------------------------------------------------------------------

// Records of the challenge and quest lists: a new id past these is dropped with a line.
constexpr u32 CHAR_CHALLENGES_MAX = 4096;
constexpr u32 CHAR_QUESTS_MAX     = 4096;

void CharCliChallengeSet(u32 id, const CharCliMapPoint* point, u32 mapId, u32 flags, const char16_t* name,
                         const char16_t* text, const char16_t* extra, u32 word);  // 0x49
void CharCliChallengeComplete(u32 id);                                             // 0x4a
void CharCliChallengeSetBits(u32 byteCount, const u8* bytes);                      // 0x4b
void CharCliChallengeSetDesc(u32 id, const char16_t* description, const char16_t* objectives);  // 0x4c
void CharCliChallengeConfirmMarker(u32 id, const CharCliMapPoint* point, u32 mapId);            // 0x4d
void CharCliChallengeReward(u32 first, u32 second, u32 third);                                  // 0x4e
void CharCliRewardNotice(u32 first, u32 second, u32 third);                                     // 0x6c
void CharCliChallengeAdd(u32 id, u32 flags, const char16_t* name, const char16_t* text, const char16_t* extra,
                         u32 word);                                                             // 0x50
void CharCliChallengeMoveMarker(u32 id, const CharCliMapPoint* point, u32 mapId);               // 0x51
void CharCliChallengeRemove(u32 id);                                                            // 0x52
void CharCliChallengeSetActive(u32 id, const CharCliMapPoint* point, u32 mapId);                // 0x53
void CharCliChallengeSetObjectives(u32 id, const char16_t* text);                               // 0x54
u32  CharCliChallengeEnum(u32* cursor);  // 0xFFFFFFFF at the end

// The reward list of one entry {4, first, second, third}; empty when all three are 0.
void ChCliRewardList(u32 first, u32 second, u32 third, CharCliRewardEntry* entry, CharCliUiRewards* list);

// Quest log reads and requests. Each answers 0 (and sends nothing) for a challenge that does not exist.
u32  CharCliQuestGetInfo(u32 id, CharCliQuestInfo* out);
u32  CharCliQuestGetDesc(u32 id, CharCliQuestDesc* out);
u32  CharCliQuestGetActive(u32* id, CharCliMapPoint* marker, u32* mapId);
void CharCliQuestSetActive(u32 id);
void CharCliQuestClearActive();
void CharCliQuestAbandon(u32 id);
void CharCliQuestShare(u32 id);

void CharCliQuestAdd(u32 id, u32 flags, const char16_t* name);  // 0xbb
void CharCliQuestMark(u32 id);                                   // 0xbc
void CharCliQuestRename(u32 id, const char16_t* name);          // 0xbd
u32  CharCliQuestEnum(u32* cursor);
u32  CharCliQuestEntryGet(u32 id, CharCliQuestEntryInfo* out);

// ---- Markers -------------------------------------------------------------------------------------

constexpr u32 CHAR_CLI_MARKER_LIMIT = 0x10000;

void CharCliMarkerSet(u32 markerId, const CharCliMapPoint* point, u32 a, u32 b, u32 c, const char16_t* name);  // 0x8d
void CharCliMarkerRemove(u32 markerId);      // 0x8e
void CharCliMarkerSetA(u32 markerId, u32 a);  // 0x8f
void CharCliMarkerSetC(u32 markerId, u32 c);  // 0x90
u32  CharCliMarkerEnum(u32* cursor, CharCliMarkerInfo* out);
u32  CharCliMarkerGet(u32 markerId, CharCliMarkerInfo* out);

// ---- Bits ----------------------------------------------------------------------------------------

struct CharCliByteList {
    u32       count;
    const u8* bytes;
};
void CharCliMissionSetBits(const CharCliByteList lists[5]);  // 0x94
void CharCliMissionSetStatus(u32 missionId, u32 flags);      // 0x95
void CharCliMissionMark(u32 missionId, u32 value);           // 0x99
u32  CharCliMissionGetStatus(u32 missionId);
u32  CharCliMissionGetStatusAlt(u32 missionId);
const CBitArray& CharCliMissionGetSet1();
const CBitArray& CharCliMissionGetSet2();
const CBitArray& CharCliMissionGetBitsAlt();
const CBitArray& CharCliMissionGetSet4();
const CBitArray& CharCliMissionGetSet5();
const CBitArray& CharCliGetChallengeBits();
const CBitArray& CharCliGetUnlockBits();
void CharCliUnlockSetBits(u32 byteCount, const u8* bytes);  // 0xfa
void CharCliUnlockSet(u32 bit, u32 second, u32 third);      // 0xfb

// ---- Downloads and the map ping point ------------------------------------------------------------

constexpr u32 CHAR_DOWNLOADS_MAX = 4096;  // file ids of the download list
void CharCliDownloadAdd(u32 fileId);                   // 0x6a
void CharCliSetMapPoint(const CharCliMapPoint* point);  // 0x67
void CharCliGetMapPoint(CharCliMapPoint* out);

// The context's instance members of these files, emptied by the reset and the destructor (the
// exploration grid and the bit sets stay); an exploration download in progress is abandoned.
void ChCliChallengeReset(ChCliContext* context);
void ChCliExploreAbandon(ChCliContext* context);
