// The decoded records of the authentication server's replies that fill a kind's own data: what
// GcTrans::OnRecvReply receives (the u32 message id first, then each field as the message layer
// decodes it; see Net/Msg/MsgField.h).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 GC_AUTH_MSG_CHARACTER      = 7;
constexpr u32 GC_AUTH_MSG_TRAVEL         = 9;
constexpr u32 GC_AUTH_MSG_LOGIN          = 17;
constexpr u32 GC_AUTH_MSG_NAME_KIND      = 20;
constexpr u32 GC_AUTH_MSG_ACCOUNT_DATA   = 22;
constexpr u32 GC_AUTH_MSG_DISTRICTS      = 26;
constexpr u32 GC_AUTH_MSG_FINISHED       = 27;
constexpr u32 GC_AUTH_MSG_SHOP_STATUS    = 28;
constexpr u32 GC_AUTH_MSG_SHOP_CATALOG   = 29;
constexpr u32 GC_AUTH_MSG_SHOP_ITEM      = 35;
constexpr u32 GC_AUTH_MSG_PROMOTION_BITS = 38;

constexpr u32 GC_DISTRICTS = 11;  // districts 0-10 are counted one by one

#pragma pack(push, 1)
struct GcReplyCharacter {  // 7
    u32      id, transId;
    u8       characterId[16];
    u32      value;
    char16_t name[20];
    u32      summaryBytes;
    u8       summary[64];
};
struct GcReplyTravel {  // 9
    u32 id, transId, missionWord, value;
    u8  address[24];
    u32 lastValue;
};
struct GcReplyLogin {  // 17
    u32 id, transId, region, value;
    u8  major[8], minor[8];
    u8  sessionKey[16];
    u8  characterId[16];
    u32 accountType;
    u32 featureBytes;
    u8  features[200];
    u32 value8;
    u32 lastValue;
};
struct GcReplyValue {  // 20, 28, 38: {transId, value}
    u32 id, transId, value;
};
struct GcReplyAccountData {  // 22
    u32 id, transId, bytes;
    u8  data[2048];
};
struct GcReplyDistricts {  // 26
    u32 id, transId, count;
    struct {
        u32 district, count;
    } entries[GC_DISTRICTS];
};
struct GcReplyFinished {  // 27
    u32 id, transId, value1, value2, code;
};
struct GcReplyCatalog {  // 29
    u32 id, transId, currency, value;
};
struct GcReplyShopItem {  // 35
    u32 id, transId, value;
    u32 item[4];
};
#pragma pack(pop)
