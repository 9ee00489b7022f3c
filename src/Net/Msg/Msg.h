// The message layer: typed message layouts and channels, encrypted connections, the flush queue
// and the traffic counters.
//
//   MsgField.h    field kinds, descriptor words, definitions
//   MsgChannel.h  per-protocol tables, registration and validation
//   MsgConn.h     connections, flush queue, traffic counters, the key-agreement block
//   MsgRc4.h      the RC4 stream
#pragma once

#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgField.h"
#include "Net/Msg/MsgRc4.h"
