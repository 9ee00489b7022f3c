// The authentication-server commands: the client's side of protocol 3.
//
//   Channel    GcAuthCmdRegister, GcAuthCmdUnregister (the send and receive tables of channel 3)
//   Session    GcAuthCmdHandler (the switchboard's handler), GcAuthCmdQueryServerError,
//              GcAuthCmdIsLoggedIn, GcAuthCmdLogout, GcAuthCmdSetLanguage
//   Remembered GcAuthCmdGetRememberedAddress, GcAuthCmdGetMachineId
//   Senders    GcAuthCmdSend* (one per request message), GcAuthCmdSendAccountData
//   Notices    GcAuthCmdGetNoticeCount
//
// An authentication session exists while a connection to the server is up; the first whose
// server hello arrives becomes the current one. Its status procedure sends who we are, its
// keep-alive runs every 120 s of game time, and the server's messages become transaction results
// (GcTrans.h) and posted events (GcEvents.h). Game thread only.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/Types.h"
#include "Net/GameLib/GmPassword.h"

struct NtSocket;

constexpr u32 GC_AUTH_KEEPALIVE_SECONDS    = 120;
constexpr u32 GC_AUTH_ADDRESS_MAX_AGE      = 43199;  // seconds a remembered address stays good
constexpr u32 GC_AUTH_SERVER_FILE_MAX      = 0x10000;  // bytes of message 23 collected at most
constexpr u32 GC_AUTH_SERVER_FILE_MAX_SIZE = 0x8000;   // decompressed size at most
constexpr u32 GC_AUTH_LANGUAGE_MAX         = 10;
constexpr u32 GC_AUTH_DATA_PIECE_BYTES     = 512;
constexpr u32 GC_AUTH_NOTICES_MAX          = 10000;  // account notices held at most (messages 16, 18)

// Archive files.
constexpr u32 GC_FILE_ID_MACHINE     = 2;   // stream 1: machine id; stream 2: remembered address
constexpr u32 GC_STREAM_MACHINE_ID   = 1;
constexpr u32 GC_STREAM_ADDRESS      = 2;
constexpr u32 GC_FILE_ID_SERVER_FILE = 10;  // the server-kept file

void GcAuthCmdRegister();    // registers channel 3 and the switchboard handler; opens file 10
void GcAuthCmdUnregister();  // unregisters channel 3 and closes file 10

// The switchboard's handler of protocol 3 (GcSrv.h codes).
int GcAuthCmdHandler(u32 code, NtSocket* socket, u32 bytes, const void* data, void** session);

// 0 with *connId the current session's when a session is current; else *connId 0 and -1 while a
// session awaits its hello, else the connection manager's state (-1, 58 or 26).
i32  GcAuthCmdQueryServerError(u32* connId);
u32  GcAuthCmdIsLoggedIn();            // 1 with a current session that is logged in
void GcAuthCmdLogout(u32 value);       // message 13 on the current session; clears the logged-in flag
void GcAuthCmdSetLanguage(u32 value);  // sent with every session's greeting (and now, with one); 0 = none
// The remembered server address (zeros when none or older than GC_AUTH_ADDRESS_MAX_AGE).
void GcAuthCmdGetRememberedAddress(NetAddress* address);
// The machine id, made once per process (zeros when no GUID could be made).
void GcAuthCmdGetMachineId(u8 id[16]);
u32  GcAuthCmdGetNoticeCount();        // account notices held (messages 16 and 18; the first 10,000)
// An account notice as the API hands it out.
struct GcAccountNotice {
    u8       key[16];
    u32      value;
    char16_t name1[20];
    char16_t name2[20];
    u32      pad;
    u64      time;  // a file time made from the server's packed day and minute
    char16_t text[256];
};
static_assert(sizeof(GcAccountNotice) == 624);
bool GcAuthCmdGetNotice(const u8 key[16], GcAccountNotice* notice);  // false when no notice has that key
// The server hello's state (NET_PENDING until message 1, then 0) and its second value.
i32  GcAuthCmdGetServerHello(u32* value);
i32  GcAuthCmdGetServerFileState();  // NET_PENDING until a server-kept file has ended, then 0
void GcAuthCmdClearNotices();
// The current session stops being current (its keep-alive ends); it stays alive until closed.
void GcAuthCmdDropCurrent();

// ---- Senders: each writes one message to the current session (the caller's transaction found
// it up; asserts "s_current"). Names are the account's text; digests come from GmPassword.h.
void GcAuthCmdSendStoreInit(u32 transId);
void GcAuthCmdSendAccountChangeName(u32 transId, const u8 oldDigest[GM_DIGEST_BYTES],
                                    const u8 newDigest[GM_DIGEST_BYTES], const char16_t* newName);
void GcAuthCmdSendAccountChangePass(u32 transId, const u8 oldDigest[GM_DIGEST_BYTES],
                                    const u8 newDigest[GM_DIGEST_BYTES]);
void GcAuthCmdSendAccountResendEmail(u32 transId);
void GcAuthCmdSendAccountResetPass(u32 transId, const char16_t* accountName);
void GcAuthCmdSendCharacterDelete(u32 transId, const char16_t* name);
void GcAuthCmdSendCharacterCreate(u32 transId, const char16_t* name, u32 summaryBytes, const void* summary);
void GcAuthCmdSendCharacterPlay(u32 transId, const char16_t* name);
void GcAuthCmdSendDistrictCounts(u32 transId, u32 developerFlag, u32 territory, u32 mission);
void GcAuthCmdSendFriendUpdate(u32 transId, u32 value, const u8 friendId[16]);
void GcAuthCmdSendFriendUpdateByName(u32 transId, u32 value, const char16_t* characterName,
                                     const char16_t* friendName);
void GcAuthCmdSendFriendById(u32 transId, const u8 friendId[16], const char16_t* friendName);
void GcAuthCmdSendFriendStatus(u32 status);
void GcAuthCmdSendText(const char16_t* text);
void GcAuthCmdSendLoginChoice(u32 value);
// Message 33 {transId, bytes}, then message 32 pieces of at most 512 bytes (one empty piece for
// 0 bytes). Asserts "bytes <= 2048".
void GcAuthCmdSendAccountData(u32 transId, u32 bytes, const void* data);
void GcAuthCmdSendMapTravel(u32 transId, u32 missionWord, u32 value1, u32 value2, u32 region, u32 value);
void GcAuthCmdSendMapTravelById(u32 transId, u32 missionWord, u32 value1, u32 value2, u32 region,
                                const u8 id[16]);
void GcAuthCmdSendShopGetCatalog(u32 transId);
void GcAuthCmdSendCharacterRename(u32 transId, const char16_t* oldName, const char16_t* newName);
void GcAuthCmdSendCharacterPaidRename(u32 transId, const char16_t* oldName, const char16_t* newName);
void GcAuthCmdSendShopCheckout(u32 transId, const u8 platformAccountId[8], u32 value, u32 count, const u32* items,
                               const u32* quantities);
void GcAuthCmdSendShopEnd(u32 transId);
void GcAuthCmdSendShopGetPromotionBits(u32 transId);
void GcAuthCmdSendLogin(u32 transId, const u8 userId[16], const u8 token[16], const char16_t* characterName,
                        const char16_t* provider);
