/*
 * Runs the client's half of a player trade: it sends requests on the game channel, keeps both
 * offers in the context of PROP_SLOT_TRADE and tells the interface by broadcasts. One request may
 * wait at a time: m_pending names it, and m_arg1 and m_arg2 keep its arguments until
 * OnRequestResult applies or undoes it. Accepting and submitting set their flag at sending and
 * lose it on refusal, while item and gold changes reach the player's offer only on success.
 * CloseTrade and TradeCliReset bring the state back to no trade.
 */
#include "Trade/Cli/TradeCli.h"
#include "Trade/Cli/TradeCliContext.h"
#include "Trade/Cli/TradeCliTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/Msg.h"

#include <algorithm>

namespace {

constexpr u32 U32 = MsgFieldWord(MSG_FIELD_U32, 0, 0);
constexpr u32 U8 = MsgFieldWord(MSG_FIELD_INT, 0, 1);

// The first word of a layout is the message id, the rest describe its fields.
#define LAYOUT(name, ...) const u32 name[] = {__VA_ARGS__}
#define SEND(name) {name, ARRAY_COUNT(name)}
#define RECV(name, proc) {name, ARRAY_COUNT(name), proc}

// Client to server.
LAYOUT(c00, 0x00, U32);  // acknowledges the partner's request
LAYOUT(c01, 0x01);       // cancel
// 0x02 adds an item and 0x05 removes one, each with item id and quantity; 0x03 submits the offer
// with its gold, 0x04 takes back the acceptance, 0x06 takes back the offer and 0x07 accepts.
LAYOUT(c02, 0x02, U32, U8);
LAYOUT(c03, 0x03, U32);
LAYOUT(c04, 0x04);
LAYOUT(c05, 0x05, U32, U8);
LAYOUT(c06, 0x06);
LAYOUT(c07, 0x07);

// Server to client.
LAYOUT(s00, 0x00, U32);
LAYOUT(s01, 0x01, U8);
LAYOUT(s02, 0x02, U8, U32);
LAYOUT(s03, 0x03, U32);
LAYOUT(s04, 0x04, U32, U8);
LAYOUT(s05, 0x05, U32);
LAYOUT(s06, 0x06);
LAYOUT(s07, 0x07);
LAYOUT(s08, 0x08);
LAYOUT(s09, 0x09);

// Records hold each field as a full u32, also those with a U8 layout, and start with the message
// id.
struct RecWord {
    u32 id, value;
};
struct RecTwo {
    u32 id, a, b;
};
static_assert(sizeof(RecWord) == 8 && sizeof(RecTwo) == 12);

MsgConn* (*s_getConn)() = GcGameCmdGetConn;

void* CreateContext() { return new TrdCliContext(); }
void DestroyContext(void* value) { delete (TrdCliContext*)value; }

void Broadcast(u32 msgId, const void* payload = nullptr) { FrameBroadcast(msgId, (void*)payload, nullptr); }

// Sends one request record; false without the game connection.
bool Send(u32 bytes, const void* record) {
    MsgConn* mc = s_getConn();
    if (!mc) {
        LogMsg(LOG_ERROR, "Trade: no game connection, message 0x%x not sent", *(const u32*)record);
        return false;
    }
    MsgConnSend(mc, bytes, record);
    return true;
}
bool SendId(u32 id) { return Send(sizeof(id), &id); }

// Each item of the player's offer leaves it, then the trade is closed and both offers cleared.
void CloseTrade(TrdCliContext* context, u32 finalMsg) {
    // Runs before anything is cleared, so listeners still see the full offer. The loop walks the
    // live vector: a listener must not add or remove items.
    for (const TradeOfferItem& item : context->m_playerOffer.items) {
        const u32 itemId = item.itemId;
        Broadcast(UI_MSG_TRADE_ITEM_REMOVED, &itemId);
    }
    Broadcast(finalMsg);
    context->m_flags = 0;
    context->m_pending = 0;
    context->m_playerOffer.Clear();
    context->m_partnerOffer.Clear();
}

int OnPartnerRequest(const void* record, void*) {  // 0x00
    TrdCliContext* context = TradeCliGetContext();
    const u32 partner = ((const RecWord*)record)->value;
    context->m_flags |= TRADE_FLAG_OPEN;
    const RecWord ack = {0x00, partner};
    Send(sizeof(ack), &ack);
    // The first word tells the two starts apart: 1 for a partner's request, 0 from OnTradeOpened.
    const u32 payload[2] = {1, partner};
    Broadcast(UI_MSG_TRADE_STARTED, payload);
    return 1;
}

// The result carries only a code, so what it refers to comes from m_pending and the saved
// arguments. Code 0 applies the request, code 1 takes back what was done at sending.
int OnRequestResult(const void* record, void*) {  // 0x01
    TrdCliContext* context = TradeCliGetContext();
    if (!(context->m_flags & TRADE_FLAG_OPEN))
        return 1;
    switch (((const RecWord*)record)->value) {
        case 0:  // done
            switch (context->m_pending) {
                case TRADE_REQUEST_ADD_ITEM: {
                    // After TradeCliAddItem(7, 3) the pair {7, 3} joins the offer here, before the
                    // broadcast, so a listener finds it listed.
                    context->m_playerOffer.items.push_back({context->m_arg1, context->m_arg2});
                    const u32 itemId = context->m_arg1;
                    Broadcast(UI_MSG_TRADE_ITEM_ADDED, &itemId);
                    context->m_arg1 = context->m_arg2 = 0;
                    break;
                }
                case TRADE_REQUEST_WITHDRAW_ACCEPT:
                    // Taking back the acceptance also drops the offered state, so
                    // TradeCliSubmitOffer is allowed again.
                    context->m_flags &= ~(TRADE_FLAG_OFFERED | TRADE_FLAG_ACCEPTED);
                    context->m_arg1 = 0;
                    break;
                case TRADE_REQUEST_REMOVE_ITEM: {
                    auto& items = context->m_playerOffer.items;
                    // Matched by id and quantity, since the offer can hold the same item id more
                    // than once. If nothing matches, no removal is broadcast but the request still
                    // ends.
                    const auto at = std::find_if(items.begin(), items.end(), [context](const TradeOfferItem& i) {
                        return i.itemId == context->m_arg1 && i.quantity == context->m_arg2;
                    });
                    if (at != items.end()) {
                        items.erase(at);
                        const u32 itemId = context->m_arg1;
                        Broadcast(UI_MSG_TRADE_ITEM_REMOVED, &itemId);
                    }
                    context->m_arg1 = context->m_arg2 = 0;
                    break;
                }
                case TRADE_REQUEST_WITHDRAW_OFFER:
                    context->m_flags &= ~TRADE_FLAG_OFFERED;
                    context->m_arg1 = 0;
                    break;
                case TRADE_REQUEST_SUBMIT:
                    context->m_playerOffer.gold = context->m_arg1;
                    context->m_arg1 = 0;
                    break;
                default:
                    break;
            }
            // Cleared before the broadcast so that a listener can send the next request from
            // within it; during the item broadcasts above, requests are still refused.
            context->m_pending = 0;
            Broadcast(UI_MSG_TRADE_REQUEST_DONE);
            break;
        case 1:  // refused
            switch (context->m_pending) {
                case TRADE_REQUEST_ACCEPT:
                    context->m_flags &= ~TRADE_FLAG_ACCEPTED;
                    break;
                case TRADE_REQUEST_ADD_ITEM:
                case TRADE_REQUEST_REMOVE_ITEM:
                    context->m_arg1 = context->m_arg2 = 0;
                    break;
                case TRADE_REQUEST_SUBMIT:
                    context->m_arg1 = 0;
                    context->m_flags &= ~TRADE_FLAG_OFFERED;
                    break;
                default:
                    break;
            }
            context->m_pending = 0;
            Broadcast(UI_MSG_TRADE_REQUEST_FAILED);
            break;
        case 2:  // the trade is over
            CloseTrade(context, UI_MSG_TRADE_ENDED);
            break;
        // Only announced: flags, offers and the pending mark stay as they are.
        case 3:
            Broadcast(UI_MSG_TRADE_FINAL);
            break;
        default:
            break;
    }
    return 1;
}

int OnOfferStatus(const void* record, void*) {  // 0x02
    const RecTwo* r = (const RecTwo*)record;
    if (r->a != TRADE_STATUS_OFFER_COUNT) {
        LogMsg(LOG_ERROR, "Trade: message 0x02 dropped: status %u", r->a);
        return 0;
    }
    const u32 count = r->b;
    Broadcast(UI_MSG_TRADE_OFFER_COUNT, &count);
    return 1;
}

// The partner's offer belongs to the open trade: gold or an item with none open would stay in the
// offer and show in the next trade, so it is dropped.
bool PartnerOfferOpen(const TrdCliContext* context, u32 msgId) {
    if (context->m_flags & TRADE_FLAG_OPEN)
        return true;
    LogMsg(LOG_ERROR, "Trade: message 0x%02x dropped: no trade is open", msgId);
    return false;
}

int OnPartnerGold(const void* record, void*) {  // 0x03
    TrdCliContext* context = TradeCliGetContext();
    if (!PartnerOfferOpen(context, 0x03))
        return 1;
    // Replaces the earlier amount: 100 followed by 250 shows 250.
    context->m_partnerOffer.gold = ((const RecWord*)record)->value;
    Broadcast(UI_MSG_TRADE_PARTNER_GOLD);
    return 1;
}

int OnPartnerItem(const void* record, void*) {  // 0x04
    TrdCliContext* context = TradeCliGetContext();
    if (!PartnerOfferOpen(context, 0x04))
        return 1;
    const RecTwo* r = (const RecTwo*)record;
    // Appended with no broadcast and no merging, so a repeated item id makes a second entry.
    context->m_partnerOffer.items.push_back({r->a, r->b});
    return 1;
}

int OnTradeOpened(const void* record, void*) {  // 0x05
    TradeCliGetContext()->m_flags |= TRADE_FLAG_OPEN;
    const u32 payload[2] = {0, ((const RecWord*)record)->value};
    Broadcast(UI_MSG_TRADE_STARTED, payload);
    return 1;
}

int OnPartnerNotice(const void*, void*) {  // 0x06
    Broadcast(UI_MSG_TRADE_PARTNER_NOTICE);
    return 1;
}

int OnPartnerWithdrew(const void*, void*) {  // 0x07
    TrdCliContext* context = TradeCliGetContext();
    context->m_partnerOffer.Clear();
    // The acceptance was given to an offer that is now gone, so it lapses; TRADE_FLAG_OFFERED
    // stays, as the player's own offer is unchanged. OnPartnerCleared leaves the acceptance alone.
    context->m_flags &= ~TRADE_FLAG_ACCEPTED;
    Broadcast(UI_MSG_TRADE_PARTNER_CHANGED);
    return 1;
}

int OnPartnerCleared(const void*, void*) {  // 0x08
    TradeCliGetContext()->m_partnerOffer.Clear();
    Broadcast(UI_MSG_TRADE_PARTNER_CHANGED);
    return 1;
}

int OnTradeCancelled(const void*, void*) {  // 0x09
    CloseTrade(TradeCliGetContext(), UI_MSG_TRADE_CANCELLED);
    return 1;
}

const MsgSendDef s_sendDefs[] = {SEND(c00), SEND(c01), SEND(c02), SEND(c03), SEND(c04), SEND(c05), SEND(c06), SEND(c07)};
const MsgRecvDef s_recvDefs[] = {
    RECV(s00, OnPartnerRequest), RECV(s01, OnRequestResult), RECV(s02, OnOfferStatus),
    RECV(s03, OnPartnerGold),    RECV(s04, OnPartnerItem),   RECV(s05, OnTradeOpened),
    RECV(s06, OnPartnerNotice),  RECV(s07, OnPartnerWithdrew), RECV(s08, OnPartnerCleared),
    RECV(s09, OnTradeCancelled),
};

// The slot, the trade tables on the game channel and the leave-game reset, registered at static
// initialisation beside the requests that use them.
const struct TradeCliRegistrar {
    // Objects of one source file are initialised in the order they are defined, so this object
    // must stay below the two tables it registers.
    TradeCliRegistrar() {
        PropRegisterSlot(PROP_SLOT_TRADE, CreateContext);
        PropRegisterSlotFree(PROP_SLOT_TRADE, DestroyContext);
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendDefs, ARRAY_COUNT(s_sendDefs), s_recvDefs,
                           ARRAY_COUNT(s_recvDefs));
        MissionCliUpProcs procs = {};
        procs.tradeReset = TradeCliReset;
        MissionCliSetUpProcs(&procs);
    }
} s_registrar;

