// The game-client API: the network client's face to the rest of the program.
//
//   Lifecycle   NetGameClientInit, NetGameClientShutdown, NetGameClientSetAuthServer,
//               NetGameClientFlush
//   Login       NetGameClientLogin, NetGameClientLoginPlatform, NetGameClientPortalLoginSecondary,
//               NetGameClientLoginAlias, NetGameClientGetGameAccounts, NetGameClientDisconnect,
//               NetGameClientCancel, NetGameClientIsLoggedIn, NetGameClientPostPlatformEvent
//   Session     the accessors NetGameClientGet* and the setters NetGameClientSet*,
//               NetGameClientShopCounterIncrement, NetGameClientSendLoginChoice,
//               NetGameClientSendAuthText, NetGameClientCheckAuth, NetGameClientNotify
//   Saved login NetGameClientSavedLoginRead, NetGameClientSavedLoginWrite,
//               NetGameClientSavedLoginDelete, NetGameClientCanSaveLogin, NetGameClientHasNativeLogin,
//               NetGameClientGetPlatformText
//   Account     NetGameClientAccountChangeName, NetGameClientAccountChangePass,
//               NetGameClientAccountResendEmail, NetGameClientAccountResetPass,
//               NetGameClientPutAccountData
//   Characters  NetGameClientCharacterDelete, NetGameClientCharacterPlay,
//               NetGameClientCharacterCreate, NetGameClientCharacterRename,
//               NetGameClientCharacterPaidRename
//   Friends     NetGameClientFriendUpdate, NetGameClientFriendUpdateById, NetGameClientFriendById
//   World       NetGameClientDistrictCounts, NetGameClientMapTravel, NetGameClientMapTravelDefault,
//               NetGameClientGameConnect
//   Store       NetGameClientShopInit, NetGameClientShopGetCatalog, NetGameClientShopCheckout,
//               NetGameClientShopEnd, NetGameClientShopGetPromotionBits
//
// Every request runs as a transaction and returns at once; its result arrives later as a posted
// event (target 0, GcEvents.h) with the kind's code and record, into the context that started
// the network client. Game thread only.
#pragma once

#include "Net/Cli/GcState.h"

#include "Base/Os/ExeAddr.h"
#include "Base/Os/Types.h"

struct GcAccountNotice;

constexpr u16 GC_AUTH_DEFAULT_PORT = 6112;

// ---- Lifecycle -----------------------------------------------------------------------------------
// Starts the network client on the active context with the servers' port: the licence text, the
// account portal (the option "portal" as its web gate), the platform hooks, OpenAL unless "fmod",
// the switch "fqdn" (off again with "nofqdn"), the channels, the connection manager, the
// switchboard and the authentication server's lookup. 0 when a step fails.
u32  NetGameClientInit(u32 port);
// Destroys every pending request without results and stops everything NetGameClientInit started.
void NetGameClientShutdown();
// A dotted IPv4 address with an optional ":port" (default 6112) becomes the only authentication
// server (logged "AuthSrv (...)", Perf); any other text switches name lookups back on.
void NetGameClientSetAuthServer(const char16_t* text);
void NetGameClientFlush(u32 intervalMs);  // once a frame: flushes the message connections when due

// ---- Login ---------------------------------------------------------------------------------------
// Cancels what is pending (a login still at the portal ends with code 1), then logs in through
// the portal; a null name or password takes the token route with the remembered alias. Event 14
// ends it (and 205 asks for a second factor). 0 when the network client is not started (event
// 14 with 248).
u32  NetGameClientLogin(const char16_t* accountName, const char16_t* password, const char16_t* characterName);
u32  NetGameClientLoginPlatform(u32 allowCreate, const char16_t* accountName);  // asserts "authToken"
void NetGameClientPortalLoginSecondary(const char16_t* otp, u32 allowlist);
void NetGameClientLoginAlias(const char16_t* alias);
struct NetGameClientAccounts {
    const char16_t* const* aliases;
    u32                    count;
};
void NetGameClientGetGameAccounts(NetGameClientAccounts* accounts);  // valid until the next portal reply
void NetGameClientDisconnect();  // always posts the connection-state event with 0
void NetGameClientCancel(u32 kind);  // kind 1 also cancels the portal's operation
u32  NetGameClientIsLoggedIn();      // a current character and a logged-in session
void NetGameClientPostPlatformEvent();  // event 209; asserts "authToken"

