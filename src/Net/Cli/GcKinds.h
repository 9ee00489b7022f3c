// The transaction kinds' numbers and result records, and the login transaction that the login
// road creates once the account portal has handed out a token. Private to the network client;
// the requests themselves are NetGameClient.h's.
#pragma once

#include "Net/Cli/GcEvents.h"
#include "Net/Cli/GcState.h"
#include "Net/Cli/GcTrans.h"

#include "Base/Os/ExeAddr.h"
#include "Base/Os/Types.h"

#include <cstddef>

// Kind words.
constexpr u32 GC_KIND_LOGIN              = 0x80000001;
constexpr u32 GC_KIND_ACCOUNT_CHANGE_NAME = 0x80000002;
constexpr u32 GC_KIND_ACCOUNT_RESEND_EMAIL = 0x80000003;
constexpr u32 GC_KIND_ACCOUNT_RESET_PASS = 0x80000004;
constexpr u32 GC_KIND_ACCOUNT_CHANGE_PASS = 0x80000005;
constexpr u32 GC_KIND_ACCOUNT_DATA       = 0x80000007;
constexpr u32 GC_KIND_CHARACTER_DELETE   = 0x8000000C;
constexpr u32 GC_KIND_CHARACTER_PLAY     = 0x80000011;
constexpr u32 GC_KIND_CHARACTER_CREATE   = 0x80000012;
constexpr u32 GC_KIND_CHARACTER_RENAME   = 0x80000013;
constexpr u32 GC_KIND_FRIEND_UPDATE      = 0x80000016;
constexpr u32 GC_KIND_FRIEND_BY_ID       = 0x80000018;
constexpr u32 GC_KIND_DISTRICT_COUNTS    = 0xC000000E;
constexpr u32 GC_KIND_MAP_TRAVEL         = 0xC000000F;
constexpr u32 GC_KIND_GAME_CONNECT       = 0xC0000010;
constexpr u32 GC_KIND_SHOP_INIT          = 0x8000001C;
constexpr u32 GC_KIND_SHOP_CATALOG       = 0x8000001D;
constexpr u32 GC_KIND_SHOP_CHECKOUT      = 0x8000001E;
constexpr u32 GC_KIND_SHOP_END           = 0x80000021;
constexpr u32 GC_KIND_SHOP_PROMOTION_BITS = 0x80000022;

constexpr u32 GC_SHOP_ITEMS = 128;  // catalogue rows and checkout items at most

// Event 14: the login result.
struct GcLoginResult {
    u32        code;
    char16_t   provider[GC_PROVIDER_CHARS];
    char16_t   accountName[GC_ACCOUNT_CHARS];
    char16_t   characterName[GC_NAME_CHARS];
    NetAddress serverAddress;
    u32        region;
    u16        portalError[4];  // the portal's {code, server, module, line} of a portal failure
    u32        accountNameKind;
    u32        value;            // message 17's third field
    u32        accountType;
    u8         sessionKey[16];
    u8         characterId[16];
    u32        pad;
    u64        majorContent;
    u64        minorContent;
    u32        value8;
    u32        lastValue;
    u32        finished[2];  // message 27's two values
};
static_assert(sizeof(GcLoginResult) == 352);
static_assert(offsetof(GcLoginResult, accountName) == 68);
static_assert(offsetof(GcLoginResult, characterName) == 196);
static_assert(offsetof(GcLoginResult, serverAddress) == 236);
static_assert(offsetof(GcLoginResult, region) == 260);
static_assert(offsetof(GcLoginResult, portalError) == 264);
static_assert(offsetof(GcLoginResult, accountNameKind) == 272);
static_assert(offsetof(GcLoginResult, accountType) == 280);
static_assert(offsetof(GcLoginResult, sessionKey) == 284);
static_assert(offsetof(GcLoginResult, characterId) == 300);
static_assert(offsetof(GcLoginResult, majorContent) == 320);
static_assert(offsetof(GcLoginResult, value8) == 336);
static_assert(offsetof(GcLoginResult, finished) == 344);

// The login transaction: message 56 with the portal's user id and one-time token; its replies
// fill the result and the session state; event 14 ends it. The token is wiped with it.
void GcTransLoginCreate(const u8 userId[16], const u8 token[16], u32 noCharacter, const char16_t* provider,
                        const char16_t* characterName);