// A request of the open trade may go when none waits for its result. With no trade open it is
// refused: its result would be dropped, and its pending mark would refuse the next trade's requests.
bool CanRequest(const TrdCliContext* context) {
    return !context->m_pending && (context->m_flags & TRADE_FLAG_OPEN);
}

// A request with no argument: refused while another is pending or without the connection.
u32 Request(TrdCliContext* context, u32 msgId, u32 pending) {
    // Callers test m_pending themselves. The mark is set only after a successful send; set
    // earlier, a failed send would block later requests with no result to clear it.
    if (!SendId(msgId))
        return 0;
    context->m_pending = pending;
    return 1;
}

}  // namespace

TrdCliContext* TradeCliGetContext() {
    TrdCliContext* context = (TrdCliContext*)PropGetSlot(PROP_SLOT_TRADE);
    if (!context) {  // a context made before the slot's creator was registered
        context = new TrdCliContext();
        PropSetSlot(PROP_SLOT_TRADE, context);
    }
    return context;
}

void TradeCliSetConnProcForTest(MsgConn* (*getConn)()) { s_getConn = getConn ? getConn : GcGameCmdGetConn; }

// Returns 1 without sending when no trade is open, as there is nothing to cancel, but 0 while a
// request waits. The trade itself stays open until the server ends it.
u32 TradeCliCancel() {
    TrdCliContext* context = TradeCliGetContext();
    if (context->m_pending)
        return 0;
    if (!(context->m_flags & TRADE_FLAG_OPEN))
        return 1;
    return Request(context, 0x01, TRADE_REQUEST_CANCEL);
}

