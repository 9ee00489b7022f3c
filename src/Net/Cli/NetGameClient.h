// The game-client API: the network client's face to the rest of the program.
//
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
// event (target 0) with the kind's code and record. Game thread only.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/Types.h"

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
