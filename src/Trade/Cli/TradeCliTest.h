// Test control of the trade client.
#pragma once

struct MsgConn;

// The game connection the requests send on (null restores the network client's).
void TradeCliSetConnProcForTest(MsgConn* (*getConn)());