u32 TradeCliAccept() {
    TrdCliContext* context = TradeCliGetContext();
    if (!CanRequest(context) || !Request(context, 0x07, TRADE_REQUEST_ACCEPT))
        return 0;
    context->m_flags |= TRADE_FLAG_ACCEPTED;
    return 1;
}

u32 TradeCliAddItem(u32 itemId, u32 quantity) {
    TrdCliContext* context = TradeCliGetContext();
    if (!CanRequest(context))
        return 0;
    const RecTwo r = {0x02, itemId, quantity};
    if (!Send(sizeof(r), &r))
        return 0;
    context->m_pending = TRADE_REQUEST_ADD_ITEM;
    context->m_arg1 = itemId;
    // For 300, 0x12C, this keeps 0x2C, 44, so that the offer lists the quantity that was sent.
    context->m_arg2 = quantity & 0xFF;  // the quantity travels as a byte
    return 1;
}

u32 TradeCliWithdrawAcceptance() {
    TrdCliContext* context = TradeCliGetContext();
    // No test for an open trade is needed: the flag is set only in one, and CloseTrade clears all
    // flags together.
    if (context->m_pending || !(context->m_flags & TRADE_FLAG_ACCEPTED))
        return 0;
    return Request(context, 0x04, TRADE_REQUEST_WITHDRAW_ACCEPT);
}

