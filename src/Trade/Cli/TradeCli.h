// The trade client: one player-to-player trade in property slot 22 (TrdCliContext): whether a
// trade is open, the request that waits for the server's result, the player's and the partner's
// offers and the partner's name.
//
//   TradeCliCancel, TradeCliAccept, TradeCliAddItem, TradeCliWithdrawAcceptance,
//   TradeCliRemoveItem, TradeCliWithdrawOffer, TradeCliSubmitOffer   requests: 1 sent, 0 refused
//   TradeCliIsBusy, TradeCliGetPlayerOffer, TradeCliGetPartnerOffer   reads
//   TradeCliSetPartnerName, TradeCliIsPartner                         the partner's name
//   TradeCliReset                                                     the leave-game reset
//
// A request is refused while another waits for its result, with no trade open (the cancel then
// answers 1 at once) and without the game connection (nothing is sent then). The server's trade messages (ids 0x00-0x09) are handled on the game
// thread and announced with the UI_MSG_TRADE_* broadcasts of Const/ConstUiMsgIds.h. The partner's
// gold and items (0x03, 0x04) with no trade open are dropped with an Error line.
#pragma once

#include "Base/Os/Types.h"

#include <vector>

constexpr u32 TRADE_FLAG_OPEN     = 0x1;
constexpr u32 TRADE_FLAG_OFFERED  = 0x2;
constexpr u32 TRADE_FLAG_ACCEPTED = 0x4;

enum TradeRequest : u32 {
    TRADE_REQUEST_NONE          = 0,
    TRADE_REQUEST_CANCEL        = 1,
    TRADE_REQUEST_ACCEPT        = 2,
    TRADE_REQUEST_ADD_ITEM      = 3,
    TRADE_REQUEST_WITHDRAW_ACCEPT = 4,
    TRADE_REQUEST_REMOVE_ITEM   = 5,
    TRADE_REQUEST_WITHDRAW_OFFER = 6,
    TRADE_REQUEST_SUBMIT        = 7,
};

constexpr u32 TRADE_STATUS_OFFER_COUNT = 0;

struct TradeOfferItem {
    u32 itemId;
    u32 quantity;
};

struct TradeOffer {
    u32                         gold = 0;
    std::vector<TradeOfferItem> items;
    void Clear() {
        gold = 0;
        items.clear();
        items.shrink_to_fit();
    }
};

u32 TradeCliCancel();
u32 TradeCliAccept();
u32 TradeCliAddItem(u32 itemId, u32 quantity);
u32 TradeCliWithdrawAcceptance();
u32 TradeCliRemoveItem(u32 itemId);
u32 TradeCliWithdrawOffer();
u32 TradeCliSubmitOffer(u32 gold);

u32  TradeCliIsBusy();
void TradeCliGetPlayerOffer(u32* gold, u32* count, const TradeOfferItem** items);
void TradeCliGetPartnerOffer(u32* gold, u32* count, const TradeOfferItem** items);
void TradeCliSetPartnerName(const char16_t* name);
u32  TradeCliIsPartner(const char16_t* name);
void TradeCliReset();
