// Codes of the events the network client posts to the game thread for the user interface
// (EventPost with target 0; the data follow each code's comment).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 GC_EVENT_SERVER_HELLO      = 10;   // u32 the second value of the server's hello
constexpr u32 GC_EVENT_ACCOUNT_NAME_KIND = 15;   // u32 the login's account name kind
constexpr u32 GC_EVENT_RIGHTS_UPDATED    = 26;   // none
constexpr u32 GC_EVENT_GAME_LOST         = 31;   // u32 the game connection's error word
constexpr u32 GC_EVENT_FRIEND            = 38;   // GcFriendEvent (104 bytes)
constexpr u32 GC_EVENT_PLAYER_ONLINE     = 40;   // GcPlayerEvent (56 bytes)
constexpr u32 GC_EVENT_PLAYER_OFFLINE    = 41;   // GcPlayerEvent (56 bytes)
constexpr u32 GC_EVENT_CONNECTION_STATE  = 43;   // u32 1 with a character and a logged-in session
constexpr u32 GC_EVENT_INVITE            = 44;   // GcInviteEvent (100 bytes)
constexpr u32 GC_EVENT_WHISPER           = 45;   // u32 value, name[20], text with terminator
constexpr u32 GC_EVENT_SERVER_MESSAGE    = 46;   // GcServerMessageEvent (2056 bytes)
constexpr u32 GC_EVENT_NOTICE_ADDED      = 48;   // block 16 the notice's key
constexpr u32 GC_EVENT_NOTICE_COUNT      = 50;   // u32 the number of account notices
constexpr u32 GC_EVENT_SERVER_FILE       = 51;   // none: the server-kept file was received
constexpr u32 GC_EVENT_PING              = 162;  // none: a ping arrived

// Results of the requests (NetGameClient.h); each record begins with the u32 result code.
constexpr u32 GC_EVENT_LOGIN            = 14;
constexpr u32 GC_EVENT_ACCOUNT_NAME     = 16;
constexpr u32 GC_EVENT_RESEND_EMAIL     = 17;
constexpr u32 GC_EVENT_RESET_PASS       = 18;
constexpr u32 GC_EVENT_CHANGE_PASS      = 19;
constexpr u32 GC_EVENT_ACCOUNT_DATA     = 21;
constexpr u32 GC_EVENT_DISTRICT_COUNTS  = 27;
constexpr u32 GC_EVENT_MAP_TRAVEL       = 29;
constexpr u32 GC_EVENT_GAME_CONNECT     = 30;
constexpr u32 GC_EVENT_CHARACTER_DELETE = 33;
constexpr u32 GC_EVENT_CHARACTER_PLAY   = 35;
constexpr u32 GC_EVENT_CHARACTER_CREATE = 36;
constexpr u32 GC_EVENT_CHARACTER_RENAME = 37;
constexpr u32 GC_EVENT_FRIEND_BY_ID     = 39;
constexpr u32 GC_EVENT_SHOP_INIT        = 55;
constexpr u32 GC_EVENT_SHOP_CATALOG     = 56;
constexpr u32 GC_EVENT_SHOP_CHECKOUT    = 59;
constexpr u32 GC_EVENT_SHOP_END         = 62;
constexpr u32 GC_EVENT_PROMOTION_BITS   = 193;
constexpr u32 GC_EVENT_CHARACTER_PAID_RENAME = 203;
constexpr u32 GC_EVENT_SECOND_FACTOR    = 205;  // u32 the authentication type the portal asks for
constexpr u32 GC_EVENT_PLATFORM         = 209;  // {u32 253, 24 zero bytes}
constexpr u32 GC_EVENT_SAVED_LOGIN_READ = 210;  // {u32 0 or 254, user name[64], password[101]}
constexpr u32 GC_EVENT_SAVED_LOGIN_WRITE = 211; // u32 0 or 255
constexpr u32 GC_EVENT_SAVED_LOGIN_DELETE = 212;  // u32 0 or 256
constexpr u32 GC_EVENT_PLATFORM_TICKET  = 213;  // u32 0 a ticket is there, 250 none