u32 TradeCliRemoveItem(u32 itemId) {
    TrdCliContext* context = TradeCliGetContext();
    if (context->m_pending)
        return 0;
    // Takes the first entry with this id and sends its own quantity, so the whole entry goes,
    // never a part of it. It stays in the offer until the result arrives.
    const auto& items = context->m_playerOffer.items;
    const auto at =
        std::find_if(items.begin(), items.end(), [itemId](const TradeOfferItem& i) { return i.itemId == itemId; });
    if (at == items.end())
        return 0;
    const RecTwo r = {0x05, itemId, at->quantity};
    if (!Send(sizeof(r), &r))
        return 0;
    context->m_pending = TRADE_REQUEST_REMOVE_ITEM;
    context->m_arg1 = itemId;
    context->m_arg2 = r.b;
    return 1;
}

u32 TradeCliWithdrawOffer() {
    TrdCliContext* context = TradeCliGetContext();
    if (context->m_pending || !(context->m_flags & TRADE_FLAG_OFFERED))
        return 0;
    return Request(context, 0x06, TRADE_REQUEST_WITHDRAW_OFFER);
}

// The offered flag is set at once and bars a second submit while it stands. The gold waits in
// m_arg1, so TradeCliGetPlayerOffer gives the old amount until the server confirms.
u32 TradeCliSubmitOffer(u32 gold) {
    TrdCliContext* context = TradeCliGetContext();
    if (!CanRequest(context) || (context->m_flags & TRADE_FLAG_OFFERED))
        return 0;
    const RecWord r = {0x03, gold};
    if (!Send(sizeof(r), &r))
        return 0;
    context->m_pending = TRADE_REQUEST_SUBMIT;
    context->m_flags |= TRADE_FLAG_OFFERED;
    context->m_arg1 = gold;
    return 1;
}

