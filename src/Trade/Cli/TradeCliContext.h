// The trade client's state in property slot 22 (for the module's files and its tests).
#pragma once

#include "Trade/Cli/TradeCli.h"

#include <memory>
#include <string>

struct MsgConn;

struct TrdCliContext {
    u32                             m_flags = 0;    // TRADE_FLAG_*
    u32                             m_pending = 0;  // TradeRequest waiting for its result
    u32                             m_arg1 = 0;     // item id or gold
    u32                             m_arg2 = 0;     // quantity
    TradeOffer                      m_playerOffer;
    TradeOffer                      m_partnerOffer;
    std::unique_ptr<std::u16string> m_partnerName;  // null when none
};

TrdCliContext* TradeCliGetContext();
