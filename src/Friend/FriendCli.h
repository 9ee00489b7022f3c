// The friend lists: the people on the account's friend and ignore lists (kept by the
// authentication server) and on two lists kept only here, with each person's status, current
// character name and presence value, and the player's own status. One table for the process,
// built before the program starts; game thread only.
//
//   Requests     FriendCliAdd, FriendCliRemove, FriendCliSetCategory, FriendCliRename,
//                FriendSetMyStatus (friend transactions of the game-client API)
//   Life         FriendCliStart (the post handler joins the active event context), FriendCliStop,
//                FriendCliClear
//   Queries      FriendCliGet, FriendCliNext, FriendCliFindByName, FriendCliFindByFriendName,
//                FriendCliFindByGuid, FriendCliGetCategoryCount, FriendCliIsIgnored,
//                FriendCliGetMyStatus
//
// The server's answers arrive as EVENT_POST records 38 (a friend transaction's result or a
// server entry), 39 (a rename's result), 40 (presence) and 44 (status). They are outside data:
// a record shorter than its fields is dropped with an Error line, names are read within their 20
// units and ended there, an operation that names no category creates no entry, and the server's
// two lists together gain no entry past FRIEND_SERVER_ENTRIES (one Error line until the lists are
// emptied). A friend name is one entry's: a rename to a name another entry holds removes that
// entry. Every change is broadcast (UI_MSG_FRIEND_*). The table fills the character client's
// ignore test at start.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Hash.h"

constexpr u32 FRIEND_CATEGORIES       = 5;
constexpr u32 FRIEND_CATEGORY_NONE    = 0;
constexpr u32 FRIEND_CATEGORY_FRIEND  = 1;  // kept by the server
constexpr u32 FRIEND_CATEGORY_IGNORE  = 2;  // kept by the server
constexpr u32 FRIEND_CATEGORY_LOCAL_A = 3;  // kept only here
constexpr u32 FRIEND_CATEGORY_LOCAL_B = 4;  // kept only here
constexpr u32 FRIEND_STATUSES         = 4;  // 0 offline, 1 online, 2 and 3 further presence states
constexpr u32 FRIEND_STATUS_NONE      = 4;  // not reported yet
constexpr u32 FRIEND_NAME_CHARS       = 20;  // terminator included
constexpr u32 FRIEND_SERVER_ENTRIES   = 10000;  // entries of categories 1 and 2 together at most

constexpr u32 UI_MSG_FRIEND_ADDED       = 0x10000087;  // FriendUiEntry
constexpr u32 UI_MSG_FRIEND_ERROR       = 0x10000088;  // none (a chat line was posted)
constexpr u32 UI_MSG_FRIEND_REMOVED     = 0x10000089;  // FriendUiId
constexpr u32 UI_MSG_FRIEND_NAME_RESULT = 0x1000008a;  // FriendUiNameResult
constexpr u32 UI_MSG_FRIEND_CHANGED     = 0x1000008b;  // FriendUiChanged

constexpr u32 FRIEND_POST_RESULT   = 38;
constexpr u32 FRIEND_POST_RENAME   = 39;
constexpr u32 FRIEND_POST_PRESENCE = 40;
constexpr u32 FRIEND_POST_STATUS   = 44;

struct FriendEntry {
    u32                     category;
    u32                     status;
    u8                      identifier[16];  // zero for the lists kept only here
    char16_t                friendName[FRIEND_NAME_CHARS];
    char16_t                characterName[FRIEND_NAME_CHARS];  // the friend name when none is known
    u32                     friendId;
    u32                     presence;
    THashLink<FriendEntry>  friendLink;
    THashLink<FriendEntry>  guidLink;
    THashLink<FriendEntry>  characterLink;
};

struct FriendUiEntry {
    const FriendEntry* entry;
};
struct FriendUiId {
    u32 friendId;
};
struct FriendUiNameResult {
    const char16_t* name;
    u32             error;
};
struct FriendUiChanged {
    const FriendEntry* entry;
    u32                category;  // before the change
    u32                status;    // before the change
};

// Both names non-empty (asserted). The lists kept here: the entry with that friend name, or a new
// one (status 1) announced with UI_MSG_FRIEND_ADDED. The server's lists: the request goes out and
// null is returned; the entry comes with the answer.
const FriendEntry* FriendCliAdd(const char16_t* characterName, const char16_t* friendName, u32 category);
void FriendCliRemove(u32 friendId);
void FriendCliSetCategory(u32 friendId, u32 category);
void FriendCliRename(u32 friendId, const char16_t* newName);  // the server's lists only
void FriendSetMyStatus(u32 status);                           // status < FRIEND_STATUSES (asserted)
u32  FriendCliGetMyStatus();

void FriendCliStart();
void FriendCliStop();   // sends status 0 first
void FriendCliClear();  // own status FRIEND_STATUS_NONE

const FriendEntry* FriendCliGet(u32 friendId);      // asserts the id names an entry
const FriendEntry* FriendCliNext(u32* cursor);      // at or after *cursor, which ends one past it
const FriendEntry* FriendCliFindByName(const char16_t* characterName);
const FriendEntry* FriendCliFindByFriendName(const char16_t* friendName);
const FriendEntry* FriendCliFindByGuid(const u8 identifier[16]);  // never an all-zero identifier
u32  FriendCliGetCategoryCount(u32 category);       // category < FRIEND_CATEGORIES (asserted)
u32  FriendCliIsIgnored(const char16_t* characterName);

// Referenced by the program's start: links the table with its fill of the character client's
// ignore test.
void FriendCliLink();

// Test seams: the game-client API's friend calls, the broadcasts and the chat lines.
struct FriendCliProcs {
    void (*update)(const char16_t* characterName, const char16_t* friendName, u32 operation);
    void (*updateById)(const u8 identifier[16], const char16_t* friendName, u32 operation);
    void (*rename)(const u8 identifier[16], const char16_t* newName);
    void (*setStatus)(u32 status);
    void (*broadcast)(u32 msg, const void* payload);
    void (*postMessage)(u32 commType, const char16_t* codedText);
};
void FriendCliSetProcsForTest(const FriendCliProcs* procs);  // null: the real calls
void FriendCliOnPostForTest(u32 code, const void* data, u32 bytes);