u32 TradeCliIsBusy() { return TradeCliGetContext()->m_pending ? 1 : 0; }

// Null outputs are skipped. The item pointer leads into the offer's own vector, so it is valid
// only until that offer changes; for an empty offer use the count, as data() need not be null.
static void GetOffer(const TradeOffer& offer, u32* gold, u32* count, const TradeOfferItem** items) {
    if (gold)
        *gold = offer.gold;
    if (count)
        *count = (u32)offer.items.size();
    if (items)
        *items = offer.items.data();
}

void TradeCliGetPlayerOffer(u32* gold, u32* count, const TradeOfferItem** items) {
    GetOffer(TradeCliGetContext()->m_playerOffer, gold, count, items);
}

void TradeCliGetPartnerOffer(u32* gold, u32* count, const TradeOfferItem** items) {
    GetOffer(TradeCliGetContext()->m_partnerOffer, gold, count, items);
}

// The new string is built before the old one is freed, so name may even point into the old one.
// Null means no partner, which is different from an empty name.
void TradeCliSetPartnerName(const char16_t* name) {
    TrdCliContext* context = TradeCliGetContext();
    if (name)
        context->m_partnerName = std::make_unique<std::u16string>(name);
    else
        context->m_partnerName.reset();
}

u32 TradeCliIsPartner(const char16_t* name) {
    const TrdCliContext* context = TradeCliGetContext();
    return context->m_partnerName && name && *context->m_partnerName == name ? 1 : 0;
}

// Registered as the mission module's tradeReset. Unlike CloseTrade it broadcasts nothing, so the
// interface isn't told of the items that leave.
void TradeCliReset() {
    TrdCliContext* context = TradeCliGetContext();
    context->m_playerOffer.Clear();
    context->m_partnerOffer.Clear();
    context->m_flags = 0;
    context->m_pending = 0;
    context->m_arg1 = 0;
}