// ---- Session -------------------------------------------------------------------------------------
u32  NetGameClientGetAccountType();
u64  NetGameClientGetAccountMajorContent(u32 effective);  // 1 the effective set, 0 the raw one
u64  NetGameClientGetAccountMinorContent(u32 effective);
u32  NetGameClientGetRegion();
u32  NetGameClientGetTerritory();
u32  NetGameClientGetAccountFeature(u32 feature);  // its count; 0 when absent
u32  NetGameClientGetLoginKind();                  // 0 none, 1 portal, 2 platform
void NetGameClientGetAccountName(char16_t* buffer, u32 chars);  // asserts "buffer"
void NetGameClientGetMachineId(u8 id[16]);                      // asserts "guid"
u32  NetGameClientGetShopCounter();
// NET_PENDING (value NET_PENDING) until the server's hello, then 0 with its second value; without
// a session the authentication query's error with value -1.
i32  NetGameClientGetServerHello(u32* value);
i32  NetGameClientGetServerFileState();  // NET_PENDING until the server-kept file has ended, then 0
void NetGameClientGetPing(u32* latest, u32* average);  // average of the history before its first 0
void NetGameClientGetFrameStats(float* seconds, u32* count);
void NetGameClientSetFrameStats(float seconds, u32 count);
u32  NetGameClientGetCharacterByIndex(u32 index, GcCharacterEntry* dst);  // 0 (dst zeroed) past the end
u32  NetGameClientGetCharacterSummary(const char16_t* name, GcCharacterEntry* dst);  // null: the current one
u32  NetGameClientGetNotice(const u8 key[16], GcAccountNotice* dst);  // asserts "info"; 0 when absent
struct NetGameClientAccountData {
    u32       bytes;
    const u8* data;
};
// Asserts "data" and "s_authDataError != NET_PENDING".
u32  NetGameClientGetAccountData(NetGameClientAccountData* data);
i32  NetGameClientCheckAuth();  // 0 with a session up, else the authentication query's error; sends nothing
void NetGameClientNotify();
void NetGameClientSetRegion(u32 region);      // -3 (as u32) leaves it
void NetGameClientSetLanguage(u32 language);  // at most 10; sent with a session
void NetGameClientSetFriendStatus(u32 status);
void NetGameClientShopCounterIncrement();
i32  NetGameClientSendLoginChoice(u8 value);           // the query's error without a session
i32  NetGameClientSendAuthText(const char16_t* text);  // at most 255 characters

// ---- Saved login and platform texts --------------------------------------------------------------
void NetGameClientSavedLoginRead();    // event 210: {0 or 254, user name[64], password[101]}
void NetGameClientSavedLoginWrite(const char16_t* userName, const char16_t* password);  // event 211: 0 or 255
void NetGameClientSavedLoginDelete();  // event 212: 0 or 256
u32  NetGameClientCanSaveLogin();      // 1
u32  NetGameClientHasNativeLogin();    // 0
// Index 0 an empty text, 1-9 the login screens' platform texts; another index asserts.
const char16_t* NetGameClientGetPlatformText(u32 index);

// ---- Account -------------------------------------------------------------------------------------
void NetGameClientAccountChangeName(const char16_t* newName, const char16_t* password);  // event 16
void NetGameClientAccountChangePass(const char16_t* oldPassword, const char16_t* newPassword);  // event 19
void NetGameClientAccountResendEmail();                          // event 17
void NetGameClientAccountResetPass(const char16_t* accountName);  // event 18
// Sends the preference blob (asserts "bytes <= 2048"): 1 without a request when the blob is known
// and equal; 0 while no blob is known or the session is not logged in; else 1 (event 21).
u32 NetGameClientPutAccountData(u32 bytes, const void* data);

// ---- Characters ----------------------------------------------------------------------------------
void NetGameClientCharacterDelete(const char16_t* name);  // event 33, then the connection-state event
void NetGameClientCharacterPlay(const char16_t* name);    // event 35
// Asserts "charSummaryBytes <= 64". Event 36.
void NetGameClientCharacterCreate(const char16_t* name, const u8 characterId[16], u32 summaryBytes,
                                  const void* summary);
void NetGameClientCharacterRename(const char16_t* oldName, const char16_t* newName);      // event 37
void NetGameClientCharacterPaidRename(const char16_t* oldName, const char16_t* newName);  // event 203

// ---- Friends -------------------------------------------------------------------------------------
void NetGameClientFriendUpdate(const char16_t* characterName, const char16_t* friendName, u32 value);  // event 38
void NetGameClientFriendUpdateById(const u8 friendId[16], const char16_t* friendName, u32 value);      // event 38
void NetGameClientFriendById(const u8 friendId[16], const char16_t* friendName);                       // event 39

// ---- World ---------------------------------------------------------------------------------------
void NetGameClientDistrictCounts(u32 developerFlag, u32 mission, u32 territory);  // event 27
// Cancels the game-side requests first; the character becomes the current one. Region -3 (as
// u32) is the current region. Event 29.
void NetGameClientMapTravel(u32 missionWord, u32 value1, u32 value2, u32 region, const char16_t* characterName,
                            const u8 characterId[16], const u8 id[16], u32 value);
void NetGameClientMapTravelDefault();  // mission word 11, the current region, zero ids
// Cancels the game-side requests and closes the game connection first; connects with the
// 64-byte hello. Event 30.
void NetGameClientGameConnect(u32 value1, u32 value2, const NetAddress* serverAddress, u32 value4, u32 value5,
                              u32 value6);

// ---- Store ---------------------------------------------------------------------------------------
void NetGameClientShopInit();         // event 55
void NetGameClientShopGetCatalog();   // event 56
// Asserts "count <= 128"; needs the platform's account id (asserted at send). Event 59.
void NetGameClientShopCheckout(u32 count, const u32* items, const u32* quantities, u32 value);
void NetGameClientShopEnd();          // event 62
void NetGameClientShopGetPromotionBits();  // event 193; nothing without the platform's account id
