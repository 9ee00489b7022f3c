// Trade messages from a server: the input is a script of steps, each a message of the trade table
// with its fields drawn from the input (small ids most of the time, so that the partner's items
// meet the player's), encoded from the wire layouts and fed through a game connection into a fresh
// trade context, or one of the player's requests, the partner's name, the loss and return of the
// connection, or the leave-game reset. A message may fail the connection (a new one is made);
// nothing asserts. After every step the context agrees with itself: a known request or none is
// pending, quantities fit their byte, and with no trade open both offers are empty.
#include "Trade/Cli/TradeCli.h"
#include "Trade/Cli/TradeCliContext.h"
#include "Trade/Cli/TradeCliTest.h"

#include "Base/Rtl/Prop.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"

#include "Support/FuzzWireScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using fuzzwire::Connect;
using fuzzwire::Feed;
using fuzzwire::Put;
using fuzzwire::Reader;

// The server's messages: id and the byte widths of their fields.
struct Layout {
    u32 id;
    u32 fields[2];  // 0 ends
};
const Layout s_layouts[] = {
    {0x00, {4}}, {0x01, {1}}, {0x02, {1, 4}}, {0x03, {4}}, {0x04, {4, 1}},
    {0x05, {4}}, {0x06, {}},  {0x07, {}},     {0x08, {}},  {0x09, {}},
};
constexpr u32 LAYOUTS = sizeof(s_layouts) / sizeof(s_layouts[0]);

MsgConn* s_conn;
bool     s_connected = true;  // false: the requests find no game connection

const char16_t* const s_names[] = {u"Orin", u"Ori", u""};

void CheckOffer(const TradeOffer& offer, bool open) {
    for (const TradeOfferItem& item : offer.items)
        if (item.quantity > 0xFF)
            abort();
    if (!open && (offer.gold || !offer.items.empty()))
        abort();
}

void Check() {
    const TrdCliContext* context = TradeCliGetContext();
    if (context->m_pending > TRADE_REQUEST_SUBMIT)
        abort();
    if (context->m_flags & ~(TRADE_FLAG_OPEN | TRADE_FLAG_OFFERED | TRADE_FLAG_ACCEPTED))
        abort();
    const bool open = context->m_flags & TRADE_FLAG_OPEN;
    CheckOffer(context->m_playerOffer, open);
    CheckOffer(context->m_partnerOffer, open);
    if (TradeCliIsBusy() != (context->m_pending ? 1u : 0u))
        abort();
    u32 count = ~0u;
    const TradeOfferItem* items = nullptr;
    TradeCliGetPartnerOffer(nullptr, &count, &items);
    if (count != context->m_partnerOffer.items.size())
        abort();
    for (u32 n = 0; n < count; ++n)
        (void)items[n].itemId;
}

// One of the player's requests, the partner's name, the connection or the reset.
void Call(Reader& in) {
    switch (in.Byte() % 12) {
        case 0: TradeCliCancel(); break;
        case 1: TradeCliAccept(); break;
        case 2: TradeCliAddItem(in.Value(4), in.Value(4)); break;
        case 3: TradeCliWithdrawAcceptance(); break;
        case 4: {  // mostly an item of the offer
            u32 count = 0;
            const TradeOfferItem* items = nullptr;
            TradeCliGetPlayerOffer(nullptr, &count, &items);
            const u32 pick = in.Byte();
            TradeCliRemoveItem(count && pick < 0xC0 ? items[pick % count].itemId : in.Value(4));
            break;
        }
        case 5: TradeCliWithdrawOffer(); break;
        case 6: TradeCliSubmitOffer(in.Value(4)); break;
        case 7: TradeCliSetPartnerName(in.Byte() & 1 ? s_names[in.Byte() % 3] : nullptr); break;
        case 8: TradeCliIsPartner(s_names[in.Byte() % 3]); break;
        case 9: s_connected = !s_connected; break;
        case 10: TradeCliReset(); break;
        default: {
            u32 gold = 0, count = 0;
            const TradeOfferItem* items = nullptr;
            TradeCliGetPlayerOffer(&gold, &count, &items);
            for (u32 n = 0; n < count; ++n)
                (void)items[n].quantity;
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    PropContext* prop = PropContextCreate(0);
    PropContextSet(prop);
    TradeCliSetConnProcForTest([] { return s_connected ? s_conn : nullptr; });
    MsgRc4 server;
    s_conn = Connect(&server);
    s_connected = true;

    Reader in{data, size};
    while (in.More()) {
        const u32 op = in.Byte();
        if (op >= 0xE0) {
            Call(in);
        } else {
            const Layout& layout = s_layouts[op % LAYOUTS];
            std::vector<u8> m;
            Put(m, layout.id, 2);
            for (u32 bytes : layout.fields)
                if (bytes)
                    Put(m, in.Value(bytes), bytes);
            Feed(&server, &s_conn, m);
        }
        Check();
    }
    MsgConnClose(s_conn, 0, 0);
    s_conn = nullptr;
    TradeCliReset();
    TradeCliSetPartnerName(nullptr);
    TradeCliSetConnProcForTest(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    return 0;
}
